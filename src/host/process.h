// Running outside commands through the command interpreter, the way DOS
// ran them: one at a time, waited for, their output on the screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/text_console.h"
#include "host/drive.h"
#include "host/terminal.h"

namespace keldor {

// Runs one command line and waits for it. Implementations fail with a
// Failure when the command cannot be started at all.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual void run(std::string_view command_line) = 0;
};

// Where what a command printed goes besides the screen, once it has ended,
// with the command line that printed it.
using OutputRelay = std::function<void(std::string_view command_line,
                                       std::string_view printed)>;

// The programs installed beside this one: the interpreter, the appendit it
// runs, and the search path it finds programs on.
struct OwnPrograms {
  std::string interpreter;
  std::string appendit;
  std::string search_path;
};

// Starts the interpreter as `comspec`, "/C", command line, with the
// program's environment and standard input. When `comspec` is the
// interpreter of `own`, a line it would carry out without starting another
// program (DEL, or the appendit beside it) is carried out in this process,
// as the interpreter would, printing the same. What the command prints
// (standard output and error) is read through a pipe: with a screen it is
// written into the console from its cursor on, and all of it is then handed
// to `relay` (standard output when there is no screen, or the notes). The
// command never writes to this program's own standard output, so a line that
// takes nothing (a caller who typed Ctrl-S) cannot hold it.
class InterpreterRunner : public CommandRunner {
 public:
  // `comspec` is the COMSPEC value, or empty for none ("\COMMAND.COM" in
  // the root of the current drive).
  InterpreterRunner(std::string comspec, const DosFiles& files,
                    TextConsole& console, Screen& screen,
                    OutputRelay relay = {}, OwnPrograms own = {});
  // Fails "Out of memory" when the system has no memory or processes for the
  // interpreter, otherwise "Illegal function call". Its exit status is not
  // looked at.
  void run(std::string_view command_line) override;

 private:
  // Returns the interpreter's host path; fails as run does when it is not
  // a program that can be started.
  std::string startable_interpreter() const;
  // Carries out the line here when the interpreter is this system's own
  // and would start no other program for it; returns whether it did.
  bool ran_here(std::string_view command_line);
  // Starts the interpreter for the line, and waits for it: the file that
  // open_interpreter opened and checked, held for the run's later lines.
  void start(std::string_view command_line);
  // Opens the interpreter to start it (open_program), unless it is open
  // already; fails as cannot_start says.
  void open_interpreter();
  // Returns the failure of an interpreter that cannot be started, for the
  // host's error.
  Failure cannot_start(int error_number) const;
  // Shows a piece of what the command prints, and keeps it for the relay.
  void take_output(std::string_view bytes, std::string& printed);
  // Hides the cursor again and relays what the command printed.
  void finish(std::string_view command_line, const std::string& printed);
  // True when a host path is a program this user may run, as is_runnable
  // answered when first asked this run.
  bool runnable(const std::string& path);

  std::string comspec_;
  const DosFiles& files_;
  TextConsole& console_;
  Screen& screen_;
  OutputRelay relay_;
  OwnPrograms own_;
  // The interpreter's host path, once the first command has found it.
  std::string interpreter_;
  bool interpreter_is_own_ = false;
  // The interpreter opened, once a command has started it.
  Fd interpreter_program_;
  // The host paths asked of is_runnable, and its answers: a run's lines
  // follow within milliseconds, and its log record's and band message's
  // name the same programs.
  std::vector<std::pair<std::string, bool>> runnable_;
};

// Opens the program at a host path to start it, its links followed (a
// search path's programs are often links), and checks the file opened: a
// regular file this user may run. What starts is that file, whatever is put
// at its name after the check: on POSIX it is started by this descriptor;
// on Windows (a file whose name ends in .EXE or .COM) it is held open so
// that no one may change, replace or delete it until it is closed. Returns
// it, or nothing with the host error in `error` (EACCES for a file that may
// not be run).
Fd open_program(const std::string& path, int& error);

// Replaces this process with `program`, opened and checked by open_program,
// given `arguments` (argv[0] first), run in `dir` (open_ground_to_enter's,
// unless null: then this process's current directory), entered as
// ready_to_run_in_place enters it, with exactly `environment` (unless
// null: then this process's). Where the host cannot replace a process
// (Windows), the program is run and waited for, and this process ends with
// its exit status. Returns the host error when it cannot start it.
int replace_process(const std::string& program,
                    const std::vector<std::string>& arguments,
                    const Directory& dir = nullptr,
                    const std::vector<std::string>* environment = nullptr);

// True where a program of this project can run in this process in place of
// the one replace_process would make of it (POSIX); false where the host
// cannot replace a process (Windows), and replace_process starts it and
// waits.
bool runs_in_place();

// Readies this process for a program of this project to run in it as
// replace_process would have started it: `dir` (open_ground_to_enter's,
// unless null) becomes its current directory, entered by that open
// descriptor and never by its name again, and `kept` (entries of
// started_environment's) then `added` the whole environment that it and
// every program it starts see from then on. Returns 0, or the host error
// when `dir` cannot be entered, nothing having changed; where
// runs_in_place is false, the host error for a call that is not supported.
int ready_to_run_in_place(const Directory& dir,
                          const std::vector<std::string_view>& kept,
                          std::vector<std::string> added);

// Returns one command line from which a program's C runtime takes back
// exactly `arguments`: what Windows' CreateProcess is given in place of an
// argument vector.
std::string command_line_of(const std::vector<std::string>& arguments);

// Returns the path of one of this project's programs installed in `dir`,
// by its name without ending ("keldor-command").
std::string program_in(const std::string& dir, std::string_view name);

// Returns a search path (PATH) with `dir` first and then `rest`, if any.
std::string search_path_with(const std::string& dir, const std::string& rest);

// Returns a program's arguments after its name, as a command interpreter
// takes them. On Windows, where a program gets one command line, "/C" and
// the rest of the line exactly as given, as DOS passed a command tail.
std::vector<std::string> command_arguments(int argc, char** argv);

// Returns the interpreter's name as the program uses it: the COMSPEC value,
// or "\COMMAND.COM" in the root of the current drive when there is none.
std::string interpreter_name(const std::string& comspec);

// Returns the host path of the interpreter a COMSPEC value names: a full
// host path names the file there, whatever the drives are mapped to; a DOS
// path from a drive's root ("\COMMAND.COM", "C:\COMMAND.COM") is found
// through the drives. Fails "Illegal function call" when there is no such
// file, and for a relative path, which names a file of the current
// directory.
std::string interpreter_path(const std::string& comspec, const DosFiles& files);

}  // namespace keldor
