// Host file primitives shared by the implementation files of the DOS file
// system (dos_path.cpp, drive.cpp and their platform files); one
// implementation per platform, in host_files-posix.cpp and
// host_files-win32.cpp. Not for the stages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_error.h"

struct stat;

namespace keldor::host_files {

// Returns `name` in `dir`, with the host's separator between.
std::string join(const std::string& dir, const std::string& name);

// Returns the directory part of a host path.
std::string parent(const std::string& path);

// Finds the entry of `dir` that `name` means: the exact name first, else of
// the names equal without regard to case, the first in byte order.
std::optional<std::string> find_entry(const std::string& dir,
                                      const std::string& name);

bool is_directory(const std::string& path);

// True when an open file is a plain file on a disk.
bool is_regular_file(int fd);

// Returns the names in a directory (without "." and ".."), in the order
// the host lists them; none when it cannot be read.
std::vector<std::string> directory_names(const std::string& dir);

// POSIX hosts: fills the type, mode, owner, links and identity (device and
// inode) of an open file, as fstat does, and its size as this machine's
// client has it cached, which may lag the server's; nothing else: a
// network client answers these from its cached attributes while they are
// valid, where fstat's size and times, stale after a write, would go to
// the server. Returns false with errno set when it cannot.
bool identity_of(int fd, struct stat& info);

// POSIX hosts: returns how many names the file open at `fd` has, as the
// server of a network drive tells past this machine's caches (statx with
// AT_STATX_FORCE_SYNC), else as the client tells; 0 when it cannot tell.
// GlusterFS's client answers even that from a cache of its own, for about
// a second, which the server's answer to an fsync updates: so the file is
// synced first.
unsigned links_on_server(int fd);

// POSIX hosts: waits, as settles_within_lag does, until `name` in the
// directory open at `dir` leads to another file than `gone` or to none.
// For a file that a network server shows with no name left, which this
// machine's client goes on leading the name to while its view lags, and,
// on GlusterFS, for as long as anything on this machine holds it open.
void await_another_file(int dir, const std::string& name,
                        const struct stat& gone);

// POSIX hosts: returns the start (up to 1 MiB) of a small file of the
// host's own, such as one under /proc, or "" when it cannot be read.
std::string read_small_file(const std::string& path);

// POSIX hosts: opens a host path as ::open does with `flags` (and `mode`,
// for a file it creates), close-on-exec, never becoming the controlling
// terminal, and never waiting (O_NONBLOCK, which Linux ignores on a regular
// file once it is open: a caller that takes anything else clears it). A
// symbolic link at the final name is followed only when its owner is this
// process's user or root, as the kernel's protected-symlinks rule has it
// for directories others may write: a link someone else put there could
// lead the program to a file only it may read or write. Returns the
// descriptor, or -1 with errno set: EACCES for a link it will not follow.
int open_trusting_links(const std::string& path, int flags, int mode = 0);

// POSIX hosts: open_trusting_links, with `path` taken from the directory
// open at `dir`.
int open_trusting_links_at(int dir, const std::string& path, int flags,
                           int mode = 0);

// POSIX hosts: opens a file the sysop named for writing (a screen, the notes),
// made when missing. A relative name lies in the node's directory, which others
// may write: a regular file there is never written through a link the run
// would not follow for reading, nor through a second name. A terminal or a
// FIFO with a reader is taken as it is. Returns -1 with errno set.
int open_named_for_writing(const std::string& path, int flags, int mode);

// POSIX hosts: opens `path` with `flags` as open_trusting_links does (as
// ::open does, following no link at all, when `flags` hold O_NOFOLLOW), or
// creates it exclusively with `mode` when nothing is there; `created` says
// which. On
// a drive shared by several machines, a name another machine is making at
// that moment can be neither there to open (ENOENT) nor free to create
// (EEXIST, or ENOENT for a directory just made) while this machine's cached
// view lags, which lapses within a second or two: that is tried again, a
// little later each time, for up to 3 s. A symbolic link to nothing is not
// waited for. Returns the descriptor, or -1 with errno set: EEXIST or
// ENOENT when the name never settled.
int open_or_create(const std::string& path, int flags, int mode, bool& created);

// POSIX hosts: open_or_create, with `path` taken from the directory open at
// `dir`; `missing` when the caller has just found nothing at `path`, so
// that the first try is the create.
int open_or_create_at(int dir, const std::string& path, int flags, int mode,
                      bool& created, bool missing = false);

// Asks `settled` again and again, a little later each time, for up to 3 s:
// about as long as a network client's cached view of a name that another
// machine has just made can lag. Returns its last answer.
bool settles_within_lag(const std::function<bool()>& settled);

// Windows hosts: what stands at a path, as its attributes say.
struct FileFacts {
  bool exists = false;
  bool directory = false;
  bool reparse = false;  // a symbolic link or junction, not followed
};
FileFacts facts_of(const std::string& path);

// Returns this process's number, as the host counts processes.
unsigned long process_number();

// The character between the directories of a search path (PATH).
char path_list_separator();

// Returns a drive's directory absolute, without links, "." or "..", so the
// current directory can be found on it. `real_dir` is a path without links
// (the current directory, as the host gives it): a root written without
// "." or ".." that it lies under is so already, and is taken as written.
std::string normal_root(const std::string& root,
                        const std::string& real_dir = "");

// True when `path` is `root` or lies below it, as the host compares paths.
bool lies_under(const std::string& path, const std::string& root);

// True when a DOS path names a drive's own directory: "C:" or "C:\\".
bool names_drive_root(std::string_view dos_path);

// Runs `call`; a failure it throws is named after the DOS path.
template <typename Call>
auto naming(std::string_view dos_path, Call call) -> decltype(call()) {
  try {
    return call();
  } catch (Failure& failure) {
    failure.about(dos_path);
    throw;
  }
}

}  // namespace keldor::host_files
