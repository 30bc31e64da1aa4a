// The drop-file reader, the ratio rules and the status bar on any DOOR.SYS:
// the run ends with a Failure or a picture whose terminal bytes hold no
// control byte outside the renderer's own sequences.
#include <cctype>
#include <cstdlib>
#include <string>

#include "caller/caller_record.h"
#include "caller/standing.h"
#include "console/text_console.h"
#include "fuzz_support.h"
#include "host/failure.h"
#include "host/terminal.h"
#include "report/status_bar.h"

namespace {

void check_terminal_bytes(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') std::abort();
      size_t j = i + 2;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                  bytes[j] == ';' || bytes[j] == '?')) {
        ++j;
      }
      if (j >= bytes.size() || std::string("HXCmlh").find(bytes[j]) == std::string::npos) {
        std::abort();
      }
      i = j;
    } else if (byte < 0x20 || byte == 0x7f) {
      std::abort();
    }
  }
}

}  // namespace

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
    check_terminal_bytes(renderer.frame(console.cells()) +
                         renderer.show_cursor(console.row(), console.shown_column()));
  } catch (const Failure&) {
  }
  return 0;
}
