#include "run/door.h"

#include "caller/settings.h"
#include "console/code_page.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/process.h"
#include "report/log_record.h"

namespace keldor {
namespace {

// A drop file is a few kilobytes; anything far larger is not one, and is
// left for keldor to refuse.
constexpr size_t kDropFileLimit = 1 << 20;

bool is_set(const std::optional<std::string>& value) {
  return value && *value == "1";
}

// How many lines ending in LF alone a note names.
constexpr size_t kLoneLfLinesShown = 8;

// Calls `found` with the place of each LF without its CR in the text keldor
// reads (up to a Ctrl-Z), and the line it ends, from 1, as keldor would
// count lines once each such LF ends one. A NUL between a CR and its LF
// keeps them together, as keldor ignores NULs.
template <typename Found>
void each_lone_lf(std::string_view bytes, Found found) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  int line = 1;
  char before = '\0';  // the last byte other than NUL
  for (size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '\0') continue;
    if (c == '\n' && before != '\r') found(at, line);
    if (c == '\r' || (c == '\n' && before != '\r')) ++line;
    before = c;
  }
}

// The drop file in the node's directory, by the name keldor looks for.
constexpr const char* kDropFile = "DOOR.SYS";

// Returns the drop file open for reading, or -1 when there is none, and
// sets `found` to its name in the node's directory. Fails as
// open_for_reading does.
int open_drop_file(const DosFiles& files, std::string& found) {
  try {
    return files.open_for_reading(kDropFile, nullptr, &found);
  } catch (const Failure& failure) {
    // No drop file: keldor reports it, by the name it looks for.
    if (failure.fault() == Fault::kFileNotFound) return -1;
    throw;
  }
}

// Returns what convert_drop_file did to the drop file open at `fd` by the
// name `found`, which it closes; sets `bytes`, unless null, to what the
// file holds after. Fails as convert_drop_file does.
std::string convert_open_drop_file(const DosFiles& files,
                                   const DoorOptions& options, int fd,
                                   const std::string& found,
                                   std::optional<std::string>* bytes) {
  // The node's directory may be written by others (callers' uploads, other
  // doors): the file read is the file whose owner, mode and time the
  // converted one takes, whatever is put at its name meanwhile.
  try {
    Conversion conversion =
        converted_drop_file(read_open_file(fd, kDropFileLimit),
                            options.convert_lf, options.from_utf8);
    if (!conversion.done.empty()) {
      files.replace_whole(kDropFile, conversion.bytes, fd, found);
    }
    close_file(fd);
    if (bytes != nullptr) *bytes = std::move(conversion.bytes);
    return conversion.done;
  } catch (Failure& failure) {
    close_file(fd);
    throw failure.about(kDropFile);
  }
}

// Returns where a DOS path of drive C: lies on the host, by its text: for a
// note about a path that cannot be resolved, since a part of it is missing
// or not a directory.
std::string host_path_as_written(std::string_view dos_path,
                                 const std::string& drive_c) {
  std::string host = drive_c;
  for (char c : dos_path.substr(dos_path.size() > 3 ? 3 : dos_path.size())) {
    host += c == '\\' ? '/' : c;
  }
  if (dos_path.size() > 3) host.insert(drive_c.size(), "/");
  return host;
}

}  // namespace

DoorOptions door_options(const std::vector<std::string>& args,
                         const EnvLookup& env, const std::string& current_dir) {
  DoorOptions options;
  options.drop_dir = env("KELDOR_DROP_DIR").value_or("");
  options.screen = env("KELDOR_SCREEN").value_or("none");
  if (options.screen.empty()) options.screen = "none";
  options.drive_c = env("KELDOR_DRIVE_C").value_or("");
  if (options.drive_c.empty()) {
    options.drive_c = default_drive_root('C', env).value_or("");
  }
  options.drive_group = env("KELDOR_DRIVE_GROUP").value_or("");
  options.convert_lf = !is_set(env("KELDOR_KEEP_LF"));
  options.from_utf8 = is_set(env("KELDOR_FROM_UTF8"));
  options.log = env("KELDOR_LOG").value_or("");
  std::string stale_after = env("KELDOR_STALE_AFTER").value_or("");
  // The numbers since the last other word, and whether that word is an
  // unknown option that may take a value.
  std::vector<std::string> numbers;
  bool after_unknown = false;
  // The whole line is read, mistakes and all, and the first mistake kept:
  // where the notes go, which node they name and whether the sysop is
  // checking hold wherever the mistake stands.
  auto wrong = [&options](std::string text) {
    if (options.error.empty()) options.error = std::move(text);
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() <= 9 && !arg.empty() &&
        arg.find_first_not_of("0123456789") == std::string::npos) {
      numbers.push_back(arg);
      continue;
    }
    if (!numbers.empty()) wrong("unknown argument: " + numbers[0]);
    numbers.clear();
    after_unknown = false;
    std::string* value = arg == "--drop-dir"      ? &options.drop_dir
                         : arg == "--screen"      ? &options.screen
                         : arg == "--drive-c"     ? &options.drive_c
                         : arg == "--drive-group" ? &options.drive_group
                         : arg == "--log"         ? &options.log
                         : arg == "--stale-after" ? &stale_after
                                                  : nullptr;
    if (value != nullptr) {
      if (i + 1 == args.size()) {
        wrong(arg + " needs a value");
      } else {
        *value = args[++i];
      }
    } else if (arg == "--convert-lf") {
      options.convert_lf = true;
    } else if (arg == "--keep-lf") {
      options.convert_lf = false;
    } else if (arg == "--from-utf8") {
      options.from_utf8 = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "-h" || arg == "--help") {
      wrong("help");
    } else if (arg == "--version") {
      wrong("version");
    } else {
      wrong("unknown argument: " + arg);
      after_unknown =
          arg.starts_with("-") && arg.find('=') == std::string::npos;
    }
  }
  // Magicka adds the node and the caller's socket after the options; Envy,
  // and a sysop checking, the node alone. With more numbers, the last two
  // are Magicka's. After an unknown option, one or two numbers may be its
  // value and a node, or a node and a socket: no node rather than a wrong
  // one.
  if (numbers.size() > 2) wrong("unknown argument: " + numbers[0]);
  std::optional<std::string> node;
  if (!numbers.empty() && !(after_unknown && numbers.size() <= 2)) {
    node = numbers.size() < 2 ? numbers[0] : numbers[numbers.size() - 2];
  }
  if (options.error.empty() && options.drop_dir.empty()) {
    options.error = "no drop-file directory given";
  }
  // Only digits ever stand for %N, so the number can lead nowhere else.
  const size_t node_mark = options.drop_dir.find("%N");
  const bool has_mark = node_mark != std::string::npos;
  if (options.error.empty() && has_mark && !node) {
    options.error = "the drop-file directory " + options.drop_dir +
                    " has %N, but no node number follows the options" +
                    (options.check ? " (to check a node, add its number "
                                     "after --check, as the BBS adds it)"
                                   : "");
  } else if (options.error.empty() && !has_mark && !numbers.empty()) {
    options.error = "unknown argument: " + numbers[0] +
                    " (a node number needs %N in --drop-dir)";
  } else if (has_mark && node) {
    options.drop_dir.replace(node_mark, 2, *node);
  }
  if (!stale_after.empty()) {
    options.stale_after_minutes = stale_after_minutes(stale_after);
    if (options.stale_after_minutes < 0 && options.error.empty()) {
      options.error = "--stale-after takes whole minutes, from 1 to 10080";
    }
  }
  options.drop_dir = host_absolute(options.drop_dir, current_dir);
  // A BBS's "%g" or "%n" ends in a slash; keldor names the node without.
  while (options.drop_dir.size() > 1 &&
         (options.drop_dir.back() == '/' || options.drop_dir.back() == '\\') &&
         options.drop_dir[options.drop_dir.size() - 2] != ':') {
    options.drop_dir.pop_back();
  }
  options.drive_c = host_absolute(options.drive_c, current_dir);
  if (!options.log.empty())
    options.log = host_absolute(options.log, current_dir);
  return options;
}

std::string door_notes_target(const DoorOptions& options) {
  return options.log.empty() ? "syslog" : options.log;
}

std::vector<std::string> DoorEnvironment::entries() const {
  std::vector<std::string> all(kept.begin(), kept.end());
  all.insert(all.end(), added.begin(), added.end());
  return all;
}

DoorEnvironment door_environment(const DoorOptions& options,
                                 const std::vector<std::string_view>& inherited,
                                 const std::string& programs_dir,
                                 const std::vector<std::string>& notes) {
  std::vector<std::pair<std::string, std::string>> set = {
      {"KELDOR_DRIVE_C", options.drive_c},
      {"KELDOR_SCREEN", options.screen},
      {"KELDOR_NOTES", door_notes_target(options)},
      {"COMSPEC", program_in(programs_dir, "keldor-command")},
  };
  if (!options.drive_group.empty()) {
    set.push_back({"KELDOR_DRIVE_GROUP", options.drive_group});
  }
  if (options.check) {
    set.push_back({"KELDOR_DROP_DIR", options.drop_dir});
    set.push_back({"KELDOR_CONVERT_LF", options.convert_lf ? "1" : "0"});
    set.push_back({"KELDOR_FROM_UTF8", options.from_utf8 ? "1" : "0"});
    set.push_back(
        {"KELDOR_STALE_AFTER", std::to_string(options.stale_after_minutes)});
  } else {
    set.push_back({"KELDOR_QUIET", "1"});
    std::string joined;
    for (const std::string& note : notes) joined += note + "\n";
    set.push_back({"KELDOR_DOOR_NOTES", joined});
  }
  // Whatever the BBS's environment says of these, the door's own hold.
  const char* dropped[] = {"KELDOR_DROP_DIR",   "KELDOR_CONVERT_LF",
                           "KELDOR_FROM_UTF8",  "KELDOR_QUIET",
                           "KELDOR_DOOR_NOTES", "KELDOR_STALE_AFTER"};
  std::string_view path;
  DoorEnvironment environment;
  environment.kept.reserve(inherited.size());
  for (std::string_view entry : inherited) {
    // Only PATH, COMSPEC and keldor's own are looked at more closely: most
    // of an environment is neither, told by its first letter in any case.
    const char first = static_cast<char>(entry.empty() ? 0 : entry[0] | 0x20);
    if (first != 'p' && first != 'c' && first != 'k') {
      environment.kept.push_back(entry);
      continue;
    }
    const std::string_view name = entry.substr(0, entry.find('='));
    if (same_variable(name, "PATH")) {
      path = entry.substr(name.size() + 1);
      continue;
    }
    // Each name set or dropped is COMSPEC or one of keldor's own.
    bool replaced = false;
    if (same_variable(name.substr(0, 7), "KELDOR_") ||
        same_variable(name, "COMSPEC")) {
      for (const auto& [set_name, value] : set) {
        replaced |= same_variable(name, set_name);
      }
      for (const char* drop : dropped) replaced |= same_variable(name, drop);
    }
    if (!replaced) environment.kept.push_back(entry);
  }
  environment.added.reserve(set.size() + 1);
  for (const auto& [name, value] : set) {
    environment.added.push_back(name + "=" + value);
  }
  environment.added.push_back(
      "PATH=" + search_path_with(programs_dir, std::string(path)));
  return environment;
}

int stale_after_minutes(const std::string& value) {
  if (value.empty() || value.size() > 5 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  int minutes = std::stoi(value);
  return minutes >= 1 && minutes <= 7 * 24 * 60 ? minutes : -1;
}

std::optional<std::string> stale_drop_file_note(std::int64_t written,
                                                std::int64_t now,
                                                int stale_after_minutes) {
  std::int64_t age = now - written;
  if (age <= std::int64_t{stale_after_minutes} * 60) return std::nullopt;
  std::int64_t minutes = age / 60;
  std::int64_t hours = minutes / 60;
  std::int64_t days = hours / 24;
  std::string ago = days > 0 ? std::to_string(days) + " d " +
                                   std::to_string(hours % 24) + " h"
                    : hours > 0 ? std::to_string(hours) + " h " +
                                      std::to_string(minutes % 60) + " min"
                                : std::to_string(minutes) + " min";
  return "DOOR.SYS was written " + ago +
         " ago: is the BBS set to write DOOR.SYS for this door?";
}

std::vector<std::string> ready_node(const DosFiles& files,
                                    const DoorOptions& options,
                                    std::int64_t now,
                                    std::optional<std::string>* drop_file) {
  std::vector<std::string> notes;
  // The directories of the fixed paths, found first as the run finds them
  // and held for it: on every run but the first they are all there. Else
  // each is made when missing, after its parent.
  const bool all_there = files.directory_of(kSettingsPath) &&
                         files.directory_of(kLogScratchPath) &&
                         files.directory_of(kLogPath);
  const std::string settings_dir = dos_parent(kSettingsPath);
  if (!all_there) {
    for (const std::string& dir :
         {std::string("C:\\"), dos_parent(settings_dir), settings_dir,
          dos_parent(kLogScratchPath), dos_parent(kLogPath)}) {
      try {
        if (files.make_directory(dir)) {
          notes.push_back("made the directory " + dir + " (" +
                          files.resolve(dir, Resolve::kExisting) +
                          "), which a run needs");
        }
      } catch (const Failure& failure) {
        notes.push_back("cannot make the directory " + dir + " (" +
                        host_path_as_written(dir, options.drive_c) +
                        "): " + failure.line());
        break;
      }
    }
  }
  try {
    if (write_door_settings(files)) {
      notes.push_back(std::string("wrote the default settings file ") +
                      kSettingsPath + ", its first line \".\"");
    }
  } catch (const Failure&) {
    // keldor reports it in its own words, or writes its own default.
  }
  // The door runs in the node's directory: its drop file is there. One to
  // be converted is opened once, and its age is that of the file opened.
  int fd = -1;
  std::string found;
  std::optional<std::string> cannot_open;
  if (options.convert_lf || options.from_utf8) {
    try {
      fd = open_drop_file(files, found);
    } catch (const Failure& failure) {
      cannot_open = failure.line();
    }
  }
  try {
    const std::int64_t written =
        fd >= 0 ? modified_time_of(fd) : files.modified_time(kDropFile);
    if (std::optional<std::string> stale =
            stale_drop_file_note(written, now, options.stale_after_minutes)) {
      notes.push_back(*stale);
    }
  } catch (const Failure&) {
    // No drop file: keldor reports it, by the name it looks for.
  }
  if (cannot_open) {
    notes.push_back("DOOR.SYS left as it was: " + *cannot_open);
  } else if (fd >= 0) {
    try {
      std::string done =
          convert_open_drop_file(files, options, fd, found, drop_file);
      if (!done.empty()) notes.push_back("converted DOOR.SYS: " + done);
    } catch (const Failure& failure) {
      notes.push_back("DOOR.SYS left as it was: " + failure.line());
    }
  }
  return notes;
}

bool write_door_settings(const DosFiles& files) {
  return files.create_whole(kSettingsPath, default_settings_text("."));
}

Conversion converted_drop_file(std::string bytes, bool convert_lf,
                               bool from_utf8) {
  Conversion conversion{std::move(bytes), ""};
  if (from_utf8) {
    if (std::optional<std::string> cp437 = cp437_from_utf8(conversion.bytes)) {
      conversion.bytes = std::move(*cp437);
      conversion.done = "UTF-8 to code page 437";
    }
  }
  if (!convert_lf) return conversion;
  const std::string& text = conversion.bytes;
  std::string crlf;
  size_t copied = 0;
  each_lone_lf(text, [&](size_t at, int) {
    if (crlf.empty()) crlf.reserve(text.size() + text.size() / 8);
    crlf.append(text, copied, at - copied);
    crlf.push_back('\r');
    copied = at;
  });
  if (crlf.empty()) return conversion;
  crlf.append(text, copied);
  const std::string_view read =
      std::string_view(text).substr(0, text.find('\x1a'));
  const std::string ends =
      read.find('\r') == std::string_view::npos
          ? "LF to CR LF line ends"
          : "mixed line ends (" + lone_lf_lines(read) + ") to CR LF";
  conversion.bytes = std::move(crlf);
  conversion.done += (conversion.done.empty() ? "" : ", ") + ends;
  return conversion;
}

std::string lone_lf_lines(std::string_view bytes) {
  std::string shown;
  size_t count = 0;
  each_lone_lf(bytes, [&](size_t, int line) {
    if (++count <= kLoneLfLinesShown) {
      shown += (count == 1 ? "" : ", ") + std::to_string(line);
    }
  });
  if (count == 0) return "";
  if (count > kLoneLfLinesShown) {
    shown += " and " + std::to_string(count - kLoneLfLinesShown) + " more";
  }
  return (count == 1 ? "line " : "lines ") + shown +
         (count == 1 ? " ends" : " end") + " in LF alone";
}

std::string convert_drop_file(const DosFiles& files,
                              const DoorOptions& options) {
  if (!options.convert_lf && !options.from_utf8) return "";
  std::string found;
  const int fd = open_drop_file(files, found);
  return fd < 0 ? ""
                : convert_open_drop_file(files, options, fd, found, nullptr);
}

}  // namespace keldor
