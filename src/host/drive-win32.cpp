// A drive's folders on Windows: looked up by path, as the host opens every
// file by path and checks its access list on each open; a folder is held
// as its path alone.
#include <io.h>

#include <string>

#include "host/dos_path.h"
#include "host/drive.h"
#include "host/host_files.h"

namespace keldor {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::_close(fd_);
}

namespace {

Directory folder(const std::string& path, bool checked,
                 const DriveTrust& trust) {
  auto dir = std::make_shared<HeldDirectory>();
  dir->host = path;
  dir->checked = checked;
  dir->trust = trust;
  return dir;
}

}  // namespace

DirectoryWalk open_drive_directory(const std::string& path,
                                   const DriveTrust& trust, bool) {
  if (!host_files::is_directory(path)) return {};
  return {folder(path, true, trust), "", {}};
}

Directory open_ground_directory(const std::string& path) {
  if (!host_files::is_directory(path)) return nullptr;
  return folder(path, false, {});
}

DirectoryWalk open_subdirectory(const Directory& dir, const std::string& name) {
  const std::string path = host_files::join(dir->host, name);
  if (!host_files::is_directory(path)) return {};
  return {folder(path, dir->checked, dir->trust), "", {}};
}

std::optional<std::string> find_entry_in(const HeldDirectory& dir,
                                         const std::string& name) {
  return host_files::find_entry(dir.host, name);
}

}  // namespace keldor
