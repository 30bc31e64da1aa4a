// Notes on Windows: files, and a notes file in place of the system log.
#include <windows.h>

#include "host/notes.h"

namespace keldor {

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

}  // namespace keldor
