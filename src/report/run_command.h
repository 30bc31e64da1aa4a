// The one way the program runs an outside command.
#pragma once

#include <string>
#include <string_view>

#include "host/process.h"

namespace keldor {

inline constexpr size_t kMaxCommandLine = 124;

// Runs one command line through the runner and waits. A line longer than
// 124 characters fails "Illegal function call" and nothing runs.
void run_command(std::string_view command_line, CommandRunner& runner);

// Returns the note for a line that one of the run's commands printed, which
// under DOS meant it failed: the line, the command, and what that costs,
// as in "Bad command or file name: appendit c:\trash\tmp.tmp
// c:\tools\tarvine.log (the record was not appended)".
std::string failed_command_note(std::string_view printed_line,
                                std::string_view command_line);

}  // namespace keldor
