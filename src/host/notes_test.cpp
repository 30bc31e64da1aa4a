#include "host/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldor {
namespace {

TEST(NotesTest, NotesSayWhenWhichProgramAndWhichNode) {
  LocalTime now{2026, 12, 24, 6, 26, 56, 999999, 0};
  EXPECT_EQ(note_line(now, "keldor", 14556, "/srv/bbs/node2",
                      "Path not found: C:\\TOOLS\\TARVINE.LOG"),
            "2026-12-24 06:26:56 keldor[14556] node /srv/bbs/node2: Path not "
            "found: C:\\TOOLS\\TARVINE.LOG");
  EXPECT_EQ(note_line(now, "keldor-door", 7, "", "unknown argument: -x"),
            "2026-12-24 06:26:56 keldor-door[7]: unknown argument: -x");
  // What a command printed becomes one note a line.
  std::vector<std::string> notes;
  note_each_line([&](std::string_view line) { notes.emplace_back(line); })(
      "Path not found: x\r\n\r\nBad command or file name\nlast");
  EXPECT_EQ(notes,
            (std::vector<std::string>{"Path not found: x",
                                      "Bad command or file name", "last"}));
}

}  // namespace
}  // namespace keldor
