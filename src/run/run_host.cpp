#include "run/run_host.h"

#include <memory>
#include <utility>

#include "host/mounts.h"
#include "host/notes.h"
#include "report/log_record.h"
#include "report/run_command.h"

namespace keldor {
namespace {

// True under keldor-door, where standard output and error are the caller's
// line: what DOS wrote there goes to the notes instead.
bool is_quiet(const EnvLookup& env) {
  return env("KELDOR_QUIET").value_or("") == "1";
}

// Returns the run's files, with the directories the door found for it; the
// drop file the door read in one of them is kept only when they are taken.
DosFiles run_files(RunProcess& process, NoteSink notes) {
  DosFiles files(drive_map_from(process.env), process.current_dir,
                 host_lock_calls(), std::move(notes));
  if (!process.readied_files ||
      !files.take_found_directories(std::move(*process.readied_files))) {
    process.readied_drop_file.reset();
  }
  process.readied_files.reset();
  return files;
}

}  // namespace

RunProcess this_run_process(EnvLookup env, std::string program_dir) {
  return {.env = std::move(env),
          .current_dir = current_directory(),
          .program_dir = std::move(program_dir),
          .stdin_is_terminal = is_terminal(kStandardInput),
          .stdout_is_terminal = is_terminal(kStandardOutput),
          .terminal_may_be_remote = terminal_may_be_remote(),
          .open_screen = open_screen,
          .notes = note_sink_from,
          .write = write_without_hanging,
          .lockless_file_system = lockless_file_system_of,
          .clock = read_local_clock,
          .pause = pause_briefly};
}

ScreenChoice choose_screen(const RunProcess& process, bool quiet,
                           const NoteSink& note) {
  std::optional<std::string> path = process.env("KELDOR_SCREEN");
  ScreenChoice screen;
  try {
    screen = process.open_screen(path, !quiet && process.stdout_is_terminal);
  } catch (const Failure& failure) {
    // The log record matters more than the sysop's picture: say why there
    // is none, and run without it.
    note("KELDOR_SCREEN " + *path + ": " + failure.line());
  }
  if (!screen.lost.empty()) {
    note("KELDOR_SCREEN " + path.value_or("unset") + ": " + screen.lost);
  }
  if (quiet && screen.is_callers_line && process.terminal_may_be_remote) {
    note("KELDOR_SCREEN " + *path +
         " leads to the caller's line (standard input, output or error, or "
         "the controlling terminal): drawing nowhere");
    screen = {};
  }
  if (!screen.screen) screen.screen = std::make_unique<NoScreen>();
  return screen;
}

NoteSink notes_shown_on(NoteSink note, TextConsole& console, Screen& screen) {
  return [note = std::move(note), &console, &screen](std::string_view line) {
    note(line);
    console.write_command_output(std::string(line) + "\r\n");
    screen.flush(console, false);
  };
}

OutputRelay command_output_relay(bool quiet, bool screen_present, NoteSink note,
                                 RunHost::Output write_stdout) {
  if (quiet) {
    // Each line a command printed says that it failed: the note names the
    // command and what its failure costs.
    return [note = std::move(note)](std::string_view command_line,
                                    std::string_view printed) {
      note_each_line([&](std::string_view line) {
        note(failed_command_note(line, command_line));
      })(printed);
    };
  }
  if (!screen_present) {
    return [write_stdout = std::move(write_stdout)](std::string_view,
                                                    std::string_view printed) {
      write_stdout(printed);
    };
  }
  return {};
}

RunHost::Output run_output(bool quiet, NoteSink note,
                           RunHost::Output write_stdout) {
  if (!quiet) return write_stdout;
  return [lines = note_each_line(std::move(note))](std::string_view text) {
    lines(text);
    return true;
  };
}

std::vector<std::string> lockless_drive_notes(
    const DosFiles& files,
    const std::function<std::optional<std::string>(const HeldDirectory&)>&
        lockless_file_system) {
  std::vector<std::string> notes;
  // Held open from here on, for the run's own files there. One missing or
  // refused the run names in its own words when it comes to it.
  for (std::string_view file : {kLogScratchPath, kLogPath}) {
    if (Directory dir = files.directory_of(file)) {
      if (std::optional<std::string> kind = lockless_file_system(*dir)) {
        notes.push_back(lockless_drive_note(dos_parent(file), *kind));
      }
    }
  }
  return notes;
}

RunWiring::RunWiring(RunProcess process)
    : process_(std::move(process)),
      quiet_(is_quiet(process_.env)),
      note_(
          process_.notes(process_.env, "keldor", process_.current_dir, quiet_)),
      screen_(choose_screen(process_, quiet_, note_)),
      // Under the door each note is shown on the sysop's screen too, where
      // the run stands, as what a command prints is.
      files_(run_files(process_,
                       quiet_ && screen_.screen->present()
                           ? notes_shown_on(note_, console_, *screen_.screen)
                           : note_)),
      commands_(process_.env("COMSPEC").value_or(""), files_, console_,
                *screen_.screen,
                command_output_relay(quiet_, screen_.screen->present(), note_,
                                     stdout_writer()),
                {program_in(process_.program_dir, "keldor-command"),
                 program_in(process_.program_dir, "appendit"),
                 process_.env("PATH").value_or("")}),
      // Under the door "standard output" is the notes, which the screen
      // never is.
      host_{
          files_,
          console_,
          *screen_.screen,
          commands_,
          process_.clock,
          !quiet_ && screen_.is_stdout,
          !quiet_ && process_.stdout_is_terminal && process_.stdin_is_terminal,
          run_output(quiet_, note_, stdout_writer()),
          process_.pause,
          {},
          std::move(process_.readied_drop_file)} {
  // The door's own notes, handed on for the sysop's screen.
  if (quiet_ && screen_.screen->present()) {
    note_each_line([this](std::string_view line) {
      host_.notes_to_show.emplace_back(line);
    })(process_.env("KELDOR_DOOR_NOTES").value_or(""));
  }
  // Said on every run: a drive shared over such a file system loses
  // records whenever nodes on two machines run at once.
  for (const std::string& note :
       lockless_drive_notes(files_, process_.lockless_file_system)) {
    note_(note);
  }
}

RunHost::Output RunWiring::stdout_writer() {
  return [this](std::string_view text) {
    stdout_lost_ = stdout_lost_ || !process_.write(kStandardOutput, text);
    return !stdout_lost_;
  };
}

}  // namespace keldor
