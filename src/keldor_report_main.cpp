// keldor-report: what the transfer log says about the callers. Reads the
// log once, front to back, and prints a table, CSV or JSON, or writes an
// HTML page.
#include <string>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"
#include "keldor_report/report_run.h"

int main(int argc, char** argv) {
  using namespace keldor;
  EnvLookup env = process_environment();
  DosFiles files(drive_map_from(env), current_directory());
  auto to = [](int fd) {
    return [fd](std::string_view piece) { return write_fully(fd, piece) == 0; };
  };
  ReportHost host{
      files,        kStandardInput,      read_local_clock,  local_time_at,
      random_key(), to(kStandardOutput), to(kStandardError)};
  return run_report(std::vector<std::string>(argv + 1, argv + argc), host);
}
