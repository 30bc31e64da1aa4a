// What a POSIX host may run: a regular file with execute permission.
#include <sys/stat.h>
#include <unistd.h>

#include "host/interpreter.h"

namespace keldor {

bool is_runnable(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool is_same_file(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  // Most often asked of one path twice: the program beside keldor, found
  // where it was installed.
  if (a == b) return ::stat(a.c_str(), &first) == 0;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace keldor
