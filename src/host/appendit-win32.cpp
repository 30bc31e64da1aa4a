// Appending on a Windows host: reads and writes at the end found under the
// append lock of the target's directory (LockFileEx on its lock file, which
// SMB servers hold for every client), the target opened only once the lock
// is had. Another program's byte-range lock on the target, or a sharing mode
// that keeps writers out, is waited out within the lock's bound.
#include <io.h>
#include <windows.h>

#include <functional>
#include <string>

#include "host/appendit.h"
#include "host/host_error.h"
#include "host/locks.h"

namespace keldor {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How often the target is opened afresh before the append gives up: each
// round means another node removed it meanwhile.
constexpr int kOpenRounds = 64;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

[[noreturn]] void fail_last_error(HostOp op) {
  fail_host_error(static_cast<int>(::GetLastError()), op);
}

// Returns 0 or the error that stopped the write of `size` bytes at `offset`.
DWORD write_all_at(HANDLE handle, const char* bytes, DWORD size,
                   ULONGLONG offset) {
  DWORD done = 0;
  while (done < size) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD wrote = 0;
    if (!::WriteFile(handle, bytes + done, size - done, &wrote, &at)) {
      return ::GetLastError();
    }
    if (wrote == 0) return ERROR_DISK_FULL;
    done += wrote;
  }
  return 0;
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return ::GetFileInformationByHandle(a, &first) &&
         ::GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// True when another program's byte-range lock on the target, or the
// sharing mode it opened the target with, is what an open, read or write
// failed on: Windows holds every program to both, and no lock file of the
// board's can keep them away.
bool blocked(DWORD error) {
  return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION;
}

// Runs `attempt` (which returns 0 or the host's error) again and again
// while another program blocks it, within the bound of the drive's lock
// waits, which nothing the other program does can stretch. Returns its
// last answer.
DWORD unless_blocked(const DosFiles& files,
                     const std::function<DWORD()>& attempt) {
  const auto& wait = files.lock_calls().wait;
  if (!wait) return attempt();
  DWORD error = 0;
  wait([&] {
    error = attempt();
    if (error == 0) return host_files::LockTry::kHad;
    return blocked(error) ? host_files::LockTry::kHeld
                          : host_files::LockTry::kRefused;
  });
  return error;
}

// Fails for an append that another program kept from the target past the
// bound, saying in the notes what kept it.
[[noreturn]] void fail_blocked(const DosFiles& files, std::string_view target,
                               DWORD error) {
  files.note(std::string(target) + " could not be written within " +
             std::to_string(kLockPatience.count() / 1000) + " s: " +
             (error == ERROR_LOCK_VIOLATION
                  ? "another program holds a byte-range lock on its end"
                  : "another program has it open and does not share it "
                    "for writing") +
             ": nothing was appended");
  throw Failure(Fault::kPermissionDenied)
      .hint(
          "another program kept it from being written: nothing was "
          "appended");
}

bool delete_pending(HANDLE handle) {
  FILE_STANDARD_INFO information;
  return ::GetFileInformationByHandleEx(handle, FileStandardInfo, &information,
                                        sizeof information) &&
         information.DeletePending;
}

// Returns the target opened for reading and writing, or created when
// missing (`created` says so), then for deleting too: the one append that
// may take it away again is the one that made it. Not asking to delete an
// existing target lets a reader that shares it for writing alone (as the C
// runtime's fopen does) keep it open. Fails "Path not found" for a symbolic
// link to nothing.
HANDLE open_target(const DosFiles& files, const std::string& path,
                   std::string_view target, bool& created) {
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  for (int round = 0; round < kOpenRounds; ++round) {
    created = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error = unless_blocked(files, [&] {
      handle = ::CreateFileA(path.c_str(), kAccess, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      return handle != INVALID_HANDLE_VALUE ? DWORD{0} : ::GetLastError();
    });
    if (error == 0) return handle;
    if (blocked(error)) fail_blocked(files, target, error);
    if (error != ERROR_FILE_NOT_FOUND) {
      fail_host_error(static_cast<int>(error), HostOp::kOpen);
    }
    handle = ::CreateFileA(path.c_str(), kAccess | DELETE, kShareAll, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      created = true;
      return handle;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) fail_last_error(HostOp::kOpen);
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      throw Failure(Fault::kPathNotFound)
          .hint("a symbolic link to a file that does not exist");
    }
  }
  fail(Fault::kDeviceIoError);
}

void append_named(const DosFiles& files, int in, std::string_view target) {
  HANDLE source = reinterpret_cast<HANDLE>(::_get_osfhandle(in));
  std::string target_path = files.resolve(target, Resolve::kCreate);
  for (int round = 0; round < kOpenRounds; ++round) {
    bool created = false;
    Handle out(open_target(files, target_path, target, created));
    if (::GetFileType(out.get()) != FILE_TYPE_DISK) {
      fail(Fault::kPathFileAccessError);
    }
    // Appending a file to itself would never end, and ruin it.
    if (same_file(out.get(), source)) {
      throw Failure(Fault::kPathFileAccessError)
          .hint("it is the file being appended");
    }
    // A target another node's failed append removed, which a reader of it
    // still holds open: open the new one.
    if (delete_pending(out.get())) continue;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(out.get(), &size)) fail_last_error(HostOp::kRead);
    const ULONGLONG end = static_cast<ULONGLONG>(size.QuadPart);
    // Read, not guessed: a mark taken for a byte of the text would leave
    // the new lines after the end DOS readers see.
    bool marked = false;
    if (end > 0) {
      const DWORD error = unless_blocked(files, [&] {
        char last = 0;
        DWORD got = 0;
        OVERLAPPED at_last = {};
        at_last.Offset = static_cast<DWORD>(end - 1);
        at_last.OffsetHigh = static_cast<DWORD>((end - 1) >> 32);
        if (!::ReadFile(out.get(), &last, 1, &got, &at_last)) {
          return ::GetLastError();
        }
        marked = got == 1 && last == kCtrlZ;
        return DWORD{0};
      });
      if (blocked(error)) fail_blocked(files, target, error);
    }
    // A failed append leaves the target as it was: cut back to its end with
    // its mark, or, when this append made it and no other node has appended
    // to it since, gone again.
    auto restore_and_fail = [&](DWORD error, HostOp op) {
      if (created && end == 0) {
        FILE_DISPOSITION_INFO remove = {TRUE};
        ::SetFileInformationByHandle(out.get(), FileDispositionInfo, &remove,
                                     sizeof remove);
      } else {
        LARGE_INTEGER cut;
        cut.QuadPart = static_cast<LONGLONG>(end);
        if (::SetFilePointerEx(out.get(), cut, nullptr, FILE_BEGIN) &&
            ::SetEndOfFile(out.get()) && marked) {
          write_all_at(out.get(), &kCtrlZ, 1, end - 1);
        }
      }
      if (op == HostOp::kWrite && blocked(error)) {
        fail_blocked(files, target, error);
      }
      fail_host_error(static_cast<int>(error), op);
    };
    ULONGLONG at = marked ? end - 1 : end;
    static char chunk[65536];
    for (;;) {
      DWORD read = 0;
      if (!::ReadFile(source, chunk, sizeof chunk, &read, nullptr)) {
        restore_and_fail(::GetLastError(), HostOp::kRead);
      }
      if (read == 0) return;
      // Each try writes the whole chunk at its place again.
      if (DWORD error = unless_blocked(files, [&] {
            return write_all_at(out.get(), chunk, read, at);
          })) {
        restore_and_fail(error, HostOp::kWrite);
      }
      at += read;
    }
  }
  fail(Fault::kDeviceIoError);
}

}  // namespace

void append_file(const DosFiles& files, std::string_view source,
                 std::string_view target) {
  int in = files.open_for_reading(source);
  try {
    // On a drive that refuses locks the append goes ahead unlocked, as the
    // original APPENDIT always did.
    DirectoryLock appends = lock_for_append(files, target);
    append_named(files, in, target);
  } catch (Failure& failure) {
    ::_close(in);
    throw failure.about(target);
  }
  ::_close(in);
}

}  // namespace keldor
