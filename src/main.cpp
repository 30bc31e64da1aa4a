// keldor: run once by the BBS while a caller is on line. Reads no command
// line and always exits 0.
#include <memory>
#include <optional>
#include <string>

#include "console/text_console.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/mounts.h"
#include "host/notes.h"
#include "host/process.h"
#include "report/log_record.h"
#include "report/run_command.h"
#include "run/run_sequence.h"

int main() {
  using namespace keldor;
  ignore_terminal_signals();
  EnvLookup env = process_environment();
  // Under keldor-door standard output and error are the caller's line: what
  // DOS wrote there goes to the notes instead.
  const bool quiet = env("KELDOR_QUIET").value_or("") == "1";
  NoteSink note = note_sink_from(env, "keldor", current_directory(), quiet);
  bool stdout_is_terminal = is_terminal(kStandardOutput);
  bool interactive =
      !quiet && stdout_is_terminal && is_terminal(kStandardInput);
  // Once standard output has taken nothing for a while, it is given up.
  bool stdout_lost = false;
  auto write_stdout = [&stdout_lost](std::string_view text) {
    stdout_lost = stdout_lost || !write_without_hanging(kStandardOutput, text);
    return !stdout_lost;
  };
  std::optional<std::string> screen_path = env("KELDOR_SCREEN");
  ScreenChoice screen;
  try {
    screen = open_screen(screen_path, !quiet && stdout_is_terminal);
  } catch (const Failure& failure) {
    // The log record matters more than the sysop's picture: say why there
    // is none, and run without it.
    note("KELDOR_SCREEN " + *screen_path + ": " + failure.line());
  }
  if (!screen.lost.empty()) {
    note("KELDOR_SCREEN " + screen_path.value_or("unset") + ": " + screen.lost);
  }
  if (quiet && screen.is_callers_line && terminal_may_be_remote()) {
    note("KELDOR_SCREEN " + *screen_path +
         " leads to the caller's line (standard input, output or error, or "
         "the controlling terminal): drawing nowhere");
    screen = {};
  }
  if (!screen.screen) screen.screen = std::make_unique<NoScreen>();
  TextConsole console;
  // Under the door each note is shown on the sysop's screen too, where the
  // run stands, as what a command prints is.
  NoteSink run_note = note;
  if (quiet && screen.screen->present()) {
    run_note = [&](std::string_view line) {
      note(line);
      console.write_command_output(std::string(line) + "\r\n");
      screen.screen->flush(console, false);
    };
  }
  DosFiles files(drive_map_from(env), current_directory(), host_lock_calls(),
                 run_note);
  OutputRelay relay;
  if (quiet) {
    // Each line a command printed says that it failed: the note names the
    // command and what its failure costs.
    relay = [&note](std::string_view command_line, std::string_view printed) {
      note_each_line([&](std::string_view line) {
        note(failed_command_note(line, command_line));
      })(printed);
    };
  } else if (!screen.screen->present()) {
    relay = [&write_stdout](std::string_view, std::string_view printed) {
      write_stdout(printed);
    };
  }
  const std::string programs = program_directory();
  InterpreterRunner commands(
      env("COMSPEC").value_or(""), files, console, *screen.screen, relay,
      {program_in(programs, "keldor-command"), program_in(programs, "appendit"),
       env("PATH").value_or("")});
  RunHost::Output output = write_stdout;
  if (quiet) {
    output = [lines = note_each_line(note)](std::string_view text) {
      lines(text);
      return true;
    };
  }
  // Under the door "standard output" is the notes, which the screen never
  // is.
  RunHost host{files,       console,          *screen.screen,
               commands,    read_local_clock, !quiet && screen.is_stdout,
               interactive, output,           pause_briefly,
               {}};
  // The door's own notes, handed on for the sysop's screen.
  if (quiet && screen.screen->present()) {
    std::string door_notes = env("KELDOR_DOOR_NOTES").value_or("");
    note_each_line([&](std::string_view line) {
      host.notes_to_show.emplace_back(line);
    })(door_notes);
  }
  // Said on every run: a drive shared over such a file system loses
  // records whenever nodes on two machines run at once.
  for (const std::string& dir :
       {dos_parent(kLogScratchPath), dos_parent(kLogPath)}) {
    try {
      if (std::optional<std::string> kind = lockless_file_system_here(
              files.resolve(dir, Resolve::kExisting))) {
        note(lockless_drive_note(dir, *kind));
      }
    } catch (const Failure&) {
      // The run says what is missing, in its own words.
    }
  }
  return keldor_main(host);
}
