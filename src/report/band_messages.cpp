/*
 * Sends the message of each band that holds for the caller's ratio, each as a full sequence of
 * write, append and delete that ends before the next one starts.
 */
#include "report/band_messages.h"

#include "host/text_io.h"
#include "report/run_command.h"

namespace keldor {

std::string message_append_command(const Settings& settings,
                                   std::string_view scratch_path) {
  return "APPENDIT " + std::string(scratch_path) + " " + settings.sfextran_path;
}

void send_band_message(std::string_view message, const Settings& settings,
                       const DosFiles& files, CommandRunner& runner) {
  // Held until the function returns, so the delete is covered as well as the append.
  DirectoryLock lock = files.lock_directory_of(kMessageScratchPath);
  // Both commands must use the returned name, which differs from APP.TXT when the lock could not
  // be had.
  const std::string scratch = write_scratch(
      kMessageScratchPath, "\r\n" + std::string(message) + "\r\n", lock, files);
  run_command(message_append_command(settings, scratch), runner);
  run_command("DEL " + scratch, runner);
}

void send_band_messages(const Standing& standing, const Settings& settings,
                        const DosFiles& files, CommandRunner& runner) {
  BandMessages bands = band_messages_for(standing.band_ratio, settings);
  // Separate tests, not a chain: limits of 20, 30 and 5 with a ratio of 25 send both the first and
  // the third message.
  if (bands.good)
    send_band_message(settings.good_message, settings, files, runner);
  if (bands.close)
    send_band_message(settings.close_message, settings, files, runner);
  if (bands.suspended) {
    send_band_message(settings.suspended_message, settings, files, runner);
  }
}

}  // namespace keldor
