// The caller on line, as the BBS describes them in its drop file DOOR.SYS:
// the nine fields the program uses, read by line number.
#pragma once

#include <string>

#include "caller/settings.h"
#include "host/drive.h"

namespace keldor {

struct CallerRecord {
  float line_speed = 0;        // line 2
  std::string name;            // line 10
  std::string location;        // line 11
  std::string home_phone;      // line 12
  std::string security;        // line 15
  std::string times_on;        // line 16
  std::string uploads_text;    // line 28
  std::string downloads_text;  // line 29
  std::string call_time;       // line 44
};

// Returns the drop-file path: door_dir followed directly by "\DOOR.SYS".
std::string drop_file_path(const Settings& settings);

// Returns the caller read from DOOR.SYS in the settings' door_dir. Text
// fields are the lines exactly; line 2 is read as one number item, so text
// after the speed becomes the next line read. `readied`, the bytes of the
// current directory's DOOR.SYS as read just before, is read in the file's
// place when door_dir is "." (the current directory). Fails with the open's
// text, "Input past end of file" for fewer than 44 lines, "String too long"
// for a line no drop file holds.
CallerRecord read_drop_file(const Settings& settings, const DosFiles& files,
                            std::optional<std::string> readied = {});

class TextReader;

// Returns the caller read from an open drop file, as read_drop_file does;
// "Input past end of file" says how many lines the file had.
CallerRecord read_caller(TextReader& reader);

}  // namespace keldor
