// keldor: run once by the BBS while a caller is on line. Reads no command
// line and always exits 0.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "console/text_console.h"
#include "host/environment.h"
#include "host/failure.h"
#include "host/process.h"
#include "run/run_sequence.h"

int main() {
  using namespace keldor;
  // A screen or caller line that goes away must not end the run.
  ::signal(SIGPIPE, SIG_IGN);
  EnvLookup env = process_environment();
  bool stdout_is_terminal = is_terminal(STDOUT_FILENO);
  bool interactive = stdout_is_terminal && is_terminal(STDIN_FILENO);
  auto write_stdout = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  ScreenChoice screen;
  try {
    screen = open_screen(env("KELDOR_SCREEN"), stdout_is_terminal);
  } catch (const Failure& failure) {
    write_stdout(failure.text() + "\r\n");
    return 0;
  }
  DosFiles files(drive_map_from(env), current_directory());
  TextConsole console;
  InterpreterRunner commands(env("COMSPEC").value_or(""), files, console,
                             *screen.screen);
  RunHost host{files,       console,          *screen.screen,
               commands,    read_local_clock, screen.is_stdout,
               interactive, write_stdout,     pause_briefly};
  return keldor_main(host);
}
