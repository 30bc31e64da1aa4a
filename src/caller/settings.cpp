#include "caller/settings.h"

#include <optional>
#include <span>

#include "console/numbers.h"
#include "host/host_error.h"
#include "host/text_io.h"

namespace keldor {
namespace {

// The first ten lines are the values, in the order `read_settings` takes them; the rest are notes
// for the sysop that are never read. The first entry only holds a place, because the caller's
// `door_dir` is written instead.
constexpr const char* kDefaultLines[] = {
    "C:\\SF",
    "50",
    "C:\\TOOLS\\TARVINE.LOG",
    "9999",
    "C:\\FILENAME.TXT",
    "9999",
    "C:\\FILENAME.TXT",
    "9999",
    "C:\\FILENAME.TXT",
    "C:\\SFEXTRAN.LST",
    "----------------",
    "Where your Door.Sys is Stored",
    "Max Ratio",
    "Where to Append your Zmodem.Log / Log Name",
    "Download Ratio - Good Ratio",
    "Send this message",
    "Download Ratio - Close/Bad Ratio",
    "Send this message",
    "Download Ratio - Suspended Priviledges",
    "Send this message",
    "Where SFEXTRAN.LST is Stored.",
    "",
    "Tarvine.CFG will be stored in the C:\\SF\\WORK directory",
};

// Only these two faults permit writing defaults; adding an access error here would let a locked
// file be treated as absent.
bool means_missing(const Failure& failure) {
  return failure.fault() == Fault::kFileNotFound ||
         failure.fault() == Fault::kPathNotFound;
}

}  // namespace

std::string default_settings_text(std::string_view door_dir) {
  // Built in place: keldor-door asks for it on every run, to write it when
  // there is none.
  std::string text;
  text.reserve(512);
  text.append(door_dir).append("\r\n");
  for (const char* line : std::span(kDefaultLines).subspan(1)) {
    text.append(line).append("\r\n");
  }
  return text;
}

void write_default_settings(const DosFiles& files) {
  // Nodes starting together on a fresh drive each try: the file appears
  // whole or not at all, and the first one's stays, so no reader ever sees
  // it half-written.
  files.create_whole(kSettingsPath, default_settings_text());
}

Settings read_settings(TextReader& reader, SettingsSource* source) {
  int index = 0;
  // Reads one item with the given member function and, if `source` is not null, records its line
  // and raw text at the same index, 0 to 9.
  auto item = [&](std::string (TextReader::*read)()) {
    // The line is noted before the read, so it is already recorded if the read fails.
    if (source) source->lines[index] = reader.line_number();
    std::string value = (reader.*read)();
    if (source) source->texts[index] = value;
    ++index;
    return value;
  };
  auto text = [&] { return item(&TextReader::read_text_item); };
  auto number = [&] {
    // The number is read as text first so that `source` keeps it as the sysop typed it, even if
    // the conversion then fails.
    return number_value(item(&TextReader::read_number_text));
  };
  Settings settings;
  // These statements must stay in file order, as each one consumes the next item.
  settings.door_dir = text();
  settings.max_ratio = number();
  settings.log_path = text();
  settings.good_limit = number();
  settings.good_message = text();
  settings.close_limit = number();
  settings.close_message = text();
  settings.suspended_limit = number();
  settings.suspended_message = text();
  settings.sfextran_path = text();
  return settings;
}

namespace {

Settings read_and_close(TextReader& reader) {
  Settings settings = read_settings(reader);
  reader.close();
  return settings;
}

}  // namespace

Settings load_settings(const DosFiles& files) {
  // A reader on the stack, not in an optional, which would clear all of
  // its buffer first.
  bool opened = false;
  try {
    TextReader reader(files, kSettingsPath);
    opened = true;
    return read_and_close(reader);
  } catch (const Failure& failure) {
    // A file that exists but cannot be opened holds the sysop's settings:
    // it is reported, never replaced.
    if (opened || !means_missing(failure)) throw;
  }
  write_default_settings(files);
  TextReader reader(files, kSettingsPath);
  return read_and_close(reader);
}

}  // namespace keldor
