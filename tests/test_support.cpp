#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace keldor::testing {

TempDir::TempDir() {
  static std::mt19937_64 names(std::random_device{}());
  for (;;) {
    std::filesystem::path made = std::filesystem::temp_directory_path() /
                                 ("keldor-test-" + std::to_string(names()));
    if (std::filesystem::create_directory(made)) {
      path_ = std::filesystem::canonical(made).string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests may leave read-only directories behind; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       !error && it != std::filesystem::recursive_directory_iterator();
       it.increment(error)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  }
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + "/" + relative;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool file_exists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    // A file a test made unreadable is read all the same, and its mode put
    // back: not as root, the test and the run are its owner.
    namespace fs = std::filesystem;
    fs::perms mode = entry.status().permissions();
    bool unreadable = !std::ifstream(entry.path(), std::ios::binary);
    if (unreadable) fs::permissions(entry.path(), mode | fs::perms::owner_read);
    files[fs::relative(entry.path(), root).string()] =
        read_file(entry.path().string());
    if (unreadable) fs::permissions(entry.path(), mode);
  }
  return files;
}

std::string dos_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace keldor::testing

namespace keldor::testing {

DriveMap c_only(const std::string& root) {
  DriveMap drives;
  drives.roots['C' - 'A'] = root;
  return drives;
}

TestDrive::TestDrive(const std::string& current)
    : files_(c_only(dir_.path()),
             current.empty() ? dir_.path() : dir_ / current) {
  if (!current.empty()) std::filesystem::create_directories(dir_ / current);
}

std::string door_sys(const std::vector<std::pair<int, std::string>>& lines,
                     int line_count) {
  std::vector<std::string> all;
  for (int i = 1; i <= line_count; ++i)
    all.push_back("line" + std::to_string(i));
  for (const auto& [number, text] : lines) {
    if (number <= line_count) all[number - 1] = text;
  }
  return dos_lines(all);
}

}  // namespace keldor::testing

#include "host/host_error.h"

namespace keldor::testing {

std::string row_text(const TextConsole& console, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(console.cell(row, column).character));
  }
  return text;
}

std::string without_note_stamps(const std::string& notes) {
  // "2026-12-24 06:26:56 " is 20 bytes; the program's name runs to "[".
  auto stamped = [](std::string_view line) {
    static constexpr std::string_view kShape = "####-##-## ##:##:## ";
    if (line.size() < kShape.size()) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
      bool digit = line[i] >= '0' && line[i] <= '9';
      if (kShape[i] == '#' ? !digit : line[i] != kShape[i]) return false;
    }
    return true;
  };
  std::string out;
  std::istringstream lines(notes);
  std::string line;
  while (std::getline(lines, line)) {
    size_t open = line.find('[');
    size_t close = line.find(']', open);
    if (stamped(line) && open != std::string::npos &&
        close != std::string::npos &&
        line.find_first_not_of("0123456789", open + 1) == close) {
      line = line.substr(20, open - 20) + line.substr(close + 1);
    }
    out += line + "\n";
  }
  return out;
}

std::string failure_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.text();
  }
  return "no failure";
}

std::string failure_line(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.line();
  }
  return "no failure";
}

std::string sample_settings(const std::string& sfextran) {
  return dos_lines({"C:\\SF", "50", "C:\\TOOLS\\TARVINE.LOG", "5", "Good ratio",
                    "10", "Close ratio", "20", "Suspended", sfextran});
}

std::string sample_caller(const std::string& uploads,
                          const std::string& downloads) {
  return door_sys({{2, "38400"},
                   {10, "JOHN Q. PUBLIC"},
                   {11, "SPRINGFIELD, IL"},
                   {12, "555-1234"},
                   {28, uploads},
                   {29, downloads},
                   {44, "14:05"}});
}

bool is_sample_records(std::string_view text, int count) {
  // '#' stands for any digit.
  static const std::string kRecord =
      "\r\n##/##  On: 14:05 / Cur: ##:##\r\n"
      "JOHN Q. PUBLIC,  From: SPRINGFIELD, IL\r\n"
      "U/l D/l Ratio = 1:12          KELDOR v1.04c\r\n\r\n";
  if (count < 0 || text.size() != kRecord.size() * static_cast<size_t>(count))
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char want = kRecord[i % kRecord.size()];
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (want == '#' ? !digit : text[i] != want) return false;
  }
  return true;
}

}  // namespace keldor::testing
