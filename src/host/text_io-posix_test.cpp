#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "host/text_io.h"

using namespace std::string_literals;

#include "host/host_error.h"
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
  // Found in review: NULs are skipped, so a file of nothing but NULs (a
  // sparse file as large as the disk allows) kept a read going for ever.
  int fd = ::open((drive_ / "in.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
  ::close(fd);
  files_.emplace(files());
  EXPECT_EQ(testing::failure_text(
                [&] { TextReader(*files_, "C:\\IN.TXT").read_line(); }),
            "String too long");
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
