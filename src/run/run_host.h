// The host of one keldor run, built from what its process was given: where
// the screen, the notes, standard output and what commands print go, alone
// or under keldor-door (KELDOR_QUIET=1, where standard output and error are
// the caller's line).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure.h"
#include "console/numbers.h"
#include "console/text_console.h"
#include "host/drive.h"
#include "host/environment.h"
#include "host/process.h"
#include "host/terminal.h"
#include "run/run_sequence.h"

namespace keldor {

// What keldor's process was given, as main reads it from the host.
struct RunProcess {
  EnvLookup env;
  std::string current_dir;
  std::string program_dir;  // where keldor-command and appendit are
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  // A terminal on standard output may be a caller's far away.
  bool terminal_may_be_remote = true;
  // Opens the screen KELDOR_SCREEN names, as open_screen does.
  std::function<ScreenChoice(const std::optional<std::string>& keldor_screen,
                             bool stdout_is_terminal)>
      open_screen;
  // Returns where notes go, as note_sink_from does.
  std::function<NoteSink(const EnvLookup& env, std::string program,
                         std::string node, bool quiet)>
      notes;
  // Writes to a descriptor without waiting long, as write_without_hanging
  // does; false when the bytes did not get there.
  std::function<bool(int fd, std::string_view bytes)> write;
  // The kind of file system a drive's directory lies on, when that kind
  // carries no locks between machines.
  std::function<std::optional<std::string>(const HeldDirectory& dir)>
      lockless_file_system;
  std::function<LocalTime()> clock;
  std::function<void()> pause;
  // Under keldor-door, the files it readied the node with in this process:
  // the directories they found are the run's, where it maps drive C: as
  // the door did, from the same directory.
  std::optional<DosFiles> readied_files = {};
  // Under keldor-door, DOOR.SYS of the node's directory as the door read
  // it whole just before, once readied: the run reads these bytes for
  // ".\DOOR.SYS" when it takes the door's directories, the node's among
  // them, rather than the file again, which others may change meanwhile.
  std::optional<std::string> readied_drop_file = {};
};

// Returns what this process gives a run, with `env` its environment and
// `program_dir` the directory its program was started from: its current
// directory, its standard input and output, and the host's screen, notes,
// writes, clock and pause.
RunProcess this_run_process(EnvLookup env,
                            std::string program_dir = program_directory());

// Returns the screen to draw on: what KELDOR_SCREEN names (standard output
// counted as a terminal only when not `quiet`), or nowhere (NoScreen) when
// it cannot be opened or is lost (a console that takes no terminal
// sequences), or when under the door it leads to the caller's line and that
// line may be a caller's far away; each of those is noted.
ScreenChoice choose_screen(const RunProcess& process, bool quiet,
                           const NoteSink& note);

// Returns a sink that notes each line and shows it on the screen where the
// run stands, as what a command prints is shown.
NoteSink notes_shown_on(NoteSink note, TextConsole& console, Screen& screen);

// Returns where what a command printed goes besides the screen: under the
// door, a note of each line naming the failed command; with no screen,
// standard output; else nowhere (empty).
OutputRelay command_output_relay(bool quiet, bool screen_present, NoteSink note,
                                 RunHost::Output write_stdout);

// Returns where the run's own standard output goes: under the door the
// notes, a line each; else standard output.
RunHost::Output run_output(bool quiet, NoteSink note,
                           RunHost::Output write_stdout);

// Returns the notes for the run's shared directories (c:\\trash, c:\\tools)
// that lie on a file system sharing no locks between machines. A directory
// that is missing is passed over: the run says so in its own words.
std::vector<std::string> lockless_drive_notes(
    const DosFiles& files,
    const std::function<std::optional<std::string>(const HeldDirectory&)>&
        lockless_file_system);

// The host of one run and everything it refers to. Building it notes what
// the screen choice and the drives call for.
class RunWiring {
 public:
  explicit RunWiring(RunProcess process);
  RunWiring(const RunWiring&) = delete;
  RunWiring& operator=(const RunWiring&) = delete;

  RunHost& host() { return host_; }

 private:
  // Returns a writer to standard output that gives it up once it has taken
  // nothing for a while.
  RunHost::Output stdout_writer();

  RunProcess process_;
  bool quiet_;
  NoteSink note_;
  bool stdout_lost_ = false;
  ScreenChoice screen_;
  TextConsole console_;
  DosFiles files_;
  InterpreterRunner commands_;
  RunHost host_;
};

}  // namespace keldor
