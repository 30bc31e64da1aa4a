/*
 * Reads the ten settings from the file at kSettingsPath, first writing a default file when there
 * is none. Both sides depend on one line order: the head of kDefaultLines must match the sequence
 * of reads in load_settings, because an item is known only by its position.
 */
#include "run/settings.h"

#include <optional>
#include <span>

#include "console/text_io.h"
#include "host/failure.h"

namespace keldor {
namespace {

// The first ten lines are values; from the dashes on they are notes for the sysop, which
// load_settings does not reach.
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

bool means_missing(const Failure& failure) {
  return failure.fault() == Fault::kFileNotFound ||
         failure.fault() == Fault::kPathNotFound;
}

}  // namespace

std::string default_settings_text(std::string_view door_dir) {
  std::string text = std::string(door_dir) + "\r\n";
  // Skips the table's first line, C:\SF, whose place door_dir has taken: for "." the text starts
  // with "." and then "50".
  for (const char* line : std::span(kDefaultLines).subspan(1)) {
    text += std::string(line) + "\r\n";
  }
  return text;
}

void write_default_settings(const DosFiles& files) {
  TextWriter writer(files, kSettingsPath);
  writer.write_text(default_settings_text());
  // Only reached when there was no settings file: a write that fails
  // removes the half-written one, and the next run writes it afresh.
  writer.close();
}

Settings load_settings(const DosFiles& files) {
  // Optional, so that the reader can be opened inside the try, opened again after the default is
  // written, and still outlive both.
  std::optional<TextReader> reader;
  try {
    reader.emplace(files, kSettingsPath);
  } catch (const Failure& failure) {
    // A file that exists but cannot be opened holds the sysop's settings:
    // it is reported, never replaced.
    if (!means_missing(failure)) throw;
    write_default_settings(files);
    // Not caught again: if the new file cannot be opened, the run fails.
    reader.emplace(files, kSettingsPath);
  }
  Settings settings;
  settings.door_dir = reader->read_text_item();
  settings.max_ratio = reader->read_number_item();
  settings.log_path = reader->read_text_item();
  settings.good_limit = reader->read_number_item();
  settings.good_message = reader->read_text_item();
  settings.close_limit = reader->read_number_item();
  settings.close_message = reader->read_text_item();
  settings.suspended_limit = reader->read_number_item();
  settings.suspended_message = reader->read_text_item();
  settings.sfextran_path = reader->read_text_item();
  reader->close();
  return settings;
}

}  // namespace keldor
