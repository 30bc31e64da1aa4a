// appendit SOURCE TARGET: appends SOURCE to the end of TARGET.
#include "host/appendit.h"
#include "host/environment.h"
#include "host/terminal.h"
#include "report/log_record.h"

int main(int argc, char** argv) {
  using namespace keldor;
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    write_without_hanging(kStandardOutput, version_line("appendit"));
    return 0;
  }
  ignore_terminal_signals();
  return run_appendit(std::vector<std::string>(argv + 1, argv + argc),
                      process_environment());
}
