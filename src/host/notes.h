// The sysop's notes: where they go (standard error, the system log, a
// file, or the fallback file when those take none) and how a line reads.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/numbers.h"
#include "host/environment.h"

namespace keldor {

// How long the notes of one process may wait, all together, for a notes
// file that takes no bytes (a FIFO whose reader does not read): a note is
// worth a moment of the run, not the caller's time.
inline constexpr std::chrono::milliseconds kNotesPatience{2000};

// Appends bytes to a file, made when missing. Returns 0, or the host error
// when it cannot be opened, is refused as open_screen_file refuses one, or
// did not take every byte (a full disk or quota, a size limit, or no room
// within what is left of kNotesPatience).
int append_to_file(const std::string& path, std::string_view bytes);

// Writes one note to the system log under the program's name: "node DIR:
// text", the log's own stamp giving the time. Returns false, writing
// nothing, when the system log takes no notes (no daemon listens, as in a
// container or a minimal install).
bool note_to_system_log(const std::string& program, const std::string& node,
                        std::string_view text);

// True when the system log takes notes: a daemon listens for them.
bool system_log_takes_notes();

// Returns the file notes go to when neither the system log nor the notes
// file takes them: $HOME/.keldor/notes.log (on Windows,
// %ProgramData%\KELDOR\notes.log, where its system log's notes go too).
std::string fallback_notes_file(const EnvLookup& lookup);

// Appends bytes to the fallback notes file, making its directory when
// missing; first `why_line`, the note of why notes are there, unless the
// file's first line already ends with `why` (each program of each run would
// say it again). Returns 0 or the host error.
int append_to_fallback_notes(const std::string& path, std::string_view bytes,
                             std::string_view why_line = {},
                             std::string_view why = {});

// Returns one line of the notes as a file holds it: "2026-12-24 06:26:56
// keldor[14556] node /srv/bbs/node2: text".
std::string note_line(const LocalTime& now, std::string_view program, int pid,
                      std::string_view node, std::string_view text);

// Returns where the sysop's notes go, from KELDOR_NOTES: unset, standard
// error as "program: text" (the system log when `quiet`); "syslog", the
// system log under the program's name, its own stamp standing for the time;
// else the path of a file each note_line is appended to. Notes the system
// log or the file will not take go to fallback_notes_file, and the first
// there says why. `node` is the node's directory the notes are about.
// Under a BBS standard error may be the caller's line: the door names one.
NoteSink note_sink_from(const EnvLookup& lookup, std::string program,
                        std::string node, bool quiet);

// Returns a sink that notes each line of a text (CR, LF or both end a
// line), skipping empty ones: for what a command printed.
std::function<void(std::string_view)> note_each_line(NoteSink notes);

}  // namespace keldor
