#include "host/interpreter.h"

#include "host/host_error.h"
#include "host/host_files.h"

namespace keldor {
namespace {

// Returns a name with a program ending (of any case) taken off.
std::string_view program_stem(std::string_view name) {
  // One ending at most comes off, so "a.bat.exe" becomes "a.bat". A name that is nothing but an
  // ending, such as ".exe", stays whole, so only an empty name has an empty stem. The result is a
  // view into the caller's text.
  for (std::string_view ending : {".com", ".exe", ".bat"}) {
    if (name.size() > 4 &&
        same_without_case(name.substr(name.size() - 4), ending)) {
      return name.substr(0, name.size() - 4);
    }
  }
  return name;
}

// Only the ASCII letters change, so the result does not depend on the locale.
std::string in_lower_case(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Returns the program `command` names in `dir` by the names it is installed
// under on these hosts: as written, else in lower case with no ending or
// one of them, in byte order. Listing a directory such as /usr/bin costs a
// run more than all the rest of its work.
std::optional<std::string> installed_name_in(const std::string& dir,
                                             std::string_view stem,
                                             std::string_view command,
                                             const RunnableTest& runnable) {
  std::string exact = host_files::join(dir, std::string(command));
  if (runnable(exact)) return exact;
  for (std::string_view ending : {"", ".bat", ".com", ".exe"}) {
    std::string name = in_lower_case(stem) + std::string(ending);
    if (name == command) continue;
    std::string path = host_files::join(dir, name);
    if (runnable(path)) return path;
  }
  return std::nullopt;
}

// Returns the program `command` names in `dir`; with no `runnable`, the
// entry it names whether it may be run or not.
std::optional<std::string> find_in(const std::string& dir,
                                   std::string_view stem,
                                   std::string_view command,
                                   const RunnableTest* runnable) {
  if (runnable) {
    if (auto found = installed_name_in(dir, stem, command, *runnable)) {
      return found;
    }
  }
  std::optional<std::string> best;
  bool best_exact = false;
  for (const std::string& name : host_files::directory_names(dir)) {
    if (!same_without_case(program_stem(name), stem)) continue;
    std::string path = host_files::join(dir, name);
    if (runnable && !(*runnable)(path)) continue;
    bool exact = name == command;
    if (!best || (exact && !best_exact) ||
        (exact == best_exact && path < *best)) {
      best = path;
      best_exact = exact;
    }
  }
  return best;
}

std::string line_of(std::string_view text) {
  return std::string(text) + "\r\n";
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> words;
  // A run's command lines have three words or fewer.
  words.reserve(3);
  size_t at = 0;
  for (;;) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) return words;
    std::string& word = words.emplace_back();
    bool quoted = false;
    while (at < line.size() && (quoted || !is_blank(line[at]))) {
      if (line[at] == '"') {
        quoted = !quoted;
        ++at;
        continue;
      }
      // The plain characters up to the next that means something, at once.
      size_t end = at + 1;
      while (end < line.size() && line[end] != '"' &&
             (quoted || !is_blank(line[end]))) {
        ++end;
      }
      word.append(line.substr(at, end - at));
      at = end;
    }
  }
}

std::optional<std::string> find_program(std::string_view command,
                                        std::string_view search_path,
                                        const RunnableTest& runnable) {
  std::string_view stem = program_stem(command);
  if (stem.empty()) return std::nullopt;
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(host_files::path_list_separator(), start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string dir(search_path.substr(start, end - start));
    if (is_host_absolute(dir)) {
      if (auto found = find_in(dir, stem, command, &runnable)) return found;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> program_named_in(std::string_view command,
                                            const std::string& dir) {
  std::string_view stem = program_stem(command);
  if (stem.empty()) return std::nullopt;
  return find_in(dir, stem, command, nullptr);
}

Interpretation interpret(const std::vector<std::string>& arguments,
                         const DosFiles& files, std::string_view search_path) {
  Interpretation result;
  if (arguments.size() < 2 || !same_without_case(arguments[0], "/c")) {
    result.exit_status = 1;
    result.printed = line_of("Usage: keldor-command /C command-line");
    return result;
  }
  // The rest of the arguments are one line, as DOS passes a command tail.
  std::string line = arguments[1];
  for (size_t i = 2; i < arguments.size(); ++i) line += " " + arguments[i];
  return interpret_line(line, files, search_path);
}

Interpretation interpret_line(std::string_view line, const DosFiles& files,
                              std::string_view search_path,
                              const RunnableTest& runnable) {
  Interpretation result;
  std::vector<std::string> words = split_command_line(line);
  if (words.empty()) return result;

  const std::string& command = words[0];
  if (same_without_case(command, "del") ||
      same_without_case(command, "erase")) {
    if (words.size() < 2) {
      result.exit_status = 1;
      result.printed = line_of("Required parameter missing");
      return result;
    }
    try {
      files.remove(words[1]);
    } catch (const Failure& failure) {
      result.exit_status = 1;
      // A missing directory is reported as DOS's DEL reports it.
      result.printed = line_of(failure.fault() == Fault::kPathNotFound
                                   ? fault_text(Fault::kFileNotFound)
                                   : failure.text());
    }
    return result;
  }

  std::optional<std::string> program;
  if (command.find_first_of("/\\:") == std::string::npos) {
    program = find_program(command, search_path, runnable);
  } else {
    try {
      std::string path = files.resolve(command, Resolve::kExisting);
      if (runnable(path)) program = path;
    } catch (const Failure&) {
    }
  }
  if (!program) {
    result.exit_status = 1;
    result.printed = line_of("Bad command or file name");
    return result;
  }
  result.program = program;
  result.arguments = words;
  return result;
}

}  // namespace keldor
