#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/appendit.h"
#include "host/locks.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TestDrive;
using testing::write_file;

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle on `path` opened with `share`, holding a byte-range lock of
// `length` bytes unless that is 0, as another program has it.
class HeldRange {
 public:
  HeldRange(const std::string& path, DWORD access, DWORD flags, DWORD length,
            DWORD share = kShareAll)
      : length_(length),
        handle_(::CreateFileA(path.c_str(), access, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    locked_ =
        handle_ != INVALID_HANDLE_VALUE &&
        (length == 0 || ::LockFileEx(handle_, flags | LOCKFILE_FAIL_IMMEDIATELY,
                                     0, length, 0, &range_));
  }
  ~HeldRange() {
    if (locked_ && length_ != 0)
      ::UnlockFileEx(handle_, 0, length_, 0, &range_);
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  bool locked() const { return locked_; }

 private:
  DWORD length_;
  HANDLE handle_;
  OVERLAPPED range_ = {};
  bool locked_ = false;
};

// Anyone who may read the log may lock it, which would keep out a lock on
// the log: appends lock a file beside it that only the board may open, and
// a lock file that cannot be had, or that another node keeps past the
// bound, appends nothing and says why. A reader that shares the log for
// writing keeps no append out; one that shares it for reading alone keeps
// every writer out, which is waited out within the bound, and said.
TEST(AppenditTest, OnlyTheAppendLockHoldsAnAppendAndOnlyForTheBound) {
  const std::string lock_file = "tools/" + std::string(kAppendLockFileName);
  struct Case {
    const char* name;
    const char* failure;  // "no failure" for an append that went ahead
    const char* note;     // what the one note holds, "" for none
  } cases[] = {
      {"a reader's lock on the log", "no failure", ""},
      {"the append lock held",
       "Permission denied: c:\\tools\\tarvine.log (its append lock was not "
       "had in time: nothing was appended)",
       ".keldor-append.lock was not had within"},
      {"the append lock file cannot be opened",
       "Permission denied: c:\\tools\\tarvine.log (its append lock cannot be "
       "had: nothing was appended)",
       "the append lock cannot be had: "},
      // As the C runtime's fopen opens a file to read it.
      {"a reader that does not share the log for deleting", "no failure", ""},
      {"a reader that shares the log for reading alone",
       "Permission denied: c:\\tools\\tarvine.log (another program kept it "
       "from being written: nothing was appended)",
       "c:\\tools\\tarvine.log could not be written within 10 s: another "
       "program has it open and does not share it for writing: nothing was "
       "appended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDrive drive;
    write_file(drive / "trash/tmp.tmp", "record\r\n");
    write_file(drive / "tools/tarvine.log", "old\r\n");
    std::unique_ptr<HeldRange> holder;
    const std::string name = c.name;
    if (name == "a reader's lock on the log") {
      // The bytes it reads, shared, as a reader locks them.
      holder = std::make_unique<HeldRange>(drive / "tools/tarvine.log",
                                           GENERIC_READ, 0, 5);
      ASSERT_TRUE(holder->locked());
    } else if (name == "the append lock held") {
      ASSERT_TRUE(DosFiles(testing::c_only(drive.root()), drive.root())
                      .lock_appends_to("c:\\tools\\tarvine.log")
                      .held());
      holder = std::make_unique<HeldRange>(drive / lock_file,
                                           GENERIC_READ | GENERIC_WRITE,
                                           LOCKFILE_EXCLUSIVE_LOCK, MAXDWORD);
      ASSERT_TRUE(holder->locked());
    } else if (name == "the append lock file cannot be opened") {
      std::filesystem::create_directories(drive / lock_file);
    } else {
      holder = std::make_unique<HeldRange>(
          drive / "tools/tarvine.log", GENERIC_READ, 0, 0,
          name == "a reader that shares the log for reading alone"
              ? FILE_SHARE_READ
              : FILE_SHARE_READ | FILE_SHARE_WRITE);
      ASSERT_TRUE(holder->locked());
    }
    std::vector<std::string> notes;
    DosFiles files(
        testing::c_only(drive.root()), drive.root(),
        host_lock_calls(std::chrono::milliseconds(300)),
        [&notes](std::string_view line) { notes.emplace_back(line); });
    std::string failure = testing::failure_line([&] {
      append_file(files, "c:\\trash\\tmp.tmp", "c:\\tools\\tarvine.log");
    });
    holder.reset();
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(read_file(drive / "tools/tarvine.log"),
              std::string(c.failure) == "no failure" ? "old\r\nrecord\r\n"
                                                     : "old\r\n");
    if (*c.note == '\0') {
      EXPECT_TRUE(notes.empty()) << notes[0];
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
      // Each names what kept the append out.
      EXPECT_NE(notes[0].find(std::string(c.note).starts_with("c:")
                                  ? "another program"
                                  : kAppendLockFileName),
                std::string::npos)
          << notes[0];
    }
  }
}

}  // namespace
}  // namespace keldor
