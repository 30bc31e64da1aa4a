// Runs the Windows programs under Wine from this POSIX host, where a test
// can own the console: Wine on a pseudo-terminal is the sysop's console
// window, and libvterm reads back what the programs draw. Built when the
// Windows build's programs are named (KELDOR_WINDOWS_STAGE).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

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

// This machine's path as Wine's programs see it.
std::string on_wine(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

void lay_out(const std::string& drive) {
  write_file(drive + "/sf/work/Tarvine.CFG",
             dos_lines({"C:\\SF", "50", "L", "5", "Good ratio", "10", "c", "20",
                        "s", "C:\\SFEXTRAN.LST"}));
  write_file(drive + "/sf/DOOR.SYS", door_sys({{2, "38400"},
                                               {10, "JOHN Q. PUBLIC"},
                                               {11, "SPRINGFIELD, IL"},
                                               {28, "1"},
                                               {29, "12"},
                                               {44, "14:05"}}));
  fs::create_directories(drive + "/trash");
  fs::create_directories(drive + "/tools");
  fs::create_directories(drive + "/node1");
}

// True when Wine's 64-bit loader is here, where scripts/wine64.sh looks.
bool wine_is_here() {
  return ::access("/usr/lib/wine/wine64", X_OK) == 0 ||
         testing::run_program({"/bin/sh", "-c", "command -v wine64"},
                              {"PATH=/usr/bin:/bin"}, "/")
                 .exit_status == 0;
}

struct ConsoleRun {
  bool ended = false;
  std::string shown;  // what reached the terminal
  int typed = 0;      // keys typed while the run went on
};

// Runs keldor-door.exe under Wine, drive C: mapped onto `drive`, the bar
// drawn on `screen` (CONOUT$ for the console), on a terminal of 80x25 that
// is its console, and types `keys` once the run has drawn its first bytes.
// Once only: Wine starts a program by forking the one that starts it, and
// a Ctrl-C that Wine delivers at that moment can leave the forked copy
// waiting for ever, which is Wine's doing, not the program's. Through the
// door, as a BBS starts it: Wine gives a program started from here its own
// COMSPEC, C:\windows\system32\cmd.exe, whatever it is given, and the door
// sets the keldor-command.exe beside it.
ConsoleRun run_on_wine_console(const std::string& drive,
                               const std::string& screen,
                               const std::string& keys) {
  std::vector<std::string> env = {"HOME=" + std::string(::getenv("HOME")),
                                  "PATH=/usr/bin:/bin", "WINEDEBUG=-all",
                                  "TERM=xterm", "LANG=C.UTF-8"};
  std::vector<std::string> args = {
      KELDOR_SOURCE_DIR "/scripts/wine64.sh",
      on_wine(std::string(KELDOR_WINDOWS_STAGE) + "/keldor-door.exe"),
      "--drop-dir",
      on_wine(drive + "/node1"),
      "--drive-c",
      on_wine(drive),
      "--log",
      on_wine(drive + "/notes.log"),
      "--screen",
      screen};
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir((drive + "/node1").c_str()) != 0) ::_exit(126);
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ConsoleRun run;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool open = true;
  while (!run.ended && std::chrono::steady_clock::now() < give_up) {
    pollfd ready{master, POLLIN, 0};
    if (open && ::poll(&ready, 1, 5) > 0) {
      char buffer[4096];
      ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        run.shown.append(buffer, static_cast<size_t>(got));
      } else {
        open = false;  // the console has gone with its last program
      }
    } else if (!open) {
      ::usleep(5000);
    }
    if (open && !keys.empty() && !run.shown.empty() && run.typed < 1 &&
        ::write(master, keys.data(), keys.size()) > 0) {
      ++run.typed;
    }
    int status = 0;
    run.ended = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  ::close(master);
  if (!run.ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return run;
}

TEST(WineConsoleTest, CtrlCOnTheSysopsConsoleDoesNotCostTheRecord) {
  if (!wine_is_here()) {
    GTEST_SKIP() << "needs Wine's 64-bit loader (Debian's wine64)";
  }
  TempDir top;
  std::string drive = top / "c";
  lay_out(drive);
  for (int run = 1; run <= 2; ++run) {
    // The bar is drawn on the console, so the keys come while keldor runs.
    ConsoleRun console = run_on_wine_console(drive, "CONOUT$", "\x03");
    ASSERT_TRUE(console.ended);
    EXPECT_GT(console.typed, 0) << "no Ctrl-C was typed during the run";
    EXPECT_TRUE(testing::is_sample_records(
        read_file(drive + "/tools/tarvine.log"), run));
    std::string messages;
    for (int i = 0; i < run; ++i) messages += "\r\nGood ratio\r\n";
    EXPECT_EQ(read_file(drive + "/SFEXTRAN.LST"), messages);
    EXPECT_FALSE(testing::file_exists(drive + "/trash/tmp.tmp"));
    EXPECT_FALSE(testing::file_exists(drive + "/node1/APP.TXT"));
  }
}

TEST(WineConsoleTest, TheStatusBarReadsBackAsTheLinuxProgramDrawsIt) {
  if (!wine_is_here()) {
    GTEST_SKIP() << "needs Wine's 64-bit loader (Debian's wine64)";
  }
  // The same caller on two drives: the Windows program draws into a screen
  // file through Wine, the Linux one into another; a terminal emulator
  // shows both the same, cell for cell, but for the time of day.
  TempDir top;
  lay_out(top / "win");
  lay_out(top / "linux");
  ConsoleRun console =
      run_on_wine_console(top / "win", on_wine(top / "win.ans"), "");
  ASSERT_TRUE(console.ended);
  testing::ProgramRun linux_run = testing::run_program(
      {testing::staged_program("keldor")},
      {"KELDOR_DRIVE_C=" + (top / "linux"),
       "COMSPEC=" + testing::staged_program("keldor-command"),
       "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
       "KELDOR_SCREEN=" + (top / "linux.ans"), "HOME=" + top.path()},
      top / "linux/node1");
  ASSERT_EQ(linux_run.exit_status, 0);
  testing::VtermView windows_view, linux_view;
  windows_view.feed(read_file(top / "win.ans"));
  linux_view.feed(read_file(top / "linux.ans"));
  EXPECT_EQ(windows_view.text(1, 1, 12), " Ratio: 1:6 ");
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Row 2, columns 8 to 12: the time each run took from its clock.
      if (row == 2 && column >= 8 && column <= 12) continue;
      testing::ShownCell windows_cell = windows_view.cell(row, column);
      testing::ShownCell linux_cell = linux_view.cell(row, column);
      ASSERT_EQ(windows_view.text(row, column, column),
                linux_view.text(row, column, column))
          << "row " << row << ", column " << column;
      ASSERT_EQ(windows_cell.foreground, linux_cell.foreground)
          << "row " << row << ", column " << column;
      ASSERT_EQ(windows_cell.background, linux_cell.background)
          << "row " << row << ", column " << column;
      ASSERT_EQ(windows_cell.blink, linux_cell.blink)
          << "row " << row << ", column " << column;
    }
  }
  EXPECT_EQ(windows_view.cursor_row(), linux_view.cursor_row());
  EXPECT_EQ(windows_view.cursor_column(), linux_view.cursor_column());
}

}  // namespace
}  // namespace keldor
