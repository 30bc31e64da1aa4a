// The DOS file system on a Windows host: DOS paths are Windows paths, a
// drive is its own Windows drive unless mapped to a folder, and a lock is
// LockFileEx on the lock file, which SMB shares between machines. Windows
// itself already matches names without regard to case, and guards each
// folder by its access list on every open: a folder is held as its path.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/dos_path.h"
#include "host/drive.h"
#include "host/host_error.h"
#include "host/host_files.h"

namespace keldor {
namespace {

using host_files::facts_of;
using host_files::FileFacts;

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Returns a C runtime descriptor that owns `handle`, so the rest of the
// program can keep to plain descriptors; closes the handle on failure.
int descriptor_of(HANDLE handle, int flags) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                             flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    ::CloseHandle(handle);
    fail(Fault::kTooManyFiles);
  }
  return fd;
}

[[noreturn]] void fail_last_error(HostOp op) {
  fail_host_error(static_cast<int>(::GetLastError()), op);
}

// Opens a file as CreateFileA does, never waiting on it.
HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition,
                   DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return ::CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition,
                       flags, nullptr);
}

bool is_disk_file(HANDLE handle) {
  return ::GetFileType(handle) == FILE_TYPE_DISK;
}

DWORD link_count(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return 1;
  return information.nNumberOfLinks;
}

std::int64_t epoch_seconds(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  // 100 ns ticks since 1601.
  return static_cast<std::int64_t>(ticks.QuadPart / 10000000ULL) -
         11644473600LL;
}

}  // namespace

using host_files::join;
using host_files::naming;

int DosFiles::open_for_reading(std::string_view dos_path, struct stat*,
                               std::string*) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    if (host_files::is_directory(host)) fail(Fault::kPathFileAccessError);
    HANDLE handle = open_handle(host, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) fail_last_error(HostOp::kOpen);
    // A pipe or a device (CON, a COM port) would hold the run waiting, and
    // a second name may be a hard link someone else made to a file only
    // the run may read.
    if (!is_disk_file(handle) || link_count(handle) != 1) {
      ::CloseHandle(handle);
      fail(Fault::kPathFileAccessError);
    }
    return descriptor_of(handle, _O_RDONLY);
  });
}

int DosFiles::open_for_writing(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kCreate);
    // Each round that finds something in the way removes it.
    for (int round = 0; round < 8; ++round) {
      FileFacts facts = facts_of(host);
      if (facts.exists && facts.directory && !facts.reparse) {
        fail(Fault::kPathFileAccessError);
      }
      if (facts.reparse) {
        // A link: cutting it would cut the file it links to (the log, say).
        if (!::DeleteFileA(host.c_str()) && !::RemoveDirectoryA(host.c_str())) {
          fail_last_error(HostOp::kOpen);
        }
        continue;
      }
      HANDLE handle = open_handle(host, GENERIC_WRITE | DELETE,
                                  facts.exists ? OPEN_EXISTING : CREATE_NEW,
                                  FILE_FLAG_OPEN_REPARSE_POINT);
      if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_FILE_EXISTS) {
          continue;
        }
        fail_host_error(static_cast<int>(error), HostOp::kOpen);
      }
      if (!is_disk_file(handle)) {
        ::CloseHandle(handle);
        fail(Fault::kPathFileAccessError);
      }
      if (link_count(handle) > 1) {
        ::CloseHandle(handle);
        if (!::DeleteFileA(host.c_str())) fail_last_error(HostOp::kOpen);
        continue;
      }
      if (!::SetEndOfFile(handle)) {
        DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        fail_host_error(static_cast<int>(error), HostOp::kWrite);
      }
      return descriptor_of(handle, _O_WRONLY);
    }
    fail(Fault::kPathFileAccessError);
  });
}

void DosFiles::remove(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    if (host_files::is_directory(host)) fail(Fault::kFileNotFound);
    if (!::DeleteFileA(host.c_str())) fail_last_error(HostOp::kOpen);
  });
}

namespace {

// Writes `bytes` to a new file beside `host` and returns its path; with
// `written`, that is its last-written time. Fails with the write's text,
// leaving nothing behind.
std::string write_beside(const std::string& host, std::string_view bytes,
                         const FILETIME* written = nullptr) {
  const std::string name = host_file_name(host);
  static int counter = 0;
  for (;;) {
    std::string temporary =
        join(host_files::parent(host),
             "." + name + "." + std::to_string(::GetCurrentProcessId()) + "." +
                 std::to_string(++counter));
    HANDLE handle = open_handle(temporary, GENERIC_WRITE, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      fail_last_error(HostOp::kOpen);
    }
    int fd = descriptor_of(handle, _O_WRONLY);
    int error = write_fully(fd, bytes);
    // After the writes, which would renew it.
    if (error == 0 && written != nullptr &&
        !::SetFileTime(handle, nullptr, nullptr, written)) {
      error = static_cast<int>(::GetLastError());
    }
    if (::_close(fd) != 0 && error == 0) error = ERROR_WRITE_FAULT;
    if (error != 0) {
      ::DeleteFileA(temporary.c_str());
      fail_host_error(error, HostOp::kWrite);
    }
    return temporary;
  }
}

}  // namespace

bool DosFiles::create_whole(std::string_view dos_path,
                            std::string_view bytes) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kCreate);
    if (facts_of(host).exists) return false;
    std::string temporary = write_beside(host, bytes);
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file that
    // appeared meanwhile.
    if (!::MoveFileExA(temporary.c_str(), host.c_str(), 0)) {
      DWORD error = ::GetLastError();
      ::DeleteFileA(temporary.c_str());
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return false;
      }
      fail_host_error(static_cast<int>(error), HostOp::kWrite);
    }
    return true;
  });
}

void DosFiles::replace_whole(std::string_view dos_path, std::string_view bytes,
                             int original_fd, const std::string&) const {
  naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    FILETIME written;
    if (!::GetFileTime(reinterpret_cast<HANDLE>(::_get_osfhandle(original_fd)),
                       nullptr, nullptr, &written)) {
      fail_last_error(HostOp::kOpen);
    }
    std::string temporary = write_beside(host, bytes, &written);
    // ReplaceFile keeps the file's attributes and access rights.
    if (!::ReplaceFileA(host.c_str(), temporary.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) &&
        !::MoveFileExA(temporary.c_str(), host.c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
      DWORD error = ::GetLastError();
      ::DeleteFileA(temporary.c_str());
      fail_host_error(static_cast<int>(error), HostOp::kWrite);
    }
  });
}

bool DosFiles::make_directory(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host;
    if (host_files::names_drive_root(dos_path)) {
      const std::string* root = drives_.root(dos_path[0]);
      if (root == nullptr) fail(Fault::kPathNotFound);
      host = *root;
    } else {
      host = resolve(dos_path, Resolve::kCreate);
    }
    // Looked for first: on a network drive a look is answered from the
    // client's cache, a create only by the server.
    if (host_files::is_directory(host)) return false;
    if (::CreateDirectoryA(host.c_str(), nullptr)) return true;
    DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
      fail_host_error(static_cast<int>(error), HostOp::kOpen);
    }
    if (!host_files::is_directory(host)) {
      if (error == ERROR_ACCESS_DENIED && !facts_of(host).exists) {
        fail_host_error(static_cast<int>(error), HostOp::kOpen);
      }
      fail(Fault::kPathFileAccessError);
    }
    return false;
  });
}

PathKind DosFiles::kind_of(std::string_view dos_path) const {
  std::string host = resolve(dos_path, Resolve::kCreate);
  FileFacts facts = facts_of(host);
  if (!facts.exists) return PathKind::kNothing;
  if (facts.directory && !facts.reparse) return PathKind::kDirectory;
  HANDLE handle =
      open_handle(host, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    return facts.reparse ? PathKind::kDanglingLink : PathKind::kSpecial;
  }
  PathKind kind = PathKind::kFile;
  if (!is_disk_file(handle)) {
    kind = PathKind::kSpecial;
  } else if (host_files::is_directory(host)) {
    kind = PathKind::kDirectory;
  } else if (facts.reparse || link_count(handle) > 1) {
    kind = PathKind::kLinkedFile;
  }
  ::CloseHandle(handle);
  return kind;
}

std::int64_t DosFiles::modified_time(std::string_view dos_path) const {
  return naming(dos_path, [&] {
    std::string host = resolve(dos_path, Resolve::kExisting);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(host.c_str(), GetFileExInfoStandard, &data)) {
      fail_last_error(HostOp::kOpen);
    }
    return epoch_seconds(data.ftLastWriteTime);
  });
}

std::int64_t modified_time_of(int fd) {
  FILETIME written;
  if (!::GetFileTime(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), nullptr,
                     nullptr, &written)) {
    fail_last_error(HostOp::kOpen);
  }
  return epoch_seconds(written);
}

int DosFiles::probe_write(std::string_view dos_path) const {
  std::string host = resolve(dos_path, Resolve::kCreate);
  FileFacts facts = facts_of(host);
  if (!facts.exists) {
    return host_files::is_directory(host_files::parent(host))
               ? 0
               : static_cast<int>(ERROR_PATH_NOT_FOUND);
  }
  if (facts.directory) return static_cast<int>(ERROR_ACCESS_DENIED);
  HANDLE handle = open_handle(host, GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::CloseHandle(handle);
  return 0;
}

int DosFiles::probe_lock(std::string_view dos_path) const {
  std::string lock_file =
      join(resolve(dos_path, Resolve::kDirectoryOf), kLockFileName);
  if (!facts_of(lock_file).exists) return 0;  // a run makes it
  HANDLE handle =
      open_handle(lock_file, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  OVERLAPPED whole = {};
  int error = 0;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                   0, MAXDWORD, MAXDWORD, &whole)) {
    ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
  } else if (::GetLastError() != ERROR_LOCK_VIOLATION) {
    error = static_cast<int>(::GetLastError());  // held by a run just now: 0
  }
  ::CloseHandle(handle);
  return error;
}

DirectoryLock DosFiles::lock_beside(std::string_view dos_path,
                                    const char* lock_file_name,
                                    bool for_appends) const {
  std::string dir = resolve(dos_path, Resolve::kDirectoryOf);
  std::string lock_file = join(dir, lock_file_name);
  int file_error = 0;
  int fd = -1;
  bool opened = false;  // the lock file, whatever its lock then did
  // A link there is not followed: it could make a file anywhere.
  if (facts_of(lock_file).reparse) {
    file_error = ERROR_CANT_ACCESS_FILE;
  } else {
    HANDLE handle = open_handle(lock_file, GENERIC_READ | GENERIC_WRITE,
                                OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) {
      file_error = static_cast<int>(::GetLastError());
    } else if (!is_disk_file(handle)) {
      ::CloseHandle(handle);
      file_error = ERROR_CANT_ACCESS_FILE;
    } else {
      opened = true;
      fd = descriptor_of(handle, _O_RDWR);
      file_error = locks_.lock_file(fd);
      if (file_error == kLockHeldTooLong) {
        note(host_files::held_lock_note(lock_file, fd) + " (" +
             std::string(dos_path) + ")");
        ::_close(fd);
        return DirectoryLock(-1, true);
      }
      if (file_error != 0) {
        ::_close(fd);
        fd = -1;
      }
    }
  }
  // A lock file that could not be had: for an append, no lock and the
  // refusal, and nothing is appended.
  if (fd < 0 && for_appends && !opened) {
    return DirectoryLock(-1, false,
                         lock_file + ": " + host_error_text(file_error));
  }
  // No lock at all: say so once.
  if (fd < 0 && notes_ && !said_unlocked_) {
    said_unlocked_ = true;
    notes_("no lock can be had in the directory of " + std::string(dos_path) +
           " (" + lock_file + ": " + host_error_text(file_error) + ")");
  }
  return DirectoryLock(fd);
}

namespace {

Directory folder(const std::string& path, bool checked,
                 const DriveTrust& trust) {
  auto dir = std::make_shared<HeldDirectory>();
  dir->host = path;
  dir->checked = checked;
  dir->trust = trust;
  return dir;
}

}  // namespace

DirectoryWalk open_drive_directory(const std::string& path,
                                   const DriveTrust& trust, bool) {
  if (!host_files::is_directory(path)) return {};
  return {folder(path, true, trust), "", {}};
}

Directory open_ground_directory(const std::string& path) {
  if (!host_files::is_directory(path)) return nullptr;
  return folder(path, false, {});
}

DirectoryWalk open_ground_to_enter(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return {nullptr, "", {}, static_cast<int>(::GetLastError())};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {nullptr, "", {}, static_cast<int>(ERROR_DIRECTORY)};
  }
  return {folder(path, false, {}), "", {}};
}

DirectoryWalk open_subdirectory(const Directory& dir, const std::string& name) {
  const std::string path = host_files::join(dir->host, name);
  if (!host_files::is_directory(path)) return {};
  return {folder(path, dir->checked, dir->trust), "", {}};
}

std::optional<std::string> find_entry_in(const HeldDirectory& dir,
                                         const std::string& name) {
  return host_files::find_entry(dir.host, name);
}

std::optional<std::string> find_listed_entry_in(const HeldDirectory& dir,
                                                const std::string& name) {
  return host_files::find_entry(dir.host, name);
}

}  // namespace keldor
