#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "caller/settings.h"
#include "host/host_error.h"
#include "run/door.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TestDrive;
using testing::write_file;

TEST(DoorTest, OptionsComeFromTheCommandLineThenTheEnvironment) {
  DoorOptions options = door_options(
      {"--drop-dir", "node2", "--log", "/var/log/k.log"},
      lookup_in({"HOME=/home/bbs", "KELDOR_SCREEN=/dev/tty1"}), "/srv/bbs");
  ASSERT_EQ(options.error, "");
  EXPECT_EQ(options.drop_dir, "/srv/bbs/node2");
  // Synchronet's %g ends in a slash; the node is named alike everywhere.
  EXPECT_EQ(
      door_options({"--drop-dir", "/sbbs/node1/temp/"}, lookup_in({}), "/")
          .drop_dir,
      "/sbbs/node1/temp");
  EXPECT_EQ(options.screen, "/dev/tty1");
  EXPECT_EQ(options.drive_c, "/home/bbs/.keldor/drive_c");
  // An LF-only drop file is converted unless the sysop says otherwise.
  EXPECT_TRUE(options.convert_lf);
  EXPECT_FALSE(options.from_utf8);
  EXPECT_EQ(options.log, "/var/log/k.log");
  EXPECT_FALSE(options.check);

  options = door_options({"--check", "--from-utf8", "--screen", "none"},
                         lookup_in({"KELDOR_DROP_DIR=/n1", "KELDOR_DRIVE_C=/c",
                                    "KELDOR_KEEP_LF=1"}),
                         "/");
  ASSERT_EQ(options.error, "");
  EXPECT_EQ(options.drop_dir, "/n1");
  EXPECT_EQ(options.drive_c, "/c");
  EXPECT_EQ(options.screen, "none");
  EXPECT_TRUE(!options.convert_lf && options.from_utf8 && options.check);
  EXPECT_EQ(options.log, "");
  // --convert-lf is still taken, and --keep-lf has the last word.
  EXPECT_TRUE(door_options({"--drop-dir", "/n", "--convert-lf"},
                           lookup_in({"KELDOR_KEEP_LF=1"}), "/")
                  .convert_lf);
  EXPECT_FALSE(
      door_options({"--drop-dir", "/n", "--keep-lf"}, lookup_in({}), "/")
          .convert_lf);

  struct Wrong {
    std::vector<std::string> args;
    const char* error;
  } wrong[] = {
      {{}, "no drop-file directory given"},
      {{"--drop-dir"}, "--drop-dir needs a value"},
      {{"--log", "notes", "--drop-dir", "/n", "--speed"},
       "unknown argument: --speed"},
      {{"--help"}, "help"},
      {{"--drop-dir", "/bbs/node%N"},
       "the drop-file directory /bbs/node%N has %N, but no node number "
       "follows the options"},
      {{"--drop-dir", "/n", "1", "5"},
       "unknown argument: 1 (a node number needs %N in --drop-dir)"},
      {{"--drop-dir", "/bbs/node%N", "../1", "5"}, "unknown argument: ../1"},
      {{"--drop-dir", "/bbs/node%N", "1", "5", "6"}, "unknown argument: 1"},
  };
  for (const Wrong& w : wrong) {
    EXPECT_EQ(door_options(w.args, lookup_in({}), "/srv").error, w.error);
  }
  // Magicka adds the node number and the caller's socket after the options.
  EXPECT_EQ(
      door_options({"--drop-dir", "/bbs/node%N/", "--log", "/l", "3", "7"},
                   lookup_in({}), "/")
          .drop_dir,
      "/bbs/node3");
  // The node is the one the BBS added: the numbers the line ends in, the
  // first of the last two (Magicka's node and socket) or the only one
  // (Envy's, or a sysop's --check). Where a wrong option may have taken the
  // first of them, none is named, rather than a wrong one.
  struct Node {
    std::vector<std::string> args;
    const char* error;
    const char* drop_dir;
  } nodes[] = {
      {{"--speed", "9600", "--from-utf8", "--drop-dir", "/bbs/node%N", "1",
        "5"},
       "unknown argument: --speed",
       "/bbs/node1"},
      {{"--from-utf8", "--drop-dir", "/bbs/node%N", "--speed", "9600", "1",
        "5"},
       "unknown argument: --speed",
       "/bbs/node1"},
      {{"--check", "1", "--drop-dir", "/bbs/node%N", "2", "5"},
       "unknown argument: 1",
       "/bbs/node2"},
      {{"--drop-dir", "/bbs/node%N", "--check", "1", "2", "5"},
       "unknown argument: 1",
       "/bbs/node2"},
      {{"--drop-dir", "/bbs/node%N", "--check", "2"}, "", "/bbs/node2"},
      {{"--drop-dir", "/bbs/node%N", "7", "--speed"},
       "unknown argument: 7",
       "/bbs/node%N"},
      {{"--drop-dir", "/bbs/node%N", "--speed", "9600", "5"},
       "unknown argument: --speed",
       "/bbs/node%N"},
      {{"--drop-dir", "/bbs/node%N", "--speed", "5"},
       "unknown argument: --speed",
       "/bbs/node%N"},
      {{"--drop-dir", "/bbs/node%N", "--speed=9600", "2", "5"},
       "unknown argument: --speed=9600",
       "/bbs/node2"},
      {{"--drop-dir", "/bbs/node%N", "--speed", "9600", "2", "5", "6"},
       "unknown argument: --speed",
       "/bbs/node5"},
  };
  for (const Node& n : nodes) {
    DoorOptions options = door_options(n.args, lookup_in({}), "/");
    EXPECT_EQ(options.error, n.error);
    EXPECT_EQ(options.drop_dir, n.drop_dir) << n.error;
  }
  // Envy runs the door with the node alone, the options in the environment.
  EXPECT_EQ(
      door_options({"4"}, lookup_in({"KELDOR_DROP_DIR=/envy/tmp/%N"}), "/")
          .drop_dir,
      "/envy/tmp/4");
  // The notes go where the line says, and a check is a check, wherever the
  // mistake stands.
  DoorOptions mistaken =
      door_options({"--speed", "--drop-dir", "/n", "--log", "notes", "--check"},
                   lookup_in({}), "/srv");
  EXPECT_EQ(mistaken.error, "unknown argument: --speed");
  EXPECT_EQ(mistaken.log, "/srv/notes");
  EXPECT_TRUE(mistaken.check);
}

TEST(DoorTest, EnvironmentPointsKeldorAtTheDoorsPrograms) {
  DoorOptions options;
  options.drop_dir = "/srv/bbs/node1";
  options.drive_c = "/srv/bbs/c";
  std::vector<std::string> environment =
      door_environment(
          options,
          {"HOME=/home/bbs", "COMSPEC=C:\\COMMAND.COM", "PATH=/usr/bin:/bin",
           "KELDOR_SCREEN=/dev/pts/3", "KELDOR_DOOR_NOTES=forged"},
          "/usr/lib/keldor", {"made C:\\TRASH", "converted"})
          .entries();
  EXPECT_EQ(environment, (std::vector<std::string>{
                             "HOME=/home/bbs",
                             "KELDOR_DRIVE_C=/srv/bbs/c",
                             "KELDOR_SCREEN=none",
                             "KELDOR_NOTES=syslog",
                             "COMSPEC=/usr/lib/keldor/keldor-command",
                             "KELDOR_QUIET=1",
                             "KELDOR_DOOR_NOTES=made C:\\TRASH\nconverted\n",
                             "PATH=/usr/lib/keldor:/usr/bin:/bin",
                         }));
  // A check prints for the sysop: standard output stays its own.
  options.check = true;
  options.convert_lf = true;
  options.log = "/var/log/keldor.log";
  environment =
      door_environment(options, {"KELDOR_QUIET=1"}, "/opt/k").entries();
  EXPECT_EQ(environment, (std::vector<std::string>{
                             "KELDOR_DRIVE_C=/srv/bbs/c",
                             "KELDOR_SCREEN=none",
                             "KELDOR_NOTES=/var/log/keldor.log",
                             "COMSPEC=/opt/k/keldor-command",
                             "KELDOR_DROP_DIR=/srv/bbs/node1",
                             "KELDOR_CONVERT_LF=1",
                             "KELDOR_FROM_UTF8=0",
                             "KELDOR_STALE_AFTER=2",
                             "PATH=/opt/k",
                         }));
}

TEST(DoorTest, ADropFileWrittenLongAgoIsNoted) {
  struct Case {
    // Seconds. The default limit is two minutes and still counts as fresh, so 120 gives no note
    // and 180 does. The age is told in at most two units, with the rest cut off: 3 h 12 min 59 s
    // reads as 3 h 12 min.
    std::int64_t age;
    const char* note;  // "" for none
  } cases[] = {
      {0, ""},
      {2 * 60, ""},
      // The previous caller's file, left by a BBS that wrote none for
      // this call.
      {3 * 60,
       "DOOR.SYS was written 3 min ago: is the BBS set to write "
       "DOOR.SYS for this door?"},
      {3 * 3600 + 12 * 60 + 59,
       "DOOR.SYS was written 3 h 12 min ago: is the "
       "BBS set to write DOOR.SYS for this door?"},
      {2 * 86400 + 5 * 3600,
       "DOOR.SYS was written 2 d 5 h ago: is the BBS "
       "set to write DOOR.SYS for this door?"},
      {-3600, ""},  // the BBS's clock is ahead: written for this call
  };
  // The function takes the present time as an argument, so a fixed value makes every age exact.
  const std::int64_t now = 1798000000;
  for (const Case& c : cases) {
    EXPECT_EQ(stale_drop_file_note(now - c.age, now).value_or(""), c.note)
        << c.age;
  }
  // A BBS that writes it earlier: --stale-after 15.
  EXPECT_FALSE(stale_drop_file_note(now - 14 * 60, now, 15));
  // With a limit of 15, 14 minutes pass and 16 do not, though both would be noted under the
  // default of 2.
  EXPECT_TRUE(stale_drop_file_note(now - 16 * 60, now, 15));
  EXPECT_EQ(door_options({"--drop-dir", "/n", "--stale-after", "15"},
                         lookup_in({}), "/")
                .stale_after_minutes,
            15);
  // The variable goes through the same range check as the option, and the message names the
  // option. The upper end, 10080 minutes, is 7 days of 1440 minutes.
  EXPECT_EQ(door_options({"--drop-dir", "/n"},
                         lookup_in({"KELDOR_STALE_AFTER=0"}), "/")
                .error,
            "--stale-after takes whole minutes, from 1 to 10080");
}

// What the door read of the drop file goes on to the run only when it read
// the whole file, as the node's directory holds it once readied.
TEST(DoorTest, TheDropFileReadWholeIsWhatTheNodeHoldsOnceReadied) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr for no drop file
    bool keep_lf;
    bool handed;
  } cases[] = {
      {"CR LF, nothing to convert", "a\r\nb\r\n", false, true},
      {"LF alone, converted", "a\nb\n", false, true},
      {"kept as it is, so never read", "a\nb\n", true, false},
      {"no drop file", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir top;
    std::filesystem::create_directories(top / "node1");
    DosFiles files(testing::c_only(top / "c"), top / "node1");
    DoorOptions options;
    options.drop_dir = top / "node1";
    options.drive_c = top / "c";
    options.convert_lf = !c.keep_lf;
    if (c.bytes != nullptr) write_file(top / "node1/door.sys", c.bytes);
    std::optional<std::string> handed;
    ready_node(files, options, read_local_clock().epoch_seconds, &handed);
    ASSERT_EQ(handed.has_value(), c.handed);
    if (handed) {
      EXPECT_EQ(*handed, read_file(top / "node1/door.sys"));
    }
    // Converted at the name it was found by, and nowhere else.
    if (c.bytes != nullptr) {
      EXPECT_EQ(testing::list_dir(top / "node1"),
                std::vector<std::string>{"door.sys"});
    }
  }
}

TEST(DoorTest, ReadyingAFreshDriveMakesWhatTheRunNeedsOnce) {
  testing::TempDir top;
  std::filesystem::create_directories(top / "node1");
  DosFiles files(testing::c_only(top / "c"), top / "node1");
  DoorOptions options;
  options.drop_dir = top / "node1";
  write_file(top / "node1/door.sys", "a\nb\n");
  std::vector<std::string> notes =
      ready_node(files, options, read_local_clock().epoch_seconds);
  std::vector<std::string> expected = {
      "made the directory C:\\ (" + top / "c" + "), which a run needs",
      "made the directory C:\\SF (" + top / "c/SF" + "), which a run needs",
      "made the directory C:\\SF\\WORK (" + top / "c/SF/WORK" +
          "), which a run needs",
      "made the directory c:\\trash (" + top / "c/trash" +
          "), which a run needs",
      "made the directory c:\\tools (" + top / "c/tools" +
          "), which a run needs",
      "wrote the default settings file C:\\SF\\WORK\\Tarvine.CFG, its first "
      "line \".\"",
      "converted DOOR.SYS: LF to CR LF line ends",
  };
  EXPECT_EQ(notes, expected);
  EXPECT_EQ(read_file(top / "node1/door.sys"), "a\r\nb\r\n");
  // A second run finds it all in place and says nothing.
  EXPECT_EQ(ready_node(files, options, read_local_clock().epoch_seconds),
            std::vector<std::string>{});

  // Directories that exist in another case are never made again; a file
  // where a directory should be is left for the run to report.
  testing::TempDir other;
  std::filesystem::create_directories(other / "c/sf/work");
  std::filesystem::create_directories(other / "c/TRASH");
  write_file(other / "c/TOOLS", "not a directory");
  DriveMap other_drives;
  other_drives.roots['C' - 'A'] = other / "c";
  DosFiles other_files(other_drives, other.path());
  options.drop_dir = other.path();
  options.drive_c = other / "c";
  notes = ready_node(other_files, options, 0);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "cannot make the directory c:\\tools (" +
                          (other / "c/tools") +
                          "): Path/File access error: c:\\tools");
  EXPECT_TRUE(notes[1].starts_with("wrote the default settings file"));
  EXPECT_EQ(testing::list_dir(other / "c"),
            (std::vector<std::string>{"TOOLS", "TRASH", "sf"}));
}

// The drop file's age is told whether the door reads it to convert it or
// leaves it as written, before what was converted.
TEST(DoorTest, AnOldDropFileIsToldWhateverTheConversion) {
  struct Case {
    bool convert_lf;
    bool from_utf8;
    std::vector<std::string> after;  // the notes after the age's
  } cases[] = {
      {true, false, {"converted DOOR.SYS: LF to CR LF line ends"}},
      {false, true, {}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.convert_lf) + std::to_string(c.from_utf8));
    testing::TempDir top;
    std::filesystem::create_directories(top / "c/SF/WORK");
    std::filesystem::create_directories(top / "c/trash");
    std::filesystem::create_directories(top / "c/tools");
    write_file(top / "c/SF/WORK/Tarvine.CFG", "x");
    write_file(top / "node1/door.sys", "a\nb\n");
    const std::int64_t now = 1798000000;
    struct timespec times[2] = {{now - 3 * 3600, 0}, {now - 3 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (top / "node1/door.sys").c_str(), times, 0),
              0);
    DriveMap drives;
    drives.roots['C' - 'A'] = top / "c";
    DosFiles files(drives, top / "node1");
    DoorOptions options;
    options.drop_dir = top / "node1";
    options.convert_lf = c.convert_lf;
    options.from_utf8 = c.from_utf8;
    std::vector<std::string> expected = {
        "DOOR.SYS was written 3 h 0 min ago: is the BBS set to write "
        "DOOR.SYS for this door?"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(ready_node(files, options, now), expected);
  }
}

TEST(DoorTest, FirstRunSettingsReadEachNodesOwnDropFile) {
  TestDrive drive;
  std::filesystem::create_directories(drive / "sf/work");
  EXPECT_TRUE(write_door_settings(drive.files()));
  std::string written = read_file(drive / "sf/work/Tarvine.CFG");
  // The first seven bytes of the default text give way to the line "."; all that follows must stay
  // byte for byte. As "." means the current directory, one settings file on a shared drive serves
  // every node.
  EXPECT_EQ(written, ".\r\n" + default_settings_text().substr(7));
  EXPECT_EQ(load_settings(drive.files()).door_dir, ".");
  // No temporary file may stay behind beside the finished one.
  EXPECT_EQ(testing::list_dir(drive / "sf/work"),
            std::vector<std::string>{"Tarvine.CFG"});
  // An existing file, in any case, is never touched.
  std::filesystem::remove(drive / "sf/work/Tarvine.CFG");
  // The lower-case name is the point: a lookup that minds case would find nothing and write a
  // second settings file next to the sysop's own.
  write_file(drive / "sf/work/tarvine.cfg", "mine\r\n");
  EXPECT_FALSE(write_door_settings(drive.files()));
  EXPECT_EQ(read_file(drive / "sf/work/tarvine.cfg"), "mine\r\n");
  EXPECT_EQ(testing::list_dir(drive / "sf/work"),
            std::vector<std::string>{"tarvine.cfg"});
  // No settings directory: nothing is made.
  TestDrive bare;
  // Parent directories are not made here, so ready_node has to make C:\SF\WORK before it writes
  // the settings.
  EXPECT_EQ(testing::failure_text([&] { write_door_settings(bare.files()); }),
            "Path not found");
  EXPECT_FALSE(testing::file_exists(bare / "sf"));
}

// A 52-line drop file shaped after a BBS package's, joined by `end`.
std::string drop_file(const std::string& name, const std::string& location,
                      const std::string& end) {
  std::string bytes;
  for (int line = 1; line <= 52; ++line) {
    // The lines not set here read x and their number, so a lost, doubled or moved line shows up in
    // a comparison of the bytes.
    std::string text = line == 2    ? "38400"
                       : line == 10 ? name
                       : line == 11 ? location
                       : line == 28 ? "3"
                       : line == 29 ? "40"
                       : line == 44 ? "21:17"
                                    : "x" + std::to_string(line);
    bytes += text + end;
  }
  return bytes;
}

// Returns CR LF text with the given lines (from 1) ended by LF alone.
std::string mixed_at(std::string bytes, const std::vector<int>& lines) {
  int line = 1;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at)) {
    if (std::find(lines.begin(), lines.end(), line++) != lines.end()) {
      bytes.erase(at, 1);
    } else {
      at += 2;
    }
  }
  return bytes;
}

// Each LF without its CR becomes CR LF, in an LF-only file or a mixed one;
// the note names the lines that ended so, as keldor counts them once
// converted.
TEST(DoorTest, LoneLfLineEndsBecomeCrLf) {
  const std::string crlf = testing::dos_lines(
      {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"});
  struct Case {
    const char* name;
    std::string bytes;
    std::string after;
    std::string done;
  } cases[] = {
      {"CR LF already", crlf, crlf, ""},
      {"LF only", "a\nb\n", "a\r\nb\r\n", "LF to CR LF line ends"},
      {"two lines in LF alone", mixed_at(crlf, {2, 5}), crlf,
       "mixed line ends (lines 2, 5 end in LF alone) to CR LF"},
      {"more lines than a note names",
       mixed_at(crlf, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), crlf,
       "mixed line ends (lines 1, 2, 3, 4, 5, 6, 7, 8 and 2 more end in LF "
       "alone) to CR LF"},
      // keldor ends a line at a lone CR too, and ignores NULs.
      {"a lone CR counts a line", "a\rb\r\nc\nd", "a\rb\r\nc\r\nd",
       "mixed line ends (line 3 ends in LF alone) to CR LF"},
      {"a NUL between CR and LF", std::string("a\r\0\nb\nc\r\n", 10),
       std::string("a\r\0\nb\r\nc\r\n", 11),
       "mixed line ends (line 2 ends in LF alone) to CR LF"},
      // What follows a Ctrl-Z is never read.
      {"LF after the Ctrl-Z", "a\r\n\x1a\n", "a\r\n\x1a\n", ""},
      {"CR after the Ctrl-Z", "a\nb\n\x1a\r", "a\r\nb\r\n\x1a\r",
       "LF to CR LF line ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversion conversion = converted_drop_file(c.bytes, true, false);
    EXPECT_EQ(conversion.bytes, c.after);
    EXPECT_EQ(conversion.done, c.done);
    EXPECT_EQ(converted_drop_file(c.bytes, false, false).bytes, c.bytes);
  }
  EXPECT_EQ(lone_lf_lines(mixed_at(crlf, {11})), "line 11 ends in LF alone");
  EXPECT_EQ(lone_lf_lines(crlf), "");
}

TEST(DoorTest, DropFilesAreConvertedAsTheirBbsWroteThem) {
  const std::string utf8_name = "Zo\u00eb \u0141ukasz";
  const std::string cp437_name = "Zo\x89 Lukasz";
  struct Case {
    const char* bbs;
    const char* file_name;
    std::string bytes;
    bool convert_lf;
    bool from_utf8;
    std::string after;  // the same bytes when nothing is done
    const char* done;
  } cases[] = {
      {"WWIV: LF only, lower case", "door.sys",
       drop_file("ANN", "Springfield, IL", "\n"), true, false,
       drop_file("ANN", "Springfield, IL", "\r\n"), "LF to CR LF line ends"},
      {"ViSiON/3: UTF-8 names", "DOOR.SYS",
       drop_file(utf8_name, "K\u00f6ln", "\r\n"), false, true,
       drop_file(cp437_name, "K\x94ln", "\r\n"), "UTF-8 to code page 437"},
      {"both at once", "door.sys", drop_file(utf8_name, "x", "\n"), true, true,
       drop_file(cp437_name, "x", "\r\n"),
       "UTF-8 to code page 437, LF to CR LF line ends"},
      {"MBSE: CR LF and a Ctrl-Z", "door.sys",
       drop_file("ANN", "HERE", "\r\n") + "\x1a", true, true,
       drop_file("ANN", "HERE", "\r\n") + "\x1a", ""},
      {"code page 437 already", "DOOR.SYS",
       drop_file(cp437_name, "K\x94ln", "\r\n"), true, true,
       drop_file(cp437_name, "K\x94ln", "\r\n"), ""},
      {"not asked", "door.sys", drop_file("ANN", "HERE", "\n"), false, false,
       drop_file("ANN", "HERE", "\n"), ""},
      {"an editor's: line 11 ends in LF alone", "DOOR.SYS",
       mixed_at(drop_file("ANN", "HERE", "\r\n"), {11}), true, false,
       drop_file("ANN", "HERE", "\r\n"),
       "mixed line ends (line 11 ends in LF alone) to CR LF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bbs);
    TestDrive drive("node1");
    std::string path = drive / ("node1/" + std::string(c.file_name));
    write_file(path, c.bytes);
    ::chmod(path.c_str(), 0644);
    int owner = testing::unprivileged_uid();
    if (owner >= 0) {
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    DoorOptions options;
    options.drop_dir = drive / "node1";
    options.convert_lf = c.convert_lf;
    options.from_utf8 = c.from_utf8;
    EXPECT_EQ(convert_drop_file(drive.files(), options), c.done);
    EXPECT_EQ(read_file(path), c.after);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // The time is the BBS's, which says how stale the file is.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Written beside and renamed into place; untouched when nothing to do.
    EXPECT_EQ(after.st_ino != before.st_ino, *c.done != '\0');
    EXPECT_EQ(testing::list_dir(drive / "node1"),
              std::vector<std::string>{c.file_name});
  }
}

// The node's directory is the caller's ground: a DOOR.SYS that leads
// somewhere else through a link someone else made, or to a device, is
// never read, copied or waited on.
TEST(DoorTest, ADropFileThatLeadsElsewhereIsLeftAlone) {
  TestDrive drive("node1");
  std::string secret = drive / "secret";
  // LF only, so that a conversion which followed the link would change these bytes and fail the
  // last comparison.
  write_file(secret, drop_file("ROOT'S OWN", "PRIVATE", "\n"));
  ::chmod(secret.c_str(), 0600);
  int other = testing::unprivileged_uid();
  // Opening /dev/ptmx allocates a terminal, and /dev/zero has no end, so a read up to the end of
  // file would never return.
  std::vector<std::string> targets = {"/dev/ptmx", "/dev/zero"};
  // This target counts only when the link can belong to someone else, so it is left out when there
  // is no other user to give it to.
  if (other >= 0) targets.push_back(secret);
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    std::string link = drive / "node1/DOOR.SYS";
    // Removes the link itself, never its target; on the first pass there is nothing to remove,
    // which is no error.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    if (target == secret) {
      // lchown changes the link; chown would follow it and hand over the file it points to.
      ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
    }
    DoorOptions options;
    options.drop_dir = drive / "node1";
    options.convert_lf = true;
    // A refused file is an error, unlike a missing one, for which the next test expects an empty
    // result.
    EXPECT_EQ(testing::failure_line(
                  [&] { convert_drop_file(drive.files(), options); }),
              "Path/File access error: DOOR.SYS");
    // Nor may a partial copy be left beside the link.
    EXPECT_EQ(testing::list_dir(drive / "node1"),
              std::vector<std::string>{"DOOR.SYS"});
  }
  EXPECT_EQ(read_file(secret), drop_file("ROOT'S OWN", "PRIVATE", "\n"));
}

TEST(DoorTest, NoDropFileIsLeftForKeldorToReport) {
  TestDrive drive("node1");
  DoorOptions options;
  options.drop_dir = drive / "node1";
  options.convert_lf = true;
  // Empty text stands for nothing done, so a missing file looks the same here as one that needs no
  // conversion; no DOOR.SYS may be created in its place.
  EXPECT_EQ(convert_drop_file(drive.files(), options), "");
  EXPECT_TRUE(testing::list_dir(drive / "node1").empty());
}

}  // namespace
}  // namespace keldor
