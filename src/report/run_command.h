// The one way the program runs an outside command.
#pragma once

#include <string_view>

#include "host/process.h"

namespace keldor {

inline constexpr size_t kMaxCommandLine = 124;

// Runs one command line through the runner and waits. A line longer than
// 124 characters fails "Illegal function call" and nothing runs.
void run_command(std::string_view command_line, CommandRunner& runner);

}  // namespace keldor
