// keldor-check: a dry run that explains a set-up. It walks the stages of a
// run in order with the code the run uses, writes nothing, removes nothing
// and starts no outside command, and says what it found at each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/numbers.h"
#include "host/environment.h"

namespace keldor {

enum class Verdict {
  kOk,
  kWarning,  // a run goes on, but not as the sysop would want
  kFailure,  // a run would stop, or lose its log record
  kShown,    // a line shown as it stands (the bar's preview)
};

struct Finding {
  Verdict verdict;
  std::string text;
};

// What the check reads of the host, as keldor would.
struct CheckHost {
  EnvLookup env;
  std::string current_dir;
  LocalTime now;
  bool stdout_is_terminal = false;
  bool system_log_takes_notes = true;
  // The fstab mount point with nothing mounted that drive C: lies under.
  std::optional<std::string> unmounted_share;
  // Why another user may change where drive C:'s path leads, if they may.
  std::optional<std::string> untrusted_drive_part;
  // The kind of file system a host path lies on, when that kind carries no
  // locks between machines.
  std::function<std::optional<std::string>(const std::string& host_path)>
      lockless_file_system;
  // keldor-door's options file, read when KELDOR_DOOR_CONFIG names none;
  // it is checked only when there is a way to read it.
  std::string default_door_config;
  std::function<SysopFile(const std::string& path)> read_door_config;
  // Why a host path lies on a network drive whose server cannot be asked
  // where a file ends, when it does.
  std::function<std::optional<std::string>(const std::string& host_path)>
      server_end_unknown;
  // Which accounts outside the board may open a host path so as to keep
  // its writers out, as others_may_open tells.
  std::function<std::optional<std::string>(const std::string& host_path)>
      others_may_open;
};

// Returns the findings of a dry run: keldor-door's options file, the drive
// mapping, the settings file,
// DOOR.SYS, the standing, the outside commands, the screen and, under
// keldor-door (KELDOR_DROP_DIR set), whether the settings lead to the
// node's drop file.
std::vector<Finding> check_set_up(const CheckHost& host);

// Returns a finding as printed: "ok: ", "warning: " or "failure: ", then
// its text.
std::string finding_line(const Finding& finding);

// Returns the last line: whether a run would succeed, or the first failure.
std::string verdict_line(const std::vector<Finding>& findings);

// Returns file bytes as the sysop's terminal should show them: code page
// 437 glyphs in UTF-8, control bytes as \xNN, so no byte acts on it.
std::string shown(std::string_view bytes);

// Returns how a text's lines end: "CR LF", "LF only", "CR only", "mixed
// CR LF and LF" or "no line end".
std::string line_ends_of(std::string_view bytes);

}  // namespace keldor
