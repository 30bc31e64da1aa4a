// keldor-command: the command interpreter named by COMSPEC.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/interpreter.h"

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  EnvLookup env = process_environment();
  DosFiles files(drive_map_from(env), current_directory());
  std::vector<std::string> arguments(argv + 1, argv + argc);
  Interpretation result = interpret(arguments, files, env("PATH").value_or(""));
  if (result.program) {
    std::vector<char*> words;
    for (std::string& word : result.arguments) words.push_back(word.data());
    words.push_back(nullptr);
    ::execv(result.program->c_str(), words.data());
    result.printed = "Bad command or file name\r\n";
    result.exit_status = 1;
  }
  std::fwrite(result.printed.data(), 1, result.printed.size(), stdout);
  return result.exit_status;
}
