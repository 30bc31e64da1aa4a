// Who may be trusted on Windows: a drive's folders are guarded by their
// access lists, which the host checks itself on every open.
#include "host/trust.h"

namespace keldor {

std::optional<unsigned> board_group_number(const DriveTrust&) {
  return std::nullopt;
}

std::optional<std::string> untrusted(const std::string&, const PartOwner&,
                                     const DriveTrust&, bool) {
  return std::nullopt;
}

std::optional<std::string> untrusted_part_of(const std::string&,
                                             const DriveTrust&) {
  return std::nullopt;
}

}  // namespace keldor
