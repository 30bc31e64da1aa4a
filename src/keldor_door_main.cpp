// keldor-door: what a BBS door menu runs for one node. Readies the node,
// then becomes keldor (or keldor-check with --check). Its standard output
// and error are the caller's line: it writes there only what the sysop asks
// for (--help, --version, --check).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/host_error.h"
#include "host/process.h"
#include "report/log_record.h"
#include "run/door.h"

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  EnvLookup env = process_environment();
  DoorOptions options =
      door_options(std::vector<std::string>(argv + 1, argv + argc), env,
                   current_directory());
  // The door's own target, whatever KELDOR_NOTES the BBS passes on.
  EnvLookup notes_env =
      [&env, target = door_notes_target(options)](const std::string& name) {
        return name == "KELDOR_NOTES" ? std::optional<std::string>(target)
                                      : env(name);
      };
  NoteSink note =
      note_sink_from(notes_env, "keldor-door", options.drop_dir, true);
  if (options.error == "help") {
    std::fputs(kDoorUsage, stdout);
    return 0;
  }
  if (options.error == "version") {
    std::printf("keldor-door %s\n", kVersionText);
    return 0;
  }
  if (!options.error.empty()) {
    // Standard output and error are the caller's line under most BBSes:
    // the whole story goes to the notes, and to standard error only for a
    // sysop who asked, with --check.
    note(options.error);
    note_each_line(note)(kDoorUsage);
    if (options.check) {
      std::fprintf(stderr, "keldor-door: %s (keldor-door --help)\n",
                   options.error.c_str());
    }
    return kDoorUsageStatus;
  }
  // The BBS writes the drop file there, and keldor runs there.
  if (int error = directory_error(options.drop_dir)) {
    std::string text = "the drop-file directory " + options.drop_dir +
                       " cannot be used (" + host_error_text(error) +
                       "): no run; give --drop-dir the directory the BBS "
                       "writes the node's drop file to";
    note(text);
    if (options.check) std::fprintf(stderr, "keldor-door: %s\n", text.c_str());
    return 1;
  }
  // A share that is not mounted leaves an empty mount point, where a new
  // drive C: would take the records the share should have.
  if (std::optional<std::string> point =
          unmounted_mount_point(options.drive_c)) {
    note("drive C: " + options.drive_c + " lies under " + *point +
         ", a mount point in /etc/fstab with nothing mounted on it: no run, "
         "so that no record is written in the share's place");
    if (!options.check) return 1;
  }
  // Another user who may change where drive C:'s path leads may lead the
  // run's records, and its appends, into a file of theirs or of root's.
  const DriveTrust trust{options.drive_group};
  if (std::optional<std::string> part =
          untrusted_part_of(options.drive_c, trust)) {
    note("drive C: " + options.drive_c +
         " lies on a path another user may "
         "change: " +
         *part +
         ": no run, so that no record is written where "
         "they lead it");
    if (!options.check) return 1;
  }
  std::vector<std::string> notes;
  if (!options.check) {
    for (const std::string& dir :
         make_parent_directories(options.drive_c, trust)) {
      notes.push_back("made the directory " + dir + ", above drive C:");
    }
    DriveMap drives;
    drives.roots['C' - 'A'] = options.drive_c;
    drives.trust = trust;
    DosFiles files(drives, options.drop_dir);
    std::vector<std::string> readied =
        ready_node(files, options, read_local_clock().epoch_seconds);
    notes.insert(notes.end(), readied.begin(), readied.end());
    for (const std::string& line : notes) note(line);
  }
  std::string programs = program_directory();
  std::vector<std::string> environment =
      door_environment(options, environment_entries(), programs, notes);
  const char* name = options.check ? "keldor-check" : "keldor";
  std::string program = program_in(programs, name);
  int error_number =
      replace_process(program, {name}, options.drop_dir, &environment);
  note("cannot start " + program + ": " + host_error_text(error_number));
  return 1;
}
