// The answer to the update library's version question, as a table of cases:
// the product and file versions, the user's answers, and what is asked, what
// is answered and which entries are left to program.
#include "kestrel/core/versioncheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using ostrel::TProcessorInfo;
using ostrel::TProductInfo;
using ostrel::TProductInfoList;
using ostrel::TVersion;
using Id = TVersionPromptId;
using V = std::array<uint8_t, 3>;

// One processor entry as the table writes it: what the product runs now, then what the file
// brings. A File left at zero means that the file has nothing for this entry; such an entry can
// keep the default 166 without tripping the encryption check, as in B2EmptyRFPartNoQuestion.
struct TEntry {
  V Current{0, 0, 0};  // first triple
  V File{0, 0, 0};     // second triple
  uint8_t Scrambler = 166;
  uint8_t Program = 1;
};

// One row of the table: the unit, the file, the scripted user and the expected outcome. Rows are
// written by position, so a new field belongs at the end or every row has to change.
struct TCase {
  const char* Name;
  uint8_t Family, Product;
  // Chooses between the common check of entry 0 and the checks per entry that depend on the
  // family.
  bool PerEntry;
  std::vector<TEntry> Entries;
  // The version passed to the check as the transfer's own. It is separate from the File triples in
  // the entries, and a row has to set both.
  V File;
  bool MultiSerial;
  std::vector<bool> Answers;  // Yes/No of the questions, in order (missing: Yes)
  std::vector<Id> Asked;
  bool Cancelled;
  // Entry 0's program mark after the check. It can change without a question: in
  // B1EqualBootNewerFile both boot loader versions are 2.1.0, so the mark falls from 1 to 0.
  int Entry0Program;  // -1: not looked at
  // The per-entry flag after the check: B1BootUp keeps the 3 it started with, while the B1 rows
  // with equal boot loaders end at 0 and go on to the common check.
  int FlagAfter;      // -1: not looked at
};

// Builds a product from a row. The entries keep the row's order, which matters because the checks
// go by index: entry 0 is the boot loader for B2 and B4, and the RF and application parts have
// places of their own.
std::unique_ptr<TProductInfo> Unit(uint8_t family, uint8_t product, bool perEntry, const std::vector<TEntry>& entries,
                                   const char* serial = "00000001", bool selected = true) {
  auto p = std::make_unique<TProductInfo>();
  p->SerialNumber = serial;
  p->FamilyCode = family;
  p->ProductCode = product;
  p->Selected = selected ? 1 : 0;
  // 3 turns the checks per entry on and 0 leaves the common check; FlagAfter is compared with
  // these same numbers.
  PerEntryCheck(*p) = perEntry ? 3 : 0;
  // Emptied first so that index 0 is the row's first entry, whatever a new product starts with.
  p->Processors.Clear();
  for (const TEntry& e : entries) {
    auto cpu = std::make_unique<TProcessorInfo>();
    cpu->VersionMajor = e.Current[0];
    cpu->VersionMinor = e.Current[1];
    cpu->VersionBuild = e.Current[2];
    cpu->Version2Major = e.File[0];
    cpu->Version2Minor = e.File[1];
    cpu->Version2Build = e.File[2];
    cpu->PartEncryptionID() = e.Scrambler;
    cpu->Update() = e.Program;
    p->Processors.Add(std::move(cpu));
  }
  return p;
}

// Records what is asked and answers from the script.
struct TScript {
  std::vector<bool> Answers;
  std::vector<TVersionPrompt> Asked;
  // The returned function works on this object through its pointer, so the script must outlive the
  // check that calls it.
  TVersionAsk Ask() {
    return [this](const TVersionPrompt& prompt) {
      // Counts the questions asked so far and leaves out the errors, since an error takes no
      // answer from the script. The count is taken before the new prompt is stored, so the first
      // question gets Answers[0].
      const size_t question = std::count_if(Asked.begin(), Asked.end(), [](const TVersionPrompt& p) {
        return p.Kind != TVersionPromptKind::Error;
      });
      Asked.push_back(prompt);
      // An error offers no choice; it is recorded so that its id can be compared, and false is
      // returned.
      if (prompt.Kind == TVersionPromptKind::Error) return false;
      // Questions beyond the script are answered Yes, so a row with no answers still shows an
      // unexpected question in its list of ids.
      return question < Answers.size() ? bool(Answers[question]) : true;
    };
  }
  std::vector<Id> Ids() const {
    std::vector<Id> ids;
    for (const TVersionPrompt& p : Asked) ids.push_back(p.Id);
    return ids;
  }
};

// Many rows sit on either side of a limit. 0xAB/49 takes 2.3.255 and is refused at 2.4.0, while
// 0xAE/68 is refused at 2.3.255. KLX needs a boot loader above 1.3.0 for firmware 2.0.0: 1.3.0 is
// refused, 1.3.1 goes on. For B2 and B4 the product's boot loader 2.6.0 changes the expected
// encryption number from 59 to 87: B4OldBootWants59 has 2.5.0 with 87 and is refused, B4BootUp has
// 2.6.0 with 87 and is just asked about the boot loader.
const TCase kCases[] = {
    // Path A: the ordinary product, entry 0 holds firmware and boot loader.
    {"AB49At2_04IsRefused", 0xAB, 49, false, {{{1, 0, 0}, {1, 0, 0}}}, {2, 4, 0}, false, {}, {Id::Mismatch}, true, -1, -1},
    {"AB49At2_03_255GoesOn", 0xAB, 49, false, {{{1, 0, 0}, {1, 0, 0}}}, {2, 3, 255}, false, {}, {}, false, -1, -1},
    {"AB50At3IsRefused", 0xAB, 50, false, {{{1, 0, 0}}}, {3, 0, 0}, false, {}, {Id::Mismatch}, true, -1, -1},
    {"AE68Below2_04IsRefused", 0xAE, 68, false, {{{1, 0, 0}}}, {2, 3, 255}, false, {}, {Id::Mismatch}, true, -1, -1},
    {"AE84At2_04GoesOn", 0xAE, 84, false, {{{1, 0, 0}}}, {2, 4, 0}, false, {}, {}, false, -1, -1},
    {"KlxOldBootNewApp", 0xA1, 34, false, {{{1, 0, 0}, {1, 3, 0}}}, {2, 0, 0}, false, {}, {Id::BootIncompatible}, true, -1, -1},
    {"KlxNewBootOldApp", 0xA1, 35, false, {{{1, 0, 0}, {1, 3, 1}}}, {1, 255, 255}, false, {}, {Id::BootIncompatible}, true, -1, -1},
    {"KlxNewBootNewApp", 0xA1, 35, false, {{{1, 0, 0}, {1, 3, 1}}}, {2, 0, 0}, false, {}, {}, false, -1, -1},
    {"ErrorsAreShownInMultiSerialMode", 0xAB, 49, false, {{{1, 0, 0}}}, {2, 4, 0}, true, {}, {Id::Mismatch}, true, -1, -1},
    {"SameVersionAsksOnce", 0xA1, 113, false, {{{4, 5, 6}}}, {4, 5, 6}, false, {true}, {Id::Same}, false, -1, -1},
    {"SameVersionNoCancels", 0xA1, 113, false, {{{4, 5, 6}}}, {4, 5, 6}, false, {false}, {Id::Same}, true, -1, -1},
    {"OlderVersionAsks", 0xA1, 113, false, {{{4, 5, 6}}}, {4, 5, 5}, false, {true}, {Id::Older}, false, -1, -1},
    {"NewerVersionAsksNothing", 0xA1, 113, false, {{{4, 5, 6}}}, {4, 5, 7}, false, {}, {}, false, -1, -1},
    {"MultiSerialSameVersionGoesOnUnasked", 0xA1, 113, false, {{{4, 5, 6}}}, {4, 5, 6}, true, {false}, {}, false, -1, -1},

    // B1: the KLX panels with their file's entry 1.
    {"B1PairOldBootNewApp", 0xA1, 34, true, {{{2, 0, 0}, {1, 3, 0}}, {{2, 0, 0}, {1, 3, 0}}}, {2, 0, 0}, false, {},
     {Id::PairIncompatible}, true, -1, -1},
    {"B1PairNewBootOldApp", 0xA1, 34, true, {{{2, 0, 0}, {1, 3, 0}}, {{1, 9, 0}, {2, 5, 0}}}, {2, 0, 0}, false, {},
     {Id::PairIncompatible}, true, -1, -1},
    {"B1BootUp", 0xA1, 35, true, {{{2, 0, 0}, {2, 1, 0}}, {{2, 1, 0}, {2, 2, 0}}}, {2, 1, 0}, false, {true},
     {Id::BootUp}, false, 1, 3},
    {"B1BootDownNo", 0xA1, 35, true, {{{2, 0, 0}, {2, 1, 0}}, {{2, 1, 0}, {2, 0, 0}}}, {2, 1, 0}, false, {false},
     {Id::BootDown}, true, -1, -1},
    // Equal boot loaders: entry 0 is not programmed and the file's version
    // is then compared with the product's firmware.
    {"B1EqualBootThenCommonCheck", 0xA1, 34, true, {{{2, 1, 0}, {2, 1, 0}}, {{2, 1, 0}, {2, 1, 0}}}, {2, 1, 0}, false,
     {true}, {Id::Same}, false, 0, 0},
    {"B1EqualBootNewerFile", 0xA1, 34, true, {{{2, 1, 0}, {2, 1, 0}}, {{2, 2, 0}, {2, 1, 0}}}, {2, 2, 0}, false, {}, {},
     false, 0, 0},
    {"B1MissingFileEntryIsRefused", 0xA1, 34, true, {{{2, 1, 0}, {2, 1, 0}}}, {2, 2, 0}, false, {}, {Id::Mismatch},
     true, -1, -1},

    // B2: boot loader, RF firmware, application.
    {"B2EmptyFile", 0xA5, 36, true, {{{2, 6, 0}}, {{1, 0, 0}}, {{1, 0, 0}}}, {1, 0, 0}, false, {}, {Id::EmptyFile},
     true, -1, -1},
    {"B2OldBootWants59", 0xA5, 36, true, {{{2, 5, 0}}, {{1, 0, 0}, {1, 1, 0}, 87}, {{1, 0, 0}, {}, 87}}, {1, 0, 0},
     false, {}, {Id::AppOrRFEncryption}, true, -1, -1},
    {"B2NewBootWants87", 0xA5, 36, true, {{{2, 6, 0}}, {{1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}, 59}}, {1, 0, 0}, false, {},
     {Id::AppOrRFEncryption}, true, -1, -1},
    {"B2EmptyRFPartNoQuestion", 0xA5, 38, true, {{{2, 6, 0}}, {{1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}, 87}}, {1, 1, 0},
     false, {}, {}, false, 1, -1},
    {"B2EqualBootEmptyRFNotProgrammed", 0xA5, 38, true,
     {{{2, 6, 0}, {2, 6, 0}}, {{1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}, 87}}, {1, 1, 0}, false, {}, {}, false, 0, -1},
    {"B2BootUpYesSkipsRF", 0xA5, 36, true,
     {{{2, 6, 0}, {2, 7, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}}, {1, 0, 0}, false, {true}, {Id::BootUp},
     false, 1, -1},
    {"B2BootDownYesAsksRF", 0xA5, 36, true,
     {{{2, 6, 0}, {2, 5, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}}, {1, 0, 0}, false, {true, true},
     {Id::BootDown, Id::SameRF}, false, 1, -1},
    {"B2BootUpNoCancels", 0xA5, 36, true, {{{2, 6, 0}, {2, 7, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{1, 0, 0}}}, {1, 0, 0},
     false, {false}, {Id::BootUp}, true, -1, -1},
    {"B2SameAppThenOlderRF", 0xA5, 78, true,
     {{{2, 6, 0}}, {{1, 2, 0}, {1, 1, 0}, 87}, {{1, 0, 0}, {1, 0, 0}, 87}}, {1, 0, 0}, false, {true, true},
     {Id::Same, Id::OlderRF}, false, 1, -1},
    {"B2OlderApp", 0xA5, 79, true, {{{2, 6, 0}}, {{1, 0, 0}}, {{1, 1, 0}, {1, 0, 0}, 87}}, {1, 0, 0}, false, {false},
     {Id::Older}, true, -1, -1},
    {"B2MultiSerialAsksNothing", 0xA5, 79, true,
     {{{2, 6, 0}, {2, 7, 0}}, {{1, 1, 0}, {1, 0, 0}, 87}, {{1, 1, 0}, {1, 0, 0}, 87}}, {1, 0, 0}, true, {false}, {},
     false, 1, -1},
    {"B2TooFewEntries", 0xA5, 36, true, {{{2, 6, 0}}, {{1, 0, 0}}}, {1, 0, 0}, false, {}, {Id::Mismatch}, true, -1, -1},

    // B3: the file's entry 0 is the product's processor 2.
    {"B3SameFirmware", 0xB1, 85, true, {{{0, 0, 0}, {1, 3, 0}}, {{1, 1, 0}}, {{1, 3, 0}}, {}}, {1, 3, 0}, false, {true},
     {Id::Same}, false, 1, -1},
    {"B3OlderFirmwareThenSameRF", 0xB1, 100, true,
     {{{0, 0, 0}, {1, 2, 0}}, {{1, 1, 0}, {1, 1, 0}}, {{1, 3, 0}}, {}}, {1, 2, 0}, false, {true, true},
     {Id::Older, Id::SameRF}, false, 1, -1},
    {"B3UnselectedEntriesAskNothing", 0xB1, 101, true,
     {{{0, 0, 0}, {1, 2, 0}, 166, 0}, {{1, 1, 0}, {1, 1, 0}, 166, 0}, {{1, 3, 0}}, {}}, {1, 2, 0}, false, {}, {},
     false, 0, -1},
    {"B3OlderRFNo", 0xB1, 101, true, {{{0, 0, 0}, {}, 166, 0}, {{1, 2, 0}, {1, 1, 0}}, {{1, 3, 0}}, {}}, {1, 2, 0},
     false, {false}, {Id::OlderRF}, true, -1, -1},

    // B4: boot loader and application.
    {"B4EmptyFile", 0xA4, 30, true, {{{2, 6, 0}}, {{4, 0, 0}}}, {4, 0, 0}, false, {}, {Id::EmptyFile2}, true, -1, -1},
    {"B4Codes80To82SkipTheChecks", 0xA4, 81, true, {{{2, 6, 0}, {2, 6, 0}}, {{0, 0, 0}, {4, 0, 0}, 59}}, {4, 0, 0},
     false, {}, {}, false, 0, -1},
    {"B4Code82KeepsANewerBoot", 0xA4, 82, true, {{{2, 6, 0}, {2, 7, 0}}, {{0, 0, 0}, {4, 0, 0}, 59}}, {4, 0, 0},
     false, {}, {}, false, 1, -1},
    {"B4Code83IsChecked", 0xA4, 83, true, {{{2, 6, 0}}, {{0, 0, 0}, {4, 0, 0}, 59}}, {4, 0, 0}, false, {},
     {Id::AppEncryption}, true, -1, -1},
    {"B4OldBootWants59", 0xA4, 30, true, {{{2, 5, 0}}, {{3, 0, 0}, {4, 0, 0}, 87}}, {4, 0, 0}, false, {},
     {Id::AppEncryption}, true, -1, -1},
    {"B4NewBootWants87", 0xA4, 31, true, {{{2, 6, 0}}, {{3, 0, 0}, {4, 0, 0}, 87}}, {4, 0, 0}, false, {}, {}, false, 1,
     -1},
    {"B4BootUp", 0xA4, 31, true, {{{2, 6, 0}, {2, 7, 0}}, {{3, 0, 0}, {4, 0, 0}, 87}}, {4, 0, 0}, false, {true},
     {Id::BootUp}, false, 1, -1},
    {"B4Same", 0xA4, 32, true, {{{2, 6, 0}, {2, 6, 0}}, {{4, 0, 0}, {4, 0, 0}, 87}}, {4, 0, 0}, false, {true},
     {Id::Same}, false, 0, -1},
    {"B4OlderOn30", 0xA4, 30, true, {{{2, 6, 0}}, {{4, 1, 0}, {4, 0, 0}, 87}}, {4, 0, 0}, false, {false}, {Id::Older},
     true, -1, -1},
    {"B4OlderPlainQuestionBelow5", 0xA4, 90, true, {{{2, 6, 0}}, {{4, 1, 0}, {4, 0, 0}, 87}}, {4, 0, 0}, false, {true},
     {Id::Older}, false, 1, -1},
    {"B4OlderPlainQuestionSkippedInMultiSerial", 0xA4, 90, true, {{{2, 6, 0}}, {{4, 1, 0}, {4, 0, 0}, 87}},
     {4, 0, 0}, true, {false}, {}, false, 1, -1},

    // A flagged product of a family with no block of its own.
    {"FlaggedA1Code89AsksNothing", 0xA1, 89, true, {{{2, 0, 0}, {2, 0, 0}}, {{2, 0, 0}, {2, 0, 0}}}, {2, 0, 0}, false,
     {}, {}, false, 1, 3},
};

class VersionDecision : public ::testing::TestWithParam<TCase> {};

// Runs one row through the check and compares three things: which prompts came and in what order,
// whether the transfer is cancelled, and what the check changed in the list.
TEST_P(VersionDecision, AsksAndAnswersAsTheTableSays) {
  const TCase& c = GetParam();
  TProductInfoList list;
  list.Add(Unit(c.Family, c.Product, c.PerEntry, c.Entries));
  TScript script{c.Answers, {}};
  // True means that the transfer is called off, be it by an error or by a No.
  const bool cancelled =
      CheckTransferVersions(list, TVersion(c.File[0], c.File[1], c.File[2]), c.MultiSerial, script.Ask());
  EXPECT_EQ(script.Ids(), c.Asked);
  EXPECT_EQ(cancelled, c.Cancelled);
  // The check marks the entries in the list it was given, so the result is read back from there.
  TProductInfo& p = *list.Items(0);
  // The rows that end cancelled have -1 in both fields: the marks left after a cancel are not laid
  // down by this table.
  if (c.Entry0Program >= 0) EXPECT_EQ(p.Processors.Items(0)->Update(), c.Entry0Program);
  if (c.FlagAfter >= 0) EXPECT_EQ(PerEntryCheck(p), c.FlagAfter);
  for (const TVersionPrompt& prompt : script.Asked) {
    // Relies on the order of the ids: errors first, up to AppEncryption, then the questions. A new
    // error id has to go before that one, or this check takes it for a question.
    const bool error = prompt.Id <= Id::AppEncryption;
    EXPECT_EQ(prompt.Kind == TVersionPromptKind::Error, error) << prompt.Text;
    EXPECT_EQ(prompt.Text, VersionPromptText(prompt.Id));
  }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, VersionDecision, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return info.param.Name; });

// Two products of one family with the same versions get the same older-version question in two
// kinds, Plain for code 90 and Question for code 30. The table compares ids and cannot show the
// difference beyond error or not. The kind matters: the table's plain question is skipped in
// multi-serial mode.
TEST(VersionDecisionPrompts, TheOlderQuestionBelowVersion5IsPlain) {
  TProductInfoList list;
  list.Add(Unit(0xA4, 90, true, {{{2, 6, 0}}, {{4, 1, 0}, {4, 0, 0}, 87}}));
  TScript script{{true}, {}};
  CheckTransferVersions(list, TVersion(4, 0, 0), false, script.Ask());
  ASSERT_EQ(script.Asked.size(), 1u);
  EXPECT_EQ(script.Asked[0].Kind, TVersionPromptKind::Plain);
  // The list is emptied so that the second check again sees a single unit; two would lead to the
  // joined question.
  list.Clear();
  list.Add(Unit(0xA4, 30, true, {{{2, 6, 0}}, {{4, 1, 0}, {4, 0, 0}, 87}}));
  // Emptying the record also sets the script back to its first answer, since the answers are
  // counted from it.
  script.Asked.clear();
  CheckTransferVersions(list, TVersion(4, 0, 0), false, script.Ask());
  ASSERT_EQ(script.Asked.size(), 1u);
  EXPECT_EQ(script.Asked[0].Kind, TVersionPromptKind::Question);
}

// The texts are compared to the letter, including the blanks before the line break, as a sample of
// one error and two questions.
TEST(VersionDecisionPrompts, TheTextsAreTheProgramsOwn) {
  EXPECT_STREQ(VersionPromptText(Id::Mismatch), "Selected firmware does not match current product.    ");
  EXPECT_STREQ(VersionPromptText(Id::BootUp),
               "You are about to upgrade the product's bootloader.    \r\nDo you wish to proceed ?");
  EXPECT_STREQ(VersionPromptText(Id::OlderRF),
               "You are about to transfer an older RF firmware version.    \r\nDo you wish to proceed anyway ?");
}

// Several selected units: one question, the two sentences joined by "and".
TEST(VersionDecisionUnits, OneSameAndOneOlderUnitGetOneJoinedQuestion) {
  // Both modes must ask. A single unit with the same version goes on unasked in multi-serial mode,
  // as the table shows, but several selected units get the joined question all the same.
  for (bool multiSerial : {false, true}) {
    TProductInfoList list;
    // The file is 4.5.6: unit 1 has the same version, and unit 2 with 4.5.7 would go back to an
    // older one. Unit 3 is not selected.
    list.Add(Unit(0xA1, 113, false, {{{4, 5, 6}}}, "1"));
    list.Add(Unit(0xA1, 113, false, {{{4, 5, 7}}}, "2"));
    list.Add(Unit(0xA1, 113, false, {{{4, 5, 7}}}, "3", false));
    // The one scripted No is enough to cancel the transfer for the whole list.
    TScript script{{false}, {}};
    EXPECT_TRUE(CheckTransferVersions(list, TVersion(4, 5, 6), multiSerial, script.Ask()));
    ASSERT_EQ(script.Asked.size(), 1u);
    EXPECT_EQ(script.Asked[0].Id, Id::Combined);
    EXPECT_EQ(script.Asked[0].Text,
              "You are about to transfer the same firmware version in at least one of the selected device(s).    \r\n"
              "and\r\n"
              "You are about to transfer an older firmware version in at least one of the selected device(s).    \r\n"
              "Do you wish to proceed anyway ?");
  }
}

// The first argument adds the sentence for the same version, the second the one for an older
// version; "and" appears just when both apply.
TEST(VersionDecisionUnits, TheJoinedQuestionHasOnlyTheSentencesThatApply) {
  EXPECT_EQ(CombinedVersionQuestion(false, true),
            "You are about to transfer an older firmware version in at least one of the selected device(s).    \r\n"
            "Do you wish to proceed anyway ?");
  TProductInfoList list;
  list.Add(Unit(0xA1, 113, false, {{{4, 5, 6}}}, "1"));
  list.Add(Unit(0xA1, 113, false, {{{4, 5, 6}}}, "2"));
  TScript script{{true}, {}};
  // Two units with the file's own version: the answer Yes lets the transfer go on, and the text
  // has the first sentence alone.
  EXPECT_FALSE(CheckTransferVersions(list, TVersion(4, 5, 6), false, script.Ask()));
  ASSERT_EQ(script.Asked.size(), 1u);
  EXPECT_EQ(script.Asked[0].Text, CombinedVersionQuestion(true, false));
}

// Two units skip the per-product rows: the 0xAB refusal needs exactly one.
TEST(VersionDecisionUnits, TheProductRowsApplyToASingleUnitOnly) {
  TProductInfoList list;
  list.Add(Unit(0xAB, 49, false, {{{1, 0, 0}}}, "1"));
  list.Add(Unit(0xAB, 49, false, {{{1, 0, 0}}}, "2"));
  TScript script;
  // A single such unit is refused at 2.4.0, as in the table. With two, just the joined question is
  // left, and it has nothing to ask because 2.4.0 is newer than both units' 1.0.0.
  EXPECT_FALSE(CheckTransferVersions(list, TVersion(2, 4, 0), false, script.Ask()));
  EXPECT_TRUE(script.Asked.empty());
}

TEST(VersionDecisionUnits, AnEmptyListAsksNothing) {
  TProductInfoList list;
  TScript script;
  // With no product there is nothing to object to, so the result is "not cancelled".
  EXPECT_FALSE(CheckTransferVersions(list, TVersion(1, 0, 0), false, script.Ask()));
  EXPECT_TRUE(script.Asked.empty());
}

// The first selection is overwritten, name included, and marked as selected; it then stands for
// the whole set. The second keeps its name and stays unselected.
TEST(LanguageSet, TheFilesFirstSelectionBecomesAllSelected) {
  ostrel::TLanguageSet set;
  set.SetCount(3);
  set.GetSelection(0)->Name = "English";
  set.GetSelection(1)->Name = "French";
  ASSERT_TRUE(MarkAllLanguages(set));
  EXPECT_EQ(set.GetSelection(0)->Name.str(), "All");
  EXPECT_EQ(set.GetSelection(0)->Selected, 1);
  EXPECT_EQ(set.GetSelection(1)->Name.str(), "French");
  EXPECT_EQ(set.GetSelection(1)->Selected, 0);
}

TEST(LanguageSet, AnEmptyFileSetIsRefusedWithoutRaising) {
  ostrel::TLanguageSet set;
  // An empty set has no selection 0 to rename. The function must say so with false and must not
  // add one, hence the check that the count is still 0.
  EXPECT_FALSE(MarkAllLanguages(set));
  EXPECT_EQ(set.Count(), 0);
}

TEST(LanguageSet, TheQuestionNamesBothNumbers) {
  // The product's current number comes first and the file's second. The line break in this text is
  // \n\r, where the version questions have \r\n, and the comparison is exact.
  EXPECT_EQ(LanguageSetQuestion(3, 7),
            "You are about to replace Glyphon's current language set number 3 with language set number 7.    \n\r"
            "Do you wish to proceed anyway?");
}

}  // namespace
}  // namespace kestrel
