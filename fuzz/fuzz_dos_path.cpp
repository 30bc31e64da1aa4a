// DOS path resolution: whatever separators, ".." and case a path holds, a
// resolved path never leaves the directory of the drive it names.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "host/drive.h"
#include "host/host_error.h"

namespace {

bool lies_under(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  std::string path(reinterpret_cast<const char*>(data), size);
  if (!path.empty() && path[0] == '/') return 0;  // a host path, by design
  static const std::string d_root = [] {
    std::string d =
        fuzzing::scratch_drive() + "/../" +
        std::filesystem::path(fuzzing::scratch_drive()).filename().string() +
        "-d";
    std::filesystem::create_directories(d + "/Games/Sub");
    return std::filesystem::canonical(d).string();
  }();
  DriveMap drives = fuzzing::scratch_drive_map();
  drives.roots['D' - 'A'] = d_root;
  DosFiles files(drives, fuzzing::scratch_drive() + "/sf");
  std::string root = fuzzing::scratch_drive();
  if (path.size() >= 2 && path[1] == ':') {
    char letter = static_cast<char>(path[0] | 0x20);
    if (letter == 'd') root = d_root;
  }
  for (Resolve mode : {Resolve::kExisting, Resolve::kCreate}) {
    try {
      std::string host = files.resolve(path, mode);
      if (!lies_under(host, root)) std::abort();
    } catch (const Failure&) {
    }
  }
  return 0;
}
