// keldor-door: what a BBS door menu runs for one node. Readies the node,
// then becomes keldor (or keldor-check with --check). Its standard output
// and error are the caller's line: it writes there only what the sysop asks
// for (--help, --version, --check).
#include <cstdio>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/host_error.h"
#include "host/mounts.h"
#include "host/notes.h"
#include "host/process.h"
#include "run/door_start.h"

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  DoorHost host = this_door_host();
  DoorStart start =
      start_door(std::vector<std::string>(argv + 1, argv + argc), host);
  const DoorOptions& options = start.options;
  NoteSink note = door_note_sink(options, host.env);
  std::fputs(start.standard_output.c_str(), stdout);
  std::fputs(start.standard_error.c_str(), stderr);
  for (const std::string& line : start.notes) note(line);
  if (start.exit_status) return *start.exit_status;
  std::vector<std::string> readied;
  if (!options.check) {
    readied = ready_door_node(options, read_local_clock().epoch_seconds);
    for (const std::string& line : readied) note(line);
  }
  std::string programs = program_directory();
  const char* name = options.check ? "keldor-check" : "keldor";
  std::string program = program_in(programs, name);
  std::vector<std::string> environment =
      started_door_environment(start, environment_entries(), programs, readied);
  int error_number =
      replace_process(program, {name}, options.drop_dir, &environment);
  note("cannot start " + program + ": " + host_error_text(error_number));
  return 1;
}
