/*
 * Checks that settings which exist but cannot be read give an access error and stay as they were.
 * The load runs directly for an ordinary user; under root it runs in a child that gives up its
 * rights and sends the failure text back through a pipe.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "caller/settings.h"
#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::dos_lines;
using testing::failure_text;
using testing::read_file;
using testing::TestDrive;
using testing::write_file;

TEST(SettingsTest, AFileThisUserMayNotReadIsReportedNotReplaced) {
  // Root reads anything, so the check drops to another user in a child
  // process.
  TestDrive other;
  std::string own = dos_lines({"C:\\MINE"});
  write_file(other / "sf/work/Tarvine.CFG", own);
  ::chmod((other / "sf/work/Tarvine.CFG").c_str(), 0);
  ::chmod(other.root().c_str(), 0755);
  std::string seen;
  if (::geteuid() == 0) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_ends[0]);
      // The group goes first, since a process that has given up root may no longer change it. If
      // either call fails the child writes nothing, and the empty text fails the comparison below.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      std::string text = failure_text([&] { load_settings(other.files()); });
      ssize_t ignored = ::write(pipe_ends[1], text.data(), text.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(pipe_ends[1]);
    char buffer[128];
    ssize_t got;
    // The loop ends when no write end is open, which is why the parent closed its own copy first.
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
      seen.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
  } else {
    seen = failure_text([&] { load_settings(other.files()); });
  }
  EXPECT_EQ(seen, "Path/File access error");
  ::chmod((other / "sf/work/Tarvine.CFG").c_str(), 0644);
  // Had the load written defaults over the file, the sysop's one line would be gone.
  EXPECT_EQ(read_file(other / "sf/work/Tarvine.CFG"), own);
}

}  // namespace
}  // namespace keldor
