#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "host/drive.h"
#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TempDir;
using testing::write_file;

class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    write_file(c_ / "sf/door.sys", "x");
    write_file(c_ / "sf/work/tarvine.cfg", "x");
    write_file(c_ / "sf/work/TARVINE.CFG", "x");
    write_file(c_ / "Tools/tarvine.log", "x");
    write_file(d_ / "games/readme", "x");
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
  DosFiles files = files_in(c_ / "sf");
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
      // The directory a name is (or would be) in.
      {"C:\\SF\\WORK\\NOPE.CFG", Resolve::kDirectoryOf, c_ / "sf/work"},
      {"c:\\TOOLS\\TARVINE.LOG", Resolve::kDirectoryOf, c_ / "Tools"},
      // A host path is taken from the host's root.
      {"/" + (c_ / "sf") + "\\DOOR.SYS", Resolve::kExisting,
       c_ / "sf/door.sys"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files.resolve(c.dos_path, c.mode), c.host) << c.dos_path;
  }
}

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
      ADD_FAILURE() << c.dos_path << " resolved";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text(), c.text) << c.dos_path;
    }
  }
  EXPECT_THROW(files.resolve(std::string("C:\\SF\0X", 7), Resolve::kCreate),
               Failure);
}

TEST_F(DosPathTest, ADirectoryMissingAtFirstIsFoundOnceMade) {
  DosFiles files = files_in(c_ / "sf");
  EXPECT_THROW(files.resolve("C:\\LATER\\A.TXT", Resolve::kCreate), Failure);
  EXPECT_TRUE(files.make_directory("C:\\LATER"));
  EXPECT_FALSE(files.make_directory("C:\\later"));
  EXPECT_EQ(files.resolve("C:\\later\\A.TXT", Resolve::kCreate),
            c_ / "LATER/A.TXT");
}

// Directories found by one part of a process serve another only where both
// map the drives alike from the same directory: each still reaches the
// directory it was opened on, whatever is put at its name later.
TEST_F(DosPathTest, FoundDirectoriesAreTakenOnlyForTheSameDrivesAndDirectory) {
  struct Case {
    const char* what;
    std::string cwd;  // the second's; the first's is C:\SF
    std::function<void(DriveMap&)> change;
    const char* read;  // what C:\SF\WORK\tarvine.cfg then reads
  } cases[] = {
      {"the same map and directory", c_ / "sf", [](DriveMap&) {}, "old"},
      {"a drive more", c_ / "sf",
       [this](DriveMap& d) { d.roots['E' - 'A'] = d_ / "games"; }, "old"},
      {"another current directory", c_ / "sf/work", [](DriveMap&) {}, "new"},
      {"another board group", c_ / "sf",
       [](DriveMap& d) { d.trust.board_group = "0"; }, "new"},
      {"drive D: elsewhere", c_ / "sf",
       [this](DriveMap& d) { d.roots['D' - 'A'] = d_ / "games"; }, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(c_ / "sf/work/tarvine.cfg", "old");
    DosFiles found = files_in(c_ / "sf");
    ASSERT_EQ(found.read_whole("C:\\SF\\WORK\\tarvine.cfg", 100), "old");
    std::filesystem::rename(c_ / "sf", c_ / "moved");
    write_file(c_ / "sf/work/tarvine.cfg", "new");
    DriveMap drives = drives_;
    c.change(drives);
    DosFiles files(drives, c.cwd);
    files.take_found_directories(std::move(found));
    EXPECT_EQ(files.read_whole("C:\\SF\\WORK\\tarvine.cfg", 100), c.read);
    std::filesystem::remove_all(c_ / "sf");
    std::filesystem::rename(c_ / "moved", c_ / "sf");
  }
}

TEST_F(DosPathTest, AHeldDriveRootIsNotWalkedToAgain) {
  drives_.roots['C' - 'A'] = c_ / "sf";
  DirectoryWalk walk = open_drive_directory(c_ / "sf", drives_.trust);
  ASSERT_TRUE(walk.dir);
  std::filesystem::rename(c_ / "sf", c_ / "moved");
  write_file(c_ / "sf/door.sys", "new");
  DosFiles files = files_in(c_.path());
  files.hold_drive_root('C', std::move(walk.dir));
  EXPECT_EQ(files.read_whole("C:\\DOOR.SYS", 100), "x");
  EXPECT_EQ(files_in(c_.path()).read_whole("C:\\DOOR.SYS", 100), "new");
}

TEST_F(DosPathTest, CurrentDriveIsTheOneHoldingTheCurrentDirectory) {
  EXPECT_EQ(files_in(d_ / "games").current_drive(), 'D');
  EXPECT_EQ(files_in(c_.path()).current_drive(), 'C');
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
  files.remove("c:\\TOOLS\\NEW.TXT");
  EXPECT_FALSE(testing::file_exists(c_ / "Tools/new.txt"));
  try {
    files.remove("c:\\TOOLS\\NEW.TXT");
    ADD_FAILURE() << "removed twice";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "File not found");
  }
  try {
    files.open_for_reading("C:\\SF");
    ADD_FAILURE() << "opened a directory";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Path/File access error");
  }
}

TEST_F(DosPathTest, OpeningNeverWaitsOnAFifoOrSocket) {
  DosFiles files = files_in(c_.path());
  ASSERT_EQ(::mkfifo((c_ / "sf/fifo").c_str(), 0666), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = c_ / "sf/socket";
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
}

// What stands at a name others may write (the node's directory) is read
// only when it is a plain file that a second name gives nobody more of,
// reached through no link its maker could not have followed anyway.
TEST_F(DosPathTest, OpensForReadingOnlyAPlainFileOfOneName) {
  DosFiles files = files_in(c_.path());
  write_file(c_ / "private", "only the run may read this\r\n");
  ASSERT_EQ(::chmod((c_ / "private").c_str(), 0600), 0);
  write_file(c_ / "linked", "another of the run's files\r\n");
  ASSERT_EQ(::chmod((c_ / "linked").c_str(), 0640), 0);
  ASSERT_EQ(::link((c_ / "linked").c_str(), (c_ / "sf/hard").c_str()), 0);
  // A second name for a file anyone may read gives nobody more.
  write_file(c_ / "public", "anyone's to read\r\n");
  ASSERT_EQ(::chmod((c_ / "public").c_str(), 0644), 0);
  ASSERT_EQ(::link((c_ / "public").c_str(), (c_ / "sf/shared").c_str()), 0);
  std::filesystem::create_symlink("/dev/zero", c_ / "sf/device");
  std::filesystem::create_symlink(c_ / "private", c_ / "sf/mine");
  std::filesystem::create_symlink(c_ / "private", c_ / "sf/theirs");
  int other = testing::unprivileged_uid();
  if (other >= 0) {
    ASSERT_EQ(::lchown((c_ / "sf/theirs").c_str(), other, other), 0);
  }
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"/dev/zero", "Path/File access error"},
      {"/dev/null", "Path/File access error"},
      {"C:\\SF\\DEVICE", "Path/File access error"},
      {"C:\\SF\\HARD", "Path/File access error"},
      {"C:\\SF\\THEIRS", other >= 0 ? "Path/File access error" : "no failure"},
      {"C:\\SF\\MINE", "no failure"},
      {"C:\\SF\\SHARED", "no failure"},
      {"C:\\SF\\DOOR.SYS", "no failure"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        testing::failure_text([&] { ::close(files.open_for_reading(c.name)); }),
        c.text)
        << c.name;
  }
}

// The bytes read and the file they are written back to are the same file,
// whatever is put at the name between the read and the write.
TEST_F(DosPathTest, AReplacedFileTakesOnTheFileReadNotTheName) {
  DosFiles files = files_in(c_.path());
  int other = testing::unprivileged_uid();
  write_file(c_ / "sf/door.sys", "caller\n");
  ASSERT_EQ(::chmod((c_ / "sf/door.sys").c_str(), 04750), 0);
  if (other >= 0) {
    ASSERT_EQ(::chown((c_ / "sf/door.sys").c_str(), other, other), 0);
  }
  timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (c_ / "sf/door.sys").c_str(), long_ago, 0),
            0);
  int fd = files.open_for_reading("C:\\SF\\DOOR.SYS");
  // Meanwhile the name becomes a link to a set-id program of root's.
  write_file(c_ / "program", "the program\n");
  ASSERT_EQ(::chmod((c_ / "program").c_str(), 04755), 0);
  std::filesystem::remove(c_ / "sf/door.sys");
  std::filesystem::create_symlink(c_ / "program", c_ / "sf/door.sys");
  files.replace_whole("C:\\SF\\DOOR.SYS", "caller\r\n", fd);
  struct stat original;
  ASSERT_EQ(::fstat(fd, &original), 0);
  ::close(fd);

  struct stat now;
  ASSERT_EQ(::lstat((c_ / "sf/door.sys").c_str(), &now), 0);
  EXPECT_TRUE(S_ISREG(now.st_mode));
  EXPECT_EQ(now.st_mode & 07777, 0750u) << "set-id bits are never copied";
  EXPECT_EQ(now.st_uid, original.st_uid);
  EXPECT_EQ(now.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(testing::read_file(c_ / "sf/door.sys"), "caller\r\n");
  EXPECT_EQ(testing::read_file(c_ / "program"), "the program\n");
  struct stat program;
  ASSERT_EQ(::stat((c_ / "program").c_str(), &program), 0);
  EXPECT_EQ(program.st_mode & 07777, 04755u);
  EXPECT_EQ(testing::list_dir(c_ / "sf"),
            (std::vector<std::string>{"door.sys", "work"}));
}

TEST_F(DosPathTest, AFileOpenedForWritingIsNeverWrittenThroughALink) {
  DosFiles files = files_in(c_.path());
  write_file(c_ / "log", "the log\r\n");
  std::filesystem::create_directories(c_ / "trash");
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    if (hard) {
      std::filesystem::create_hard_link(c_ / "log", c_ / "trash/tmp.tmp");
    } else {
      std::filesystem::create_symlink(c_ / "log", c_ / "trash/tmp.tmp");
    }
    int fd = files.open_for_writing("c:\\trash\\tmp.tmp");
    ASSERT_EQ(write_all_and_close(fd, "scratch"), 0);
    EXPECT_EQ(testing::read_file(c_ / "log"), "the log\r\n");
    EXPECT_EQ(testing::read_file(c_ / "trash/tmp.tmp"), "scratch");
    EXPECT_FALSE(std::filesystem::is_symlink(c_ / "trash/tmp.tmp"));
    EXPECT_EQ(std::filesystem::hard_link_count(c_ / "log"), 1u);
    std::filesystem::remove(c_ / "trash/tmp.tmp");
  }
  // A file of its own is cut, keeping its inode.
  write_file(c_ / "trash/tmp.tmp", "an earlier record");
  auto before = std::filesystem::status(c_ / "trash/tmp.tmp");
  ASSERT_EQ(
      write_all_and_close(files.open_for_writing("c:\\trash\\tmp.tmp"), "x"),
      0);
  EXPECT_EQ(testing::read_file(c_ / "trash/tmp.tmp"), "x");
  EXPECT_EQ(std::filesystem::status(c_ / "trash/tmp.tmp").permissions(),
            before.permissions());
}

TEST_F(DosPathTest, OpeningToWriteNeverWaitsOnASpecialFile) {
  DosFiles files = files_in(c_.path());
  std::filesystem::create_directories(c_ / "trash");
  ASSERT_EQ(::mkfifo((c_ / "trash/fifo").c_str(), 0666), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = c_ / "trash/socket";
  std::strncpy(address.sun_path, socket_path.c_str(),
               sizeof address.sun_path - 1);
  ASSERT_EQ(
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  // A FIFO with a reader, too: the open itself would not wait then, but
  // the writes would go to whoever reads it.
  int reader = ::open((c_ / "trash/fifo").c_str(), O_RDONLY | O_NONBLOCK);
  for (const char* name :
       {"c:\\trash\\fifo", "c:\\trash\\socket", "c:\\trash", "/dev/null"}) {
    EXPECT_EQ(testing::failure_line([&] { files.open_for_writing(name); }),
              "Path/File access error: " + std::string(name));
  }
  ::close(reader);
  ::close(listener);
}

TEST_F(DosPathTest, ScratchDirectoryLockExcludesOtherProcesses) {
  DosFiles files = files_in(c_.path());
  DirectoryLock lock = files.lock_directory_of("C:\\SF\\WORK\\X.TMP");
  ASSERT_TRUE(lock.held());
  // Another process asking for the lock file's lock is refused while held.
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open((c_ / "sf/work/" + kLockFileName).c_str(), O_RDWR);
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
  // The append lock is another file: an append under the scratch lock of
  // the same directory never waits for itself.
  DirectoryLock appends = files.lock_appends_to("C:\\SF\\WORK\\LOG");
  EXPECT_TRUE(appends.held());
}

mode_t mode_of(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Anyone who may open a lock file may take its lock and keep the nodes
// out: only who may write the directory may open it, whatever the umask,
// whatever an earlier run or version left there.
TEST_F(DosPathTest, OnlyWhoMayWriteTheDirectoryMayOpenItsLockFile) {
  struct Case {
    const char* what;
    mode_t directory;
    const char* left;  // what stands at the lock file's name first
    mode_t lock_file;
  } cases[] = {
      {"a directory of one user", 0755, nullptr, 0600},
      {"a directory its group shares (MBSE)", 02770, nullptr, 0660},
      {"a lock file anyone may open, from an earlier version", 0755, "0666",
       0600},
      {"the same, kept locked by someone who opened it", 0755, "held", 0600},
      {"a link there", 0755, "link", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(c_ / "trash");
    std::filesystem::create_directories(c_ / "trash");
    ASSERT_EQ(::chmod((c_ / "trash").c_str(), c.directory), 0);
    std::string lock_path = c_ / ("trash/" + std::string(kLockFileName));
    const std::string_view left = c.left != nullptr ? c.left : "";
    int opened_earlier = -1;
    if (left == "0666" || left == "held") {
      write_file(lock_path, "");
      ::chmod(lock_path.c_str(), 0666);
      opened_earlier = ::open(lock_path.c_str(), O_RDWR);
      struct flock whole = {};
      whole.l_type = F_WRLCK;
      if (left == "held") {
        ASSERT_EQ(::fcntl(opened_earlier, F_OFD_SETLK, &whole), 0);
      }
    } else if (left == "link") {
      std::filesystem::create_symlink(c_ / "elsewhere", lock_path);
    }
    DosFiles files(drives_, c_.path(),
                   host_lock_calls(std::chrono::milliseconds(200)));
    EXPECT_TRUE(files.lock_directory_of("C:\\TRASH\\TMP.TMP").held());
    EXPECT_EQ(mode_of(lock_path), S_IFREG | c.lock_file);
    EXPECT_FALSE(std::filesystem::exists(c_ / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(lock_path + ".new"));
    if (opened_earlier >= 0) ::close(opened_earlier);
  }
  int other = testing::unprivileged_uid();
  if (other < 0) GTEST_SKIP() << "needs root, to run as a second user";
  // Another user who may read and search the directory cannot even open it.
  ASSERT_EQ(::chmod((c_ / "trash").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(c_.path().c_str(), 0755), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 ||
        ::setuid(other) != 0) {
      ::_exit(2);
    }
    int fd = ::open((c_ / "trash/.keldor.lock").c_str(), O_RDONLY);
    ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
  }
  EXPECT_EQ(testing::wait_program(child), 0);
}

// Starts a process that takes the lock of C:\TRASH, says so on `got`, and
// holds it until `release` is closed, touching the lock file every 100 ms;
// it closes `others` first.
pid_t lock_holder(const DriveMap& drives, const std::string& cwd, int got,
                  int release, std::vector<int> others) {
  pid_t child = ::fork();
  if (child == 0) {
    for (int fd : others) ::close(fd);
    DosFiles files(drives, cwd);
    DirectoryLock lock = files.lock_directory_of("C:\\TRASH\\TMP.TMP");
    char mark = lock.held() ? 'L' : 'U';
    if (::write(got, &mark, 1) != 1) ::_exit(3);
    pollfd released{release, POLLIN, 0};
    std::string lock_file =
        files.resolve("C:\\TRASH", Resolve::kExisting) + "/" + kLockFileName;
    while (::poll(&released, 1, 100) == 0) {
      ::utimensat(AT_FDCWD, lock_file.c_str(), nullptr, 0);
    }
    ::_exit(0);
  }
  return child;
}

// A holder that keeps the lock is given up on at the bound, and named,
// however it touches the lock file meanwhile.
TEST_F(DosPathTest, ALockIsWaitedForNoLongerThanTheBound) {
  std::filesystem::create_directories(c_ / "trash");
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kPatience{300};
  std::vector<std::string> notes;
  DosFiles patient(
      drives_, c_.path(), host_lock_calls(kPatience),
      [&notes](std::string_view line) { notes.emplace_back(line); });
  int got[2], release[2];
  ASSERT_EQ(::pipe(got), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder =
      lock_holder(drives_, c_.path(), got[1], release[0], {got[0], release[1]});
  char mark = 0;
  ASSERT_EQ(::read(got[0], &mark, 1), 1);
  EXPECT_EQ(mark, 'L');
  Clock::time_point start = Clock::now();
  DirectoryLock lock = patient.lock_directory_of("C:\\TRASH\\TMP.TMP");
  auto waited = Clock::now() - start;
  EXPECT_FALSE(lock.held());
  EXPECT_TRUE(lock.given_up());
  EXPECT_GE(waited, kPatience);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("was not had within"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("held by process " + std::to_string(holder) + " ("),
            std::string::npos)
      << notes[0];
  ::close(release[1]);
  EXPECT_EQ(testing::wait_program(holder), 0);
  // Let go, it is had at once.
  EXPECT_TRUE(patient.lock_directory_of("C:\\TRASH\\TMP.TMP").held());
  for (int fd : {got[0], got[1], release[0]}) ::close(fd);
}

TEST_F(DosPathTest, DriveThatRefusesLocksRunsUnlockedAndSaysSoOnce) {
  // As NFS refuses: no lock manager (ENOLCK), a file system without locks
  // (EOPNOTSUPP, EINVAL).
  for (int refusal : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(refusal));
    std::vector<std::string> notes;
    LockCalls refusing{[refusal](int) { return refusal; }, {}, {}, {}};
    DosFiles files(
        drives_, c_.path(), refusing,
        [&notes](std::string_view line) { notes.emplace_back(line); });
    DirectoryLock lock = files.lock_directory_of("c:\\sf\\work\\x.tmp");
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.given_up());
    EXPECT_FALSE(files.lock_directory_of("c:\\sf\\x.tmp").held());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("c:\\sf\\work\\x.tmp"), std::string::npos)
        << notes[0];
    EXPECT_NE(notes[0].find(std::strerror(refusal)), std::string::npos)
        << notes[0];
  }
}

}  // namespace
}  // namespace keldor
