// Runs the installed programs under one fault at a time, as a BBS runs them
// (standard input from /dev/null, and again on a terminal), and checks the
// failure text, the exit status and every file on the drive afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "run/run_sequence.h"
#include "test_support.h"
#include "vterm_view.h"

namespace keldor {
namespace {

using testing::dos_lines;
using testing::read_file;
using testing::sample_caller;
using testing::sample_settings;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// What a run may do to a file; every file not named stays as it was.
enum class Outcome {
  kUnchanged,
  kLogged,       // one log record appended
  kMessaged,     // the band message appended
  kRecordLeft,   // a scratch file holding one log record
  kMessageLeft,  // a scratch file holding the message
  kDefaults,     // the default settings file
  kGone,         // removed
};

const std::string kMessage = "\r\nGood ratio\r\n";

bool outcome_holds(Outcome outcome, const std::optional<std::string>& before,
                   const std::optional<std::string>& after) {
  switch (outcome) {
    case Outcome::kUnchanged:
      return before == after;
    case Outcome::kLogged:
      return before && after && after->starts_with(*before) &&
             testing::is_sample_records(
                 std::string_view(*after).substr(before->size()), 1);
    case Outcome::kMessaged:
      return before && after && *after == *before + kMessage;
    case Outcome::kRecordLeft:
      return after && testing::is_sample_records(*after, 1);
    case Outcome::kMessageLeft:
      return after && *after == kMessage;
    case Outcome::kDefaults:
      return after && after->starts_with("C:\\SF\r\n50\r\n") &&
             after->ends_with("C:\\SF\\WORK directory\r\n");
    case Outcome::kGone:
      return !after;
  }
  return false;
}

// A tmpfs mounted over a directory and filled, so that any write that needs
// a new page fails with ENOSPC. Unmounted when destroyed.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ =
        ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k,mode=1777") == 0;
  }
  ~FullFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills what is left; files written before this keep their pages. Where
  // nothing was mounted (not root), nothing is filled: the directory is on
  // the machine's own disk, and the case is skipped.
  void fill() {
    if (!mounted_) return;
    std::ofstream filler(dir_ + "/.filler", std::ios::binary);
    std::string block(4096, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

struct Fault {
  const char* name;
  // Makes the fault on the drive; may add mounts that live as long as the run.
  std::function<void(const std::string& drive, std::vector<std::string>& env,
                     std::vector<std::unique_ptr<FullFileSystem>>& mounts)>
      setup;
  const char* failure;  // the failure line, or "" for a run that goes on
  std::map<std::string, Outcome> outcomes;
  bool unprivileged = false;  // run as a user that cannot override modes
  const char* note = "";      // a note the door's run must leave, or ""
};

void lay_out_drive(const std::string& drive) {
  write_file(drive + "/sf/work/Tarvine.CFG", sample_settings());
  write_file(drive + "/sf/DOOR.SYS",
             sample_caller("1", "12"));  // ratio 6: band 1
  write_file(drive + "/tools/tarvine.log", "old log\r\n");
  write_file(drive + "/SFEXTRAN.LST", "old list\r\n");
  fs::create_directories(drive + "/trash");
  fs::create_directories(drive + "/node1");
  // Open to the unprivileged user the refusal cases run as; sticky, so that
  // the run may trust the way.
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    fs::permissions(entry.path(),
                    entry.is_directory()
                        ? fs::perms::all | fs::perms::sticky_bit
                        : fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::group_write |
                              fs::perms::others_read | fs::perms::others_write);
  }
  fs::permissions(drive, fs::perms::all | fs::perms::sticky_bit);
}

void chmod_path(const std::string& path, mode_t mode) {
  ::chmod(path.c_str(), mode);
}

const std::vector<Fault>& faults() {
  using O = Outcome;
  static const std::vector<Fault> all = {
      {"nothing wrong",
       [](auto&, auto&, auto&) {},
       "",
       {{"tools/tarvine.log", O::kLogged}, {"SFEXTRAN.LST", O::kMessaged}}},
      {"settings directory missing",
       [](const std::string& d, auto&, auto&) {
         fs::remove_all(d + "/sf/work");
       },
       "Path not found: C:\\SF\\WORK\\Tarvine.CFG",
       {}},
      {"settings file missing is written with the defaults",
       [](const std::string& d, auto&, auto&) {
         fs::remove(d + "/sf/work/Tarvine.CFG");
       },
       "",
       {{"sf/work/Tarvine.CFG", O::kDefaults},
        {"tools/tarvine.log", O::kLogged}}},
      {"DOOR.SYS missing",
       [](const std::string& d, auto&, auto&) {
         fs::remove(d + "/sf/DOOR.SYS");
       },
       "File not found: C:\\SF\\DOOR.SYS",
       {}},
      {"DOOR.SYS directory missing",
       [](const std::string& d, auto&, auto&) {
         write_file(d + "/sf/work/Tarvine.CFG",
                    dos_lines({"C:\\NODE9", "50", "L", "5", "g", "10", "c",
                               "20", "s", "C:\\SFEXTRAN.LST"}));
       },
       "Path not found: C:\\NODE9\\DOOR.SYS",
       {}},
      {"c:\\trash missing",
       [](const std::string& d, auto&, auto&) { fs::remove_all(d + "/trash"); },
       "Path not found: c:\\trash\\tmp.tmp",
       {}},
      {"c:\\tools missing: APPENDIT fails, the run goes on",
       [](const std::string& d, auto&, auto&) { fs::remove_all(d + "/tools"); },
       "",
       {{"SFEXTRAN.LST", O::kMessaged}}},
      {"interpreter missing",
       [](const std::string& d, std::vector<std::string>& env, auto&) {
         env[1] = "COMSPEC=" + d + "/no-such-interpreter";
       },
       "Illegal function call: {drive}/no-such-interpreter (COMSPEC names no "
       "file)",
       {{"trash/tmp.tmp", O::kRecordLeft}}},
      {"APPENDIT not on the path: the run goes on",
       [](const std::string& d, std::vector<std::string>& env, auto&) {
         fs::create_directories(d + "/../lonely");
         env[2] = "PATH=" + d + "/../lonely";
       },
       "",
       {},
       false,
       "Bad command or file name: appendit c:\\trash\\tmp.tmp "
       "c:\\tools\\tarvine.log (the record was not appended)"},
      {"SFEXTRAN.LST directory missing: APPENDIT fails, the run goes on",
       [](const std::string& d, auto&, auto&) {
         write_file(d + "/sf/work/Tarvine.CFG",
                    sample_settings("C:\\NODIR\\SFEXTRAN.LST"));
       },
       "",
       {{"tools/tarvine.log", O::kLogged}}},
      {"settings file unreadable",
       [](const std::string& d, auto&, auto&) {
         chmod_path(d + "/sf/work/Tarvine.CFG", 0);
       },
       "Path/File access error: C:\\SF\\WORK\\Tarvine.CFG",
       {},
       true},
      {"DOOR.SYS unreadable",
       [](const std::string& d, auto&, auto&) {
         chmod_path(d + "/sf/DOOR.SYS", 0);
       },
       "Path/File access error: C:\\SF\\DOOR.SYS",
       {},
       true},
      {"c:\\trash read-only",
       [](const std::string& d, auto&, auto&) {
         chmod_path(d + "/trash", 0555);
       },
       "Path/File access error: c:\\trash\\tmp.tmp",
       {},
       true},
      {"current directory read-only",
       [](const std::string& d, auto&, auto&) {
         chmod_path(d + "/node1", 0555);
       },
       "Path/File access error: APP.TXT",
       {{"tools/tarvine.log", O::kLogged}},
       true},
      {"disk full writing the scratch file",
       [](const std::string& d, auto&, auto& mounts) {
         mounts.push_back(std::make_unique<FullFileSystem>(d + "/trash"));
         mounts.back()->fill();
       },
       "Disk full: c:\\trash\\tmp.tmp",
       {}},
      {"disk full writing APP.TXT",
       [](const std::string& d, auto&, auto& mounts) {
         mounts.push_back(std::make_unique<FullFileSystem>(d + "/node1"));
         mounts.back()->fill();
       },
       "Disk full: APP.TXT",
       {{"tools/tarvine.log", O::kLogged}}},
      {"disk full writing the default settings",
       [](const std::string& d, auto&, auto& mounts) {
         fs::remove(d + "/sf/work/Tarvine.CFG");
         mounts.push_back(std::make_unique<FullFileSystem>(d + "/sf/work"));
         mounts.back()->fill();
       },
       "Disk full: C:\\SF\\WORK\\Tarvine.CFG",
       {}},
      {"disk full appending to the log: the log stays as it was",
       [](const std::string& d, auto&, auto& mounts) {
         mounts.push_back(std::make_unique<FullFileSystem>(d + "/tools"));
         // A log that fills its page exactly, ending in an end-of-file mark.
         write_file(d + "/tools/tarvine.log", std::string(4095, 'L') + "\x1a");
         mounts.back()->fill();
       },
       "",
       {{"SFEXTRAN.LST", O::kMessaged}}},
      {"disk full appending to a missing log: no log is left",
       [](const std::string& d, auto&, auto& mounts) {
         mounts.push_back(std::make_unique<FullFileSystem>(d + "/tools"));
         mounts.back()->fill();
       },
       "",
       {{"SFEXTRAN.LST", O::kMessaged}}},
      {"DOOR.SYS a FIFO with no writer",
       [](const std::string& d, auto&, auto&) {
         fs::remove(d + "/sf/DOOR.SYS");
         ::mkfifo((d + "/sf/DOOR.SYS").c_str(), 0666);
       },
       "Path/File access error: C:\\SF\\DOOR.SYS",
       {}},
      {"settings file a FIFO with no writer",
       [](const std::string& d, auto&, auto&) {
         fs::remove(d + "/sf/work/Tarvine.CFG");
         ::mkfifo((d + "/sf/work/Tarvine.CFG").c_str(), 0666);
       },
       "Path/File access error: C:\\SF\\WORK\\Tarvine.CFG",
       {}},
      {"c:\\trash\\tmp.tmp a FIFO",
       [](const std::string& d, auto&, auto&) {
         ::mkfifo((d + "/trash/tmp.tmp").c_str(), 0666);
       },
       "Path/File access error: c:\\trash\\tmp.tmp",
       {}},
      {"APP.TXT a FIFO",
       [](const std::string& d, auto&, auto&) {
         ::mkfifo((d + "/node1/APP.TXT").c_str(), 0666);
       },
       "Path/File access error: APP.TXT",
       {{"tools/tarvine.log", O::kLogged}}},
      {"c:\\trash\\tmp.tmp a symbolic link to the log: the log keeps its "
       "bytes",
       [](const std::string& d, auto&, auto&) {
         fs::create_symlink(d + "/tools/tarvine.log", d + "/trash/tmp.tmp");
       },
       "",
       {{"tools/tarvine.log", O::kLogged}, {"SFEXTRAN.LST", O::kMessaged}}},
      {"c:\\trash\\tmp.tmp a hard link to the log: the log keeps its bytes",
       [](const std::string& d, auto&, auto&) {
         fs::create_hard_link(d + "/tools/tarvine.log", d + "/trash/tmp.tmp");
       },
       "",
       {{"tools/tarvine.log", O::kLogged},
        {"SFEXTRAN.LST", O::kMessaged},
        {"trash/tmp.tmp", O::kGone}}},
      {"the log a symbolic link to nothing: APPENDIT fails, the run goes on",
       [](const std::string& d, auto&, auto&) {
         fs::remove(d + "/tools/tarvine.log");
         fs::create_symlink(d + "/../unmounted/tarvine.log",
                            d + "/tools/tarvine.log");
       },
       "",
       {{"SFEXTRAN.LST", O::kMessaged}}},
      {"command line over 124 characters",
       [](const std::string& d, auto&, auto&) {
         write_file(d + "/sf/work/Tarvine.CFG",
                    sample_settings("C:\\" + std::string(105, 'X')));
       },
       "Illegal function call (a command line of 125 characters, over 124)",
       {{"tools/tarvine.log", O::kLogged}, {"node1/APP.TXT", O::kMessageLeft}}},
      {"upload count of -1",
       [](const std::string& d, auto&, auto&) {
         write_file(d + "/sf/DOOR.SYS", sample_caller("-1", "12"));
       },
       "Division by zero: C:\\SF\\DOOR.SYS (an upload count of -1 on line 28)",
       {}},
      {"ratio too large for a single",
       [](const std::string& d, auto&, auto&) {
         write_file(d + "/sf/DOOR.SYS", sample_caller("-0.5", "3E38"));
       },
       "Overflow: C:\\SF\\DOOR.SYS (a count on line 28 or 29 too large for the "
       "ratio)",
       {}},
      {"interpreter killed by a signal: the run goes on",
       [](const std::string& d, std::vector<std::string>& env, auto&) {
         write_file(d + "/../killed.sh", "#!/bin/sh\nkill -KILL $$\n");
         chmod_path(d + "/../killed.sh", 0755);
         env[1] = "COMSPEC=" + d + "/../killed.sh";
       },
       "",
       {{"trash/tmp.tmp", O::kRecordLeft}, {"node1/APP.TXT", O::kMessageLeft}}},
  };
  return all;
}

// Redirected and on a terminal as keldor is run by hand; under the door,
// on a terminal that is the caller's line, with the environment keldor-door
// gives keldor.
enum class Console { kRedirected, kTerminal, kUnderDoor };

class FaultTest : public ::testing::TestWithParam<std::tuple<size_t, Console>> {
};

TEST_P(FaultTest, EndsWithItsTextAndChangesOnlyWhatItShould) {
  const Fault& fault = faults()[std::get<0>(GetParam())];
  const Console console = std::get<1>(GetParam());
  TempDir top;
  fs::permissions(top.path(), fs::perms::all | fs::perms::sticky_bit);
  std::string drive = top / "c";
  lay_out_drive(drive);
  std::vector<std::string> env = {
      "KELDOR_DRIVE_C=" + drive,
      "COMSPEC=" + testing::staged_program("keldor-command"),
      "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
      "HOME=" + top.path()};
  std::vector<std::unique_ptr<FullFileSystem>> mounts;
  fault.setup(drive, env, mounts);
  for (const auto& mount : mounts) {
    if (!mount->mounted()) GTEST_SKIP() << "no tmpfs mounts here (needs root)";
  }
  int uid = fault.unprivileged ? testing::unprivileged_uid() : -1;
  std::map<std::string, std::string> before = testing::snapshot(drive);

  std::string failure = fault.failure;
  if (size_t at = failure.find("{drive}"); at != std::string::npos) {
    failure.replace(at, 7, drive);
  }
  // Returns the screen row where the failure line starts, alone on its
  // rows (a long one goes on to the next), or 0; checks that a pause line
  // comes only right after it.
  auto failure_row_on = [&](const std::string& screen_bytes) {
    testing::VtermView view;
    view.feed(screen_bytes);
    int failure_row = 0;
    int rows = static_cast<int>(failure.size()) / 80 + 1;
    for (int row = 1; row <= 25; ++row) {
      std::string text;
      for (int r = row; r < row + rows && r <= 25; ++r) {
        text += view.text(r, 1, 80);
      }
      if (!failure.empty() && text.starts_with(failure + "  ")) {
        failure_row = row;
      }
      if (text.starts_with(kHitAnyKey)) {
        EXPECT_FALSE(failure.empty()) << "pause line after a good run";
        EXPECT_EQ(row, failure_row + rows)
            << "pause line not after the failure";
      }
    }
    return failure_row;
  };

  std::vector<std::string> keldor = {testing::staged_program("keldor")};
  testing::ProgramRun run;
  if (console == Console::kRedirected) {
    env.push_back("KELDOR_SCREEN=" + (top / "screen.ans"));
    run = testing::run_program(keldor, env, drive + "/node1", uid);
    EXPECT_EQ(run.output, failure.empty() ? "" : failure + "\r\n");
    // The sysop's screen shows it too, where the run stopped.
    int row = failure_row_on(read_file(top / "screen.ans"));
    EXPECT_EQ(row > 0, !failure.empty()) << "failure line on the screen";
  } else if (console == Console::kTerminal) {
    run = testing::run_on_terminal(keldor, env, drive + "/node1", uid);
    if (!failure.empty()) {
      EXPECT_GT(failure_row_on(run.output), 0)
          << "failure line not on the screen:\n"
          << run.output;
    }
  } else {
    std::string notes = top / "notes.log";
    env.insert(env.end(), {"KELDOR_QUIET=1", "KELDOR_NOTES=" + notes,
                           "KELDOR_SCREEN=none"});
    run = testing::run_on_terminal(keldor, env, drive + "/node1", uid);
    // Not a byte for the caller; the failure line is the sysop's.
    EXPECT_EQ(run.output, "");
    if (!failure.empty()) {
      EXPECT_NE(testing::without_note_stamps(read_file(notes))
                    .find("keldor node " + drive + "/node1: " + failure + "\n"),
                std::string::npos)
          << "failure line not in the notes";
    }
    if (*fault.note != '\0') {
      EXPECT_NE(read_file(notes).find(fault.note), std::string::npos)
          << "no note " << fault.note << " in:\n"
          << read_file(notes);
    }
  }
  EXPECT_EQ(run.exit_status, 0);

  std::map<std::string, std::string> after = testing::snapshot(drive);
  std::set<std::string> paths;
  for (const auto& [path, bytes] : before) paths.insert(path);
  for (const auto& [path, bytes] : after) paths.insert(path);
  for (const std::string& path : paths) {
    if (path.ends_with(".filler")) continue;
    // Lock files carry no bytes; they stay, so no node locks a lost one.
    if (fs::path(path).filename() == kLockFileName ||
        fs::path(path).filename() == kAppendLockFileName) {
      EXPECT_EQ(after[path], "") << path;
      continue;
    }
    auto outcome = fault.outcomes.find(path);
    auto find = [](const auto& files,
                   const std::string& key) -> std::optional<std::string> {
      auto found = files.find(key);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_TRUE(outcome_holds(
        outcome == fault.outcomes.end() ? Outcome::kUnchanged : outcome->second,
        find(before, path), find(after, path)))
        << path << " after '" << fault.name << "'";
  }
}

std::string test_name(
    const ::testing::TestParamInfo<FaultTest::ParamType>& info) {
  std::string name;
  bool capital = true;
  for (const char* c = faults()[std::get<0>(info.param)].name; *c; ++c) {
    if (c[0] == ':' && c[1] == ' ') break;  // the rest explains the outcome
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name.push_back(capital ? static_cast<char>(std::toupper(*c)) : *c);
      capital = false;
    } else {
      capital = true;
    }
  }
  switch (std::get<1>(info.param)) {
    case Console::kRedirected:
      return name + "_Redirected";
    case Console::kTerminal:
      return name + "_OnTerminal";
    case Console::kUnderDoor:
      break;
  }
  return name + "_UnderDoor";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Combine(::testing::Range(size_t{0}, faults().size()),
                       ::testing::Values(Console::kRedirected,
                                         Console::kTerminal,
                                         Console::kUnderDoor)),
    test_name);

}  // namespace
}  // namespace keldor
