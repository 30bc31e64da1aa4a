// What a drop file or a settings value holds never becomes a control
// sequence on the terminal, a command, or a path of its own; several nodes
// at once never lose or mix a record.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "terminal_bytes.h"
#include "test_support.h"
#include "vterm_view.h"

namespace keldor {
namespace {

using testing::door_sys;
using testing::dos_lines;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class SecurityTest : public ::testing::Test {
 protected:
  SecurityTest() {
    fs::create_directories(drive_ / "sf/work");
    fs::create_directories(drive_ / "trash");
    fs::create_directories(drive_ / "tools");
    fs::create_directories(drive_ / "node1");
  }
  std::vector<std::string> environment(const std::string& comspec) const {
    return {"KELDOR_DRIVE_C=" + drive_.path(), "COMSPEC=" + comspec,
            "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
            "KELDOR_SCREEN=" + (drive_ / "screen.ans"),
            "HOME=" + drive_.path()};
  }
  TempDir drive_;
};

TEST_F(SecurityTest, HostileDropFieldsAreDrawnAsGlyphsAndReachNoCommand) {
  const std::string hostile[] = {
      "\x1b[2J\x1b[H\x1b]0;owned\x07",  // clear, home, set title
      "\x1b[31m\x9b"
      "6n\x1bP+q\x1b\\",  // colour, 8-bit CSI, DCS
      std::string("nul\0byte", 8) + "\xff\xfe",
      "\r\x08\x08\x08\x0c",  // a lone CR never ends a field read here
      std::string(3000, 'W') +
          "\x1b[?1049h",  // long, then the alternate screen
      "cut\x1a\x1b[2J",   // the end-of-file mark ends the file
  };
  for (const std::string& field : hostile) {
    SCOPED_TRACE(::testing::PrintToString(field.substr(0, 40)));
    std::vector<std::pair<int, std::string>> lines;
    for (int line : {10, 11, 12, 15, 16, 28, 29, 44})
      lines.emplace_back(line, field);
    lines.emplace_back(2, "38400");
    write_file(drive_ / "sf/DOOR.SYS", door_sys(lines));
    fs::remove(drive_ / "calls.txt");
    std::vector<std::string> env = environment(KELDOR_RECORDER);
    env.push_back("KELDOR_RECORD=" + (drive_ / "calls.txt"));
    testing::ProgramRun run = testing::run_program(
        {testing::staged_program("keldor")}, env, drive_ / "node1");
    EXPECT_EQ(run.exit_status, 0);
    std::string screen = read_file(drive_ / "screen.ans");
    std::string why;
    EXPECT_TRUE(testing::only_renderer_sequences(screen, &why)) << why;
    // The run either went its whole way with the fixed command lines, or
    // stopped on a field the reader refuses; nothing else ever ran.
    if (testing::file_exists(drive_ / "calls.txt")) {
      std::string comspec = KELDOR_RECORDER;
      EXPECT_EQ(
          read_file(drive_ / "calls.txt"),
          comspec +
              "|/C|appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log|\n" +
              comspec + "|/C|DEL c:\\trash\\tmp.tmp|\n");
    }
    std::vector<std::string> expected = {"node1", "screen.ans", "sf", "tools",
                                         "trash"};
    if (testing::file_exists(drive_ / "calls.txt"))
      expected.insert(expected.begin(), "calls.txt");
    EXPECT_EQ(testing::list_dir(drive_.path()), expected)
        << "a field made a file of its own";
  }
}

TEST_F(SecurityTest, EscapeInTheNameShowsAsGlyphsOnTheBar) {
  write_file(
      drive_ / "sf/DOOR.SYS",
      door_sys({{2, "38400"}, {10, "\x1b[2JEVIL"}, {28, "1"}, {29, "1"}}));
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor")},
      environment(testing::staged_program("keldor-command")), drive_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  testing::VtermView view;
  view.feed(read_file(drive_ / "screen.ans"));
  std::string row = view.text(2, 1, 80);
  EXPECT_NE(row.find("■ ←[2JEVIL"), std::string::npos) << row;
}

TEST_F(SecurityTest, ShellCharactersInSettingsAreNeverInterpreted) {
  write_file(drive_ / "sf/DOOR.SYS",
             door_sys({{2, "38400"}, {28, "1"}, {29, "12"}}));
  write_file(
      drive_ / "sf/work/Tarvine.CFG",
      dos_lines({"C:\\SF", "50", "L", "5", "msg;touch pwned1", "10", "c", "20",
                 "s", "C:\\out>x|y&z;touch${IFS}pwned2`id`$(id)"}));
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor")},
      environment(testing::staged_program("keldor-command")), drive_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  // APPENDIT got the whole value as one file name and appended to it.
  EXPECT_EQ(read_file(drive_ / "out>x|y&z;touch${IFS}pwned2`id`$(id)"),
            "\r\nmsg;touch pwned1\r\n");
  const std::string target = "out>x|y&z;touch${IFS}pwned2`id`$(id)";
  for (const auto& entry : fs::recursive_directory_iterator(drive_.path())) {
    std::string name = entry.path().filename().string();
    if (name != target) {
      EXPECT_EQ(name.find("pwned"), std::string::npos) << entry.path();
    }
  }
  EXPECT_FALSE(testing::file_exists(drive_ / "node1/pwned1"));
  EXPECT_FALSE(testing::file_exists(drive_ / "x"));
}

TEST_F(SecurityTest, SixtyFourNodesAtOnceKeepEveryRecordIntact) {
  // Two node set-ups on one shared trash, tools and current directory: half
  // send a band message and find APPENDIT; the other half find no APPENDIT.
  constexpr int kRuns = 64;
  write_file(drive_ / "sf/DOOR.SYS", door_sys({{2, "38400"},
                                               {10, "JOHN"},
                                               {11, "HERE"},
                                               {28, "1"},
                                               {29, "12"},
                                               {44, "14:05"}}));
  write_file(drive_ / "sf/work/Tarvine.CFG",
             dos_lines({"C:\\SF", "50", "L", "5", "msg", "10", "c", "20", "s",
                        "C:\\SFEXTRAN.LST"}));
  fs::create_directories(drive_ / "lonely");
  fs::copy(testing::staged_program("keldor-command"),
           drive_ / "lonely/keldor-command");
  std::vector<std::string> with_appendit =
      environment(testing::staged_program("keldor-command"));
  with_appendit[3] = "KELDOR_SCREEN=none";
  std::vector<std::string> without = with_appendit;
  without[1] = "COMSPEC=" + (drive_ / "lonely/keldor-command");
  without[2] = "PATH=" + (drive_ / "lonely");
  // With no screen, what the commands print goes to standard output.
  int quiet = ::open("/dev/null", O_WRONLY);
  std::vector<pid_t> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(testing::start_program({testing::staged_program("keldor")},
                                          i % 2 ? without : with_appendit,
                                          drive_ / "node1", quiet));
  }
  for (pid_t pid : runs) EXPECT_EQ(testing::wait_program(pid), 0);
  ::close(quiet);

  std::string log = read_file(drive_ / "tools/tarvine.log");
  // Every record is the same apart from its times; split on the fixed lines.
  const std::string tail =
      "\r\nJOHN,  From: HERE\r\nU/l D/l Ratio = 1:12          KELDOR "
      "v1.04c\r\n\r\n";
  const size_t head = std::string("\r\n##/##  On: 14:05 / Cur: ##:##").size();
  ASSERT_EQ(log.size(), (head + tail.size()) * (kRuns / 2)) << log;
  for (size_t at = 0; at < log.size(); at += head + tail.size()) {
    EXPECT_EQ(log.substr(at + 7, 6), "  On: ") << "record at " << at;
    EXPECT_EQ(log.substr(at + head, tail.size()), tail) << "record at " << at;
  }
  std::string messages;
  for (int i = 0; i < kRuns / 2; ++i) messages += "\r\nmsg\r\n";
  EXPECT_EQ(read_file(drive_ / "SFEXTRAN.LST"), messages);
  // Only the empty lock file stays beside each scratch file.
  EXPECT_EQ(testing::list_dir(drive_ / "trash"),
            std::vector<std::string>{kLockFileName});
  EXPECT_EQ(testing::list_dir(drive_ / "node1"),
            std::vector<std::string>{kLockFileName});
}

// A user outside the BBS who may read the drive takes every lock that is
// open to them (the scratch directory's flock, a read lock on the log) and
// tries the lock files: nodes started together keep every record, each
// whole and there once.
TEST_F(SecurityTest, AnotherUserTakingEveryLockOpenToThemCostsNoRecord) {
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to run as a second user";
  constexpr int kRuns = 8;
  for (const std::string& dir :
       {std::string(), std::string("/trash"), std::string("/tools"),
        std::string("/node1")}) {
    ASSERT_EQ(::chmod((drive_.path() + dir).c_str(), 0755), 0);
  }
  write_file(drive_ / "sf/DOOR.SYS", testing::sample_caller("1", "12"));
  write_file(drive_ / "sf/work/Tarvine.CFG", testing::sample_settings());
  write_file(drive_ / "tools/tarvine.log", "");
  ::chmod((drive_ / "tools/tarvine.log").c_str(), 0644);
  // The lock files as the runs make them, for the other user to try.
  DosFiles files(testing::c_only(drive_.path()), drive_ / "node1");
  files.lock_directory_of("c:\\trash\\tmp.tmp");
  files.lock_appends_to("c:\\tools\\tarvine.log");
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t intruder = ::fork();
  if (intruder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 ||
        ::setuid(other) != 0) {
      ::_exit(2);
    }
    int trash = ::open((drive_ / "trash").c_str(), O_RDONLY | O_DIRECTORY);
    int log = ::open((drive_ / "tools/tarvine.log").c_str(), O_RDONLY);
    struct flock whole = {};
    whole.l_type = F_RDLCK;
    whole.l_whence = SEEK_SET;
    bool took = trash >= 0 && ::flock(trash, LOCK_EX) == 0 && log >= 0 &&
                ::fcntl(log, F_OFD_SETLK, &whole) == 0;
    for (const char* lock_file :
         {"trash/.keldor.lock", "tools/.keldor-append.lock"}) {
      if (::open((drive_ / lock_file).c_str(), O_RDONLY) >= 0) took = false;
    }
    char mark = took ? 'L' : 'U';
    if (::write(ready[1], &mark, 1) != 1) ::_exit(3);
    ::read(release[0], &mark, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char mark = 0;
  ASSERT_EQ(::read(ready[0], &mark, 1), 1);
  EXPECT_EQ(mark, 'L') << "the other user took the locks open to them, and "
                          "none of the lock files";
  std::vector<std::string> env =
      environment(testing::staged_program("keldor-command"));
  env[3] = "KELDOR_SCREEN=none";
  int quiet = ::open("/dev/null", O_WRONLY);
  std::vector<pid_t> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(testing::start_program({testing::staged_program("keldor")},
                                          env, drive_ / "node1", quiet));
  }
  for (pid_t pid : runs) EXPECT_EQ(testing::wait_program(pid), 0);
  ::close(quiet);
  ::close(release[1]);
  EXPECT_EQ(testing::wait_program(intruder), 0);
  ::close(ready[0]);
  std::string log = read_file(drive_ / "tools/tarvine.log");
  EXPECT_TRUE(testing::is_sample_records(log, kRuns)) << log;
  EXPECT_EQ(testing::list_dir(drive_ / "trash"),
            std::vector<std::string>{kLockFileName});
}

}  // namespace
}  // namespace keldor
