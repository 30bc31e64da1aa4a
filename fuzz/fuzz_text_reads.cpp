// Line and item reads in any order on any file: every text they return fits
// the text limit, and the reads end with a Failure at the end of the file.
#include <cstdlib>

#include "fuzz_support.h"
#include "host/host_error.h"
#include "host/text_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keldor;
  if (size == 0) return 0;
  // The first byte chooses the order of the reads.
  uint8_t order = data[0];
  fuzzing::write_input("items.txt", data + 1, size - 1);
  DosFiles files(fuzzing::scratch_drive_map(), fuzzing::scratch_drive());
  TextReader reader(files, "C:\\ITEMS.TXT");
  try {
    for (int i = 0; i < 100000; ++i) {
      switch ((order >> (2 * (i % 4))) & 3) {
        case 0:
        case 3:
          if (reader.read_line().size() > kMaxTextLength) std::abort();
          break;
        case 1:
          if (reader.read_text_item().size() > kMaxTextLength) std::abort();
          break;
        case 2:
          reader.read_number_item();
          break;
      }
    }
    std::abort();  // every read consumes input, so the end comes first
  } catch (const Failure&) {
  }
  return 0;
}
