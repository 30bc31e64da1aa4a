// DOS text files: reading ends at Ctrl-Z or the end, NUL bytes are ignored,
// lines end with CR (and the LF after it), every line written ends CR LF.
// Files are streamed; no read takes more than one text's worth of memory.
#pragma once

#include <string>
#include <string_view>

#include "host/drive.h"
#include "host/host_error.h"

namespace keldor {

// The longest text a read may return; a longer line or item, or a longer
// run of NUL bytes, is damaged input and fails "String too long".
inline constexpr size_t kMaxTextLength = 32767;

class TextReader {
 public:
  // Opens an existing file; fails with the open's DOS text.
  TextReader(const DosFiles& files, std::string_view dos_path);
  // Reads bytes already in memory as the file `dos_path` would read; a dry
  // run reads files this way as the run would, after its conversions.
  TextReader(std::string bytes, std::string_view dos_path);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Returns every byte up to the next CR, consuming the CR and one LF after
  // it. Fails "Input past end of file" when nothing is left.
  std::string read_line();
  // Returns one text item of a list (quotes, commas, line ends as the item
  // rules say). Fails "Input past end of file" when nothing is left.
  std::string read_text_item();
  // Returns one number item's value; a word reads as 0.
  float read_number_item();
  // Returns one number item as the text it was read from.
  std::string read_number_text();

  void close();

  // Returns how many lines the reads so far have taken: the line ends
  // consumed, and one more for a last line without one.
  int lines_read() const { return lines_ended_ + (mid_line_ ? 1 : 0); }
  // Returns the line the next read starts on, from 1.
  int line_number() const { return lines_ended_ + 1; }
  // True when the bytes read so far hold LF line ends but no CR at all.
  bool lf_only() const { return saw_lf_ && !saw_cr_; }

 private:
  int peek();  // next byte, or -1 at the end (Ctrl-Z or the physical end)
  int get();
  void fill();
  void skip_spaces();
  void end_item();
  void fail_if_at_end();
  // Fails naming the file, with a hint when its text is LF-only.
  [[noreturn]] void fail_here(Fault fault);
  void push(std::string& text, int byte);

  std::string dos_path_;
  int fd_ = -1;
  std::string memory_;  // the bytes, for a reader of bytes in memory
  size_t memory_read_ = 0;
  char buffer_[8192];
  size_t start_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  size_t ignored_nuls_ = 0;  // NULs skipped since the last byte read
  int lines_ended_ = 0;
  bool mid_line_ = false;
  bool saw_cr_ = false;
  bool saw_lf_ = false;
};

// A text file being written: created or cut to zero on open, written out
// and closed by close(), which reports the failure of any write. A file
// whose write failed is removed, so no half-written file is left.
class TextWriter {
 public:
  TextWriter(const DosFiles& files, std::string_view dos_path);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void write_text(std::string_view text) { pending_.append(text); }
  void write_line(std::string_view text) {
    pending_.append(text);
    pending_.append("\r\n");
  }
  // Writes what is pending and closes; fails "Disk full" and the like.
  void close();

 private:
  [[noreturn]] void fail_and_remove(int error_number);

  const DosFiles& files_;
  std::string dos_path_;
  int fd_ = -1;
  std::string pending_;
};

// Writes a scratch file that nodes sharing its directory take turns with:
// at `dos_path`, cut first, while `lock` (that directory's) is held; else in
// a file of the run's own beside it (DosFiles::create_own_copy), so that
// nothing another node may be writing at that moment is touched. Returns
// the DOS path written. Fails with the write's text.
std::string write_scratch(std::string_view dos_path, std::string_view bytes,
                          const DirectoryLock& lock, const DosFiles& files);

}  // namespace keldor
