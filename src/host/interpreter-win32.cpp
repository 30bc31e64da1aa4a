// What a Windows host may run: a file whose name ends in .EXE or .COM.
#include <windows.h>

#include "host/interpreter.h"

namespace keldor {

// A .BAT file is refused here although the lookup ignores that ending, so find_program passes over
// batch files on this host.
bool is_runnable(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  // The length test must come before the substr below, whose start would wrap round for a name
  // shorter than four characters.
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || path.size() < 4) {
    return false;
  }
  std::string_view ending = std::string_view(path).substr(path.size() - 4);
  return same_without_case(ending, ".exe") || same_without_case(ending, ".com");
}

bool is_same_file(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path,
                     BY_HANDLE_FILE_INFORMATION& info) {
    // Asking for attributes only, and sharing everything, lets a file be identified while another
    // process has it open.
    HANDLE handle =
        ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  // The volume's serial number and both halves of the file index must agree, so two spellings of
  // one file compare equal. A path that cannot be opened equals nothing, not even itself.
  return identity(a, first) && identity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace keldor
