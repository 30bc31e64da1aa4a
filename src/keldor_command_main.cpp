// keldor-command: the command interpreter named by COMSPEC.
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/interpreter.h"
#include "host/process.h"
#include "host/terminal.h"

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  EnvLookup env = process_environment();
  DosFiles files(drive_map_from(env), current_directory());
  Interpretation result =
      interpret(command_arguments(argc, argv), files, env("PATH").value_or(""));
  if (result.program) {
    replace_process(*result.program, result.arguments);
    result.printed = "Bad command or file name\r\n";
    result.exit_status = 1;
  }
  write_without_hanging(kStandardOutput, result.printed);
  return result.exit_status;
}
