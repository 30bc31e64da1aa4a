#include "run/door_start.h"

#include "host/drive.h"
#include "host/host_error.h"
#include "host/mounts.h"
#include "host/notes.h"
#include "report/log_record.h"

namespace keldor {
namespace {

std::string_view trimmed(std::string_view text) {
  const char* blank = " \t\r";
  size_t start = text.find_first_not_of(blank);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(blank) - start + 1);
}

// True when `path` lies in the directory `dir`, by their text.
bool lies_in(const std::string& path, const std::string& dir) {
  return !dir.empty() && path.size() > dir.size() && path.starts_with(dir) &&
         (path[dir.size()] == '/' || path[dir.size()] == '\\' ||
          dir.back() == '/' || dir.back() == '\\');
}

// Returns what is wrong with one option of an options file, empty when
// nothing is.
std::string wrong_in_file(const std::string& name,
                          const std::vector<std::string>& option) {
  if (name == "drop-dir") {
    return "drop-dir is each node's own: give it on the BBS's command line";
  }
  if (name == "config" || name == "check" || name == "help" ||
      name == "version") {
    return "--" + name + " belongs on the command line";
  }
  // The command line's own reading, beside the drop directory every line
  // needs.
  std::vector<std::string> alone = {"--drop-dir", "/"};
  alone.insert(alone.end(), option.begin(), option.end());
  std::string error = door_options(alone, lookup_in({}), "/").error;
  if (option.size() == 2 &&
      error.starts_with("unknown argument: " + option[1])) {
    return option[0] + " takes no value";
  }
  return error;
}

}  // namespace

DoorConfigArgs door_config_args(std::string_view text,
                                const std::string& path) {
  DoorConfigArgs result;
  for (int number = 1; !text.empty(); ++number) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    size_t blank = line.find_first_of(" \t");
    std::string name(line.substr(0, blank));
    if (name.starts_with("--")) name.erase(0, 2);
    std::vector<std::string> option = {"--" + name};
    if (blank != std::string_view::npos) {
      option.emplace_back(trimmed(line.substr(blank)));
    }
    std::string wrong = wrong_in_file(name, option);
    if (wrong.empty()) {
      result.args.insert(result.args.end(), option.begin(), option.end());
    } else if (result.error.empty()) {
      result.error = path + " line " + std::to_string(number) + ": " + wrong;
    }
  }
  return result;
}

DoorConfigRead read_door_config(
    const std::string& path, bool named, const std::string& current_dir,
    const std::string& node_dir,
    const std::function<SysopFile(const std::string& path)>& read) {
  DoorConfigRead config;
  if (path == "none") return config;
  const std::string absolute = host_absolute(path, current_dir);
  // Callers' uploads and other doors write there.
  if (lies_in(absolute, node_dir)) {
    config.refusal = "the options file " + absolute +
                     " lies in the node's directory, which others may "
                     "write: not read, and no run (keep it where only the "
                     "sysop may write, as " +
                     default_door_config_path() + ")";
    return config;
  }
  SysopFile file = read(absolute);
  if (!file.untrusted.empty()) {
    config.refusal =
        "the options file " + absolute +
        " is not read, since another user may change it: " + file.untrusted +
        ": no run (make it and its directories root's, "
        "written by root alone: chown root: " +
        absolute + " && chmod 644 " + absolute + ")";
    return config;
  }
  if (file.error != 0) {
    Fault fault = fault_from_host_error(file.error, HostOp::kOpen);
    if (!named &&
        (fault == Fault::kFileNotFound || fault == Fault::kPathNotFound)) {
      return config;
    }
    config.refusal = "the options file " + absolute + " cannot be read (" +
                     host_error_text(file.error) + "): no run";
    return config;
  }
  config.path = absolute;
  config.options = door_config_args(file.text, absolute);
  return config;
}

DoorStart start_door(const std::vector<std::string>& args,
                     const DoorHost& host) {
  DoorStart start;
  // --config is the start's own; door_options reads the rest.
  std::vector<std::string> line;
  std::optional<std::string> config_path;
  std::string config_error;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--config") {
      line.push_back(args[i]);
    } else if (i + 1 == args.size()) {
      config_error = "--config needs a value";
    } else {
      config_path = args[++i];
    }
  }
  // The line alone first: whether it asks for help, and the node, in whose
  // directory no options file is read.
  DoorOptions& options = start.options;
  options = door_options(line, host.env, host.current_dir);
  if (options.error == "help") {
    start.standard_output = kDoorUsage;
    start.exit_status = 0;
    return start;
  }
  if (options.error == "version") {
    start.standard_output = version_line("keldor-door");
    start.exit_status = 0;
    return start;
  }
  if (options.error.empty()) options.error = config_error;
  // Read even when the line is wrong: the notes then go where the file
  // says, as the line's mistake is told there.
  std::string refusal;
  if (config_error.empty()) {
    DoorConfigRead config = read_door_config(
        config_path.value_or(host.default_config), config_path.has_value(),
        host.current_dir, options.drop_dir, host.read_config);
    refusal = config.refusal;
    if (!config.path.empty()) {
      // The file's good lines hold even beside a wrong one, so that its
      // mistake is told where it sends the notes; the line's mistake, if
      // any, is the one told.
      std::vector<std::string> all = config.options.args;
      all.insert(all.end(), line.begin(), line.end());
      options = door_options(all, host.env, host.current_dir);
      if (options.error.empty()) options.error = config.options.error;
      if (config.options.error.empty()) start.config = config.path;
    }
  }
  // Not a folder under a home that is not there (on POSIX without HOME),
  // which would be the host's root; asked once the options file has had its
  // say.
  if (options.error.empty() && refusal.empty() && options.drive_c.empty()) {
    options.error =
        "drive C: is not mapped: give --drive-c (or set KELDOR_DRIVE_C, or "
        "HOME for $HOME/.keldor/drive_c)";
  }
  // Ends the door with a note, told on standard error too to a sysop
  // checking.
  auto end = [&start](int status, const std::string& why,
                      const std::string& told_after = "") {
    start.notes.push_back(why);
    if (start.options.check) {
      start.standard_error += "keldor-door: " + why + told_after + "\n";
    }
    start.exit_status = status;
    return start;
  };
  if (!options.error.empty()) {
    // Standard output and error are the caller's line under most BBSes:
    // the whole story goes to the notes, and to standard error only for a
    // sysop who asked, with --check.
    end(kDoorUsageStatus, options.error, " (keldor-door --help)");
    note_each_line([&start](std::string_view usage_line) {
      start.notes.emplace_back(usage_line);
    })(kDoorUsage);
    return start;
  }
  if (!refusal.empty()) return end(1, refusal);
  // The BBS writes the drop file there, and keldor runs there.
  // Opened once: the directory checked is the one the run enters.
  DirectoryWalk node = host.open_node_directory(options.drop_dir);
  if (!node.dir) {
    return end(1, "the drop-file directory " + options.drop_dir +
                      " cannot be used (" + host_error_text(node.error) +
                      "): no run; give --drop-dir the directory the BBS "
                      "writes the node's drop file to");
  }
  start.node_dir = std::move(node.dir);
  // A share that is not mounted leaves an empty mount point, where a new
  // drive C: would take the records the share should have.
  if (std::optional<std::string> point =
          host.unmounted_mount_point(options.drive_c)) {
    start.notes.push_back(
        "drive C: " + options.drive_c + " lies under " + *point +
        ", a mount point in /etc/fstab with nothing mounted on it: no run, "
        "so that no record is written in the share's place");
    if (!options.check) {
      start.exit_status = 1;
      return start;
    }
  }
  // Another user who may change where drive C:'s path leads may lead the
  // run's records, and its appends, into a file of theirs or of root's.
  DirectoryWalk drive =
      host.open_drive(options.drive_c, DriveTrust{options.drive_group});
  if (!drive.refusal.empty()) {
    start.notes.push_back(
        "drive C: " + options.drive_c +
        " lies on a path another user may change: " + drive.refusal +
        ": no run, so that no record is written where "
        "they lead it");
    if (!options.check) start.exit_status = 1;
  }
  start.drive_c = std::move(drive.dir);
  return start;
}

DoorHost this_door_host() {
  return {process_environment(),
          current_directory(),
          default_door_config_path(),
          [](const std::string& path) {
            return read_sysop_file(path, kDoorConfigLimit);
          },
          open_ground_to_enter,
          [](const std::string& path) { return unmounted_mount_point(path); },
          [](const std::string& path, const DriveTrust& trust) {
            return open_drive_directory(path, trust);
          }};
}

NoteSink door_note_sink(const DoorOptions& options, const EnvLookup& env) {
  // The door's own target, whatever KELDOR_NOTES the BBS passes on.
  EnvLookup notes_env =
      [env, target = door_notes_target(options)](const std::string& name) {
        return name == "KELDOR_NOTES" ? std::optional<std::string>(target)
                                      : env(name);
      };
  return note_sink_from(notes_env, "keldor-door", options.drop_dir, true);
}

ReadiedNode ready_door_node(const DoorOptions& options, std::int64_t now,
                            Directory drive_c, Directory node_dir) {
  const DriveTrust trust{options.drive_group};
  DriveMap drives;
  drives.roots['C' - 'A'] = options.drive_c;
  drives.trust = trust;
  ReadiedNode node{{}, DosFiles(drives, options.drop_dir)};
  node.files.hold_current_directory(std::move(node_dir));
  // A drive whose directory is there has every directory above it.
  if (drive_c) {
    node.files.hold_drive_root('C', std::move(drive_c));
  } else {
    for (const std::string& dir :
         make_parent_directories(options.drive_c, trust)) {
      node.notes.push_back("made the directory " + dir + ", above drive C:");
    }
  }
  std::vector<std::string> readied =
      ready_node(node.files, options, now, &node.drop_file);
  node.notes.insert(node.notes.end(), readied.begin(), readied.end());
  return node;
}

DoorEnvironment started_door_environment(
    const DoorStart& start, const std::vector<std::string_view>& inherited,
    const std::string& programs_dir, const std::vector<std::string>& notes) {
  DoorEnvironment environment =
      door_environment(start.options, inherited, programs_dir, notes);
  if (start.options.check) {
    std::erase_if(environment.kept, [](std::string_view entry) {
      return same_variable(entry.substr(0, entry.find('=')),
                           "KELDOR_DOOR_CONFIG");
    });
    environment.added.push_back("KELDOR_DOOR_CONFIG=" +
                                (start.config.empty() ? "none" : start.config));
  }
  return environment;
}

}  // namespace keldor
