// appendit: appends one file to the end of another, as the BBS's APPENDIT
// does, safely for several nodes at once.
#pragma once

#include <string_view>

#include "host/dos_path.h"

namespace keldor {

// Appends the bytes of `source` to `target` (DOS or host paths), creating
// the target when missing. A Ctrl-Z end-of-file mark at the end of the target
// is written over, so DOS text readers see the new lines. The write happens
// under an exclusive lock on the target, so two appends never interleave
// (unlocked on a drive that refuses locks). Fails with the DOS text and
// leaves the target exactly as it was: a target it created is gone again.
void append_file(const DosFiles& files, std::string_view source,
                 std::string_view target);

}  // namespace keldor
