// keldor-command: the command interpreter named by COMSPEC.
#include <string>
#include <vector>

#include "host/appendit.h"
#include "host/environment.h"
#include "host/interpreter.h"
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
  EnvLookup env = process_environment();
  DosFiles files(drive_map_from(env), current_directory());
  Interpretation result =
      interpret(command_arguments(argc, argv), files, env("PATH").value_or(""));
  if (result.program &&
      is_same_file(*result.program,
                   program_in(program_directory(), "appendit"))) {
    // The appendit installed beside it: its work is done here, as the
    // program would do it, without starting one more program image.
    return run_appendit(std::vector<std::string>(result.arguments.begin() + 1,
                                                 result.arguments.end()),
                        env);
  }
  if (result.program) {
    replace_process(*result.program, result.arguments);
    result.printed = "Bad command or file name\r\n";
    result.exit_status = 1;
  }
  write_without_hanging(kStandardOutput, result.printed);
  return result.exit_status;
}
