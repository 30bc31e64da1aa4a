// A drive's directories, held open once checked: every file of a run is
// reached from a directory descriptor the run opened and checked itself, a
// part at a time, so that nothing anyone renames, links or mounts later on
// the way changes which directory a name is looked up in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/trust.h"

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
};
using Directory = std::shared_ptr<const HeldDirectory>;

// Where a directory's walk ended.
struct DirectoryWalk {
  Directory dir;                  // null when a part is missing or refused
  std::string refusal;            // why a part may not be trusted, naming it
  std::vector<std::string> made;  // directories it made, outermost first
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

// Opens the directory `name` is in `dir`, checked as `dir` was (a link
// there is followed only once it passed). Returns it, or why not (a
// refusal, or nothing when there is no such directory).
DirectoryWalk open_subdirectory(const Directory& dir, const std::string& name);

// Returns the name of the entry of `dir` that `name` means: the exact name
// first, else of the names equal without regard to case, the first in byte
// order.
std::optional<std::string> find_entry_in(const HeldDirectory& dir,
                                         const std::string& name);

}  // namespace keldor
