/*
 * Turns environment settings into the drive map and the screen to draw on, leaving what differs
 * between hosts to functions each platform defines. Settings arrive through an EnvLookup, so the
 * same code serves the real environment or a plain list of entries. The caller owns what is
 * returned, and no state is kept between calls.
 */
#include "host/environment.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

#include "host/host_error.h"

namespace keldor {

std::array<std::uint64_t, 2> random_key() {
  // The system's own randomness (getrandom, or rand_s on Windows).
  std::random_device device;
  std::array<std::uint64_t, 2> key{};
  for (std::uint64_t& half : key) {
    // Each call gives 32 bits; the first is widened before the shift, which would otherwise be
    // undefined.
    half = (std::uint64_t{device()} << 32) | device();
  }
  return key;
}

EnvLookup lookup_in(std::vector<std::string> entries) {
  return [entries = std::move(entries)](
             const std::string& name) -> std::optional<std::string> {
    for (const std::string& entry : entries) {
      // The size test keeps the index in range, and the '=' test stops PATH from matching
      // "PATHEXT=x". The first match wins, and "PATH=" gives an empty string.
      if (entry.size() > name.size() && entry[name.size()] == '=' &&
          same_variable(std::string_view(entry).substr(0, name.size()), name)) {
        return entry.substr(name.size() + 1);
      }
    }
    return std::nullopt;
  };
}

DriveMap drive_map_from(const EnvLookup& lookup) {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> root =
        lookup(std::string("KELDOR_DRIVE_") + letter);
    // A variable set to nothing counts as unset.
    if (!root || root->empty()) root = default_drive_root(letter, lookup);
    if (root) drives.roots[letter - 'A'] = *root;
  }
  drives.trust.board_group = lookup("KELDOR_DRIVE_GROUP").value_or("");
  return drives;
}

// An empty list hides every KELDOR_DRIVE_ variable, so only the host's defaults remain.
DriveMap host_drive_map() { return drive_map_from(lookup_in({})); }

ScreenChoice open_screen(const std::optional<std::string>& keldor_screen,
                         bool stdout_is_terminal) {
  ScreenChoice choice;
  const char* no_sequences =
      "the console takes no terminal sequences (its virtual-terminal mode "
      "cannot be switched on): drawing nowhere";
  if (!keldor_screen) {
    if (stdout_is_terminal && !prepare_terminal(kStandardOutput)) {
      choice.screen = std::make_unique<NoScreen>();
      choice.lost = no_sequences;
    } else if (stdout_is_terminal) {
      choice.screen = std::make_unique<TerminalScreen>(kStandardOutput);
      choice.is_stdout = true;
    } else {
      choice.screen = std::make_unique<NoScreen>();
    }
    return choice;
  }
  if (*keldor_screen == "none") {
    choice.screen = std::make_unique<NoScreen>();
    return choice;
  }
  int fd = open_screen_file(*keldor_screen);
  if (!prepare_terminal(fd)) {
    // No TerminalScreen has been given the descriptor yet, so it is closed here.
    close_file(fd);
    choice.screen = std::make_unique<NoScreen>();
    choice.lost = no_sequences;
    return choice;
  }
  // Naming standard output's own terminal is the same as leaving it unset.
  choice.is_stdout = is_standard_output(fd);
  choice.is_callers_line = choice.is_stdout || is_other_way_to_callers_line(fd);
  choice.screen = std::make_unique<TerminalScreen>(fd);
  return choice;
}

}  // namespace keldor
