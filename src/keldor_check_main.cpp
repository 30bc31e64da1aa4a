// keldor-check: run with the door's environment and current directory, it
// says what a run would do and why it would fail. Writes nothing. Exits 0
// when a run would succeed, 1 when it would fail.
#include <cstdio>

#include "host/environment.h"
#include "run/check.h"

int main() {
  using namespace keldor;
  EnvLookup env = process_environment();
  DriveMap drives = drive_map_from(env);
  const std::string* drive_c = drives.root('C');
  CheckHost host{
      env,
      current_directory(),
      read_local_clock(),
      is_terminal(kStandardOutput),
      system_log_takes_notes(),
      drive_c ? unmounted_mount_point(*drive_c) : std::nullopt,
      drive_c ? untrusted_part_of(*drive_c, drives.trust) : std::nullopt,
      lockless_file_system_here};
  std::vector<Finding> findings = check_set_up(host);
  // Run by keldor-door --check (which names the drop directory), the
  // report is also kept in the notes, to be read after the call.
  NoteSink note;
  if (env("KELDOR_DROP_DIR")) {
    note = note_sink_from(env, "keldor-check", host.current_dir, true);
  }
  bool fails = false;
  for (const Finding& finding : findings) {
    std::printf("%s\n", finding_line(finding).c_str());
    if (note) note(finding_line(finding));
    fails |= finding.verdict == Verdict::kFailure;
  }
  std::printf("%s\n", verdict_line(findings).c_str());
  if (note) note(verdict_line(findings));
  return fails ? 1 : 0;
}
