// keldor: run once by the BBS while a caller is on line. Reads no command
// line and always exits 0.
#include "host/environment.h"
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
      new RunWiring(this_run_process(process_environment()));
  return keldor_main(run->host());
}
