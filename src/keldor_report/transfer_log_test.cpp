#include "keldor_report/transfer_log.h"

#include <gtest/gtest.h>

#include "caller/standing.h"
#include "console/numbers.h"
#include "report/log_record.h"

namespace keldor {
namespace {

// A record as the run writes it, its lines joined by `end`.
std::string record(const std::string& date, const std::string& name,
                   const std::string& location, const std::string& ratio,
                   const std::string& end = "\r\n") {
  return end + date + "  On: 14:05 / Cur: 14:07" + end + name +
         ",  From: " + location + end + "U/l D/l Ratio = " + ratio +
         "          KELDOR v1.04c" + end + end;
}

// A record read, its texts kept.
struct Entry {
  explicit Entry(const LogEntry& entry)
      : name(entry.name),
        location(entry.location),
        ratio_shown(entry.ratio_shown),
        fields(entry) {}
  std::string name;
  std::string location;
  std::string ratio_shown;
  LogEntry fields;  // its texts no longer to be read
};

struct Read {
  std::vector<Entry> entries;
  long skipped = 0;
  std::vector<long> first_skipped;
};

Read read_log(const std::string& bytes, size_t piece = 1 << 16) {
  Read read;
  LogReader reader([&](std::span<const LogEntry> entries) {
    for (const LogEntry& entry : entries) read.entries.emplace_back(entry);
  });
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(std::string_view(bytes).substr(at, piece));
  }
  reader.finish();
  read.skipped = reader.skipped_lines();
  read.first_skipped = reader.first_skipped();
  return read;
}

TEST(TransferLogTest, RecordsAreFoundAmongWhateverElseTheLogHolds) {
  const std::string john =
      record("12/24", "JOHN Q. PUBLIC", "SPRINGFIELD, IL", "1:12");
  const std::string ann = record("12/25", "Ann", "Reno, NV", "0:25");
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> names;  // of the records found, in order
    long skipped;
    std::vector<long> first_skipped;
  } cases[] = {
      {"two records", john + ann, {"JOHN Q. PUBLIC", "Ann"}, 0, {}},
      {"another program's lines between them",
       john + "Zmodem: sent FILE.ZIP 12345 bytes\r\n" + ann,
       {"JOHN Q. PUBLIC", "Ann"},
       1,
       {6}},
      {"a record cut short by a full disk",
       john + ann.substr(0, ann.find("U/l")),
       {"JOHN Q. PUBLIC"},
       3,
       {6, 7, 8}},
      {"an end-of-file mark, then bytes never read",
       john + "\x1a" + ann,
       {"JOHN Q. PUBLIC"},
       0,
       {}},
      // From a drop file with mixed line ends, as the run writes it.
      {"a lone LF in a field is a byte of it",
       record("12/24", "JOHN\nQ. PUBLIC", "SPRINGFIELD, IL\n555-867-5309",
              "1:0") +
           ann,
       {"JOHN\nQ. PUBLIC", "Ann"},
       0,
       {}},
      {"lone CR line ends",
       record("12/24", "A", "B", "1:1", "\r") + ann,
       {"A", "Ann"},
       0,
       {}},
      // They run on into the next record's empty first line.
      {"LF-only lines after a sysop's edit are one line",
       record("12/24", "JOHN Q. PUBLIC", "SPRINGFIELD, IL", "1:12", "\n") + ann,
       {},
       5,
       {1, 2, 3, 4, 5}},
      {"code page 437 and NUL bytes",
       record("01/02", std::string("Zo\x89 K\x94l") + '\0' + "n", "X", "1:1"),
       {"Zo\x89 K\x94ln"},
       0,
       {}},
      {"a broken ratio line",
       record("12/24", "A", "B", "1:lots") + ann,
       {"Ann"},
       5,
       {1, 2, 3, 4, 5}},
      {"a date that is no date",
       record("13/40", "A", "B", "1:1"),
       {},
       5,
       {1, 2, 3, 4, 5}},
      {"the longest name line a run writes",
       record("12/24", std::string(32767, 'N'), std::string(32767, 'L'), "1:1"),
       {std::string(32767, 'N')},
       0,
       {}},
      {"an overlong line",
       john + std::string(70000, 'x') + "\r\n" + ann,
       {"JOHN Q. PUBLIC", "Ann"},
       1,
       {6}},
      {"nothing at all", "", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 16}) {
      Read read = read_log(c.bytes, piece);
      std::vector<std::string> names;
      for (const Entry& entry : read.entries) names.push_back(entry.name);
      EXPECT_EQ(names, c.names) << "in pieces of " << piece;
      EXPECT_EQ(read.skipped, c.skipped) << "in pieces of " << piece;
      EXPECT_EQ(read.first_skipped, c.first_skipped);
    }
  }
  // A CR LF cut between two pieces, right after a record read where it lay.
  Read cut = read_log(john + ann, john.size() - 1);
  EXPECT_EQ(cut.entries.size(), 2u);
  EXPECT_EQ(cut.skipped, 0);
  Read read = read_log(john + ann);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].fields.line, 6);
  EXPECT_EQ(read.entries[1].fields.month, 12);
  EXPECT_EQ(read.entries[1].fields.day, 25);
  EXPECT_EQ(read.entries[1].location, "Reno, NV");
  EXPECT_EQ(read.entries[1].ratio_shown, "0:25");
  EXPECT_FALSE(read.entries[1].fields.had_uploads);
}

// Records read where they lie go on a batch at a time: in log order, with
// their lines, however the log is cut and wherever a batch ends.
TEST(TransferLogTest, ManyRecordsGoOnInOrder) {
  std::string log;
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) {
    names.push_back("CALLER " + std::to_string(i));
    log += record("03/01", names.back(), "RENO", "1:" + std::to_string(i));
    if (i % 150 == 0) log += "another program's line\r\n";
  }
  for (size_t piece : {size_t{7}, size_t{4096}, log.size()}) {
    SCOPED_TRACE(piece);
    Read read = read_log(log, piece);
    ASSERT_EQ(read.entries.size(), names.size());
    long line = 1;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(read.entries[i].name, names[i]);
      EXPECT_EQ(read.entries[i].ratio_shown, "1:" + std::to_string(i));
      EXPECT_EQ(read.entries[i].fields.line, line);
      line += i % 150 == 0 ? 6 : 5;
    }
    EXPECT_EQ(read.skipped, 5);
  }
}

// The name ends at the first ",  From: ", whatever colons and commas lie
// before or after it; a second one makes the line ambiguous.
TEST(TransferLogTest, ANameLineWithTheSeparatorTwiceIsAmbiguous) {
  struct Case {
    const char* line;
    bool parses;
    const char* name;
    const char* location;
    bool ambiguous;
  } cases[] = {
      {"THE SYSOP,  From: X,  From: RENO", true, "THE SYSOP", "X,  From: RENO",
       true},
      {"ANN,  From: RENO, NV", true, "ANN", "RENO, NV", false},
      {"12:30 CLUB: A,B,  From: RENO: NV", true, "12:30 CLUB: A,B", "RENO: NV",
       false},
      {":,  From: :,  From: ", true, ":", ":,  From: ", true},
      {",  From: ", true, "", "", false},
      {"ANN,  From:: RENO", false, "", "", false},
      {"ANN,  From:RENO", false, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::array<std::string_view, 5> lines = {
        "", "12/24  On: 14:05 / Cur: 09:30", c.line,
        "U/l D/l Ratio = 0:500          KELDOR v1.04c", ""};
    LogEntry entry;
    ASSERT_EQ(parse_record(lines, entry), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.location, c.location);
    EXPECT_EQ(entry.ambiguous, c.ambiguous);
  }
}

TEST(TransferLogTest, EveryRatioTheWriterMakesReadsBackAsWritten) {
  CallerRecord caller;
  caller.name = "ANN";
  caller.location = "RENO";
  caller.call_time = "14:05";
  LocalTime now;
  for (float uploads : {0.0f, 1.0f, 0.5f, 4.0f, -0.5f}) {
    for (float log_ratio :
         {0.0f, 25.0f, 2.5f, 0.5f, 1e7f, 12345678.0f, 3e38f, -3.0f, 1e-8f}) {
      Standing standing;
      standing.uploads = uploads;
      standing.log_ratio = log_ratio;
      std::array<std::string, 5> lines =
          log_record_lines(caller, standing, "12/24", now);
      std::array<std::string_view, 5> views;
      for (int i = 0; i < 5; ++i) views[i] = lines[i];
      LogEntry entry;
      ASSERT_TRUE(parse_record(views, entry)) << lines[3];
      std::string written = lines[3].substr(16, lines[3].find("  ") - 16);
      EXPECT_EQ(entry.ratio_shown, written);
      EXPECT_EQ(entry.ratio_value, number_value(ratio_text(log_ratio)));
      EXPECT_EQ(entry.had_uploads, uploads > 0) << written;
    }
  }
}

}  // namespace
}  // namespace keldor
