#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "host/process.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TestDrive;
using testing::write_file;

// The program checked is the program started: while it is held open no one
// may write it, or put another file at its name, and only a file Windows
// would run opens.
TEST(ProcessTest, AProgramHeldToBeStartedCannotBeChangedOrReplaced) {
  TestDrive drive;
  std::filesystem::copy(KELDOR_RECORDER, drive / "record.exe");
  write_file(drive / "other.exe", "MZ");
  write_file(drive / "notes.txt", "MZ");
  std::filesystem::create_directories(drive / "folder.exe");
  int error = 0;
  EXPECT_FALSE(open_program(drive / "notes.txt", error));
  EXPECT_NE(error, 0);
  EXPECT_FALSE(open_program(drive / "folder.exe", error));
  EXPECT_FALSE(open_program(drive / "missing.exe", error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  {
    error = 0;
    Fd held = open_program(drive / "record.exe", error);
    ASSERT_TRUE(held) << error;
    EXPECT_FALSE(::MoveFileExA((drive / "other.exe").c_str(),
                               (drive / "record.exe").c_str(),
                               MOVEFILE_REPLACE_EXISTING));
    HANDLE writer =
        ::CreateFileA((drive / "record.exe").c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
  }
  EXPECT_TRUE(::MoveFileExA((drive / "other.exe").c_str(),
                            (drive / "record.exe").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
}

}  // namespace
}  // namespace keldor
