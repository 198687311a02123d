// The language, language-set and audio-console procedures against the
// loader simulators through the connection double.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "loader_harness.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "ostrel/programming/languageprog.h"
#include "ostrel/programming/languagesetprog.h"
#include "platform/debug.h"
#include "sim/loader_devices.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using sim::Bytes;
using sim::TBootFault;
using test::Pattern;

uint8_t RunSteps(TProgramming& p, int32_t info, int32_t part, int32_t area, int32_t pass) {
  return test::RunProgrammingSteps(p, info, part, area, pass);
}

// Byte 3 of a request is its command. Requests of three bytes or less are passed over, which keeps
// the index within range.
std::vector<Bytes> With(const std::vector<Bytes>& requests, uint8_t command) {
  std::vector<Bytes> out;
  for (const Bytes& r : requests)
    if (r.size() > 3 && r[3] == command) out.push_back(r);
  return out;
}

// Bytes that are not in the map count as erased and read as 0xFF, so a test can check written and
// untouched ranges in the same way.
Bytes FlashAt(const std::map<uint32_t, uint8_t>& flash, uint32_t address, size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) {
    auto it = flash.find(address + static_cast<uint32_t>(i));
    b.push_back(it == flash.end() ? 0xFF : it->second);
  }
  return b;
}

// The simulator is a template parameter, so the language and console procedures share one fixture.
// Procedures reach it through the connection double, and tests read its records once a step has
// returned.
template <class TDevice>
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    FConnection = new test::TSimConnection(Device);
    // The product just borrows the connection. The fixture deletes it in TearDown.
    Product.FConnection = FConnection;
    Product.BuildModuleBlocks();
  }
  void TearDown() override {
    delete FConnection;  // never started
    platform::SetDebugSink(FOldSink);
  }
  std::vector<Bytes> Heard(uint8_t command) { return With(Device.Requests, command); }
  // Collects the waits for one reply code in the order of the calls. The filter on the transfer
  // type leaves out calls of other kinds.
  std::vector<int32_t> TimeoutsOf(uint8_t replyCode) {
    std::vector<int32_t> t;
    for (const auto& c : FConnection->Calls)
      if (c.Command == replyCode && c.Type == xtC9Variable1) t.push_back(c.TimeoutMs);
    return t;
  }

  TDevice Device;
  test::TTestProduct Product;
  test::TSimConnection* FConnection = nullptr;
  platform::TDebugSink FOldSink;
};

// ---- language ---------------------------------------------------------------

using LanguageProg = LoaderTest<sim::TLanguageLoaderDevice>;

TEST_F(LanguageProg, OneFragmentOf1000BytesIsSentInFourBlocks) {
  const Bytes data = Pattern(1000, 3);
  test::AddLanguageArea(Product, 0x12, {{1, 4, {{0x2000, data}}}, {2, 4, {}}});
  TLanguageProg prog(Product);
  // Before Format has run there is no packet size from the loader, and the largest 32-bit value
  // stands in its place.
  EXPECT_EQ(Product.State().FPacketSize, 2147483647);
  ASSERT_EQ(RunSteps(prog, 0, 0, 0, 0), resSuccess);
  EXPECT_EQ(Product.State().FTotal, 4);
  const auto blocks = Heard(0x11);
  ASSERT_EQ(blocks.size(), 4u);
  // 1000 bytes are three blocks of 256 and one of 232. A frame adds 9 bytes, so the last one has
  // 241.
  EXPECT_EQ(blocks.back().size(), 241u);
  // Bytes 1 and 2 hold the length with the low byte first, and that length counts the whole frame.
  EXPECT_EQ(blocks.back()[1] | (blocks.back()[2] << 8), 241);
  EXPECT_EQ(FlashAt(Device.Flash, 0x2000, data.size()), data);
  // Erase request: memory id and language id of the pass.
  const Bytes erase = Heard(0x30).at(0);
  EXPECT_EQ(erase[13], 4);
  EXPECT_EQ(erase[16], 1);
  EXPECT_TRUE(Device.Exited);
  EXPECT_EQ(Product.FInfos.GetProductInfo(0)->ReplyByte, Device.Erase.ReplyByte);
  // Enter: A5 06 00 40 00 EB, a 1000 ms wait, then 9600 baud.
  EXPECT_EQ(Device.Requests.at(0), (Bytes{0xA5, 0x06, 0x00, 0x40, 0x00, 0xEB}));
  EXPECT_EQ(Product.Waits.at(0).Ms, 1000);
  EXPECT_FALSE(Product.Waits.at(0).Report);
  EXPECT_EQ(Product.Waits.at(1).Ms, 2000);
  EXPECT_TRUE(Product.Waits.at(1).Report);
}

// Erases holds the expected runs as first page and number of pages.
struct TPageCase {
  const char* Name;
  std::vector<test::TFragmentSpec> Fragments;
  std::vector<std::pair<int, int>> Erases;
};

TEST_F(LanguageProg, PageErasingLoaderErasesTheTouchedPages) {
  // Pages are 0x10000 bytes. In the second case 0x20 bytes from 0x1FFF0 end at 0x2000F, so pages 1
  // and 2 are erased as one run of two. In the third, pages 0 and 1 join although their fragments
  // do not touch.
  const std::vector<TPageCase> cases = {
      {"two pages apart", {{0x10000, Pattern(0x8000, 1)}, {0x30000, Pattern(0x100, 2)}}, {{1, 1}, {3, 1}}},
      {"across a page boundary", {{0x1FFF0, Pattern(0x20, 3)}}, {{1, 2}}},
      {"adjacent fragments join", {{0x0, Pattern(0x10, 4)}, {0x10000, Pattern(0x10, 5)}, {0x50000, Pattern(1, 6)}},
       {{0, 2}, {5, 1}}},
      {"the last page of the map", {{0x1F0000, Pattern(0x10000, 7)}}, {{31, 1}}},
  };
  for (const TPageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A simulator, product and connection of its own for every case, so the recorded erases do not
    // carry over.
    sim::TLanguageLoaderDevice device;
    device.PageErasing = true;
    test::TTestProduct product;
    test::TSimConnection connection(device);
    product.FConnection = &connection;
    product.State().FProductCode = TLanguageProg::kPageEraseProduct;
    test::AddLanguageArea(product, 0x12, {{1, 4, c.Fragments}, {2, 4, {}}});
    TLanguageProg prog(product);
    ASSERT_EQ(RunSteps(prog, 0, 0, 0, 0), resSuccess);
    EXPECT_EQ(device.PageErases, c.Erases);
    // A page-erasing loader gets 0x10 in this byte and not the memory id 4 of the language.
    EXPECT_EQ(With(device.Requests, 0x30).at(0)[13], 0x10);
    // The loader of that product is started with 0xC9 and entered before identification.
    EXPECT_EQ(With(device.Requests, 0x40).back()[0], 0xC9);
    EXPECT_EQ(device.BaudRequests, 3);
    for (const auto& [address, bytes] : c.Fragments) EXPECT_EQ(FlashAt(device.Flash, address, bytes.size()), bytes);
  }
}

TEST_F(LanguageProg, FragmentsBeyondThePageMapAreRefusedByThePageErasingLoader) {
  Device.PageErasing = true;
  Product.State().FProductCode = TLanguageProg::kPageEraseProduct;
  // The map has 32 pages and ends at 0x200000. The fragment starts 16 bytes before that and is 32
  // bytes long, so it runs over the end.
  test::AddLanguageArea(Product, 0x12, {{1, 4, {{0x1FFFF0, Pattern(0x20, 1)}}}, {2, 4, {}}});
  TLanguageProg prog(Product);
  EXPECT_EQ(prog.Format(0, 0, 0, 0), resFailure);
  // The refusal comes before the erase request, so the flash is left as it was.
  EXPECT_TRUE(Heard(0x30).empty());
  EXPECT_TRUE(Device.PageErases.empty());

  // A loader without page erase does not use the map.
  sim::TLanguageLoaderDevice plain;
  test::TTestProduct other;
  test::TSimConnection connection(plain);
  other.FConnection = &connection;
  test::AddLanguageArea(other, 0x12, {{1, 4, {{0x1FFFF0, Pattern(0x20, 1)}}}, {2, 4, {}}});
  other.BuildModuleBlocks();
  TLanguageProg second(other);
  EXPECT_EQ(second.Format(0, 0, 0, 0), resSuccess);
  // The same 32 bytes are accepted here and fit in one block.
  EXPECT_EQ(other.State().FTotal, 1);
}

TEST(LanguagePages, MarksAndRuns) {
  TLanguage language;
  // The first fragment crosses from page 1 to page 2. The one at 0x40000 has no bytes and marks no
  // page.
  test::AddFragments(language.Fragments, {{0x1FFF0, Pattern(0x20, 1)}, {0x40000, {}}, {0x70000, Pattern(1, 1)}});
  std::array<bool, TLanguageProg::kPageCount> pages{};
  ASSERT_TRUE(TLanguageProg::MarkPages(language, pages));
  EXPECT_EQ(TLanguageProg::PageRuns(pages), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {7, 1}}));
  TLanguage outside;
  // One fragment starts below 0 and one runs a byte past 0x200000. Both are out of range, while
  // the third is a valid one on page 3.
  test::AddFragments(outside.Fragments, {{-16, Pattern(0x20, 1)}, {0x1FFFFF, Pattern(2, 1)}, {0x30000, Pattern(1, 1)}});
  EXPECT_FALSE(TLanguageProg::MarkPages(outside, pages));
  // The valid fragment is marked although the call returns false. Pages 1, 2 and 7 from the first
  // call are gone, so the marks start afresh with each call.
  EXPECT_EQ(TLanguageProg::PageRuns(pages), (std::vector<std::pair<int32_t, int32_t>>{{3, 1}}));
}

TEST_F(LanguageProg, BlocksOfAModuleListEntryAreSentWithoutReplyAndFollowedByTheWriteWait) {
  // This source value switches the blocks from command 0x11 to 0x31, which has no reply.
  Product.FInfos.GetProductInfo(0)->Source = 1;
  Device.Erase.WriteTime = 30;
  const Bytes data = Pattern(600, 9);
  test::AddLanguageArea(Product, 0x12, {{1, 4, {{0x100, data}}}, {2, 4, {}}});
  TLanguageProg prog(Product);
  ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
  ASSERT_EQ(prog.Format(0, 0, 0, 0), resSuccess);
  ASSERT_EQ(prog.Initialize(0, 0, 0, 0), resSuccess);
  // The steps are called one by one so that the waits of the earlier ones can be dropped. What
  // remains comes from Programming.
  Product.Waits.clear();
  ASSERT_EQ(prog.Programming(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(Heard(0x31).size(), 3u);
  EXPECT_TRUE(Heard(0x11).empty());
  ASSERT_EQ(Product.Waits.size(), 3u);
  // The wait after a block is twice the write time the loader reported: 2 * 30 = 60 ms.
  for (const auto& w : Product.Waits) EXPECT_EQ(w.Ms, 60);
  // Since the blocks themselves are not answered, this check is the step that can report a bad
  // write.
  EXPECT_EQ(prog.ValidateProgramming(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(FlashAt(Device.Flash, 0x100, data.size()), data);
}

TEST_F(LanguageProg, ProductCode71SkipsTheLcdIdButNotTheCount) {
  Device.LcdId = 0x99;
  test::AddLanguageArea(Product, 0x12, {{1, 4, {}}, {2, 4, {}}});
  {
    TLanguageProg prog(Product);
    EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resLcdId);
  }
  Product.State().FProductCode = 0x71;
  {
    TLanguageProg prog(Product);
    EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
    // One language against the file's two. The number is still compared for this product code,
    // although the LCD id is not.
    Device.LanguageIds = {1};
    EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resLanguageCount);
  }
}

TEST_F(LanguageProg, AFailedFirstIdentificationTogglesTheBootTagForm) {
  test::AddLanguageArea(Product, 0x12, {{1, 4, {}}, {2, 4, {}}});
  // Two identification requests stay unanswered, so the third is the first to get a reply.
  Device.Fail(0x21, TBootFault::Silent, 2);
  TLanguageProg prog(Product);
  // A value that can be recognised in the frame: byte 11 carries it in the boot-tag form and the
  // module block's own CRC-8 otherwise.
  prog.FCheckByte = 0x77;
  ASSERT_EQ(Product.State().FBootTagDisabled, 0);
  EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(Product.State().FBootTagDisabled, 1);
  const auto heard = Heard(0x21);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0][11], 0x77);  // boot-tag form
  EXPECT_NE(heard[2][11], 0x77);  // the module block's own CRC-8
}

TEST_F(LanguageProg, EraseStatusesGiveTheirResults) {
  // Pairs of erase status and expected result. Statuses 9 and 1 have no code of their own and
  // share result 3.
  const std::vector<std::pair<uint8_t, uint8_t>> table = {{5, 67}, {6, 68}, {7, 69}, {8, 70}, {16, 55}, {9, 3}, {1, 3}};
  test::AddLanguageArea(Product, 0x12, {{1, 4, {{0, Pattern(10, 1)}}}, {2, 4, {}}});
  for (const auto& [status, result] : table) {
    Device.Erase.Status = status;
    TLanguageProg prog(Product);
    EXPECT_EQ(prog.Format(0, 0, 0, 0), result) << int(status);
  }
}

TEST_F(LanguageProg, RefusedBlocksAndChecksGiveFailure) {
  test::AddLanguageArea(Product, 0x12, {{1, 4, {{0, Pattern(700, 1)}}}, {2, 4, {}}});
  TLanguageProg prog(Product);
  ASSERT_EQ(prog.Format(0, 0, 0, 0), resSuccess);
  // A single refusal: the first of the three blocks fails, and the next call gets through.
  Device.Fail(0x11, TBootFault::Refuse, 1, 4);
  EXPECT_EQ(prog.Programming(0, 0, 0, 0), resFailure);
  EXPECT_EQ(Product.State().FCurrent, 1);  // the refused block counts
  // Programming can be repeated without another Format, and it then writes the image in full.
  ASSERT_EQ(prog.Programming(0, 0, 0, 0), resSuccess);
  Device.Fail(0x32, TBootFault::Refuse, 1, 1);
  EXPECT_EQ(prog.ValidateProgramming(0, 0, 0, 0), resFailure);
}

TEST_F(LanguageProg, TheHostsProgrammingRateSetsTheBaudIndex) {
  test::AddLanguageArea(Product, 0x12, {{1, 4, {}}, {2, 4, {}}});
  FConnection->FParameters.ProgBaudRate = 57600;
  TLanguageProg prog(Product);
  ASSERT_EQ(prog.Initialize(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(Device.BaudIndex, 3);
  // An ordinary loader is started with 0xA5, unlike the page-erasing one, which takes 0xC9.
  EXPECT_EQ(Heard(0x40).back()[0], 0xA5);
}

// ---- language set ---------------------------------------------------------------

class LanguageSetProg : public LoaderTest<sim::TLanguageLoaderDevice> {
 protected:
  void SetUp() override {
    // The base class goes first, because it connects the product that the area is added to.
    LoaderTest::SetUp();
    Device.SetCode = 0x42;
    // The simulator reports a set code and no single languages, so it stands for a product with a
    // language set.
    Device.LanguageIds = {};
    Set = &test::AddLanguageSetArea(Product, 0x1234,
                                    {{"English", {{0x40000, Pattern(300, 1)}}},
                                     {"Deutsch", {{0x50000, Pattern(200, 2)}}},
                                     {"Francais", {{0x60000, Pattern(100, 3)}}}});
  }
  // The host chooses the entries (0 = info block, n = language n - 1).
  void Choose(std::vector<int> entries, uint8_t answer = 2) {
    // Selects entries but does not clear others. The vector and the answer are captured by value,
    // since the handler runs long after Choose has returned.
    Product.OnLanguageSet = [this, entries, answer](TLanguageSet&, TLanguageSet& file) {
      ++Questions;
      for (int e : entries) file.GetSelection(e)->Selected = 1;
      Product.Questions.LanguageSetAnswer = answer;
    };
  }
  // Points into the area that Product owns.
  TAreaLanguageSet* Set = nullptr;
  // Atomic, because the handler counts up while the stop test reads it from another thread.
  std::atomic<int> Questions{0};
};

TEST_F(LanguageSetProg, TheHostIsShownBothSets) {
  Choose({1});
  TLanguageSetProg prog(Product);
  ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(Questions, 1);
  const TLanguageSet& file = Product.Questions.FileLanguageSet;
  EXPECT_EQ(Product.Questions.ProductLanguageSet.Code, 0x42);
  EXPECT_EQ(file.Code, 0x1234);
  EXPECT_EQ(file.Version.DecimalText().str(), "3.01.007");
  // Three languages and the info block, which takes entry 0 and moves the languages up by one.
  ASSERT_EQ(file.Count(), 4);
  EXPECT_EQ(file.GetSelection(2)->Name.str(), "Deutsch");
  EXPECT_EQ(Product.Waits.at(0).Ms, 5000);
  EXPECT_TRUE(Product.Waits.at(0).Report);
  EXPECT_EQ(TimeoutsOf(0x24), (std::vector<int32_t>{2500}));
}

TEST_F(LanguageSetProg, ChoosingOnlyTheInfoBlockWritesEverything) {
  Choose({0});
  TLanguageSetProg prog(Product);
  ASSERT_EQ(RunSteps(prog, 0, 0, 0, 0), resSuccess);
  const Bytes erase = Heard(0x30).at(0);
  EXPECT_EQ(erase[13], 0x10);
  // The low byte of the set id 0x1234.
  EXPECT_EQ(erase[16], 0x34);
  EXPECT_EQ(TimeoutsOf(0x34).at(0), 128000);
  // Choosing the info block alone is widened to all entries, and the host's copy shows the wider
  // choice.
  for (int e = 0; e < 4; ++e) EXPECT_EQ(Product.Questions.FileLanguageSet.GetSelection(e)->Selected, 1);
  EXPECT_EQ(FlashAt(Device.Flash, TLanguageSetProg::kInfoAddress, TLanguageGlyphonSet::kInfoSize),
            Pattern(TLanguageGlyphonSet::kInfoSize, 0x40));
  EXPECT_EQ(FlashAt(Device.Flash, 0x40000, 300), Pattern(300, 1));
  EXPECT_EQ(FlashAt(Device.Flash, 0x60000, 100), Pattern(100, 3));
  // 0x10000 / 256 + 2 + 1 + 1 blocks.
  EXPECT_EQ(Product.State().FTotal, 256 + 4);
  // The info block was added to the set as a language of its own, beside the three from the file.
  EXPECT_EQ(Set->LanguageSet.Count(), 4);  // the info-block language at 0
}

TEST_F(LanguageSetProg, ChoosingLanguagesTwoAndThreeWritesOnlyThose) {
  Choose({2, 3});
  TLanguageSetProg prog(Product);
  ASSERT_EQ(RunSteps(prog, 0, 0, 0, 0), resSuccess);
  // 0x21 is 0x20 plus the index of the lowest chosen language, here the second one with index 1.
  EXPECT_EQ(Heard(0x30).at(0)[13], 0x21);
  EXPECT_EQ(TimeoutsOf(0x34).at(0), 16000);
  EXPECT_EQ(FlashAt(Device.Flash, 0x50000, 200), Pattern(200, 2));
  EXPECT_EQ(FlashAt(Device.Flash, 0x60000, 100), Pattern(100, 3));
  EXPECT_EQ(FlashAt(Device.Flash, 0x40000, 300), Bytes(300, 0xFF));
  // The info block was not chosen, so not even its first byte is written.
  EXPECT_EQ(Device.Flash.count(TLanguageSetProg::kInfoAddress), 0u);
  EXPECT_EQ(Heard(0x11).size(), 2u);
  for (int32_t t : TimeoutsOf(0x14)) EXPECT_EQ(t, 5000);
}

TEST_F(LanguageSetProg, ErasedBlocksAreCountedButNotSent) {
  Bytes data = Pattern(768, 5);
  // The middle one of three blocks is filled with 0xFF, the value that erased flash already has.
  std::fill(data.begin() + 256, data.begin() + 512, 0xFF);
  Set->LanguageSet.GetLanguage(0)->FFragments.GetFragment(0)->Data.Clear();
  test::AddFragments(Set->LanguageSet.GetLanguage(0)->FFragments, {});
  auto& fragment = *Set->LanguageSet.GetLanguage(0)->FFragments.GetFragment(0);
  fragment.Data.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  Choose({1});
  TLanguageSetProg prog(Product);
  std::vector<int32_t> progress;
  Product.OnProgramming = [&](int32_t current) { progress.push_back(current); };
  ASSERT_EQ(RunSteps(prog, 0, 0, 0, 0), resSuccess);  // the device's CRC check agrees
  EXPECT_EQ(Heard(0x11).size(), 2u);
  // The skipped block still moves the progress on, so the host sees the count reach the total of 3
  // although two blocks were sent.
  EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(FlashAt(Device.Flash, 0x40000, 768), data);
}

TEST_F(LanguageSetProg, CancellingOrStoppingTheQuestionEndsWith6BeforeAnyErase) {
  // Answer 1 cancels the question, while answer 2 accepts the choice.
  Choose({1}, 1);
  {
    TLanguageSetProg prog(Product);
    EXPECT_EQ(RunSteps(prog, 0, 0, 0, 0), resStopped);
    EXPECT_TRUE(Heard(0x30).empty());
  }
  // No answer: a stop request ends the wait.
  Product.OnLanguageSet = [this](TLanguageSet&, TLanguageSet&) { ++Questions; };
  TLanguageSetProg prog(Product);
  // The first question was counted in the cancelled run, so a count of 2 means that the second is
  // open. Stopping earlier would not test the wait for an answer.
  std::thread stopper([this] {
    while (Questions < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Product.Stopping = true;
  });
  EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resStopped);
  stopper.join();
  EXPECT_TRUE(Heard(0x30).empty());
}

TEST_F(LanguageSetProg, NothingChosenIsRefusedBeforeTheErase) {
  Choose({});
  TLanguageSetProg prog(Product);
  // The empty choice passes the question itself. Format is the step that refuses it, before a
  // request goes out.
  ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(prog.Format(0, 0, 0, 0), resFailure);
  EXPECT_TRUE(Heard(0x30).empty());
}

TEST_F(LanguageSetProg, WithoutAListenerNoQuestionIsAsked) {
  TLanguageSetProg prog(Product);
  // The answer stays 0 and no handler is set, so success shows that the procedure does not wait.
  // The file's set is filled in all the same.
  Product.Questions.LanguageSetAnswer = 0;
  EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(Product.Questions.FileLanguageSet.Count(), 4);
}

TEST(LanguageSetSelection, Codes) {
  TLanguageSet set;
  // Entry 0 is the info block and entries 1 to 3 are languages. The code follows the lowest chosen
  // entry: entry 3 alone gives 0x22, entry 1 added gives 0x20, and the info block gives 0x10
  // whatever else is chosen.
  set.SetCount(4);
  EXPECT_EQ(TLanguageSetProg::SelectionCode(set), 0);
  set.GetSelection(3)->Selected = 1;
  EXPECT_EQ(TLanguageSetProg::SelectionCode(set), 0x22);
  set.GetSelection(1)->Selected = 1;
  EXPECT_EQ(TLanguageSetProg::SelectionCode(set), 0x20);
  set.GetSelection(0)->Selected = 1;
  EXPECT_EQ(TLanguageSetProg::SelectionCode(set), 0x10);
}

// ---- audio console ------------------------------------------------------------------

constexpr int32_t kPacket = 64;  // packet code 3
constexpr int32_t kPerBlock = 4;
// 64 * 4 = 256 bytes. The block numbers in the tests below are multiples of this.
constexpr int32_t kBlock = kPacket * kPerBlock;

class AudioConsoleProg : public LoaderTest<sim::TAudioConsoleDevice> {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    Device.Erase.PacketCode = 3;
    Device.Erase.PacketsPerBlock = kPerBlock;
    // Block 0 holds the header; language 1 blocks 1-2, language 2 blocks 3-4.
    Image = Pattern(5 * kBlock, 11);
    // Given in packets: the first language starts at packet 4 and has 8, the second starts at
    // packet 12 and has 8.
    Area = &test::AddConsoleArea(Product, 7, Image, {{kPerBlock, 2 * kPerBlock}, {3 * kPerBlock, 2 * kPerBlock}});
    std::string pattern = (fs::temp_directory_path() / "o14consoleXXXXXX").string();
    Folder = mkdtemp(pattern.data());
  }
  void TearDown() override {
    // The error code version does not throw, so a folder that cannot be removed does not keep the
    // base class from cleaning up.
    std::error_code ec;
    fs::remove_all(Folder, ec);
    LoaderTest::TearDown();
  }
  // The host chooses languages of the file's layout (by index) and the mode.
  void Choose(test::TAudioHost& host, std::vector<int> languages, int32_t choice = 0) {
    // Captured by value, because the edit runs later, when the question arrives. Choice 0 writes
    // the chosen languages and 1 reads the product's image back.
    host.Edit = [languages, choice](TAudioLayoutList& list) {
      for (int j : languages) list.GetAudioInfo(0)->FLanguages.GetLanguage(j)->FChosen = 1;
      list.FChoice = choice;
    };
  }
  std::unique_ptr<TAudioConsoleProg> Make(TVersion version = TVersion(1, 80, 0)) {
    auto p = std::make_unique<TAudioConsoleProg>(Product, version);
    // Read-back files go to the temporary folder, which TearDown removes.
    p->FReadBackFolder = Folder.string();
    return p;
  }

  Bytes Image;
  TAreaAudioConsole* Area = nullptr;
  fs::path Folder;
};

TEST_F(AudioConsoleProg, TheChosenLanguagesAreWritten) {
  test::TAudioHost host(Product.Questions);
  Choose(host, {1});
  auto prog = Make();
  ASSERT_EQ(host.Run([&] { return RunSteps(*prog, 0, 0, 0, 0); }), resSuccess);
  EXPECT_EQ(host.Questions, 1);
  // The list holds two layouts, the file's and the product's.
  EXPECT_EQ(host.Shown, 2);
  // Blocks 0, 3 and 4 are erased in two runs and written.
  EXPECT_EQ(Device.BlockRunErases, (std::vector<std::pair<uint32_t, int>>{{0, 1}, {3, 2}}));
  // Block 0 is written along with the two chosen ones, so the total is 3 * 4 = 12 packets.
  EXPECT_EQ(Product.State().FTotal, 3 * kPerBlock);
  EXPECT_EQ(FlashAt(Device.Flash, 0, kBlock), Bytes(Image.begin(), Image.begin() + kBlock));
  EXPECT_EQ(FlashAt(Device.Flash, 3 * kBlock, 2 * kBlock), Bytes(Image.begin() + 3 * kBlock, Image.end()));
  EXPECT_EQ(FlashAt(Device.Flash, kBlock, 2 * kBlock), Bytes(2 * kBlock, 0xFF));
  EXPECT_TRUE(Device.Exited);
  // The choice made in the question's copy has been carried over to the area, and the other
  // language stays unchosen.
  EXPECT_EQ(Area->Layout.FLanguages.GetLanguage(1)->FChosen, 1);
  EXPECT_EQ(Area->Layout.FLanguages.GetLanguage(0)->FChosen, 0);
  EXPECT_EQ(Device.BaudIndex, Device.Erase.MaxBaudIndex);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 115200);
}

TEST_F(AudioConsoleProg, TheProductsLayoutIsReadInTheFormOfItsVersion) {
  struct TCase {
    TVersion Version;
    uint8_t ProductCode;
    uint8_t Command;
  };
  // Version 1.80 brings the longer request 0x23, but product code 0x65 stays with 0x21 at that
  // version too.
  const std::vector<TCase> cases = {
      {TVersion(1, 79, 9), 0x30, 0x21}, {TVersion(1, 80, 0), 0x30, 0x23}, {TVersion(1, 80, 0), 0x65, 0x21}};
  // The values are id, language code, and the major, minor and build numbers of the version.
  Device.Languages = {{4, 3, 1, 2, 9}, {6, 5, 2, 7, 1}};
  for (const TCase& c : cases) {
    // Cleared so that the first request found below belongs to this case.
    Device.Requests.clear();
    Product.State().FProductCode = c.ProductCode;
    test::TAudioHost host(Product.Questions);
    auto prog = Make(c.Version);
    ASSERT_EQ(host.Run([&] { return prog->ValidateEnterProgramming(0, 0, 0, 0); }), resSuccess);
    ASSERT_FALSE(Device.Requests.empty());
    EXPECT_EQ(Device.Requests.front()[3], c.Command);
    const TConsoleLayout& d = *prog->FDeviceLayout;
    EXPECT_EQ(d.FLayoutID, 7);
    ASSERT_EQ(d.FLanguages.Count(), 2);
    EXPECT_EQ(d.FLanguages.GetLanguage(1)->FId, 6);
    EXPECT_EQ(d.FLanguages.GetLanguage(1)->FVersion.Major(), 2);
    EXPECT_EQ(d.FLanguages.GetLanguage(1)->FVersion.Minor(), 7);
    // The reply to 0x21 brings no build number, so it reads as 0. With 0x23 it is the 1 set above.
    EXPECT_EQ(d.FLanguages.GetLanguage(1)->FVersion.Build(), c.Command == 0x23 ? 1 : 0);
    EXPECT_EQ(d.FLanguages.GetLanguage(0)->FLanguageCode, 3);
    EXPECT_EQ(d.FLanguages.GetLanguage(0)->FName.str(), ConsoleLanguageName(3));
    // The question's list: a copy of the file's layout, then the product's.
    ASSERT_EQ(Product.Questions.AudioLayouts.Count(), 2);
    EXPECT_EQ(Product.Questions.AudioLayouts.GetAudioInfo(1)->FLanguages.GetLanguage(1)->FId, 6);
  }
}

TEST_F(AudioConsoleProg, LayoutReplies) {
  struct TCase {
    const char* Name;
    uint8_t DeviceLayout;
    // Empty leaves the number of reported entries to the simulator. The value 1 is fewer than the
    // two languages of the file.
    std::optional<size_t> Reported;
    int RefuseLayout;
    uint8_t Result;
  };
  const std::vector<TCase> cases = {
      {"erased layout id", 0xFF, {}, 0, resSuccess},
      {"another layout", 8, {}, 0, resOtherLayout},
      {"fewer entries than the file's languages", 7, size_t{1}, 0, resLayoutExchange},
      {"refused", 7, {}, 1, resLayoutExchange},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Device.LayoutId = c.DeviceLayout;
    Device.ReportedLanguages = c.Reported;
    if (c.RefuseLayout) Device.Fail(0x23, TBootFault::Refuse, 1, 2);
    test::TAudioHost host(Product.Questions);
    auto prog = Make();
    EXPECT_EQ(host.Run([&] { return prog->ValidateEnterProgramming(0, 0, 0, 0); }), c.Result);
    // The host is asked only after the layouts have been found to fit. A failed exchange ends
    // before the question.
    EXPECT_EQ(host.Questions, c.Result == resSuccess ? 1 : 0);
  }
}

TEST_F(AudioConsoleProg, CancelAndStopEndWith6) {
  {
    test::TAudioHost host(Product.Questions);
    // The inner block ends this host before the next one is made. Otherwise its destructor would
    // withdraw the window of the second host.
    host.Answer = 1;
    auto prog = Make();
    EXPECT_EQ(host.Run([&] { return prog->ValidateEnterProgramming(0, 0, 0, 0); }), resStopped);
  }
  test::TAudioHost host(Product.Questions);
  host.Answer = 0;  // never answers
  // The stop is requested while the question is being handled, so the procedure is surely waiting
  // for an answer when it comes.
  host.Edit = [this](TAudioLayoutList&) { Product.Stopping = true; };
  auto prog = Make();
  EXPECT_EQ(host.Run([&] { return prog->ValidateEnterProgramming(0, 0, 0, 0); }), resStopped);
  EXPECT_EQ(host.Questions, 1);
}

TEST_F(AudioConsoleProg, WithoutAHostWindowTheQuestionFails) {
  SetHostWindow(0);
  auto prog = Make();
  EXPECT_EQ(prog->ValidateEnterProgramming(0, 0, 0, 0), resFailure);
}

TEST_F(AudioConsoleProg, ReadBackSavesTheProductsImageInTheGivenFolder) {
  // Contents unlike the file's image, so a saved copy of the file instead of the flash would be
  // noticed.
  for (uint32_t a = 0; a < static_cast<uint32_t>(Image.size()); ++a) Device.Flash[a] = static_cast<uint8_t>(a * 13);
  test::TAudioHost host(Product.Questions);
  Choose(host, {}, 1);
  auto prog = Make();
  ASSERT_EQ(host.Run([&] { return RunSteps(*prog, 0, 0, 0, 0); }), resSuccess);
  EXPECT_EQ(prog->FReadBack, 1);
  // The 0x30 request is still sent once, but no block run is erased with 0x17, nothing is written
  // and no check is made.
  EXPECT_EQ(Heard(0x30).size(), 1u);
  EXPECT_TRUE(Heard(0x17).empty());
  EXPECT_TRUE(Heard(0x11).empty());
  EXPECT_TRUE(Heard(0x32).empty());
  // Five blocks of four packets, one request a packet: the whole image is read, although no
  // language was chosen.
  EXPECT_EQ(Device.ReadRequests, 5 * kPerBlock);
  ASSERT_FALSE(prog->FReadBackFile.empty());
  const fs::path file(prog->FReadBackFile);
  EXPECT_EQ(file.parent_path(), Folder);
  EXPECT_EQ(file.extension(), ".bin");
  // The name must not hold a drive or path separator, so that the file stays in the given folder.
  EXPECT_EQ(file.filename().string().find_first_of(":/"), std::string::npos);
  std::ifstream in(file, std::ios::binary);
  const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, FlashAt(Device.Flash, 0, Image.size()));
}

TEST_F(AudioConsoleProg, AnImageErasedBeyondBlockZeroGivesOneRun) {
  Bytes image(5 * kBlock, 0xFF);
  // Block 0 keeps its data, and the four blocks of the two languages are all 0xFF.
  std::copy(Image.begin(), Image.begin() + kBlock, image.begin());
  Area->Layout.FImage.Clear();
  Area->Layout.FImage.WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
  test::TAudioHost host(Product.Questions);
  Choose(host, {0, 1});
  auto prog = Make();
  ASSERT_EQ(host.Run([&] { return RunSteps(*prog, 0, 0, 0, 0); }), resSuccess);
  // Both languages are chosen, yet their blocks hold nothing but 0xFF and are left out. Block 0
  // remains, with its four packets.
  EXPECT_EQ(prog->FBlocks->Count(), 1);
  EXPECT_EQ(Device.BlockRunErases, (std::vector<std::pair<uint32_t, int>>{{0, 1}}));
  EXPECT_EQ(Heard(0x11).size(), static_cast<size_t>(kPerBlock));
}

TEST_F(AudioConsoleProg, RefusedEraseRunsAndPacketsGiveTheirCodes) {
  test::TAudioHost host(Product.Questions);
  Choose(host, {0, 1});
  auto prog = Make();
  ASSERT_EQ(host.Run([&] { return prog->ValidateEnterProgramming(0, 0, 0, 0); }), resSuccess);
  Device.Fail(0x17, TBootFault::Refuse, 1, 1);
  EXPECT_EQ(prog->Format(0, 0, 0, 0), resPageErase);
  // The refusal was for one request, so Format succeeds when called again, without a new question
  // to the host.
  ASSERT_EQ(prog->Format(0, 0, 0, 0), resSuccess);
  Device.Fail(0x11, TBootFault::Refuse, 1, 3);
  EXPECT_EQ(prog->Programming(0, 0, 0, 0), resPacketWrite);
  // With 0 packets a block the image cannot be divided into blocks, and Format has to report a
  // failure.
  Device.Erase.PacketsPerBlock = 0;  // an image that cannot be cut
  EXPECT_EQ(prog->Format(0, 0, 0, 0), resFailure);
}

}  // namespace
}  // namespace ostrel
