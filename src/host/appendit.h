// appendit: appends one file to the end of another, as the BBS's APPENDIT
// does, safely for several nodes at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"

namespace keldor {

// Appends the bytes of `source` to `target` (DOS or host paths), creating
// the target when missing. A Ctrl-Z end-of-file mark at the end of the target
// is written over, so DOS text readers see the new lines. The write happens
// under an exclusive lock, so two appends never interleave (unlocked on a
// drive that refuses locks): the append lock of the target's directory,
// which no one outside the BBS may take, on every kind of drive and host.
// When another holder kept the lock past the patience, or its lock file
// cannot be had, nothing is appended. A symbolic link of another user's at
// the target, or a target of several names, is refused.
// Fails with the DOS text and leaves the target exactly as it was: a target
// it created is gone again.
void append_file(const DosFiles& files, std::string_view source,
                 std::string_view target);

// Fails for an append whose lock another holder kept past the patience.
[[noreturn]] void fail_lock_not_had(std::string_view target);

// Returns the append lock of `target`'s directory (DosFiles::lock_appends_to),
// or no lock on a drive that refuses locks. Fails, appending nothing, when
// another holder kept it past the patience, or when its lock file cannot be
// opened, made or replaced, which the notes then say, and why.
DirectoryLock lock_for_append(const DosFiles& files, std::string_view target);

// Does what "appendit SOURCE TARGET" does (`arguments` after the program's
// name) on the drives of `files`, in this process. Returns 1 for a wrong
// count or a failure, else 0; adds what the program prints to `printed`:
// the usage, the failure's line, and its notes (a lock held too long) as
// "appendit: text".
int appendit(const std::vector<std::string>& arguments, const DosFiles& files,
             std::string& printed);

// Runs appendit as the program does, on the drives the environment maps,
// printing on standard error; returns its exit status.
int run_appendit(const std::vector<std::string>& arguments,
                 const EnvLookup& env);

}  // namespace keldor
