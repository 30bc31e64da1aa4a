// keldor-door: what a BBS runs for one node. It readies the node (the
// settings file on the first run, the drop file as the BBS wrote it), then
// does keldor's run in its own process, or becomes keldor-check for
// --check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"

namespace keldor {

inline constexpr const char* kDoorUsage =
    "Usage: keldor-door --drop-dir DIR [--drive-c DIR] [--screen PATH|none]\n"
    "                   [--log FILE] [--keep-lf] [--from-utf8] [--check]\n"
    "                   [--stale-after MINUTES] [--drive-group GROUP]\n"
    "                   [--config FILE|none]\n"
    "                   [NODE [SOCKET]]\n"
    "       keldor-door --help | --version\n";

// keldor-door's exit status for a command line it cannot read.
inline constexpr int kDoorUsageStatus = 2;

// A drop file last written more than this long before the run was not
// written for this call: every BBS run here writes it just before it starts
// the door.
inline constexpr int kStaleDropFileMinutes = 2;

struct DoorOptions {
  std::string drop_dir;  // the node's directory, absolute
  std::string screen = "none";
  std::string drive_c;
  // The board's group, which may own and write drive C:'s directories.
  std::string drive_group;
  bool convert_lf = true;  // an LF-only DOOR.SYS can never be read as it is
  bool from_utf8 = false;
  std::string log;  // where notes go; empty for the system log
  bool check = false;
  // A drop file older than this is noted, for a BBS that writes it early.
  int stale_after_minutes = kStaleDropFileMinutes;
  // What is wrong with the command line ("help" or "version" for a request
  // for either), empty when nothing is.
  std::string error;
};

// Returns the options from the command line (after the program name), each
// missing one from the environment: KELDOR_DROP_DIR, KELDOR_SCREEN,
// KELDOR_DRIVE_C, KELDOR_DRIVE_GROUP, KELDOR_KEEP_LF=1, KELDOR_FROM_UTF8=1,
// KELDOR_LOG, KELDOR_STALE_AFTER.
// --convert-lf (KELDOR_CONVERT_LF=1) is accepted and changes nothing. The
// numbers the line ends in are the node's, as a BBS adds them after the
// options: the node and a socket (Magicka; with more numbers, the last two),
// or the node alone (Envy, a sysop's --check). The node stands for "%N" in
// the drop directory, which then must have one, and the socket is not used.
// A number before another word is a mistake; one or two numbers after an
// unknown option without "=", which may have taken the first, name no node,
// and "%N" stays. A relative directory is taken from `current_dir`, and the
// drop directory loses a trailing slash, so that every note names the node
// alike. A command line that is wrong sets `error` to its first mistake; the
// rest of the line is read all the same, so the mistake is told where the
// sysop asked, for the node the line names.
DoorOptions door_options(const std::vector<std::string>& args,
                         const EnvLookup& env, const std::string& current_dir);

// Returns what KELDOR_NOTES is under the door: the log file, or "syslog".
std::string door_notes_target(const DoorOptions& options);

// An environment made from an inherited one: the entries it keeps, as they
// are, then its own.
struct DoorEnvironment {
  std::vector<std::string_view> kept;  // views of the inherited entries
  std::vector<std::string> added;
  // Returns every entry, kept then added.
  std::vector<std::string> entries() const;
};

// Returns the environment keldor runs in under the door: `inherited` with
// the drive, screen, notes, COMSPEC (keldor-command beside the door) and
// PATH (that directory first) set, and KELDOR_QUIET=1 with the door's own
// `notes` for the sysop's screen; for a check instead the drop directory
// and the conversions the door would make, and standard output stays the
// sysop's. It refers to `inherited`'s text.
DoorEnvironment door_environment(const DoorOptions& options,
                                 const std::vector<std::string_view>& inherited,
                                 const std::string& programs_dir,
                                 const std::vector<std::string>& notes = {});

// Returns a note when a drop file written at `written` (seconds since 1970)
// is older than `stale_after_minutes` at `now`: "DOOR.SYS was written 3 h
// 12 min ago: is the BBS set to write DOOR.SYS for this door?".
std::optional<std::string> stale_drop_file_note(
    std::int64_t written, std::int64_t now,
    int stale_after_minutes = kStaleDropFileMinutes);

// Returns the minutes of a --stale-after value (KELDOR_STALE_AFTER), or -1
// when it is not a whole number from 1 to 10080 (a week).
int stale_after_minutes(const std::string& value);

// Readies the node (the current directory of `files`) for a run and
// returns a note of each thing it did or found: the fixed directories of
// drive C: (and the drive's own) made when missing, the settings file
// written on a first run, a drop file written long before `now`, the drop
// file converted. Nothing that exists is changed but the drop file; what
// fails is left for keldor to report. `drop_file`, unless null, is set to
// the drop file's bytes as the node's directory holds them once readied,
// when the door read it whole to convert it; else left unset.
std::vector<std::string> ready_node(
    const DosFiles& files, const DoorOptions& options, std::int64_t now,
    std::optional<std::string>* drop_file = nullptr);

// Writes the settings file when there is none yet: the default file with
// line 1 "." so that each node reads the drop file in its own directory.
// An existing file is never touched. Returns true when it wrote one. Fails
// with the write's text.
bool write_door_settings(const DosFiles& files);

struct Conversion {
  std::string bytes;
  std::string done;  // what was converted, empty for nothing
};

// Returns the drop file's bytes as keldor should read them: UTF-8 text in
// code page 437 when `from_utf8`, and when `convert_lf` each LF without its
// CR as CR LF, the file's lines all LF-ended or mixed with CR LF ones (keldor
// keeps a lone LF in the line, so that line and the next read as one); the
// same bytes when there is nothing to do. What follows a Ctrl-Z is never
// read, and stays as it is.
Conversion converted_drop_file(std::string bytes, bool convert_lf,
                               bool from_utf8);

// Returns which lines of a text end in an LF without its CR, the first few
// by number: "lines 11, 27 end in LF alone"; empty for none.
std::string lone_lf_lines(std::string_view bytes);

// Converts the node's drop file (DOOR.SYS in any case, in the current
// directory of `files`, which is the node's) in place as the options ask, all
// at once and keeping its mode and owner. Returns what was done, empty for
// nothing (no drop file, or nothing to convert). Fails with the read's or
// write's text.
std::string convert_drop_file(const DosFiles& files,
                              const DoorOptions& options);

}  // namespace keldor
