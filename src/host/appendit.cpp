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

DirectoryLock lock_for_append(const DosFiles& files, std::string_view target) {
  // Not a lock on the target: anyone who may read the log may lock the log.
  // A lock file that cannot be had appends nothing: appending unlocked
  // could overlap another node's append, which would then write over this
  // one.
  DirectoryLock appends = files.lock_appends_to(target);
  if (appends.given_up()) fail_lock_not_had(target);
  if (!appends.refusal().empty()) {
    files.note("the append lock cannot be had: " + appends.refusal() +
               ": nothing was appended to " + std::string(target));
    throw Failure(Fault::kPermissionDenied)
        .about(target)
        .hint("its append lock cannot be had: nothing was appended");
  }
  return appends;
}

int appendit(const std::vector<std::string>& arguments, const DosFiles& files,
             std::string& printed) {
  if (arguments.size() != 2) {
    printed += "Usage: appendit SOURCE TARGET\r\n";
    return 1;
  }
  // Its notes are what it prints: the run shows them and keeps them.
  const DosFiles::NoteRedirect noting(files, [&printed](std::string_view note) {
    printed += "appendit: " + std::string(note) + "\r\n";
  });
  try {
    append_file(files, arguments[0], arguments[1]);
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
