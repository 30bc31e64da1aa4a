#include "host/drive.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/host_error.h"
#include "host/host_files.h"

namespace keldor {

using host_files::join;
using host_files::lies_under;
using host_files::naming;

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close_file(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) close_file(fd_);
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosFiles::DosFiles(DriveMap drives, std::string current_dir, LockCalls locks,
                   NoteSink notes)
    : drives_(std::move(drives)),
      current_dir_(std::move(current_dir)),
      locks_(std::move(locks)),
      notes_(std::move(notes)) {
  for (int i = 0; i < 26; ++i) {
    given_roots_[i] = host_absolute(drives_.roots[i], current_dir_);
  }
  for (std::string& root : drives_.roots) {
    if (!root.empty()) root = host_files::normal_root(root, current_dir_);
  }
  // Of several drives holding the current directory, the deepest root is
  // the one it is on.
  size_t best_length = 0;
  for (int i = 0; i < 26; ++i) {
    const std::string& root = drives_.roots[i];
    if (!root.empty() && lies_under(current_dir_, root) &&
        root.size() >= best_length) {
      best_length = root.size();
      current_drive_ = static_cast<char>('A' + i);
    }
  }
}

std::string DosFiles::resolve(std::string_view dos_path, Resolve mode) const {
  return locate(dos_path, mode).host;
}

DosFiles::Place DosFiles::locate(std::string_view dos_path,
                                 Resolve mode) const {
  return naming(dos_path, [&] { return locate_unnamed(dos_path, mode); });
}

Directory DosFiles::directory_of(std::string_view dos_path) const {
  const bool said = said_refused_;
  said_refused_ = true;  // kept back, for the call that uses it
  Directory dir;
  try {
    dir = locate_unnamed(dos_path, Resolve::kDirectoryOf).dir;
  } catch (const Failure&) {
  }
  said_refused_ = said;
  return dir;
}

void DosFiles::refuse(const std::string& refusal) const {
  if (!said_refused_) {
    said_refused_ = true;
    note("a directory on a drive's way may be changed by another user: " +
         refusal + ": nothing is written there");
  }
  throw Failure(Fault::kPathFileAccessError)
      .hint("a directory another user may change");
}

Directory DosFiles::open_drive_root(int letter) const {
  DirectoryWalk walk =
      open_drive_directory(given_roots_[letter], drives_.trust);
  if (!walk.refusal.empty()) refuse(walk.refusal);
  return walk.dir;
}

std::optional<DosFiles::Place> DosFiles::subdirectory(
    const Place& dir, const std::string& name) const {
  // The exact name, the usual case, costs one look.
  DirectoryWalk walk = open_subdirectory(dir.dir, name);
  std::string found = name;
  if (!walk.dir && walk.refusal.empty()) {
    std::optional<std::string> other = find_entry_in(*dir.dir, name);
    if (!other || *other == name) return std::nullopt;
    found = *other;
    walk = open_subdirectory(dir.dir, found);
  }
  if (!walk.refusal.empty()) refuse(walk.refusal);
  if (!walk.dir) return std::nullopt;
  return Place{std::move(walk.dir), "", join(dir.host, found)};
}

namespace {

// Appends the names of a path between its separators to `parts`, as views
// of it; with `dots`, "." dropped and ".." taking the last name off.
void add_names(std::string_view path, std::vector<std::string_view>& parts,
               bool dots = true) {
  while (!path.empty()) {
    size_t end = 0;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view name = path.substr(0, end);
    path.remove_prefix(std::min(end + 1, path.size()));
    if (name.empty() || (dots && name == ".")) continue;
    if (dots && name == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(name);
  }
}

}  // namespace

DosFiles::Place DosFiles::locate_unnamed(std::string_view dos_path,
                                         Resolve mode) const {
  if (dos_path.find('\0') != std::string_view::npos) fail(Fault::kBadFileName);

  // Where the path starts, and the directory ".." cannot climb above: a
  // drive's root (`drive` its letter), or the caller's ground. The names
  // are views of the path and of the current directory, which outlive
  // this call.
  const std::string* floor = nullptr;
  static const std::string kHostRoot = "/";
  int drive = -1;
  std::vector<std::string_view> parts;
  // Room for the usual path's names at once, not one growth after another.
  parts.reserve(8);
  std::string_view rest = dos_path;
  auto on_drive = [&](char letter) {
    floor = drives_.root(letter);
    if (floor == nullptr) fail(Fault::kPathNotFound);
    drive = (letter | 0x20) - 'a';
  };
  if (!rest.empty() && rest.front() == '/') {
    floor = &kHostRoot;
  } else if (rest.size() >= 2 && rest[1] == ':') {
    on_drive(rest[0]);
    rest.remove_prefix(2);
  } else {
    const std::string* root = drives_.root(current_drive_);
    if (!rest.empty() && is_separator(rest.front())) {
      on_drive(current_drive_);
    } else if (root != nullptr && lies_under(current_dir_, *root)) {
      on_drive(current_drive_);
      add_names(std::string_view(current_dir_)
                    .substr(std::min(root->size(), current_dir_.size())),
                parts, false);
    } else {
      floor = &current_dir_;
    }
  }
  add_names(rest, parts);

  // A drive whose directory is missing has no paths at all.
  const Place* at = known_directory(*floor, "");
  if (at == nullptr) {
    Directory dir =
        drive >= 0 ? open_drive_root(drive) : open_ground_directory(*floor);
    if (!dir) fail(Fault::kPathNotFound);
    at = &remember_directory(*floor, "", {std::move(dir), "", *floor});
  }
  if (mode == Resolve::kDirectoryOf && !parts.empty()) parts.pop_back();
  // On the caller's ground, directories are found as the host finds them:
  // those of a host path (a program's, say) all in one open, when their
  // names are exact, as they mostly are.
  const size_t directories =
      parts.size() - (mode != Resolve::kDirectoryOf && !parts.empty());
  if (!at->dir->checked && directories > 1) {
    std::string joined(parts[0]);
    for (size_t i = 1; i < directories; ++i) {
      joined += '/';
      joined += parts[i];
    }
    const Place* known = known_directory(at->host, joined);
    if (known == nullptr) {
      if (Directory dir = open_subdirectory(at->dir, joined).dir) {
        known = &remember_directory(
            at->host, joined, {std::move(dir), "", join(at->host, joined)});
      }
    }
    if (known != nullptr) {
      at = known;
      parts.erase(parts.begin(),
                  parts.begin() + static_cast<std::ptrdiff_t>(directories));
    }
  }
  const bool named = mode != Resolve::kDirectoryOf && !parts.empty();
  for (size_t i = 0; i + named < parts.size(); ++i) {
    if (const Place* known = known_directory(at->host, parts[i])) {
      at = known;
      continue;
    }
    const std::string name(parts[i]);
    std::optional<Place> dir = subdirectory(*at, name);
    if (!dir) fail(Fault::kPathNotFound);
    at = &remember_directory(at->host, name, std::move(*dir));
  }
  if (!named) return *at;
  Place place{at->dir, std::string(parts.back()), {}};
  if (mode != Resolve::kAsWritten) {
    std::optional<std::string> found =
        mode == Resolve::kCreateNew
            ? find_listed_entry_in(*place.dir, place.name)
            : find_entry_in(*place.dir, place.name);
    if (found) {
      place.name = std::move(*found);
    } else if (mode == Resolve::kExisting) {
      fail(Fault::kFileNotFound);
    }
  }
  place.host = join(at->host, place.name);
  return place;
}

void DosFiles::hold_drive_root(char letter, Directory root) {
  const std::string* floor = drives_.root(letter);
  if (floor == nullptr || !root || known_directory(*floor, {}) != nullptr) {
    return;
  }
  remember_directory(*floor, {}, {std::move(root), "", *floor});
}

void DosFiles::hold_current_directory(Directory dir) {
  const std::string* root = drives_.root(current_drive_);
  if (!dir || (root != nullptr && lies_under(current_dir_, *root)) ||
      known_directory(current_dir_, {}) != nullptr) {
    return;
  }
  remember_directory(current_dir_, {}, {std::move(dir), "", current_dir_});
}

bool DosFiles::take_found_directories(DosFiles&& found) {
  // A test's own way of opening parts is no host's, and cannot be compared.
  if (found.current_dir_ != current_dir_ ||
      found.current_drive_ != current_drive_ ||
      found.drives_.trust.board_group != drives_.trust.board_group ||
      found.drives_.trust.open_part || drives_.trust.open_part) {
    return false;
  }
  for (int i = 0; i < 26; ++i) {
    if (!found.given_roots_[i].empty() &&
        (found.given_roots_[i] != given_roots_[i] ||
         found.drives_.roots[i] != drives_.roots[i])) {
      return false;
    }
  }
  known_directories_.splice_after(known_directories_.before_begin(),
                                  found.known_directories_);
  return true;
}

const DosFiles::Place* DosFiles::known_directory(const std::string& parent,
                                                 std::string_view name) const {
  for (const KnownDirectory& known : known_directories_) {
    if (known.name == name && known.parent == parent) return &known.dir;
  }
  return nullptr;
}

const DosFiles::Place& DosFiles::remember_directory(const std::string& parent,
                                                    std::string_view name,
                                                    Place dir) const {
  known_directories_.push_front({parent, std::string(name), std::move(dir)});
  return known_directories_.front().dir;
}

std::string read_open_file(int fd, size_t limit) {
  // A device reads as long as it likes: only a file is read whole.
  if (!host_files::is_regular_file(fd)) fail(Fault::kPathFileAccessError);
  std::string bytes;
  char chunk[8192];
  while (size_t got = read_some(fd, chunk, sizeof chunk)) {
    bytes.append(chunk, got);
    if (bytes.size() > limit) fail(Fault::kStringTooLong);
  }
  return bytes;
}

std::string DosFiles::create_own_copy(std::string_view dos_path,
                                      std::string_view bytes) const {
  // A DOS name, "K" and seven digits of the process number, and a count
  // for the rare name a dead run left behind, or a process of the same
  // number on another machine of a shared drive took.
  char number[16];
  std::snprintf(number, sizeof number, "K%07lu",
                host_files::process_number() % 10000000);
  std::string dir = dos_parent(dos_path);
  if (dir == dos_path) dir.clear();  // a bare name: the current directory
  for (int count = 0; count < 1000; ++count) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%03d", count);
    std::string own = (dir.empty() ? "" : dir + "\\") + number + extension;
    if (create_whole(own, bytes)) return own;
  }
  throw Failure(Fault::kPathFileAccessError).about(dos_path);
}

std::string DosFiles::read_whole(std::string_view dos_path,
                                 size_t limit) const {
  int fd = open_for_reading(dos_path);
  return naming(dos_path, [&] {
    try {
      std::string bytes = read_open_file(fd, limit);
      close_file(fd);
      return bytes;
    } catch (const Failure&) {
      close_file(fd);
      throw;
    }
  });
}

}  // namespace keldor
