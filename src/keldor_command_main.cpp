// keldor-command: the command interpreter named by COMSPEC.
#include <string>
#include <vector>

#include "host/appendit.h"
#include "host/command_program.h"
#include "host/environment.h"
#include "host/process.h"
#include "host/terminal.h"
#include "report/log_record.h"

int main(int argc, char** argv) {
  using namespace keldor;
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    write_without_hanging(kStandardOutput, version_line("keldor-command"));
    return 0;
  }
  ignore_terminal_signals();
  return keldor_command(
      {.arguments = command_arguments(argc, argv),
       .env = process_environment(),
       .current_dir = current_directory(),
       .own_appendit = program_in(program_directory(), "appendit"),
       .replace_process =
           [](const std::string& program,
              const std::vector<std::string>& words) {
             return replace_process(program, words);
           },
       .appendit = run_appendit,
       .write = write_without_hanging});
}
