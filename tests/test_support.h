// Helpers shared by the tests: a temporary drive on disk and whole-file I/O.
#pragma once

#include <string>
#include <vector>

namespace keldor::testing {

// A fresh directory, removed with everything below it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Returns path() + "/" + relative.
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Writes bytes to a file, making its parent directories.
void write_file(const std::string& path, const std::string& bytes);
// Returns a file's bytes; an empty optional-like "<missing>" marker is not
// used: a missing file fails the calling test.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Returns the names in a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);

// Joins lines with CR LF after each one.
std::string dos_lines(const std::vector<std::string>& lines);

}  // namespace keldor::testing
