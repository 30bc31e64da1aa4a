// Runs the installed keldor-report on logs the project's own writer made:
// a million records from 10,000 callers, read in memory that grows with the
// callers and not the log, and the HTML page as a real browser (headless
// Chromium) shows it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TempDir;

// Writes a generated log of `records` records from `callers` callers.
void generate_log(const std::string& path, long records, long callers) {
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  pid_t pid = testing::start_program(
      {KELDOR_LOG_GENERATOR, std::to_string(records), std::to_string(callers)},
      {}, "/", out);
  ::close(out);
  ASSERT_EQ(testing::wait_program(pid), 0);
}

// Runs keldor-report with its output in a file; returns its peak memory.
long report_into(const std::vector<std::string>& args,
                 const std::string& out_path, int* status) {
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {testing::staged_program("keldor-report")};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = testing::start_program(argv, {}, "/", out);
  ::close(out);
  long peak = 0;
  *status = testing::wait_program(pid, &peak);
  return peak;
}

TEST(KeldorReportTest, AMillionRecordsFromTenThousandCallers) {
  TempDir top;
  generate_log(top / "big.log", 1000000, 10000);
  generate_log(top / "small.log", 8000, 10000);  // about 1 MB
  int status = -1;
  long big_peak = report_into({top / "big.log", "--json", "--year", "2026"},
                              top / "big.json", &status);
  ASSERT_EQ(status, 0);
  std::string json = read_file(top / "big.json");
  EXPECT_TRUE(
      json.starts_with("{\"log\": \"" + (top / "big.log") +
                       "\", \"calls\": 1000000, \"ambiguous_calls\": 0, "
                       "\"skipped_lines\": 0,"))
      << json.substr(0, 200);
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 10000 + 1);
  long small_peak = report_into({top / "small.log", "--json", "--year", "2026"},
                                top / "small.json", &status);
  ASSERT_EQ(status, 0);
  // Memory grows with the callers, never with the log.
  EXPECT_LE(big_peak * 2, small_peak * 3)
      << big_peak << " KiB for the big log, " << small_peak << " KiB for 1 MB";
}

// Runs keldor-report with `args` as a user of its own (the limit counts
// every process the user has) who may have one process, its output in a
// file; returns its exit status.
int report_alone(const std::vector<std::string>& args,
                 const std::string& out_path) {
  constexpr int kUser = 61999;
  // The limit is set in a child of the test's, and holds for the report.
  pid_t helper = ::fork();
  if (helper == 0) {
    rlimit one{1, 1};
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(2);
    std::vector<std::string> argv = {testing::staged_program("keldor-report")};
    argv.insert(argv.end(), args.begin(), args.end());
    // A leak check at the end would start a thread of its own.
    pid_t report = testing::start_program(argv, {"ASAN_OPTIONS=detect_leaks=0"},
                                          "/", out, kUser);
    ::_exit(testing::wait_program(report));
  }
  return testing::wait_program(helper);
}

// Where no thread can be started (a limit on the user's processes), the
// report is the same, read and counted in the program's one thread.
TEST(KeldorReportTest, TheSameReportWhereNoThreadCanStart) {
  if (testing::unprivileged_uid() < 0) {
    GTEST_SKIP() << "needs root, to run as a user of one process";
  }
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  // Under user-mode emulation the emulator starts threads of its own, so
  // that not even a run that starts none can start.
  if (report_alone({"--help"}, top / "help.txt") != 0) {
    GTEST_SKIP() << "no program starts as a user of one process here";
  }
  generate_log(top / "log", 20000, 300);
  int status = -1;
  report_into({top / "log", "--csv", "--year", "2026"}, top / "threads.csv",
              &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(
      report_alone({top / "log", "--csv", "--year", "2026"}, top / "alone.csv"),
      0);
  EXPECT_EQ(read_file(top / "alone.csv"), read_file(top / "threads.csv"));
}

// The first Chromium in the places a package puts one, or "" for none.
std::string chromium() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/snap/bin"}) {
    std::string path = std::string(dir) + "/chromium";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

testing::ProgramRun headless(const TempDir& top,
                             std::vector<std::string> args) {
  std::vector<std::string> argv = {chromium(),
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + (top / "profile")};
  // Chromium will not start as root with its sandbox; users are not root.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_program(argv, {"HOME=" + top.path()}, top.path());
}

TEST(KeldorReportTest, ThePageShowsInARealBrowser) {
  if (chromium().empty()) {
    GTEST_SKIP() << "needs Chromium (Debian's chromium), to show the page";
  }
  TempDir top;
  generate_log(top / "log", 3000, 40);
  int status = -1;
  report_into({top / "log", "--html", top / "report.html", "--year", "2026"},
              top / "out.txt", &status);
  ASSERT_EQ(status, 0);
  std::string page = "file://" + (top / "report.html");
  testing::ProgramRun dom = headless(top, {"--dump-dom", page});
  ASSERT_EQ(dom.exit_status, 0) << dom.output;
  size_t rows = 0;
  for (size_t at = 0;
       (at = dom.output.find("<tr><td>CALLER ", at)) != std::string::npos;
       ++at) {
    ++rows;
  }
  EXPECT_EQ(rows, 40u);
  EXPECT_NE(dom.output.find("<svg"), std::string::npos);
  // Not blank: against an empty page drawn the same way, the picture of
  // the report compresses to far more bytes.
  testing::write_file(top / "empty.html",
                      "<!DOCTYPE html><html><body></body></html>");
  for (const char* name : {"report", "empty"}) {
    testing::ProgramRun shot =
        headless(top, {"--window-size=1200,900",
                       "--screenshot=" + (top / (std::string(name) + ".png")),
                       "file://" + (top / (std::string(name) + ".html"))});
    ASSERT_EQ(shot.exit_status, 0) << shot.output;
  }
  auto size_of = [](const std::string& path) {
    return std::filesystem::file_size(path);
  };
  EXPECT_GT(size_of(top / "report.png"), 5 * size_of(top / "empty.png"));
}

}  // namespace
}  // namespace keldor
