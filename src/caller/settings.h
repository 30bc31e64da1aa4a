// The settings file: ten values at a fixed place, with a block of labels
// under them for the sysop. A missing file is written with the defaults.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "host/drive.h"

namespace keldor {

inline constexpr const char* kSettingsPath = "C:\\SF\\WORK\\Tarvine.CFG";

struct Settings {
  std::string door_dir;
  float max_ratio = 0;   // read, used by no step
  std::string log_path;  // read, used by no step: the log path is fixed
  float good_limit = 0;
  std::string good_message;
  float close_limit = 0;
  std::string close_message;
  float suspended_limit = 0;
  std::string suspended_message;
  std::string sfextran_path;
};

class TextReader;

// Where each of the ten values came from: the line it started on (from 1)
// and the text it was read from, a number's too.
struct SettingsSource {
  std::array<int, 10> lines{};
  std::array<std::string, 10> texts;
};

// The names of the ten values, in the order of the file.
inline constexpr const char* kSettingsNames[10] = {
    "door_dir",          "max_ratio",    "log_path",      "good_limit",
    "good_message",      "close_limit",  "close_message", "suspended_limit",
    "suspended_message", "sfextran_path"};

// Returns the ten values read from an open settings file, and where each
// came from when `source` is given. Fails "Input past end of file" for a
// file that ends before the tenth value.
Settings read_settings(TextReader& reader, SettingsSource* source = nullptr);

// Returns the ten values of the settings file. A file that does not exist
// (or whose directory does not) is first written with the defaults. Fails
// with the open's text for a file that exists but cannot be read, "Input past
// end of file" for a file that ends before the tenth value, and with the
// write's text when the default cannot be written.
Settings load_settings(const DosFiles& files);

// Returns the 23 lines of the default settings file, each ending CR LF,
// with `door_dir` as line 1 (the program's own default is "C:\SF").
std::string default_settings_text(std::string_view door_dir = "C:\\SF");

// Creates the settings file with the 23 default lines, whole, unless one
// exists by then (written by another node's run meanwhile), which is kept.
// Fails with the write's text, leaving no settings file behind.
void write_default_settings(const DosFiles& files);

}  // namespace keldor
