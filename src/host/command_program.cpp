#include "host/command_program.h"

#include "host/drive.h"
#include "host/interpreter.h"

namespace keldor {

int keldor_command(const CommandProcess& process) {
  DosFiles files(drive_map_from(process.env), process.current_dir);
  Interpretation result =
      interpret(process.arguments, files, process.env("PATH").value_or(""));
  if (result.program && is_same_file(*result.program, process.own_appendit)) {
    return process.appendit(
        std::vector<std::string>(result.arguments.begin() + 1,
                                 result.arguments.end()),
        process.env);
  }
  if (result.program) {
    process.replace_process(*result.program, result.arguments);
    result.printed = "Bad command or file name\r\n";
    result.exit_status = 1;
  }
  process.write(kStandardOutput, result.printed);
  return result.exit_status;
}

}  // namespace keldor
