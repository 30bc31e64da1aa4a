#include "report/band_messages.h"

#include "host/text_io.h"
#include "report/run_command.h"

namespace keldor {

std::string message_append_command(const Settings& settings) {
  return "APPENDIT APP.TXT " + settings.sfextran_path;
}

void send_band_message(std::string_view message, const Settings& settings,
                       const DosFiles& files, CommandRunner& runner) {
  DirectoryLock lock = files.lock_directory_of(kMessageScratchPath);
  TextWriter scratch(files, kMessageScratchPath);
  scratch.write_line("");
  scratch.write_line(message);
  scratch.close();
  run_command(message_append_command(settings), runner);
  run_command(kMessageDeleteCommand, runner);
}

void send_band_messages(const Standing& standing, const Settings& settings,
                        const DosFiles& files, CommandRunner& runner) {
  BandMessages bands = band_messages_for(standing.band_ratio, settings);
  if (bands.good)
    send_band_message(settings.good_message, settings, files, runner);
  if (bands.close)
    send_band_message(settings.close_message, settings, files, runner);
  if (bands.suspended) {
    send_band_message(settings.suspended_message, settings, files, runner);
  }
}

}  // namespace keldor
