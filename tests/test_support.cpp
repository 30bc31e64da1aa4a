#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace keldor::testing {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "keldor-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(made).string();
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests may leave read-only directories behind; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       !error && it != std::filesystem::recursive_directory_iterator();
       it.increment(error)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  }
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + "/" + relative;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string dos_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace keldor::testing

namespace keldor::testing {

namespace {
DriveMap c_only(const std::string& root) {
  DriveMap drives;
  drives.roots['C' - 'A'] = root;
  return drives;
}
}  // namespace

TestDrive::TestDrive(const std::string& current)
    : files_(c_only(dir_.path()),
             current.empty() ? dir_.path() : dir_ / current) {
  if (!current.empty()) std::filesystem::create_directories(dir_ / current);
}

std::string door_sys(const std::vector<std::pair<int, std::string>>& lines,
                     int line_count) {
  std::vector<std::string> all;
  for (int i = 1; i <= line_count; ++i) all.push_back("line" + std::to_string(i));
  for (const auto& [number, text] : lines) {
    if (number <= line_count) all[number - 1] = text;
  }
  return dos_lines(all);
}

}  // namespace keldor::testing
