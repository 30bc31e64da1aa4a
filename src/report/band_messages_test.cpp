/*
 * Runs the band messages against a temporary drive and a runner that records command lines, then
 * checks which messages went out, in what order and with what scratch file contents. send() does
 * the work for most tests, from settings made by band_settings() and a standing that holds only a
 * ratio.
 */
#include "report/band_messages.h"

#include <gtest/gtest.h>

#include "host/host_error.h"
#include "test_support.h"

namespace keldor {
namespace {

using testing::read_file;
using testing::RecordingRunner;
using testing::TestDrive;

Settings band_settings(float good, float close, float suspended) {
  Settings settings;
  settings.good_limit = good;
  settings.close_limit = close;
  settings.suspended_limit = suspended;
  settings.good_message = "Good ratio, thanks!";
  settings.close_message = "Close to the limit";
  settings.suspended_message = "Suspended";
  settings.sfextran_path = "C:\\SFEXTRAN.LST";
  return settings;
}

Standing with_ratio(float band_ratio) {
  Standing standing;
  standing.band_ratio = band_ratio;
  return standing;
}

struct Sent {
  std::vector<std::string> lines;
  std::vector<std::string> scratch_contents;
};

Sent send(const Settings& settings, float ratio) {
  TestDrive drive("node1");
  RecordingRunner runner;
  Sent sent;
  // The scratch file is read at the moment APPENDIT is called, when a real append would read it;
  // after the run only the last message could still be there.
  runner.action = [&](std::string_view line) {
    if (line.starts_with("APPENDIT")) {
      sent.scratch_contents.push_back(read_file(drive / "node1/APP.TXT"));
    }
  };
  send_band_messages(with_ratio(ratio), settings, drive.files(), runner);
  sent.lines = runner.lines;
  return sent;
}

TEST(BandMessagesTest, OneMessageForTheBand) {
  // 6 is past the first limit of 5 but not the second of 10, so one message goes out.
  Sent sent = send(band_settings(5, 10, 20), 6);
  EXPECT_EQ(sent.lines,
            (std::vector<std::string>{"APPENDIT APP.TXT C:\\SFEXTRAN.LST",
                                      "DEL APP.TXT"}));
  EXPECT_EQ(sent.scratch_contents,
            std::vector<std::string>{"\r\nGood ratio, thanks!\r\n"});
}

TEST(BandMessagesTest, BandsInOrderAndNoneBelowTheFirstLimit) {
  // A ratio equal to a limit is not past it, so 9999 sends nothing.
  EXPECT_TRUE(send(band_settings(9999, 9999, 9999), 9999).lines.empty());
  // 10000 is past all three limits yet sends only the last message: the first two bands also end
  // at the next limit.
  EXPECT_EQ(send(band_settings(9999, 9999, 9999), 10000).scratch_contents,
            std::vector<std::string>{"\r\nSuspended\r\n"});
  // Limits out of order: bands 1 and 3 both hold, sent in band order.
  Sent both = send(band_settings(20, 30, 5), 25);
  EXPECT_EQ(both.scratch_contents,
            (std::vector<std::string>{"\r\nGood ratio, thanks!\r\n",
                                      "\r\nSuspended\r\n"}));
  EXPECT_EQ(both.lines.size(), 4u);
}

TEST(BandMessagesTest, PathIsAppendedAsWritten) {
  Settings settings = band_settings(5, 10, 20);
  settings.sfextran_path = "D:\\SF\\X.LST > out | a & b; \"q\"";
  EXPECT_EQ(message_append_command(settings),
            "APPENDIT APP.TXT D:\\SF\\X.LST > out | a & b; \"q\"");
  settings.sfextran_path = std::string(108, 'p');  // 17 + 108 = 125
  try {
    // The ratio of 6 selects a band, so the overlong command is really attempted.
    send(settings, 6);
    ADD_FAILURE() << "an overlong line ran";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Illegal function call");
  }
}

}  // namespace
}  // namespace keldor
