// The settings reader on any file: it ends with a value or a Failure.
#include "caller/settings.h"
#include "fuzz_support.h"
#include "host/host_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  fuzzing::write_input("sf/work/Tarvine.CFG", data, size);
  DosFiles files(fuzzing::scratch_drive_map(), fuzzing::scratch_drive());
  try {
    Settings settings = load_settings(files);
    (void)settings;
  } catch (const Failure&) {
  }
  return 0;
}
