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
  std::string ratio_line = "U/l D/l Ratio = ";
  if (standing.uploads < 1.0f) ratio_line += "0:";
  if (standing.uploads > 0.0f) ratio_line += "1:";
  ratio_line += ratio_text(standing.log_ratio);
  ratio_line += std::string(10, ' ');
  ratio_line += "KELDOR v";
  ratio_line += kVersionText;
  return {
      "",
      std::string(date_text) + "  On: " + caller.call_time +
          " / Cur: " + clock_time(now).substr(0, 5),
      caller.name + ",  From: " + caller.location,
      ratio_line,
      "",
  };
}

std::string log_append_command(std::string_view scratch_path) {
  return "appendit " + std::string(scratch_path) + " " + kLogPath;
}

void append_log_record(const CallerRecord& caller, const Standing& standing,
                       std::string_view date_text, const LocalTime& now,
                       const DosFiles& files, CommandRunner& runner) {
  std::string record;
  for (const std::string& line :
       log_record_lines(caller, standing, date_text, now)) {
    record += line + "\r\n";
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
