/*
 * Checks the chip catalogue against the part factory and the part model. Each catalogue entry
 * joins a row of data with a function that creates the part and one that recognises its class; the
 * tests walk all entries, build the part and look at its fields, areas, copies and stored record.
 * The factory finds a class by part type and kind together. TR5F211A4SP_RF shares that pair with
 * TR5F211A4SP, so it can be built only directly or from its catalogue entry, and several checks
 * make an exception for it.
 */
#include "ostrel/firmware/chips.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "model_test_util.h"
#include "test_util.h"

namespace ostrel {
namespace {

// A name that is not found records a failure and yields the first entry, so the reference stays
// valid and the calling test can go on to its other cases.
const TChipEntry& Entry(std::string_view className) {
  for (const TChipEntry& e : ChipCatalogue())
    if (e.Row->ClassName == className) return e;
  ADD_FAILURE() << "no chip class " << className;
  return ChipCatalogue()[0];
}

// The part factory's pairs: part kind, part type, class.
struct FactoryPair {
  uint8_t kind;
  uint8_t type;
  const char* className;
};
// This list is written out separately from the catalogue, so a wrong row there shows up as a
// difference. Types repeat between kinds, type 1 for example in kinds 2 to 5, so neither number
// identifies a chip alone.
const FactoryPair kFactory[] = {
    {1, 17, "TR5F100FCAFP"},     {1, 25, "TR5F101MLAFB"},   {1, 32, "TLPC2478"},       {1, 33, "TLPC1788"},
    {1, 34, "TLPC1857"},         {1, 48, "TR5F36506"},      {1, 49, "TR5F3650E"},      {1, 50, "TR5F3650K"},
    {1, 51, "TR5F3650N"},        {1, 52, "TR5F3650R"},      {1, 53, "TR5F3650T"},      {1, 65, "TM30620FCPGP"},
    {1, 66, "TM3062LFGPGP"},     {1, 67, "TM30626FHPGP"},   {1, 82, "TM30281FA"},      {1, 86, "TM30281FC"},
    {1, 88, "TR5F64114"},        {1, 89, "TR5F64116"},      {1, 98, "TR5F21114"},      {1, 99, "TR5F21142"},
    {1, 100, "TR5F211A4SP"},     {1, 105, "TR5F21248"},     {1, 106, "TR5F212AA"},     {1, 113, "THD64F36049"},
    {1, 114, "THD64F36109"},     {1, 128, "TATmega16"},     {1, 129, "TATmega32"},     {1, 131, "TATmega328p"},
    {1, 136, "TPIC16F1936"},     {1, 137, "TPIC16LF1936"},  {1, 145, "TMSP430F436"},   {1, 153, "TTiCC13xx_64K"},
    {1, 154, "TTiCC13xx_128K"},  {1, 161, "TSTR912FAX47"},  {1, 162, "TSTM32F100R8"},  {1, 163, "TSTM32F207"},
    {1, 164, "TSTM32F417"},      {1, 165, "TSTM32F051"},    {1, 166, "TSTM32F205VE"},  {1, 167, "TSTM32F030C8"},
    {1, 168, "TSTM32L100R8T6"},  {1, 170, "TSTM32F302VC_256K"}, {1, 171, "TSTM32F030x6_32K"},
    {1, 173, "TSTM32F411RE"},    {1, 174, "TSTM32F401RE"},  {1, 175, "TSTM32F302VD_384K"}, {1, 194, "TAT91SAM7SE512"},
    {1, 195, "TAT91SAM7X512"},   {1, 210, "TSTM32F401"},    {2, 1, "T24LC16"},         {2, 2, "T24LC256"},
    {2, 3, "T24LC512"},          {2, 4, "T24LC64"},         {2, 5, "T24LC32"},         {2, 6, "T24LC128"},
    {2, 7, "T24LC1024"},         {3, 1, "TNAND256"},        {3, 2, "TM29W160"},        {3, 3, "TM29F080"},
    {3, 4, "TM29W320EB"},        {3, 5, "TAT45DB321"},      {3, 6, "TNAND128A"},       {3, 138, "TS25FL032K"},
    {3, 240, "TFlashRFS1"},      {4, 1, "TA3P060"},         {5, 1, "TSDCardCSK"},
};

// Ties the kind byte to the C++ base class: a part with the right number but the wrong base fails,
// and so does a kind outside the five.
bool IsOfKindClass(const TPart& p) {
  switch (p.FPartKind) {
    case pkProcessor: return dynamic_cast<const TProcessor*>(&p) != nullptr;
    case pkSerialE2: return dynamic_cast<const TSerialE2*>(&p) != nullptr;
    case pkFlash: return dynamic_cast<const TFlash*>(&p) != nullptr;
    case pkFPGA: return dynamic_cast<const TFPGA*>(&p) != nullptr;
    case pkSDCard: return dynamic_cast<const TSDCard*>(&p) != nullptr;
    default: return false;
  }
}

TEST(ChipCatalogue, EveryChipClassIsBuiltFromItsRow) {
  const std::map<uint8_t, std::string> families = {
      {1, "Processor"}, {2, "Serial EEPROM"}, {3, "Flash Memory"}, {4, "FPGA"}, {5, "SD Card"}};
  EXPECT_EQ(ChipCatalogue().size(), 67u);
  for (const TChipEntry& e : ChipCatalogue()) {
    SCOPED_TRACE(std::string(e.Row->ClassName));
    std::unique_ptr<TPart> p = e.Create();
    ASSERT_TRUE(p);
    EXPECT_TRUE(e.IsInstance(*p));
    EXPECT_EQ(p->FPartKind, e.Row->PartKind);
    EXPECT_TRUE(IsOfKindClass(*p));
    EXPECT_EQ(p->FFamily.str(), families.at(p->FPartKind));
    EXPECT_EQ(p->FPartType, e.Row->PartType);
    // The comparisons and the && bind before the conditional, so 1 is expected for every processor
    // but the RF variant, and 0 for all other kinds.
    EXPECT_EQ(p->FNeedEncryption, e.Row->PartKind == pkProcessor && e.Row->ClassName != "TR5F211A4SP_RF" ? 1 : 0);
    if (p->FPartKind != pkProcessor) {
      EXPECT_EQ(p->FStructureAddress, 0u);
      EXPECT_EQ(p->FLittleEndian, 1);
    }
    EXPECT_GE(p->Count(), 1);
    for (TArea* a : *p) EXPECT_LE(a->StartAddress, a->EndAddress);
  }
}

TEST(ChipCatalogue, ProcessorStructuresLieInsideAFirmwareArea) {
  for (const TChipEntry& e : ChipCatalogue()) {
    if (e.Row->PartKind != pkProcessor) continue;
    SCOPED_TRACE(std::string(e.Row->ClassName));
    std::unique_ptr<TPart> p = e.Create();
    // The structure takes 16 bytes, which must fit wholly between an area's start and its
    // inclusive end, hence the + 1 on the end. The sums are made in 64 bits so that an address
    // near the top of the 32-bit range cannot wrap round and seem to fit.
    bool inside = false;
    for (TArea* a : *p)
      if (a->Name.str().find("Firmware") != std::string::npos && a->StartAddress <= p->FStructureAddress &&
          static_cast<uint64_t>(p->FStructureAddress) + 16 <= static_cast<uint64_t>(a->EndAddress) + 1)
        inside = true;
    // TLPC1857's structure lies above its area's end: a HEX load never changes it.
    EXPECT_EQ(inside, e.Row->ClassName != "TLPC1857");
  }
}

TEST(ChipCatalogue, EveryAreaAllocatesItsRangeOrRefusesClearly) {
  for (const TChipEntry& e : ChipCatalogue()) {
    SCOPED_TRACE(std::string(e.Row->ClassName));
    std::unique_ptr<TPart> p = e.Create();
    for (TArea* a : *p) {
      // An area beyond the limit is expected to throw and is then skipped. Only TFlashRFS1 may
      // have one, so a mistyped end address in another row is caught here.
      if (a->RangeSize() > kMaxAreaAllocation) {
        EXPECT_EQ(e.Row->ClassName, "TFlashRFS1");
        EXPECT_THROW(a->Allocate(), platform::EOutOfMemory);
        continue;
      }
      a->Allocate();
      if (a->Kind == akFirmware || a->Kind == akCSK) {
        const int64_t expected = a->RangeSize();
        if (expected == 0) continue;  // a 0-0 range (the CSK area) allocates nothing
        EXPECT_EQ(a->Size, expected);
        EXPECT_EQ(a->GetMemory(0), 0xFF);
        // With the first byte already checked, reading offset expected - 1 proves that the fill
        // reaches the last byte of the range.
        EXPECT_EQ(a->GetMemory(static_cast<int32_t>(expected - 1)), 0xFF);
        EXPECT_EQ(a->Empty, 1);
      }
    }
  }
}

TEST(ChipCatalogue, CreateNewPartGivesTheChipClassOfEveryPair) {
  std::set<std::pair<int, int>> pairs;
  for (const FactoryPair& f : kFactory) {
    SCOPED_TRACE(f.className);
    // The insert reports false for a pair already seen, which catches a repeated line in the
    // table.
    EXPECT_TRUE(pairs.insert({f.kind, f.type}).second);
    // CreateNewPart takes the type first and the kind second, the reverse of the table's columns.
    std::unique_ptr<TPart> p = CreateNewPart(f.type, f.kind);
    ASSERT_TRUE(p);
    EXPECT_TRUE(Entry(f.className).IsInstance(*p));
    EXPECT_EQ(p->FPartType, f.type);
    EXPECT_EQ(p->FPartKind, f.kind);
  }
  // Every catalogue class but the RF variant (which shares type 100) has a pair.
  for (const TChipEntry& e : ChipCatalogue())
    EXPECT_EQ(e.Row->InFactory, e.Row->ClassName != "TR5F211A4SP_RF") << e.Row->ClassName;
  // The 67 classes less the RF variant leave 66 pairs. As the pairs are distinct, none can be
  // missing from the table without this count failing.
  EXPECT_EQ(std::size(kFactory), ChipCatalogue().size() - 1);
  // Type 2 exists in kinds 2 and 3 but not in kind 1, and there is no kind 6. An unknown pair
  // gives null and no error, so callers have to test the result.
  EXPECT_EQ(CreateNewPart(2, 1), nullptr);
  EXPECT_EQ(CreateNewPart(1, 6), nullptr);
  EXPECT_EQ(CreateNewPart(0, 0), nullptr);
}

TEST(ChipCatalogue, PartListAssignCopiesEveryChipClass) {
  TPartList list;
  for (const TChipEntry& e : ChipCatalogue()) {
    std::unique_ptr<TPart> p = e.Create();
    // These values differ from a new part's, so a field that the assignment forgets shows in the
    // comparison.
    p->FSelected = true;
    p->FEncryptionID = 0xA6;
    p->FStructure.FVersion.SetValue(1, 2, 3);
    for (TArea* a : *p)
      if (a->RangeSize() > 0 && a->RangeSize() <= 0x100000 && a->Kind == akFirmware) {
        // Only firmware areas of up to 0x100000 bytes, 1 MiB, get an image, which keeps the memory
        // for all chips together small. One changed byte marks the area as not empty, so its image
        // is stored and compared.
        a->Allocate();
        a->SetMemory(0, 0x5A);
      }
    list.Add(std::move(p));
  }
  TPartList copy;
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    // Parts were added in catalogue order, so index i names the same chip in both lists.
    const TChipEntry& e = ChipCatalogue()[static_cast<size_t>(i)];
    SCOPED_TRACE(std::string(e.Row->ClassName));
    TPart* source = list.GetPart(i);
    TPart* part = copy.GetPart(i);
    // The copy is made from type and kind, so the RF variant comes back as TR5F211A4SP. Its fields
    // still follow the source: the encryption flag below stays 0, although a new TR5F211A4SP has
    // 1.
    EXPECT_TRUE(e.Row->ClassName == "TR5F211A4SP_RF" ? Entry("TR5F211A4SP").IsInstance(*part) : e.IsInstance(*part));
    EXPECT_EQ(part->FDescription, source->FDescription);
    EXPECT_EQ(part->FNeedEncryption, source->FNeedEncryption);
    EXPECT_EQ(test::Saved([&](TFileBase* f) { return part->Save(f); }),
              test::Saved([&](TFileBase* f) { return source->Save(f); }));
  }
}

TEST(ChipCatalogue, RecordOfEveryChipLoadsBackIntoItsClass) {
  for (const TChipEntry& e : ChipCatalogue()) {
    SCOPED_TRACE(std::string(e.Row->ClassName));
    std::unique_ptr<TPart> p = e.Create();
    p->FStructure.FStartAddress = 0x1234;
    const std::string bytes = test::Saved([&](TFileBase* f) { return p->Save(f); });
    // The caller picks the class from type and kind before loading; Load then fills that object
    // and replaces the areas its constructor made.
    std::unique_ptr<TPart> back = CreateNewPart(p->FPartType, p->FPartKind);
    ASSERT_TRUE(back);
    test::TBytesFile in(bytes);
    ASSERT_TRUE(back->Load(&in));
    EXPECT_EQ(back->FStructure.FStartAddress, 0x1234u);
    // Audio areas are not stored, so a part whose first area is audio comes back with one area
    // fewer.
    EXPECT_EQ(back->Count(), p->Count() - (p->Count() > 0 && p->GetArea(0)->Kind == akAudio ? 1 : 0));
  }
}

TEST(ChipCatalogue, ChipsTheTextSinglesOut) {
  TSTM32F401 f401;
  // \xAE is a single byte, the registered sign in Windows-1252, so the description is not UTF-8.
  // The hyphen after it is no hex digit and ends the escape.
  EXPECT_EQ(f401.FDescription.str(), "Cortex\xAE-M4 core, 84 MHz");
  TSTM32F051 f051;
  // The structure lies 0x2000 bytes, 8 KiB, above the start of the chip's first area.
  EXPECT_EQ(f051.FStructureAddress, 0x8002000u);
  EXPECT_EQ(f051.GetArea(0)->StartAddress, 0x8000000u);
  TLPC1857 lpc;
  EXPECT_EQ(lpc.FNumber.str(), "LPC1788");
  EXPECT_EQ(lpc.FStructureAddress, 0x1B07FFE0u);
  EXPECT_EQ(lpc.GetArea(0)->EndAddress, 0x1B07FFDBu);
  EXPECT_EQ(THD64F36049().FLittleEndian, 0);
  EXPECT_EQ(THD64F36109().FLittleEndian, 0);
  TR5F211A4SP_RF rf;
  EXPECT_EQ(rf.FPartType, 100);
  EXPECT_EQ(rf.FNumber.str(), "R5F211A4SP");
  EXPECT_EQ(rf.FStructureAddress, 0xFD30u);
  ASSERT_EQ(rf.Count(), 1);
  EXPECT_EQ(rf.GetArea(0)->StartAddress, 0xC000u);
  // The RF class derives from TR5F21114 although it carries the type and number of TR5F211A4SP, so
  // a cast to a class is no substitute for comparing the type.
  EXPECT_NE(dynamic_cast<TR5F21114*>(&rf), nullptr);
  TAT91SAM7SE512 se;
  EXPECT_EQ(se.FDescription.str(), "ARM 512K");
  EXPECT_EQ(se.GetArea(0)->StartAddress, 0x100000u);
  EXPECT_EQ(TA3P060().FIdCode, 0x039121CFu);
  EXPECT_EQ(TA3P060().GetArea(0)->Kind, akFPGA);
  TSDCardCSK card;
  EXPECT_EQ(card.FPartType, 1);
  EXPECT_EQ(card.FFileFilter.str(), "(*.CSK)|*.CSK; |(*.CSK)|*.CSK|(*.*)|*.*");
  EXPECT_EQ(card.GetArea(0)->Kind, akCSK);
  EXPECT_EQ(card.GetArea(0)->Name.str(), "CSK");
  TATmega328p mega;
  ASSERT_EQ(mega.Count(), 2);
  EXPECT_EQ(mega.GetArea(1)->Name.str(), "EEPROM");
  EXPECT_EQ(mega.GetArea(1)->EndAddress, 0x3FFu);
}

TEST(ChipCatalogue, M29W160AreaFollowsItsConstructorArgument) {
  // Type 2 of kind 3 is this chip, and the factory builds it with a firmware area. The end
  // 0x1FFFFF is inclusive, which makes 2 MiB.
  std::unique_ptr<TPart> p = CreateNewPart(2, 3);
  ASSERT_EQ(p->Count(), 1);
  EXPECT_EQ(p->GetArea(0)->Kind, akFirmware);
  EXPECT_EQ(p->GetArea(0)->Name.str(), "DATA");
  EXPECT_EQ(p->GetArea(0)->EndAddress, 0x1FFFFFu);
  // The constructor argument is the area's kind. Audio changes both the kind and the name of the
  // one area, and a kind it does not handle, such as 2, leaves the part without areas.
  TM29W160 audio(akAudio);
  ASSERT_EQ(audio.Count(), 1);
  EXPECT_EQ(audio.GetArea(0)->Kind, akAudio);
  EXPECT_EQ(audio.GetArea(0)->Name.str(), "Audio");
  EXPECT_EQ(TM29W160(2).Count(), 0);
}

}  // namespace
}  // namespace ostrel
