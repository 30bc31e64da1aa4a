// keldor-door: what a BBS door menu runs for one node. Readies the node,
// then becomes keldor (or keldor-check with --check).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/failure.h"
#include "host/process.h"
#include "run/door.h"

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  EnvLookup env = process_environment();
  std::string error;
  std::optional<DoorOptions> options =
      door_options(std::vector<std::string>(argv + 1, argv + argc), env,
                   current_directory(), error);
  if (!options) {
    if (error != "help")
      std::fprintf(stderr, "keldor-door: %s\n", error.c_str());
    std::fputs(kDoorUsage, stderr);
    return error == "help" ? 0 : 1;
  }
  std::string programs = program_directory();
  std::vector<std::string> environment =
      door_environment(*options, environment_entries(), programs);
  // The door's own notes go where keldor's do, never to the caller's line.
  NoteSink note = note_sink_from(lookup_in(environment));
  if (!options->check) {
    DriveMap drives;
    drives.roots['C' - 'A'] = options->drive_c;
    DosFiles files(drives, options->drop_dir);
    try {
      if (write_door_settings(files)) {
        note(
            "keldor-door: wrote the default settings file, its first line "
            "\".\"");
      }
    } catch (const Failure&) {
      // keldor reports it in its own words, or writes its own default.
    }
    try {
      // Converting is routine under such a BBS: only a failure is noted.
      convert_drop_file(files, *options);
    } catch (const Failure& failure) {
      note("keldor-door: DOOR.SYS left as it was: " + failure.line());
    }
  }
  std::string program =
      programs + (options->check ? "/keldor-check" : "/keldor");
  int error_number = replace_process(program, options->drop_dir, environment);
  std::fprintf(stderr, "keldor-door: cannot start %s: %s\n", program.c_str(),
               std::strerror(error_number));
  return 1;
}
