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
  std::string note =
      std::string(printed_line) + ": " + std::string(command_line);
  // appendit's own notes say what happened; the append went on.
  if (printed_line.starts_with("appendit: ")) return note;
  // The run's commands: its record's append, a band message's, and the
  // delete of a scratch file (the shared one, or one of the run's own).
  std::string cost;
  if (command_line.starts_with("appendit ") &&
      command_line.ends_with(std::string(" ") + kLogPath)) {
    cost = "the record was not appended";
  } else if (command_line.starts_with("APPENDIT ")) {
    cost = "the band message was not appended";
  } else if (command_line.starts_with("DEL ")) {
    cost = "the scratch file " + std::string(command_line.substr(4)) +
           " was not removed";
  }
  if (!cost.empty()) note += " (" + cost + ")";
  return note;
}

}  // namespace keldor
