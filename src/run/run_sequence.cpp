#include "run/run_sequence.h"

#include <new>

#include "caller/caller_record.h"
#include "caller/settings.h"
#include "caller/standing.h"
#include "report/band_messages.h"
#include "report/log_record.h"
#include "report/status_bar.h"

namespace keldor {

std::string lockless_drive_note(std::string_view dos_dir,
                                std::string_view kind) {
  return std::string(dos_dir) + " is on " + std::string(kind) +
         ", which shares no locks between machines: a node on another "
         "machine may overwrite this one's record; give each machine its own "
         "drive C:, or share it over a file system that shares locks";
}

std::string date_text_of(const LocalTime& now) {
  // "MM-DD-YYYY" as "MM/DD".
  std::string date = clock_date(now).substr(0, 5);
  date[2] = '/';
  return date;
}

void center_line(TextConsole& console, std::string_view text) {
  // A 56-character text gives 19 / 2 = 9.5, floored to 9 spaces.
  float width = 75.0f - static_cast<float>(text.size());
  console.write_spaces(to_int16(floor_single(width / 2.0f)));
  console.write_text(text);
}

void run_sequence(RunHost& host) {
  TextConsole& console = host.console;
  // With nowhere to draw no one sees the console, and a run does its files'
  // work alone: painting was a good part of the code a run ran once, cold.
  const bool drawn = host.screen.present();
  if (drawn) console.clear_screen();
  std::string date_text = date_text_of(host.clock());
  Settings settings = load_settings(host.files);

  if (drawn) {
    console.clear_screen();
    console.move_to(2, 3);
    center_line(console, kCreditLine);
    console.move_to(3, 1);
    console.write_line("");
    for (const std::string& note : host.notes_to_show) {
      console.write_command_output(note + "\r\n");
    }
  }

  CallerRecord caller =
      read_drop_file(settings, host.files, std::move(host.readied_drop_file));
  if (drawn) console.move_to(10, 1);
  Standing standing = compute_standing(caller, settings);
  append_log_record(caller, standing, date_text, host.clock(), host.files,
                    host.commands);
  if (drawn) {
    paint_status_bar(caller, standing, host.clock(), console);
    console.move_to(12, 1);
  }
  send_band_messages(standing, settings, host.files, host.commands);

  if (drawn) {
    console.set_print_rows(1, 22);
    console.write_line("");
    console.set_colour(7, 0);
  }
}

void report_failure(const Failure& failure, RunHost& host) {
  std::string line = failure.line();
  bool shown = true;
  if (!host.screen_is_stdout) {
    shown = host.write_stdout(line + "\r\n");
    if (host.interactive) {
      // The write stands before "&& shown", so the second line is tried even after the first was
      // lost.
      shown = host.write_stdout(std::string(kHitAnyKey) + "\r\n") && shown;
    }
  }
  // The sysop sees the line where the run stopped, as on DOS, also when
  // standard output is the caller's line.
  if (host.screen.present()) {
    TextConsole& console = host.console;
    if (console.column() != 1) console.write_line("");
    console.write_line(line);
    if (host.interactive) console.write_line(kHitAnyKey);
    // A failed stage skips the flush in keldor_main, so the line needs this one to reach the
    // screen.
    host.screen.flush(console, true);
  }
  if (host.screen_is_stdout) shown = !host.screen.lost();
  // A caller who hung up reads nothing: the run does not wait for them.
  if (host.interactive && shown) host.pause();
}

int keldor_main(RunHost& host) {
  try {
    run_sequence(host);
    host.screen.flush(host.console, true);
  } catch (const Failure& failure) {
    report_failure(failure, host);
  } catch (const std::bad_alloc&) {
    report_failure(Failure(Fault::kOutOfMemory), host);
  }
  return 0;
}

}  // namespace keldor
