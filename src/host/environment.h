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
EnvLookup lookup_in(std::vector<std::string> entries);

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

// Returns this process's environment as it was given, NAME=value entries:
// each a view of text that stays while the process lives, and ends in a NUL.
const std::vector<std::string_view>& started_environment();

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

// Returns a host path as the directory it leads to names it: absolute, its
// links followed as far as it exists, without ".", ".." or doubled
// separators in what does not exist yet.
std::string canonical_path(const std::string& path);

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
// its group nor others may write, on a path untrusted_part_of trusts,
// opened from the directory that walk checked and holds. `open_part`, when
// given, opens each part of the way and the file itself, as a drive's
// walk's does (DriveTrust).
SysopFile read_sysop_file(
    const std::string& path, size_t limit,
    std::function<int(int dir, const char* name, int flags)> open_part = {});

// Makes the missing directories above `path` (not `path` itself),
// outermost first, each from the one above it, which was checked as a
// drive's way is, and returns those it made; stops at the first it cannot
// make, or that `trust` refuses once made (by this run or another user).
std::vector<std::string> make_parent_directories(const std::string& path,
                                                 const DriveTrust& trust);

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

// Makes the terminal's signals harmless: a hang-up, Ctrl-C, Ctrl-Backslash,
// Ctrl-Z and background reads and writes neither end nor stop the process or
// the programs it starts, and a write to a reader that went away fails instead
// of killing it. SIGPIPE is set last. SIGTERM and SIGKILL keep their meaning.
// Does nothing more in a program whose own entry point did it already.
void ignore_terminal_signals();

// Waits a moment, so a line shown just before the program ends can be read.
void pause_briefly();

}  // namespace keldor
