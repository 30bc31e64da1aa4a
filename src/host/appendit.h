// appendit: appends one file to the end of another, as the BBS's APPENDIT
// does, safely for several nodes at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/dos_path.h"
#include "host/environment.h"

namespace keldor {

// Appends the bytes of `source` to `target` (DOS or host paths), creating
// the target when missing. A Ctrl-Z end-of-file mark at the end of the target
// is written over, so DOS text readers see the new lines. The write happens
// under an exclusive lock on the target, so two appends never interleave
// (unlocked on a drive that refuses locks). Fails with the DOS text and
// leaves the target exactly as it was: a target it created is gone again.
void append_file(const DosFiles& files, std::string_view source,
                 std::string_view target);

// Runs "appendit SOURCE TARGET" (`arguments` after the program's name) as
// the program does, in this process: a wrong count prints the usage, a
// failure its line, each on standard error, and returns 1; else returns 0.
// Its notes (a lock held too long) are printed too, as "appendit: text".
int run_appendit(const std::vector<std::string>& arguments,
                 const EnvLookup& env);

}  // namespace keldor
