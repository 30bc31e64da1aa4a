// Drop files no BBS writes: the run ends with its text in bounded memory,
// whatever the size of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace keldor {
namespace {

namespace fs = std::filesystem;

// What a run may take for its data, heap and all: a run takes about 1 MiB.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kDataLimit = 0;  // the sanitizer's own memory dwarfs ours
#else
constexpr long kDataLimit = 16 << 20;
#endif

class HostileInputTest : public ::testing::Test {
 protected:
  HostileInputTest() {
    fs::create_directories(drive_ / "sf/work");
    fs::create_directories(drive_ / "trash");
    fs::create_directories(drive_ / "tools");
  }
  // Runs keldor on the drive in bounded memory; returns its standard output.
  std::string run() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    pid_t pid = testing::start_program_with_data_limit(
        kDataLimit, {testing::staged_program("keldor")},
        {"KELDOR_DRIVE_C=" + drive_.path(),
         "COMSPEC=" + testing::staged_program("keldor-command"),
         "PATH=" + std::string(KELDOR_STAGE_BIN), "KELDOR_SCREEN=none"},
        drive_.path(), ends[1]);
    ::close(ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
      output.append(buffer, got);
    ::close(ends[0]);
    EXPECT_EQ(testing::wait_program(pid), 0);
    return output;
  }
  testing::TempDir drive_;
};

TEST_F(HostileInputTest, HundredMegabytesWithNoLineEnd) {
  {
    std::ofstream door(drive_ / "sf/DOOR.SYS", std::ios::binary);
    door << "COM1:\r\n38400\r\n";
    std::string block(1 << 20, 'A');
    for (int i = 0; i < 100; ++i) door << block;
  }
  EXPECT_EQ(run(), "String too long: C:\\SF\\DOOR.SYS\r\n");
}

TEST_F(HostileInputTest, MillionsOfShortLines) {
  {
    std::ofstream door(drive_ / "sf/DOOR.SYS", std::ios::binary);
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "1\r\n";
    for (int i = 0; i < 5000; ++i) door << lines;  // five million lines
  }
  EXPECT_EQ(run(), "");  // 44 lines are read and the run goes on
  EXPECT_TRUE(testing::file_exists(drive_ / "tools/tarvine.log"));
}

}  // namespace
}  // namespace keldor
