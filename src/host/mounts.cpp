#include "host/mounts.h"

#include <algorithm>
#include <vector>

namespace keldor {

namespace {

// Returns a field of a mount table as the kernel (or fstab's writer) meant
// it: "\040", "\043" and the other octal escapes undone. Every field is
// written so, the source too: MooseFS's "mfs#host:9421" reads
// "mfs\043host:9421".
std::string unescaped(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.substr(i + 1, 3).find_first_not_of("01234567") ==
            std::string_view::npos) {
      text.push_back(static_cast<char>((field[i + 1] - '0') * 64 +
                                       (field[i + 2] - '0') * 8 +
                                       (field[i + 3] - '0')));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

// Returns a mount table's path field as the path it stands for, unescaped,
// a trailing slash dropped.
std::string unescaped_mount_path(std::string_view field) {
  std::string path = unescaped(field);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Returns the lines of a mount table (/etc/fstab, /proc/self/mountinfo),
// each as its fields split by blanks; blank lines and comments left out.
std::vector<std::vector<std::string_view>> table_rows(std::string_view table) {
  std::vector<std::vector<std::string_view>> rows;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = std::min(table.find('\n', start), table.size());
    std::string_view line = table.substr(start, end - start);
    start = end + 1;
    std::vector<std::string_view> fields;
    for (size_t at = line.find_first_not_of(" \t");
         at != std::string_view::npos; at = line.find_first_not_of(" \t", at)) {
      size_t stop = std::min(line.find_first_of(" \t", at), line.size());
      fields.push_back(line.substr(at, stop - at));
      at = stop;
    }
    if (!fields.empty() && !fields[0].starts_with("#")) rows.push_back(fields);
  }
  return rows;
}

// Returns the path field at `index` (from 0) of each row of a mount table.
std::vector<std::string> table_column(std::string_view table, size_t index) {
  std::vector<std::string> column;
  for (const auto& fields : table_rows(table)) {
    if (fields.size() > index) {
      column.push_back(unescaped_mount_path(fields[index]));
    }
  }
  return column;
}

}  // namespace

std::optional<std::string> unmounted_mount_point(
    const std::string& path, std::string_view fstab,
    const std::function<std::string()>& mountinfo,
    const std::function<std::string(const std::string&)>& canonical) {
  // Most fstabs list no mount point but the root: then no name is resolved.
  std::vector<std::string> points = table_column(fstab, 1);
  std::erase_if(points, [](const std::string& point) {
    return !point.starts_with("/") || point == "/";
  });
  if (points.empty()) return std::nullopt;
  std::string at = canonical(path);
  while (at.size() > 1 && at.back() == '/') at.pop_back();
  auto holds = [&at](const std::string& point) {
    return at == point ||
           (at.starts_with(point) && (point == "/" || at[point.size()] == '/'));
  };
  // Named as the drive is, by the directory each name leads to.
  std::vector<std::string> listed;
  for (const std::string& point : points) {
    std::string named = canonical(point);
    if (holds(named)) listed.push_back(std::move(named));
  }
  if (listed.empty()) return std::nullopt;  // the mount table can tell nothing
  std::vector<std::string> mounted = table_column(mountinfo(), 4);
  auto has = [](const std::vector<std::string>& paths, const std::string& p) {
    return std::find(paths.begin(), paths.end(), p) != paths.end();
  };
  while (!at.empty() && at != "/") {
    if (has(listed, at) && !has(mounted, at)) return at;
    size_t slash = at.rfind('/');
    if (slash == std::string::npos) break;
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
  return std::nullopt;
}

bool MountEntry::has(std::string_view option) const {
  return std::find(options.begin(), options.end(), option) != options.end();
}

MountEntry mount_holding(const std::string& path, std::string_view mountinfo) {
  MountEntry best;
  for (const auto& fields : table_rows(mountinfo)) {
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    std::string point = unescaped_mount_path(fields[4]);
    bool holds = point == "/" || path == point ||
                 (path.starts_with(point) && path[point.size()] == '/');
    if (holds && point.size() >= best.point.size()) {
      best.point = point;
      best.type = unescaped(dash[1]);
      best.source = unescaped(dash[2]);
      // Split before they are unescaped: a comma written "\054" is part of
      // an option's value.
      best.options.clear();
      for (std::string_view list : {fields[5], dash[3]}) {
        for (size_t at = 0; at <= list.size();) {
          size_t comma = std::min(list.find(',', at), list.size());
          best.options.push_back(unescaped(list.substr(at, comma - at)));
          at = comma + 1;
        }
      }
    }
  }
  return best;
}

std::string server_end_unknown_note(std::string_view what,
                                    std::string_view why) {
  return std::string(what) +
         " is on a network drive whose server cannot be asked where a file "
         "ends (" +
         std::string(why) +
         "): an append from another machine may be "
         "written over";
}

FuseClient fuse_client(const std::string& path, std::string_view mountinfo) {
  return mount_holding(path, mountinfo).type == "fuse.glusterfs"
             ? FuseClient::kGlusterFs
             : FuseClient::kOther;
}

bool others_may_reach(const std::string& path, std::string_view mountinfo) {
  MountEntry mount = mount_holding(path, mountinfo);
  return !(mount.type == "fuse" || mount.type.starts_with("fuse.")) ||
         mount.has("allow_other") || mount.has("allow_root");
}

std::optional<std::string> lockless_file_system(const std::string& path,
                                                std::string_view mountinfo) {
  const MountEntry mount = mount_holding(path, mountinfo);
  const std::string& best_type = mount.type;
  auto has = [&](std::string_view option) { return mount.has(option); };
  for (std::string_view client : {"fuse.sshfs", "fuse.smbnetfs", "fuse.rclone",
                                  "fuse.s3fs", "fuse.gcsfuse", "fuse.davfs"}) {
    if (best_type == client) return best_type;
  }
  if ((best_type == "cifs" || best_type == "smb3") && has("nobrl")) {
    return best_type + " mounted with nobrl";
  }
  if (best_type.starts_with("nfs")) {
    for (std::string_view option :
         {"nolock", "local_lock=all", "local_lock=posix"}) {
      if (has(option))
        return best_type + " mounted with " + std::string(option);
    }
  }
  return std::nullopt;
}

std::optional<std::string> lockless_windows_volume(
    std::string_view provider, std::string_view file_system) {
  if (provider == "WinFsp.Np") {
    return "a drive of the WinFsp.Np network provider";
  }
  if (file_system == "FUSE" || file_system.starts_with("FUSE-")) {
    return std::string(file_system) + " (WinFsp)";
  }
  return std::nullopt;
}

}  // namespace keldor
