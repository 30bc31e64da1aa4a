#include "caller/caller_record.h"

#include "host/host_error.h"
#include "host/text_io.h"

namespace keldor {
namespace {

void skip_lines(TextReader& reader, int count) {
  for (int i = 0; i < count; ++i) reader.read_line();
}

CallerRecord read_fields(TextReader& reader) {
  CallerRecord caller;
  skip_lines(reader, 1);
  caller.line_speed = reader.read_number_item();
  skip_lines(reader, 7);
  caller.name = reader.read_line();
  caller.location = reader.read_line();
  caller.home_phone = reader.read_line();
  skip_lines(reader, 2);
  caller.security = reader.read_line();
  caller.times_on = reader.read_line();
  skip_lines(reader, 11);
  caller.uploads_text = reader.read_line();
  caller.downloads_text = reader.read_line();
  skip_lines(reader, 14);
  caller.call_time = reader.read_line();
  reader.close();
  return caller;
}

}  // namespace

std::string drop_file_path(const Settings& settings) {
  return settings.door_dir + "\\DOOR.SYS";
}

CallerRecord read_drop_file(const Settings& settings, const DosFiles& files,
                            std::optional<std::string> readied) {
  if (readied && settings.door_dir == ".") {
    TextReader reader(std::move(*readied), drop_file_path(settings));
    return read_caller(reader);
  }
  TextReader reader(files, drop_file_path(settings));
  return read_caller(reader);
}

CallerRecord read_caller(TextReader& reader) {
  try {
    return read_fields(reader);
  } catch (Failure& failure) {
    if (failure.fault() == Fault::kInputPastEnd) {
      int lines = reader.lines_read();
      failure.hint(std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                   " of the 44 needed");
    }
    throw;
  }
}

}  // namespace keldor
