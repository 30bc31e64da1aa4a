// keldor-command as a program: what it does with the line it is given, in
// its place or in this process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/environment.h"

namespace keldor {

// What keldor-command's process was given, as main reads it from the host.
struct CommandProcess {
  std::vector<std::string> arguments;  // after the program's name
  EnvLookup env;
  std::string current_dir;
  std::string own_appendit;  // the appendit installed beside it
  // Replaces this process with a program, given its words, as
  // replace_process does; returns only when it cannot, with the host error.
  std::function<int(const std::string& program,
                    const std::vector<std::string>& words)>
      replace_process;
  // Does what "appendit" does with its arguments, as run_appendit does;
  // returns its exit status.
  std::function<int(const std::vector<std::string>& arguments,
                    const EnvLookup& env)>
      appendit;
  // Writes to a descriptor without waiting long, as write_without_hanging
  // does.
  std::function<bool(int fd, std::string_view bytes)> write;
};

// Carries out the line on the drives the environment maps and returns the
// exit status. A built-in command is done here, and the appendit installed
// beside it in this process, as that program would do it, without starting
// one more program image; any other program takes this process's place,
// and when it cannot start, "Bad command or file name" is printed, status
// 1. What the interpreter prints goes to standard output.
int keldor_command(const CommandProcess& process);

}  // namespace keldor
