// keldor-command: the least of a DOS command interpreter that the program's
// command lines need. "/C LINE" runs one line: DEL is built in, anything
// else is a program found on the search path. No line ever reaches a shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drive.h"

namespace keldor {

// Returns the words of a line split at blanks; double quotes group a word
// and are dropped. Shell characters are plain characters.
std::vector<std::string> split_command_line(std::string_view line);

// True when a host path is a file this user may run.
bool is_runnable(const std::string& path);

// Tells whether a host path is a file this user may run: is_runnable, or
// its answer kept from earlier in the run.
using RunnableTest = std::function<bool(const std::string& path)>;

// True when two host paths name the same existing file.
bool is_same_file(const std::string& a, const std::string& b);

// Returns the host path of the program a command word names: looked up
// without regard to case, a ".COM", ".EXE" or ".BAT" ending ignored, in
// each absolute directory of `search_path` (the host's PATH), in order. In
// a directory, the name as written wins, then the name in lower case (with
// no ending, then ".bat", ".com", ".exe"), then the first other name in
// byte order.
// Never in the current directory, nor through an empty or relative entry
// that means it: under a BBS that is the node's directory, where callers'
// uploads and other doors' files land. Each name is asked of `runnable`.
std::optional<std::string> find_program(
    std::string_view command, std::string_view search_path,
    const RunnableTest& runnable = is_runnable);

// Returns the first entry of `dir` (in byte order) that a command word would
// name as a program, runnable or not, or nothing; for warning of a program
// that the search passes over.
std::optional<std::string> program_named_in(std::string_view command,
                                            const std::string& dir);

// What the interpreter does with a line.
struct Interpretation {
  int exit_status = 0;
  std::string printed;  // shown on standard output before exiting
  // When set, the program to run in the interpreter's place, and its words.
  std::optional<std::string> program;
  std::vector<std::string> arguments;
};

// Interprets "keldor-command" arguments (after the program name). A built-in
// command is carried out here.
Interpretation interpret(const std::vector<std::string>& arguments,
                         const DosFiles& files, std::string_view search_path);

// Interprets one command line, as interpret does the line after "/C",
// asking `runnable` whether a program found may be run.
Interpretation interpret_line(std::string_view line, const DosFiles& files,
                              std::string_view search_path,
                              const RunnableTest& runnable = is_runnable);

}  // namespace keldor
