// appendit SOURCE TARGET: appends SOURCE to the end of TARGET.
#include "host/appendit.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/terminal.h"

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  if (argc != 3) {
    write_without_hanging(kStandardError, "Usage: appendit SOURCE TARGET\r\n");
    return 1;
  }
  EnvLookup env = process_environment();
  // Its notes are what it prints: the run shows them and keeps them.
  DosFiles files(drive_map_from(env), current_directory(), host_lock_calls(),
                 [](std::string_view note) {
                   write_without_hanging(
                       kStandardError,
                       "appendit: " + std::string(note) + "\r\n");
                 });
  try {
    append_file(files, argv[1], argv[2]);
  } catch (const Failure& failure) {
    write_without_hanging(kStandardError, failure.line() + "\r\n");
    return 1;
  }
  return 0;
}
