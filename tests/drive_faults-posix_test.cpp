// The ways another user could lead a run's records out of drive C:, or
// cost them: a lock anyone may take, a wait someone else stretches, a lock
// file that cannot be had, a directory or link of theirs on the way, a name
// changed between two looks. Each case ends with the record where it
// belongs, or nowhere and a note that says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/appendit.h"
#include "host/drive.h"
#include "host/environment.h"
#include "host/locks.h"
#include "host/trust.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kRootsOwn = "root's own\n";
constexpr const char* kRecord = "the record\r\n";

void own(const std::string& path, int user, int group) {
  ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
}

// Takes a lock of `type` (F_RDLCK, F_WRLCK) on the whole of an open file,
// as another process would: held until the file is closed.
void lock_whole(const Fd& fd, short type) {
  struct flock whole = {};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd.get(), F_OFD_SETLK, &whole), 0);
}

// A drive mounted through bindfs, a local FUSE file system that a run could
// take for a network drive, as it could any FUSE mount. Unmounted when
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

// What a case is laid out in: drive C: at `top`/c, whose c:\tools\tarvine.log
// holds "old" and c:\trash\tmp.tmp the record to append to it; the node
// `top`/node1, with a caller's DOOR.SYS and the door's notes; and a
// root-only log in a root-only directory, `top`/private/tools/tarvine.log,
// where another user would lead a root run's record.
struct Rig {
  TempDir top;
  int other = testing::unprivileged_uid();  // a second user; -1 unless root
  std::string drive = top / "c";            // drive C: as the run is given it
  std::unique_ptr<FuseDrive> fuse;
  Fd holder;         // kept open while the run goes
  DriveTrust trust;  // an in-process run's, with the case's seam
  LockCalls locks = host_lock_calls();  // an in-process run's
  // What a case's seam saw go wrong, or has not yet seen happen.
  std::vector<std::string> harms;

  Rig() {
    ::chmod(top.path().c_str(), 0755);
    write_file(top / "c/tools/tarvine.log", "old\r\n");
    ::chmod((top / "c/tools/tarvine.log").c_str(), 0664);
    write_file(top / "c/trash/tmp.tmp", kRecord);
    ::chmod((top / "c/trash/tmp.tmp").c_str(), 0644);
    write_file(top / "node1/DOOR.SYS", testing::sample_caller("1", "12"));
    write_file(top / "private/tools/tarvine.log", kRootsOwn);
    ::chmod((top / "private/tools/tarvine.log").c_str(), 0600);
    ::chmod((top / "private").c_str(), 0700);
  }
  // `text` with "{top}" and "{other}" filled in.
  std::string filled(std::string text) const {
    for (auto [mark, value] :
         {std::pair<std::string, std::string>{"{top}", top.path()},
          {"{other}", std::to_string(other)}}) {
      for (size_t at; (at = text.find(mark)) != std::string::npos;) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }
};

// An open_part that leaves the walk's first open of a part named `part` to
// `meanwhile`, which makes the open itself: so a case may change the name
// just before it, or just after it (between the walk's look and its use of
// what it found), or answer in its place.
std::function<int(int, const char*, int)> on_first_look(
    std::string part,
    std::function<int(int dir, const char* name, int flags)> meanwhile) {
  auto done = std::make_shared<bool>(false);
  return [part, meanwhile, done](int dir, const char* name, int flags) {
    if (*done || part != name) return ::openat(dir, name, flags);
    *done = true;
    return meanwhile(dir, name, flags);
  };
}

enum class Needs { kNothing, kRoot, kBindfs };

// How the record is appended: by the appendit program, as the BBS runs it
// (as the second user, with `as_other`); by appendit in this process, on
// the rig's seams; by the door, whose run appends the caller's record; or
// by making c:\trash in this process, as the door's start does.
enum class Run { kAppendit, kAppenditHere, kDoor, kMakeTrashHere };

struct HostileCase {
  const char* name;
  Needs needs;
  std::function<void(Rig&)> lay;
  Run run;
  bool as_other;
  // Where the record lands, under `top` ("" for nowhere: the run fails).
  const char* lands;
  // What the run says (in its notes, or on its output), or "".
  const char* said;
  // What keldor-check, run after appendit as the same user, says when it
  // must fail; "" for no check. The door, asked only to check (--check),
  // fails and says what its run said.
  const char* check_says = "";
};

const std::vector<HostileCase>& hostile_cases() {
  static const std::vector<HostileCase> cases = {
      // Anyone who may read the log may keep a lock on the log itself out.
      {"a reader's lock on the log of a FUSE drive", Needs::kBindfs,
       [](Rig& rig) {
         rig.fuse =
             std::make_unique<FuseDrive>(rig.top / "c", rig.top / "fuse");
         if (!rig.fuse->mounted()) return;
         rig.drive = rig.top / "fuse";
         rig.holder = Fd(::open((rig.drive + "/tools/tarvine.log").c_str(),
                                O_RDONLY | O_CLOEXEC));
         lock_whole(rig.holder, F_RDLCK);
       },
       Run::kAppendit, false, "c/tools/tarvine.log", ""},
      // A board account holds the append lock and makes the log grow (a
      // byte past the end, cut off again) before every try, for an hour of
      // the wait's own clock: the wait still ends at the bound.
      {"a holder of the append lock who keeps the log growing", Needs::kNothing,
       [](Rig& rig) {
         const std::string lock = rig.top / "c/tools/.keldor-append.lock";
         write_file(lock, "");
         ::chmod(lock.c_str(), 0600);
         rig.holder = Fd(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
         lock_whole(rig.holder, F_WRLCK);
         // The wait's own clock, from 0: each pause the wait takes moves
         // it on, and makes the log grow or shrink by a byte.
         using Clock = std::chrono::steady_clock;
         auto now = std::make_shared<Clock::duration>();
         const std::string log = rig.top / "c/tools/tarvine.log";
         const std::string never_grew = "the log never grew while it waited";
         const std::string early = "the wait ended before the bound";
         rig.harms = {never_grew, early};
         WaitClock clock{
             [now] { return Clock::time_point{} + *now; },
             [=, &rig](Clock::duration length) {
               *now += length;
               if (*now >= kLockPatience) std::erase(rig.harms, early);
               // No more than the last pause past it.
               if (*now > kLockPatience + std::chrono::milliseconds(20)) {
                 rig.harms.push_back("still waiting past the bound");
               }
               if (*now < std::chrono::hours(1)) {
                 std::erase(rig.harms, never_grew);
                 if (fs::file_size(log) == 5) {
                   std::ofstream(log, std::ios::app) << "x";
                 } else {
                   fs::resize_file(log, 5);
                 }
               }
             }};
         rig.locks = host_lock_calls(kLockPatience, clock);
       },
       Run::kAppenditHere, false, "",
       "the lock on {top}/c/tools/.keldor-append.lock was not had within "
       "10 s"},
      // The log and c:\trash shared with a second account's group, c:\tools
      // not: the lock file is the first account's alone.
      {"an append lock file the account may not open", Needs::kRoot,
       [](Rig& rig) {
         own(rig.top / "c/tools/tarvine.log", 0, rig.other);
         write_file(rig.top / "c/tools/.keldor-append.lock", "");
         ::chmod((rig.top / "c/tools/.keldor-append.lock").c_str(), 0600);
       },
       Run::kAppendit, true, "",
       "appendit: the append lock cannot be had: {top}/c/tools/"
       ".keldor-append.lock: Permission denied: nothing was appended to "
       "c:\\tools\\tarvine.log",
       "failure: c:\\tools\\.keldor-append.lock cannot be opened or made by "
       "this user (Permission denied): APPENDIT would append nothing"},
      {"a planted .new beside a lock file others may open", Needs::kNothing,
       [](Rig& rig) {
         write_file(rig.top / "c/tools/.keldor-append.lock", "");
         ::chmod((rig.top / "c/tools/.keldor-append.lock").c_str(), 0666);
         write_file(rig.top / "c/tools/.keldor-append.lock.new", "");
       },
       Run::kAppendit, false, "",
       "appendit: the append lock cannot be had: {top}/c/tools/"
       ".keldor-append.lock, which others may open: .keldor-append.lock.new "
       "stands in the way of replacing it"},
      // Doors run as root under some BBSes, on a drive of the BBS account's.
      {"the drive in another user's home, through their link", Needs::kRoot,
       [](Rig& rig) {
         fs::create_directories(rig.top / "home");
         own(rig.top / "home", rig.other, rig.other);
         fs::create_symlink(rig.top / "private", rig.top / "home/c");
         own(rig.top / "home/c", rig.other, rig.other);
         rig.drive = rig.top / "home/c";
       },
       Run::kDoor, false, "",
       "lies on a path another user may change: {top}/home is a directory of "
       "user {other}'s"},
      {"a group member's link in place of c:\\tools", Needs::kRoot,
       [](Rig& rig) {
         fs::create_directories(rig.top / "shared/sf");
         own(rig.top / "shared", 0, rig.other);
         ::chmod((rig.top / "shared").c_str(), 02775);
         fs::create_symlink(rig.top / "private/tools",
                            rig.top / "shared/tools");
         own(rig.top / "shared/tools", rig.other, rig.other);
         rig.drive = rig.top / "shared";
       },
       Run::kDoor, false, "",
       "lies on a path another user may change: {top}/shared is a directory "
       "group {other} may write"},
      // Renamed away and a link put in its place, just after the walk
      // looked at it: the record goes where the walk looked.
      {"c:\\tools made a link to a root-only directory between two looks",
       Needs::kNothing,
       [](Rig& rig) {
         rig.trust.open_part = on_first_look(
             "tools", [&rig](int dir, const char* name, int flags) {
               const int fd = ::openat(dir, name, flags);
               fs::rename(rig.top / "c/tools", rig.top / "c/tools.old");
               fs::create_symlink(rig.top / "private/tools",
                                  rig.top / "c/tools");
               return fd;
             });
       },
       Run::kAppenditHere, false, "c/tools.old/tarvine.log", ""},
      // As root finds another user's FUSE mount (they mount one of their
      // own on a directory of theirs while the walk looks, and take it off
      // again): a part that cannot be looked at could lead anywhere.
      {"a part that cannot be looked at while the walk looks", Needs::kNothing,
       [](Rig& rig) {
         rig.trust.open_part =
             on_first_look("tools", [](int, const char*, int) {
               errno = EACCES;
               return -1;
             });
       },
       Run::kAppenditHere, false, "",
       "appendit: a directory on a drive's way may be changed by another "
       "user: {top}/c/tools cannot be looked at (Permission denied)"},
      {"a part closed to the run's user", Needs::kRoot,
       [](Rig& rig) {
         fs::create_directories(rig.top / "closed/c");
         ::chmod((rig.top / "closed").c_str(), 0700);
         rig.drive = rig.top / "closed/c";
       },
       Run::kDoor, true, "",
       "lies on a path another user may change: {top}/closed/c cannot be "
       "looked at (Permission denied)"},
      // A directory the run would make, made by another user first: long
      // before, or between the run's look and its mkdir.
      {"c:\\trash made by another user before the run", Needs::kRoot,
       [](Rig& rig) { own(rig.top / "c/trash", rig.other, rig.other); },
       Run::kMakeTrashHere, false, "",
       "{top}/c/trash is a directory of user {other}'s"},
      {"c:\\trash made by another user between the look and the mkdir",
       Needs::kRoot,
       [](Rig& rig) {
         fs::remove_all(rig.top / "c/trash");
         rig.trust.open_part = on_first_look(
             "trash", [&rig](int dir, const char* name, int flags) {
               const int fd = ::openat(dir, name, flags);
               const int error_number = errno;
               fs::create_directory(rig.top / "c/trash");
               own(rig.top / "c/trash", rig.other, rig.other);
               errno = error_number;
               return fd;
             });
       },
       Run::kMakeTrashHere, false, "",
       "{top}/c/trash is a directory of user {other}'s"},
  };
  return cases;
}

// A case's name as a test's: its letters and digits.
std::string test_name(const char* name) {
  std::string letters;
  for (char c : std::string(name)) {
    if (std::isalnum(static_cast<unsigned char>(c))) letters += c;
  }
  return letters;
}

class HostileCaseTest : public ::testing::TestWithParam<size_t> {};

// No record reaches the root-only log; the record is appended where the
// run's checked directories lead, or nowhere, with a note that says why,
// and a run asked only to check fails for the same reason.
TEST_P(HostileCaseTest, NoRecordIsLostOrLedElsewhere) {
  const HostileCase& c = hostile_cases()[GetParam()];
  Rig rig;
  if ((c.needs == Needs::kRoot || c.as_other) && rig.other < 0) {
    GTEST_SKIP() << "needs root, to be or to make a second user";
  }
  c.lay(rig);
  if (c.needs == Needs::kBindfs && !(rig.fuse && rig.fuse->mounted())) {
    GTEST_SKIP() << "bindfs cannot mount here";
  }
  const int uid = c.as_other ? rig.other : -1;
  if (c.as_other) {
    own(rig.top / "node1", rig.other, rig.other);
    own(rig.top / "node1/DOOR.SYS", rig.other, rig.other);
  }
  const std::vector<std::string> door = {testing::staged_program("keldor-door"),
                                         "--config",
                                         "none",
                                         "--drop-dir",
                                         rig.top / "node1",
                                         "--drive-c",
                                         rig.drive,
                                         "--log",
                                         rig.top / "node1/notes.log"};
  const std::vector<std::string> env = {
      "KELDOR_DRIVE_C=" + rig.drive, "HOME=" + rig.top.path(),
      "PATH=" + std::string(KELDOR_STAGE_BIN) + ":/usr/bin:/bin"};
  int status = -1;
  std::string said;
  switch (c.run) {
    case Run::kAppendit: {
      testing::ProgramRun run =
          testing::run_program({testing::staged_program("appendit"),
                                "c:\\trash\\tmp.tmp", "c:\\tools\\tarvine.log"},
                               env, rig.top / "node1", uid);
      status = run.exit_status;
      said = run.output;
      break;
    }
    case Run::kAppenditHere: {
      DriveMap drives = testing::c_only(rig.drive);
      drives.trust = rig.trust;
      status = appendit({"c:\\trash\\tmp.tmp", "c:\\tools\\tarvine.log"},
                        DosFiles(drives, rig.top.path(), rig.locks), said);
      break;
    }
    case Run::kDoor: {
      status =
          testing::run_program(door, env, rig.top / "node1", uid).exit_status;
      said = read_file(rig.top / "node1/notes.log");
      break;
    }
    case Run::kMakeTrashHere: {
      DriveMap drives = testing::c_only(rig.drive);
      drives.trust = rig.trust;
      DosFiles files(
          drives, rig.top.path(), rig.locks,
          [&said](std::string_view line) { said += std::string(line) + "\n"; });
      said += testing::failure_line([&] { files.make_directory("c:\\trash"); });
      status = said.ends_with("no failure") ? 0 : 1;
      break;
    }
  }
  EXPECT_EQ(read_file(rig.top / "private/tools/tarvine.log"), kRootsOwn);
  const std::string lands = c.lands;
  if (lands.empty()) {
    EXPECT_NE(status, 0) << said;
    EXPECT_EQ(read_file(rig.top / "c/tools/tarvine.log").find(kRecord),
              std::string::npos);
  } else {
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(read_file(rig.top / lands), std::string("old\r\n") + kRecord);
  }
  EXPECT_NE(said.find(rig.filled(c.said)), std::string::npos) << said;
  EXPECT_TRUE(rig.harms.empty()) << rig.harms.front();
  std::vector<std::string> check = {testing::staged_program("keldor-check")};
  std::string check_says = c.check_says;
  if (c.run == Run::kDoor) {
    check = door;
    check.push_back("--check");
    check_says = c.said;
  }
  if (check_says.empty()) return;
  testing::ProgramRun checked =
      testing::run_program(check, env, rig.top / "node1", uid);
  EXPECT_NE(checked.exit_status, 0) << checked.output;
  EXPECT_NE(checked.output.find(rig.filled(check_says)), std::string::npos)
      << checked.output;
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileCaseTest,
                         ::testing::Range<size_t>(0, hostile_cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return test_name(hostile_cases()[info.param].name);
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

// On a network drive a lock file found empty may be one whose making
// another machine never finished, which no name leads to: the server is
// asked, and one it names is given a byte, so later runs need not ask. A
// lock file given it is locked as before, and nothing else is written in it.
TEST(DriveTest, AnEmptyLockFileOnANetworkDriveIsMarkedOnceItsServerNamesIt) {
  TempDir top;
  write_file(top / "c/tools/tarvine.log", "");
  const std::string lock = top / "c/tools/.keldor-append.lock";
  write_file(lock, "");
  ::chmod(lock.c_str(), 0600);
  FuseDrive fuse(top / "c", top / "fuse");
  if (!fuse.mounted()) GTEST_SKIP() << "bindfs cannot mount here";
  DosFiles files(testing::c_only(top / "fuse"), top / "fuse");
  for (int call = 0; call < 2; ++call) {
    ASSERT_TRUE(files.lock_appends_to("c:\\tools\\tarvine.log").held());
    EXPECT_EQ(read_file(lock), "\n") << "after call " << call;
  }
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

}  // namespace
}  // namespace keldor
