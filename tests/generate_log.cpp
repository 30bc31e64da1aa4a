// Writes a transfer log of RECORDS records from CALLERS callers to standard
// output, with the program's own record writer, the days moving on through
// several years: a fixture made on demand rather than kept as a file. The
// same arguments always give the same bytes.
// Usage: keldor_log_generator RECORDS CALLERS [SEED [CALLS_PER_DAY]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "caller/caller_record.h"
#include "caller/settings.h"
#include "caller/standing.h"
#include "report/log_record.h"

int main(int argc, char** argv) {
  using namespace keldor;
  if (argc < 3) return 2;
  long records = std::atol(argv[1]);
  long callers = std::atol(argv[2]);
  uint64_t state = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  // About 730 calls a day by default: a million records span nearly four
  // years.
  long per_day = argc > 4 ? std::max(1L, std::atol(argv[4])) : 730;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<long>((state >> 33) & 0x7fffffff);
  };
  Settings settings;
  settings.good_limit = settings.close_limit = settings.suspended_limit = 9999;
  std::string out;
  const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 1, day = 1;
  for (long i = 0; i < records; ++i) {
    if (i > 0 && next() % per_day == 0 && ++day > month_days[month - 1]) {
      day = 1;
      month = month % 12 + 1;
    }
    // Every caller once first, so even a short log has as many callers as
    // it can hold; then at random.
    long who = i < callers ? i : next() % callers;
    CallerRecord caller;
    caller.name = "CALLER " + std::to_string(who);
    caller.location = "TOWN " + std::to_string(who % 97) + ", ST";
    caller.call_time = "12:34";
    caller.uploads_text = std::to_string(next() % 4);
    caller.downloads_text = std::to_string(next() % 60);
    Standing standing = compute_standing(caller, settings);
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d", month, day);
    LocalTime now;
    now.hour = 12;
    now.minute = 40;
    for (const std::string& line :
         log_record_lines(caller, standing, date, now)) {
      out += line + "\r\n";
    }
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
