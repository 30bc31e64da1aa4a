#include "host/appendit.h"

#include "host/host_error.h"
#include "host/terminal.h"

namespace keldor {

void fail_lock_not_had(std::string_view target) {
  // Appending anyway could overlap the holder's own append, which would
  // then write over this one.
  throw Failure(Fault::kPermissionDenied)
      .about(target)
      .hint("its append lock was not had in time: nothing was appended");
}

int appendit(const std::vector<std::string>& arguments, const DosFiles& files,
             std::string& printed) {
  if (arguments.size() != 2) {
    printed += "Usage: appendit SOURCE TARGET\r\n";
    return 1;
  }
  // Its notes are what it prints: the run shows them and keeps them.
  DosFiles noting = files.noting([&printed](std::string_view note) {
    printed += "appendit: " + std::string(note) + "\r\n";
  });
  try {
    append_file(noting, arguments[0], arguments[1]);
  } catch (const Failure& failure) {
    printed += failure.line() + "\r\n";
    return 1;
  }
  return 0;
}

int run_appendit(const std::vector<std::string>& arguments,
                 const EnvLookup& env) {
  std::string printed;
  int status = appendit(
      arguments, DosFiles(drive_map_from(env), current_directory()), printed);
  write_without_hanging(kStandardError, printed);
  return status;
}

}  // namespace keldor
