// keldor-check: run with the door's environment and current directory, it
// says what a run would do and why it would fail. Writes nothing. Exits 0
// when a run would succeed, 1 when it would fail.
#include <cstdio>

#include "host/environment.h"
#include "host/mounts.h"
#include "host/notes.h"
#include "report/log_record.h"
#include "run/check.h"
#include "run/door_start.h"

int main(int argc, char** argv) {
  using namespace keldor;
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::fputs(version_line("keldor-check").c_str(), stdout);
    return 0;
  }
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
      lockless_file_system_here,
      default_door_config_path(),
      [](const std::string& path) {
        return read_sysop_file(path, kDoorConfigLimit);
      },
      server_end_unknown_here,
      others_may_open};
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
