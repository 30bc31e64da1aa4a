#include "caller/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::dos_lines;
using testing::failure_text;
using testing::read_file;
using testing::TestDrive;
using testing::write_file;

const std::string kDefaultFile =
    "C:\\SF\r\n50\r\nC:\\TOOLS\\TARVINE.LOG\r\n9999\r\nC:\\FILENAME.TXT\r\n"
    "9999\r\nC:\\FILENAME.TXT\r\n9999\r\nC:\\FILENAME.TXT\r\nC:\\SFEXTRAN."
    "LST\r\n"
    "----------------\r\nWhere your Door.Sys is Stored\r\nMax Ratio\r\n"
    "Where to Append your Zmodem.Log / Log Name\r\n"
    "Download Ratio - Good Ratio\r\nSend this message\r\n"
    "Download Ratio - Close/Bad Ratio\r\nSend this message\r\n"
    "Download Ratio - Suspended Priviledges\r\nSend this message\r\n"
    "Where SFEXTRAN.LST is Stored.\r\n\r\n"
    "Tarvine.CFG will be stored in the C:\\SF\\WORK directory\r\n";

void expect_defaults(const Settings& settings) {
  EXPECT_EQ(settings.door_dir, "C:\\SF");
  EXPECT_EQ(settings.max_ratio, 50.0f);
  EXPECT_EQ(settings.log_path, "C:\\TOOLS\\TARVINE.LOG");
  EXPECT_EQ(settings.good_limit, 9999.0f);
  EXPECT_EQ(settings.good_message, "C:\\FILENAME.TXT");
  EXPECT_EQ(settings.close_limit, 9999.0f);
  EXPECT_EQ(settings.close_message, "C:\\FILENAME.TXT");
  EXPECT_EQ(settings.suspended_limit, 9999.0f);
  EXPECT_EQ(settings.suspended_message, "C:\\FILENAME.TXT");
  EXPECT_EQ(settings.sfextran_path, "C:\\SFEXTRAN.LST");
}

TEST(SettingsTest, MissingFileIsWrittenWithDefaultsAndRead) {
  TestDrive drive;
  std::filesystem::create_directories(drive / "sf/work");
  expect_defaults(load_settings(drive.files()));
  EXPECT_EQ(read_file(drive / "sf/work/Tarvine.CFG"), kDefaultFile);
}

TEST(SettingsTest, ShippedSampleIsTheDefaultFile) {
  EXPECT_EQ(
      read_file(std::string(KELDOR_SOURCE_DIR) + "/docs/Tarvine.CFG.sample"),
      kDefaultFile);
}

TEST(SettingsTest, ExistingFileIsFoundWithoutRegardToCaseAndKept) {
  TestDrive drive;
  std::string own =
      dos_lines({"C:\\BBS\\NODE1", "20", "X", "5", "good", "10", "close", "20",
                 "suspended", "D:\\SF.LST", "my own notes"});
  write_file(drive / "SF/Work/TARVINE.cfg", own);
  Settings settings = load_settings(drive.files());
  EXPECT_EQ(settings.door_dir, "C:\\BBS\\NODE1");
  EXPECT_EQ(settings.good_limit, 5.0f);
  EXPECT_EQ(settings.suspended_message, "suspended");
  EXPECT_EQ(settings.sfextran_path, "D:\\SF.LST");
  EXPECT_EQ(read_file(drive / "SF/Work/TARVINE.cfg"), own);
  EXPECT_EQ(testing::list_dir(drive / "SF/Work"),
            std::vector<std::string>{"TARVINE.cfg"});
}

TEST(SettingsTest, ValuesFollowTheItemRules) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const Settings&)> check;
  } cases[] = {
      {"ten lines load like the default file",
       dos_lines({"C:\\SF", "50", "C:\\TOOLS\\TARVINE.LOG", "9999",
                  "C:\\FILENAME.TXT", "9999", "C:\\FILENAME.TXT", "9999",
                  "C:\\FILENAME.TXT", "C:\\SFEXTRAN.LST"}),
       expect_defaults},
      {"a comma splits a message and shifts every later value",
       dos_lines({"C:\\SF", "50", "L", "5", "Good, keep it up", "10", "close",
                  "20", "suspended", "C:\\SFEXTRAN.LST"}),
       [](const Settings& s) {
         EXPECT_EQ(s.good_message, "Good");
         // A number item ends at a blank: "keep" is the limit, read as 0,
         // and the rest of its line is the next text.
         EXPECT_EQ(s.close_limit, 0.0f);
         EXPECT_EQ(s.close_message, "it up");
         EXPECT_EQ(s.suspended_limit, 10.0f);
         EXPECT_EQ(s.suspended_message, "close");
         EXPECT_EQ(s.sfextran_path, "20");
       }},
      {"a quote runs to the next quote, across lines",
       dos_lines({"C:\\SF", "50", "L", "5", "\"Good, keep", "it up\"", "10",
                  "close", "20", "suspended", "C:\\SFEXTRAN.LST"}),
       [](const Settings& s) {
         EXPECT_EQ(s.good_message, "Good, keep\r\nit up");
         EXPECT_EQ(s.close_limit, 10.0f);
         EXPECT_EQ(s.suspended_message, "suspended");
         EXPECT_EQ(s.sfextran_path, "C:\\SFEXTRAN.LST");
       }},
      {"a word where a limit should be is 0; blanks are trimmed",
       dos_lines({"  C:\\SF  ", "fifty", "L", "lots", "g", " 10 ", "c", "20",
                  "s", "C:\\SFEXTRAN.LST"}),
       [](const Settings& s) {
         EXPECT_EQ(s.door_dir, "C:\\SF");
         EXPECT_EQ(s.max_ratio, 0.0f);
         EXPECT_EQ(s.good_limit, 0.0f);
         EXPECT_EQ(s.close_limit, 10.0f);
         EXPECT_EQ(s.sfextran_path, "C:\\SFEXTRAN.LST");
       }},
      {"the last value needs no line end",
       "C:\\SF\r\n1\r\nL\r\n2\r\ng\r\n3\r\nc\r\n4\r\ns\r\nC:\\X.LST",
       [](const Settings& s) {
         EXPECT_EQ(s.suspended_limit, 4.0f);
         EXPECT_EQ(s.sfextran_path, "C:\\X.LST");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDrive drive;
    write_file(drive / "sf/work/Tarvine.CFG", c.file);
    c.check(load_settings(drive.files()));
    EXPECT_EQ(read_file(drive / "sf/work/Tarvine.CFG"), c.file);
  }
}

TEST(SettingsTest, ShortFileFailsAndIsLeftUnchanged) {
  TestDrive drive;
  std::string nine =
      dos_lines({"C:\\SF", "50", "L", "1", "g", "2", "c", "3", "s"});
  write_file(drive / "sf/work/Tarvine.CFG", nine);
  EXPECT_EQ(testing::failure_line([&] { load_settings(drive.files()); }),
            "Input past end of file: C:\\SF\\WORK\\Tarvine.CFG");
  EXPECT_EQ(read_file(drive / "sf/work/Tarvine.CFG"), nine);
  // Written by a Linux tool: the line says what is wrong with it.
  std::string lf_only = "C:\\SF\n50\nL\n1\ng\n2\nc\n3\ns\nC:\\SFEXTRAN.LST\n";
  write_file(drive / "sf/work/Tarvine.CFG", lf_only);
  EXPECT_EQ(testing::failure_line([&] { load_settings(drive.files()); }),
            "Input past end of file: C:\\SF\\WORK\\Tarvine.CFG (its lines end "
            "in LF only; DOS text needs CR LF)");
  EXPECT_EQ(read_file(drive / "sf/work/Tarvine.CFG"), lf_only);
}

TEST(SettingsTest, MissingDirectoryFailsPathNotFound) {
  TestDrive drive;
  EXPECT_EQ(testing::failure_line([&] { load_settings(drive.files()); }),
            "Path not found: C:\\SF\\WORK\\Tarvine.CFG");
  EXPECT_FALSE(testing::file_exists(drive / "sf"));
}

TEST(SettingsTest, ExistingButUnreadableFileIsReportedNotReplaced) {
  TestDrive drive;
  // A directory where the file should be cannot be read as settings.
  std::filesystem::create_directories(drive / "sf/work/Tarvine.CFG");
  EXPECT_EQ(failure_text([&] { load_settings(drive.files()); }),
            "Path/File access error");
  EXPECT_TRUE(std::filesystem::is_directory(drive / "sf/work/Tarvine.CFG"));
}

}  // namespace
}  // namespace keldor
