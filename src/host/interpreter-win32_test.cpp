#include <gtest/gtest.h>

#include <filesystem>

#include "host/dos_path.h"
#include "host/interpreter.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::TestDrive;
using testing::write_file;

// Windows runs any file named .EXE, run bit or not, so a file a caller
// uploads to the node's directory is a program: the search never looks
// there, however PATH names the current directory.
TEST(InterpreterTest, NeverRunsAProgramFromTheCurrentDirectory) {
  TestDrive drive("node");
  write_file(drive / "node/APPENDIT.EXE", "MZ");
  write_file(drive / "bin/appendit.exe", "MZ");
  std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(drive / "node");
  std::string bin = drive / "bin";
  for (const std::string& path :
       std::vector<std::string>{"", ";", ".", "../node", ".;" + bin}) {
    std::optional<std::string> found = find_program("appendit", path);
    if (path.ends_with("bin")) {
      ASSERT_TRUE(found) << path;
      EXPECT_EQ(host_file_name(*found), "appendit.exe");
    } else {
      EXPECT_EQ(found, std::nullopt) << path;
    }
  }
  std::filesystem::current_path(was);
  ASSERT_TRUE(program_named_in("appendit", drive / "node"));
}

}  // namespace
}  // namespace keldor
