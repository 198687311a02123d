#include "uikit/strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/gui/dialogs.h"
#include "platform/thread.h"

namespace {

using uikit::CharRange;
using uikit::CharsOf;
using uikit::StringManager;
using uikit::TCharSet;

const TCharSet kControlAndBlank = CharRange(0, 32);
const TCharSet kBlankDot = CharsOf(" .");

struct TrimCase {
  const char* text;
  const char* expected;
};

TEST(StringManagerTest, TrimCharsRemovesSetMembersFromBothEnds) {
  const TrimCase cases[] = {
      {"  abc  ", "abc"}, {"\t\r\nabc\x01", "abc"}, {"a b", "a b"}, {"", ""}, {"   ", ""}, {"abc", "abc"},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(StringManager().TrimChars(c.text, kControlAndBlank), c.expected) << c.text;
  // Bytes above 127 count by their code.
  EXPECT_EQ(StringManager().TrimChars("\xA0x\xA0", CharRange(0xA0, 0xA0)), "x");
}

TEST(StringManagerTest, TrimCharsOnWideTextIgnoresCharactersAbove255) {
  EXPECT_EQ(StringManager().TrimChars(std::u16string(u" \u20ACx\u20AC \t"), kControlAndBlank), u"\u20ACx\u20AC");
  EXPECT_EQ(StringManager().TrimChars(std::u16string(u"\x0100"), CharRange(0, 255)), u"\x0100");
}

struct WordCase {
  const char* text;
  const char* first;
  const char* last;
};

TEST(StringManagerTest, FirstAndLastWord) {
  const WordCase cases[] = {
      {"Zone 7", "Zone", "7"},       {"  lead. trail..", "lead", "trail"}, {"one", "one", "one"},
      {"", "", ""},                  {" . ", "", ""},                       {"a.b c", "a", "c"},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(StringManager().FirstWord(c.text, kBlankDot), c.first) << c.text;
    EXPECT_EQ(StringManager().LastWord(c.text, kBlankDot), c.last) << c.text;
  }
}

TEST(StringManagerTest, IsAllDigits) {
  const std::pair<const char*, bool> cases[] = {{"0", true}, {"0123456789", true}, {"", false},
                                                {"12a", false}, {" 1", false}, {"-1", false}};
  for (auto [text, expected] : cases) EXPECT_EQ(StringManager().IsAllDigits(text), expected) << text;
}

TEST(StringManagerTest, LastPosIsOneBasedAndZeroWhenAbsent) {
  struct Case {
    const char* part;
    const char* text;
    int32_t expected;
  } cases[] = {{"7", "7 and 7", 7}, {"ab", "abab", 3}, {"x", "abc", 0}, {"", "abc", 0}, {"abc", "ab", 0}};
  for (const Case& c : cases) EXPECT_EQ(StringManager().LastPos(c.part, c.text), c.expected) << c.part;
}

TEST(StringManagerTest, PadLeft) {
  struct Case {
    const char* text;
    int32_t width;
    const char* expected;
  } cases[] = {{"12", 4, "0012"}, {"12345", 3, "12345"}, {"123", 3, "123"}, {"", 2, "00"}, {"5", 0, "5"},
               {"5", -3, "5"}};
  for (const Case& c : cases) EXPECT_EQ(StringManager().PadLeft(c.text, c.width, '0'), c.expected) << c.text;
}

TEST(TimeFormatTest, TwelveAndTwentyFourHourFormats) {
  const std::pair<const char*, bool> cases[] = {
      {"%H:%M:%S", true}, {"%T", true},       {"%R", true},           {"%k:%M", true},
      {"%I:%M:%S %p", false}, {"%r", false},  {"%l:%M %p", false},    {"%OI:%M", false},
      {"%Y-%m-%d", true}, {"", true},         {"%%I", true},
  };
  for (auto [format, expected] : cases) EXPECT_EQ(uikit::TimeFormatIs24Hour(format), expected) << format;
}

TEST(TimeFormatTest, TheCLocaleUsesTheTwentyFourHourClock) {
  const char* old = std::getenv("LC_ALL");
  std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  EXPECT_TRUE(uikit::Is24HourTimeFormat());
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

std::string ThreadComm(uint32_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/comm";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  char buf[64] = {};
  std::fgets(buf, sizeof buf, f);
  std::fclose(f);
  std::string s(buf);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(SetThreadNameTest, NamesTheGivenThreadAndNeverFails) {
  uint32_t tid = 0;
  std::string seen;
  std::thread t([&] {
    tid = platform::GetCurrentThreadId();
    uikit::SetThreadName("LatticeTrees - worker", 0);
    seen = ThreadComm(tid);
  });
  t.join();
  EXPECT_EQ(seen, "LatticeTrees - ");  // the system keeps 15 characters
  EXPECT_NO_THROW(uikit::SetThreadName("nobody", 0x7FFFFFF0));
}

TEST(AppMessageBoxTest, GoesThroughTheDialogSeamWithForegroundFlag) {
  platform::gui::TScriptedDialogs dialogs;
  platform::gui::TDialogServiceScope scope(&dialogs);
  dialogs.AnswerBox(platform::gui::IDYES);
  int32_t r = uikit::AppMessageBox(0, "Delete", "Delete the selected nodes?",
                                   platform::gui::MB_YESNO | platform::gui::MB_ICONQUESTION);
  EXPECT_EQ(r, 6);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Caption, "Delete");
  EXPECT_EQ(dialogs.Boxes[0].Text, "Delete the selected nodes?");
  EXPECT_EQ(dialogs.Boxes[0].Flags & platform::gui::MB_SETFOREGROUND, platform::gui::MB_SETFOREGROUND);
  EXPECT_EQ(dialogs.Boxes[0].Flags & 0xFF, platform::gui::MB_YESNO | platform::gui::MB_ICONQUESTION);
  // Unanswered: the default button of MB_YESNO.
  EXPECT_EQ(uikit::AppMessageBox(0, "c", "t", platform::gui::MB_YESNO), platform::gui::IDYES);
}

}  // namespace
