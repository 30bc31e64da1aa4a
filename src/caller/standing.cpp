#include "caller/standing.h"

#include <cmath>

#include "console/numbers.h"
#include "host/host_error.h"

namespace keldor {
namespace {

float divide(float dividend, float divisor) {
  if (divisor == 0.0f) fail(Fault::kDivisionByZero);
  float quotient = dividend / divisor;
  if (std::isinf(quotient)) fail(Fault::kOverflow);
  return quotient;
}

Standing standing_of(const CallerRecord& caller, const Settings& settings) {
  Standing standing;
  standing.uploads = number_value(caller.uploads_text);
  standing.downloads = number_value(caller.downloads_text);
  standing.log_ratio =
      standing.uploads < 1.0f
          ? standing.downloads
          : floor_single(divide(standing.downloads, standing.uploads));
  float divisor = standing.uploads + 1.0f;
  if (std::isinf(divisor)) fail(Fault::kOverflow);
  standing.band_ratio = floor_single(divide(standing.downloads, divisor));
  standing.band_code = band_code_for(standing.band_ratio, settings);
  return standing;
}

}  // namespace

Standing compute_standing(const CallerRecord& caller,
                          const Settings& settings) {
  try {
    return standing_of(caller, settings);
  } catch (Failure& failure) {
    // The counts come from the drop file. Its bytes are never echoed into
    // the line: it may be shown to the caller.
    throw failure.about(drop_file_path(settings))
        .hint(failure.fault() == Fault::kDivisionByZero
                  ? "an upload count of -1 on line 28"
                  : "a count on line 28 or 29 too large for the ratio");
  }
}

std::string band_code_for(float r, const Settings& settings) {
  const float t1 = settings.good_limit;
  const float t2 = settings.close_limit;
  const float t3 = settings.suspended_limit;
  std::string code;
  if (r <= t1) code = "0";
  if (r > t1 && r <= t2) code = "1";
  if (r > t2 && r <= t3) code = "2";
  if (r > t3) code = "3";
  return code;
}

BandMessages band_messages_for(float r, const Settings& settings) {
  const float t1 = settings.good_limit;
  const float t2 = settings.close_limit;
  const float t3 = settings.suspended_limit;
  return BandMessages{r > t1 && r <= t2, r > t2 && r <= t3, r > t3};
}

std::string ratio_text(float figure) { return number_text(figure).substr(1); }

std::string prefix_digits(float uploads) {
  std::string digits;
  if (uploads < 1.0f) digits += "0";
  if (uploads > 0.0f) digits += "1";
  return digits;
}

}  // namespace keldor
