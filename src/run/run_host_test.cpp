/*
 * Checks how a run's host is put together: which screen is drawn on, where notes and output go,
 * and what the door hands on. The smaller functions are called directly with lambdas that record
 * what reaches them, while the wiring tests build a RunWiring from a FakeProcess and look at the
 * host it gives. FakeProcess answers each host call from its own fields and keeps what it was
 * asked, so a test sets the fields, builds the wiring, then compares the records. The callbacks
 * point back into the fake, which therefore has to outlive the wiring built from it.
 */
#include "run/run_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "report/run_command.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::RecordingScreen;
using testing::row_text;
using testing::TempDir;

// A process whose host answers are fixed: its environment, its terminals,
// the screen open_screen would give, and every note and write kept.
class FakeProcess {
 public:
  // The temporary directory is the run's drive C:, so each fake has a drive of its own, empty
  // until a test makes directories in it.
  explicit FakeProcess(std::vector<std::string> env) : env_(std::move(env)) {
    env_.push_back("KELDOR_DRIVE_C=" + drive_.path());
  }

  // The three terminal flags are copied here, so a test must set them before this call. The
  // callbacks read the other settings only when they are called, so `stdout_takes` can still be
  // changed halfway through a run.
  RunProcess process() {
    RunProcess process;
    process.env = lookup_in(env_);
    process.current_dir = drive_.path();
    process.program_dir = "/opt/keldor/bin";
    process.stdin_is_terminal = stdin_is_terminal;
    process.stdout_is_terminal = stdout_is_terminal;
    process.terminal_may_be_remote = terminal_may_be_remote;
    process.open_screen = [this](const std::optional<std::string>& path,
                                 bool stdout_is_terminal) {
      asked_screen = path;
      asked_stdout_is_terminal = stdout_is_terminal;
      // Thrown before any choice is made, as the Failure that choose_screen catches and turns into
      // a note.
      if (screen_failure) {
        throw Failure(Fault::kDiskNotReady).hint("no controlling terminal");
      }
      ScreenChoice choice;
      choice.lost = screen_lost;
      // Leaves `screen` null, which choose_screen replaces with a NoScreen: either there is no
      // path and no terminal to draw on, or the screen is lost and `lost` says why.
      if ((!path && !stdout_is_terminal) || !screen_lost.empty()) {
        return choice;
      }
      auto screen = std::make_unique<RecordingScreen>();
      // The choice owns the screen; this plain pointer is good only while the choice, or the
      // RunWiring that took it, lives.
      shown = screen.get();
      choice.screen = std::move(screen);
      // With no path the screen is standard output itself, and so on the caller's line too; with a
      // path, only the test's setting says whether it leads there.
      choice.is_stdout = !path;
      choice.is_callers_line = !path || screen_is_callers_line;
      return choice;
    };
    process.notes = [this](const EnvLookup&, std::string program,
                           std::string node, bool quiet) {
      // Program, node and quiet flag are joined in one string, such as "keldor DIR quiet", so that
      // one comparison checks all three.
      notes_for = program + " " + node + (quiet ? " quiet" : "");
      return [this](std::string_view line) { notes.emplace_back(line); };
    };
    process.write = [this](int fd, std::string_view bytes) {
      // Counted even when the write is refused, so a test can tell a failed write from one that
      // was never tried.
      ++writes;
      if (fd == kStandardOutput && stdout_takes) stdout_ += bytes;
      return stdout_takes;
    };
    // No lock note by default, so the notes a test compares are those it caused itself.
    process.lockless_file_system =
        [](const HeldDirectory&) -> std::optional<std::string> {
      return std::nullopt;
    };
    process.clock = [] { return LocalTime{2026, 3, 7, 14, 9, 3, 0}; };
    process.pause = [] {};
    return process;
  }

  const std::string& drive() const { return drive_.path(); }

  bool stdin_is_terminal = true;
  bool stdout_is_terminal = true;
  bool terminal_may_be_remote = true;
  bool screen_failure = false;
  bool screen_is_callers_line = false;
  std::string screen_lost;  // why open_screen gives no screen
  bool stdout_takes = true;

  std::optional<std::string> asked_screen;
  bool asked_stdout_is_terminal = false;
  RecordingScreen* shown = nullptr;
  std::string notes_for;
  std::vector<std::string> notes;
  int writes = 0;
  std::string stdout_;

 private:
  TempDir drive_;
  std::vector<std::string> env_;
};

TEST(RunHostTest, TheScreenIsRefusedOnlyWhereTheDoorWouldDrawOnTheCaller) {
  const std::string refused =
      "KELDOR_SCREEN /dev/pts/3 leads to the caller's line (standard input, "
      "output or error, or the controlling terminal): drawing nowhere";
  // `drawn` is whether a present screen comes back, and an empty `note` means that none is given.
  // The refusal takes quiet, the caller's line and a remote terminal together: the first, third
  // and fourth cases each lack one of them and are drawn.
  struct Case {
    const char* what;
    bool quiet;
    bool callers_line;
    bool remote;
    bool failure;
    const char* lost;
    bool drawn;
    std::string note;
  } cases[] = {
      {"alone, the caller's terminal is the sysop's", false, true, true, false,
       "", true, ""},
      {"under the door, on the caller's line", true, true, true, false, "",
       false, refused},
      {"under the door, where terminals are local", true, true, false, false,
       "", true, ""},
      {"under the door, elsewhere", true, false, true, false, "", true, ""},
      {"a screen that cannot be opened", false, false, true, true, "", false,
       "KELDOR_SCREEN /dev/pts/3: Disk not ready (no controlling terminal)"},
      {"a console that takes no terminal sequences", false, false, true, false,
       "it takes no terminal sequences", false,
       "KELDOR_SCREEN /dev/pts/3: it takes no terminal sequences"},
  };
  for (const Case& c : cases) {
    // A new fake for each case, so notes of one case cannot pass for those of the next.
    FakeProcess fake({"KELDOR_SCREEN=/dev/pts/3"});
    fake.screen_is_callers_line = c.callers_line;
    fake.terminal_may_be_remote = c.remote;
    fake.screen_failure = c.failure;
    fake.screen_lost = c.lost;
    RunProcess process = fake.process();
    ScreenChoice screen = choose_screen(
        process, c.quiet,
        [&](std::string_view line) { fake.notes.emplace_back(line); });
    // Even a refused or failed screen comes back as an object, never null; the next check
    // dereferences it.
    ASSERT_TRUE(screen.screen) << c.what;
    EXPECT_EQ(screen.screen->present(), c.drawn) << c.what;
    EXPECT_EQ(fake.notes, c.note.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.note})
        << c.what;
    EXPECT_EQ(fake.asked_screen, "/dev/pts/3") << c.what;
  }
}

// Under the door standard output is the caller's line: it is never taken
// for the screen, however it is a terminal.
TEST(RunHostTest, StandardOutputIsTheScreenOnlyWhenNotQuiet) {
  for (bool quiet : {false, true}) {
    FakeProcess fake({});
    // The empty sink is enough because neither pass gives a note: the quiet one is offered no
    // screen at all, so there is nothing to refuse.
    ScreenChoice screen = choose_screen(fake.process(), quiet, {});
    EXPECT_EQ(fake.asked_stdout_is_terminal, !quiet);
    EXPECT_EQ(screen.screen->present(), !quiet);
  }
}

TEST(RunHostTest, ANoteShownOnTheScreenIsNotedAndDrawnWhereTheRunStands) {
  TextConsole console;
  console.clear_screen();
  // Away from the top row, to show that the note is drawn at the cursor and not at a fixed place.
  console.move_to(4, 1);
  RecordingScreen screen;
  std::vector<std::string> notes;
  NoteSink note =
      notes_shown_on([&](std::string_view line) { notes.emplace_back(line); },
                     console, screen);
  note("C:\\TRASH refuses locks");
  EXPECT_EQ(notes, std::vector<std::string>{"C:\\TRASH refuses locks"});
  EXPECT_EQ(row_text(console, 4, 1, 22), "C:\\TRASH refuses locks");
  // The line break added after the note moves the cursor from row 4 to row 5, ready for what is
  // printed next.
  EXPECT_EQ(console.row(), 5);
  // One note makes one flush, with the cursor hidden.
  EXPECT_EQ(screen.cursor_states, std::vector<bool>{false});
}

TEST(RunHostTest, WhatACommandPrintedGoesToTheNotesOrStandardOutput) {
  const std::string command = "appendit c:\\trash\\tmp.tmp c:\\tools\\x";
  std::vector<std::string> notes;
  std::string out;
  auto note = [&](std::string_view line) { notes.emplace_back(line); };
  auto write = [&](std::string_view text) {
    out += text;
    return true;
  };

  // Three lines are printed but the blank one in the middle is dropped, which leaves two notes,
  // each naming the command.
  command_output_relay(true, true, note, write)(
      command, "Bad command or file name\r\n\r\nsecond\n");
  EXPECT_EQ(notes, (std::vector<std::string>{
                       failed_command_note("Bad command or file name", command),
                       failed_command_note("second", command)}));
  EXPECT_EQ(out, "");

  notes.clear();
  command_output_relay(false, false, note, write)(command, "printed\r\n");
  EXPECT_EQ(out, "printed\r\n");
  EXPECT_TRUE(notes.empty());

  // With a screen, what a command printed was shown there and goes nowhere
  // else.
  EXPECT_FALSE(command_output_relay(false, true, note, write));
}

TEST(RunHostTest, TheRunsOwnOutputGoesToTheNotesUnderTheDoor) {
  std::vector<std::string> notes;
  std::string out;
  auto note = [&](std::string_view line) { notes.emplace_back(line); };
  auto write = [&](std::string_view text) {
    out += text;
    return false;
  };
  // True although `write` returns false: under the door the writer is not called, and a note
  // counts as taken. The leading line break makes no empty note.
  EXPECT_TRUE(run_output(true, note, write)("\r\nFile not found\r\n"));
  EXPECT_EQ(notes, std::vector<std::string>{"File not found"});
  EXPECT_EQ(out, "");
  // Alone, the writer's own answer: whether standard output took it.
  EXPECT_FALSE(run_output(false, note, write)("File not found\r\n"));
  EXPECT_EQ(out, "File not found\r\n");
}

TEST(RunHostTest, ASharedDirectoryWithoutLocksBetweenMachinesIsNoted) {
  testing::TestDrive with_both;
  std::filesystem::create_directories(with_both / "trash");
  std::filesystem::create_directories(with_both / "tools");
  auto on_sshfs_below_tools =
      [](const HeldDirectory& dir) -> std::optional<std::string> {
    // Decided by the host directory's own name, so only one of the two shared directories is
    // reported.
    if (host_file_name(dir.host) == "tools") return "fuse.sshfs";
    return std::nullopt;
  };
  EXPECT_EQ(
      lockless_drive_notes(with_both.files(), on_sshfs_below_tools),
      std::vector<std::string>{lockless_drive_note("c:\\tools", "fuse.sshfs")});
  // A missing directory is the run's to name, as it fails.
  testing::TestDrive empty;
  // This lookup would name a file system for whatever it is asked about, so an empty result shows
  // that missing directories are skipped before it is asked.
  EXPECT_TRUE(lockless_drive_notes(empty.files(), [](const HeldDirectory&) {
                return std::optional<std::string>("fuse.sshfs");
              }).empty());
}

TEST(RunHostTest, AloneOnATerminalTheRunIsInteractiveAndDrawsOnStandardOutput) {
  FakeProcess fake({});
  RunWiring run(fake.process());
  RunHost& host = run.host();
  EXPECT_EQ(fake.notes_for, "keldor " + fake.drive());
  EXPECT_TRUE(host.interactive);
  EXPECT_TRUE(host.screen_is_stdout);
  EXPECT_TRUE(host.screen.present());
  EXPECT_EQ(&host.screen, fake.shown);
  EXPECT_EQ(host.files.current_dir(), fake.drive());
  EXPECT_TRUE(host.notes_to_show.empty());
  // Alone, notes go where KELDOR_NOTES says, never onto the screen.
  host.console.clear_screen();
  host.files.note("a drive note");
  EXPECT_EQ(fake.notes, std::vector<std::string>{"a drive note"});
  EXPECT_EQ(row_text(host.console, 1, 1, 12), std::string(12, ' '));

  // Once standard output took nothing, it is given up for the run.
  fake.stdout_takes = false;
  EXPECT_FALSE(host.write_stdout("lost\r\n"));
  // Standard output would take bytes again from here, so the second false can only come from the
  // loss remembered by the writer; the count of one write confirms it.
  fake.stdout_takes = true;
  EXPECT_FALSE(host.write_stdout("never tried\r\n"));
  EXPECT_EQ(fake.writes, 1);
  EXPECT_EQ(fake.stdout_, "");
}

// The door's bytes of the node's drop file go to the run only with the
// door's directories, the node's among them: files mapped otherwise, or
// from another directory, may read another file.
TEST(RunHostTest, TheDoorsDropFileGoesOnOnlyWithTheDoorsDirectories) {
  enum class Readied { kNone, kSame, kElsewhere };
  for (Readied readied :
       {Readied::kNone, Readied::kSame, Readied::kElsewhere}) {
    SCOPED_TRACE(static_cast<int>(readied));
    FakeProcess fake({"KELDOR_QUIET=1"});
    RunProcess process = fake.process();
    DriveMap drives;
    // Roots are indexed by drive letter, 'C' - 'A' being 2. The map is the same in both readied
    // cases, so only the current directory tells them apart.
    drives.roots['C' - 'A'] = fake.drive();
    if (readied != Readied::kNone) {
      process.readied_files.emplace(
          drives, readied == Readied::kSame ? fake.drive() : "/");
    }
    // Set in all three cases, so an empty result means that the wiring dropped the bytes, also
    // when no readied files came with them.
    process.readied_drop_file = "the door's bytes";
    RunWiring run(std::move(process));
    EXPECT_EQ(run.host().readied_drop_file,
              readied == Readied::kSame
                  ? std::optional<std::string>("the door's bytes")
                  : std::nullopt);
  }
}

TEST(RunHostTest, RedirectedTheRunIsNotInteractive) {
  for (bool stdin_is_terminal : {false, true}) {
    FakeProcess fake({});
    fake.stdin_is_terminal = stdin_is_terminal;
    // Exactly one of the two is a terminal in each pass. Being interactive needs both, while
    // drawing on standard output needs only that one.
    fake.stdout_is_terminal = !stdin_is_terminal;
    RunWiring run(fake.process());
    EXPECT_FALSE(run.host().interactive);
    EXPECT_EQ(run.host().screen_is_stdout, !stdin_is_terminal);
    EXPECT_TRUE(run.host().write_stdout("x"));
    EXPECT_EQ(fake.stdout_, "x");
  }
}

TEST(RunHostTest, UnderTheDoorNotesStandInForStandardOutputAndShowOnTheScreen) {
  FakeProcess fake({"KELDOR_QUIET=1", "KELDOR_SCREEN=/dev/tty1",
                    "KELDOR_DOOR_NOTES=first\nsecond\n"});
  // Made before the wiring is built, since its constructor looks for the shared directories and
  // notes them.
  std::filesystem::create_directories(fake.drive() + "/trash");
  RunProcess process = fake.process();
  process.lockless_file_system =
      [](const HeldDirectory&) -> std::optional<std::string> { return "cifs"; };
  RunWiring run(std::move(process));
  RunHost& host = run.host();
  EXPECT_EQ(fake.notes_for, "keldor " + fake.drive() + " quiet");
  // Only c:\trash exists.
  EXPECT_EQ(fake.notes,
            std::vector<std::string>{lockless_drive_note("c:\\trash", "cifs")});
  // Both streams are terminals in this fake, so it is the quiet flag alone that makes these two
  // false.
  EXPECT_FALSE(host.interactive);
  EXPECT_FALSE(host.screen_is_stdout);
  EXPECT_EQ(host.notes_to_show, (std::vector<std::string>{"first", "second"}));

  fake.notes.clear();
  EXPECT_TRUE(host.write_stdout("\r\nPath not found\r\n"));
  // Nothing was even tried on standard output, which is the caller's line here.
  EXPECT_EQ(fake.writes, 0);
  EXPECT_EQ(fake.notes, std::vector<std::string>{"Path not found"});

  // What the drives say during the run reaches the sysop's screen too.
  fake.notes.clear();
  host.console.clear_screen();
  host.files.note("a drive note");
  EXPECT_EQ(fake.notes, std::vector<std::string>{"a drive note"});
  EXPECT_EQ(row_text(host.console, 1, 1, 12), "a drive note");
}

TEST(RunHostTest, UnderTheDoorWithoutAScreenTheDoorsNotesAreNotShown) {
  // KELDOR_SCREEN is unset and under the door standard output does not count as a terminal, so no
  // screen is opened, although the fake has one to give.
  FakeProcess fake({"KELDOR_QUIET=1", "KELDOR_DOOR_NOTES=first\n"});
  RunWiring run(fake.process());
  EXPECT_FALSE(run.host().screen.present());
  EXPECT_TRUE(run.host().notes_to_show.empty());
  // With no screen present the drives get the plain sink, so the note is recorded but the console
  // stays blank.
  run.host().files.note("a drive note");
  EXPECT_EQ(fake.notes, std::vector<std::string>{"a drive note"});
  run.host().console.clear_screen();
  EXPECT_EQ(row_text(run.host().console, 1, 1, 12), std::string(12, ' '));
}

}  // namespace
}  // namespace keldor
