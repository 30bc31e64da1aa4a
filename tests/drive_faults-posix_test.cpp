// The ways another user could lead a run's records out of drive C: or cost
// them: a directory or link of theirs on the way, a name changed between
// two looks, a part the run may not look at. Each case ends with the
// records where they belong, or none and a note that says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/appendit.h"
#include "host/drive.h"
#include "host/environment.h"
#include "host/trust.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kRootsOwn = "root's own\n";

// A case's name as a test's: its letters and digits.
std::string test_name(const char* name) {
  std::string letters;
  for (char c : std::string(name)) {
    if (std::isalnum(static_cast<unsigned char>(c))) letters += c;
  }
  return letters;
}

// A root-only directory holding a root-only log: where another user would
// lead a root run's records.
void lay_private_drive(const std::string& dir) {
  fs::create_directories(dir + "/tools");
  write_file(dir + "/tools/tarvine.log", kRootsOwn);
  ::chmod((dir + "/tools/tarvine.log").c_str(), 0600);
  ::chmod(dir.c_str(), 0700);
}

void own(const std::string& path, int user, int group) {
  ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
}

struct DriveFault {
  const char* name;
  // Lays drive C: out under `top`, with `other` the second user; returns
  // drive C:'s path.
  std::function<std::string(const TempDir& top, int other)> lay;
  // What the refusal note says, from after the path: "{other}" stands for
  // the second user's number.
  const char* why;
};

const std::vector<DriveFault>& drive_faults() {
  static const std::vector<DriveFault> faults = {
      {"the drive in another user's home, through their link",
       [](const TempDir& top, int other) {
         lay_private_drive(top / "private");
         fs::create_directories(top / "home");
         own(top / "home", other, other);
         fs::create_symlink(top / "private", top / "home/c");
         own(top / "home/c", other, other);
         return top / "home/c";
       },
       "home is a directory of user {other}'s"},
      {"a group member's link in place of c:\\tools",
       [](const TempDir& top, int other) {
         lay_private_drive(top / "private");
         fs::create_directories(top / "shared/sf");
         own(top / "shared", 0, other);
         ::chmod((top / "shared").c_str(), 02775);
         fs::create_symlink(top / "private/tools", top / "shared/tools");
         own(top / "shared/tools", other, other);
         return top / "shared";
       },
       "shared is a directory group {other} may write"},
  };
  return faults;
}

class DriveFaultTest : public ::testing::TestWithParam<size_t> {};

// A root run, as doors run under some BBSes: no record reaches the
// root-only log, the note names the part and its owner, and --check fails
// with the same reason.
TEST_P(DriveFaultTest, LeadsNoRecordOutAndSaysWhy) {
  const DriveFault& fault = drive_faults()[GetParam()];
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to make another user's files";
  TempDir top;
  std::string drive = fault.lay(top, other);
  write_file(top / "node1/DOOR.SYS", testing::sample_caller("1", "12"));
  std::string why = fault.why;
  why.replace(why.find("{other}"), 7, std::to_string(other));
  why = top.path() + "/" + why;
  for (bool check : {false, true}) {
    std::vector<std::string> argv = {testing::staged_program("keldor-door"),
                                     "--config",
                                     "none",
                                     "--drop-dir",
                                     top / "node1",
                                     "--drive-c",
                                     drive,
                                     "--log",
                                     top / "notes.log"};
    if (check) argv.push_back("--check");
    testing::ProgramRun run = testing::run_program(
        argv, {"HOME=" + top.path(), "PATH=/usr/bin:/bin"}, top.path());
    EXPECT_NE(run.exit_status, 0) << fault.name << (check ? ", --check" : "");
    EXPECT_EQ(read_file(top / "private/tools/tarvine.log"), kRootsOwn)
        << fault.name;
    const std::string said = check ? run.output : read_file(top / "notes.log");
    EXPECT_NE(said.find("lies on a path another user may change: " + why),
              std::string::npos)
        << fault.name << ":\n"
        << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DriveFaultTest,
                         ::testing::Range<size_t>(0, drive_faults().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return test_name(drive_faults()[info.param].name);
                         });

// A drive mounted through bindfs, a local FUSE file system that the run
// takes for a network drive, as it does any FUSE mount. Unmounted when
// destroyed.
class FuseDrive {
 public:
  FuseDrive(const std::string& under, const std::string& at) : at_(at) {
    fs::create_directories(at);
    std::string command =
        "bindfs -o allow_other " + under + " " + at + " >/dev/null 2>&1";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~FuseDrive() {
    if (mounted_) {
      std::system(("fusermount3 -u " + at_ + " >/dev/null 2>&1").c_str());
    }
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

struct LockFault {
  const char* name;
  // Lays drive C: out in `drive` (c:\tools\tarvine.log, 0664, group
  // `other`'s), with `other` the second user; may hold something open
  // through `holder` for as long as the append runs.
  std::function<void(const std::string& drive, int other, Fd& holder)> lay;
  bool as_other;     // appendit runs as the second user
  bool appends;      // the record goes in (else nothing does)
  const char* note;  // what appendit says, or ""
  bool on_fuse = false;
};

const std::vector<LockFault>& lock_faults() {
  static const std::vector<LockFault> faults = {
      {"a reader's lock on the log of a FUSE drive",
       [](const std::string& drive, int, Fd& holder) {
         holder = Fd(::open((drive + "/tools/tarvine.log").c_str(), O_RDONLY));
         struct flock whole = {};
         whole.l_type = F_RDLCK;
         whole.l_whence = SEEK_SET;
         ASSERT_EQ(::fcntl(holder.get(), F_OFD_SETLK, &whole), 0);
       },
       false, true, "", true},
      {"an append lock file the account may not open",
       [](const std::string& drive, int, Fd&) {
         write_file(drive + "/tools/.keldor-append.lock", "");
         ::chmod((drive + "/tools/.keldor-append.lock").c_str(), 0600);
       },
       true, false,
       "appendit: the append lock cannot be had: {drive}/tools/"
       ".keldor-append.lock: Permission denied: nothing was appended to "
       "c:\\tools\\tarvine.log"},
      {"a planted .new beside a lock file others may open",
       [](const std::string& drive, int other, Fd&) {
         write_file(drive + "/tools/.keldor-append.lock", "");
         ::chmod((drive + "/tools/.keldor-append.lock").c_str(), 0666);
         write_file(drive + "/tools/.keldor-append.lock.new", "");
         own(drive + "/tools/.keldor-append.lock.new", other, other);
       },
       false, false,
       "appendit: the append lock cannot be had: {drive}/tools/"
       ".keldor-append.lock, which others may open: .keldor-append.lock.new "
       "stands in the way of replacing it"},
  };
  return faults;
}

class LockFaultTest : public ::testing::TestWithParam<size_t> {};

// A lock that anyone may take, or none, costs no record and lets no node
// append unlocked: each append takes the append lock file, which only the
// board's accounts may open, on every drive, or appends nothing and says
// why.
TEST_P(LockFaultTest, NoAppendGoesUnlockedOrIsKeptOut) {
  const LockFault& fault = lock_faults()[GetParam()];
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to run as a second account";
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  std::string drive = top / "c";
  fs::create_directories(drive + "/tools");
  write_file(drive + "/tools/tarvine.log", "old\r\n");
  own(drive + "/tools/tarvine.log", 0, other);
  ::chmod((drive + "/tools/tarvine.log").c_str(), 0664);
  write_file(top / "node/tmp.tmp", "the record\r\n");
  ::chmod((top / "node").c_str(), 0755);
  ::chmod((top / "node/tmp.tmp").c_str(), 0644);
  std::unique_ptr<FuseDrive> fuse;
  std::string used = drive;
  if (fault.on_fuse) {
    fuse = std::make_unique<FuseDrive>(drive, top / "fuse");
    if (!fuse->mounted()) GTEST_SKIP() << "bindfs cannot mount here";
    used = top / "fuse";
  }
  Fd holder;
  fault.lay(used, other, holder);
  testing::ProgramRun run =
      testing::run_program({testing::staged_program("appendit"),
                            top / "node/tmp.tmp", "c:\\tools\\tarvine.log"},
                           {"KELDOR_DRIVE_C=" + used, "HOME=" + top.path()},
                           top / "node", fault.as_other ? other : -1);
  EXPECT_EQ(run.exit_status, fault.appends ? 0 : 1) << run.output;
  EXPECT_EQ(read_file(drive + "/tools/tarvine.log"),
            fault.appends ? "old\r\nthe record\r\n" : "old\r\n");
  std::string note = fault.note;
  if (size_t at = note.find("{drive}"); at != std::string::npos) {
    note.replace(at, 7, used);
  }
  EXPECT_NE(run.output.find(note), std::string::npos) << run.output;
  if (!fault.as_other) return;
  // keldor-check, as the same account, fails for the same lock file.
  testing::ProgramRun check = testing::run_program(
      {testing::staged_program("keldor-check")},
      {"KELDOR_DRIVE_C=" + used, "HOME=" + top.path(),
       "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin"},
      top / "node", other);
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_NE(check.output.find("failure: c:\\tools\\.keldor-append.lock "
                              "cannot be opened or made by this user "
                              "(Permission denied): APPENDIT would append "
                              "nothing"),
            std::string::npos)
      << check.output;
}

INSTANTIATE_TEST_SUITE_P(Faults, LockFaultTest,
                         ::testing::Range<size_t>(0, lock_faults().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return test_name(lock_faults()[info.param].name);
                         });

// The log's own group may append to it: the append lock file a run makes
// lets that group in, so every account that may append may take the lock.
TEST(DriveTest, TheAppendLockLetsInTheLogsGroup) {
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to give the log a group";
  TempDir top;
  fs::create_directories(top / "c/tools");
  write_file(top / "c/tools/tarvine.log", "");
  own(top / "c/tools/tarvine.log", 0, other);
  ::chmod((top / "c/tools/tarvine.log").c_str(), 0664);
  DosFiles files(testing::c_only(top / "c"), top / "c");
  ASSERT_TRUE(files.lock_appends_to("c:\\tools\\tarvine.log").held());
  struct stat lock;
  ASSERT_EQ(::stat((top / "c/tools/.keldor-append.lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_gid, static_cast<gid_t>(other));
  EXPECT_EQ(lock.st_mode & 07777, 0660u);
}

// MBSE's set-up: every caller a user of the board's group, on a drive of
// another account's (mbse:bbs, mode 2770). Named, the group may own and
// write the way; not named, the door refuses it, and says how to name it.
TEST(DriveTest, TheBoardsGroupNamedKeepsASharedDriveWorking) {
  int caller = testing::unprivileged_uid();
  if (caller < 0) GTEST_SKIP() << "needs root, to run as a caller's account";
  const int board_account = caller - 1;
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  fs::create_directories(top / "c");
  own(top / "c", board_account, caller);
  ::chmod((top / "c").c_str(), 02770);
  fs::create_directories(top / "home");
  own(top / "home", caller, caller);
  write_file(top / "home/door.sys", testing::sample_caller("1", "12"));
  own(top / "home/door.sys", caller, caller);
  for (bool named : {false, true}) {
    std::vector<std::string> argv = {testing::staged_program("keldor-door"),
                                     "--config",
                                     "none",
                                     "--drop-dir",
                                     top / "home",
                                     "--drive-c",
                                     top / "c",
                                     "--log",
                                     top / "home/notes.log"};
    if (named) {
      argv.insert(argv.end(), {"--drive-group", std::to_string(caller)});
    }
    testing::ProgramRun run = testing::run_program(
        argv, {"HOME=" + (top / "home"), "PATH=/usr/bin:/bin"}, top / "home",
        caller);
    const std::string notes = read_file(top / "home/notes.log");
    if (!named) {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_NE(notes.find((top / "c") + " is a directory of user " +
                           std::to_string(board_account) +
                           "'s: give it to root or to the run's user, or "
                           "name its group with --drive-group"),
                std::string::npos)
          << notes;
      continue;
    }
    EXPECT_EQ(run.exit_status, 0) << run.output << notes;
    EXPECT_TRUE(
        testing::is_sample_records(read_file(top / "c/tools/tarvine.log"), 1))
        << notes;
  }
}

// The directories a run found stay the ones it uses: a name another user
// changes afterwards (a directory renamed away, a link or a mount put in
// its place) leads none of the run's later files elsewhere.
TEST(DriveTest, ANameChangedAfterTheLookLeadsNothingElsewhere) {
  TempDir top;
  lay_private_drive(top / "private");
  fs::create_directories(top / "c/tools");
  write_file(top / "c/tools/tarvine.log", "");
  write_file(top / "c/trash/tmp.tmp", "the record\r\n");
  DosFiles files(testing::c_only(top / "c"), top / "c");
  ASSERT_EQ(files.kind_of("c:\\tools\\tarvine.log"), PathKind::kFile);
  fs::rename(top / "c/tools", top / "c/tools.old");
  fs::create_symlink(top / "private/tools", top / "c/tools");
  append_file(files, "c:\\trash\\tmp.tmp", "c:\\tools\\tarvine.log");
  EXPECT_EQ(read_file(top / "private/tools/tarvine.log"), kRootsOwn);
  EXPECT_EQ(read_file(top / "c/tools.old/tarvine.log"), "the record\r\n");
}

// A directory the run would make, made by another user first (between
// the run's look and its mkdir, or long before), is checked as any other:
// refused and named in the notes, not taken silently.
TEST(DriveTest, ADirectoryAnotherUserMadeFirstIsChecked) {
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to make another user's files";
  TempDir top;
  fs::create_directories(top / "c/trash");
  own(top / "c/trash", other, other);
  std::vector<std::string> notes;
  DosFiles files(testing::c_only(top / "c"), top / "c", host_lock_calls(),
                 [&notes](std::string_view line) { notes.emplace_back(line); });
  EXPECT_EQ(testing::failure_line([&] { files.make_directory("c:\\trash"); }),
            "Path/File access error: c:\\trash (a directory another user may "
            "change)");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find((top / "c/trash") + " is a directory of user " +
                          std::to_string(other) + "'s"),
            std::string::npos)
      << notes[0];
}

// A part of the way that the run may not look at (a FUSE mount of another
// user's, a directory only root may enter) is refused, not taken for a
// part that is not there yet.
TEST(DriveTest, APartThatCannotBeLookedAtIsRefused) {
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to look as another user";
  TempDir top;
  ::chmod(top.path().c_str(), 0755);
  fs::create_directories(top / "closed/c");
  ::chmod((top / "closed").c_str(), 0700);
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    if (::setgid(other) != 0 || ::setuid(other) != 0) ::_exit(2);
    std::optional<std::string> why =
        untrusted_part_of(top / "closed/c", DriveTrust{});
    std::string text = why.value_or("trusted");
    ::_exit(::write(answer[1], text.data(), text.size()) ==
                    static_cast<ssize_t>(text.size())
                ? 0
                : 3);
  }
  ::close(answer[1]);
  std::string said;
  char chunk[512];
  ssize_t got;
  while ((got = ::read(answer[0], chunk, sizeof chunk)) > 0) {
    said.append(chunk, static_cast<size_t>(got));
  }
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(said, top / "closed/c cannot be looked at (Permission denied)");
}

}  // namespace
}  // namespace keldor
