#include "host/text_io.h"

#include "console/numbers.h"
#include "host/host_error.h"

namespace keldor {
namespace {

constexpr int kCtrlZ = 0x1A;

}  // namespace

TextReader::TextReader(const DosFiles& files, std::string_view dos_path)
    : dos_path_(dos_path), fd_(files.open_for_reading(dos_path)) {}

TextReader::TextReader(std::string bytes, std::string_view dos_path)
    : dos_path_(dos_path), memory_(std::move(bytes)) {}

void TextReader::fail_here(Fault fault) {
  Failure failure(fault);
  if (fault == Fault::kInputPastEnd && lf_only()) {
    failure.hint("its lines end in LF only; DOS text needs CR LF");
  }
  throw failure.about(dos_path_);
}

TextReader::~TextReader() {
  if (fd_ >= 0) close_file(fd_);
}

void TextReader::close() {
  if (fd_ >= 0) close_file(fd_);
  fd_ = -1;
  at_end_ = true;
}

void TextReader::fill() {
  while (start_ == end_ && !at_end_) {
    size_t got = 0;
    if (fd_ < 0) {
      got = memory_.copy(buffer_, sizeof buffer_, memory_read_);
      memory_read_ += got;
    } else {
      try {
        got = read_some(fd_, buffer_, sizeof buffer_);
      } catch (const Failure& failure) {
        fail_here(failure.fault());
      }
    }
    if (got == 0) {
      at_end_ = true;
      return;
    }
    start_ = 0;
    end_ = got;
  }
}

int TextReader::peek() {
  for (;;) {
    fill();
    if (start_ == end_) return -1;
    unsigned char byte = static_cast<unsigned char>(buffer_[start_]);
    if (byte == 0) {
      // NULs are ignored, but an endless run of them (a device, a damaged
      // file) must not keep a read going for ever.
      if (++ignored_nuls_ > kMaxTextLength) fail_here(Fault::kStringTooLong);
      ++start_;
      continue;
    }
    if (byte == kCtrlZ) {
      // Nothing after the end-of-file mark is ever read.
      start_ = end_;
      at_end_ = true;
      return -1;
    }
    return byte;
  }
}

int TextReader::get() {
  int byte = peek();
  if (byte >= 0) {
    ++start_;
    ignored_nuls_ = 0;
    mid_line_ = true;
    if (byte == '\r') saw_cr_ = true;
    if (byte == '\n') saw_lf_ = true;
  }
  return byte;
}

void TextReader::push(std::string& text, int byte) {
  if (text.size() >= kMaxTextLength) fail_here(Fault::kStringTooLong);
  text.push_back(static_cast<char>(byte));
}

void TextReader::fail_if_at_end() {
  if (peek() < 0) fail_here(Fault::kInputPastEnd);
}

void TextReader::skip_spaces() {
  while (peek() == ' ') get();
}

void TextReader::end_item() {
  skip_spaces();
  int next = peek();
  if (next == ',') {
    get();
  } else if (next == '\r') {
    get();
    if (peek() == '\n') get();
    ++lines_ended_;
    mid_line_ = false;
  }
}

std::string TextReader::read_line() {
  fail_if_at_end();
  std::string line;
  for (;;) {
    // The bytes up to the next one that means more than itself (CR, NUL,
    // the end-of-file mark) taken in one piece, as get would take each.
    size_t plain = start_;
    while (plain < end_ && buffer_[plain] != '\r' && buffer_[plain] != '\0' &&
           buffer_[plain] != kCtrlZ) {
      ++plain;
    }
    if (plain > start_) {
      const std::string_view piece(buffer_ + start_, plain - start_);
      if (line.size() + piece.size() > kMaxTextLength) {
        fail_here(Fault::kStringTooLong);
      }
      line.append(piece);
      start_ = plain;
      ignored_nuls_ = 0;
      mid_line_ = true;
      saw_lf_ = saw_lf_ || piece.find('\n') != std::string_view::npos;
    }
    const int byte = get();
    if (byte < 0) break;
    if (byte == '\r') {
      if (peek() == '\n') get();
      ++lines_ended_;
      mid_line_ = false;
      break;
    }
    push(line, byte);
  }
  return line;
}

std::string TextReader::read_text_item() {
  skip_spaces();
  fail_if_at_end();
  std::string item;
  if (peek() == '"') {
    get();
    for (int byte = get(); byte >= 0 && byte != '"'; byte = get()) {
      push(item, byte);
    }
  } else {
    for (int byte = peek(); byte >= 0 && byte != ',' && byte != '\r';
         byte = peek()) {
      push(item, get());
    }
    size_t first = item.find_first_not_of(" \t");
    item.erase(0, first == std::string::npos ? item.size() : first);
    size_t last = item.find_last_not_of(' ');
    item.erase(last == std::string::npos ? 0 : last + 1);
  }
  end_item();
  return item;
}

float TextReader::read_number_item() {
  return number_value(read_number_text());
}

std::string TextReader::read_number_text() {
  skip_spaces();
  fail_if_at_end();
  std::string item;
  for (int byte = peek();
       byte >= 0 && byte != ' ' && byte != ',' && byte != '\r'; byte = peek()) {
    push(item, get());
  }
  end_item();
  return item;
}

TextWriter::TextWriter(const DosFiles& files, std::string_view dos_path)
    : files_(files),
      dos_path_(dos_path),
      fd_(files.open_for_writing(dos_path)) {}

void TextWriter::fail_and_remove(int error_number) {
  if (fd_ >= 0) close_file(fd_);
  fd_ = -1;
  try {
    files_.remove(dos_path_);
  } catch (const Failure&) {
  }
  throw Failure(fault_from_host_error(error_number, HostOp::kWrite))
      .about(dos_path_);
}

TextWriter::~TextWriter() {
  if (fd_ >= 0) close_file(fd_);
}

void TextWriter::close() {
  if (fd_ < 0) return;
  int error_number = write_all_and_close(fd_, pending_);
  fd_ = -1;
  pending_.clear();
  if (error_number != 0) fail_and_remove(error_number);
}

std::string write_scratch(std::string_view dos_path, std::string_view bytes,
                          const DirectoryLock& lock, const DosFiles& files) {
  if (lock.held()) {
    TextWriter scratch(files, dos_path);
    scratch.write_text(bytes);
    scratch.close();
    return std::string(dos_path);
  }
  std::string own;
  try {
    own = files.create_own_copy(dos_path, bytes);
  } catch (const Failure& failure) {
    // The sysop knows the scratch file by its own name.
    throw Failure(failure.fault()).about(dos_path);
  }
  if (lock.given_up()) {
    files.note("writing " + own + ", a scratch file of this run's own, in " +
               "place of " + std::string(dos_path));
  }
  return own;
}

}  // namespace keldor
