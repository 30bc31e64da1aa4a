#include "host/command_program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/process.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::file_exists;
using testing::TempDir;
using testing::write_file;

// keldor-command's process on a temporary drive C:, with a program
// directory on its search path, keeping what it writes, the program it
// would become and the appendit it would do here.
class CommandProcessTest : public ::testing::Test {
 protected:
  int run(std::vector<std::string> arguments) {
    return keldor_command({.arguments = std::move(arguments),
                           .env = lookup_in({"KELDOR_DRIVE_C=" + (top_ / "c"),
                                             "PATH=" + (top_ / "bin")}),
                           .current_dir = top_ / "c",
                           .own_appendit = program_in(top_ / "bin", "appendit"),
                           .replace_process =
                               [this](const std::string& program,
                                      const std::vector<std::string>& words) {
                                 replaced_ = program;
                                 replaced_words_ = words;
                                 return 2;
                               },
                           .appendit =
                               [this](const std::vector<std::string>& arguments,
                                      const EnvLookup&) {
                                 appendit_arguments_ = arguments;
                                 return 7;
                               },
                           .write =
                               [this](int fd, std::string_view bytes) {
                                 EXPECT_EQ(fd, kStandardOutput);
                                 printed_ += bytes;
                                 return true;
                               }});
  }

  void install(const std::string& name) {
    std::string path = program_in(top_ / "bin", name);
    write_file(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  TempDir top_;
  std::string printed_;
  std::string replaced_;
  std::vector<std::string> replaced_words_;
  std::optional<std::vector<std::string>> appendit_arguments_;
};

TEST_F(CommandProcessTest, ABuiltInCommandIsDoneHere) {
  write_file(top_ / "c/trash/tmp.tmp", "x");
  EXPECT_EQ(run({"/C", "DEL C:\\TRASH\\TMP.TMP"}), 0);
  EXPECT_FALSE(file_exists(top_ / "c/trash/tmp.tmp"));
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(run({"/C", "DEL C:\\TRASH\\TMP.TMP"}), 1);
  EXPECT_EQ(printed_, "File not found\r\n");
  EXPECT_EQ(replaced_, "");
}

TEST_F(CommandProcessTest, TheAppenditBesideItIsDoneInThisProcess) {
  install("appendit");
  EXPECT_EQ(run({"/C", "appendit c:\\trash\\tmp.tmp c:\\tools\\tarvine.log"}),
            7);
  EXPECT_EQ(appendit_arguments_,
            (std::vector<std::string>{"c:\\trash\\tmp.tmp",
                                      "c:\\tools\\tarvine.log"}));
  EXPECT_EQ(replaced_, "");
  EXPECT_EQ(printed_, "");
}

TEST_F(CommandProcessTest, AnyOtherProgramTakesItsPlaceOrIsABadCommand) {
  install("sort");
  EXPECT_EQ(run({"/C", "sort /R c:\\list.txt"}), 1);
  EXPECT_EQ(replaced_, program_in(top_ / "bin", "sort"));
  EXPECT_EQ(replaced_words_,
            (std::vector<std::string>{"sort", "/R", "c:\\list.txt"}));
  EXPECT_EQ(printed_, "Bad command or file name\r\n");
  EXPECT_EQ(appendit_arguments_, std::nullopt);
}

}  // namespace
}  // namespace keldor
