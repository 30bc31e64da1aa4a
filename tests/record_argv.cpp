// A stand-in command interpreter for tests: appends its argument vector,
// argv[0] included, as one line "arg0|arg1|...|" to the file named by
// $KELDOR_RECORD, then prints "recorded".
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* record = std::getenv("KELDOR_RECORD");
  if (record == nullptr) return 2;
  std::FILE* out = std::fopen(record, "ab");
  if (out == nullptr) return 2;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "%s|", argv[i]);
  std::fputc('\n', out);
  std::fclose(out);
  std::puts("recorded");
  return 0;
}
