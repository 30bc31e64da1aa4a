/*
 * Runs DosFiles against real temporary directories that stand in for drives C: and D:. The fixture
 * lays out a small tree and a drive map, and the tests build a DosFiles on that map with a chosen
 * current directory. Results are checked as host paths, as the DOS error texts carried by Failure,
 * or by looking at the disk afterwards. The lock tests go further: one forks a second process to
 * contend for the lock, another swaps in lock calls that refuse.
 */
#include "host/dos_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/failure.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TempDir;
using testing::write_file;

class DosPathTest : public ::testing::Test {
 protected:
  // The two names in sf/work differ only in case, so the tree needs a case-sensitive host file
  // system; on a case-blind one they would be a single file and the matching cases would prove
  // nothing.
  DosPathTest() {
    write_file(c_ / "sf/door.sys", "x");
    write_file(c_ / "sf/work/tarvine.cfg", "x");
    write_file(c_ / "sf/work/TARVINE.CFG", "x");
    write_file(c_ / "Tools/tarvine.log", "x");
    write_file(d_ / "games/readme", "x");
    // Roots are indexed by letter, so 'C' goes to slot 2 and 'D' to slot 3. No other slot is set
    // here, which the E: case below depends on.
    drives_.roots['C' - 'A'] = c_.path();
    drives_.roots['D' - 'A'] = d_.path();
  }
  DosFiles files_in(const std::string& cwd) const {
    return DosFiles(drives_, cwd);
  }

  TempDir c_;
  TempDir d_;
  DriveMap drives_;
};

TEST_F(DosPathTest, ResolvesDosPathsOntoDrives) {
  // One level below the root of C:, so "DOOR.SYS" is found in sf, while three ".." steps ask for
  // more levels than there are.
  DosFiles files = files_in(c_ / "sf");
  // Tarvine.CFG matches neither file exactly. 'T' (0x54) sorts before 't' (0x74), so TARVINE.CFG
  // is the one expected.
  struct Case {
    std::string dos_path;
    Resolve mode;
    std::string host;
  } cases[] = {
      // The exact name wins; then the first case-blind match in byte order.
      {"C:\\SF\\WORK\\tarvine.cfg", Resolve::kExisting,
       c_ / "sf/work/tarvine.cfg"},
      {"C:\\SF\\WORK\\Tarvine.CFG", Resolve::kExisting,
       c_ / "sf/work/TARVINE.CFG"},
      {"c:/sf/door.sys", Resolve::kExisting, c_ / "sf/door.sys"},
      {"C:\\SF\\\\DOOR.SYS", Resolve::kExisting, c_ / "sf/door.sys"},
      {"c:\\tools\\TARVINE.LOG", Resolve::kExisting, c_ / "Tools/tarvine.log"},
      // A new file keeps the case it was written in.
      {"C:\\SF\\WORK\\New.CFG", Resolve::kCreate, c_ / "sf/work/New.CFG"},
      // ".." stops at the root of its drive.
      {"C:\\..\\..\\sf\\door.sys", Resolve::kExisting, c_ / "sf/door.sys"},
      {"D:..\\..\\GAMES\\.\\README", Resolve::kExisting, d_ / "games/readme"},
      {"..\\..\\..\\Tools\\tarvine.log", Resolve::kExisting,
       c_ / "Tools/tarvine.log"},
      // Relative to the current directory, and from the current drive's root.
      {"DOOR.SYS", Resolve::kExisting, c_ / "sf/door.sys"},
      {"work\\..\\door.sys", Resolve::kExisting, c_ / "sf/door.sys"},
      {"\\TOOLS\\tarvine.log", Resolve::kExisting, c_ / "Tools/tarvine.log"},
      {"C:", Resolve::kExisting, c_.path()},
      // A host path is taken from the host's root.
      {"/" + (c_ / "sf") + "\\DOOR.SYS", Resolve::kExisting,
       c_ / "sf/door.sys"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files.resolve(c.dos_path, c.mode), c.host) << c.dos_path;
  }
}

// kCreate excuses only a missing last name. A missing directory, a file used as a directory or a
// drive without a root still gives "Path not found", whereas kExisting reports a missing last name
// as "File not found".
TEST_F(DosPathTest, MissingPiecesFailWithDosTexts) {
  DosFiles files = files_in(c_ / "sf");
  struct Case {
    const char* dos_path;
    Resolve mode;
    const char* text;
  } cases[] = {
      {"C:\\SF\\NOPE.SYS", Resolve::kExisting, "File not found"},
      {"C:\\NODIR\\DOOR.SYS", Resolve::kExisting, "Path not found"},
      {"C:\\NODIR\\NEW.TXT", Resolve::kCreate, "Path not found"},
      {"C:\\SF\\DOOR.SYS\\X", Resolve::kCreate, "Path not found"},
      {"E:\\ANY.TXT", Resolve::kCreate, "Path not found"},
      {"1:\\ANY.TXT", Resolve::kCreate, "Path not found"},
  };
  for (const Case& c : cases) {
    try {
      files.resolve(c.dos_path, c.mode);
      // Reached only if resolve did not throw; without it a case that wrongly succeeds would pass
      // unnoticed.
      ADD_FAILURE() << c.dos_path << " resolved";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), c.text) << c.dos_path;
    }
  }
  // The length is given because the string holds a NUL: C, :, \, S, F, NUL and X make 7. Built
  // from the bare literal, it would end at "C:\SF" and the NUL would never be tested.
  EXPECT_THROW(files.resolve(std::string("C:\\SF\0X", 7), Resolve::kCreate),
               Failure);
}

TEST_F(DosPathTest, CurrentDriveIsTheOneHoldingTheCurrentDirectory) {
  EXPECT_EQ(files_in(d_ / "games").current_drive(), 'D');
  EXPECT_EQ(files_in(c_.path()).current_drive(), 'C');
  // A directory under neither root, so no drive holds it and C is the fallback answer.
  TempDir elsewhere;
  DosFiles outside = files_in(elsewhere.path());
  EXPECT_EQ(outside.current_drive(), 'C');
  // Off every drive, a relative path stays below the current directory.
  EXPECT_EQ(outside.resolve("..\\APP.TXT", Resolve::kCreate),
            elsewhere / "APP.TXT");
}

TEST_F(DosPathTest, OpensCreatesAndRemovesFiles) {
  DosFiles files = files_in(c_.path());
  int fd = files.open_for_writing("C:\\Tools\\new.txt");
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(testing::file_exists(c_ / "Tools/new.txt"));
  // Directory and file are both spelled in another case than on disk, so removal must go through
  // the same case-blind lookup as opening.
  files.remove("c:\\TOOLS\\NEW.TXT");
  EXPECT_FALSE(testing::file_exists(c_ / "Tools/new.txt"));
  try {
    files.remove("c:\\TOOLS\\NEW.TXT");
    ADD_FAILURE() << "removed twice";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "File not found");
  }
  try {
    // On POSIX a plain read-only open of a directory succeeds, so this error depends on an
    // explicit check of what was opened.
    files.open_for_reading("C:\\SF");
    ADD_FAILURE() << "opened a directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path/File access error");
  }
}

TEST_F(DosPathTest, OpeningNeverWaitsOnAFifoOrSocket) {
  DosFiles files = files_in(c_.path());
  // No process ever opens the writing end, so a blocking open for reading would hang the test here
  // instead of failing it.
  ASSERT_EQ(::mkfifo((c_ / "sf/fifo").c_str(), 0666), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = c_ / "sf/socket";
  // Strictly less, because copy() adds no terminator: the last byte must remain the zero that the
  // initialiser put there.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  for (const char* name : {"C:\\SF\\FIFO", "C:\\SF\\SOCKET"}) {
    EXPECT_EQ(testing::failure_text([&] { files.open_for_reading(name); }),
              "Path/File access error")
        << name;
  }
  ::close(listener);
  // A device still opens, and reads as it always did.
  int fd = files.open_for_reading("/dev/zero");
  // Starts nonzero so that the 0 checked below can only have come from the read.
  char byte = 1;
  EXPECT_EQ(::read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, 0);
  ::close(fd);
}

TEST_F(DosPathTest, ScratchDirectoryLockExcludesOtherProcesses) {
  DosFiles files = files_in(c_.path());
  // The lock covers the directory of the named file; X.TMP itself is never created.
  DirectoryLock lock = files.lock_directory_of("C:\\SF\\WORK\\X.TMP");
  ASSERT_TRUE(lock.held());
  // Another process asking for the lock file's lock is refused while held.
  pid_t child = ::fork();
  // The child leaves through _exit, so it runs no fixture destructors, which would otherwise clean
  // up directories the parent still uses.
  if (child == 0) {
    // Opened afresh because F_OFD_SETLK locks belong to the open file description. A descriptor
    // inherited through fork shares the parent's description and would not conflict with it.
    int fd = ::open((c_ / "sf/work/" + kLockFileName).c_str(), O_RDWR);
    // Zeroed start and length mean the whole file, and F_OFD_SETLK requires l_pid to be 0.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    ::_exit(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) != 0 &&
                    (errno == EAGAIN || errno == EACCES)
                ? 0
                : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing::read_file(c_ / "sf/work/" + kLockFileName), "");
}

// Each round builds new DosFiles objects and an empty list of notes, so a note is expected again
// for every error number: "once" does not span the whole process.
TEST_F(DosPathTest, DriveThatRefusesLocksRunsUnlockedAndSaysSoOnce) {
  // As NFS refuses: an flock on a read-only descriptor (EBADF), no lock
  // manager (ENOLCK), a file system without locks (EOPNOTSUPP, EINVAL).
  for (int refusal : {EBADF, ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(refusal));
    std::vector<std::string> notes;
    // The first call locks the lock file, the second the directory. Each reports refusal by
    // returning an error number, and with both refusing no lock can be held.
    LockCalls refusing{[refusal](int) { return refusal; },
                       [refusal](int) { return refusal; }};
    DosFiles files(
        drives_, c_.path(), refusing,
        [&notes](std::string_view line) { notes.emplace_back(line); });
    EXPECT_FALSE(files.lock_directory_of("c:\\sf\\work\\x.tmp").held());
    // A second directory on the same drive is refused too, yet the count below stays at 1, and
    // that note names the path asked for first.
    EXPECT_FALSE(files.lock_directory_of("c:\\sf\\x.tmp").held());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("c:\\sf\\work\\x.tmp"), std::string::npos)
        << notes[0];
    EXPECT_NE(notes[0].find(std::strerror(refusal)), std::string::npos)
        << notes[0];
    EXPECT_NE(notes[0].find("running unlocked"), std::string::npos) << notes[0];
    // A lock file that cannot be locked, in a directory that can: locked.
    LockCalls file_only_refused{[refusal](int) { return refusal; },
                                host_lock_calls().lock_directory};
    DosFiles local(
        drives_, c_.path(), file_only_refused,
        [&notes](std::string_view line) { notes.emplace_back(line); });
    // The directory lock alone is enough for held(), and the count stays at the 1 left from above
    // because this success adds no note.
    EXPECT_TRUE(local.lock_directory_of("c:\\sf\\x.tmp").held());
    EXPECT_EQ(notes.size(), 1u);
  }
}

}  // namespace
}  // namespace keldor
