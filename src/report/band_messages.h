// The band messages: the configured line for the caller's band, appended to
// the BBS's SFEXTRAN.LST by APPENDIT through the scratch file APP.TXT.
#pragma once

#include <string>
#include <string_view>

#include "caller/settings.h"
#include "caller/standing.h"
#include "host/drive.h"
#include "host/process.h"

namespace keldor {

inline constexpr const char* kMessageScratchPath = "APP.TXT";

// Returns "APPENDIT APP.TXT " (or another scratch file) followed directly by
// the sfextran_path.
std::string message_append_command(
    const Settings& settings,
    std::string_view scratch_path = kMessageScratchPath);

// Writes an empty line and the message to APP.TXT, then runs the append and
// the delete; nodes sharing the directory take turns, and a run that cannot
// have the lock writes a scratch file of its own instead. Fails with the
// scratch file's text, or "Illegal function call" for a command line too
// long to pass.
void send_band_message(std::string_view message, const Settings& settings,
                       const DosFiles& files, CommandRunner& runner);

// Sends each band's message whose test holds, in band order.
void send_band_messages(const Standing& standing, const Settings& settings,
                        const DosFiles& files, CommandRunner& runner);

}  // namespace keldor
