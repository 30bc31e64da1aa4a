/*
 * Exercises the set-up check at two levels. The text helpers are called directly with literal
 * bytes and findings. The dry run itself goes over a temporary directory: KELDOR_DRIVE_C points
 * drive C: there, and a CheckHost carries canned answers in place of the machine's. The findings
 * that come back are filtered by verdict and matched by their text, so a change of wording in a
 * message fails these tests.
 */
#include "run/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_support.h"

namespace keldor {
namespace {

TEST(CheckTest, LineEndsAreNamed) {
  struct Case {
    std::string_view bytes;
    const char* ends;
  } cases[] = {
      {"a\r\nb\r\n", "CR LF"},
      {"a\nb\n", "LF only"},
      {"a\rb\r", "CR only"},
      {"a\r\nb\n", "mixed"},            // x84's last line
      {"a\r\nb\r\n\x1a\n\n", "CR LF"},  // nothing after Ctrl-Z counts
      {"one line", "no line end"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes CR, LF and Ctrl-Z, so a failed case can be told from its message.
    EXPECT_EQ(line_ends_of(c.bytes), c.ends)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(CheckTest, FileBytesNeverActOnTheSysopsTerminal) {
  EXPECT_EQ(shown("JOHN Q. PUBLIC"), "JOHN Q. PUBLIC");
  // ESC turns into the four characters \x1B while the [2J after it stays, being printable. DEL
  // (7F) is escaped too, though it lies above the printable range.
  EXPECT_EQ(shown("\x1b[2J\x07\x7f"), "\\x1B[2J\\x07\\x7F");
  // Bytes from 80 up are glyphs, not controls: 89 is e with diaeresis and FE a black square in
  // code page 437.
  EXPECT_EQ(shown("Zo\x89 \xfe"), "Zo\u00eb \u25a0");
}

TEST(CheckTest, VerdictLineGivesTheFirstFailure) {
  EXPECT_EQ(verdict_line({{Verdict::kOk, "a"}}),
            "keldor-check: a run would succeed");
  // Two findings, yet one warning: a shown line is not counted.
  EXPECT_EQ(verdict_line({{Verdict::kWarning, "a"}, {Verdict::kShown, "b"}}),
            "keldor-check: a run would succeed (1 warning)");
  // The first failure in order is named; the warning ahead of it and the failure after it leave no
  // trace.
  EXPECT_EQ(verdict_line({{Verdict::kWarning, "a"},
                          {Verdict::kFailure, "File not found: X"},
                          {Verdict::kFailure, "later"}}),
            "keldor-check: a run would fail: File not found: X");
  EXPECT_EQ(finding_line({Verdict::kWarning, "w"}), "warning: w");
  // A shown line gets no prefix and keeps its raw ESC, so the preview's colours still work.
  EXPECT_EQ(finding_line({Verdict::kShown, "\x1b[0;34m row"}),
            "\x1b[0;34m row");
}

// What the host says of the drive's file systems: an fstab share that is
// not mounted, a path another user may lead elsewhere, a drive whose locks
// cross no machines. Each fails the check.
TEST(CheckTest, ASharedDriveThatCannotHoldTheNodesApartFails) {
  testing::TempDir top;
  std::filesystem::create_directories(top / "c/trash");
  std::filesystem::create_directories(top / "c/tools");
  // The values go by position, so they must follow the order of CheckHost's fields. The two {}
  // leave read_door_config and others_may_open empty.
  CheckHost host{lookup_in({"KELDOR_DRIVE_C=" + (top / "c")}),
                 top.path(),
                 LocalTime{},
                 false,
                 true,
                 std::string("/srv/bbs"),
                 std::string("/tmp/x is user 1001's, in /tmp, which anyone "
                             "may write"),
                 [](const std::string& path) -> std::optional<std::string> {
                   if (host_file_name(path) == "trash") return "fuse.sshfs";
                   return std::nullopt;
                 },
                 "",
                 {},
                 [](const std::string& path) -> std::optional<std::string> {
                   if (host_file_name(path) == "trash")
                     return "Invalid argument";
                   return std::nullopt;
                 },
                 {}};
  std::vector<std::string> failures;
  for (const Finding& finding : check_set_up(host)) {
    if (finding.verdict == Verdict::kFailure) failures.push_back(finding.text);
  }
  // Matches the start alone, so a message may run on past the text given.
  auto said = [&](std::string_view start) {
    return std::any_of(
        failures.begin(), failures.end(),
        [&](const std::string& f) { return f.starts_with(start); });
  };
  EXPECT_TRUE(
      said("drive C: lies under /srv/bbs, a mount point in /etc/fstab "
           "with nothing mounted on it"));
  EXPECT_TRUE(
      said("drive C: lies on a path another user may change: /tmp/x is user "
           "1001's, in /tmp, which anyone may write: keldor-door would not "
           "run"));
  EXPECT_TRUE(
      said("c:\\trash is on fuse.sshfs, which shares no locks "
           "between machines: a node on another machine may overwrite "
           "this one's record; give each machine its own drive C:"));
  EXPECT_TRUE(
      said("c:\\trash is on a network drive whose server cannot be asked "
           "where a file ends (Invalid argument): an append from another "
           "machine may be written over"));
  // The directory exists, but both functions answered nullopt for it. This short start would catch
  // either message.
  EXPECT_FALSE(said("c:\\tools is on"));
}

// Where every writer is held to a reader's lock (Windows), a log that
// accounts outside the board may open is one any of them may keep every
// record out of.
TEST(CheckTest, ALogThatOthersMayOpenIsWarnedOf) {
  testing::TempDir top;
  testing::write_file(top / "c/tools/tarvine.log", "old\r\n");
  std::filesystem::create_directories(top / "c/trash");
  // The second pass differs in the answer alone, which ties the warning to it.
  for (bool open_to_users : {true, false}) {
    CheckHost host;
    host.env = lookup_in({"KELDOR_DRIVE_C=" + (top / "c")});
    host.current_dir = top.path();
    std::string asked;
    host.others_may_open = [&](const std::string& path) {
      asked = path;
      return open_to_users ? std::optional<std::string>("Users") : std::nullopt;
    };
    std::vector<std::string> warnings;
    for (const Finding& finding : check_set_up(host)) {
      if (finding.verdict == Verdict::kWarning) {
        warnings.push_back(finding.text);
      }
    }
    // Compares the files themselves, not the spelling of their paths; it also fails if the
    // function was never asked.
    EXPECT_TRUE(std::filesystem::equivalent(asked, top / "c/tools/tarvine.log"))
        << asked;
    const std::string warned =
        "c:\\tools\\tarvine.log may be opened by Users, as its access list "
        "says: any such account may lock its end, or open it sharing it for "
        "reading alone, and APPENDIT then appends nothing; let only the "
        "board's accounts open it";
    // Counts whole texts, so a warning given twice fails as well.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), warned),
              open_to_users ? 1 : 0);
  }
}

}  // namespace
}  // namespace keldor
