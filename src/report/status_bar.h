// The two-row status bar the sysop sees at the top of the screen.
#pragma once

#include "caller/caller_record.h"
#include "caller/standing.h"
#include "console/numbers.h"
#include "console/text_console.h"

namespace keldor {

// Returns the foreground for a band ratio on the bar (background 15): the
// open intervals of the colour table, 1 where none applies.
int ratio_colour(float band_ratio);

// Paints row 2 (times, name, speed, location), then row 1 (ratio, counts,
// security, calls, phone, band code), each piece its own write so the fit
// rule applies to each. `now` is the time shown after the call time.
void paint_status_bar(const CallerRecord& caller, const Standing& standing,
                      const LocalTime& now, TextConsole& console);

}  // namespace keldor
