#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/interpreter.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TestDrive;
using testing::write_file;

// Mode 0755 gives the execute permission that is_runnable asks about; without it a lookup passes
// over the file, as it does over notrunnable.
void write_program(const std::string& path) {
  write_file(path, "#!/bin/true\n");
  ::chmod(path.c_str(), 0755);
}

TEST(InterpreterTest, FindsProgramsWithoutRegardToCaseOrEnding) {
  TestDrive drive("node");
  write_program(drive / "bin/appendit");
  write_program(drive / "bin/Other.EXE");
  write_file(drive / "bin/notrunnable", "x");
  // The first entry cannot be listed, so it yields no names and the search must go on to the
  // second.
  std::string path = "/nonexistent:" + (drive / "bin");
  EXPECT_EQ(find_program("APPENDIT", path), drive / "bin/appendit");
  EXPECT_EQ(find_program("appendit.exe", path), drive / "bin/appendit");
  // None of the lower-case names tried directly exists here, so only the listing of the directory
  // can find Other.EXE.
  EXPECT_EQ(find_program("other", path), drive / "bin/Other.EXE");
  EXPECT_EQ(find_program("notrunnable", path), std::nullopt);
  EXPECT_EQ(find_program("missing", path), std::nullopt);
  // Of several names of one program, as written, then in lower case, then
  // the first in byte order.
  write_program(drive / "bin/Appendit");
  // Three names now share the stem "other", differing in case and ending.
  write_program(drive / "bin/OTHER");
  write_program(drive / "bin/other.bat");
  EXPECT_EQ(find_program("APPENDIT", path), drive / "bin/appendit");
  EXPECT_EQ(find_program("Appendit", path), drive / "bin/Appendit");
  // No file has the name as written, so other.bat wins as a lower-case name tried directly. The
  // listing would have picked OTHER, which comes first in byte order.
  EXPECT_EQ(find_program("OTHER.EXE", path), drive / "bin/other.bat");
  EXPECT_EQ(find_program("OTHER", path), drive / "bin/OTHER");
}

// The current directory is the node's, where anyone who can upload or run
// another door can put a file: a program there never runs in place of the
// one on PATH, however PATH names the current directory.
TEST(InterpreterTest, NeverRunsAProgramFromTheCurrentDirectory) {
  TestDrive drive("node");
  write_program(drive / "bin/appendit");
  // This one shares its stem with the program in bin, while "local" exists nowhere else: finding
  // either would show that the current directory was searched.
  write_program(drive / "node/APPENDIT.BAT");
  write_program(drive / "node/local");
  // The current directory belongs to the whole process, so it is put back before the test ends.
  std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(drive / "node");
  std::string bin = drive / "bin";
  for (const std::string& path : std::vector<std::string>{
           "", ":", ".", "../node", ".:" + bin, ":" + bin}) {
    EXPECT_EQ(find_program("local", path), std::nullopt) << path;
    Interpretation run = interpret({"/C", "APPENDIT a b"}, drive.files(), path);
    EXPECT_EQ(run.program, path.ends_with("bin")
                               ? std::optional(drive / "bin/appendit")
                               : std::nullopt)
        << path;
  }
  std::filesystem::current_path(was);
  // Here the directory is named outright and permission is not asked about, so the entry the
  // search passed over is reported.
  EXPECT_EQ(program_named_in("appendit", drive / "node"),
            drive / "node/APPENDIT.BAT");
  EXPECT_EQ(program_named_in("other", drive / "node"), std::nullopt);
}

TEST(InterpreterTest, DeleteIsBuiltIn) {
  TestDrive drive("node");
  write_file(drive / "node/app.txt", "x");
  Interpretation deleted = interpret({"/C", "DEL APP.TXT"}, drive.files(), "");
  EXPECT_EQ(deleted.exit_status, 0);
  EXPECT_EQ(deleted.printed, "");
  EXPECT_FALSE(testing::file_exists(drive / "node/app.txt"));
  Interpretation again = interpret({"/c", "del APP.TXT"}, drive.files(), "");
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.printed, "File not found\r\n");
  // A missing directory is a different fault from a missing file, yet it must print the same
  // words.
  EXPECT_EQ(interpret({"/C", "DEL c:\\nodir\\x"}, drive.files(), "").printed,
            "File not found\r\n");
}

TEST(InterpreterTest, OtherCommandsRunAProgramWithTheirWords) {
  TestDrive drive;
  write_program(drive / "bin/appendit");
  Interpretation found = interpret({"/C", "APPENDIT APP.TXT C:\\X;rm -rf|y"},
                                   drive.files(), drive / "bin");
  ASSERT_TRUE(found.program);
  EXPECT_EQ(*found.program, drive / "bin/appendit");
  // Only blanks split the line, so ";" and "|" stay inside their words, and the first word keeps
  // the case it was typed in.
  EXPECT_EQ(found.arguments, (std::vector<std::string>{"APPENDIT", "APP.TXT",
                                                       "C:\\X;rm", "-rf|y"}));
  Interpretation missing =
      interpret({"/C", "NOSUCH x"}, drive.files(), drive / "bin");
  EXPECT_FALSE(missing.program);
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.printed, "Bad command or file name\r\n");
  EXPECT_EQ(interpret({"-c", "ls"}, drive.files(), "").exit_status, 1);
}

}  // namespace
}  // namespace keldor
