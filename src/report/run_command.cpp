#include "report/run_command.h"

#include <string>

#include "host/host_error.h"
#include "report/band_messages.h"
#include "report/log_record.h"

namespace keldor {

void run_command(std::string_view command_line, CommandRunner& runner) {
  // A DOS command tail holds 127 bytes: "/C " and a line of at most 124.
  if (command_line.size() > kMaxCommandLine) {
    throw Failure(Fault::kIllegalFunctionCall)
        .hint("a command line of " + std::to_string(command_line.size()) +
              " characters, over 124");
  }
  runner.run(command_line);
}

std::string failed_command_note(std::string_view printed_line,
                                std::string_view command_line) {
  std::string_view cost =
      command_line == kLogAppendCommand ? "the record was not appended"
      : command_line == kLogDeleteCommand
          ? "the scratch file c:\\trash\\tmp.tmp was not removed"
      : command_line == kMessageDeleteCommand
          ? "the scratch file APP.TXT was not removed"
      : command_line.starts_with("APPENDIT APP.TXT ")
          ? "the band message was not appended"
          : "";
  std::string note =
      std::string(printed_line) + ": " + std::string(command_line);
  if (!cost.empty()) note += " (" + std::string(cost) + ")";
  return note;
}

}  // namespace keldor
