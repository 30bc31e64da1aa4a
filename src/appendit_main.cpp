// appendit SOURCE TARGET: appends SOURCE to the end of TARGET.
#include "host/appendit.h"
#include "host/environment.h"

int main(int argc, char** argv) {
  using namespace keldor;
  ignore_terminal_signals();
  return run_appendit(std::vector<std::string>(argv + 1, argv + argc),
                      process_environment());
}
