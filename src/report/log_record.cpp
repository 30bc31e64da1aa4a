#include "report/log_record.h"

#include "host/text_io.h"
#include "report/run_command.h"

namespace keldor {

std::string version_line(std::string_view program) {
  return std::string(program) + " " + kVersionText + " (package " +
         KELDOR_PACKAGE_VERSION + ")\n";
}

std::array<std::string, 5> log_record_lines(const CallerRecord& caller,
                                            const Standing& standing,
                                            std::string_view date_text,
                                            const LocalTime& now) {
  // Each line added to in place, not made of temporary pieces.
  std::string time_line(date_text);
  time_line += "  On: ";
  time_line += caller.call_time;
  time_line += " / Cur: ";
  time_line += std::string_view(clock_time(now)).substr(0, 5);
  std::string name_line = caller.name;
  name_line += ",  From: ";
  name_line += caller.location;
  std::string ratio_line = "U/l D/l Ratio = ";
  if (standing.uploads < 1.0f) ratio_line += "0:";
  if (standing.uploads > 0.0f) ratio_line += "1:";
  ratio_line += ratio_text(standing.log_ratio);
  ratio_line.append(10, ' ');
  ratio_line += "KELDOR v";
  ratio_line += kVersionText;
  return {"", std::move(time_line), std::move(name_line), std::move(ratio_line),
          ""};
}

std::string log_append_command(std::string_view scratch_path) {
  std::string line = "appendit ";
  line += scratch_path;
  line += ' ';
  line += kLogPath;
  return line;
}

void append_log_record(const CallerRecord& caller, const Standing& standing,
                       std::string_view date_text, const LocalTime& now,
                       const DosFiles& files, CommandRunner& runner) {
  std::string record;
  for (const std::string& line :
       log_record_lines(caller, standing, date_text, now)) {
    record += line;
    record += "\r\n";
  }
  // Every node writes the same scratch file: hold the scratch directory from
  // the write until the delete.
  DirectoryLock lock = files.lock_directory_of(kLogScratchPath);
  const std::string scratch =
      write_scratch(kLogScratchPath, record, lock, files);
  run_command(log_append_command(scratch), runner);
  run_command("DEL " + scratch, runner);
}

}  // namespace keldor
