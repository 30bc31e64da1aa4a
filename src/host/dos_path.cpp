#include "host/dos_path.h"

#include <vector>

#include "host/host_files.h"

namespace keldor {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::vector<std::string> dos_path_names(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (is_separator(c)) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

bool host_files::names_drive_root(std::string_view dos_path) {
  return dos_path.size() >= 2 && dos_path[1] == ':' &&
         dos_path_names(dos_path.substr(2)).empty();
}

bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string dos_parent(std::string_view dos_path) {
  return std::string(dos_path.substr(0, dos_path.rfind('\\')));
}

const std::string* DriveMap::root(char letter) const {
  char lower = ascii_lower(letter);
  if (lower < 'a' || lower > 'z') return nullptr;
  const std::string& dir = roots[lower - 'a'];
  return dir.empty() ? nullptr : &dir;
}

}  // namespace keldor
