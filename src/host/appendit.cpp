#include "host/appendit.h"

#include "host/host_error.h"
#include "host/terminal.h"

namespace keldor {

int run_appendit(const std::vector<std::string>& arguments,
                 const EnvLookup& env) {
  if (arguments.size() != 2) {
    write_without_hanging(kStandardError, "Usage: appendit SOURCE TARGET\r\n");
    return 1;
  }
  // Its notes are what it prints: the run shows them and keeps them.
  DosFiles files(drive_map_from(env), current_directory(), host_lock_calls(),
                 [](std::string_view note) {
                   write_without_hanging(
                       kStandardError,
                       "appendit: " + std::string(note) + "\r\n");
                 });
  try {
    append_file(files, arguments[0], arguments[1]);
  } catch (const Failure& failure) {
    write_without_hanging(kStandardError, failure.line() + "\r\n");
    return 1;
  }
  return 0;
}

}  // namespace keldor
