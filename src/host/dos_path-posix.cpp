// DOS paths on a POSIX host: host paths start at "/" and are separated by
// "/".
#include <string>

#include "host/dos_path.h"
#include "host/host_files.h"

namespace keldor {

using host_files::join;

std::string host_file_name(const std::string& host_path) {
  return host_path.substr(host_path.rfind('/') + 1);
}

bool is_host_absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::string host_absolute(const std::string& path,
                          const std::string& current_dir) {
  if (path.empty() || is_host_absolute(path)) return path;
  return join(current_dir, path);
}

}  // namespace keldor
