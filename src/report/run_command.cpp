#include "report/run_command.h"

#include "host/failure.h"

namespace keldor {

void run_command(std::string_view command_line, CommandRunner& runner) {
  // DOS passes the command tail in a 127-byte buffer: "/C ", the line and
  // its CR must fit.
  if (command_line.size() > kMaxCommandLine) fail(Fault::kIllegalFunctionCall);
  runner.run(command_line);
}

}  // namespace keldor
