// keldor-check: run with the door's environment and current directory, it
// says what a run would do and why it would fail. Writes nothing. Exits 0
// when a run would succeed, 1 when it would fail.
#include <cstdio>

#include "host/environment.h"
#include "run/check.h"

int main() {
  using namespace keldor;
  CheckHost host{process_environment(), current_directory(), read_local_clock(),
                 is_terminal(kStandardOutput)};
  std::vector<Finding> findings = check_set_up(host);
  bool fails = false;
  for (const Finding& finding : findings) {
    std::printf("%s\n", finding_line(finding).c_str());
    fails |= finding.verdict == Verdict::kFailure;
  }
  std::printf("%s\n", verdict_line(findings).c_str());
  return fails ? 1 : 0;
}
