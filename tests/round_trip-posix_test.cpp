// Runs the installed keldor on drop files, through keldor-door and by
// itself, and keldor-report on the log the runs leave: every record a run
// writes is read back and counted, whatever the drop file held.
#include <gtest/gtest.h>

#include <filesystem>

#include "caller/settings.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Returns CR LF text with line `number` (from 1) ended by LF alone.
std::string with_lone_lf(std::string bytes, int number) {
  size_t end = 0;
  for (int line = 1; line <= number; ++line) {
    end = bytes.find("\r\n", end) + 2;
  }
  bytes.erase(end - 2, 1);
  return bytes;
}

// True when the text holds an LF without a CR before it.
bool has_lone_lf(std::string_view text) {
  for (size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return true;
  }
  return false;
}

// A node directory and its drive C:, with the settings keldor-door writes
// on a first run, whose door_dir "." leads each run to the node's drop file.
class RoundTripTest : public ::testing::Test {
 protected:
  RoundTripTest() {
    for (const char* dir : {"c/SF/WORK", "c/trash", "c/tools", "node1"}) {
      fs::create_directories(top_ / dir);
    }
    write_file(top_ / "c/SF/WORK/Tarvine.CFG", default_settings_text("."));
  }

  testing::ProgramRun door(const std::string& drop_file,
                           const std::vector<std::string>& options = {}) {
    write_file(top_ / "node1/DOOR.SYS", drop_file);
    return testing::run_door(top_, options);
  }

  testing::ProgramRun keldor(const std::string& drop_file) {
    write_file(top_ / "node1/DOOR.SYS", drop_file);
    return testing::run_program(
        {testing::staged_program("keldor")},
        {"KELDOR_DRIVE_C=" + (top_ / "c"),
         "COMSPEC=" + testing::staged_program("keldor-command"),
         "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin",
         "KELDOR_SCREEN=none", "HOME=" + top_.path()},
        top_ / "node1");
  }

  std::string log() const {
    std::string path = top_ / "c/tools/tarvine.log";
    return fs::exists(path) ? read_file(path) : "";
  }

  struct Reported {
    int exit_status = -1;
    long calls = -1;
    long skipped_lines = -1;
    std::string json;
  };

  // Returns what keldor-report --json says of the log.
  Reported reported() const {
    testing::ProgramRun run = testing::run_program(
        {testing::staged_program("keldor-report"), top_ / "c/tools/tarvine.log",
         "--json", "--year", "2027"},
        {}, "/");
    Reported reported{run.exit_status, -1, -1, run.output};
    auto number = [&](const std::string& key) {
      size_t at = run.output.find("\"" + key + "\": ");
      return at == std::string::npos
                 ? -1
                 : std::stol(run.output.substr(at + key.size() + 4));
    };
    reported.calls = number("calls");
    reported.skipped_lines = number("skipped_lines");
    return reported;
  }

  // Runs each drop file of the fuzz corpora, as `run` does; expects
  // keldor-report to count every record the runs wrote, and returns how
  // many of those hold an LF without its CR.
  long every_record_counted(
      const std::function<testing::ProgramRun(const std::string&)>& run) {
    std::vector<fs::path> inputs;
    for (const char* corpus : {"drop_file", "drop_conversion"}) {
      for (const fs::directory_entry& entry : fs::directory_iterator(
               std::string(KELDOR_SOURCE_DIR) + "/fuzz/corpus/" + corpus)) {
        inputs.push_back(entry.path());
      }
    }
    EXPECT_FALSE(inputs.empty());
    long written = 0;
    long with_lone_lf = 0;
    for (const fs::path& input : inputs) {
      const size_t before = log().size();
      testing::ProgramRun ran = run(read_file(input));
      EXPECT_EQ(ran.exit_status, 0) << input;
      std::string record = log().substr(before);
      if (record.empty()) continue;
      ++written;
      with_lone_lf += has_lone_lf(record) ? 1 : 0;
    }
    EXPECT_GT(written, 0);
    Reported report = reported();
    EXPECT_EQ(report.calls, written) << report.json.substr(0, 300);
    EXPECT_EQ(report.skipped_lines, 0) << report.json.substr(0, 300);
    EXPECT_EQ(report.exit_status, 0);
    return with_lone_lf;
  }

  TempDir top_;
};

TEST_F(RoundTripTest, EveryRecordFromTheFuzzCorpusIsCountedWithoutTheDoor) {
  // keldor keeps a lone LF in the line, and so in the record's fields.
  EXPECT_GT(every_record_counted(
                [&](const std::string& bytes) { return keldor(bytes); }),
            0);
}

TEST_F(RoundTripTest, EveryRecordFromTheFuzzCorpusIsCountedThroughTheDoor) {
  // The door leaves no LF without its CR in what keldor reads.
  EXPECT_EQ(every_record_counted(
                [&](const std::string& bytes) { return door(bytes); }),
            0);
}

// An editor's save of the sample DOOR.SYS, its line 11 ended by LF alone.
TEST_F(RoundTripTest, MixedLineEndsGiveTheRightRatioThroughTheDoor) {
  testing::ProgramRun sample =
      testing::run_program({"/bin/bash", std::string(KELDOR_SOURCE_DIR) +
                                             "/scripts/sample-door-sys.sh"},
                           {"PATH=/usr/bin:/bin"}, "/");
  ASSERT_EQ(sample.exit_status, 0) << sample.output;
  const std::string mixed = with_lone_lf(sample.output, 11);
  const std::string converted_note =
      "converted DOOR.SYS: mixed line ends (line 11 ends in LF alone) to CR LF";

  // The check says what it found and what the run will read, and changes
  // nothing.
  testing::ProgramRun check = door(mixed, {"--check"});
  EXPECT_EQ(check.exit_status, 0) << check.output;
  for (const char* finding :
       {"\nok: keldor-door would convert it first: mixed line ends (line 11 "
        "ends in LF alone) to CR LF\n",
        "\nok: it has 52 lines (44 needed), CR LF line ends\n",
        "\nok: line 11, location: \"SPRINGFIELD, IL\"\n",
        "\nok: line 12, home_phone: \"555-867-5309\"\n",
        "\nok: line 29, downloads_text: \"150\"\n",
        "\nok: log record line 4: \"U/l D/l Ratio = 1:12          KELDOR "
        "v1.04c\"\n"}) {
    EXPECT_NE(check.output.find(finding), std::string::npos)
        << finding << " not in:\n"
        << check.output;
  }
  EXPECT_EQ(read_file(top_ / "node1/DOOR.SYS"), mixed);

  testing::ProgramRun run = door(mixed);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(top_ / "node1/DOOR.SYS"), sample.output);
  std::string notes = read_file(top_ / "notes.log");
  size_t note = notes.find(converted_note);
  EXPECT_NE(note, std::string::npos) << notes;
  EXPECT_EQ(notes.find(converted_note, note + 1), std::string::npos) << notes;
  std::string record = log();
  EXPECT_NE(record.find("\r\nJOHN Q. PUBLIC,  From: SPRINGFIELD, IL\r\nU/l "
                        "D/l Ratio = 1:12          KELDOR v1.04c\r\n"),
            std::string::npos)
      << record;

  // keldor alone keeps its rule: line 12 is read as part of line 11, and
  // every later field a line late; its record is counted all the same.
  ASSERT_EQ(keldor(mixed).exit_status, 0);
  record = log().substr(record.size());
  EXPECT_NE(record.find("\r\nJOHN Q. PUBLIC,  From: SPRINGFIELD, "
                        "IL\n555-867-5309\r\nU/l D/l Ratio = 1:0  "),
            std::string::npos)
      << record;
  Reported report = reported();
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_EQ(report.calls, 2);
  EXPECT_EQ(report.skipped_lines, 0);
  EXPECT_NE(report.json.find("\"location\": \"SPRINGFIELD, "
                             "IL\u25d9555-867-5309\""),
            std::string::npos)
      << report.json;
}

}  // namespace
}  // namespace keldor
