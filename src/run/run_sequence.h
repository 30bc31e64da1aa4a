// One run: the stages in their fixed order, the header screen, the end of
// the run, and the one place a failure ends it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/numbers.h"
#include "console/text_console.h"
#include "host/drive.h"
#include "host/host_error.h"
#include "host/process.h"
#include "host/terminal.h"

namespace keldor {

// Returns the note for a directory of the run's shared files (c:\\trash,
// c:\\tools) on a file system of `kind` that carries no locks between
// machines: what it risks, and the mend.
std::string lockless_drive_note(std::string_view dos_dir,
                                std::string_view kind);

inline constexpr const char* kCreditLine =
    "KELDOR 1.04c - download ratio watch for DOOR.SYS callers";
inline constexpr const char* kHitAnyKey = "Hit any key to return to system";

// Everything a run touches outside itself.
struct RunHost {
  using Output = std::function<bool(std::string_view)>;

  const DosFiles& files;
  TextConsole& console;
  Screen& screen;
  CommandRunner& commands;
  std::function<LocalTime()> clock;
  bool screen_is_stdout = false;
  bool interactive = false;  // neither standard input nor output redirected
  // Writes to standard output (or, under the door, the notes); false when
  // it did not get there.
  Output write_stdout;
  std::function<void()> pause;
  // Notes made before the run (by the door), shown under the header.
  std::vector<std::string> notes_to_show;
  // The current directory's DOOR.SYS as the door read it, as
  // read_drop_file takes it.
  std::optional<std::string> readied_drop_file = {};
};

// Returns the run's date as month "/" day, two digits each.
std::string date_text_of(const LocalTime& now);

// Writes a text centred on the current row: floor((75 - length) / 2)
// spaces, none when negative, then the text.
void center_line(TextConsole& console, std::string_view text);

// Runs every stage in order, drawing on the console only when the screen is
// present. Fails with the first stage's failure.
void run_sequence(RunHost& host);

// Shows the failure line on a fresh line of standard output and of the
// screen (once when the screen is standard output), then, when interactive,
// the "Hit any key" line and a short pause, unless no one could see them.
void report_failure(const Failure& failure, RunHost& host);

// Runs and returns the exit code, which is always 0.
int keldor_main(RunHost& host);

}  // namespace keldor
