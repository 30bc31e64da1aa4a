// The host machine as Windows shows it: the environment block, the
// program's module, the console and its control events, and a notes file
// in place of the system log.
#include <io.h>
#include <windows.h>
#include <winnetwk.h>

#include <cstring>

#include "host/dos_path.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"

namespace keldor {
namespace {

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetFileType(handle) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(handle, &mode);
}

// The console asks a program to end when its window is closed, the user
// logs off or the system shuts down: this program then finishes its files
// first, in the seconds Windows gives it, and ends itself.
BOOL WINAPI hold_on(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      ::Sleep(10000);
      return TRUE;
  }
}

}  // namespace

bool same_variable(std::string_view a, std::string_view b) {
  return same_without_case(a, b);
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  char* block = ::GetEnvironmentStringsA();
  if (block == nullptr) return entries;
  for (const char* entry = block; *entry != '\0';
       entry += std::strlen(entry) + 1) {
    // Entries such as "=C:=C:\bbs" are the shell's, not variables.
    if (*entry != '=') entries.emplace_back(entry);
  }
  ::FreeEnvironmentStringsA(block);
  return entries;
}

std::string program_directory() {
  char path[MAX_PATH * 4];
  DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return ".";
  std::string text(path, length);
  size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

std::optional<std::string> default_drive_root(char letter, const EnvLookup&) {
  return std::string(1, letter) + ":\\";
}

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
  int microsecond = static_cast<int>((ticks.QuadPart / 10) % 1000000);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,  local.wHour,
                   local.wMinute, local.wSecond, microsecond, epoch};
}

LocalTime local_time_at(std::int64_t epoch_seconds) {
  ULARGE_INTEGER ticks;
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
  if (length == 0 || length >= sizeof buffer) return "C:\\";
  return std::string(buffer, length);
}

bool is_terminal(int fd) { return is_console(handle_of(fd)); }

int open_screen_file(const std::string& path) {
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail_host_error(static_cast<int>(::GetLastError()), HostOp::kOpen);
  }
  // A file then holds the final picture alone.
  if (::GetFileType(handle) == FILE_TYPE_DISK) ::SetEndOfFile(handle);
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
  return ::GetFileInformationByHandle(screen, &first) &&
         ::GetFileInformationByHandle(output, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

int process_id() { return static_cast<int>(::GetCurrentProcessId()); }

int append_to_file(const std::string& path, std::string_view bytes) {
  HANDLE handle = ::CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return static_cast<int>(::GetLastError());
  }
  DWORD wrote = 0;
  int error = 0;
  if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()),
                   &wrote, nullptr)) {
    error = static_cast<int>(::GetLastError());
  } else if (wrote != bytes.size()) {
    error = ERROR_DISK_FULL;
  }
  ::CloseHandle(handle);
  return error;
}

std::string fallback_notes_file(const EnvLookup& lookup) {
  std::string data = lookup("ProgramData").value_or("");
  return (data.empty() ? std::string("C:\\ProgramData") : data) +
         "\\KELDOR\\notes.log";
}

int append_to_fallback_notes(const std::string& path, std::string_view bytes,
                             std::string_view why_line, std::string_view why) {
  ::CreateDirectoryA(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
  if (!why_line.empty()) {
    std::string start;
    HANDLE handle = ::CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      char first[4096];
      DWORD got = 0;
      if (::ReadFile(handle, first, sizeof first, &got, nullptr)) {
        start.assign(first, got);
      }
      ::CloseHandle(handle);
    }
    std::string_view line = std::string_view(start).substr(0, start.find('\n'));
    if (line.ends_with("\r")) line.remove_suffix(1);
    if (!line.ends_with(why)) {
      return append_to_file(path, std::string(why_line) + std::string(bytes));
    }
  }
  return append_to_file(path, bytes);
}

bool system_log_takes_notes() { return true; }

std::string canonical_path(const std::string& path) { return path; }

std::optional<std::string> unmounted_mount_point(const std::string&) {
  // A Windows share that is not connected has no empty folder to stand in
  // for it: its drive letter or UNC path simply fails.
  return std::nullopt;
}

const std::string& mount_table() {
  // No mount table: a share that is not connected leaves no folder behind,
  // and what a drive is is asked of its volume.
  static const std::string none;
  return none;
}

namespace {

// MPR.dll's functions, loaded only for a drive that is remote: importing
// it costs every start of every program, and Wine's loads user32 with it.
using GetConnection = DWORD(WINAPI*)(LPCSTR, LPSTR, LPDWORD);
using GetResourceInformation = DWORD(WINAPI*)(LPNETRESOURCEA, LPVOID, LPDWORD,
                                              LPSTR*);

template <typename Function>
Function from_mpr(const char* name) {
  HMODULE mpr = ::LoadLibraryA("mpr.dll");
  return mpr == nullptr ? nullptr
                        : reinterpret_cast<Function>(reinterpret_cast<void*>(
                              ::GetProcAddress(mpr, name)));
}

// The network provider of a remote volume ("Z:\" or "\\server\share\"),
// "" when it cannot be told.
std::string network_provider(const std::string& volume) {
  auto get_connection = from_mpr<GetConnection>("WNetGetConnectionA");
  auto get_information =
      from_mpr<GetResourceInformation>("WNetGetResourceInformationA");
  if (get_connection == nullptr || get_information == nullptr) return "";
  std::string remote = volume;
  while (!remote.empty() && remote.back() == '\\') remote.pop_back();
  if (remote.size() == 2 && remote[1] == ':') {
    char connection[MAX_PATH + 1];
    DWORD size = sizeof connection;
    if (get_connection(remote.c_str(), connection, &size) != NO_ERROR) {
      return "";
    }
    remote = connection;
  }
  NETRESOURCEA wanted{};
  wanted.dwType = RESOURCETYPE_DISK;
  wanted.lpRemoteName = remote.data();
  alignas(NETRESOURCEA) char buffer[4096];
  DWORD size = sizeof buffer;
  char* rest = nullptr;
  if (get_information(&wanted, buffer, &size, &rest) != NO_ERROR) {
    return "";
  }
  const char* provider = reinterpret_cast<NETRESOURCEA*>(buffer)->lpProvider;
  return provider != nullptr ? provider : "";
}

}  // namespace

std::optional<std::string> lockless_file_system_here(const std::string& path) {
  // SMB, the usual Windows share, carries byte-range locks between
  // machines; what is known not to is told by the volume's file system and
  // its network provider.
  char volume[MAX_PATH + 1];
  if (!::GetVolumePathNameA(path.c_str(), volume, sizeof volume)) {
    return std::nullopt;
  }
  // A local disk shares nothing with other machines, and asking its volume
  // is what makes Wine print "Read access denied for device" on standard
  // error: a fixed drive is asked only when its device is WinFsp's (rclone
  // mounts one so), as the device name tells.
  const UINT type = ::GetDriveTypeA(volume);
  if (type == DRIVE_FIXED && volume[0] != '\\') {
    const char letter[3] = {volume[0], ':', '\0'};
    char device[MAX_PATH + 1] = "";
    if (::QueryDosDeviceA(letter, device, sizeof device) == 0 ||
        std::string_view(device).find("WinFsp") == std::string_view::npos) {
      return std::nullopt;
    }
  } else if (type != DRIVE_REMOTE) {
    return std::nullopt;
  }
  char file_system[MAX_PATH + 1] = "";
  if (!::GetVolumeInformationA(volume, nullptr, 0, nullptr, nullptr, nullptr,
                               file_system, sizeof file_system)) {
    file_system[0] = '\0';
  }
  std::string provider = type == DRIVE_REMOTE ? network_provider(volume) : "";
  return lockless_windows_volume(provider, file_system);
}

int directory_error(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return static_cast<int>(::GetLastError());
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
             ? 0
             : static_cast<int>(ERROR_DIRECTORY);
}

std::string default_door_config_path() {
  return program_directory() + "\\door.conf";
}

SysopFile read_sysop_file(const std::string& path, size_t limit) {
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
    if (got == 0) break;
    file.text.append(buffer, got);
    if (file.text.size() > limit) {
      file.error = static_cast<int>(ERROR_FILE_TOO_LARGE);
      break;
    }
  }
  ::CloseHandle(handle);
  if (file.error != 0) file.text.clear();
  return file;
}

std::vector<std::string> make_parent_directories(const std::string& path,
                                                 const DriveTrust&) {
  std::vector<std::string> missing;
  for (std::string at = host_files::parent(path);
       at.size() > 3 && !host_files::is_directory(at);
       at = host_files::parent(at)) {
    missing.push_back(at);
  }
  std::vector<std::string> made;
  for (auto dir = missing.rbegin(); dir != missing.rend(); ++dir) {
    if (!::CreateDirectoryA(dir->c_str(), nullptr)) break;
    made.push_back(*dir);
  }
  return made;
}

bool note_to_system_log(const std::string& program, const std::string& node,
                        std::string_view text) {
  // Windows has no system log a door can write without registering an
  // event source: the notes go to a file every user may write.
  append_to_fallback_notes(
      fallback_notes_file(process_environment()),
      note_line(read_local_clock(), program, process_id(), node, text) +
          "\r\n");
  return true;
}

void ignore_terminal_signals() {
  // The run takes no input: Ctrl-C and Ctrl-Break neither end it nor the
  // programs it starts, which inherit the first call's setting.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  ::SetConsoleCtrlHandler(hold_on, TRUE);
}

void pause_briefly() { ::Sleep(1500); }

}  // namespace keldor
