// Host file primitives on a Windows host: paths by their text, folder
// listings, and reads and writes on C runtime descriptors through the
// handles behind them.
#include <io.h>
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_path.h"
#include "host/drive.h"
#include "host/host_error.h"
#include "host/host_files.h"

namespace keldor {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

bool is_directory_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  return ::GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

namespace host_files {

FileFacts facts_of(const std::string& path) {
  FileFacts facts;
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return facts;
  facts.exists = true;
  facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return facts;
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && is_separator(dir.back())) return dir + name;
  return dir + "\\" + name;
}

std::string parent(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // "C:\x" is in "C:\", the drive's own directory.
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::optional<std::string> find_entry(const std::string& dir,
                                      const std::string& name) {
  if (!facts_of(join(dir, name)).exists) return std::nullopt;
  return name;
}

bool is_directory(const std::string& path) {
  FileFacts facts = facts_of(path);
  return facts.exists && facts.directory;
}

bool is_regular_file(int fd) {
  return ::GetFileType(handle_of(fd)) == FILE_TYPE_DISK &&
         !is_directory_handle(handle_of(fd));
}

std::vector<std::string> directory_names(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(join(dir, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string_view name(found.cFileName);
    if (name != "." && name != "..") names.emplace_back(name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return names;
}

unsigned long process_number() { return ::GetCurrentProcessId(); }

char path_list_separator() { return ';'; }

std::string normal_root(const std::string& root, const std::string&) {
  char full[MAX_PATH * 4];
  DWORD length = ::GetFullPathNameA(root.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return root;
  std::string text(full, length);
  for (char& c : text) c = c == '/' ? '\\' : c;
  // A drive's own directory keeps its backslash: "C:\".
  while (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

bool lies_under(const std::string& path, const std::string& root) {
  if (path.size() < root.size() ||
      !same_without_case(std::string_view(path).substr(0, root.size()), root)) {
    return false;
  }
  return path.size() == root.size() || is_separator(root.back()) ||
         is_separator(path[root.size()]);
}

}  // namespace host_files

size_t read_some(int fd, char* buffer, size_t size) {
  DWORD got = 0;
  DWORD wanted = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
  if (!::ReadFile(handle_of(fd), buffer, wanted, &got, nullptr)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    fail_host_error(static_cast<int>(error), HostOp::kRead);
  }
  return got;
}

void close_file(int fd) { ::_close(fd); }

int write_fully(int fd, std::string_view bytes) {
  HANDLE handle = handle_of(fd);
  while (!bytes.empty()) {
    DWORD wrote = 0;
    DWORD piece = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30)
                                                               : bytes.size());
    if (!::WriteFile(handle, bytes.data(), piece, &wrote, nullptr)) {
      return static_cast<int>(::GetLastError());
    }
    if (wrote == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(wrote);
  }
  return 0;
}

int write_all_and_close(int fd, std::string_view bytes) {
  HANDLE handle = handle_of(fd);
  int error = 0;
  while (!bytes.empty() && error == 0) {
    DWORD wrote = 0;
    DWORD piece = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30)
                                                               : bytes.size());
    if (!::WriteFile(handle, bytes.data(), piece, &wrote, nullptr)) {
      error = static_cast<int>(::GetLastError());
    } else if (wrote == 0) {
      error = ERROR_DISK_FULL;
    } else {
      bytes.remove_prefix(wrote);
    }
  }
  if (::_close(fd) != 0 && error == 0) error = ERROR_WRITE_FAULT;
  return error;
}

}  // namespace keldor
