// keldor-door: what a BBS door menu runs for one node. Readies the node,
// then does keldor's run in its own process, in the node's directory and
// the environment keldor would be given (or becomes keldor-check with
// --check). Its standard output and error are the caller's line: it writes
// there only what the sysop asks for (--help, --version, --check).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/host_error.h"
#include "host/mounts.h"
#include "host/notes.h"
#include "host/process.h"
#include "run/door_start.h"
#include "run/run_host.h"
#include "run/run_sequence.h"

namespace {

// What the door's start leaves for what runs after it.
struct DoorEnd {
  std::optional<int> exit_status;  // set when the door ends there
  keldor::NoteSink note;
  bool check = false;
  keldor::Directory node_dir;  // the drop directory as the door checked it
  std::string programs;        // the directory keldor-door was started from
  keldor::DoorEnvironment environment;
  std::optional<keldor::DosFiles> files;  // the node's, as the door readied it
  std::optional<std::string> drop_file;   // DOOR.SYS, as the door read it
};

// The door's own part, whose options, notes and sinks are gone before the
// run begins, as an exec would leave them; the directories it opened for
// the node go on to the run, which would only open them again.
DoorEnd open_door(int argc, char** argv) {
  using namespace keldor;
  DoorHost host = this_door_host();
  DoorStart start =
      start_door(std::vector<std::string>(argv + 1, argv + argc), host);
  const DoorOptions& options = start.options;
  DoorEnd end;
  end.exit_status = start.exit_status;
  end.note = door_note_sink(options, host.env);
  end.check = options.check;
  end.node_dir = start.node_dir;
  // Mostly nothing: the C library's streams are then never set up.
  if (!start.standard_output.empty()) {
    std::fputs(start.standard_output.c_str(), stdout);
  }
  if (!start.standard_error.empty()) {
    std::fputs(start.standard_error.c_str(), stderr);
  }
  for (const std::string& line : start.notes) end.note(line);
  if (end.exit_status) return end;
  std::vector<std::string> readied;
  if (!options.check) {
    ReadiedNode node =
        ready_door_node(options, read_local_clock().epoch_seconds,
                        std::move(start.drive_c), std::move(start.node_dir));
    readied = std::move(node.notes);
    end.files = std::move(node.files);
    end.drop_file = std::move(node.drop_file);
    for (const std::string& line : readied) end.note(line);
  }
  end.programs = program_directory();
  end.environment = started_door_environment(start, started_environment(),
                                             end.programs, readied);
  return end;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  DoorEnd door = open_door(argc, argv);
  if (door.exit_status) return *door.exit_status;
  const char* name = door.check ? "keldor-check" : "keldor";
  const std::string program = program_in(door.programs, name);
  if (!door.check && runs_in_place()) {
    if (int error = ready_to_run_in_place(door.node_dir, door.environment.kept,
                                          std::move(door.environment.added))) {
      door.note("cannot start " + program + ": " + host_error_text(error));
      return 1;
    }
    // The environment is the process's own now, read as keldor reads its
    // own; held by a static and never taken apart, as keldor's own main
    // holds it.
    RunProcess process =
        this_run_process(process_environment(), std::move(door.programs));
    process.readied_files = std::move(door.files);
    process.readied_drop_file = std::move(door.drop_file);
    static RunWiring* const run = new RunWiring(std::move(process));
    return keldor_main(run->host());
  }
  const std::vector<std::string> environment = door.environment.entries();
  int error_number =
      replace_process(program, {name}, door.node_dir, &environment);
  door.note("cannot start " + program + ": " + host_error_text(error_number));
  return 1;
}
