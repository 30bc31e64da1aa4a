// Helpers shared by the tests: a temporary drive on disk and whole-file I/O.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace keldor::testing {

// A fresh directory, removed with everything below it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Returns path() + "/" + relative.
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes bytes to a file, making its parent directories.
void write_file(const std::string& path, const std::string& bytes);
// Returns a file's bytes; an empty optional-like "<missing>" marker is not
// used: a missing file fails the calling test.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Returns the names in a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);

// Returns every regular file below a directory, by relative path, those
// this user owns but may not read too.
std::map<std::string, std::string> snapshot(const std::string& root);

// Joins lines with CR LF after each one.
std::string dos_lines(const std::vector<std::string>& lines);

}  // namespace keldor::testing

#include <chrono>
#include <functional>
#include <string_view>

#include "host/drive.h"
#include "host/process.h"

namespace keldor::testing {

// Returns a drive map with only C:, on `root`.
DriveMap c_only(const std::string& root);

// A temporary drive C: with the current directory at its root unless a
// sub-directory is named.
class TestDrive {
 public:
  explicit TestDrive(const std::string& current = "");
  const std::string& root() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const {
    return dir_ / relative;
  }
  const DosFiles& files() const { return files_; }

 private:
  TempDir dir_;
  DosFiles files_;
};

// Records every command line it is given; `action`, when set, is called
// with each line, as the command would act.
class RecordingRunner : public CommandRunner {
 public:
  void run(std::string_view command_line) override {
    lines.emplace_back(command_line);
    if (action) action(command_line);
  }
  std::vector<std::string> lines;
  std::function<void(std::string_view)> action;
};

// A 52-line DOOR.SYS with the given lines (1-based) set; every other line
// holds a placeholder naming its number, with no blank in it.
std::string door_sys(const std::vector<std::pair<int, std::string>>& lines,
                     int line_count = 52);

}  // namespace keldor::testing

namespace keldor::testing {

// The installed programs the end-to-end tests run.
std::string staged_program(const std::string& name);

struct ProgramRun {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;    // standard output and error
};

// Starts a program with exactly `env` as its environment, in `cwd`, with
// standard input from /dev/null; as user `uid` when it is not -1.
pid_t start_program(const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::string& cwd,
                    int output_fd, int uid = -1);
// POSIX hosts: starts a program as start_program does, its data (heap and
// private mappings) limited to `bytes`, so that an allocation past them fails
// in the program itself. Its peak memory as the parent is told of it would
// count the parent's own pages, copied into the child until its exec.
pid_t start_program_with_data_limit(long bytes,
                                    const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env,
                                    const std::string& cwd, int output_fd,
                                    int uid = -1);
// Starts a program as start_program does and waits for it.
ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env,
                       const std::string& cwd, int uid = -1);
// Runs the installed keldor-door as a BBS runs it for the node `top`/node1,
// its drive C: `top`/c and its notes `top`/notes.log, `options` after those.
ProgramRun run_door(const TempDir& top,
                    const std::vector<std::string>& options = {});
// Starts a program on a new pseudo-terminal (80x25) as its standard input
// and output, and returns all it wrote there once it has ended.
ProgramRun run_on_terminal(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env,
                           const std::string& cwd, int uid = -1);

// What befalls a program's terminal while it runs, as it does to a door at
// log-off: the caller hangs up (the master side closes) or types a signal
// key (the signal goes to the program's process group).
struct TerminalScenario {
  bool hang_up = false;
  int signal = 0;
  std::string typed;  // keys the caller types, such as Ctrl-C or Ctrl-S
  // Counted from the moment the program's own code runs (it ignores SIGPIPE
  // first thing).
  std::chrono::microseconds after{0};
  // Run in a background process group of the terminal, with TOSTOP set, so
  // its writes to the terminal raise SIGTTOU and stop signals can stop it.
  bool background = false;
};
// Starts a program on a new pseudo-terminal that becomes its controlling
// terminal, plays the scenario, and returns what it wrote there. A program
// that is stopped, or still running after 20 seconds, is killed and gets
// exit status -1.
ProgramRun run_with_terminal_scenario(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& env,
                                      const std::string& cwd,
                                      const TerminalScenario& scenario);

// The unprivileged user a root test drops to, or -1 when not root.
int unprivileged_uid();
// Waits for a started program; returns its exit status or -1, and its peak
// resident memory in KiB through `max_rss_kib` when given, which counts the
// starting process's pages copied into it until its exec too.
int wait_program(pid_t pid, long* max_rss_kib = nullptr);

}  // namespace keldor::testing

#include "console/text_console.h"
#include "host/terminal.h"

namespace keldor::testing {

// Returns the character bytes of a console row from column `from` to `to`.
std::string row_text(const TextConsole& console, int row, int from = 1,
                     int to = kScreenColumns);

// A screen that draws nothing and remembers each flush's cursor state.
class RecordingScreen : public Screen {
 public:
  void flush(const TextConsole&, bool show_cursor) override {
    cursor_states.push_back(show_cursor);
  }
  bool present() const override { return is_present; }
  std::vector<bool> cursor_states;
  bool is_present = true;
};

// Returns a notes file with each line's time and process id taken out:
// "keldor node /srv/bbs/node2: text" for "2026-12-24 06:26:56 keldor[14556]
// node /srv/bbs/node2: text"; a line not of that form is kept as it is.
std::string without_note_stamps(const std::string& notes);

// Runs `body` in a child process whose files may not grow past `bytes`
// (writes past it fail EFBIG, as on a full disk); returns what it returned.
bool with_file_size_limit(long bytes, const std::function<bool()>& body);

// Returns the text of the Failure a call throws, or "no failure".
std::string failure_text(const std::function<void()>& call);
// Returns the whole failure line of the Failure a call throws, or "no
// failure".
std::string failure_line(const std::function<void()>& call);

// The sample settings file: door_dir C:\SF, limits 5, 10 and 20 with the
// messages "Good ratio", "Close ratio" and "Suspended", and `sfextran` as
// the SFEXTRAN.LST path.
std::string sample_settings(const std::string& sfextran = "C:\\SFEXTRAN.LST");

// The sample caller's DOOR.SYS (JOHN Q. PUBLIC from SPRINGFIELD, IL, call
// time 14:05) with the given upload and download counts.
std::string sample_caller(const std::string& uploads,
                          const std::string& downloads);

// True when `text` is `count` log records, back to back, of the sample caller
// (JOHN Q. PUBLIC from SPRINGFIELD, IL, 1 upload and 12 downloads, call time
// 14:05), whatever their dates and times.
bool is_sample_records(std::string_view text, int count);

}  // namespace keldor::testing
