#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "console/text_io.h"

using namespace std::string_literals;

#include "host/failure.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TempDir;

class TextIoPosixTest : public ::testing::Test {
 protected:
  TextIoPosixTest() { drives_.roots['C' - 'A'] = drive_.path(); }
  DosFiles files() const { return DosFiles(drives_, drive_.path()); }
  TextReader reader_for(const std::string& bytes) {
    testing::write_file(drive_ / "in.txt", bytes);
    files_.emplace(files());
    return TextReader(*files_, "C:\\IN.TXT");
  }

  TempDir drive_;
  DriveMap drives_;
  std::optional<DosFiles> files_;
};

TEST_F(TextIoPosixTest, EndlessNulBytesEndTheRead) {
  // Found in review: NULs are skipped, so a device that gives nothing but
  // NULs kept a read going for ever.
  files_.emplace(files());
  TextReader reader(*files_, "/dev/zero");
  try {
    reader.read_line();
    ADD_FAILURE() << "read a line from /dev/zero";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "String too long");
  }
  // A long run of NULs inside a real file is still ignored.
  TextReader padded = reader_for(std::string(kMaxTextLength, '\0') + "x\r\n");
  EXPECT_EQ(padded.read_line(), "x");
}

TEST_F(TextIoPosixTest, WriteThatDoesNotFitIsDiskFullAndLeavesNoFile) {
  DosFiles dos = files();
  EXPECT_TRUE(testing::with_file_size_limit(4, [&] {
    TextWriter writer(dos, "C:\\OUT.TXT");
    writer.write_line("record");
    return testing::failure_text([&] { writer.close(); }) == "Disk full";
  }));
  EXPECT_FALSE(testing::file_exists(drive_ / "OUT.TXT"));
}

}  // namespace
}  // namespace keldor
