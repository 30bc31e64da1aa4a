// Runs the installed keldor-check on the set-ups sysops get wrong, and
// keldor itself on the same set-ups: the check names the fault, exits 1
// exactly when the run would fail, and leaves every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "test_support.h"
#include "vterm_view.h"

namespace keldor {
namespace {

using testing::dos_lines;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::string drop_file(const std::string& name, int lines = 52) {
  return testing::door_sys({{2, "38400"},
                            {10, name},
                            {11, "SPRINGFIELD, IL"},
                            {28, "1"},
                            {29, "12"},
                            {44, "14:05"}},
                           lines);
}

std::string settings(const std::string& good_message = "Good ratio") {
  return dos_lines({"C:\\SF", "50", "L", "5", good_message, "10", "Close", "20",
                    "Suspended", "C:\\SFEXTRAN.LST"});
}

std::string without_cr(std::string bytes) {
  std::erase(bytes, '\r');
  return bytes;
}

// A drive C: with every file a run needs, the caller on C:\SF\DOOR.SYS,
// and an empty node directory.
void lay_out(const TempDir& top, const std::string& caller) {
  fs::create_directories(top / "c/trash");
  fs::create_directories(top / "c/tools");
  fs::create_directories(top / "node1");
  write_file(top / "c/SF/WORK/Tarvine.CFG", settings());
  write_file(top / "c/SF/DOOR.SYS", drop_file(caller));
}

struct Layout {
  const char* name;
  std::function<void(const std::string& top, std::vector<std::string>& env)>
      make;
  const char* finding;      // a line the check prints, as it starts
  int check_status;         // 0: a run would succeed, 1: it would fail
  const char* keldor_line;  // keldor's failure line, "" for none
};

const std::vector<Layout>& set_ups() {
  static const std::vector<Layout> all = {
      {"all in place", [](auto&, auto&) {},
       "ok: log record line 3: \"JOHN Q. PUBLIC,  From: SPRINGFIELD, IL\"", 0,
       ""},
      {"settings written with a Linux tool",
       [](const std::string& top, auto&) {
         write_file(top + "/c/SF/WORK/Tarvine.CFG", without_cr(settings()));
       },
       "failure: settings file C:\\SF\\WORK\\Tarvine.CFG is {top}/c/SF/WORK/"
       "Tarvine.CFG, LF only line ends: DOS text needs CR LF",
       1,
       "Input past end of file: C:\\SF\\WORK\\Tarvine.CFG (its lines end in LF "
       "only; DOS text needs CR LF)"},
      {"drop file with LF-only line ends",
       [](const std::string& top, auto&) {
         write_file(top + "/c/SF/DOOR.SYS", without_cr(drop_file("JOHN")));
       },
       "failure: it has 1 lines (44 needed), LF only line ends: DOS text "
       "needs CR LF (keldor-door converts it, unless --keep-lf)",
       1,
       "Input past end of file: C:\\SF\\DOOR.SYS (its lines end in LF only; "
       "DOS text needs CR LF)"},
      // An editor's save: a run reads line 12 as part of line 11, and
      // every later field a line late.
      {"drop file with line 11 in LF alone",
       [](const std::string& top, auto&) {
         std::string bytes = drop_file("JOHN");
         size_t end = 0;
         for (int line = 1; line <= 11; ++line)
           end = bytes.find("\r\n", end) + 2;
         bytes.erase(end - 2, 1);
         write_file(top + "/c/SF/DOOR.SYS", bytes);
       },
       "warning: it has 51 lines (44 needed), mixed line ends: line 11 ends "
       "in LF alone, which a run keeps in the line, reading the line after it "
       "as part of it: every later field comes from a line further on "
       "(keldor-door converts them, unless --keep-lf)",
       0, ""},
      {"drop file of 31 lines",
       [](const std::string& top, auto&) {
         write_file(top + "/c/SF/DOOR.SYS", drop_file("JOHN", 31));
       },
       "failure: it has 31 lines (44 needed), CR LF line ends", 1,
       "Input past end of file: C:\\SF\\DOOR.SYS (31 lines of the 44 "
       "needed)"},
      {"drop-file directory missing",
       [](const std::string& top, auto&) {
         write_file(top + "/c/SF/WORK/Tarvine.CFG",
                    dos_lines({"C:\\NODE9", "50", "L", "5", "g", "10", "c",
                               "20", "s", "C:\\SFEXTRAN.LST"}));
       },
       "failure: Path not found: C:\\NODE9\\DOOR.SYS", 1,
       "Path not found: C:\\NODE9\\DOOR.SYS"},
      {"no c:\\trash",
       [](const std::string& top, auto&) { fs::remove_all(top + "/c/trash"); },
       "failure: Path not found: c:\\trash\\tmp.tmp: the run would stop there",
       1, "Path not found: c:\\trash\\tmp.tmp"},
      {"no settings directory",
       [](const std::string& top, auto&) {
         fs::remove_all(top + "/c/SF/WORK");
       },
       "failure: Path not found: C:\\SF\\WORK\\Tarvine.CFG: its directory is "
       "missing",
       1, "Path not found: C:\\SF\\WORK\\Tarvine.CFG"},
      {"APPENDIT not on PATH",
       [](const std::string& top, std::vector<std::string>& env) {
         fs::create_directories(top + "/lonely");
         fs::copy(testing::staged_program("keldor-command"),
                  top + "/lonely/keldor-command");
         env[1] = "COMSPEC=" + top + "/lonely/keldor-command";
         env[2] = "PATH=" + top + "/lonely";
       },
       "failure: APPENDIT is not on PATH", 1, ""},
      {"the drop file a link to a device",
       [](const std::string& top, auto&) {
         fs::remove(top + "/c/SF/DOOR.SYS");
         fs::create_symlink("/dev/ptmx", top + "/c/SF/DOOR.SYS");
       },
       "failure: Path/File access error: C:\\SF\\DOOR.SYS, looked for in "
       "{top}/c/SF: it is a FIFO, socket or device",
       1, "Path/File access error: C:\\SF\\DOOR.SYS"},
      {"a program named APPENDIT in the node directory",
       [](const std::string& top, auto&) {
         write_file(top + "/node1/Appendit.COM", "#!/bin/sh\necho planted\n");
         ::chmod((top + "/node1/Appendit.COM").c_str(), 0755);
       },
       "warning: {top}/node1/Appendit.COM has APPENDIT's name, in the current "
       "directory: it is never run",
       0, ""},
      {"the notes file in a directory that does not exist",
       [](const std::string& top, std::vector<std::string>& env) {
         env.push_back("KELDOR_NOTES=" + top + "/nodir/notes.log");
       },
       "warning: the notes file {top}/nodir/notes.log cannot be written (Path "
       "not found): notes would go to {top}/.keldor/notes.log",
       0, ""},
      {"COMSPEC names no program",
       [](const std::string& top, std::vector<std::string>& env) {
         env[1] = "COMSPEC=" + top + "/COMMAND.COM";
       },
       "failure: Illegal function call: {top}/COMMAND.COM (COMSPEC names no "
       "file)",
       1, "Illegal function call: {top}/COMMAND.COM (COMSPEC names no file)"},
      {"a comma in a message moves every later value",
       [](const std::string& top, auto&) {
         write_file(top + "/c/SF/WORK/Tarvine.CFG",
                    settings("Good ratio, thanks!"));
       },
       "warning: close_limit was read from line 5, not line 6", 0, ""},
      {"the log a symbolic link to nothing",
       [](const std::string& top, auto&) {
         fs::create_symlink(top + "/unmounted/tarvine.log",
                            top + "/c/tools/tarvine.log");
       },
       "failure: Path not found: c:\\tools\\tarvine.log "
       "({top}/c/tools/tarvine.log) is a symbolic link to a file that does "
       "not exist: APPENDIT could not append the record",
       1, ""},
      {"the log a second name of another file",
       [](const std::string& top, auto&) {
         write_file(top + "/private", "root's own\r\n");
         fs::create_hard_link(top + "/private", top + "/c/tools/tarvine.log");
       },
       "failure: Path/File access error: c:\\tools\\tarvine.log "
       "({top}/c/tools/tarvine.log) is a hard link, or a symbolic link that "
       "neither this user nor root made, which APPENDIT never writes through: "
       "APPENDIT could not append the record",
       1, ""},
      {"the scratch file a link to the log",
       [](const std::string& top, auto&) {
         write_file(top + "/c/tools/tarvine.log", "old\r\n");
         fs::create_symlink(top + "/c/tools/tarvine.log",
                            top + "/c/trash/tmp.tmp");
       },
       "warning: c:\\trash\\tmp.tmp ({top}/c/trash/tmp.tmp) is a link to "
       "another file: a run replaces it with a file of its own",
       0, ""},
      {"the scratch file a FIFO",
       [](const std::string& top, auto&) {
         ::mkfifo((top + "/c/trash/tmp.tmp").c_str(), 0666);
       },
       "failure: Path/File access error: c:\\trash\\tmp.tmp "
       "({top}/c/trash/tmp.tmp) is a FIFO, socket or device, not a file: the "
       "run would stop there",
       1, "Path/File access error: c:\\trash\\tmp.tmp"},
      {"a drop file from an earlier call",
       [](const std::string& top, auto&) {
         fs::last_write_time(top + "/c/SF/DOOR.SYS",
                             fs::file_time_type::clock::now() -
                                 std::chrono::minutes(3 * 60 + 12));
       },
       "warning: DOOR.SYS was written 3 h 12 min ago: is the BBS set to write "
       "DOOR.SYS for this door?",
       0, ""},
      {"a drop file that gives no transfers (Magicka, Envy)",
       [](const std::string& top, auto&) {
         write_file(top + "/c/SF/DOOR.SYS", testing::door_sys({{2, "38400"},
                                                               {10, "JOHN"},
                                                               {28, "0"},
                                                               {29, "0"},
                                                               {44, "00:00"}}));
       },
       "warning: lines 28 and 29 give 0 uploads and 0 downloads: the ratio "
       "is 0:0 and no band message is sent",
       0, ""},
      {"UTF-8 names",
       [](const std::string& top, auto&) {
         write_file(top + "/c/SF/DOOR.SYS", drop_file("Zo\u00eb \u0141uk"));
       },
       "warning: \"Zo\u251c\u00bd \u253c\u00fcuk\" looks like UTF-8", 0, ""},
  };
  return all;
}

class KeldorCheckTest : public ::testing::TestWithParam<size_t> {
 protected:
  KeldorCheckTest() { lay_out(top_, "JOHN Q. PUBLIC"); }

  std::string with_top(std::string text) const {
    for (size_t at; (at = text.find("{top}")) != std::string::npos;) {
      text.replace(at, 5, top_.path());
    }
    return text;
  }

  TempDir top_;
};

TEST_P(KeldorCheckTest, NamesTheFaultAndChangesNothing) {
  const Layout& set_up = set_ups()[GetParam()];
  std::vector<std::string> env = {
      "KELDOR_DRIVE_C=" + (top_ / "c"),
      "COMSPEC=" + testing::staged_program("keldor-command"),
      "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
      "HOME=" + top_.path(), "KELDOR_SCREEN=" + (top_ / "screen.ans")};
  set_up.make(top_.path(), env);
  std::map<std::string, std::string> before = testing::snapshot(top_.path());

  testing::ProgramRun check = testing::run_program(
      {testing::staged_program("keldor-check")}, env, top_ / "node1");
  EXPECT_EQ(check.exit_status, set_up.check_status) << check.output;
  std::string finding = "\n" + with_top(set_up.finding);
  EXPECT_NE(("\n" + check.output).find(finding), std::string::npos)
      << "no line starting " << finding << " in:\n"
      << check.output;
  std::string last = check.output.substr(
      check.output.rfind('\n', check.output.size() - 2) + 1);
  EXPECT_TRUE(last.starts_with(set_up.check_status == 0
                                   ? "keldor-check: a run would succeed"
                                   : "keldor-check: a run would fail: "))
      << last;
  EXPECT_EQ(testing::snapshot(top_.path()), before) << "the check wrote";

  // keldor on the same set-up fails, or not, with the line the check gave.
  testing::ProgramRun run = testing::run_program(
      {testing::staged_program("keldor")}, env, top_ / "node1");
  EXPECT_EQ(run.exit_status, 0);
  std::string line = with_top(set_up.keldor_line);
  EXPECT_EQ(run.output, line.empty() ? "" : line + "\r\n");
  EXPECT_NE(check.output.find(line), std::string::npos)
      << "the check does not give keldor's line " << line;
}

std::string set_up_name(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  bool capital = true;
  for (const char* c = set_ups()[info.param].name; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name.push_back(capital ? static_cast<char>(std::toupper(*c)) : *c);
      capital = false;
    } else {
      capital = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(SetUps, KeldorCheckTest,
                         ::testing::Range(size_t{0}, set_ups().size()),
                         set_up_name);

TEST(KeldorCheckPreviewTest, OnATerminalTheBarIsShownAsTheRunPaintsIt) {
  TempDir top;
  lay_out(top, "JOHN Q. PUBLIC");
  testing::ProgramRun check = testing::run_on_terminal(
      {testing::staged_program("keldor-check")},
      {"KELDOR_DRIVE_C=" + (top / "c"), "HOME=" + top.path(),
       "COMSPEC=" + testing::staged_program("keldor-command"),
       "PATH=" + std::string(KELDOR_STAGE_BIN)},
      top.path());
  EXPECT_EQ(check.exit_status, 0);
  testing::VtermView view(80, 80);
  view.feed(check.output);
  int bar = 0;
  for (int row = 1; row < 80 && bar == 0; ++row) {
    if (view.text(row, 1, 12) == " Ratio: 1:6 ") bar = row;
  }
  ASSERT_GT(bar, 0) << check.output;
  EXPECT_NE(
      view.text(bar, 1, 80).find("0001/0012 ■ Sec line15 ■ Times on: line16"),
      std::string::npos)
      << view.text(bar, 1, 80);
  EXPECT_EQ(view.text(bar + 1, 1, 7), " 14:05/");
  EXPECT_EQ(view.text(bar + 1, 40, 58), "■ SPRINGFIELD, IL  ");
  // Blue on light grey, the ratio in its band's colour (6: blue).
  EXPECT_EQ(view.cell(bar, 2).foreground, testing::ansi_index_of_dos(1));
  EXPECT_EQ(view.cell(bar, 2).background, testing::ansi_index_of_dos(7));
  EXPECT_EQ(view.cell(bar, 11).foreground, testing::ansi_index_of_dos(1));
}

TEST(KeldorDoorCheckTest, TheUsualFirstRunMistakeIsNamed) {
  // The settings still say C:\SF while the door runs in the node's
  // directory, where the BBS put the drop file.
  TempDir top;
  lay_out(top, "LAST CALLER");
  write_file(top / "node1/door.sys", without_cr(drop_file("ANN")));
  std::map<std::string, std::string> before = testing::snapshot(top.path());
  testing::ProgramRun check = testing::run_program(
      {testing::staged_program("keldor-door"), "--config", "none", "--drop-dir",
       top / "node1", "--drive-c", top / "c", "--convert-lf", "--check",
       "--log", top / "notes.log"},
      {"HOME=" + top.path(), "PATH=/usr/bin:/bin"}, top.path());
  EXPECT_EQ(check.exit_status, 0) << check.output;
  EXPECT_NE(check.output.find("\nwarning: the settings' door_dir \"C:\\SF\" "
                              "does not lead to the node's drop file " +
                              (top / "node1/door.sys") +
                              ": set the settings file's first line to \".\""),
            std::string::npos)
      << check.output;
  // The report is kept in the notes too, for a sysop who checked by calling
  // in; nothing else is written.
  std::map<std::string, std::string> after = testing::snapshot(top.path());
  std::string notes = testing::without_note_stamps(after["notes.log"]);
  after.erase("notes.log");
  EXPECT_EQ(after, before) << "the check wrote";
  EXPECT_NE(notes.find("keldor-check node " + (top / "node1") +
                       ": warning: the settings' door_dir"),
            std::string::npos)
      << notes;
  EXPECT_NE(notes.find(": keldor-check: a run would succeed"),
            std::string::npos)
      << notes;
}

}  // namespace
}  // namespace keldor
