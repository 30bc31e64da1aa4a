// keldor: run once by the BBS while a caller is on line. Reads no command
// line and always exits 0.
#include "host/environment.h"
#include "host/mounts.h"
#include "host/notes.h"
#include "host/terminal.h"
#include "run/run_host.h"
#include "run/run_sequence.h"

int main() {
  using namespace keldor;
  ignore_terminal_signals();
  // Never taken apart: by the end every file of the run is written and
  // closed, and the process's end frees the rest at once, where tearing
  // it down costs a run as much code as building it (under emulation,
  // each piece of it translated). Held by a static, so a leak checker
  // finds it reachable.
  static RunWiring* const run =
      new RunWiring({.env = process_environment(),
                     .current_dir = current_directory(),
                     .program_dir = program_directory(),
                     .stdin_is_terminal = is_terminal(kStandardInput),
                     .stdout_is_terminal = is_terminal(kStandardOutput),
                     .terminal_may_be_remote = terminal_may_be_remote(),
                     .open_screen = open_screen,
                     .notes = note_sink_from,
                     .write = write_without_hanging,
                     .lockless_file_system = lockless_file_system_of,
                     .clock = read_local_clock,
                     .pause = pause_briefly});
  return keldor_main(run->host());
}
