/*
 * Runs chosen errno values through fault_from_host_error and fault_text together, so a change in
 * either table shows up as a changed text. ENOENT appears under both kOpen and kStart, because the
 * operation alone must change its answer.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "host/host_error.h"

namespace keldor {
namespace {

TEST(FailureTest, HostErrorsMapToDosTexts) {
  struct Case {
    int error_number;
    HostOp op;
    const char* text;
  } cases[] = {
      {ENOENT, HostOp::kOpen, "File not found"},
      {ENOTDIR, HostOp::kOpen, "Path not found"},
      {EACCES, HostOp::kOpen, "Path/File access error"},
      {EISDIR, HostOp::kOpen, "Path/File access error"},
      {EROFS, HostOp::kWrite, "Permission denied"},
      {EWOULDBLOCK, HostOp::kOpen, "Permission denied"},
      {EMFILE, HostOp::kOpen, "Too many files"},
      {ENOSPC, HostOp::kWrite, "Disk full"},
      {EIO, HostOp::kRead, "Device I/O error"},
      {ENAMETOOLONG, HostOp::kOpen, "Bad file name"},
      {ENOMEM, HostOp::kStart, "Out of memory"},
      {EAGAIN, HostOp::kStart, "Out of memory"},
      {ENOENT, HostOp::kStart, "Illegal function call"},
      {EACCES, HostOp::kStart, "Illegal function call"},
  };
  for (const Case& c : cases) {
    // fault_text returns a string_view, so this compares characters, not pointers. The errno is
    // printed because the texts alone do not tell which case failed.
    EXPECT_EQ(fault_text(fault_from_host_error(c.error_number, c.op)), c.text)
        << "errno " << c.error_number;
  }
}

}  // namespace
}  // namespace keldor
