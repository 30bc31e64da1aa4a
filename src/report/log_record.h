// The transfer-log record: five DOS text lines about the caller, written to
// a scratch file and appended to the BBS's log by APPENDIT.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "caller/caller_record.h"
#include "caller/standing.h"
#include "console/numbers.h"
#include "host/drive.h"
#include "host/process.h"

namespace keldor {

inline constexpr const char* kVersionText = "1.04c";
inline constexpr const char* kLogScratchPath = "c:\\trash\\tmp.tmp";
inline constexpr const char* kLogPath = "c:\\tools\\tarvine.log";

// Returns the line each program's --version prints, line end and all:
// "keldor-door 1.04c (package 1.04c+1)", the program's own version and the
// package's, which names the build.
std::string version_line(std::string_view program);

// Returns the record's five lines, without their line ends; `now` gives the
// current time in line 2.
std::array<std::string, 5> log_record_lines(const CallerRecord& caller,
                                            const Standing& standing,
                                            std::string_view date_text,
                                            const LocalTime& now);

// Returns "appendit SCRATCH c:\tools\tarvine.log" for a scratch file.
std::string log_append_command(std::string_view scratch_path);

// Writes the record to the scratch file, then runs the append and the
// delete. Other nodes' runs wait for this one's sequence to end, so no
// record is lost or doubled; a run that cannot have the scratch
// directory's lock writes a scratch file of its own instead, beside the
// shared one, and appends and deletes that. Fails with the scratch file's
// text before any command runs.
void append_log_record(const CallerRecord& caller, const Standing& standing,
                       std::string_view date_text, const LocalTime& now,
                       const DosFiles& files, CommandRunner& runner);

}  // namespace keldor
