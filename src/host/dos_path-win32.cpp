// DOS paths on Windows: DOS paths are Windows paths, "\\" and "/" both
// separate, and a path is absolute from a drive or a share.
#include <string>

#include "host/dos_path.h"
#include "host/host_files.h"

namespace keldor {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

using host_files::join;

std::string host_file_name(const std::string& host_path) {
  // With no separator, find_last_of() returns npos, and npos + 1 wraps to 0, so the whole string
  // is the name.
  return host_path.substr(host_path.find_last_of("\\/") + 1);
}

bool is_host_absolute(const std::string& path) {
  // "\\server\share\x" and "C:\x"; "\\x" alone is the current
  // drive's, which is not the current directory either.
  return !path.empty() &&
         (is_separator(path.front()) ||
          (path.size() >= 3 && path[1] == ':' && is_separator(path[2])));
}

std::string host_absolute(const std::string& path,
                          const std::string& current_dir) {
  // A path with a drive letter but no separator after it, such as "C:x", is returned unchanged,
  // since putting a directory in front would give a malformed path. "sf\x" in "C:\a" becomes
  // "C:\a\sf\x".
  if (path.empty() || is_host_absolute(path) ||
      (path.size() >= 2 && path[1] == ':')) {
    return path;
  }
  return join(current_dir, path);
}

}  // namespace keldor
