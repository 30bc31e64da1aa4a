#include "host/process.h"

#include <algorithm>
#include <iterator>

#include "host/appendit.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/interpreter.h"

namespace keldor {
namespace {

// Returns one argument quoted as the C runtime splits a command line back
// into arguments: quotes around it when it has a blank or a quote, a
// backslash before each quote, backslashes before a quote doubled.
std::string quoted_argument(const std::string& argument) {
  if (!argument.empty() &&
      argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// True when a COMSPEC value names its file by a full host path
// ("/usr/lib/keldor/keldor-command", "C:\BBS\KELDOR\keldor-command.exe",
// "\\server\share\x.exe"); "\COMMAND.COM", in the root of the current
// drive, is a DOS path.
bool names_host_file(const std::string& name) {
  return is_host_absolute(name) &&
         !(name[0] == '\\' && (name.size() < 2 || name[1] != '\\'));
}

// True when a DOS path starts at a drive's root ("\X", "C:\X").
bool is_dos_absolute(const std::string& name) {
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) ||
         (name.size() >= 3 && name[1] == ':' &&
          (name[2] == '\\' || name[2] == '/'));
}

}  // namespace

std::string command_line_of(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line.push_back(' ');
    line += quoted_argument(argument);
  }
  return line;
}

std::string interpreter_name(const std::string& comspec) {
  return comspec.empty() ? "\\COMMAND.COM" : comspec;
}

std::string interpreter_path(const std::string& comspec,
                             const DosFiles& files) {
  std::string name = interpreter_name(comspec);
  auto refused = [&name](const char* why) {
    return Failure(Fault::kIllegalFunctionCall).about(name).hint(why);
  };
  // COMSPEC is the sysop's, not the caller's, but the current directory is
  // the node's, where callers' uploads and other doors' files land: a name
  // from there is never the interpreter.
  const bool host_path = names_host_file(name);
  if (!host_path && !is_dos_absolute(name)) {
    throw refused(
        "COMSPEC is no full path, and a program of the current directory is "
        "never run");
  }
  std::string path;
  try {
    // A host path names the file where it is, whatever drive C: is mapped
    // to: on Windows, "C:\BBS\KELDOR\keldor-command.exe" is the host's C:,
    // not the run's drive C:, which may be a folder.
    path = host_path ? DosFiles(host_drive_map(), files.current_dir())
                           .resolve(name, Resolve::kExisting)
                     : files.resolve(name, Resolve::kExisting);
  } catch (const Failure&) {
    throw refused(comspec.empty()
                      ? "COMSPEC is not set and there is no such file"
                      : "COMSPEC names no file");
  }
  return path;
}

InterpreterRunner::InterpreterRunner(std::string comspec, const DosFiles& files,
                                     TextConsole& console, Screen& screen,
                                     OutputRelay relay, OwnPrograms own)
    : comspec_(std::move(comspec)),
      files_(files),
      console_(console),
      screen_(screen),
      relay_(std::move(relay)),
      own_(std::move(own)) {}

void InterpreterRunner::run(std::string_view command_line) {
  // Found once a run: the commands of one run follow within milliseconds.
  if (interpreter_.empty()) {
    // COMSPEC set to the interpreter beside this program, as the package
    // sets it, names that file by the very path: there is nothing to look
    // up, only whether it may be run.
    if (!own_.interpreter.empty() && comspec_ == own_.interpreter &&
        runnable(comspec_)) {
      interpreter_ = comspec_;
      interpreter_is_own_ = true;
    } else {
      interpreter_ = startable_interpreter();
      interpreter_is_own_ = !own_.interpreter.empty() &&
                            is_same_file(interpreter_, own_.interpreter);
    }
  }
  if (!ran_here(command_line)) start(command_line);
}

bool InterpreterRunner::ran_here(std::string_view command_line) {
  // Each program started costs a run more than the rest of its work.
  if (!interpreter_is_own_) return false;
  Interpretation result = interpret_line(
      command_line, files_, own_.search_path,
      [this](const std::string& path) { return runnable(path); });
  std::string output = result.printed;
  if (result.program) {
    // A program of the sysop's own, first on the search path, is started
    // by the interpreter as always.
    // Found runnable, so there: the same path is the same file.
    if (*result.program != own_.appendit &&
        !is_same_file(*result.program, own_.appendit)) {
      return false;
    }
    appendit({std::make_move_iterator(result.arguments.begin() + 1),
              std::make_move_iterator(result.arguments.end())},
             files_, output);
  }
  std::string printed;
  screen_.flush(console_, true);
  if (!output.empty()) take_output(output, printed);
  finish(command_line, printed);
  return true;
}

std::string InterpreterRunner::startable_interpreter() const {
  std::string program = interpreter_path(comspec_, files_);
  // Said at the first line, whether or not it is carried out here, so that
  // a COMSPEC that names no program fails every run alike. What starts is
  // checked again on its own descriptor (open_program).
  if (!is_runnable(program)) {
    throw Failure(Fault::kIllegalFunctionCall)
        .about(interpreter_name(comspec_))
        .hint("the command interpreter cannot be started");
  }
  return program;
}

void InterpreterRunner::open_interpreter() {
  if (interpreter_program_) return;
  int error_number = 0;
  interpreter_program_ = open_program(interpreter_, error_number);
  if (!interpreter_program_) throw cannot_start(error_number);
}

Failure InterpreterRunner::cannot_start(int error_number) const {
  return Failure(fault_from_host_error(error_number, HostOp::kStart))
      .about(interpreter_name(comspec_))
      .hint("the command interpreter cannot be started");
}

void InterpreterRunner::take_output(std::string_view bytes,
                                    std::string& printed) {
  constexpr size_t kRelayLimit = 65536;
  if (screen_.present()) {
    console_.write_command_output(bytes);
    screen_.flush(console_, true);
  }
  printed.append(
      bytes.substr(0, kRelayLimit - std::min(kRelayLimit, printed.size())));
}

bool InterpreterRunner::runnable(const std::string& path) {
  for (const auto& [asked, answer] : runnable_) {
    if (asked == path) return answer;
  }
  return runnable_.emplace_back(path, is_runnable(path)).second;
}

void InterpreterRunner::finish(std::string_view command_line,
                               const std::string& printed) {
  screen_.flush(console_, false);
  if (!printed.empty() && relay_) relay_(command_line, printed);
}

}  // namespace keldor
