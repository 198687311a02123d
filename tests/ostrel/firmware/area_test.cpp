/*
 * Checks how firmware areas size and fill their address range, give access to bytes, copy
 * themselves and travel to and from a file. MakeArea builds an area of one kind with a range, Fill
 * gives it content, and test::Saved turns a save into a string that TBytesFile feeds back to Load,
 * so round trips can be compared byte for byte. Ranges include their end address; GetData and
 * SetData take addresses, GetMemory and SetMemory take offsets from the start. A list's Load reads
 * each area's kind byte to choose the class, so tests that load a single area drop that byte
 * first.
 */
#include "ostrel/firmware/area.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "model_test_util.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::B;
using test::LE32;
using test::MessageOf;

// The length comes from Size, so zero bytes inside the content are kept.
std::string Text(TByteStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())); }

// The stream is emptied first so that a shorter text leaves no old tail, and rewound afterwards so
// that the next reader starts at the first byte.
void SetText(TByteStream& s, const std::string& text) {
  s.SetSize(0);
  s.Write(text.data(), static_cast<int32_t>(text.size()));
  s.SetPosition(0);
}

// The kind must be 1 to 9, since CreateArea returns null for others. Only the fields are set; no
// image exists until Allocate or SetSize runs.
std::unique_ptr<TArea> MakeArea(uint8_t kind, uint32_t start, uint32_t end) {
  auto a = CreateArea(kind);
  a->Name = "Area";
  a->StartAddress = start;
  a->EndAddress = end;
  return a;
}

TEST(Area, AllocatedRangeIsFilledWithFFAndEmptyUntilDataIsSet) {
  auto a = MakeArea(akFirmware, 0x8000, 0xFFFF);
  a->Allocate();
  auto& fw = static_cast<TAreaFirmware&>(*a);
  // Both ends count: 0xFFFF - 0x8000 + 1 = 32768.
  EXPECT_EQ(a->Size, 32768);
  ASSERT_EQ(fw.Image.Size(), 32768);
  EXPECT_EQ(Text(fw.Image), std::string(32768, '\xFF'));
  EXPECT_EQ(a->Empty, 1);
  a->SetData(0x8001, 0x12);
  EXPECT_EQ(a->Empty, 0);
  // Address 0x8001 less the start 0x8000 is offset 1, so both calls read the byte just written.
  EXPECT_EQ(a->GetMemory(1), 0x12);
  EXPECT_EQ(a->GetData(0x8001), 0x12);
  EXPECT_EQ(a->GetData(0xFFFF), 0xFF);
}

// A range whose end is equal to or below its start has no size, so 0x100-0x100 is not taken as one
// byte. CalcSize returns false, Allocate returns quietly, and the marker value 77 shows that Size
// is not touched.
TEST(Area, RangesThatCannotBeSizedAllocateNothing) {
  struct Case {
    uint32_t start, end;
  };
  for (const Case& c : {Case{0x100, 0x100}, Case{0x100, 0}, Case{0x200, 0x1FF}}) {
    SCOPED_TRACE(c.start);
    auto a = MakeArea(akFirmware, c.start, c.end);
    a->Size = 77;
    EXPECT_FALSE(a->CalcSize());
    a->Allocate();
    EXPECT_EQ(a->Size, 77);
    EXPECT_EQ(static_cast<TAreaFirmware&>(*a).Image.Size(), 0);
  }
}

// The range is computed in 64 bits, because 0xFFFFFFFF - 0 + 1 = 4294967296 would wrap to 0 in 32.
// Unlike an empty range, an oversized one makes Allocate throw, and no image is left behind.
TEST(Area, RangeLargerThanAnAreaCanHoldIsRefusedWithAClearError) {
  auto rfs = MakeArea(akRFS, 0, 0xFFFFFFFF);
  rfs->Name = "RFSData";
  EXPECT_EQ(rfs->RangeSize(), int64_t{1} << 32);
  EXPECT_FALSE(rfs->CalcSize());
  EXPECT_THROW(rfs->Allocate(), platform::EOutOfMemory);
  EXPECT_EQ(MessageOf([&] { rfs->Allocate(); }),
            "Area \"RFSData\" 0x00000000-0xFFFFFFFF spans 4294967296 bytes, more than the 268435456 bytes an area can hold");
  EXPECT_EQ(static_cast<TAreaRFS&>(*rfs).Layout.FImage.Size(), 0);
  auto fw = MakeArea(akFirmware, 0, 0x7FFFFFFF);
  EXPECT_THROW(fw->Allocate(), platform::EOutOfMemory);
  // The limit of 268435456 is 0x10000000, so this asks for exactly one byte too many.
  EXPECT_THROW(static_cast<TAreaFirmware&>(*fw).SetSize(0x10000001), platform::EOutOfMemory);
}

// SetSize ignores the address range: the area 0-0 still gets five bytes of 0xFF and counts as
// empty. Every other kind raises the abstract error.
TEST(Area, SetSizeIsForFirmwareAreasOnly) {
  auto a = MakeArea(akFirmware, 0, 0);
  a->SetSize(5);
  EXPECT_EQ(a->Size, 5);
  EXPECT_EQ(Text(static_cast<TAreaFirmware&>(*a).Image), std::string(5, '\xFF'));
  EXPECT_EQ(a->Empty, 1);
  for (uint8_t kind = 2; kind <= 9; ++kind) {
    auto other = CreateArea(kind);
    EXPECT_EQ(MessageOf([&] { other->SetSize(5); }), "Abstract Error") << int(kind);
  }
}

TEST(Area, StoredFormOfAFirmwareArea) {
  auto a = MakeArea(akFirmware, 0x1000, 0x1003);
  a->Name = "Firmware";
  a->Allocate();
  a->SetMemory(0, 0xAB);
  test::TBytesFile f(std::string(3, 'p'));  // a prefix moves the data's position
  // Moving to the end makes the save append after the prefix instead of starting at the file's
  // first byte.
  f.Stream()->Seek(0, platform::TSeekOrigin::soEnd);
  ASSERT_TRUE(a->Save(&f));
  const std::string expected = std::string(3, 'p') + B({1}) + "Firmware\r\n" + LE32(0x1000) + LE32(0x1003) + B({0}) +
                               LE32(4) + LE32(1) + B({0xAB, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(f.Bytes(), expected);
  EXPECT_EQ(a->GetSDHeaderInfo(0), (TSDHeaderInfo{static_cast<int32_t>(expected.size() - 4), 4}));
  EXPECT_EQ(MessageOf([&] { a->GetSDHeaderInfo(1); }), "List index out of bounds (1)");
}

TEST(Area, EmptyFirmwareAreaStoresOnlyItsHeader) {
  auto a = MakeArea(akFirmware, 0x1000, 0x1003);
  a->Allocate();
  const std::string bytes = test::Saved([&](TFileBase* f) { return a->Save(f); });
  // Kind 1, "Area" with its line end 6, addresses 4 and 4, flag 1 and two 32-bit values make 24
  // bytes, with no image behind them. The area loaded from this keeps Size 4 but has an image of 0
  // bytes, so the two must not be taken as equal.
  EXPECT_EQ(bytes.size(), 1 + 6 + 4 + 4 + 1 + 4 + 4u);
  test::TBytesFile in(bytes.substr(1));
  TAreaFirmware back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(back.Empty, 1);
  EXPECT_EQ(back.Image.Size(), 0);
  EXPECT_EQ(back.Size, 4);
  EXPECT_EQ(in.Remaining(), 0);
}

TEST(Area, AudioAreaStoresNothingAndHasNoImage) {
  TAreaList list;
  list.Add(MakeArea(akFirmware, 0, 0xF));
  list.Add(MakeArea(akAudio, 0, 0x1FFFFF));
  TAreaList firmwareOnly;
  firmwareOnly.Add(MakeArea(akFirmware, 0, 0xF));
  const std::string bytes = test::Saved([&](TFileBase* f) { return list.Save(f); });
  // Equal bytes mean that the stored count leaves the audio area out too; otherwise the load would
  // look for an area that was never written.
  EXPECT_EQ(bytes, test::Saved([&](TFileBase* f) { return firmwareOnly.Save(f); }));
  test::TBytesFile in(bytes);
  TAreaList back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(back.Count(), 1);
  EXPECT_EQ(MessageOf([&] { list.GetArea(1)->GetData(0); }), "TAreaAudio access error");
  TByteStream sound(4);
  // An audio area only points at a stream that someone else owns. Until it is set, access raises
  // the error above; afterwards writes land directly in that stream.
  static_cast<TAreaAudio*>(list.GetArea(1))->Image = &sound;
  list.GetArea(1)->SetMemory(3, 9);
  EXPECT_EQ(sound.GetByte(3), 9);
}

// Fills an area of each kind with some content.
void Fill(TArea& a) {
  // For the firmware, CSK and RFS kinds the caller must have set a range of at least three bytes,
  // because offset 2 is written after Allocate. The other kinds take their content without a
  // range, and audio falls to the default and stays as it was.
  switch (a.Kind) {
    case akFirmware:
    case akCSK:
    case akRFS:
      a.Allocate();
      a.SetMemory(2, 0x42);
      break;
    case akLanguage: {
      auto& t = static_cast<TAreaLanguage&>(a).Languages;
      t.Count = 1;
      auto l = std::make_unique<TLanguage>();
      l->Id = 3;
      auto f = std::make_unique<TLanguageFragment>();
      SetText(f->Data, "text");
      l->Fragments.Add(std::move(f));
      t.Languages.Add(std::move(l));
      break;
    }
    case akDefault: {
      auto& d = static_cast<TAreaDefault&>(a).Defaults;
      d.VersionLocation = 0x10;
      d.Add(std::make_unique<TDefaultVersion>());
      d.Add(std::make_unique<TDefaultVersion>());
      break;
    }
    case akLanguageSet: {
      auto& set = static_cast<TAreaLanguageSet&>(a).LanguageSet;
      set.FSetID = 3;
      set.FInfo.SetByte(0xFFFD, 3);
      for (const char* name : {"ENGLISH         ", "FRANCAIS        "}) {
        auto g = std::make_unique<TLanguageGlyphon>();
        g->FName = name;
        set.Add(std::move(g));
      }
      break;
    }
    case akFPGA: {
      auto& p = static_cast<TAreaFPGA&>(a).Program;
      p.FIdCode = 0x039121CF;
      SetText(p.FBsrPattern, B({5, 0, 0x1F}));
      SetText(p.FDataStream, "data");
      SetText(p.FRLock, "L");
      break;
    }
    case akAudioConsole: {
      auto& layout = static_cast<TAreaAudioConsole&>(a).Layout;
      layout.FLayoutID = 7;
      auto l = std::make_unique<TConsoleLanguage>();
      l->FStart = 0x1000;
      l->FName = ConsoleLanguageName(253);
      layout.FLanguages.Add(std::move(l));
      SetText(layout.FImage, "image");
      // This image is written straight into the layout and not through SetMemory, so the flag and
      // the size, 5 for "image", are set by hand.
      a.Empty = 0;
      a.Size = 5;
      break;
    }
    default:
      break;
  }
}

TEST(AreaList, EveryKindSavesAndLoadsBackIdentically) {
  TAreaList list;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    auto a = MakeArea(kind, 0x100, 0x10F);
    Fill(*a);
    list.Add(std::move(a));
  }
  const std::string bytes = test::Saved([&](TFileBase* f) { return list.Save(f); });
  test::TBytesFile in(bytes);
  TAreaList back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(in.Remaining(), 0);
  // Every kind but audio (kind 4), which stores nothing.
  ASSERT_EQ(back.Count(), 8);
  const uint8_t kinds[] = {1, 2, 3, 5, 6, 7, 8, 9};
  // Indexes after audio shift down by one: index 3 holds kind 5 and index 7 holds kind 9. The
  // checks further down use these shifted positions.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(back.GetArea(i)->Kind, kinds[i]);
  // Saving the loaded list again compares every stored field at once, including those not checked
  // one by one below.
  EXPECT_EQ(test::Saved([&](TFileBase* f) { return back.Save(f); }), bytes);
  EXPECT_EQ(back.GetArea(0)->GetData(0x102), 0x42);
  EXPECT_EQ(back.GetArea(1)->Count, 1);
  EXPECT_EQ(back.GetArea(2)->Count, 2);
  EXPECT_EQ(static_cast<TAreaLanguageSet*>(back.GetArea(3))->LanguageSet.GetLanguage(1)->FName, "FRANCAIS        ");
  // Address 0x101 is offset 1 of "image", hence 'm'.
  EXPECT_EQ(back.GetArea(5)->GetData(0x101), 'm');
  EXPECT_EQ(back.GetArea(6)->GetMemory(2), 0x42);
  EXPECT_EQ(back.GetArea(7)->GetMemory(2), 0x42);
}

TEST(AreaList, AssignRebuildsEveryKindAsADeepCopy) {
  TAreaList list;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    auto a = MakeArea(kind, 0x100, 0x10F);
    Fill(*a);
    list.Add(std::move(a));
  }
  TAreaList copy;
  // The copy starts with an area of its own, which Assign must drop: the count is then 9, audio
  // included, and not 10.
  copy.Add(MakeArea(akFirmware, 0, 1));
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), 9);
  // Changing the source shows that the images are not shared. The byte is put back inside the
  // second save below, so that both lists hold the same content when their bytes are compared.
  list.GetArea(0)->SetMemory(2, 0);
  EXPECT_EQ(copy.GetArea(0)->GetMemory(2), 0x42);
  EXPECT_EQ(test::Saved([&](TFileBase* f) { return copy.Save(f); }),
            test::Saved([&](TFileBase* f) {
              list.GetArea(0)->SetMemory(2, 0x42);
              return list.Save(f);
            }));
}

// The range is 0-0 and the source's Size is never set, so the 3 can only come from the length of
// "abc" in the layout. The empty flag is copied as it stands, even when it says 1 beside a filled
// image.
TEST(Area, LayoutAreasTakeTheirSizeFromTheLayoutAndKeepTheEmptyFlagWhenAssigned) {
  for (uint8_t kind : {akAudioConsole, akRFS}) {
    for (uint8_t empty : {0, 1}) {
      SCOPED_TRACE(int(kind) * 10 + empty);
      auto src = MakeArea(kind, 0, 0);
      if (kind == akRFS)
        SetText(static_cast<TAreaRFS&>(*src).Layout.FImage, "abc");
      else
        SetText(static_cast<TAreaAudioConsole&>(*src).Layout.FImage, "abc");
      src->Empty = empty;
      auto dst = CreateArea(kind);
      dst->Assign(*src);
      EXPECT_EQ(dst->Size, 3);
      EXPECT_EQ(dst->Empty, empty);
      EXPECT_EQ(dst->GetMemory(1), 'b');
    }
  }
}

TEST(Area, FPGAAreaLoadsItsDataWhateverTheEmptyFlagSays) {
  TAreaFPGA a;
  Fill(a);
  a.Empty = 1;
  const std::string bytes = test::Saved([&](TFileBase* f) { return a.Save(f); });
  test::TBytesFile in(bytes.substr(1));
  TAreaFPGA back;
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(back.Program.FIdCode, 0x039121CFu);
  EXPECT_EQ(Text(back.Program.FDataStream), "data");
  // The three data blocks: before the IDCODE, before the data stream's size, before the lock's.
  const int32_t header = 1 + 2 + 4 + 4 + 1 + 4 + 4;  // kind, empty name line, ...
  // With an empty name the header is 20 bytes, so the blocks are at 20, at 20 + 4 + 4 + 3 = 31 and
  // at 31 + 4 + 4 = 39. Each position lies before the fields that precede the data, while the
  // lengths 3, 4 and 1 count the data alone.
  EXPECT_EQ(a.GetSDHeaderInfo(0), (TSDHeaderInfo{header, 3}));
  EXPECT_EQ(a.GetSDHeaderInfo(1), (TSDHeaderInfo{header + 4 + 4 + 3, 4}));
  EXPECT_EQ(a.GetSDHeaderInfo(2), (TSDHeaderInfo{header + 4 + 4 + 3 + 4 + 4, 1}));
}

TEST(Area, LanguageSetCountsOneAfterLoading) {
  TAreaLanguageSet a;
  Fill(a);
  const std::string bytes = test::Saved([&](TFileBase* f) { return a.Save(f); });
  EXPECT_EQ(a.Count, 2);
  test::TBytesFile in(bytes.substr(1));
  TAreaLanguageSet back;
  ASSERT_TRUE(back.Load(&in));
  // After a load the area's own Count is 1 however many languages it holds; the number of
  // languages has to be taken from LanguageSet.
  EXPECT_EQ(back.Count, 1);
  EXPECT_EQ(back.LanguageSet.Count(), 2);
  EXPECT_EQ(back.LanguageSet.FInfo.GetByte(0xFFFD), 3);
}

// These kinds have no plain byte image. A write is dropped without an error and does not clear the
// empty flag, as it would in a firmware area.
TEST(Area, DataKindsReadZeroAndIgnoreWrites) {
  for (uint8_t kind : {akLanguage, akDefault, akLanguageSet, akFPGA}) {
    auto a = MakeArea(kind, 0, 0x10);
    a->Empty = 1;
    a->SetMemory(0, 1);
    a->SetData(0, 1);
    EXPECT_EQ(a->GetMemory(0), 0) << int(kind);
    EXPECT_EQ(a->Empty, 1) << int(kind);
  }
  TAreaLanguage l;
  EXPECT_EQ(MessageOf([&] { l.GetItem(0); }), "List index out of bounds (0)");
}

TEST(Area, AccessOutsideTheImageRaisesTheKindsText) {
  struct Case {
    uint8_t kind;
    const char* getData;
    const char* setData;
    const char* getMemory;
    const char* setMemory;
  };
  // The texts are compared whole, so their exact spelling is part of what is expected. Some kinds
  // use one text for all four calls, others a separate one for each.
  const Case cases[] = {
      {akFirmware, "TAreaFirmware/TAreaFPGA access error", "TAreaFirmware/TAreaFPGA access error",
       "TAreaFirmware/TAreaFPGA access error", "TAreaFirmware/TAreaFPGA access error"},
      {akAudio, "TAreaAudio access error", "TAreaAudio access error", "TAreaAudio access error",
       "TAreaAudio access error"},
      {akAudioConsole, "TAreaAudioConsole.GetData error", "TAreaAusioConsole.SetData error",
       "TAreaAusioConsole.GetMemory error", "TAreaAudioConsole.SetMemory error"},
      {akCSK, "TAreaCSK access error", "TAreaCSK access error", "TAreaCSK access error", "TAreaCSK access error"},
      {akRFS, "TAreaRFS.GetData error", "TAreaRFS access error", "TAreaRFS.GetMemory error", "TAreaRFS access error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // The range 0x100-0x103 has four bytes, so 0xFF and 0x104, or offsets -1 and 4, are the
    // nearest values outside it. The two audio kinds are left without an image, where any access
    // is out of range.
    auto a = MakeArea(c.kind, 0x100, 0x103);
    if (c.kind != akAudio && c.kind != akAudioConsole) a->Allocate();
    EXPECT_EQ(MessageOf([&] { a->GetData(0x104); }), c.getData);
    EXPECT_EQ(MessageOf([&] { a->GetData(0xFF); }), c.getData);
    EXPECT_EQ(MessageOf([&] { a->SetData(0x104, 0); }), c.setData);
    EXPECT_EQ(MessageOf([&] { a->GetMemory(-1); }), c.getMemory);
    EXPECT_EQ(MessageOf([&] { a->SetMemory(4, 0); }), c.setMemory);
  }
}

// Clear differs by kind: firmware drops its image and becomes empty, the audio console keeps its
// image and only sets the flag, and the language set drops both its languages and its info bytes.
TEST(Area, ClearByKind) {
  auto fw = MakeArea(akFirmware, 0, 0xF);
  fw->Allocate();
  fw->SetMemory(0, 1);
  fw->Clear();
  EXPECT_EQ(static_cast<TAreaFirmware&>(*fw).Image.Size(), 0);
  EXPECT_EQ(fw->Empty, 1);
  TAreaAudioConsole console;
  Fill(console);
  console.Clear();
  EXPECT_EQ(console.Empty, 1);
  EXPECT_EQ(console.Layout.FImage.Size(), 5);  // only the flag
  TAreaLanguageSet set;
  Fill(set);
  set.Clear();
  EXPECT_EQ(set.LanguageSet.Count(), 0);
  EXPECT_EQ(set.LanguageSet.FInfo.Size(), 0);
}

TEST(AreaList, UnknownKindByteFailsTheLoadAndLeavesTheListEmpty) {
  TAreaList one;
  one.Add(MakeArea(akFirmware, 0, 0xF));
  std::string bytes = test::Saved([&](TFileBase* f) { return one.Save(f); });
  // The first four bytes are the area count. It is raised to 2 and a kind byte of 0 is appended,
  // so the first area loads well and the failure comes on the second. The list must then hold
  // neither that area nor the one it had before.
  bytes.replace(0, 4, LE32(2));
  bytes += B({0});
  test::TBytesFile in(bytes);
  TAreaList back;
  back.Add(MakeArea(akFirmware, 0, 1));
  EXPECT_FALSE(back.Load(&in));
  EXPECT_EQ(back.Count(), 0);
}

TEST(AreaList, TruncatedOrCorruptedListsAreRefusedWithoutACrash) {
  TAreaList list;
  for (uint8_t kind = 1; kind <= 9; ++kind) {
    auto a = MakeArea(kind, 0x100, 0x10F);
    Fill(*a);
    list.Add(std::move(a));
  }
  const std::string bytes = test::Saved([&](TFileBase* f) { return list.Save(f); });
  // Every length short of the whole is tried, from 0 up, so the data ends once inside each field.
  for (size_t n = 0; n < bytes.size(); ++n) {
    test::TBytesFile in(bytes.substr(0, n));
    TAreaList back;
    ASSERT_FALSE(back.Load(&in)) << n;
    ASSERT_EQ(back.Count(), 0) << n;
  }
  std::mt19937 rng(6);
  for (int round = 0; round < 2000; ++round) {
    std::string flipped = bytes;
    // The mask is 1 to 255, never 0, so each step really changes its byte. The fixed seed repeats
    // the same damage on every run.
    for (int k = 0; k < 3; ++k) flipped[rng() % flipped.size()] ^= static_cast<char>(1 + rng() % 255);
    test::TBytesFile in(flipped);
    TAreaList back;
    // A flip inside image data cannot be noticed, so a load may succeed. What must hold is that a
    // refused load leaves no areas in the list.
    if (!back.Load(&in)) {
      EXPECT_EQ(back.Count(), 0);
    }
  }
}

TEST(AreaList, ErrorTexts) {
  TAreaList list;
  list.Add(CreateArea(akFirmware));
  EXPECT_EQ(MessageOf([&] { list.GetArea(1); }), "TAreaList.GetArea: Index - 1, Count 1");
  EXPECT_EQ(MessageOf([&] { list.Add(nullptr); }), "TAreaList addition error");
  EXPECT_EQ(CreateArea(0), nullptr);
  EXPECT_EQ(CreateArea(10), nullptr);
}

}  // namespace
}  // namespace ostrel
