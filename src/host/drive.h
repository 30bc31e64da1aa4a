// The DOS file system: drives' directories held open once checked, and
// every file of a run reached from a directory descriptor the run opened
// and checked itself, a part at a time, so that nothing anyone renames,
// links or mounts later on the way changes which directory a name is
// looked up in. Names are matched without regard to case against what
// exists.
#pragma once

#include <cstdint>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/dos_path.h"
#include "host/host_error.h"
#include "host/locks.h"
#include "host/trust.h"

struct stat;

namespace keldor {

// An open descriptor, closed when destroyed. -1 holds nothing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A directory held open, with its host path for notes. A drive's
// directories are `checked`: they and every part on their way passed the
// trust rule. The node's directory, the caller's ground, is not.
struct HeldDirectory {
  Fd fd;  // POSIX hosts; -1 on hosts that look names up by path
  std::string host;
  bool checked = false;
  DriveTrust trust;
  // POSIX hosts, a checked directory: its owner and device as the check
  // saw them on its descriptor, so nothing asks that descriptor again.
  PartOwner owner;
  std::uint64_t device = 0;
};
using Directory = std::shared_ptr<const HeldDirectory>;

// Where a directory's walk ended.
struct DirectoryWalk {
  Directory dir;                  // null when a part is missing or refused
  std::string refusal;            // why a part may not be trusted, naming it
  std::vector<std::string> made;  // directories it made, outermost first
  int error = 0;  // a missing part's host error, where the host said one
};

// Opens a drive's directory from the root of the host's tree, a part at a
// time, each part checked on the descriptor that opened it and each link
// checked before it is followed. With `make_missing`, makes each missing
// part but the last as it goes, and checks it as any other. Returns the
// directory, or why not (a refusal, or nothing for a part that is missing).
DirectoryWalk open_drive_directory(const std::string& path,
                                   const DriveTrust& trust,
                                   bool make_missing = false);

// Opens the caller's ground (the node's directory) as the host finds it.
// Returns null when it is no directory.
Directory open_ground_directory(const std::string& path);

// Opens the caller's ground as open_ground_directory does, for this process
// to run in, and checks on that one open that it may enter it. Returns it,
// or the host error (`error`) when it is missing, not a directory, or not to
// be entered.
DirectoryWalk open_ground_to_enter(const std::string& path);

// Opens the directory `name` is in `dir`, checked as `dir` was (a link
// there is followed only once it passed). Returns it, or why not (a
// refusal, or nothing when there is no such directory).
DirectoryWalk open_subdirectory(const Directory& dir, const std::string& name);

// A file reached from a checked directory, open for reading.
struct CheckedFile {
  Fd fd;                // -1 when refused or not opened
  std::string refusal;  // why a link to it, or a part on its way, may not
                        // be trusted, naming it
  int error = 0;        // the open's host error
};

// POSIX hosts: opens the file `name` in the checked directory `dir` for
// reading, never waiting and never becoming the controlling terminal,
// without resolving any name twice: a symbolic link there is checked on its
// own descriptor as a drive's way is, and its target then walked to from
// the host's root, a part at a time. Each open goes through the directory's
// trust's open_part, as the walk's do. Returns the open file, or why not.
CheckedFile open_checked_file(const Directory& dir, const std::string& name);

// Returns the name of the entry of `dir` that `name` means: the exact name
// first, else of the names equal without regard to case, the first in byte
// order.
std::optional<std::string> find_entry_in(const HeldDirectory& dir,
                                         const std::string& name);

// As find_entry_in, from the directory's listing alone: for a name that is
// mostly not there (a scratch file about to be made), which the listing
// shows as well as a look by name would; on a network drive a look at a
// name that is not there goes to the server.
std::optional<std::string> find_listed_entry_in(const HeldDirectory& dir,
                                                const std::string& name);

// What stands at a path, as opening it for writing or appending sees it.
enum class PathKind {
  kNothing,
  kFile,          // a regular file of one name
  kLinkedFile,    // a regular file of several names, or reached through a
                  // symbolic link that neither this user nor root made
  kOwnLink,       // a regular file of one name, reached through a symbolic
                  // link of this user's or root's
  kDanglingLink,  // a symbolic link to nothing
  kDirectory,
  kSpecial,  // a FIFO, socket or device
};

// Reads up to `size` bytes from an open file into `buffer`; returns how
// many, 0 at its end. Fails with the read's text.
size_t read_some(int fd, char* buffer, size_t size);

// Writes all of `bytes` to an open file, waiting as long as it takes (for
// output a sysop asked for, such as a report into a pipe). Returns 0 or the
// host error.
int write_fully(int fd, std::string_view bytes);

// Returns the bytes of an open regular file, from where it stands to its
// end. Fails "Path/File access error" for anything else, "String too long"
// past `limit` bytes, and with the read's text.
std::string read_open_file(int fd, size_t limit);

// Closes a file opened by DosFiles.
void close_file(int fd);

// Returns when an open file was last written, in seconds since 1970. Fails
// with the host's text.
std::int64_t modified_time_of(int fd);

// Writes all of `bytes` to `fd`, then closes it. Returns 0, or the errno of
// the first write or of the close that failed: some file systems report a
// failed write only when the file is closed.
int write_all_and_close(int fd, std::string_view bytes);

// The DOS file system as the program sees it: drives plus a current
// directory. Every call fails with a Failure carrying the DOS text.
class DosFiles {
 public:
  // `current_dir` is an absolute host path. `notes` hears of a drive that
  // refuses locks.
  DosFiles(DriveMap drives, std::string current_dir,
           LockCalls locks = host_lock_calls(), NoteSink notes = {});

  // Returns the host path of a DOS path. "\" and "/" both separate; "." and
  // ".." are resolved by text and ".." stops at the drive's root. A path
  // starting with "/" is a host path. Fails "Path not found" for a missing
  // directory or unmapped drive, "File not found" for a missing file when
  // `mode` is kExisting, "Bad file name" for a NUL byte.
  std::string resolve(std::string_view dos_path, Resolve mode) const;

  // Where a DOS path leads: the directory that holds it, held open (a
  // drive's checked a part at a time from the host's root), the name in it
  // as found ("" for the directory itself, as kDirectoryOf gives), and the
  // host path, for notes. Fails as resolve does, and "Path/File access
  // error" for a directory or link on a drive's way that another user may
  // change, which it names in the notes.
  struct Place {
    Directory dir;
    std::string name;
    std::string host;
  };
  Place locate(std::string_view dos_path, Resolve mode) const;

  // Returns the directory that holds a DOS path's final name, held open and
  // checked as locate holds it, or null when it is missing or may not be
  // trusted. Notes nothing: the call that uses the directory says why, when
  // the run comes to it.
  Directory directory_of(std::string_view dos_path) const;

  // Returns a read-only descriptor (close-on-exec) for an existing file,
  // without waiting. Only a regular file opens, and one of several names
  // only when anyone may read it: a directory, FIFO, socket, device or
  // hard link to a private file fails "Path/File access error", as does a
  // symbolic link that neither this user nor root owns. On POSIX hosts
  // `identity`, when given, gets what the check saw of the file opened, as
  // host_files::identity_of gives it, and `found` the name it opened in its
  // directory.
  int open_for_reading(std::string_view dos_path,
                       struct stat* identity = nullptr,
                       std::string* found = nullptr) const;

  // Returns a write-only descriptor for the file, created or cut to zero,
  // without waiting. The file is the program's own: a symbolic or hard link
  // there is replaced by a new file (the file linked to keeps its bytes); a
  // directory, FIFO, socket or device fails "Path/File access error".
  int open_for_writing(std::string_view dos_path) const;

  // Deletes one file; fails "File not found" when there is none.
  void remove(std::string_view dos_path) const;

  // Returns the bytes of an existing regular file; fails as
  // open_for_reading does, "Path/File access error" for a device, "String
  // too long" past `limit` bytes.
  std::string read_whole(std::string_view dos_path, size_t limit) const;

  // Creates a file holding `bytes` unless one exists, all at once, so no
  // reader sees it half-written. Returns false, touching nothing, when the
  // file exists. Fails with the write's text, leaving nothing behind.
  bool create_whole(std::string_view dos_path, std::string_view bytes) const;

  // Replaces an existing file's bytes all at once: written beside it and
  // renamed over it. The new file takes its owner (where this user may
  // give it), its permission bits less any set-id bits, and its
  // modification time from `original_fd`, the file open_for_reading gave,
  // never from whatever stands at the name by now. `found`, when not
  // empty, is the name open_for_reading found in the path's directory,
  // which is then not looked for again. Fails with the write's text,
  // leaving the file as it was.
  void replace_whole(std::string_view dos_path, std::string_view bytes,
                     int original_fd, const std::string& found = {}) const;

  // Makes a directory unless one of that name exists (in any case); a
  // drive's own directory ("C:\\") is made when missing. Returns true when
  // it made one. Fails as resolve does for a missing parent, "Path/File
  // access error" for a file of that name, and with the mkdir's text.
  bool make_directory(std::string_view dos_path) const;

  // Returns what stands at a path. Fails as resolve does.
  PathKind kind_of(std::string_view dos_path) const;

  // Returns when an existing file was last written, in seconds since 1970.
  // Fails as resolve does.
  std::int64_t modified_time(std::string_view dos_path) const;

  // Takes an exclusive advisory lock on the directory that holds (or would
  // hold) the file, through its lock file (which NFS honours across
  // machines), waiting for other holders up to the patience. The lock file
  // is made so that only the board's accounts may open it: its owner, and
  // the board's group where one is named, else the directory's group when
  // that group may write it. Where the drive refuses locks, says so once in
  // the notes and returns no lock; where the lock file cannot be opened or
  // made, returns no lock, and the write that follows says why; where
  // another holder kept it too long, says so and who, and returns no lock,
  // given up. Fails only as locate does.
  DirectoryLock lock_directory_of(std::string_view dos_path) const;

  // Takes the lock that appends to a file of that directory share, as
  // lock_directory_of does, through the append lock file, on every kind of
  // drive. Its group, where a group shares it, is the board's, else the
  // file's own where that group may write it, else the directory's. A lock
  // file that cannot be opened, made or replaced gives no lock, with its
  // refusal, and nothing is noted: the caller appends nothing.
  DirectoryLock lock_appends_to(std::string_view dos_path) const;

  // Writes `bytes` to a new file beside `dos_path`, with a name no other
  // run uses (made from the process number and a count), all at once, and
  // returns its DOS path: a scratch file of the run's own, for when the
  // shared one's lock cannot be had. Fails with the write's text.
  std::string create_own_copy(std::string_view dos_path,
                              std::string_view bytes) const;

  // Returns 0 when the file could be written (opened for writing when it
  // exists, else created), else the errno of the refusal. Writes nothing.
  // Fails as resolve does.
  int probe_write(std::string_view dos_path) const;

  // Returns 0 when the directory of the file can be locked as
  // lock_directory_of would (or is locked by another run just now), else
  // the errno of the refusal. Creates nothing and waits for nothing.
  int probe_lock(std::string_view dos_path) const;

  const LockCalls& lock_calls() const { return locks_; }

  // Holds `root` as drive `letter`'s directory: what open_drive_directory
  // gave for the path and trust this map gives that drive, a walk already
  // made, which is then not made again.
  void hold_drive_root(char letter, Directory root);

  // Holds `dir` as the current directory, open_ground_to_enter's for the
  // current directory's path, when the current directory lies on no drive
  // (one on a drive is reached from the drive's root).
  void hold_current_directory(Directory dir);

  // Takes the directories `found` has found, as if found here, where it
  // maps each of its drives as these files do, with the same trust, from
  // the same current directory; else takes none. So a run readied by
  // another part of the same process walks to none of them again. Returns
  // true when it took them.
  bool take_found_directories(DosFiles&& found);

  // Tells the notes, when there are any, of something that does not stop
  // the run.
  void note(const std::string& text) const {
    if (notes_) notes_(text);
  }

  // While it lives, the files tell `notes` instead, as if afresh: what
  // they said once a run they say there again. Then all is as it was,
  // but for the directories found meanwhile, which stay found.
  class NoteRedirect {
   public:
    NoteRedirect(const DosFiles& files, NoteSink notes)
        : files_(files),
          saved_(std::exchange(files.notes_, std::move(notes))),
          said_unlocked_(std::exchange(files.said_unlocked_, false)),
          said_refused_(files.said_refused_) {}
    ~NoteRedirect() {
      files_.notes_ = std::move(saved_);
      files_.said_unlocked_ = said_unlocked_;
      files_.said_refused_ = said_refused_;
    }
    NoteRedirect(const NoteRedirect&) = delete;
    NoteRedirect& operator=(const NoteRedirect&) = delete;

   private:
    const DosFiles& files_;
    NoteSink saved_;
    bool said_unlocked_;
    bool said_refused_;
  };

  // Returns the drive letter whose directory holds the current directory,
  // else 'C'.
  char current_drive() const { return current_drive_; }
  const std::string& current_dir() const { return current_dir_; }

 private:
  // locate, without naming the path in its failures.
  Place locate_unnamed(std::string_view dos_path, Resolve mode) const;

  // Returns the directory `name` in the directory `parent` as locate found
  // it earlier, or null. Only what was found is kept: a directory missing
  // then may be made meanwhile.
  const DosFiles::Place* known_directory(const std::string& parent,
                                         std::string_view name) const;
  // Returns the directory as kept, which stays where it is.
  const Place& remember_directory(const std::string& parent,
                                  std::string_view name, Place dir) const;

  // Returns the directory of drive `letter`'s root, opened a part at a time
  // as the drive map gave it and checked, or null when it is missing.
  // Fails for a refusal as locate does.
  Directory open_drive_root(int letter) const;

  // Returns `dir`'s subdirectory `name` (in any case), or null. Fails for a
  // refusal as locate does.
  std::optional<Place> subdirectory(const Place& dir,
                                    const std::string& name) const;

  // Notes a refusal and fails "Path/File access error".
  [[noreturn]] void refuse(const std::string& refusal) const;

  // lock_directory_of, through the lock file of that name; `for_appends`
  // as lock_appends_to.
  DirectoryLock lock_beside(std::string_view dos_path,
                            const char* lock_file_name, bool for_appends) const;

  DriveMap drives_;
  // The drives' roots as the map gave them, to be walked part by part:
  // drives_ holds them without links, to find the current directory on.
  std::array<std::string, 26> given_roots_;
  std::string current_dir_;
  char current_drive_ = 'C';
  LockCalls locks_;
  mutable NoteSink notes_;  // redirected by a NoteRedirect
  mutable bool said_unlocked_ = false;
  mutable bool said_refused_ = false;
  // The directories found so far, by parent and name asked for: a run
  // looks up the same few again and again, and each look is a system
  // call, and a round trip to the server on a network drive.
  struct KnownDirectory {
    std::string parent;
    std::string name;
    Place dir;
  };
  mutable std::forward_list<KnownDirectory> known_directories_;
};

}  // namespace keldor
