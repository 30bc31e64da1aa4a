#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/notes.h"
#include "test_support.h"

namespace keldor {
namespace {

// The notes are the only trace of much that goes wrong: a notes file that
// opens but does not take a note whole (a full disk, a size limit, a FIFO
// whose reader has stopped reading) sends it to the fallback file, with
// the reason, and a stalled FIFO costs the run one bounded wait, not one
// for each note.
TEST(NotesTest, ANoteTheNotesFileDoesNotTakeGoesToTheFallbackFile) {
  testing::TempDir dir;
  auto sink_to = [&](const std::string& notes) {
    return note_sink_from(
        lookup_in({"KELDOR_NOTES=" + notes, "HOME=" + dir.path()}), "keldor",
        "/node1", true);
  };
  auto fallback = [&] { return testing::read_file(dir / ".keldor/notes.log"); };
  // Past its size limit, as a full disk is.
  testing::write_file(dir / "full.log", std::string(4096, 'n'));
  EXPECT_TRUE(testing::with_file_size_limit(4096, [&] {
    sink_to(dir / "full.log")("the lock on c:\\trash was not had");
    std::string kept = fallback();
    return kept.find("the notes file " + (dir / "full.log") +
                     " cannot be written") != std::string::npos &&
           kept.find("the lock on c:\\trash was not had") != std::string::npos;
  })) << fallback();
  std::filesystem::remove_all(dir / ".keldor");
  // A FIFO whose reader takes one page and no more.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  NoteSink notes = sink_to(dir / "fifo");
  for (int i = 0; i < 12; ++i) {
    notes("note " + std::to_string(i) + " " + std::string(1000, 'x'));
  }
  ::close(reader);
  std::string kept = fallback();
  EXPECT_NE(
      kept.find("the notes file " + (dir / "fifo") + " cannot be written"),
      std::string::npos)
      << kept;
  for (int i = 6; i < 12; ++i) {
    EXPECT_NE(kept.find("note " + std::to_string(i) + " "), std::string::npos)
        << i;
  }
}

}  // namespace
}  // namespace keldor
