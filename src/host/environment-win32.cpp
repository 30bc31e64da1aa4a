// The host machine as Windows shows it: the environment block, the
// program's module, the console and its control events.
#include <io.h>
#include <windows.h>

#include <cstring>

#include "host/dos_path.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"

namespace keldor {

// The lookup asks the C runtime at each call and copies the value out, so the result stays valid
// if the environment changes later. A variable set to nothing gives an empty string, not nullopt.
EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}
namespace {

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  // The character type alone is not enough: the NUL device has it too, but GetConsoleMode fails
  // there.
  return ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode);
}

// The console asks a program to end when its window is closed, the user
// logs off or the system shuts down: this program then finishes its files
// first, in the seconds Windows gives it, and ends itself.
BOOL WINAPI hold_on(DWORD event) {
  // Windows calls this on a thread of its own, so the main thread goes on running meanwhile. TRUE
  // says the event is handled, and no further handler sees it.
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    // For these events Windows ends the process once the handler returns. The sleep puts that off
    // for up to ten seconds, while the main thread finishes.
    default:
      ::Sleep(10000);
      return TRUE;
  }
}

}  // namespace

bool same_variable(std::string_view a, std::string_view b) {
  return same_without_case(a, b);
}

// The views point into the strings of `entries`, so that list must be built first and never change
// afterwards. Both are made on the first call, and a block that cannot be read leaves them empty
// from then on.
const std::vector<std::string_view>& started_environment() {
  // Copied once from the block, which is given back.
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> copied;
    char* block = ::GetEnvironmentStringsA();
    if (block == nullptr) return copied;
    // Each entry ends in a NUL and an empty one ends the block. In "A=1\0B=2\0\0" the step from A
    // is 3 + 1 characters, to B, and the next step lands on the closing NUL.
    for (const char* entry = block; *entry != '\0';
         entry += std::strlen(entry) + 1) {
      // Entries such as "=C:=C:\bbs" are the shell's, not variables.
      if (*entry != '=') copied.emplace_back(entry);
    }
    ::FreeEnvironmentStringsA(block);
    return copied;
  }();
  static const std::vector<std::string_view> views(entries.begin(),
                                                   entries.end());
  return views;
}

std::string program_directory() {
  char path[MAX_PATH * 4];
  DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  // A path too long for the buffer is cut and the buffer's size returned, so a length that reaches
  // it counts as a failure.
  if (length == 0 || length >= sizeof path) return ".";
  std::string text(path, length);
  size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

// Every letter gets a root, 'D' giving "D:\", whether or not such a drive exists.
std::optional<std::string> default_drive_root(char letter, const EnvLookup&) {
  return std::string(1, letter) + ":\\";
}

// The clock is read once, and the calendar fields, the microseconds and the epoch all come from
// that reading, so they cannot disagree across a second's turn.
LocalTime read_local_clock() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  FILETIME local_file_time;
  SYSTEMTIME local;
  ::FileTimeToLocalFileTime(&now, &local_file_time);
  ::FileTimeToSystemTime(&local_file_time, &local);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // 100 ns ticks since 1601.
  std::int64_t epoch =
      static_cast<std::int64_t>(ticks.QuadPart / 10000000ULL) - 11644473600LL;
  // Ten ticks make a microsecond, and the remainder drops the whole seconds: 2,500,000 ticks past
  // a second give 250000.
  int microsecond = static_cast<int>((ticks.QuadPart / 10) % 1000000);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,  local.wHour,
                   local.wMinute, local.wSecond, microsecond, epoch};
}

LocalTime local_time_at(std::int64_t epoch_seconds) {
  ULARGE_INTEGER ticks;
  // The reverse of read_local_clock's sum: epoch 0 becomes 116444736000000000 ticks. The shift to
  // 1601 is added while the number is still signed, so moments before 1970 work too.
  ticks.QuadPart =
      static_cast<ULONGLONG>(epoch_seconds + 11644473600LL) * 10000000ULL;
  FILETIME moment{ticks.LowPart, ticks.HighPart};
  FILETIME local_file_time;
  SYSTEMTIME local;
  ::FileTimeToLocalFileTime(&moment, &local_file_time);
  ::FileTimeToSystemTime(&local_file_time, &local);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay, local.wHour,
                   local.wMinute, local.wSecond, 0,          epoch_seconds};
}

std::string current_directory() {
  char buffer[MAX_PATH * 4];
  DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  // When the buffer is too small the call returns the size it needs, so a long path takes the same
  // fallback as a failure.
  if (length == 0 || length >= sizeof buffer) return "C:\\";
  return std::string(buffer, length);
}

bool is_terminal(int fd) { return is_console(handle_of(fd)); }

int open_screen_file(const std::string& path) {
  // OPEN_ALWAYS makes a missing file but leaves an old one's bytes, which are cut below for disk
  // files only. Read access is asked for as well because GetConsoleMode needs it on a console's
  // handle.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail_host_error(static_cast<int>(::GetLastError()), HostOp::kOpen);
  }
  // A file then holds the final picture alone.
  if (::GetFileType(handle) == FILE_TYPE_DISK) ::SetEndOfFile(handle);
  // From here the descriptor owns the handle, and closing it closes both. Only when this call
  // fails must the handle be closed by itself.
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    fail(Fault::kTooManyFiles);
  }
  return fd;
}

bool prepare_terminal(int fd) {
  HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  // Files and pipes need no preparation and count as ready. For a console this also fetches the
  // present mode, so that the flags below are added to it and the others kept.
  if (!is_console(handle) || !::GetConsoleMode(handle, &mode)) return true;
  // The same bytes as on any terminal: escape sequences, glyphs in UTF-8.
  // A console older than Windows 10's refuses the mode.
  if (!::SetConsoleMode(handle, mode | ENABLE_PROCESSED_OUTPUT |
                                    ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;
  }
  ::SetConsoleOutputCP(CP_UTF8);
  return true;
}

bool terminal_may_be_remote() { return false; }

// Two handles match when both are consoles, as a process has at most one, or when volume serial
// number and file index agree. Either standard input or standard error is enough. A standard
// handle may be null or invalid, and is then passed over.
bool is_other_way_to_callers_line(int fd) {
  HANDLE screen = handle_of(fd);
  for (DWORD which : {STD_INPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE other = ::GetStdHandle(which);
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (other != INVALID_HANDLE_VALUE && other != nullptr &&
        ((is_console(screen) && is_console(other)) ||
         (::GetFileInformationByHandle(screen, &first) &&
          ::GetFileInformationByHandle(other, &second) &&
          first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
          first.nFileIndexHigh == second.nFileIndexHigh &&
          first.nFileIndexLow == second.nFileIndexLow))) {
      return true;
    }
  }
  return false;
}

bool is_standard_output(int fd) {
  HANDLE screen = handle_of(fd);
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console(screen) && is_console(output)) return true;
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  // With output sent to a file and the screen naming that same file, the volume and index agree
  // however the path was spelt. If either handle has no file information, the answer is false.
  return ::GetFileInformationByHandle(screen, &first) &&
         ::GetFileInformationByHandle(output, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

int process_id() { return static_cast<int>(::GetCurrentProcessId()); }

// Nothing is resolved here: two spellings of one file stay two different strings.
std::string canonical_path(const std::string& path) { return path; }

std::string default_door_config_path() {
  return program_directory() + "\\door.conf";
}

// On this host `untrusted` stays empty and the opener is not used, so a caller learns of a refusal
// from `error`, a Windows error code.
SysopFile read_sysop_file(const std::string& path, size_t limit,
                          std::function<int(int, const char*, int)>) {
  // Who may write it is the folder's access list's to say, which Windows
  // itself checks.
  SysopFile file;
  HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    file.error = static_cast<int>(::GetLastError());
    return file;
  }
  char buffer[4096];
  DWORD got = 0;
  while (true) {
    if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      file.error = static_cast<int>(::GetLastError());
      break;
    }
    // A read that succeeds with no bytes is the end of the file.
    if (got == 0) break;
    file.text.append(buffer, got);
    // Checked after each piece, so a file of exactly `limit` bytes passes, and the text never
    // outgrows the limit by more than one buffer.
    if (file.text.size() > limit) {
      file.error = static_cast<int>(ERROR_FILE_TOO_LARGE);
      break;
    }
  }
  ::CloseHandle(handle);
  // A failure part way leaves no half-read text for a caller to take as the whole.
  if (file.error != 0) file.text.clear();
  return file;
}

std::vector<std::string> make_parent_directories(const std::string& path,
                                                 const DriveTrust&) {
  std::vector<std::string> missing;
  // Climbs until a directory exists or only a root such as "C:\", three characters long, is left.
  for (std::string at = host_files::parent(path);
       at.size() > 3 && !host_files::is_directory(at);
       at = host_files::parent(at)) {
    missing.push_back(at);
  }
  std::vector<std::string> made;
  // The list was gathered innermost first. With only C:\bbs present, a file in C:\bbs\a\b gives
  // C:\bbs\a\b, then C:\bbs\a, so it is walked backwards to make each parent before its child.
  for (auto dir = missing.rbegin(); dir != missing.rend(); ++dir) {
    if (!::CreateDirectoryA(dir->c_str(), nullptr)) break;
    made.push_back(*dir);
  }
  return made;
}

void ignore_terminal_signals() {
  // The run takes no input: Ctrl-C and Ctrl-Break neither end it nor the
  // programs it starts, which inherit the first call's setting.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  ::SetConsoleCtrlHandler(hold_on, TRUE);
}

void pause_briefly() { ::Sleep(1500); }

}  // namespace keldor
