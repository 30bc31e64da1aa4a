// The drop-file reader, the ratio rules and the status bar on any DOOR.SYS:
// the run ends with a Failure or a picture whose terminal bytes hold no
// control byte outside the renderer's own sequences.
#include <cstdlib>
#include <string>

#include "caller/caller_record.h"
#include "caller/standing.h"
#include "console/text_console.h"
#include "fuzz_support.h"
#include "host/host_error.h"
#include "host/terminal.h"
#include "report/status_bar.h"
#include "terminal_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  fuzzing::write_input("DOOR.SYS", data, size);
  DosFiles files(fuzzing::scratch_drive_map(), fuzzing::scratch_drive());
  Settings settings;
  settings.door_dir = "C:";
  settings.good_limit = 5;
  settings.close_limit = 10;
  settings.suspended_limit = 20;
  try {
    CallerRecord caller = read_drop_file(settings, files);
    Standing standing = compute_standing(caller, settings);
    TextConsole console;
    console.clear_screen();
    console.move_to(10, 1);
    paint_status_bar(caller, standing, LocalTime{}, console);
    TerminalRenderer renderer;
    std::string why;
    if (!testing::only_renderer_sequences(
            renderer.frame(console.cells()) +
                renderer.show_cursor(console.row(), console.shown_column()),
            &why)) {
      std::abort();
    }
  } catch (const Failure&) {
  }
  return 0;
}
