#include "report/run_command.h"

#include <string>

#include "host/failure.h"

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

}  // namespace keldor
