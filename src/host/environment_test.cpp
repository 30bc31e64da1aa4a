#include "host/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

EnvLookup map_lookup(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(EnvironmentTest, DrivesComeFromTheirVariables) {
  DriveMap drives = drive_map_from(map_lookup({{"KELDOR_DRIVE_C", "/srv/bbs/c"},
                                               {"KELDOR_DRIVE_D", "/srv/bbs/d"},
                                               {"KELDOR_DRIVE_E", ""},
                                               {"HOME", "/home/sysop"}}));
  ASSERT_NE(drives.root('c'), nullptr);
  EXPECT_EQ(*drives.root('C'), "/srv/bbs/c");
  EXPECT_EQ(*drives.root('D'), "/srv/bbs/d");
  // A letter set empty, or not set, is the host's default for it.
  auto lookup = map_lookup({{"HOME", "/home/sysop"}});
  for (char letter : {'E', 'Z'}) {
    std::optional<std::string> fallback = default_drive_root(letter, lookup);
    if (fallback) {
      ASSERT_NE(drives.root(letter), nullptr);
      EXPECT_EQ(*drives.root(letter), *fallback);
    } else {
      EXPECT_EQ(drives.root(letter), nullptr);
    }
  }
}

TEST(EnvironmentTest, ClockReadsLocalTime) {
  LocalTime now = read_local_clock();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.microsecond, 0);
  EXPECT_LT(now.microsecond, 1000000);
}

}  // namespace
}  // namespace keldor
