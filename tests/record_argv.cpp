// A stand-in command interpreter for tests: appends its name and arguments
// as the interpreter takes them ("/C" and the line exactly, where the host
// passes one command line), as one line "arg0|arg1|...|", to the file named
// by $KELDOR_RECORD, then prints "recorded".
#include <cstdio>
#include <cstdlib>

#include "host/process.h"

int main(int argc, char** argv) {
  const char* record = std::getenv("KELDOR_RECORD");
  if (record == nullptr) return 2;
  std::FILE* out = std::fopen(record, "ab");
  if (out == nullptr) return 2;
  std::fprintf(out, "%s|", argv[0]);
  for (const std::string& argument : keldor::command_arguments(argc, argv)) {
    std::fprintf(out, "%s|", argument.c_str());
  }
  std::fputc('\n', out);
  std::fclose(out);
  std::puts("recorded");
  return 0;
}
