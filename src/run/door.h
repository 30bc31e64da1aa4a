// keldor-door: what a BBS runs for one node. It readies the node (the
// settings file on the first run, the drop file as the BBS wrote it), then
// replaces itself with keldor, or with keldor-check for --check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/dos_path.h"
#include "host/environment.h"

namespace keldor {

inline constexpr const char* kDoorUsage =
    "Usage: keldor-door [--drop-dir DIR] [--screen PATH|none] [--drive-c DIR]\n"
    "                   [--convert-lf] [--from-utf8] [--log FILE] [--check]\n";

struct DoorOptions {
  std::string drop_dir;  // the node's directory, absolute
  std::string screen = "none";
  std::string drive_c;
  bool convert_lf = false;
  bool from_utf8 = false;
  std::string log;  // where notes go; empty for the system log
  bool check = false;
};

// Returns the options from the command line (after the program name), each
// missing one from the environment: KELDOR_DROP_DIR, KELDOR_SCREEN,
// KELDOR_DRIVE_C, KELDOR_CONVERT_LF=1, KELDOR_FROM_UTF8=1, KELDOR_LOG. A
// relative directory is taken from `current_dir`. Returns nothing, with
// `error` set, for a command line that is wrong.
std::optional<DoorOptions> door_options(const std::vector<std::string>& args,
                                        const EnvLookup& env,
                                        const std::string& current_dir,
                                        std::string& error);

// Returns the environment keldor runs in under the door: `inherited` with
// the drive, screen, notes, COMSPEC (keldor-command beside the door) and
// PATH (that directory first) set; for a check also the drop directory and
// the conversions the door would make.
std::vector<std::string> door_environment(
    const DoorOptions& options, const std::vector<std::string>& inherited,
    const std::string& programs_dir);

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
// code page 437 when `from_utf8`, LF-only line ends as CR LF when
// `convert_lf`; the same bytes when there is nothing to do.
Conversion converted_drop_file(std::string bytes, bool convert_lf,
                               bool from_utf8);

// Converts the node's drop file (DOOR.SYS in any case) in place as the
// options ask, all at once and keeping its mode and owner. Returns what was
// done, empty for nothing (no drop file, or nothing to convert). Fails with
// the read's or write's text.
std::string convert_drop_file(const DosFiles& files,
                              const DoorOptions& options);

}  // namespace keldor
