// Shared by the fuzz targets: a scratch drive C: that lives for the process.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/dos_path.h"

namespace keldor::fuzzing {

inline const std::string& scratch_drive() {
  static const std::string root = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "keldor-fuzz-XXXXXX")
            .string();
    std::string made = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(made + "/sf/work");
    std::filesystem::create_directories(made + "/trash");
    return made;
  }();
  return root;
}

inline DriveMap scratch_drive_map() {
  DriveMap drives;
  drives.roots['C' - 'A'] = scratch_drive();
  return drives;
}

// Writes the fuzz input as a file on the scratch drive.
inline void write_input(const std::string& relative, const uint8_t* data,
                        size_t size) {
  std::FILE* out = std::fopen((scratch_drive() + "/" + relative).c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);
}

}  // namespace keldor::fuzzing
