// keldor-door's start: its options from the sysop's options file and the
// command line over it, and what the door says and refuses before it
// readies the node and does keldor's run (or becomes keldor-check).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/environment.h"
#include "run/door.h"

namespace keldor {

// An options file far larger than this is no sysop's list of options.
inline constexpr size_t kDoorConfigLimit = 64 * 1024;

struct DoorConfigArgs {
  std::vector<std::string> args;  // as the command line would give them
  std::string error;              // "FILE line N: ...", empty when none
};

// Returns the command-line arguments an options file stands for. Each line
// is "name value" or, for a switch, "name" alone: a long option's name,
// with or without its "--", and the rest of the line, spaces and all, its
// value. Blank lines and lines starting with "#" are skipped. A line the
// command line would refuse, or one with an option that is not the file's
// (drop-dir, each node's own; config, check, help, version), sets `error`
// to the first such line and what is wrong with it; `path` names the file
// there. `args` holds the good lines' options all the same.
DoorConfigArgs door_config_args(std::string_view text, const std::string& path);

struct DoorConfigRead {
  std::string path;  // the file read, absolute; empty when none is
  DoorConfigArgs options;
  // Why the door does not run with it, empty when it does.
  std::string refusal;
};

// Reads the options file at `path` ("none" for none; relative to
// `current_dir`) with `read`, as the door does: one in the node's
// directory, `node_dir`, or one another user may change is refused, and
// so is one that cannot be read, unless it is missing and was not `named`
// on the command line.
DoorConfigRead read_door_config(
    const std::string& path, bool named, const std::string& current_dir,
    const std::string& node_dir,
    const std::function<SysopFile(const std::string& path)>& read);

// What the door's start reads of the host.
struct DoorHost {
  EnvLookup env;
  std::string current_dir;
  std::string default_config;  // read when the line has no --config
  std::function<SysopFile(const std::string& path)> read_config;
  // The node's directory opened once for the run to enter, as
  // open_ground_to_enter opens it, or the host error.
  std::function<DirectoryWalk(const std::string& dir)> open_node_directory;
  // The fstab mount point with nothing mounted that a path lies under.
  std::function<std::optional<std::string>(const std::string& path)>
      unmounted_mount_point;
  // A drive's directory opened as a run opens it, with the board's group
  // trusted as `trust` names it: its refusal says why another user may
  // change where the path leads, if they may.
  std::function<DirectoryWalk(const std::string& path, const DriveTrust& trust)>
      open_drive;
};

struct DoorStart {
  DoorOptions options;
  std::string config;           // the options file read, empty for none
  std::string standard_output;  // what --help or --version prints
  std::string standard_error;   // what a sysop checking is told
  std::vector<std::string> notes;
  // Set when the door ends here, with this exit status; unset when it goes
  // on to ready the node and run.
  std::optional<int> exit_status;
  // Drive C:'s directory as its check opened it, held for the run; null
  // when it is missing or refused.
  Directory drive_c;
  // The node's directory as its check opened it, which the run enters and
  // reads its drop file from; null when the door ends before it.
  Directory node_dir;
};

// Returns the door's start for its command line (after the program name):
// the options file's options (--config FILE, else the default; "none" for
// no file), then the environment's for what neither gives, the line's over
// both. A line or a file line that is wrong is a note with the usage, exit
// status kDoorUsageStatus, the file's good lines and the line saying where
// the notes go; an options file another user may change, one in
// the node's directory, one that cannot be read (a missing default aside),
// a drop directory that cannot be entered, and a drive C: under an unmounted
// share or on a path others may change are notes and no run (exit status
// 1; a check goes on past the drive's two, to say the rest). Under --check
// what ends the door is told on standard error too.
DoorStart start_door(const std::vector<std::string>& args,
                     const DoorHost& host);

// Returns start_door's host for this process.
DoorHost this_door_host();

// Returns where the door's notes go: the options' log file, else the system
// log, whatever KELDOR_NOTES the BBS passes on; each names the node.
NoteSink door_note_sink(const DoorOptions& options, const EnvLookup& env);

struct ReadiedNode {
  std::vector<std::string> notes;  // each thing done or found
  DosFiles files;  // the node's, with the directories found on the way
  // The node's DOOR.SYS as ready_node left it, when it read it whole.
  std::optional<std::string> drop_file = {};
};

// Readies the node for a run as ready_node does, in the node's directory
// `node_dir` and from drive C:'s directory `drive_c` as start_door holds
// them, else after making the missing directories above drive C:.
ReadiedNode ready_door_node(const DoorOptions& options, std::int64_t now,
                            Directory drive_c, Directory node_dir);

// Returns the environment keldor (or keldor-check) runs in, as
// door_environment gives it; a check is told which options file the door
// read (KELDOR_DOOR_CONFIG, "none" for none).
DoorEnvironment started_door_environment(
    const DoorStart& start, const std::vector<std::string_view>& inherited,
    const std::string& programs_dir, const std::vector<std::string>& notes);

}  // namespace keldor
