/*
 * Checks reading and writing of DOS text against real files in a temporary directory that stands
 * as drive C:. The table tests pair a file's bytes with the values successive reads must return,
 * so a row also checks where each read stops. Where the kind of failure matters, its DOS text is
 * compared.
 */
#include "host/text_io.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace std::string_literals;

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TempDir;

class TextIoTest : public ::testing::Test {
 protected:
  TextIoTest() { drives_.roots['C' - 'A'] = drive_.path(); }
  DosFiles files() const { return DosFiles(drives_, drive_.path()); }
  // Writes in.txt but opens IN.TXT, so the read tests also rely on names matching whatever their
  // case. TextReader cannot be copied; returning one works because it is built in the caller's
  // place.
  TextReader reader_for(const std::string& bytes) {
    testing::write_file(drive_ / "in.txt", bytes);
    files_.emplace(files());
    return TextReader(*files_, "C:\\IN.TXT");
  }

  TempDir drive_;
  DriveMap drives_;
  std::optional<DosFiles> files_;
};

TEST_F(TextIoTest, WholeLineReads) {
  // "\x1a" and "after" are separate literals because the hex escape would take the "a" as well.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;  // then the end of the file
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\r\nlast", {"one", "last"}},
      {"\r\n\r\n", {"", ""}},
      {"a, \"b\" c\r\n", {"a, \"b\" c"}},
      {"lone\rcr\r\n", {"lone", "cr"}},
      {"lf\nonly\nfile\n", {"lf\nonly\nfile\n"}},
      {"nul\0s\r\n"s, {"nuls"}},
      {"mark\r\n\x1a"
       "after\r\n",
       {"mark"}},
      {"cut\x1a", {"cut"}},
      {"cr\r\r\n", {"cr", ""}},
  };
  for (const Case& c : cases) {
    TextReader reader = reader_for(c.bytes);
    for (const std::string& line : c.lines) {
      EXPECT_EQ(reader.read_line(), line);
    }
    // One read more must fail, which proves the listed lines used up the file. In "cr\r\r\n" the
    // first CR has no LF right after it, so the second ends an empty line.
    EXPECT_THROW(reader.read_line(), Failure) << c.bytes;
  }
}

// In "\"q\"rest" the closing quote ends the item without a comma, and "rest" is the next item.
TEST_F(TextIoTest, TextItems) {
  struct Case {
    std::string bytes;
    std::vector<std::string> items;
  } cases[] = {
      {"C:\\SF\r\n50\r\n", {"C:\\SF", "50"}},
      {"  padded  \r\nnext", {"padded", "next"}},
      {"\t tabbed\r\n", {"tabbed"}},
      {"one, two\r\nthree", {"one", "two", "three"}},
      {"\"quoted, with comma\"\r\nnext", {"quoted, with comma", "next"}},
      {"\"  kept  \"  ,x", {"  kept  ", "x"}},
      {"\"across\r\nlines\"\r\nafter", {"across\r\nlines", "after"}},
      {"\"runs to end", {"runs to end"}},
      {"\"q\"rest\r\n", {"q", "rest"}},
      {"\r\nx", {"", "x"}},
      {"a,\r\n", {"a", ""}},
  };
  for (const Case& c : cases) {
    TextReader reader = reader_for(c.bytes);
    for (const std::string& item : c.items) {
      EXPECT_EQ(reader.read_text_item(), item) << c.bytes;
    }
  }
}

// The number read takes the space after 38400, so read_line() starts at "ARQ". "word" and the
// empty line both give 0, and 9999 needs no line end.
TEST_F(TextIoTest, NumberItemsLeaveTheRestOfTheLine) {
  TextReader reader = reader_for("38400 ARQ\r\n 12,13\r\nword\r\n\r\n9999");
  EXPECT_EQ(reader.read_number_item(), 38400.0f);
  EXPECT_EQ(reader.read_line(), "ARQ");
  EXPECT_EQ(reader.read_number_item(), 12.0f);
  EXPECT_EQ(reader.read_number_item(), 13.0f);
  EXPECT_EQ(reader.read_number_item(), 0.0f);
  EXPECT_EQ(reader.read_number_item(), 0.0f);
  EXPECT_EQ(reader.read_number_item(), 9999.0f);
  try {
    reader.read_number_item();
    ADD_FAILURE() << "read past the end";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Input past end of file");
  }
}

// The first line is exactly at the limit of 32767 bytes and passes; the second fails on its byte
// 32768.
TEST_F(TextIoTest, OverlongLineFailsInBoundedMemory) {
  TextReader reader = reader_for(std::string(kMaxTextLength, 'x') + "\r\n" +
                                 std::string(kMaxTextLength + 1, 'y'));
  EXPECT_EQ(reader.read_line().size(), kMaxTextLength);
  try {
    reader.read_line();
    ADD_FAILURE() << "overlong line read";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "String too long");
  }
}

TEST_F(TextIoTest, WriterCutsAndWritesCrLf) {
  testing::write_file(drive_ / "out.txt", "old content that is longer");
  DosFiles dos = files();
  TextWriter writer(dos, "C:\\OUT.TXT");
  writer.write_line("");
  writer.write_text("a");
  writer.write_line("b");
  writer.close();
  EXPECT_EQ(testing::read_file(drive_ / "out.txt"), "\r\nab\r\n");
  // With nothing written the file still ends up empty: the cut does not depend on there being
  // text.
  TextWriter empty(dos, "C:\\OUT.TXT");
  empty.close();
  EXPECT_EQ(testing::read_file(drive_ / "out.txt"), "");
}

}  // namespace
}  // namespace keldor
