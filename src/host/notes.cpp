#include "host/notes.h"

#include <memory>

#include "host/host_error.h"

namespace keldor {

std::string note_line(const LocalTime& now, std::string_view program, int pid,
                      std::string_view node, std::string_view text) {
  std::string date = clock_date(now);
  std::string time = zero_padded(now.hour, 2) + ":" +
                     zero_padded(now.minute, 2) + ":" +
                     zero_padded(now.second, 2);
  return date.substr(6, 4) + "-" + date.substr(0, 5) + " " + time + " " +
         std::string(program) + "[" + std::to_string(pid) + "]" +
         (node.empty() ? "" : " node " + std::string(node)) + ": " +
         std::string(text);
}

NoteSink note_sink_from(const EnvLookup& lookup, std::string program,
                        std::string node, bool quiet) {
  std::optional<std::string> where = lookup("KELDOR_NOTES");
  if (!where || where->empty()) where = quiet ? "syslog" : "";
  if (where->empty()) {
    return [program](std::string_view text) {
      write_without_hanging(kStandardError,
                            program + ": " + std::string(text) + "\n");
    };
  }
  // Notes never vanish: what the system log or the file will not take is
  // written to the fallback file, which says why once, where it starts.
  auto said_why = std::make_shared<bool>(false);
  auto to_fallback = [program, node, said_why,
                      fallback = fallback_notes_file(lookup)](
                         std::string_view text, const std::string& why) {
    const std::string reason = why + "; its notes are written here";
    std::string why_line;
    if (!*said_why) {
      *said_why = true;
      why_line =
          note_line(read_local_clock(), program, process_id(), node, reason) +
          "\n";
    }
    append_to_fallback_notes(
        fallback,
        note_line(read_local_clock(), program, process_id(), node, text) + "\n",
        why_line, reason);
  };
  if (*where == "syslog") {
    return [program, node, to_fallback](std::string_view text) {
      if (!note_to_system_log(program, node, text)) {
        to_fallback(text, "the system log takes no notes");
      }
    };
  }
  return [path = *where, program, node, to_fallback](std::string_view text) {
    if (int error = append_to_file(path, note_line(read_local_clock(), program,
                                                   process_id(), node, text) +
                                             "\n")) {
      to_fallback(text, "the notes file " + path + " cannot be written (" +
                            host_error_text(error) + ")");
    }
  };
}

std::function<void(std::string_view)> note_each_line(NoteSink notes) {
  return [notes = std::move(notes)](std::string_view text) {
    while (!text.empty()) {
      size_t end = text.find_first_of("\r\n");
      std::string_view line = text.substr(0, end);
      if (!line.empty()) notes(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  };
}

}  // namespace keldor
