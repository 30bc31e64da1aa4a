// How a caller stands: downloads per upload, in the two figures the program
// shows and logs, and the band the figure falls in. Single precision
// throughout, as the figures are part of the program's output.
#pragma once

#include <string>

#include "caller/caller_record.h"
#include "caller/settings.h"

namespace keldor {

struct Standing {
  float uploads = 0;
  float downloads = 0;
  float log_ratio = 0;    // for the transfer log
  float band_ratio = 0;   // for the status bar, band code and messages
  std::string band_code;  // "0" to "3"
};

// Which band messages a band ratio calls for. The tests are independent:
// with limits out of order more than one may hold.
struct BandMessages {
  bool good = false;       // band 1
  bool close = false;      // band 2
  bool suspended = false;  // band 3
};

// Returns the standing for a caller. Fails "Division by zero" for an upload
// count of -1, "Overflow" when a figure is too large for a single.
Standing compute_standing(const CallerRecord& caller, const Settings& settings);

// Returns the band code: of the four tests made in order, the last that
// holds wins.
std::string band_code_for(float band_ratio, const Settings& settings);

BandMessages band_messages_for(float band_ratio, const Settings& settings);

// Returns number_text of a figure without its first character.
std::string ratio_text(float figure);

// Returns "0" when uploads < 1, followed by "1" when uploads > 0.
std::string prefix_digits(float uploads);

}  // namespace keldor
