// Runs the installed keldor-door as each BBS package sets it up, on drop
// files shaped after what that package writes, and checks the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A 52-line drop file; `lines` sets some (1-based), `end` joins them.
std::string drop_file(const std::vector<std::pair<int, std::string>>& lines,
                      const std::string& end) {
  std::vector<std::string> all(52);
  for (int i = 0; i < 52; ++i) all[i] = "x" + std::to_string(i + 1);
  for (const auto& [number, text] : lines) all[number - 1] = text;
  std::string bytes;
  for (const std::string& line : all) bytes += line + end;
  return bytes;
}

class DoorLaunchTest : public ::testing::Test {
 protected:
  DoorLaunchTest() {
    for (const char* dir : {"c/SF/WORK", "c/trash", "c/tools", "node1"}) {
      std::filesystem::create_directories(top_ / dir);
    }
  }

  testing::ProgramRun door(const std::vector<std::string>& options) {
    return testing::run_door(top_, options);
  }

  // Returns the third line of the only record in the log.
  std::string logged_caller() {
    std::string log = read_file(top_ / "c/tools/tarvine.log");
    size_t first = log.find("\r\n", 2);
    size_t second = log.find("\r\n", first + 2);
    if (first == std::string::npos || second == std::string::npos) return log;
    return log.substr(first + 2, second - first - 2);
  }

  TempDir top_;
};

TEST_F(DoorLaunchTest, EachBbsDropFileEndsInTheRightRecord) {
  struct Case {
    const char* bbs;
    const char* file_name;
    std::string bytes;
    std::vector<std::string> options;
    std::string caller;  // line 3 of the record
  } cases[] = {
      {"WWIV 5.9: LF only, lower case, city and state",
       "door.sys",
       drop_file({{2, "38400"},
                  {10, "Ann Smith"},
                  {11, "Reno, NV"},
                  {28, "2"},
                  {29, "9"},
                  {44, "21:17"}},
                 "\n"),
       {"--convert-lf"},
       "Ann Smith,  From: Reno, NV"},
      {"ViSiON/3: UTF-8 names",
       "DOOR.SYS",
       drop_file({{2, "38400"},
                  {10, "Zo\u00eb \u0141ukasz"},
                  {11, "K\u00f6ln"},
                  {28, "0"},
                  {29, "0"},
                  {44, "00:00"}},
                 "\r\n"),
       {"--from-utf8"},
       "Zo\x89 Lukasz,  From: K\x94ln"},
      {"MBSE: a Ctrl-Z after the last line",
       "door.sys",
       drop_file({{2, "19200"}, {10, "Bo Ek"}, {11, "Lund"}, {44, "09:30"}},
                 "\r\n") +
           "\x1a",
       {"--convert-lf", "--from-utf8"},
       "Bo Ek,  From: Lund"},
      {"ENiGMA: CR LF, 57600, 12-hour time",
       "DOOR.SYS",
       drop_file({{2, "57600"},
                  {10, "Cy Doe"},
                  {11, "Ohio"},
                  {28, "0"},
                  {29, "0"},
                  {44, "09:30"}},
                 "\r\n"),
       {},
       "Cy Doe,  From: Ohio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bbs);
    std::filesystem::remove_all(top_ / "node1");
    std::filesystem::remove(top_ / "c/SF/WORK/Tarvine.CFG");
    std::filesystem::remove(top_ / "c/tools/tarvine.log");
    std::filesystem::remove(top_ / "notes.log");
    write_file(top_ / ("node1/" + std::string(c.file_name)), c.bytes);
    testing::ProgramRun run = door(c.options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");  // nothing reaches the caller's line
    EXPECT_EQ(logged_caller(), c.caller);
    // The first run wrote settings that read each node's own drop file.
    EXPECT_TRUE(
        read_file(top_ / "c/SF/WORK/Tarvine.CFG").starts_with(".\r\n50\r\n"));
    EXPECT_NE(read_file(top_ / "notes.log").find("default settings"),
              std::string::npos);
  }
}

// Magicka (a door with stdio = false) runs the door's command line through
// the shell with the node number and the caller's socket added.
TEST_F(DoorLaunchTest, MagickasNodeNumberFindsTheNodesDropFile) {
  write_file(top_ / "node1/door.sys",
             drop_file({{10, "Di Roe"}, {11, "Perth"}}, "\r\n"));
  testing::ProgramRun run = testing::run_program(
      {"/bin/sh", "-c",
       testing::staged_program("keldor-door") +
           " --config none --from-utf8 --drop-dir " + top_.path() +
           "/node%N --drive-c " + top_.path() + "/c --log " + top_.path() +
           "/notes.log 1 5"},
      {"HOME=" + top_.path(), "PATH=/usr/bin:/bin"}, top_.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(logged_caller(), "Di Roe,  From: Perth");
  EXPECT_NE(
      read_file(top_ / "notes.log").find("node " + top_.path() + "/node1:"),
      std::string::npos);
}

// The options every node shares, written once: the BBS's line names only
// the node, keldor-door --check reads the file as the door does, and a file
// another user may write is refused.
TEST_F(DoorLaunchTest, AnOptionsFileGivesWhatEveryNodeShares) {
  write_file(top_ / "node1/door.sys",
             drop_file({{10, "Cy Poe"}, {11, "Oslo"}}, "\r\n"));
  const std::string config = top_ / "door.conf";
  write_file(config, "# every node\ndrive-c " + (top_ / "c") + "\nlog " +
                         (top_ / "notes.log") + "\n");
  ::chmod(config.c_str(), 0644);
  const std::vector<std::string> line = {testing::staged_program("keldor-door"),
                                         "--config", config, "--drop-dir",
                                         top_ / "node1"};
  const std::vector<std::string> env = {"HOME=" + top_.path(),
                                        "PATH=/usr/bin:/bin"};
  testing::ProgramRun run = testing::run_program(line, env, top_.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(logged_caller(), "Cy Poe,  From: Oslo");

  std::vector<std::string> check = line;
  check.push_back("--check");
  run = testing::run_program(check, env, top_.path());
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("ok: options file " + config + " gives --drive-c " +
                            (top_ / "c") + " --log " + (top_ / "notes.log") +
                            " (the command line goes over them)\n"),
            std::string::npos)
      << run.output;

  ::chmod(config.c_str(), 0664);
  std::filesystem::remove(top_ / "c/tools/tarvine.log");
  check.push_back("--log");
  check.push_back(top_ / "refused.log");
  run = testing::run_program(check, env, top_.path());
  const std::string why =
      "the options file " + config +
      " is not read, since another user may change it: " + config +
      " may be written by its group: no run";
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.output.starts_with("keldor-door: " + why)) << run.output;
  EXPECT_NE(read_file(top_ / "refused.log").find(why), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(top_ / "c/tools/tarvine.log"));

  // A wrong line is told in the notes file the file's good lines name.
  write_file(config, "# every node\ndrive-c " + (top_ / "c") + "\nlog " +
                         (top_ / "notes.log") + "\ndrive_c /srv/c\n");
  ::chmod(config.c_str(), 0644);
  const std::string wrong = config + " line 4: unknown argument: --drive_c";
  for (bool checking : {false, true}) {
    std::filesystem::remove(top_ / "notes.log");
    std::vector<std::string> argv = line;
    if (checking) argv.push_back("--check");
    run = testing::run_program(argv, env, top_.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(
        run.output,
        checking ? "keldor-door: " + wrong + " (keldor-door --help)\n" : "");
    EXPECT_NE(read_file(top_ / "notes.log").find(wrong), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(top_ / "c/tools/tarvine.log"));
}

// Started without a controlling terminal (Magicka's stdio = false), and
// with standard error a pipe (Synchronet's): a --screen of /dev/tty leads
// nowhere, and one of /dev/stderr to the caller's line, and the notes say
// which, plainly; the record is kept.
TEST_F(DoorLaunchTest, AScreenThatLeadsNowhereOrToTheCallersPipeSaysSo) {
  if (!std::filesystem::exists("/usr/bin/setsid")) {
    GTEST_SKIP() << "needs /usr/bin/setsid, to start the door without a "
                    "controlling terminal";
  }
  write_file(top_ / "node1/door.sys", drop_file({{10, "Bo Li"}}, "\r\n"));
  struct Case {
    const char* screen;
    const char* note;
  } cases[] = {
      {"/dev/tty",
       ": Disk not ready (this program has no controlling terminal: the BBS "
       "starts it without one, so /dev/tty leads nowhere; give a file, a "
       "FIFO or none)"},
      {"/dev/stderr",
       " leads to the caller's line (standard input, output or error, or "
       "the controlling terminal): drawing nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    std::filesystem::remove(top_ / "notes.log");
    std::filesystem::remove(top_ / "c/tools/tarvine.log");
    testing::ProgramRun run = testing::run_program(
        {"/usr/bin/setsid", "-w", testing::staged_program("keldor-door"),
         "--config", "none", "--drop-dir", top_ / "node1", "--drive-c",
         top_ / "c", "--log", top_ / "notes.log", "--screen", c.screen},
        {"HOME=" + top_.path(), "PATH=/usr/bin:/bin"}, top_.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(testing::without_note_stamps(read_file(top_ / "notes.log"))
                  .find("keldor node " + (top_ / "node1") + ": KELDOR_SCREEN " +
                        c.screen + c.note + "\n"),
              std::string::npos)
        << read_file(top_ / "notes.log");
    EXPECT_EQ(logged_caller().substr(0, 5), "Bo Li");
  }
}

TEST_F(DoorLaunchTest, AnExistingSettingsFileIsNeverTouched) {
  std::string mine =
      testing::dos_lines({".", "50", "L", "1", "good", "2", "close", "3",
                          "suspended", "C:\\SFEXTRAN.LST"});
  write_file(top_ / "c/SF/WORK/Tarvine.CFG", mine);
  write_file(
      top_ / "node1/DOOR.SYS",
      drop_file({{10, "Al"}, {11, "Here"}, {28, "0"}, {29, "9"}}, "\r\n"));
  testing::ProgramRun run = door({});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(top_ / "c/SF/WORK/Tarvine.CFG"), mine);
  EXPECT_EQ(logged_caller(), "Al,  From: Here");
  EXPECT_EQ(read_file(top_ / "c/SFEXTRAN.LST"), "\r\nsuspended\r\n");
}

// A door's standard output and error are the caller's line under most
// BBSes: a command line the door cannot read is told in the notes, whole,
// wherever --log stands on it, and on standard error only to a sysop who
// added --check.
TEST_F(DoorLaunchTest, WrongOptionsAreToldInTheNotesNotOnTheCallersLine) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
    std::string node;  // the node the notes name, "" for none
  } cases[] = {
      {{"--speed", "--log", top_ / "notes.log"},
       "unknown argument: --speed",
       ""},
      {{"--log", top_ / "notes.log"}, "no drop-file directory given", ""},
      // The node the line names is named, wherever the mistake stands.
      {{"--speed", "9600", "--log", top_ / "notes.log", "--drop-dir",
        top_ / "node1"},
       "unknown argument: --speed",
       top_ / "node1"},
      // As Magicka runs it: the node and the caller's socket end the line.
      {{"--speed", "9600", "--log", top_ / "notes.log", "--drop-dir",
        top_ / "node%N", "1", "5"},
       "unknown argument: --speed",
       top_ / "node1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    for (bool check : {false, true}) {
      std::filesystem::remove(top_ / "notes.log");
      std::vector<std::string> argv = {testing::staged_program("keldor-door"),
                                       "--config", "none"};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      if (check) argv.insert(argv.begin() + 1, "--check");
      testing::ProgramRun run =
          testing::run_on_terminal(argv, {"HOME=" + top_.path()}, top_.path());
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.output, check ? "keldor-door: " + std::string(c.error) +
                                        " (keldor-door --help)\r\n"
                                  : "");
      // The whole usage is the sysop's, in the notes.
      std::string notes =
          testing::without_note_stamps(read_file(top_ / "notes.log"));
      const std::string said =
          "keldor-door" + (c.node.empty() ? "" : " node " + c.node) + ": ";
      EXPECT_TRUE(
          notes.starts_with(said + c.error + "\n" + said +
                            "Usage: keldor-door --drop-dir DIR [--drive-c DIR] "
                            "[--screen PATH|none]\n"))
          << notes;
      EXPECT_NE(notes.find("[--config FILE|none]\n" + said +
                           "                   [NODE [SOCKET]]\n"),
                std::string::npos)
          << notes;
    }
  }
}

// A --drop-dir that is not there (a BBS that names its node directories
// otherwise) is named as the cause, and --check says so too.
TEST_F(DoorLaunchTest, AMissingDropDirectoryIsNamed) {
  for (bool check : {false, true}) {
    std::filesystem::remove(top_ / "notes.log");
    std::vector<std::string> argv = {testing::staged_program("keldor-door"),
                                     "--config",
                                     "none",
                                     "--drop-dir",
                                     top_ / "tmp/1",
                                     "--drive-c",
                                     top_ / "c",
                                     "--log",
                                     top_ / "notes.log"};
    if (check) argv.push_back("--check");
    testing::ProgramRun run =
        testing::run_program(argv, {"HOME=" + top_.path()}, top_.path());
    const std::string why = "the drop-file directory " + (top_ / "tmp/1") +
                            " cannot be used (No such file or directory): no "
                            "run; give --drop-dir the directory the BBS "
                            "writes the node's drop file to";
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, check ? "keldor-door: " + why + "\n" : "");
    EXPECT_NE(
        testing::without_note_stamps(read_file(top_ / "notes.log")).find(why),
        std::string::npos);
  }
}

// The door as the BBSes run it: standard input, output and error on a
// pseudo-terminal that is the caller's line.
class DoorOnTerminalTest : public DoorLaunchTest {
 protected:
  testing::ProgramRun door_on_terminal(const std::string& drive) {
    return testing::run_on_terminal(
        {testing::staged_program("keldor-door"), "--config", "none",
         "--drop-dir", top_ / "node1", "--drive-c", drive, "--log",
         top_ / "notes.log"},
        {"HOME=" + top_.path(), "PATH=/usr/bin:/bin"}, top_.path());
  }
  std::string notes() {
    return testing::without_note_stamps(read_file(top_ / "notes.log"));
  }
  std::string node_note(const std::string& program, const std::string& text) {
    return program + " node " + (top_ / "node1") + ": " + text + "\n";
  }
};

TEST_F(DoorOnTerminalTest, ADriveWhoseParentsAreMissingGetsItsRecord) {
  write_file(top_ / "node1/door.sys", drop_file({{10, "Ann Smith"}}, "\r\n"));
  testing::ProgramRun run = door_on_terminal(top_ / "srv/bbs/c");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(read_file(top_ / "srv/bbs/c/tools/tarvine.log").find("Ann Smith"),
            std::string::npos);
  for (const char* dir : {"srv", "srv/bbs"}) {
    EXPECT_NE(notes().find(node_note(
                  "keldor-door",
                  "made the directory " + (top_ / dir) + ", above drive C:")),
              std::string::npos)
        << notes();
  }
}

// Under a BBS the controlling terminal, and the terminal of standard input
// and error, are the caller's line: a --screen that leads there by any name
// draws nothing there, and says so.
TEST_F(DoorOnTerminalTest, AScreenOnTheCallersLineByAnyNameIsRefused) {
  write_file(top_ / "node1/door.sys", drop_file({{10, "Ann Smith"}}, "\r\n"));
  for (const char* screen : {"/dev/tty", "/dev/stderr", "/proc/self/fd/0"}) {
    SCOPED_TRACE(screen);
    std::filesystem::remove(top_ / "notes.log");
    testing::ProgramRun run = testing::run_on_terminal(
        {testing::staged_program("keldor-door"), "--config", "none",
         "--drop-dir", top_ / "node1", "--drive-c", top_ / "c", "--log",
         top_ / "notes.log", "--screen", screen},
        {"HOME=" + top_.path(), "PATH=/usr/bin:/bin"}, top_.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(notes().find(std::string("KELDOR_SCREEN ") + screen +
                           " leads to the caller's line (standard input, "
                           "output or error, or the controlling terminal): "
                           "drawing nowhere"),
              std::string::npos)
        << notes();
  }
  EXPECT_NE(read_file(top_ / "c/tools/tarvine.log").find("Ann Smith"),
            std::string::npos);
}

// Drive C: under a directory another user made first, in a directory anyone
// may write (/tmp): their tree, their links. No run, a note that names the
// part and its owner, and --check fails with the same reason.
TEST_F(DoorOnTerminalTest, ADriveUnderAnotherUsersDirectoryIsRefused) {
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to make another user's files";
  write_file(top_ / "node1/door.sys", drop_file({{10, "Ann Smith"}}, "\r\n"));
  std::filesystem::create_directories(top_ / "tmp/X/c/tools");
  ::chmod((top_ / "tmp").c_str(), 01777);
  for (const char* theirs : {"tmp/X", "tmp/X/c", "tmp/X/c/tools"}) {
    ASSERT_EQ(::chown((top_ / theirs).c_str(), other, other), 0);
  }
  write_file(top_ / "private", "root's own\n");
  std::filesystem::create_symlink(top_ / "private",
                                  top_ / "tmp/X/c/tools/tarvine.log");
  testing::ProgramRun run = door_on_terminal(top_ / "tmp/X/c");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(read_file(top_ / "private"), "root's own\n");
  const std::string why = (top_ / "tmp/X") + " is a directory of user " +
                          std::to_string(other) + "'s";
  EXPECT_NE(notes().find("lies on a path another user may change: " + why),
            std::string::npos)
      << notes();
  testing::ProgramRun check = testing::run_program(
      {testing::staged_program("keldor-door"), "--config", "none", "--drop-dir",
       top_ / "node1", "--drive-c", top_ / "tmp/X/c", "--log",
       top_ / "notes.log", "--check"},
      {"HOME=" + top_.path(), "PATH=/usr/bin:/bin"}, top_.path());
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_NE(check.output.find("failure: drive C: lies on a path another user "
                              "may change: " +
                              why),
            std::string::npos)
      << check.output;
}

TEST_F(DoorOnTerminalTest, TheFirstCallOnAnEmptyDriveWritesItsRecord) {
  std::filesystem::create_directories(top_ / "fresh");
  write_file(
      top_ / "node1/door.sys",
      drop_file({{2, "38400"}, {10, "Ann Smith"}, {11, "Reno, NV"}}, "\n"));
  testing::ProgramRun run = door_on_terminal(top_ / "fresh");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output, "");  // not a byte on the caller's line
  std::string log = read_file(top_ / "fresh/tools/tarvine.log");
  EXPECT_NE(log.find("\r\nAnn Smith,  From: Reno, NV\r\n"), std::string::npos)
      << log;
  std::string said = notes();
  for (const char* text :
       {"made the directory C:\\SF (", "made the directory C:\\SF\\WORK (",
        "made the directory c:\\trash (", "made the directory c:\\tools (",
        "wrote the default settings file C:\\SF\\WORK\\Tarvine.CFG",
        "converted DOOR.SYS: LF to CR LF line ends"}) {
    EXPECT_NE(said.find("keldor-door node " + (top_ / "node1") + ": " + text),
              std::string::npos)
        << text << " not in:\n"
        << said;
  }
}

TEST_F(DoorOnTerminalTest, WhatGoesWrongIsInTheNotesNotOnTheCallersLine) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string note;
  } cases[] = {
      {"no drop file", [] {},
       node_note("keldor", "File not found: .\\DOOR.SYS")},
      {"APPENDIT fails",
       [&] {
         write_file(top_ / "node1/DOOR.SYS", drop_file({}, "\r\n"));
         std::filesystem::create_directories(top_ / "c/tools/tarvine.log");
       },
       // What the command printed, the command, and what it cost.
       node_note("keldor",
                 "Path/File access error: c:\\tools\\tarvine.log: appendit "
                 "c:\\trash\\tmp.tmp c:\\tools\\tarvine.log (the record "
                 "was not appended)")},
      {"a drop file from an earlier call",
       [&] {
         write_file(top_ / "node1/DOOR.SYS", drop_file({}, "\r\n"));
         auto written = std::filesystem::file_time_type::clock::now() -
                        std::chrono::minutes(3 * 60 + 12);
         std::filesystem::last_write_time(top_ / "node1/DOOR.SYS", written);
       },
       node_note("keldor-door",
                 "DOOR.SYS was written 3 h 12 min ago: is the BBS set to "
                 "write DOOR.SYS for this door?")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(top_ / "node1");
    std::filesystem::create_directories(top_ / "node1");
    std::filesystem::remove_all(top_ / "c/tools");
    std::filesystem::remove(top_ / "notes.log");
    c.make();
    testing::ProgramRun run = door_on_terminal(top_ / "c");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(notes().find(c.note), std::string::npos) << notes();
  }
}

// Notes never vanish: where the system log takes none, or the --log file
// cannot be written, they are in $HOME/.keldor/notes.log, the first saying
// why.
TEST_F(DoorLaunchTest, NotesNoOneTakesAreInTheFallbackFile) {
  struct Case {
    const char* name;
    std::vector<std::string> log_args;
    const char* why;
  } cases[] = {
      {"a --log in a directory that does not exist",
       {"--log", top_ / "no-such-dir/notes.log"},
       "the notes file {top}/no-such-dir/notes.log cannot be written (No such "
       "file or directory); its notes are written here"},
      {"no system log listening",
       {},
       "the system log takes no notes; its notes are written here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.log_args.empty() && testing::file_exists("/dev/log")) {
      continue;  // a system log may be listening here
    }
    std::filesystem::remove_all(top_ / ".keldor");
    std::vector<std::string> argv = {testing::staged_program("keldor-door"),
                                     "--config",
                                     "none",
                                     "--drop-dir",
                                     top_ / "node1",
                                     "--drive-c",
                                     top_ / "c"};
    argv.insert(argv.end(), c.log_args.begin(), c.log_args.end());
    std::filesystem::create_directories(top_ / "node1");
    // Two runs, each of two programs.
    for (int call = 0; call < 2; ++call) {
      testing::ProgramRun run = testing::run_program(
          argv, {"HOME=" + top_.path(), "PATH=/usr/bin:/bin"}, top_.path());
      EXPECT_EQ(run.output, "");
    }
    std::string notes =
        testing::without_note_stamps(read_file(top_ / ".keldor/notes.log"));
    std::string why = c.why;
    if (size_t at = why.find("{top}"); at != std::string::npos) {
      why.replace(at, 5, top_.path());
    }
    // The first note there, the door's or keldor's, says why, and no other.
    std::string first = notes.substr(0, notes.find('\n'));
    EXPECT_TRUE(first.ends_with("node " + (top_ / "node1") + ": " + why))
        << notes;
    EXPECT_EQ(notes.find(why), notes.rfind(why)) << notes;
    // keldor's own failure, after the door's notes.
    EXPECT_NE(notes.find("keldor node " + (top_ / "node1") +
                         ": File not found: .\\DOOR.SYS\n"),
              std::string::npos)
        << notes;
  }
}

// The door does keldor's run in its own process: the run, and each program
// it starts, see the environment the door gives and the node's directory as
// the current one, never the BBS's. The BBS's environment here names
// another drive C: and an interpreter that runs nothing; the band message's
// APP.TXT, a name of the current directory, is appended by the appendit
// beside the door, in the run's process, or by a sysop's APPENDIT that the
// interpreter starts.
TEST_F(DoorLaunchTest, TheRunSeesTheDoorsEnvironmentInTheNodesDirectory) {
  const std::string sysop = top_ / "sysop";
  const std::string seen = top_ / "seen";
  write_file(sysop + "/APPENDIT",
             "#!/bin/sh\n{ pwd; echo \"$KELDOR_DRIVE_C $COMSPEC\"; } >> " +
                 seen + "\nexec " + testing::staged_program("appendit") +
                 " \"$@\"\n");
  ::chmod((sysop + "/APPENDIT").c_str(), 0755);
  struct Case {
    const char* name;
    const char* programs;  // installed together, nothing else beside them
    bool appendit_beside;
  } cases[] = {
      {"the appendit beside the door, in the run's process", "all", true},
      {"a sysop's APPENDIT, started by the interpreter", "no-appendit", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bin = top_ / c.programs;
    std::filesystem::create_directories(bin);
    std::vector<std::string> names = {"keldor-door", "keldor-command"};
    if (c.appendit_beside) names.push_back("appendit");
    for (const std::string& name : names) {
      std::filesystem::copy_file(testing::staged_program(name),
                                 bin + "/" + name);
    }
    std::filesystem::remove(top_ / "c/tools/tarvine.log");
    std::filesystem::remove(top_ / "c/SFEXTRAN.LST");
    std::filesystem::remove(seen);
    write_file(top_ / "c/SF/WORK/Tarvine.CFG",
               testing::dos_lines({".", "50", "C:\\TOOLS\\TARVINE.LOG", "5",
                                   "Good ratio", "10", "Close ratio", "20",
                                   "Suspended", "C:\\SFEXTRAN.LST"}));
    write_file(top_ / "node1/DOOR.SYS", testing::sample_caller("1", "12"));
    testing::ProgramRun run = testing::run_program(
        {bin + "/keldor-door", "--config", "none", "--drop-dir", top_ / "node1",
         "--drive-c", top_ / "c", "--log", top_ / "notes.log"},
        {"HOME=" + top_.path(), "PATH=" + sysop + ":/usr/bin:/bin",
         "KELDOR_DRIVE_C=" + (top_ / "elsewhere"), "COMSPEC=/bin/true"},
        top_.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(
        testing::is_sample_records(read_file(top_ / "c/tools/tarvine.log"), 1));
    EXPECT_EQ(read_file(top_ / "c/SFEXTRAN.LST"), "\r\nGood ratio\r\n");
    const std::string started = (top_ / "node1") + "\n" + (top_ / "c") + " " +
                                bin + "/keldor-command\n";
    EXPECT_EQ(testing::file_exists(seen) ? read_file(seen) : "",
              c.appendit_beside ? "" : started + started);
  }
}

}  // namespace
}  // namespace keldor
