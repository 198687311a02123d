#include "kestrel/core/selections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/kestrel/audiolayouts.h"

namespace {

void Fill(ostrel::TLanguageSet& set, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto entry = std::make_unique<ostrel::TLanguageSelection>();
    entry->Name = name;
    entry->Selected = 1;
    set.Add(std::move(entry));
  }
}

std::string Selected(const ostrel::TLanguageSet& set) {
  std::string out;
  for (int32_t i = 0; i < set.Count(); ++i) out += set.GetSelection(i)->Selected ? '1' : '0';
  return out;
}

TEST(LanguageChoice, EnglishIsPreselectedElseTheFirst) {
  struct Case {
    std::vector<std::string> Names;
    const char* Expected;
  };
  const Case cases[] = {
      {{"Deutsch", "English", "Francais"}, "010"},
      {{"US english", "Deutsch", "ENGLISH (UK)"}, "101"},
      {{"Deutsch", "Francais"}, "10"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    ostrel::TLanguageSet set;
    Fill(set, c.Names);
    kestrel::PreselectLanguages(set);
    EXPECT_EQ(Selected(set), c.Expected);
  }
}

TEST(LanguageChoice, AChoiceLeavesExactlyOneSelected) {
  ostrel::TLanguageSet set;
  Fill(set, {"US english", "Deutsch", "ENGLISH (UK)"});
  kestrel::PreselectLanguages(set);
  EXPECT_TRUE(kestrel::ChooseLanguage(set, 1));
  EXPECT_EQ(Selected(set), "010");
  EXPECT_FALSE(kestrel::ChooseLanguage(set, 3));
  EXPECT_EQ(Selected(set), "010");
}

using kestreltest::AudioLayout;

TEST(AudioChoice, ADifferentLanguageOrANewerVersionIsPreselected) {
  ostrel::TAudioLayoutList list;
  list.FChoice = 1;
  list.Add(AudioLayout({{1, {1, 2, 0}}, {2, {1, 2, 0}}, {3, {1, 1, 0}}, {4, {1, 2, 0}}}));
  list.Add(AudioLayout({{1, {1, 1, 9}}, {9, {1, 3, 0}}, {3, {1, 2, 0}}, {4, {1, 2, 0}}}));
  const std::vector<kestrel::TRowObject> rows = kestrel::PreselectAudioSections(list);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(list.FChoice, 0) << "the read-flash flag is cleared";
  const bool expected[] = {true, true, false, false};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].Checked, expected[i]) << i;
    EXPECT_EQ(list.GetAudioInfo(0)->FLanguages.GetLanguage(int32_t(i))->FChosen, expected[i] ? 1 : 0) << i;
  }
  EXPECT_EQ(kestrel::AudioVersionText(rows[1].ModuleVersion), "1.03.000");
  EXPECT_EQ(rows[0].FileName, "Section 1");

  std::vector<kestrel::TRowObject> changed = rows;
  changed[0].Checked = false;
  changed[3].Checked = true;
  kestrel::ApplyAudioSelection(list, changed);
  EXPECT_EQ(list.GetAudioInfo(0)->FLanguages.GetLanguage(0)->FChosen, 0);
  EXPECT_EQ(list.GetAudioInfo(0)->FLanguages.GetLanguage(3)->FChosen, 1);
}

TEST(AudioChoice, ASectionTheModuleLacksCountsAsAbsentAndIsPreselected) {
  ostrel::TAudioLayoutList list;
  list.Add(AudioLayout({{1, {1, 0, 0}}, {2, {1, 0, 0}}, {5, {1, 0, 0}}}));
  list.Add(AudioLayout({{1, {1, 0, 0}}}));
  const std::vector<kestrel::TRowObject> rows = kestrel::PreselectAudioSections(list);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].Checked);
  EXPECT_TRUE(rows[1].Checked);
  EXPECT_FALSE(rows[1].InModule);
  EXPECT_TRUE(rows[2].Checked);

  ostrel::TAudioLayoutList fileOnly;
  fileOnly.Add(AudioLayout({{1, {1, 0, 0}}}));
  EXPECT_TRUE(kestrel::PreselectAudioSections(fileOnly).at(0).Checked);
  ostrel::TAudioLayoutList none;
  EXPECT_TRUE(kestrel::PreselectAudioSections(none).empty());
}

}  // namespace
