#include "ostrel/firmware/part.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "ostrel/firmware/chips.h"
#include "model_test_util.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::B;
using test::LE16;
using test::LE32;
using test::MessageOf;

// Installs a reader hook for one test and removes it afterwards.
template <class Hook>
class HookGuard {
 public:
  HookGuard(Hook& hook, std::type_identity_t<Hook> value) : FHook(hook) { FHook = std::move(value); }
  ~HookGuard() { FHook = nullptr; }

 private:
  Hook& FHook;
};

void WriteText(const std::string& path, const std::string& text) {
  test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(Part, KindDefaults) {
  TSDCard card;
  EXPECT_EQ(card.FPartKind, pkSDCard);
  EXPECT_EQ(card.FFamily.str(), "SD Card");
  EXPECT_EQ(card.FNumber.str(), "Number");
  EXPECT_EQ(card.FDescription.str(), "Description");
  EXPECT_EQ(card.FLittleEndian, 1);
  EXPECT_TRUE(card.FFileFilter.empty());
  EXPECT_EQ(MessageOf([&] { card.LoadFromFile("x"); }), "Abstract Error");
  TProcessor cpu;
  EXPECT_EQ(cpu.FNeedEncryption, 1);
  EXPECT_EQ(cpu.FFileFilter.str(),
            "(*.HEX *.MRG *.A43)|*.HEX; *.MRG; *.A43|(*.HEX)|*.HEX|(*.MRG)|*.MRG|(*.A43)|*.A43|(*.*)|*.*");
  EXPECT_EQ(TFlashRFS().FFileFilter.str(), "(*.BIN)|*.BIN|(*.*)|*.*");
  EXPECT_EQ(TFlashLanguageCSV().FFileFilter.str(), "(*.CSV)|*.CSV|(*.*)|*.*");
  EXPECT_EQ(TFPGA().FFamily.str(), "FPGA");
}

TEST(Part, RecordLayout) {
  TSTM32F051 part;
  part.FEncryptionID = 0xA6;
  part.FSelected = true;
  TStructure& s = part.FStructure;
  s.FProcessorID = 0x41;
  s.FAttribute1 = 1;
  s.FAttribute2 = 2;
  s.FVersion.SetValue(3, 4, 5);
  s.FStartAddress = 0x08000000;
  s.FEndAddress = 0x0800FFFF;
  s.FTrailerWord = 0xBEEF;
  part.Clear();
  const std::string bytes = test::Saved([&](TFileBase* f) { return part.Save(f); });
  EXPECT_EQ(bytes, B({165, 1, 0xA6, 1, 0x41, 1, 2, 3, 4, 5}) + LE32(0x08000000) + LE32(0x0800FFFF) + LE16(0xBEEF) +
                       LE32(0));
  EXPECT_FALSE(part.Save(nullptr));
}

TEST(Part, RecordLoadsBackIntoAPartOfTheSameChipClass) {
  TSTM32F401 part;
  part.FEncryptionID = 0x3B;
  part.FSelected = true;
  part.FStructure.FVersion.SetValue(2, 1, 9);
  part.FStructure.FEndAddress = 0x805FFFF;
  part.GetArea(0)->StartAddress = 0x8004000;
  part.GetArea(0)->EndAddress = 0x80040FF;
  part.GetArea(0)->Allocate();
  part.GetArea(0)->SetData(0x8004010, 0x77);
  const std::string bytes = test::Saved([&](TFileBase* f) { return part.Save(f); });

  TSTM32F401 back;
  back.FDescription = "changed";
  test::TBytesFile in(bytes);
  ASSERT_TRUE(back.Load(&in));
  EXPECT_EQ(back.FEncryptionID, 0x3B);
  EXPECT_TRUE(back.FSelected);
  EXPECT_EQ(back.FStructure.FVersion.DecimalText().str(), "2.01.009");
  EXPECT_EQ(back.GetArea(0)->GetData(0x8004010), 0x77);
  EXPECT_EQ(back.FDescription.str(), "changed");  // texts are not in the record
  EXPECT_EQ(test::Saved([&](TFileBase* f) { return back.Save(f); }), bytes);

  for (size_t n = 0; n < bytes.size(); ++n) {
    test::TBytesFile cut(bytes.substr(0, n));
    TSTM32F401 p;
    EXPECT_FALSE(p.Load(&cut)) << n;
  }
}

TEST(Part, AssignCopiesAllButNameEncryptionAndIndex) {
  TR5F211A4SP_RF source;
  source.FName = "RF";
  source.FEncryption = 2;
  source.FIndex = 3;
  source.FExtra = 9;
  source.FReserved = 4;
  source.FFileName = "rf.hex";
  const uint8_t serial[] = {1, 2};
  source.FSerialNumber.SetValue(serial, 2);
  source.FVersion2.SetValue(1, 2, 3);
  source.FStructure.FProcessorID = 0x55;
  TR5F211A4SP copy;
  copy.Assign(source);
  EXPECT_EQ(copy.FDescription.str(), "Renesas R8C/1A 16K RF");
  EXPECT_EQ(copy.FNeedEncryption, 0);
  EXPECT_EQ(copy.FExtra, 9u);
  EXPECT_EQ(copy.FReserved, 4);
  EXPECT_EQ(copy.FFileName, "rf.hex");
  EXPECT_EQ(copy.FSerialNumber.Text().str(), "001002");
  EXPECT_EQ(copy.FVersion2.DecimalText().str(), "1.02.003");
  EXPECT_EQ(copy.FStructure.FProcessorID, 0x55);
  EXPECT_TRUE(copy.FName.empty());
  EXPECT_EQ(copy.FEncryption, 0);
  EXPECT_EQ(copy.FIndex, 0);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_NE(copy.GetArea(0), source.GetArea(0));
}

TEST(PartList, AccessAddInsertErrors) {
  TPartList list;
  list.Add(std::make_unique<T24LC16>());
  EXPECT_EQ(MessageOf([&] { list.GetPart(1); }), "TPartList access error");
  EXPECT_EQ(MessageOf([&] { list.GetPart(-1); }), "TPartList access error");
  EXPECT_EQ(MessageOf([&] { list.Add(nullptr); }), "TPartList part addition error");
  EXPECT_EQ(MessageOf([&] { list.Insert(3, std::make_unique<T24LC16>()); }), "TPartList part insertion error");
  list.Insert(0, std::make_unique<TATmega16>());
  EXPECT_EQ(list.GetPart(0)->FIndex, 0);
  list.Insert(2, std::make_unique<TATmega32>());
  EXPECT_EQ(list.GetPart(2)->FIndex, 2);
  EXPECT_EQ(list.GetPart(1)->FPartKind, pkSerialE2);
}

TEST(PartList, AssignRaisesForAPartTheFactoryCannotCreate) {
  TPartList list;
  auto odd = std::make_unique<TATmega16>();
  odd->FPartType = 2;  // type 2, kind 1: no chip
  list.Add(std::move(odd));
  TPartList copy;
  EXPECT_EQ(MessageOf([&] { copy.Assign(list); }), "TPartList assignment error");
}

// ---- Source files -------------------------------------------------------------

const char* kLanguageCSV =
    "CORVANE FILE = CSV FORMAT\r\nID = 1\r\nVERSION = 1\r\nREVISION = 1\r\nLANGUAGE COUNT = 1\r\nLCD ID = 1\r\n"
    "LANGUAGE VERSION = 1\r\nLANGUAGE REVISION = 0\r\nLANGUAGE ID = 1\r\nSTART ADDR = 0\r\nEND ADDR = FF\r\n"
    "RECORD COUNT = 1\r\nVERSION = 1\r\nREVISION = 0\r\nMEM ID = 0\r\n10,2,OK\r\nFOOTER = END OF LANGUAGE\r\n";
const char* kDefaultCSV =
    "CORVANE FILE = CSV FORMAT\r\nID = 2\r\nVERSION = 1\r\nREVISION = 1\r\nE2 VERSION LOCATION = 0\r\n"
    "E2 REVISION LOCATION = 1\r\nE2 BUILD LOCATION = 2\r\nVERSION COUNT = 1\r\nVERSION MINIMUM = 0\r\n"
    "REVISION MINIMUM = 0\r\nBUILD MINIMUM = 0\r\nVERSION MAXIMUM = FF\r\nREVISION MAXIMUM = FF\r\n"
    "BUILD MAXIMUM = 255\r\nRECORD COUNT = 1\r\n10,1,FF\r\nFOOTER = END OF DEFAULT\r\n";

TEST(Part, CSVFileBecomesOneAreaWithTheChipsRange) {
  test::TempDir dir;
  WriteText(dir.File("l.csv"), kLanguageCSV);
  WriteText(dir.File("d.csv"), kDefaultCSV);
  WriteText(dir.File("bad.csv"), "CORVANE FILE = CSV FORMAT\r\nID = 1\r\n");
  struct Case {
    std::unique_ptr<TPart> part;
    const char* file;
    uint8_t kind;
    const char* name;
    uint32_t end;
  };
  Case cases[] = {{std::make_unique<T24LC256>(), "l.csv", akLanguage, "Language", 0x7FFF},
                  {std::make_unique<T24LC16>(), "d.csv", akDefault, "Defaults", 0x7FF},
                  {std::make_unique<TS25FL032K>(), "l.csv", akLanguage, "Language", 0x1FFFFF}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(c.part->LoadFromFile(dir.File(c.file)));
    ASSERT_EQ(c.part->Count(), 1);
    TArea* a = c.part->GetArea(0);
    EXPECT_EQ(a->Kind, c.kind);
    EXPECT_EQ(a->Name.str(), c.name);
    EXPECT_EQ(a->StartAddress, 0u);
    EXPECT_EQ(a->EndAddress, c.end);
  }
  auto* l = static_cast<TAreaLanguage*>(cases[0].part->GetArea(0));
  EXPECT_EQ(l->Languages.Languages[0]->Fragments[0]->Address, 0x10);
  T24LC64 chip;
  EXPECT_FALSE(chip.LoadFromFile(dir.File("bad.csv")));
  EXPECT_EQ(chip.Count(), 0);
}

TEST(Part, LoadersAreAbsentUntilTheirReadersInstallThem) {
  test::TempDir dir;
  WriteText(dir.File("f.bin"), "data");
  const std::string f = dir.File("f.bin");
  EXPECT_FALSE(TSTM32F401().LoadFromFile(f));
  EXPECT_FALSE(TM29F080().LoadFromFile(f));
  EXPECT_FALSE(TFlashRFS1().LoadFromFile(f));
  EXPECT_FALSE(TNAND128A().LoadFromFile(f));
  EXPECT_FALSE(TA3P060().LoadFromFile(f));
  EXPECT_FALSE(TSDCardCSK().LoadFromFile(f));
}

TEST(Part, ProcessorLoadsThroughItsHexLoader) {
  HookGuard guard(TProcessor::HexLoader, [](TProcessor& p, const std::string& name) {
    p.FStructure.FProcessorID = static_cast<uint8_t>(name.size());
    return true;
  });
  TATmega16 cpu;
  EXPECT_TRUE(cpu.LoadFromFile("abc"));
  EXPECT_EQ(cpu.FStructure.FProcessorID, 3);
}

TEST(Part, RFSFileGetsItsBareNameInFrontOfTheImage) {
  HookGuard guard(TFlashRFS::RFSReader, [](const std::string&, TRFSLayout& layout) {
    layout.FVersion1.SetValue(2, 5, 0);
    layout.FImage.Write("IMG", 3);
    return true;
  });
  TFlashRFS1 flash;
  ASSERT_TRUE(flash.LoadFromFile("/some/folder/ab.cd"));
  auto* area = static_cast<TAreaRFS*>(flash.GetArea(0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area->Layout.FImage.Memory()), 9), "\x05" "ab.cdIMG");
  EXPECT_EQ(area->Size, 9);
  EXPECT_EQ(area->Empty, 0);
  EXPECT_EQ(area->Layout.FVersion1.DecimalText().str(), "2.05.000");
  EXPECT_EQ(area->StartAddress, 0u);
  EXPECT_EQ(area->EndAddress, 0xFFFFFFFFu);
}

TEST(Part, FailedRFSReadLeavesArea0Unchanged) {
  HookGuard guard(TFlashRFS::RFSReader, [](const std::string&, TRFSLayout&) { return false; });
  TFlashRFS1 flash;
  EXPECT_FALSE(flash.LoadFromFile("x.bin"));
  EXPECT_EQ(flash.GetArea(0)->Empty, 1);
  EXPECT_EQ(flash.GetArea(0)->Size, 0);
}

TEST(Part, MPRImageBecomesALanguageSetArea) {
  HookGuard guard(TFlash::MPRReader, [](const std::string&, TLanguageGlyphonSet& set) {
    set.FSetID = 3;
    set.Add(std::make_unique<TLanguageGlyphon>());
    return true;
  });
  TM29F080 flash;
  ASSERT_TRUE(flash.LoadFromFile("keypad.mpr"));
  ASSERT_EQ(flash.Count(), 1);
  auto* area = static_cast<TAreaLanguageSet*>(flash.GetArea(0));
  EXPECT_EQ(area->Kind, akLanguageSet);
  EXPECT_EQ(area->Name.str(), "Language Set");
  EXPECT_EQ(area->LanguageSet.FSetID, 3);
  EXPECT_EQ(area->LanguageSet.Count(), 1);
}

TEST(Part, ConsoleBINNeedsAnAudioConsoleArea0) {
  HookGuard guard(TFlashAudio::BINReader, [](const std::string&, TConsoleLayout& layout) {
    layout.FLayoutID = 4;
    layout.FImage.Write("12345", 5);
    return true;
  });
  TNAND128A nand;
  EXPECT_FALSE(nand.LoadFromFile("c.bin"));  // the chip's own area is a firmware area
  nand.Clear();
  auto console = CreateArea(akAudioConsole);
  console->Name = "Data";
  console->EndAddress = 0x107FFFF;
  nand.Add(std::move(console));
  ASSERT_TRUE(nand.LoadFromFile("c.bin"));
  auto* area = static_cast<TAreaAudioConsole*>(nand.GetArea(0));
  EXPECT_EQ(area->Layout.FLayoutID, 4);
  EXPECT_EQ(area->Size, 5);
  EXPECT_EQ(area->Empty, 0);
}

TEST(Part, STAPLFileFillsTheFPGAArea) {
  HookGuard guard(TFPGA::STPReader, [](const std::string&, TSTPType& program) {
    program.FIdCode = 0x039121CF;
    program.FRLock.Write("L", 1);
    return true;
  });
  TA3P060 fpga;
  ASSERT_TRUE(fpga.LoadFromFile("f.stp"));
  auto* area = static_cast<TAreaFPGA*>(fpga.GetArea(0));
  EXPECT_EQ(area->Program.FIdCode, 0x039121CFu);
  EXPECT_EQ(area->Program.FRLock.Size(), 1);
}

TEST(Part, CSKLoaderServesBothFiles) {
  std::vector<int32_t> calls;
  HookGuard guard(TSDCardCSK::CSKLoader, [&](TSDCardCSK&, const std::string&, int32_t area) {
    calls.push_back(area);
    return area == 0;
  });
  TSDCardCSK card;
  EXPECT_TRUE(card.LoadFromFile("a.csk"));
  EXPECT_FALSE(card.LoadSecondFile("b.csk"));
  EXPECT_EQ(calls, (std::vector<int32_t>{0, 1}));
}

}  // namespace
}  // namespace ostrel
