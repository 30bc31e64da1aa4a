// keldor: run once by the BBS while a caller is on line. Reads no command
// line and always exits 0.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "console/text_console.h"
#include "host/environment.h"
#include "host/failure.h"
#include "host/process.h"
#include "run/run_sequence.h"

int main() {
  using namespace keldor;
  ignore_terminal_signals();
  EnvLookup env = process_environment();
  bool stdout_is_terminal = is_terminal(STDOUT_FILENO);
  bool interactive = stdout_is_terminal && is_terminal(STDIN_FILENO);
  auto write_stdout = [](std::string_view text) {
    return write_without_hanging(STDOUT_FILENO, text);
  };
  NoteSink note = note_sink_from(env);
  std::optional<std::string> screen_path = env("KELDOR_SCREEN");
  ScreenChoice screen;
  try {
    screen = open_screen(screen_path, stdout_is_terminal);
  } catch (const Failure& failure) {
    // The log record matters more than the sysop's picture: say why there
    // is none, and run without it.
    note("keldor: KELDOR_SCREEN " + *screen_path + ": " + failure.text());
    screen.screen = std::make_unique<NoScreen>();
  }
  DosFiles files(drive_map_from(env), current_directory(), host_lock_calls(),
                 note);
  TextConsole console;
  InterpreterRunner commands(env("COMSPEC").value_or(""), files, console,
                             *screen.screen);
  RunHost host{files,       console,          *screen.screen,
               commands,    read_local_clock, screen.is_stdout,
               interactive, write_stdout,     pause_briefly};
  return keldor_main(host);
}
