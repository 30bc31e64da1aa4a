/*
 * Paints the caller's status bar on a TextConsole, row 2 first and then row 1, as a chain of
 * cursor moves, colour changes and small writes. Row 1 takes its ratio colour from ratio_colour
 * and its two counts from write_padded_count. A piece starts where the last write left the cursor,
 * so a change in one shifts what follows up to the next move_to.
 */
#include "report/status_bar.h"

#include <string>

namespace keldor {
namespace {

constexpr int kBarForeground = 1;
constexpr int kBarBackground = 15;
// 78 blanks stop short of columns 79 and 80, which therefore keep their old colour.
const std::string kBarBlanks(78, ' ');

// The counts are padded by their values and printed from the raw texts.
void write_padded_count(TextConsole& console, float value,
                        const std::string& text, const char* last_pad,
                        const char* after) {
  if (value < 1000.0f) console.write_text("0");
  if (value < 100.0f) console.write_text("0");
  if (value < 10.0f) console.write_text("0");
  // At 0 the text and after are both skipped, so last_pad has to carry the slash: 0 uploads print
  // 000 and then 0/, while 12 prints 00, 12 and /.
  if (value < 1.0f) console.write_text(last_pad);
  if (value > 0.0f) {
    console.write_text(text);
    console.write_text(after);
  }
}

}  // namespace

int ratio_colour(float r) {
  struct Band {
    float low;
    float high;
    int foreground;
  };
  static constexpr Band kBands[] = {
      {0, 10, 1},   {10, 20, 10}, {20, 30, 14},
      {30, 40, 27}, {40, 50, 28}, {50, 100, 12},
  };
  for (const Band& band : kBands) {
    // Both bounds are open, so 10 lies in no band and gets 1, while 15 gets 10.
    if (r > band.low && r < band.high) return band.foreground;
  }
  return kBarForeground;
}

void paint_status_bar(const CallerRecord& caller, const Standing& standing,
                      const LocalTime& now, TextConsole& console) {
  // Row 2. The order matters: the speed overwrites a long name, and the
  // location overwrites from column 40 whatever was there.
  console.set_colour(kBarForeground, kBarBackground);
  console.move_to(2, 1);
  console.write_text(kBarBlanks);
  console.move_to(2, 2);
  console.write_text(caller.call_time);
  console.write_text("/");
  console.write_text(clock_time(now).substr(0, 5));
  console.write_text(" ");
  console.write_text("\xFE ");
  console.write_text(caller.name);
  console.move_to(2, 71);
  // substr(1) drops number_text's first character, so 38400 with its marker fills columns 71 to
  // 77.
  console.write_text("\xFE " + number_text(caller.line_speed).substr(1));
  console.move_to(2, 40);
  console.write_text("\xFE ");
  console.write_text(caller.location);

  // Row 1.
  console.move_to(1, 1);
  console.set_colour(kBarForeground, kBarBackground);
  console.write_line(kBarBlanks);
  console.move_to(1, 2);
  console.write_text("Ratio: ");
  console.write_text(prefix_digits(standing.uploads));
  console.set_colour(kBarForeground, kBarBackground);
  console.write_text(":");
  console.set_colour(ratio_colour(standing.band_ratio), kBarBackground);
  console.write_text(ratio_text(standing.band_ratio));
  console.set_colour(kBarForeground, kBarBackground);
  console.write_text(" \xFE ");
  write_padded_count(console, standing.uploads, caller.uploads_text, "0/", "/");
  write_padded_count(console, standing.downloads, caller.downloads_text, "0",
                     "");
  console.write_text(" \xFE Sec ");
  console.write_text(caller.security);
  console.write_text(" \xFE Times on: ");
  console.write_text(caller.times_on);
  console.write_text(" \xFE Phone ");
  console.write_text(caller.home_phone);
  console.write_text(" [");
  console.write_text(standing.band_code);
  console.write_line("]");
}

}  // namespace keldor
