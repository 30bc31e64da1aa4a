#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/host_error.h"
#include "host/process.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::RecordingScreen;
using testing::row_text;

using testing::read_file;
using testing::TestDrive;
using testing::write_file;

// The script pays no heed to its arguments, so the line given to run matters only where a test
// looks at what is relayed. The mode is needed because the host starts only files with execute
// permission.
std::string write_interpreter(const TestDrive& drive, const std::string& body) {
  std::string path = drive / "COMMAND.COM";
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The node's directory is checked once, and the run enters the directory
// checked, even when another directory is put at its name in between: a
// BBS's callers may write the directory above it.
TEST(ProcessTest, TheRunEntersTheNodeDirectoryCheckedNotWhatIsAtItsName) {
  TestDrive drive;
  std::filesystem::create_directory(drive / "node");
  write_file(drive / "node/DOOR.SYS", "checked");
  write_file(drive / "a file", "");
  struct Case {
    const char* path;
    int error;
  } cases[] = {{"node", 0},
               {"missing", ENOENT},
               {"a file", ENOTDIR},
               {"a file/node", ENOTDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DirectoryWalk opened = open_ground_to_enter(drive / c.path);
    EXPECT_EQ(opened.error, c.error);
    EXPECT_EQ(opened.dir == nullptr, c.error != 0);
  }
  DirectoryWalk node = open_ground_to_enter(drive / "node");
  ASSERT_TRUE(node.dir);
  std::filesystem::rename(drive / "node", drive / "checked");
  std::filesystem::create_directory(drive / "node");
  write_file(drive / "node/DOOR.SYS", "swapped in");

  Fd before(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(before);
  char** const environment = environ;
  std::vector<std::string_view> kept;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    kept.emplace_back(*entry);
  }
  const int error = ready_to_run_in_place(node.dir, kept, {"KELDOR_RAN=here"});
  const std::string read = read_file("DOOR.SYS");
  const char* ran = ::getenv("KELDOR_RAN");
  const std::string ran_text = ran != nullptr ? ran : "";
  ASSERT_EQ(::fchdir(before.get()), 0);
  environ = environment;
  EXPECT_EQ(error, 0);
  EXPECT_EQ(read, "checked");
  EXPECT_EQ(ran_text, "here");
}

TEST(ProcessTest, InterpreterGetsComspecSlashCAndTheLineAsOneArgument) {
  TestDrive drive;
  std::filesystem::copy(KELDOR_RECORDER, drive / "RECORD.EXE");
  ::setenv("KELDOR_RECORD", (drive / "argv.txt").c_str(), 1);
  TextConsole console;
  console.clear_screen();
  RecordingScreen screen;
  // The lower-case name has to find RECORD.EXE on the drive, while argv[0] must stay spelled as it
  // is here.
  InterpreterRunner runner("c:\\record.exe", drive.files(), console, screen);
  // The double blank, the ">", the "|" and the quotes would each be lost or changed if anything
  // split the line or handed it to a shell on the way.
  runner.run("appendit a  b > c | \"d\"");
  ::unsetenv("KELDOR_RECORD");
  EXPECT_EQ(testing::read_file(drive / "argv.txt"),
            "c:\\record.exe|/C|appendit a  b > c | \"d\"|\n");
  EXPECT_EQ(row_text(console, 1, 1, 8), "recorded");
}

// The interpreter installed beside the program is never started for what it
// would do without starting another program; anything else it starts as
// always, and what is printed is the same either way.
TEST(ProcessTest, TheSystemsOwnInterpreterIsStartedOnlyForAnotherProgram) {
  TestDrive drive;
  std::filesystem::copy(KELDOR_RECORDER, drive / "RECORD.EXE");
  std::filesystem::create_directories(drive / "bin");
  for (const char* name : {"bin/appendit", "bin/other"}) {
    write_file(drive / name, "#!/bin/sh\n");
    ::chmod((drive / name).c_str(), 0755);
  }
  write_file(drive / "trash/tmp.tmp", "record\r\n");
  write_file(drive / "tools/tarvine.log", "old\r\n");
  ::setenv("KELDOR_RECORD", (drive / "argv.txt").c_str(), 1);
  // The cases share one drive and must run in this order: the first needs tmp.tmp, the third
  // deletes it, and the fourth expects it gone.
  struct Case {
    const char* line;
    const char* printed;  // relayed; "" for nothing
    bool started;
  } cases[] = {
      {"APPENDIT c:\\trash\\tmp.tmp c:\\tools\\tarvine.log", "", false},
      {"APPENDIT c:\\trash\\none c:\\tools\\tarvine.log",
       "File not found: c:\\trash\\none\r\n", false},
      {"DEL c:\\trash\\tmp.tmp", "", false},
      {"DEL c:\\trash\\tmp.tmp", "File not found\r\n", false},
      {"OTHER x", "recorded\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Removed before each case, so that finding the file afterwards means this very case started
    // the interpreter.
    std::filesystem::remove(drive / "argv.txt");
    TextConsole console;
    console.clear_screen();
    RecordingScreen screen;
    std::string relayed;
    // The last argument names the interpreter's own file, the append program and the search
    // directory; the other tests leave it out and so start the interpreter for every line.
    InterpreterRunner runner(
        "c:\\record.exe", drive.files(), console, screen,
        [&](std::string_view, std::string_view printed) { relayed = printed; },
        {drive / "RECORD.EXE", drive / "bin/appendit", drive / "bin"});
    runner.run(c.line);
    EXPECT_EQ(relayed, c.printed);
    EXPECT_EQ(testing::file_exists(drive / "argv.txt"), c.started);
    // Shown on the screen as a started command's output is.
    if (*c.printed != '\0') {
      EXPECT_EQ(row_text(console, 1, 1, 4), std::string(c.printed, 4));
    }
  }
  ::unsetenv("KELDOR_RECORD");
  // One added record shows that the first APPENDIT took effect once and that the failed one left
  // the log alone.
  EXPECT_EQ(testing::read_file(drive / "tools/tarvine.log"),
            "old\r\nrecord\r\n");
  EXPECT_FALSE(testing::file_exists(drive / "trash/tmp.tmp"));
}

// A run's lines ask after the same programs; each still finds the one its
// own command word names: the name as written first, in its own case.
TEST(ProcessTest, EachLineOfARunFindsTheProgramItsWordNames) {
  TestDrive drive;
  std::filesystem::copy(KELDOR_RECORDER, drive / "RECORD.EXE");
  std::filesystem::create_directories(drive / "bin");
  // The sysop's own APPENDIT beside the system's appendit.
  for (const char* name : {"bin/appendit", "bin/APPENDIT"}) {
    write_file(drive / name, "#!/bin/sh\n");
    ::chmod((drive / name).c_str(), 0755);
  }
  write_file(drive / "trash/tmp.tmp", "record\r\n");
  write_file(drive / "tools/tarvine.log", "");
  ::setenv("KELDOR_RECORD", (drive / "argv.txt").c_str(), 1);
  TextConsole console;
  console.clear_screen();
  RecordingScreen screen;
  InterpreterRunner runner(
      "c:\\record.exe", drive.files(), console, screen, {},
      {drive / "RECORD.EXE", drive / "bin/appendit", drive / "bin"});
  struct Case {
    const char* word;
    bool started;
  } cases[] = {{"APPENDIT", true},
               {"appendit", false},
               {"APPENDIT", true},
               {"Appendit", false},
               {"appendit", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::filesystem::remove(drive / "argv.txt");
    runner.run(std::string(c.word) +
               " c:\\trash\\tmp.tmp c:\\tools\\tarvine.log");
    EXPECT_EQ(testing::file_exists(drive / "argv.txt"), c.started);
  }
  ::unsetenv("KELDOR_RECORD");
  EXPECT_EQ(testing::read_file(drive / "tools/tarvine.log"),
            "record\r\nrecord\r\nrecord\r\n");
}

TEST(ProcessTest, OutputIsWrittenIntoTheConsoleAtTheCursor) {
  TestDrive drive;
  // One line goes to standard output with "\r\n", the other to standard error with a bare "\n", to
  // show that both streams arrive and both endings start a new line at column 1.
  write_interpreter(drive, "printf 'out\\r\\n'\nprintf 'err\\n' >&2\n");
  TextConsole console;
  console.clear_screen();
  console.move_to(10, 1);
  RecordingScreen screen;
  InterpreterRunner runner("C:\\COMMAND.COM", drive.files(), console, screen);
  runner.run("x");
  EXPECT_EQ(row_text(console, 10, 1, 4), "out ");
  EXPECT_EQ(row_text(console, 11, 1, 4), "err ");
  // Two lines printed from row 10 leave the cursor on row 12.
  EXPECT_EQ(console.row(), 12);
  // Shown while it runs, hidden after.
  ASSERT_GE(screen.cursor_states.size(), 2u);
  // The first state comes from the flush made before the command is started.
  EXPECT_TRUE(screen.cursor_states.front());
  EXPECT_FALSE(screen.cursor_states.back());
}

TEST(ProcessTest, WhatACommandPrintedIsRelayedOnceItHasEnded) {
  TestDrive drive;
  write_interpreter(drive, "printf 'out\\r\\n'\nprintf 'err\\n' >&2\n");
  TextConsole console;
  console.clear_screen();
  // The relay must work alike whether or not a screen is present.
  for (bool present : {true, false}) {
    RecordingScreen screen;
    screen.is_present = present;
    std::vector<std::string> relayed;
    InterpreterRunner runner(
        "C:\\COMMAND.COM", drive.files(), console, screen,
        [&](std::string_view command_line, std::string_view printed) {
          relayed.emplace_back(std::string(command_line) + "|" +
                               std::string(printed));
        });
    runner.run("x y");
    // A single entry shows one call for the whole run, with both streams in it. The bare "\n" is
    // relayed unchanged, however the console shows it.
    EXPECT_EQ(relayed, std::vector<std::string>{"x y|out\r\nerr\n"});
  }
}

TEST(ProcessTest, DefaultInterpreterIsCommandComInTheDriveRoot) {
  TestDrive drive("node");
  write_interpreter(drive, "echo ran\n");
  TextConsole console;
  console.clear_screen();
  RecordingScreen screen;
  // An empty interpreter name stands for COMMAND.COM in the drive's root.
  InterpreterRunner runner("", drive.files(), console, screen);
  runner.run("x");
  EXPECT_EQ(row_text(console, 1, 1, 3), "ran");
}

TEST(ProcessTest, ABackgroundProgramHoldingTheOutputDoesNotHoldTheRun) {
  TestDrive drive;
  write_interpreter(drive, "echo started\nsleep 30 &\necho $! > '" +
                               drive / "holder.pid" + "'\nexit 0\n");
  TextConsole console;
  console.clear_screen();
  RecordingScreen screen;
  InterpreterRunner runner("C:\\COMMAND.COM", drive.files(), console, screen);
  runner.run("x");
  EXPECT_EQ(row_text(console, 1, 1, 7), "started");
  // The run is over while the program that holds its output still runs.
  const pid_t holder = std::stoi(read_file(drive / "holder.pid"));
  EXPECT_EQ(::kill(holder, 0), 0);
  ::kill(holder, SIGKILL);
}

TEST(ProcessTest, InterpreterThatCannotStartIsIllegalFunctionCall) {
  TestDrive drive;
  TextConsole console;
  RecordingScreen screen;
  // A DOS path with no file, the default name on a drive without COMMAND.COM, and a host path that
  // does not exist must all give the same failure text.
  for (std::string comspec : {"C:\\MISSING.COM", "", "/nonexistent/sh"}) {
    InterpreterRunner runner(comspec, drive.files(), console, screen);
    try {
      runner.run("x");
      // Reached only when run returns without throwing.
      ADD_FAILURE() << comspec << " started";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), "Illegal function call") << comspec;
    }
  }
  // A file that is not a program.
  write_file(drive / "COMMAND.COM", "not a program");
  ::chmod((drive / "COMMAND.COM").c_str(), 0644);
  // The file is there this time but has no execute permission, so finding it is not enough.
  InterpreterRunner runner("", drive.files(), console, screen);
  EXPECT_THROW(runner.run("x"), Failure);
}

// The interpreter is checked on the descriptor it is started by: whatever
// is put at its name afterwards, a run's later commands start the file
// checked for its first.
TEST(ProcessTest, TheInterpreterStartedIsTheFileChecked) {
  TestDrive drive;
  write_interpreter(drive, "echo checked\n");
  TextConsole console;
  RecordingScreen screen;
  InterpreterRunner runner("C:\\COMMAND.COM", drive.files(), console, screen);
  for (const char* line : {"first", "second"}) {
    console.clear_screen();
    runner.run(line);
    EXPECT_EQ(row_text(console, 1, 1, 7), "checked") << line;
    write_file(drive / "COMMAND.NEW", "#!/bin/sh\necho swapped\n");
    ::chmod((drive / "COMMAND.NEW").c_str(), 0755);
    std::filesystem::rename(drive / "COMMAND.NEW", drive / "COMMAND.COM");
  }
}

// Only a regular file this user may run is opened to be started; a link is
// followed, as a search path's programs are often links.
TEST(ProcessTest, OnlyAFileThisUserMayRunOpensAsAProgram) {
  TestDrive drive;
  write_file(drive / "program", "#!/bin/sh\n");
  ::chmod((drive / "program").c_str(), 0755);
  write_file(drive / "text", "#!/bin/sh\n");
  ::chmod((drive / "text").c_str(), 0644);
  std::filesystem::create_directory(drive / "dir");
  ::chmod((drive / "dir").c_str(), 0755);
  std::filesystem::create_symlink(drive / "program", drive / "link");
  struct Case {
    const char* name;
    int error;  // 0 when it opens
  } cases[] = {
      {"program", 0},  {"link", 0},         {"text", EACCES},
      {"dir", EACCES}, {"missing", ENOENT},
  };
  for (const Case& c : cases) {
    int error = 0;
    Fd program = open_program(drive / c.name, error);
    EXPECT_EQ(static_cast<bool>(program), c.error == 0) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(ProcessTest, AKilledInterpreterIsLikeAnyFailedCommand) {
  TestDrive drive;
  // The shell kills itself after printing, so it ends by a signal and not with an exit status. The
  // run must still return normally and keep what was printed before.
  write_interpreter(drive, "echo dying\nkill -KILL $$\n");
  TextConsole console;
  console.clear_screen();
  RecordingScreen screen;
  InterpreterRunner runner("C:\\COMMAND.COM", drive.files(), console, screen);
  runner.run("x");
  EXPECT_EQ(row_text(console, 1, 1, 5), "dying");
}

}  // namespace
}  // namespace keldor
