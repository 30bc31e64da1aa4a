/*
 * These tests drive the door's start on a made-up host: options are read, checked and turned into
 * either an ended run or one ready to go on. The first test feeds options-file text straight to
 * the parser. Most others fill a FakeHost with files, environment entries and failures, pass its
 * host() to start_door, and compare the options, notes, standard error and exit status that come
 * back. The last one carries a start on into the environment built for keldor-check. File reads,
 * the node's directory and the drive's checks are answered by FakeHost's own functions, so
 * failures such as a missing mount need no real setup.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>

#include "host/host_error.h"
#include "run/door_start.h"

namespace keldor {
namespace {

TEST(DoorStartTest, AnOptionsFileReadsAsTheCommandLine) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
    // The whole text, with the path and line number put before it; empty when every line reads
    // well. For "keep-lf yes" the command-line reader sees "yes" as an unknown argument, which the
    // file's reader turns into "--keep-lf takes no value".
    const char* error;
  } cases[] = {
      {"", {}, ""},
      {"# the shared drive\n\n  drive-c /srv/bbs/c  \r\nkeep-lf\n"
       "--log /srv/bbs/keldor notes.log\n\tscreen\tnone\n",
       {"--drive-c", "/srv/bbs/c", "--keep-lf", "--log",
        "/srv/bbs/keldor notes.log", "--screen", "none"},
       ""},
      {"stale-after 10\nfrom-utf8\nconvert-lf",
       {"--stale-after", "10", "--from-utf8", "--convert-lf"},
       ""},
      // The good lines are kept beside a wrong one, and the first mistake
      // is told.
      {"log /l\ndrive_c /c\n",
       {"--log", "/l"},
       "/etc/door.conf line 2: unknown argument: --drive_c"},
      {"drive_c /c\nkeep-lf yes\nlog /l\n",
       {"--log", "/l"},
       "/etc/door.conf line 1: unknown argument: --drive_c"},
      {"log\n", {}, "/etc/door.conf line 1: --log needs a value"},
      {"keep-lf yes\n", {}, "/etc/door.conf line 1: --keep-lf takes no value"},
      {"stale-after soon\n",
       {},
       "/etc/door.conf line 1: --stale-after takes whole minutes, from 1 to "
       "10080"},
      {"drop-dir /srv/bbs/node1\n",
       {},
       "/etc/door.conf line 1: drop-dir is each node's own: give it on the "
       "BBS's command line"},
      {"# one\ncheck\n",
       {},
       "/etc/door.conf line 2: --check belongs on the command line"},
      {"config /etc/other.conf\n",
       {},
       "/etc/door.conf line 1: --config belongs on the command line"},
      {"help\n",
       {},
       "/etc/door.conf line 1: --help belongs on the command line"},
      {"3\n", {}, "/etc/door.conf line 1: unknown argument: --3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DoorConfigArgs read = door_config_args(c.text, "/etc/door.conf");
    EXPECT_EQ(read.args, c.args);
    EXPECT_EQ(read.error, c.error);
  }
}

// A host whose only options file is /etc/keldor/door.conf, unless a case
// gives others.
struct FakeHost {
  // Keyed by the absolute path, since start_door resolves a relative --config before it reads; a
  // path not in the map reads as ENOENT.
  std::map<std::string, SysopFile> files;
  // HOME gives drive C: its default place. Without it, or another setting of the drive, start_door
  // ends with the usage status before it reaches the directory checks.
  std::vector<std::string> env = {"HOME=/home/bbs"};
  // An errno value that opening the node's directory fails with; 0 lets it open.
  int drop_dir_error = 0;
  // The empty mount point said to lie above drive C:, or unset when there is none.
  std::optional<std::string> unmounted;
  // Why the drive's path is refused, or unset when it is not.
  std::optional<std::string> untrusted;

  // The values stand in the order of DoorHost's fields, as in this_door_host. The functions hold a
  // pointer to this FakeHost and read its fields when called, so it must outlive the host it
  // returns.
  DoorHost host() const {
    return {lookup_in(env),
            "/srv/bbs",
            "/etc/keldor/door.conf",
            [this](const std::string& path) {
              auto found = files.find(path);
              return found == files.end() ? SysopFile{ENOENT, "", ""}
                                          : found->second;
            },
            [this](const std::string& dir) {
              if (drop_dir_error != 0) {
                // The null directory is what start_door takes for failure; the error only supplies
                // the text in brackets.
                return DirectoryWalk{nullptr, "", {}, drop_dir_error};
              }
              // Nothing is opened on the real host: only the path is filled in, and a non-null
              // pointer is enough for start_door to go on.
              auto held = std::make_shared<HeldDirectory>();
              held->host = dir;
              return DirectoryWalk{std::move(held), "", {}};
            },
            [this](const std::string&) { return unmounted; },
            [this](const std::string&, const DriveTrust&) {
              // The directory is null even when nothing is refused. start_door looks only at the
              // refusal, so an empty one passes and leaves the start's drive_c null, as for a
              // drive that is not made yet.
              return DirectoryWalk{nullptr, untrusted.value_or(""), {}};
            }};
  }
};

// Makes a file that reads without error and that no other user may change, the only kind whose
// text start_door parses.
SysopFile text_file(std::string text) { return {0, "", std::move(text)}; }

// The command line over the options file, the file over the environment,
// and each over the defaults.
TEST(DoorStartTest, TheLineGoesOverTheFileAndTheFileOverTheEnvironment) {
  // start_door puts the file's arguments before the line's and reads them as one command line, so
  // the later one wins: keep-lf in the file, then --convert-lf on the line, gives convert_lf true.
  // The environment fills only what neither names, as /env/k.log does where the file sets no log.
  struct Case {
    const char* file;  // /etc/keldor/door.conf's text; nullptr for none
    std::vector<std::string> env;
    std::vector<std::string> line;
    const char* drive_c;
    const char* log;
    const char* screen;
    bool convert_lf;
  } cases[] = {
      {nullptr,
       {"HOME=/home/bbs"},
       {"--drop-dir", "n1"},
       "/home/bbs/.keldor/drive_c",
       "",
       "none",
       true},
      {"drive-c /srv/c\nlog /var/log/k.log\nscreen /dev/tty9\nkeep-lf\n",
       {"HOME=/home/bbs"},
       {"--drop-dir", "n1"},
       "/srv/c",
       "/var/log/k.log",
       "/dev/tty9",
       false},
      {"drive-c /srv/c\nkeep-lf\n",
       {"KELDOR_DRIVE_C=/env/c", "KELDOR_LOG=/env/k.log"},
       {"--drop-dir", "n1"},
       "/srv/c",
       "/env/k.log",
       "none",
       false},
      {"drive-c /srv/c\nlog /var/log/k.log\nkeep-lf\n",
       {"KELDOR_DRIVE_C=/env/c"},
       {"--drop-dir", "n1", "--drive-c", "/line/c", "--convert-lf", "--log",
        "here.log"},
       "/line/c",
       "/srv/bbs/here.log",
       "none",
       true},
      // Relative paths in the file are the node's own, as on the line.
      {"drive-c c\n",
       {},
       {"--drop-dir", "/srv/bbs/n2"},
       "/srv/bbs/c",
       "",
       "none",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    FakeHost fake;
    fake.env = c.env;
    if (c.file) fake.files["/etc/keldor/door.conf"] = text_file(c.file);
    DoorStart start = start_door(c.line, fake.host());
    EXPECT_EQ(start.options.error, "");
    EXPECT_FALSE(start.exit_status.has_value());
    // The path is recorded only when a file was read and had no mistake; a missing default leaves
    // it empty and is no error.
    EXPECT_EQ(start.config, c.file ? "/etc/keldor/door.conf" : "");
    EXPECT_EQ(start.options.drive_c, c.drive_c);
    EXPECT_EQ(start.options.log, c.log);
    EXPECT_EQ(start.options.screen, c.screen);
    EXPECT_EQ(start.options.convert_lf, c.convert_lf);
  }
  // --config names another file, or none at all.
  FakeHost fake;
  // Both files exist and name different drives, so the drive's value shows which one was read.
  // "other.conf" is resolved against the host's /srv/bbs.
  fake.files["/etc/keldor/door.conf"] = text_file("drive-c /srv/c\n");
  fake.files["/srv/bbs/other.conf"] = text_file("drive-c /srv/other\n");
  DoorStart start =
      start_door({"--config", "other.conf", "--drop-dir", "/n1"}, fake.host());
  EXPECT_EQ(start.config, "/srv/bbs/other.conf");
  EXPECT_EQ(start.options.drive_c, "/srv/other");
  // With HOME gone, a drive could come only from the default file, which is still there with
  // /srv/c; the empty drive_c below thus also shows that "none" kept it from being read.
  fake.env.clear();
  start = start_door({"--drop-dir", "/n1", "--config", "none"}, fake.host());
  EXPECT_EQ(start.config, "");
  // With no HOME either, drive C: is nowhere: not a folder of the host's
  // root.
  EXPECT_EQ(start.options.drive_c, "");
  EXPECT_EQ(start.options.error,
            "drive C: is not mapped: give --drive-c (or set KELDOR_DRIVE_C, "
            "or HOME for $HOME/.keldor/drive_c)");
  EXPECT_EQ(start.exit_status, kDoorUsageStatus);
  // A line that is wrong is told where the file sends the notes.
  fake.files["/etc/keldor/door.conf"] = text_file("log /srv/k.log\n");
  // The environment is still empty and this file maps no drive, yet the unknown argument is the
  // error told: the check for an unmapped drive runs only when nothing else is wrong.
  start = start_door({"--speed", "--drop-dir", "/n1"}, fake.host());
  EXPECT_EQ(start.options.error, "unknown argument: --speed");
  EXPECT_EQ(start.options.log, "/srv/k.log");
  EXPECT_EQ(start.exit_status, kDoorUsageStatus);
}

// A wrong line of the file is told where its good lines send the notes,
// unless the command line sends them elsewhere; and nothing runs.
TEST(DoorStartTest, AWrongFileLineIsToldWhereTheFileSendsTheNotes) {
  struct Case {
    const char* file;
    std::vector<std::string> line;
    const char* error;
    const char* log;
  } cases[] = {
      {"# every node\ndrive-c /srv/c\nlog /srv/k.log\ndrive_c /srv/c\n",
       {"--drop-dir", "/n1"},
       "/etc/keldor/door.conf line 4: unknown argument: --drive_c",
       "/srv/k.log"},
      {"drive_c /srv/c\nlog /srv/k.log\n",
       {"--drop-dir", "/n1", "--check"},
       "/etc/keldor/door.conf line 1: unknown argument: --drive_c",
       "/srv/k.log"},
      {"log /srv/k.log\ndrive_c /srv/c\n",
       {"--drop-dir", "/n1", "--log", "line.log"},
       "/etc/keldor/door.conf line 2: unknown argument: --drive_c",
       "/srv/bbs/line.log"},
      // The line's own mistake is the one told.
      {"log /srv/k.log\ndrive_c /srv/c\n",
       {"--speed", "--drop-dir", "/n1"},
       "unknown argument: --speed",
       "/srv/k.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FakeHost fake;
    // Differs from the logs in the file and on the line, so a log taken from the environment by
    // mistake would show.
    fake.env.push_back("KELDOR_LOG=/env/k.log");
    fake.files["/etc/keldor/door.conf"] = text_file(c.file);
    DoorStart start = start_door(c.line, fake.host());
    EXPECT_EQ(start.options.error, c.error);
    EXPECT_EQ(start.options.log, c.log);
    EXPECT_EQ(start.exit_status, kDoorUsageStatus);
    // Stays empty even when the line's mistake is the one told, because the file has a wrong line
    // of its own.
    EXPECT_EQ(start.config, "");
    ASSERT_FALSE(start.notes.empty());
    // Only the first note is compared, as the usage text follows it.
    EXPECT_EQ(start.notes[0], c.error);
  }
}

// Each way the door ends before its run: what the notes say, what a sysop
// checking is told, and the exit status.
TEST(DoorStartTest, WhatEndsTheDoorIsNotedForItsNode) {
  struct Case {
    const char* name;
    std::vector<std::string> line;
    // Empty for a case that needs no change to the host, so it is tested before it is called.
    std::function<void(FakeHost&)> set_up;
    int status;        // -1: the door goes on
    std::string note;  // the first
    // The drop directory as start_door leaves it: "/bbs/node2/" loses its slash, and "/bbs/node%N"
    // with the numbers 3 and 99 becomes "/bbs/node3".
    std::string node;
  } cases[] = {
      // The node is named wherever the mistake stands.
      {"a wrong option first",
       {"--speed", "--drop-dir", "/bbs/node2/"},
       {},
       2,
       "unknown argument: --speed",
       "/bbs/node2"},
      {"a wrong option before a node number",
       {"--from-utf8", "-x", "--drop-dir", "/bbs/node%N", "3", "99"},
       {},
       2,
       "unknown argument: -x",
       "/bbs/node3"},
      {"--config with no file",
       {"--drop-dir", "/n1", "--config"},
       {},
       2,
       "--config needs a value",
       "/n1"},
      {"a wrong line in the file",
       {"--drop-dir", "/n1"},
       [](FakeHost& f) {
         f.files["/etc/keldor/door.conf"] = text_file("drive-c /c\nlogs /l\n");
       },
       2,
       "/etc/keldor/door.conf line 2: unknown argument: --logs",
       "/n1"},
      {"a file another user may change",
       {"--drop-dir", "/n1"},
       [](FakeHost& f) {
         // The error is 0, so the refusal can come only from the untrusted text.
         f.files["/etc/keldor/door.conf"] = {
             0, "/etc/keldor/door.conf may be written by its group", ""};
       },
       1,
       "the options file /etc/keldor/door.conf is not read, since another "
       "user may change it: /etc/keldor/door.conf may be written by its "
       "group: no run (make it and its directories root's, written by root "
       "alone: chown root: /etc/keldor/door.conf && chmod 644 "
       "/etc/keldor/door.conf)",
       "/n1"},
      {"a file in the node's directory",
       {"--drop-dir", "/srv/bbs/n1", "--config", "n1/door.conf"},
       [](FakeHost& f) {
         // The text is good and readable, so what ends the door is where the file lies.
         // "n1/door.conf" becomes /srv/bbs/n1/door.conf, inside the drop directory.
         f.files["/srv/bbs/n1/door.conf"] = text_file("drive-c /c\n");
       },
       1,
       "the options file /srv/bbs/n1/door.conf lies in the node's "
       "directory, which others may write: not read, and no run (keep it "
       "where only the sysop may write, as " +
           default_door_config_path() + ")",
       "/srv/bbs/n1"},
      {"a named file that is missing",
       {"--config", "/etc/none.conf", "--drop-dir", "/n1"},
       {},
       1,
       "the options file /etc/none.conf cannot be read (" +
           host_error_text(ENOENT) + "): no run",
       "/n1"},
      {"a default that is unreadable",
       {"--drop-dir", "/n1"},
       [](FakeHost& f) {
         // Only a default that is not found is passed over; one that is there but cannot be opened
         // may hold options the sysop relies on, and ends the door.
         f.files["/etc/keldor/door.conf"] = {EACCES, "", ""};
       },
       1,
       "the options file /etc/keldor/door.conf cannot be read (" +
           host_error_text(EACCES) + "): no run",
       "/n1"},
      {"a drop directory that is missing",
       {"--drop-dir", "/n1"},
       [](FakeHost& f) { f.drop_dir_error = ENOENT; },
       1,
       "the drop-file directory /n1 cannot be used (" +
           host_error_text(ENOENT) +
           "): no run; give --drop-dir the directory the BBS writes the "
           "node's drop file to",
       "/n1"},
      {"drive C: under an empty mount point",
       {"--drop-dir", "/n1"},
       [](FakeHost& f) { f.unmounted = "/srv/share"; },
       1,
       "drive C: /home/bbs/.keldor/drive_c lies under /srv/share, a mount "
       "point in "
       "/etc/fstab with nothing mounted on it: no run, so that no record is "
       "written in the share's place",
       "/n1"},
      {"drive C: that others may lead",
       {"--drop-dir", "/n1"},
       [](FakeHost& f) {
         f.untrusted = "/tmp is a directory anyone may write";
       },
       1,
       "drive C: /home/bbs/.keldor/drive_c lies on a path another user may "
       "change: "
       "/tmp is a directory anyone may write: no run, so that no record is "
       "written where they lead it",
       "/n1"},
      {"a missing default", {"--drop-dir", "/n1"}, {}, -1, "", "/n1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool check : {false, true}) {
      FakeHost fake;
      if (c.set_up) c.set_up(fake);
      std::vector<std::string> line = c.line;
      // Goes first because the end of the line has meaning: after a bare "--config" it would be
      // taken as the file's name, and after "3 99" the numbers would no longer end the line.
      if (check) line.insert(line.begin(), "--check");
      DoorStart start = start_door(line, fake.host());
      EXPECT_EQ(start.options.drop_dir, c.node);
      EXPECT_EQ(start.standard_output, "");
      if (c.status < 0) {
        EXPECT_FALSE(start.exit_status.has_value());
        EXPECT_EQ(start.notes, std::vector<std::string>{});
        continue;
      }
      ASSERT_FALSE(start.notes.empty());
      EXPECT_EQ(start.notes[0], c.note);
      // The drive's two are said by keldor-check itself, which runs on.
      bool drive = c.note.starts_with("drive C:");
      // A check goes on with the drive's note in its notes but no exit status, while the same
      // fault ends a plain run with 1.
      if (check && drive) {
        EXPECT_FALSE(start.exit_status.has_value());
        EXPECT_EQ(start.standard_error, "");
        continue;
      }
      EXPECT_EQ(start.exit_status, c.status);
      // A command line that is wrong is noted with the usage, a note a line.
      const std::string_view usage = kDoorUsage;
      // Each usage line ends in a newline, so counting newlines counts the notes that follow the
      // mistake.
      const auto usage_lines =
          static_cast<size_t>(std::count(usage.begin(), usage.end(), '\n'));
      EXPECT_EQ(start.notes.size(), c.status == 2 ? 1 + usage_lines : 1u);
      // Without --check nothing goes to standard error, which may be the caller's line. With it,
      // the mistake alone is told there, and a wrong command line adds a pointer to --help in
      // place of the usage.
      EXPECT_EQ(start.standard_error,
                !check ? ""
                : c.status == 2
                    ? "keldor-door: " + c.note + " (keldor-door --help)\n"
                    : "keldor-door: " + c.note + "\n");
    }
  }
}

TEST(DoorStartTest, HelpAndVersionArePrintedAndNothingElse) {
  FakeHost fake;
  // An untrusted file would end the door with status 1 if it were read; status 0 and no notes show
  // that help is answered before that.
  fake.files["/etc/keldor/door.conf"] = {0, "untrusted", ""};
  // The first thing found on the line decides, so the unknown option after --help changes nothing.
  DoorStart help = start_door({"--help", "--bogus"}, fake.host());
  EXPECT_EQ(help.standard_output, kDoorUsage);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.notes.empty());
  DoorStart version = start_door({"--version"}, fake.host());
  EXPECT_TRUE(version.standard_output.starts_with("keldor-door "));
  EXPECT_EQ(version.exit_status, 0);
}

TEST(DoorStartTest, ACheckIsToldWhichOptionsFileTheDoorRead) {
  FakeHost fake;
  fake.files["/etc/keldor/door.conf"] = text_file("log /l\n");
  // A value passed on by the BBS must not reach the check, or it would report a file the door did
  // not read.
  std::vector<std::string_view> inherited = {"KELDOR_DOOR_CONFIG=/forged"};
  DoorStart start = start_door({"--check", "--drop-dir", "/n1"}, fake.host());
  std::vector<std::string> env =
      started_door_environment(start, inherited, "/opt/k", {}).entries();
  EXPECT_EQ(std::count(env.begin(), env.end(),
                       "KELDOR_DOOR_CONFIG=/etc/keldor/door.conf"),
            1);
  // Counts by name, whatever the value, so the inherited entry must be gone and not merely
  // followed by the right one.
  EXPECT_EQ(std::count_if(env.begin(), env.end(),
                          [](const std::string& e) {
                            return e.starts_with("KELDOR_DOOR_CONFIG=");
                          }),
            1);
  start = start_door({"--check", "--drop-dir", "/n1", "--config", "none"},
                     fake.host());
  env = started_door_environment(start, inherited, "/opt/k", {}).entries();
  // started_door_environment adds this entry after door_environment's own, and entries() lists the
  // added ones last.
  EXPECT_EQ(env.back(), "KELDOR_DOOR_CONFIG=none");
}

}  // namespace
}  // namespace keldor
