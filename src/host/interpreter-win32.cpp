// What a Windows host may run: a file whose name ends in .EXE or .COM.
#include <windows.h>

#include "host/interpreter.h"

namespace keldor {

bool is_runnable(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || path.size() < 4) {
    return false;
  }
  std::string_view ending = std::string_view(path).substr(path.size() - 4);
  return same_without_case(ending, ".exe") || same_without_case(ending, ".com");
}

}  // namespace keldor
