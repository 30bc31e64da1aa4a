#include "keldor_report/name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace keldor {
namespace {

CallerLine& named(NameTable& table, std::string_view name) {
  return table.named(name, table.hash_of(name));
}

// Only A to Z are the same as a to z: the neighbours of each range, and
// code page 437's letters with their high bit set, stay apart, whether the
// byte falls among eight read at once or in a name's last few.
TEST(NameTableTest, OnlyAToZFold) {
  struct Case {
    const char* one;
    const char* other;
    bool same;
  } cases[] = {
      {"A", "a", true},  {"Z", "z", true},        {"@", "`", false},
      {"[", "{", false}, {"\xc1", "\xe1", false}, {"\x8e", "\x84", false},
      {"M", "m", true},  {"\x80", "\xa0", false},
  };
  for (size_t before : {0, 5, 8, 13}) {
    for (const Case& c : cases) {
      const std::string pad(before, 'q');
      const std::string one = pad + c.one + "xy";
      const std::string other = pad + c.other + "xy";
      SCOPED_TRACE(testing::Message() << before << " " << one);
      NameTable table({7, 11});
      CallerLine& first = named(table, one);
      EXPECT_EQ(&named(table, other) == &first, c.same);
      EXPECT_EQ(&named(table, one), &first);
    }
  }
}

// However the table grows, each caller is found again by any case of its
// name, stays where it was, and is handed over in the order first named.
TEST(NameTableTest, CallersAreFoundAgainAsTheTableGrows) {
  NameTable table({0x1234, 0x5678});
  std::vector<const CallerLine*> places;
  for (int i = 0; i < 20000; ++i) {
    CallerLine& caller = named(table, "Caller " + std::to_string(i));
    EXPECT_EQ(caller.calls, 0);
    caller.calls = i + 1;
    places.push_back(&caller);
  }
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "CALLER " + std::to_string(i);
    ASSERT_EQ(&named(table, name), places[i]) << name;
  }
  EXPECT_EQ(places[42]->name(), "Caller 42");
  LogReport report;
  std::move(table).take(report);
  ASSERT_EQ(report.callers.size(), 20000u);
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(report.callers[i].calls, i + 1);
    ASSERT_EQ(report.callers[i].name(), "Caller " + std::to_string(i));
  }
}

// Names compare byte by byte in one case, as unsigned numbers, a name
// before a longer one it starts: wherever the first difference falls,
// among eight bytes read at once or in the last few, and whatever the
// lengths.
TEST(NameTableTest, BeforeFoldedOrdersAsBytesInOneCase) {
  auto folded = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  };
  auto expected = [&](const std::string& one, const std::string& other) {
    for (size_t i = 0; i < std::min(one.size(), other.size()); ++i) {
      const int mine = folded(one[i]);
      const int theirs = folded(other[i]);
      if (mine != theirs) return mine < theirs;
    }
    return one.size() < other.size();
  };
  for (size_t size = 1; size <= 18; ++size) {
    const std::string base(size, 'm');
    for (size_t at = 0; at < size; ++at) {
      for (char c : {'M', 'a', 'Z', 'z', '\x81', '\xe1'}) {
        std::string changed = base;
        changed[at] = c;
        // Differing here, and again later the other way.
        std::string both_ways = base;
        both_ways[at] = 'n';
        if (at + 1 < size) both_ways.back() = '\x01';
        for (const std::string& other :
             {base, base.substr(0, at), base + "m", changed + "A", both_ways}) {
          SCOPED_TRACE(testing::Message() << changed << " " << other);
          EXPECT_EQ(before_folded(changed, other), expected(changed, other));
          EXPECT_EQ(before_folded(other, changed), expected(other, changed));
        }
      }
    }
  }
}

}  // namespace
}  // namespace keldor
