// DOS paths and host paths as text: how names compare, where a path's
// directory ends, and which host directory each drive letter names.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "host/trust.h"

namespace keldor {

// True when two names are equal without regard to case, as DOS compares
// names: ASCII letters only, other bytes exactly.
bool same_without_case(std::string_view a, std::string_view b);

// Returns the DOS path of the directory that holds a file: the text before
// its last backslash ("C:\\SF" for "C:\\SF\\DOOR.SYS").
std::string dos_parent(std::string_view dos_path);

// Returns the last name of a host path.
std::string host_file_name(const std::string& host_path);

// True when a host path names the same file from any current directory.
bool is_host_absolute(const std::string& path);

// Returns a host path made absolute from `current_dir`, unless it is
// already, or empty.
std::string host_absolute(const std::string& path,
                          const std::string& current_dir);

// Host directory of each drive letter A to Z; an empty root is unmapped.
struct DriveMap {
  std::array<std::string, 26> roots;
  // Who besides root and the run's user may own their directories.
  DriveTrust trust;

  // Returns the root for a letter (either case), or nullptr when unmapped.
  const std::string* root(char letter) const;
};

enum class Resolve {
  kExisting,     // the file itself must exist: "File not found" otherwise
  kCreate,       // a missing final name is taken as written, to be created
  kCreateNew,    // as kCreate, for a name mostly not there (a scratch
                 // file): the one listing that looks for another case
                 // tells whether it is there as written too
  kDirectoryOf,  // the directory that holds (or would hold) the final name
  kAsWritten,    // the final name as written, not looked at: the call that
                 // uses it looks, and for another case only when it is not
                 // there as written
};

// Returns the names of a DOS path between its separators ("\\" or "/"),
// in order, without empty ones.
std::vector<std::string> dos_path_names(std::string_view dos_path);

}  // namespace keldor
