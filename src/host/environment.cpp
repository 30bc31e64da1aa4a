#include "host/environment.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

#include "host/host_error.h"

namespace keldor {

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

namespace {

// Returns a mount table's path field as the path it stands for: "\040" and
// the other octal escapes undone, a trailing slash dropped.
std::string unescaped_mount_path(std::string_view field) {
  std::string path;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.substr(i + 1, 3).find_first_not_of("01234567") ==
            std::string_view::npos) {
      path.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                       (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      path.push_back(field[i]);
    }
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Returns the lines of a mount table (/etc/fstab, /proc/self/mountinfo),
// each as its fields split by blanks; blank lines and comments left out.
std::vector<std::vector<std::string_view>> table_rows(std::string_view table) {
  std::vector<std::vector<std::string_view>> rows;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = std::min(table.find('\n', start), table.size());
    std::string_view line = table.substr(start, end - start);
    start = end + 1;
    std::vector<std::string_view> fields;
    for (size_t at = line.find_first_not_of(" \t");
         at != std::string_view::npos; at = line.find_first_not_of(" \t", at)) {
      size_t stop = std::min(line.find_first_of(" \t", at), line.size());
      fields.push_back(line.substr(at, stop - at));
      at = stop;
    }
    if (!fields.empty() && !fields[0].starts_with("#")) rows.push_back(fields);
  }
  return rows;
}

// Returns the path field at `index` (from 0) of each row of a mount table.
std::vector<std::string> table_column(std::string_view table, size_t index) {
  std::vector<std::string> column;
  for (const auto& fields : table_rows(table)) {
    if (fields.size() > index) {
      column.push_back(unescaped_mount_path(fields[index]));
    }
  }
  return column;
}

}  // namespace

std::optional<std::string> unmounted_mount_point(
    const std::string& path, std::string_view fstab,
    const std::function<std::string()>& mountinfo,
    const std::function<std::string(const std::string&)>& canonical) {
  std::string at = canonical(path);
  while (at.size() > 1 && at.back() == '/') at.pop_back();
  auto holds = [&at](const std::string& point) {
    return at == point ||
           (at.starts_with(point) && (point == "/" || at[point.size()] == '/'));
  };
  // Named as the drive is, by the directory each name leads to.
  std::vector<std::string> listed;
  for (const std::string& point : table_column(fstab, 1)) {
    if (point.starts_with("/") && point != "/" && holds(canonical(point))) {
      listed.push_back(canonical(point));
    }
  }
  if (listed.empty()) return std::nullopt;  // the mount table can tell nothing
  std::vector<std::string> mounted = table_column(mountinfo(), 4);
  auto has = [](const std::vector<std::string>& paths, const std::string& p) {
    return std::find(paths.begin(), paths.end(), p) != paths.end();
  };
  while (!at.empty() && at != "/") {
    if (has(listed, at) && !has(mounted, at)) return at;
    size_t slash = at.rfind('/');
    if (slash == std::string::npos) break;
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return std::nullopt;
}

namespace {

// The mount whose point is the longest that holds `path`: its type and its
// options, the mount's and the super block's, each between commas. A line
// is "ID PARENT DEV ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER".
struct HoldingMount {
  std::string type;
  std::string source;
  std::string options;
  bool has(std::string_view option) const {
    return options.find("," + std::string(option) + ",") != std::string::npos;
  }
};

HoldingMount mount_holding(const std::string& path,
                           std::string_view mountinfo) {
  std::string best_point;
  HoldingMount best;
  for (const auto& fields : table_rows(mountinfo)) {
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    std::string point = unescaped_mount_path(fields[4]);
    bool holds = point == "/" || path == point ||
                 (path.starts_with(point) && path[point.size()] == '/');
    if (holds && point.size() >= best_point.size()) {
      best_point = point;
      best.type = std::string(dash[1]);
      best.source = std::string(dash[2]);
      best.options =
          "," + std::string(fields[5]) + "," + std::string(dash[3]) + ",";
    }
  }
  return best;
}

}  // namespace

FuseClient fuse_client(const std::string& path, std::string_view mountinfo) {
  HoldingMount mount = mount_holding(path, mountinfo);
  if (mount.type == "fuse.glusterfs") return FuseClient::kGlusterFs;
  if (mount.type == "fuse.mfs" || mount.type == "fuse.moosefs" ||
      mount.source.starts_with("mfs#")) {
    return FuseClient::kMooseFs;
  }
  return FuseClient::kOther;
}

bool others_may_reach(const std::string& path, std::string_view mountinfo) {
  HoldingMount mount = mount_holding(path, mountinfo);
  return !(mount.type == "fuse" || mount.type.starts_with("fuse.")) ||
         mount.has("allow_other") || mount.has("allow_root");
}

std::optional<std::string> lockless_file_system(const std::string& path,
                                                std::string_view mountinfo) {
  const HoldingMount mount = mount_holding(path, mountinfo);
  const std::string& best_type = mount.type;
  auto has = [&](std::string_view option) { return mount.has(option); };
  for (std::string_view client : {"fuse.sshfs", "fuse.smbnetfs", "fuse.rclone",
                                  "fuse.s3fs", "fuse.gcsfuse", "fuse.davfs"}) {
    if (best_type == client) return best_type;
  }
  if ((best_type == "cifs" || best_type == "smb3") && has("nobrl")) {
    return best_type + " mounted with nobrl";
  }
  if (best_type.starts_with("nfs")) {
    for (std::string_view option :
         {"nolock", "local_lock=all", "local_lock=posix"}) {
      if (has(option))
        return best_type + " mounted with " + std::string(option);
    }
  }
  return std::nullopt;
}

std::optional<std::string> lockless_windows_volume(
    std::string_view provider, std::string_view file_system) {
  if (provider == "WinFsp.Np") {
    return "a drive of the WinFsp.Np network provider";
  }
  if (file_system == "FUSE" || file_system.starts_with("FUSE-")) {
    return std::string(file_system) + " (WinFsp)";
  }
  return std::nullopt;
}

std::array<std::uint64_t, 2> random_key() {
  // The system's own randomness (getrandom, or rand_s on Windows).
  std::random_device device;
  std::array<std::uint64_t, 2> key{};
  for (std::uint64_t& half : key) {
    half = (std::uint64_t{device()} << 32) | device();
  }
  return key;
}

EnvLookup lookup_in(const std::vector<std::string>& entries) {
  return [entries](const std::string& name) -> std::optional<std::string> {
    for (const std::string& entry : entries) {
      if (entry.size() > name.size() && entry[name.size()] == '=' &&
          same_variable(std::string_view(entry).substr(0, name.size()), name)) {
        return entry.substr(name.size() + 1);
      }
    }
    return std::nullopt;
  };
}

DriveMap drive_map_from(const EnvLookup& lookup) {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> root =
        lookup(std::string("KELDOR_DRIVE_") + letter);
    if (!root || root->empty()) root = default_drive_root(letter, lookup);
    if (root) drives.roots[letter - 'A'] = *root;
  }
  drives.trust.board_group = lookup("KELDOR_DRIVE_GROUP").value_or("");
  return drives;
}

DriveMap host_drive_map() { return drive_map_from(lookup_in({})); }

ScreenChoice open_screen(const std::optional<std::string>& keldor_screen,
                         bool stdout_is_terminal) {
  ScreenChoice choice;
  const char* no_sequences =
      "the console takes no terminal sequences (its virtual-terminal mode "
      "cannot be switched on): drawing nowhere";
  if (!keldor_screen) {
    if (stdout_is_terminal && !prepare_terminal(kStandardOutput)) {
      choice.screen = std::make_unique<NoScreen>();
      choice.lost = no_sequences;
    } else if (stdout_is_terminal) {
      choice.screen = std::make_unique<TerminalScreen>(kStandardOutput);
      choice.is_stdout = true;
    } else {
      choice.screen = std::make_unique<NoScreen>();
    }
    return choice;
  }
  if (*keldor_screen == "none") {
    choice.screen = std::make_unique<NoScreen>();
    return choice;
  }
  int fd = open_screen_file(*keldor_screen);
  if (!prepare_terminal(fd)) {
    close_file(fd);
    choice.screen = std::make_unique<NoScreen>();
    choice.lost = no_sequences;
    return choice;
  }
  // Naming standard output's own terminal is the same as leaving it unset.
  choice.is_stdout = is_standard_output(fd);
  choice.is_callers_line = choice.is_stdout || is_other_way_to_callers_line(fd);
  choice.screen = std::make_unique<TerminalScreen>(fd);
  return choice;
}

std::string note_line(const LocalTime& now, std::string_view program, int pid,
                      std::string_view node, std::string_view text) {
  std::string date = clock_date(now);
  std::string time = zero_padded(now.hour, 2) + ":" +
                     zero_padded(now.minute, 2) + ":" +
                     zero_padded(now.second, 2);
  return date.substr(6, 4) + "-" + date.substr(0, 5) + " " + time + " " +
         std::string(program) + "[" + std::to_string(pid) + "]" +
         (node.empty() ? "" : " node " + std::string(node)) + ": " +
         std::string(text);
}

NoteSink note_sink_from(const EnvLookup& lookup, std::string program,
                        std::string node, bool quiet) {
  std::optional<std::string> where = lookup("KELDOR_NOTES");
  if (!where || where->empty()) where = quiet ? "syslog" : "";
  if (where->empty()) {
    return [program](std::string_view text) {
      write_without_hanging(kStandardError,
                            program + ": " + std::string(text) + "\n");
    };
  }
  // Notes never vanish: what the system log or the file will not take is
  // written to the fallback file, which says why once, where it starts.
  auto said_why = std::make_shared<bool>(false);
  auto to_fallback = [program, node, said_why,
                      fallback = fallback_notes_file(lookup)](
                         std::string_view text, const std::string& why) {
    const std::string reason = why + "; its notes are written here";
    std::string why_line;
    if (!*said_why) {
      *said_why = true;
      why_line =
          note_line(read_local_clock(), program, process_id(), node, reason) +
          "\n";
    }
    append_to_fallback_notes(
        fallback,
        note_line(read_local_clock(), program, process_id(), node, text) + "\n",
        why_line, reason);
  };
  if (*where == "syslog") {
    return [program, node, to_fallback](std::string_view text) {
      if (!note_to_system_log(program, node, text)) {
        to_fallback(text, "the system log takes no notes");
      }
    };
  }
  return [path = *where, program, node, to_fallback](std::string_view text) {
    if (int error = append_to_file(path, note_line(read_local_clock(), program,
                                                   process_id(), node, text) +
                                             "\n")) {
      to_fallback(text, "the notes file " + path + " cannot be written (" +
                            host_error_text(error) + ")");
    }
  };
}

std::function<void(std::string_view)> note_each_line(NoteSink notes) {
  return [notes = std::move(notes)](std::string_view text) {
    while (!text.empty()) {
      size_t end = text.find_first_of("\r\n");
      std::string_view line = text.substr(0, end);
      if (!line.empty()) notes(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  };
}

}  // namespace keldor
