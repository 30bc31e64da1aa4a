// The host machine as the program sees it: environment variables, the
// clock, the current directory and where the screen goes. Read here and
// nowhere else.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/numbers.h"
#include "host/drive.h"
#include "host/host_error.h"
#include "host/terminal.h"

namespace keldor {

using EnvLookup =
    std::function<std::optional<std::string>(const std::string& name)>;

// Returns a lookup into this process's environment.
EnvLookup process_environment();

// True when two environment variable names are the same name to the host:
// exactly on POSIX, without regard to case on Windows.
bool same_variable(std::string_view a, std::string_view b);

// Returns a lookup into a list of NAME=value entries.
EnvLookup lookup_in(const std::vector<std::string>& entries);

// Returns the drive map named by KELDOR_DRIVE_<LETTER>, each letter not set
// the host's default_drive_root, with the board's group from
// KELDOR_DRIVE_GROUP.
DriveMap drive_map_from(const EnvLookup& lookup);

// Returns the drives as the host itself has them, none mapped onto a
// directory: for host paths (COMSPEC, the notes file, the node's
// directory), which on Windows read as DOS paths too, but never lie on a
// drive C: mapped onto a folder.
DriveMap host_drive_map();

// Returns the directory of a drive no KELDOR_DRIVE_<LETTER> names: on
// POSIX, $HOME/.keldor/drive_c for C: and none for the others; on Windows,
// the Windows drive of the same letter.
std::optional<std::string> default_drive_root(char letter,
                                              const EnvLookup& lookup);

// Returns this process's environment as NAME=value entries.
std::vector<std::string> environment_entries();

// Returns the directory the running program was started from, so the
// programs installed beside it can be found; "." when it cannot be read.
std::string program_directory();

// Returns two 64-bit numbers no one can foresee, to key a hash table.
std::array<std::uint64_t, 2> random_key();

// Returns the local time now.
LocalTime read_local_clock();

// Returns the local time of a moment in seconds since 1970.
LocalTime local_time_at(std::int64_t epoch_seconds);

// Returns the process's current directory; "/" when it cannot be read.
std::string current_directory();

bool is_terminal(int fd);

// This process's standard input, output and error.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Returns a KELDOR_SCREEN path opened for writing (a file is cut to zero),
// without waiting for a FIFO's reader. A file of two names, or one reached
// through a link that neither this user nor root made, is refused uncut.
// Fails with the open's text.
int open_screen_file(const std::string& path);

// Readies a screen's descriptor for the terminal's bytes (on Windows, a
// console's virtual-terminal mode and UTF-8); does nothing elsewhere.
// Returns false for a console that cannot be switched to them (Windows
// before 10), which would show the escape codes as text.
bool prepare_terminal(int fd);

// True when a terminal on standard output may be a caller's far away (a
// pseudo-terminal a BBS relays); false where terminals are only local
// consoles (Windows).
bool terminal_may_be_remote();

// True when an open file is the very file standard output is.
bool is_standard_output(int fd);

// True when an open file is another way to the caller's line under a door:
// the file standard input or standard error is, or the process's
// controlling terminal (whatever name it was opened by, /dev/tty too).
bool is_other_way_to_callers_line(int fd);

int process_id();

// How long the notes of one process may wait, all together, for a notes
// file that takes no bytes (a FIFO whose reader does not read): a note is
// worth a moment of the run, not the caller's time.
inline constexpr std::chrono::milliseconds kNotesPatience{2000};

// Appends bytes to a file, made when missing. Returns 0, or the host error
// when it cannot be opened, is refused as open_screen_file refuses one, or
// did not take every byte (a full disk or quota, a size limit, or no room
// within what is left of kNotesPatience).
int append_to_file(const std::string& path, std::string_view bytes);

// Writes one note to the system log under the program's name: "node DIR:
// text", the log's own stamp giving the time. Returns false, writing
// nothing, when the system log takes no notes (no daemon listens, as in a
// container or a minimal install).
bool note_to_system_log(const std::string& program, const std::string& node,
                        std::string_view text);

// Returns the directory among `path` and its parents that `fstab` (the
// text of /etc/fstab) names as a mount point but where `mountinfo` (the
// text of /proc/self/mountinfo, asked for only when an fstab mount point
// holds the path) shows nothing mounted: a share that is not mounted, whose
// empty mount point must not stand in for it. The path and each mount point
// are compared as `canonical` gives them: the directory they lead to,
// however named. Nothing when there is none.
std::optional<std::string> unmounted_mount_point(
    const std::string& path, std::string_view fstab,
    const std::function<std::string()>& mountinfo,
    const std::function<std::string(const std::string&)>& canonical =
        [](const std::string& path) { return path; });

// Returns a host path as the directory it leads to names it: absolute, its
// links followed as far as it exists, without ".", ".." or doubled
// separators in what does not exist yet.
std::string canonical_path(const std::string& path);

// Returns this host's mount table, the text of /proc/self/mountinfo; ""
// on a host without one (Windows). Read once a process, when first asked:
// a run lasts milliseconds, and on a host of many mounts one reading costs
// more than the rest of its work. The text is kept for the process, so
// none of its callers copies it.
const std::string& mount_table();

// unmounted_mount_point from this host's own /etc/fstab and mount table;
// nothing on a host without them.
std::optional<std::string> unmounted_mount_point(const std::string& path);

// Returns what is known to carry no locks between machines about the file
// system `path` lies on, as `mountinfo` (the text of /proc/self/mountinfo)
// shows it: "fuse.sshfs", "cifs mounted with nobrl", "nfs mounted with
// nolock"; nothing for any other. FUSE clients of remote stores (sshfs,
// smbnetfs, rclone and the like) grant locks on each machine alone, and
// nothing tells a program so.
std::optional<std::string> lockless_file_system(const std::string& path,
                                                std::string_view mountinfo);

// Returns what is known to carry no locks between machines about a Windows
// volume, from its network provider ("" for a local volume) and the name
// of its file system: "FUSE-SSHFS (WinFsp)", "a drive of the WinFsp.Np
// network provider"; nothing for any other. WinFsp grants every lock in the
// kernel of the machine that asks and forwards none to the store behind it
// (SSHFS-Win, rclone), so such a drive shares none.
std::optional<std::string> lockless_windows_volume(
    std::string_view provider, std::string_view file_system);

// lockless_file_system for this host: on POSIX from the mount table, read
// only for a file system whose kind leaves the answer open (FUSE, NFS,
// CIFS), and at most once a process; from the volume that holds `path` on
// Windows, asked only of a drive that is not a local disk.
std::optional<std::string> lockless_file_system_here(const std::string& path);

// Returns 0 when `path` is a directory this process may enter, else the
// host error: missing, not a directory, or not to be entered.
int directory_error(const std::string& path);

// The FUSE clients whose ways appendit must know: GlusterFS's, whose server
// must put each append at its own end, and MooseFS's, which answers where a
// file's data ends (SEEK_HOLE) from the kernel's cached size.
enum class FuseClient { kOther, kGlusterFs, kMooseFs };

// Returns the client of the mount that holds `path`, as `mountinfo` (the
// text of /proc/self/mountinfo) shows it.
FuseClient fuse_client(const std::string& path, std::string_view mountinfo);

// True unless the mount that holds `path`, as `mountinfo` (the text of
// /proc/self/mountinfo) shows it, is a FUSE file system mounted without
// allow_other or allow_root, which no user but the one who mounted it may
// reach, whatever modes it shows (smbnetfs shows every directory 0777).
bool others_may_reach(const std::string& path, std::string_view mountinfo);

// The door's options file when its command line names none: on POSIX
// /etc/keldor/door.conf; on Windows door.conf beside the programs, a folder
// only administrators may write (under %ProgramData% every user may make
// files).
std::string default_door_config_path();

struct SysopFile {
  int error = 0;  // the open's or read's host error, 0 when it was read
  // Why another user may change the file, when one may; it is then not
  // read.
  std::string untrusted;
  std::string text;
};

// Reads a file only the sysop should write, whole (at most `limit` bytes):
// on POSIX it must be a regular file of root's or this user's that neither
// its group nor others may write, on a path untrusted_part_of trusts.
SysopFile read_sysop_file(const std::string& path, size_t limit);

// Makes the missing directories above `path` (not `path` itself),
// outermost first, each from the one above it, which was checked as a
// drive's way is, and returns those it made; stops at the first it cannot
// make, or that `trust` refuses once made (by this run or another user).
std::vector<std::string> make_parent_directories(const std::string& path,
                                                 const DriveTrust& trust);

// True when the system log takes notes: a daemon listens for them.
bool system_log_takes_notes();

// Returns the file notes go to when neither the system log nor the notes
// file takes them: $HOME/.keldor/notes.log (on Windows,
// %ProgramData%\KELDOR\notes.log, where its system log's notes go too).
std::string fallback_notes_file(const EnvLookup& lookup);

// Appends bytes to the fallback notes file, making its directory when
// missing; first `why_line`, the note of why notes are there, unless the
// file's first line already ends with `why` (each program of each run would
// say it again). Returns 0 or the host error.
int append_to_fallback_notes(const std::string& path, std::string_view bytes,
                             std::string_view why_line = {},
                             std::string_view why = {});

struct ScreenChoice {
  std::unique_ptr<Screen> screen;
  bool is_stdout = false;  // the screen is this process's standard output
  // The screen is standard input's or error's file, or the controlling
  // terminal: the caller's line, where a door runs.
  bool is_callers_line = false;
  // Why there is no screen although one was asked for, for the notes; ""
  // when there is nothing to say.
  std::string lost;
};

// Returns where to draw, from KELDOR_SCREEN: unset, standard output when it
// is a terminal, else nowhere; "none", nowhere; else that path opened for
// writing. A console that takes no terminal sequences is no screen, and
// `lost` says so. Fails with the open's text.
ScreenChoice open_screen(const std::optional<std::string>& keldor_screen,
                         bool stdout_is_terminal);

// Returns one line of the notes as a file holds it: "2026-12-24 06:26:56
// keldor[14556] node /srv/bbs/node2: text".
std::string note_line(const LocalTime& now, std::string_view program, int pid,
                      std::string_view node, std::string_view text);

// Returns where the sysop's notes go, from KELDOR_NOTES: unset, standard
// error as "program: text" (the system log when `quiet`); "syslog", the
// system log under the program's name, its own stamp standing for the time;
// else the path of a file each note_line is appended to. Notes the system
// log or the file will not take go to fallback_notes_file, and the first
// there says why. `node` is the node's directory the notes are about.
// Under a BBS standard error may be the caller's line: the door names one.
NoteSink note_sink_from(const EnvLookup& lookup, std::string program,
                        std::string node, bool quiet);

// Returns a sink that notes each line of a text (CR, LF or both end a
// line), skipping empty ones: for what a command printed.
std::function<void(std::string_view)> note_each_line(NoteSink notes);

// Makes the terminal's signals harmless: a hang-up, Ctrl-C, Ctrl-Backslash,
// Ctrl-Z and background reads and writes neither end nor stop the process or
// the programs it starts, and a write to a reader that went away fails instead
// of killing it. SIGPIPE is set last. SIGTERM and SIGKILL keep their meaning.
void ignore_terminal_signals();

// Waits a moment, so a line shown just before the program ends can be read.
void pause_briefly();

}  // namespace keldor
