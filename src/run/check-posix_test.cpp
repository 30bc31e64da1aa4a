#include <gtest/gtest.h>

#include <cerrno>

#include "run/check.h"

namespace keldor {
namespace {

// keldor-door's options file, read as the door reads it: the one the door
// names in KELDOR_DOOR_CONFIG, else the default.
TEST(CheckTest, TheDoorsOptionsFileIsCheckedLineByLine) {
  struct Case {
    std::vector<std::string> env;
    SysopFile file;
    Verdict verdict;
    std::string text;
  } cases[] = {
      {{},
       {0, "", "drive-c /srv/c\nkeep-lf\n"},
       Verdict::kOk,
       "options file /etc/door.conf gives --drive-c /srv/c --keep-lf (the "
       "command line goes over them)"},
      {{"KELDOR_DOOR_CONFIG=/srv/other.conf"},
       {0, "", "# nothing yet\n"},
       Verdict::kOk,
       "options file /srv/other.conf gives nothing (the command line goes "
       "over them)"},
      {{},
       {ENOENT, "", ""},
       Verdict::kOk,
       "options file /etc/door.conf does not exist: keldor-door takes its "
       "options from its command line and the environment"},
      {{"KELDOR_DOOR_CONFIG=none"},
       {0, "", "logs /l\n"},
       Verdict::kOk,
       "keldor-door read no options file"},
      {{},
       {0, "", "logs /l\n"},
       Verdict::kFailure,
       "/etc/door.conf line 1: unknown argument: --logs: keldor-door would "
       "not run"},
      {{},
       {0, "/etc/door.conf is user 1001's, who may change it", ""},
       Verdict::kFailure,
       "the options file /etc/door.conf is not read, since another user may "
       "change it: /etc/door.conf is user 1001's, who may change it: no run "
       "(make it and its directories root's, written by root alone: chown "
       "root: /etc/door.conf && chmod 644 /etc/door.conf)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CheckHost host;
    host.env = lookup_in(c.env);
    host.current_dir = "/srv/bbs/node1";
    host.lockless_file_system = [](const std::string&) {
      return std::optional<std::string>();
    };
    host.default_door_config = "/etc/door.conf";
    host.read_door_config = [&c](const std::string&) { return c.file; };
    std::vector<Finding> findings = check_set_up(host);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].verdict, c.verdict);
    EXPECT_EQ(findings[0].text, c.text);
  }
}

}  // namespace
}  // namespace keldor
