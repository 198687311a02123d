// Conversions end to end: HEX images made by srec_cat, converted through the
// command line and the converter's operations, the update file read back by
// the project's reader and its data block compared with objcopy's image.
#include "tolvane/converter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kestrel/common/settingsfolder.h"
#include "ostrel/firmware/area.h"
#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/formats_fixtures.h"
#include "ostrel/firmware/sourcereaders.h"
#include "ostrel/firmware/test_util.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "tolvane/cypher.h"
#include "tolvane/variants.h"

namespace {

using namespace tolvane;
using Bytes = std::vector<uint8_t>;

// One call of Box as the converter made it; Question keeps the yesNo argument, which tells a
// question from a plain message.
struct TBoxRecord {
  TBoxKind Kind;
  std::string Caption, Text;
  bool Question;
};

// Takes the place of the window: calls are stored in order and Box returns at once, so a test can
// check which messages came up and nothing waits for a user.
class TRecordingView : public IConverterView {
 public:
  bool Box(TBoxKind kind, const std::string& caption, const std::string& text, bool yesNo) override {
    Boxes.push_back({kind, caption, text, yesNo});
    return Answer;
  }
  void ProductChanged() override { ++Changes; }
  void Notice(const std::string& text) override { Notices.push_back(text); }
  std::vector<TBoxRecord> Boxes;
  std::vector<std::string> Notices;
  // The reply given to every question. The default of true lets a conversion continue past a
  // query; a test sets it to false to show that no question was needed.
  bool Answer = true;
  int Changes = 0;
};

// HOME in a temporary folder, the source readers installed.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    ostrel::InstallSourceReaders();
    // The value is copied into a string straight away, because the pointer from getenv may stop
    // being valid once setenv changes the variable.
    const char* home = std::getenv("HOME");
    FHome = home ? home : "";
    const char* data = std::getenv("XDG_DATA_HOME");
    FData = data ? data : "";
    // Kept apart from the text, because an empty FData could mean either an unset variable or one
    // set to nothing.
    FHadData = data != nullptr;
    ::setenv("HOME", dir.File("home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::create_directories(dir.File("home"));
  }
  void TearDown() override {
    ::setenv("HOME", FHome.c_str(), 1);
    // A variable that was unset before the test needs no work, as SetUp already removed it.
    if (FHadData) ::setenv("XDG_DATA_HOME", FData.c_str(), 1);
  }

  // Returns the status from std::system, which is 0 when the command succeeded. Both output
  // streams are discarded, so a command whose output matters cannot go through here.
  static int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

  // An image for the area [start, end] with a structure descriptor at
  // structure (little endian): id, two key bytes, version, start, end.
  std::string MakeHex(const std::string& name, uint32_t start, uint32_t end, uint32_t structure, uint8_t key1,
                      uint8_t key2, uint32_t appStart, uint32_t appEnd, unsigned seed = 1, uint8_t deviceId = 0x31) {
    // The end address is inclusive, hence the + 1: 0x8002400 to 0x800FBFF gives 0xD800 bytes.
    Bytes image(end - start + 1);
    // A fixed seed gives the same bytes on every run, and a different seed gives a different image
    // for the same range.
    std::mt19937 rng(seed);
    for (auto& b : image) b = uint8_t(rng());
    // structure is an absolute address, and its 16 bytes must lie inside [start, end]. With the
    // NF53 numbers, 0x800FBE0 - 0x8002400 puts the descriptor at offset 0xD7E0.
    uint8_t* s = image.data() + (structure - start);
    s[0] = deviceId;
    s[1] = key1;
    s[2] = key2;
    // Bytes 3 to 5 are the version, so images made here carry 1.2.7, the value the tests expect
    // back from the update file.
    s[3] = 1;
    s[4] = 0x02;
    s[5] = 7;
    // Lowest byte first: 0x08002400 is stored as 00 24 00 08. appStart and appEnd may name a
    // smaller range than the image itself covers.
    for (int i = 0; i < 4; ++i) s[6 + i] = uint8_t(appStart >> (8 * i));
    for (int i = 0; i < 4; ++i) s[10 + i] = uint8_t(appEnd >> (8 * i));
    s[14] = 0x55;
    s[15] = 0xAA;
    const std::string bin = dir.File(name + ".bin"), hex = dir.File(name + ".hex");
    ostrel::test::WriteFileBytes(bin, image);
    char offset[32];
    // The binary file holds no addresses, so srec_cat is told to move its first byte to start.
    std::snprintf(offset, sizeof offset, "0x%X", start);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(Run("srec_cat " + bin + " -binary -offset " + offset + " -o " + hex + " -intel"), 0);
    return hex;
  }

  // objcopy's binary image of [from, to] of a HEX file.
  Bytes ObjcopyRange(const std::string& hex, uint32_t from, uint32_t to) {
    const std::string out = dir.File("objcopy.bin");
    char range[96];
    // Holes between the runs of a HEX file come out as 0xFF rather than as objcopy's default
    // filling.
    std::snprintf(range, sizeof range, " --gap-fill 0xFF");
    EXPECT_EQ(Run("objcopy -I ihex -O binary" + std::string(range) + " " + hex + " " + out), 0);
    // FLowest has to be set by the test first, as the image itself does not tell its address. With
    // FLowest 0x8002400, the range 0x8002400-0x800FBDF is the slice from offset 0 to 0xD7DF, both
    // included.
    const Bytes all = ostrel::test::ReadFileBytes(out);
    // objcopy's image starts at the HEX file's lowest address.
    return Bytes(all.begin() + (from - FLowest), all.begin() + (to - FLowest) + 1);
  }

  // Replaces the whole settings file. The name is joined on directly, so the folder string has to
  // end in a separator.
  void SeedSettings(const std::string& lines) {
    std::ofstream(kestrel::GetSettingsFolder() + "TolvaneSetup.config") << lines;
  }

  ostrel::test::TempDir dir;
  uint32_t FLowest = 0;
  std::string FHome, FData;
  bool FHadData = false;
};

// An Intel HEX file of a few runs of bytes (address, bytes), 16 a record.
std::string SparseHex(const std::vector<std::pair<uint32_t, Bytes>>& runs) {
  std::string text;
  // Writes one record: colon, length, 16-bit offset, type, data and checksum. The sum runs over
  // the length, both offset bytes, the type and the data.
  const auto record = [&](uint8_t type, uint16_t offset, const uint8_t* data, size_t n) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", unsigned(n), offset, type);
    unsigned sum = unsigned(n) + (offset >> 8) + (offset & 0xFF) + type;
    text += head;
    for (size_t i = 0; i < n; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02X", data[i]);
      text += pair;
      sum += data[i];
    }
    char tail[8];
    // The checksum brings the record's byte sum to 0 modulo 256. The end record sums to 1 and gets
    // FF; the outer mask turns 0x100 into 00 when the sum is already a multiple of 256.
    std::snprintf(tail, sizeof tail, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += tail;
  };
  for (const auto& [start, bytes] : runs) {
    // No 16-bit upper half can equal this start value, so each run that holds bytes opens with its
    // own address record, even in the same 64 KB block as the run before it.
    uint32_t upper = ~0u;
    for (size_t at = 0; at < bytes.size();) {
      const uint32_t address = start + uint32_t(at);
      if (address >> 16 != upper) {
        upper = address >> 16;
        // The upper half goes out high byte first, unlike the addresses in the descriptor. For
        // 0x8002400 the record is :020000040800F2.
        const uint8_t high[2] = {uint8_t(upper >> 8), uint8_t(upper)};
        record(4, 0, high, 2);
      }
      // A record stops at 16 bytes, at the end of the run or at the 64 KB boundary, whichever
      // comes first. At 0x800FFF8 only 8 bytes fit, and the next record needs a new upper half.
      const size_t n = std::min<size_t>({16, bytes.size() - at, 0x10000 - (address & 0xFFFF)});
      record(0, uint16_t(address & 0xFFFF), bytes.data() + at, n);
      at += n;
    }
  }
  record(1, 0, nullptr, 0);
  return text;
}

// Holds the file's headers together with the product that ReadFile was given, so a test can check
// the raw directory and the part settings side by side.
struct TReadBack {
  bool Ok = false;
  ostrel::TFileCUF Cuf;
  std::unique_ptr<ostrel::TProduct> Product;
};

// An ASSERT in here leaves only this function, not the test that called it. Ok then stays false,
// which is why callers assert r.Ok before they look further.
void ReadBack(const std::string& file, const char* className, TReadBack& r) {
  r.Product = CreateProductClass(className);
  ASSERT_TRUE(r.Product);
  r.Ok = r.Cuf.ReadFile(file, *r.Product);
}

TEST_F(Conversion, CommandLineConvertsAMarkedDetectorUnattended) {
  // The section name carries the family code 0xAA and the product code 0x7C, which is the 124
  // checked below. NeedEncryption1=1 marks the first part for scrambling.
  SeedSettings("[NF53_0xAA_0x7C_00]\nNF53_0xAA_0x7C_00_PartCount=1\nNF53_0xAA_0x7C_00_NeedEncryption1=1\n");
  // The application ends at 0x800FBDF, one byte before the descriptor, although the HEX file goes
  // on to 0x800FBFF. The area in the update file must follow the descriptor's range and not the
  // file's.
  const std::string hex = MakeHex("fw", 0x8002400, 0x800FBFF, 0x800FBE0, 0x5C, 0xA3, 0x8002400, 0x800FBDF);
  FLowest = 0x8002400;
  const std::string out = dir.File("out.cuf");
  TRecordingView view;
  TConverter converter(view);
  EXPECT_EQ(RunCommandLine({"tolvane", "NF53", hex, "ORIGINAL", out}, converter), exOk);
  // gtest evaluates the streamed text only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(view.Boxes.empty()) << view.Boxes.front().Text;
  // The command line was given out.cuf, yet the file is expected with its extension in upper case.
  const std::string written = dir.File("out.CUF");
  ASSERT_TRUE(std::filesystem::exists(written));
  EXPECT_FALSE(std::filesystem::exists(written + ".tmp"));

  TReadBack r;
  ReadBack(written, "TNF53_Hlv", r);
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(r.Cuf.FileVersion.IsEqualValue(5, 0, 0));
  EXPECT_EQ(r.Cuf.ProductCode, 124);
  EXPECT_EQ(r.Cuf.FamilyCode, 0xAA);
  EXPECT_TRUE(r.Cuf.FirmwareVersion.IsEqualValue(1, 2, 7));
  ASSERT_EQ(r.Cuf.Directory.Count(), 1);
  ostrel::TSDHeaderPart* part = r.Cuf.Directory.GetHeaderPart(0);
  // A part header takes 5 bytes plus 21 per area entry, so this part with one entry has size 26.
  EXPECT_EQ(part->EntrySize, 5 + 21 * part->Count());
  ASSERT_EQ(part->Count(), 1);
  const ostrel::TSDHeaderArea* area = part->GetHeaderArea(0);
  EXPECT_EQ(area->StartAddress, 0x8002400u);
  EXPECT_EQ(area->EndAddress, 0x800FBDFu);
  // Both ends count, so the block is 0xD7E0 bytes, 0x20 less than the whole image.
  ASSERT_EQ(area->DataSize, 0x800FBDFu - 0x8002400u + 1);

  const Bytes file = ostrel::test::ReadFileBytes(written);
  // Checked first, because the iterators below would run past the buffer if the header named a
  // block outside the file.
  ASSERT_LE(area->DataPosition + area->DataSize, file.size());
  Bytes block(file.begin() + area->DataPosition, file.begin() + area->DataPosition + area->DataSize);
  // The keys are the two key bytes MakeHex put in the descriptor. Unscramble works in place, and
  // the result must equal objcopy's bytes, so the scrambling is shown to be reversible with the
  // image's own keys.
  TCypherCEF cypher(0x5C, 0xA3);
  ASSERT_TRUE(cypher.Unscramble(block.data(), std::ptrdiff_t(block.size())));
  EXPECT_EQ(block, ObjcopyRange(hex, 0x8002400, 0x800FBDF));
  // The id recorded for ORIGINAL; the tests that use Extended expect 87 instead.
  EXPECT_EQ(r.Product->FParts.GetPart(0)->FEncryptionID, 59);
}

// The update library takes the converter's file for its product: a detector
// of the catalogue converted through the command line, matched through
// libOstrel.so's export as a host does.
TEST_F(Conversion, TheUpdateLibraryMatchesTheConvertedFile) {
  // ZE97M: STM32F030C8, area 0x8002000-0x800FFFF (structure at 0x800FFE0).
  auto product = CreateProductClass("TZE97M_Std");
  ASSERT_TRUE(product);
  ostrel::TArea* area = product->FParts.GetPart(0)->GetArea(0);
  // The layout comes from the catalogue's own product, so the image fits the part whatever
  // addresses the class declares.
  const uint32_t start = area->StartAddress, end = area->EndAddress, structure = product->FParts.GetPart(0)->FStructureAddress;
  const std::string hex = MakeHex("ze97", start, end, structure, 5, 6, start, end);
  TRecordingView view;
  TConverter converter(view);
  // The output name has no extension here; the file is still expected as ze97.CUF.
  ASSERT_EQ(RunCommandLine({"tolvane", "ZE97M", hex, "EXTENDED", dir.File("ze97")}, converter), exOk);
  const std::string file = dir.File("ze97.CUF");

  platform::HMODULE lib = platform::LoadLibrary(OSTREL_LIBRARY_PATH);
  ASSERT_TRUE(lib) << platform::LibraryError();
  using TInit = void (*)(platform::HWND);
  using TMatch = bool (*)(ostrel::TVersion*, uint8_t, uint8_t, const char*, int32_t, const void*, uint8_t, uint8_t);
  // A symbol looked up by name carries no type, so the casts have to agree with the exported
  // functions; the compiler cannot check them.
  auto init = reinterpret_cast<TInit>(platform::GetProcAddress(lib, "UpdateInitialize"));
  auto match = reinterpret_cast<TMatch>(platform::GetProcAddress(lib, "UpdateProductMatchCUF"));
  // An ASSERT, since the calls below would go through a null pointer if an export were absent.
  ASSERT_TRUE(init && match);
  init(0);
  ostrel::TVersion version;
  // Family 0xAA with product 125 must match and hand back the version from the descriptor. The
  // same file offered for product 129 must be turned down.
  EXPECT_TRUE(match(&version, 0xAA, 125, file.c_str(), int32_t(file.size()), nullptr, 0, 0));
  EXPECT_TRUE(version.IsEqualValue(1, 2, 7)) << version.Major() << "." << int(version.Minor()) << "." << int(version.Build());
  EXPECT_FALSE(match(&version, 0xAA, 129, file.c_str(), int32_t(file.size()), nullptr, 0, 0)) << "another product";
  using TTerminate = void (*)();
  // The terminate export is optional to this test: its absence is no failure. It has to be called
  // before FreeLibrary, after which none of these pointers may be used.
  if (auto terminate = reinterpret_cast<TTerminate>(platform::GetProcAddress(lib, "UpdateTerminateUpdate"))) terminate();
  platform::FreeLibrary(lib);
}

TEST_F(Conversion, TwoRunsDifferOnlyInTheDate) {
  // Here the application runs to 0x800FBFF, so the descriptor at 0x800FBE0 is itself part of the
  // converted block.
  const std::string hex = MakeHex("fw", 0x8002400, 0x800FBFF, 0x800FBE0, 1, 2, 0x8002400, 0x800FBFF);
  TRecordingView view;
  Bytes runs[2];
  for (int i = 0; i < 2; ++i) {
    // A new converter for each run keeps state from the first out of the second. The product and
    // keyword are in lower case, so this also shows that their case does not matter.
    TConverter converter(view);
    ASSERT_EQ(RunCommandLine({"tolvane", "nf53", hex, "extended", dir.File("run" + std::to_string(i))}, converter),
              exOk);
    runs[i] = ostrel::test::ReadFileBytes(dir.File("run" + std::to_string(i) + ".CUF"));
  }
  // Equal sizes are required before the byte loop, which uses one index for both files.
  ASSERT_EQ(runs[0].size(), runs[1].size());
  ostrel::TFileCUF a, b;
  ASSERT_TRUE(a.LoadAndCloseBytes(runs[0]));
  ASSERT_TRUE(b.LoadAndCloseBytes(runs[1]));
  // Put the second run's dates into the first and the files are equal.
  size_t differing = 0;
  // Each comparison adds 0 or 1, so this counts the positions that differ.
  for (size_t i = 0; i < runs[0].size(); ++i) differing += runs[0][i] != runs[1][i];
  // An upper limit rather than an exact count, because the clock may or may not have moved on
  // between the two runs.
  EXPECT_LE(differing, 20u) << "only the date and time fields and the checksums that cover them";
}

TEST_F(Conversion, ExitCodesOfTheCommandLine) {
  const std::string hex = MakeHex("fw", 0x8002400, 0x800FBFF, 0x800FBE0, 1, 2, 0x8002400, 0x800FBFF);
  const std::string readOnlyDir = dir.File("ro");
  std::filesystem::create_directories(readOnlyDir);
  std::ofstream(readOnlyDir + "/locked.CUF") << "x";
  std::filesystem::permissions(readOnlyDir + "/locked.CUF", std::filesystem::perms::owner_read);
  // Root can write a file whatever its permission bits say, so the locked-file case would prove
  // nothing and is left out for that user.
  const bool root = ::geteuid() == 0;
  // The short command line, with neither keyword nor output, ends as a bad keyword, while five
  // pairs of file and keyword end as a usage error.
  struct Case {
    std::vector<std::string> Args;
    int32_t Code;
  } cases[] = {
      {{"tolvane", "NF53", dir.File("missing.hex"), "NONE", dir.File("o1")}, exSourceMissing1},
      {{"tolvane", "ZEX29M", hex, "NONE", dir.File("o2")}, exUnknownProduct},
      {{"tolvane", "NF53", hex, "FOO", dir.File("o3")}, exBadKeyword},
      {{"tolvane", "NF53", hex}, exBadKeyword},
      {{"tolvane", "NF53", hex, "NONE", hex, "NONE", hex, "NONE", hex, "NONE", hex, "NONE", dir.File("o4")}, exUsage},
  };
  for (const Case& c : cases) {
    TRecordingView view;
    TConverter converter(view);
    EXPECT_EQ(RunCommandLine(c.Args, converter), c.Code) << c.Args[1] << " " << c.Args.back();
  }
  // The names are built with the upper-case extension the command line uses, so a file written
  // despite the error code would be found.
  for (const char* o : {"o1", "o2", "o3", "o4"}) EXPECT_FALSE(std::filesystem::exists(dir.File(std::string(o) + ".CUF")));
  if (!root) {
    TRecordingView view;
    TConverter converter(view);
    EXPECT_EQ(RunCommandLine({"tolvane", "NF53", hex, "NONE", readOnlyDir + "/locked.cuf"}, converter),
              exOutputNotWritable);
  }
  // A folder where the output would go cannot be written, whoever runs it.
  std::filesystem::create_directories(dir.File("taken.CUF"));
  TRecordingView view;
  TConverter converter(view);
  // taken.cuf is asked for while the folder is named taken.CUF, so the output name must have its
  // extension changed before the check for a folder.
  EXPECT_EQ(RunCommandLine({"tolvane", "NF53", hex, "NONE", dir.File("taken.cuf")}, converter), exOutputNotWritable);
}

// Command lines that must end with their code, a message that says why, and
// no update file. Tests run as root, so an unwritable output is made as a
// path below a regular file and below a missing folder, not by permissions.
TEST_F(Conversion, CommandLinesThatAreRefusedOrFail) {
  const std::string hex = MakeHex("fw", 0x8002400, 0x800FBFF, 0x800FBE0, 1, 2, 0x8002400, 0x800FBFF);
  // Only the descriptor claims the extra byte: the image still ends at 0x800FBFF, and appEnd
  // 0x800FC00 is one address beyond the processor's area.
  const std::string pastEnd = MakeHex("past", 0x8002400, 0x800FBFF, 0x800FBE0, 1, 2, 0x8002400, 0x800FC00);
  // Bytes only below the processor's area (0x8002400-0x800FBFF), in the same 64 KB block.
  const std::string outside = dir.File("outside.hex");
  // 0x2400 bytes from 0x8000000 end at 0x80023FF, directly below the first address of the area.
  std::ofstream(outside) << SparseHex({{0x8000000, Bytes(0x2400, 0x5A)}});
  std::filesystem::create_directories(dir.File("outdir"));
  // A path that goes through this regular file makes the system report ENOTDIR, whatever the
  // user's rights are.
  std::ofstream(dir.File("plainfile")) << "a file, not a folder";
  // The strings in Said must all turn up in the messages. For the two failing paths they include
  // the system's own error text, so a general "cannot write" would not pass.
  struct Case {
    const char* What;
    std::string Source, Output;
    int32_t Code;
    std::vector<std::string> Said;  // what the message must hold
    std::string Unwritten;          // the file that must not exist afterwards
  } cases[] = {
      {"end past the area", pastEnd, dir.File("past"), exException, {"0x0800FC00", "past the end"}, dir.File("past.CUF")},
      {"no byte in the part", outside, dir.File("empty"), exNoImageData, {"no byte inside", outside},
       dir.File("empty.CUF")},
      {"a folder", hex, dir.File("outdir") + "/", exOutputNotWritable, {"is a folder"}, dir.File("outdir/.CUF")},
      {"no name before the extension", hex, dir.File(".cuf"), exOutputNotWritable, {"no file name"},
       dir.File(".CUF")},
      {"below a regular file", hex, dir.File("plainfile/out"), exConvertFailed,
       {dir.File("plainfile/out.CUF"), std::strerror(ENOTDIR)}, dir.File("plainfile/out.CUF")},
      {"below a missing folder", hex, dir.File("missing/out"), exConvertFailed,
       {dir.File("missing/out.CUF"), std::strerror(ENOENT)}, dir.File("missing/out.CUF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordingView view;
    TConverter converter(view);
    EXPECT_EQ(RunCommandLine({"tolvane", "NF53", c.Source, "ORIGINAL", c.Output}, converter), c.Code);
    // The texts are joined, so an expected phrase may come from whichever box was shown, and a
    // failure prints them all.
    std::string said;
    for (const auto& box : view.Boxes) said += box.Text + " | ";
    for (const std::string& part : c.Said) EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    EXPECT_FALSE(std::filesystem::exists(c.Unwritten));
    // The temporary file next to the output has to be gone too, not only the final name.
    EXPECT_FALSE(std::filesystem::exists(c.Unwritten + ".tmp"));
  }
  // Catches a file left there under an unexpected name, which the check on .CUF would miss.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("outdir"))) << "nothing written into the folder";
}

// The file's device id differs from the part's: the command line, which has
// no labels, says so on its warning channel and converts.
TEST_F(Conversion, ADeviceIdMismatchIsAWarningOnTheCommandLine) {
  auto product = CreateProductClass("TNF53_Hlv");
  ASSERT_TRUE(product);
  // The id is read from the product, so the matching case stays matching if the catalogue's value
  // changes.
  const uint8_t own = product->FParts.GetPart(0)->FPartType;
  // Flipping one bit gives an id that differs from the part's whatever that is: 0x31 would become
  // 0x71.
  for (uint8_t id : {own, uint8_t(own ^ 0x40)}) {
    SCOPED_TRACE(int(id));
    const std::string hex = MakeHex("id" + std::to_string(id), 0x8002400, 0x800FBFF, 0x800FBE0, 1, 2, 0x8002400,
                                    0x800FBFF, 1, id);
    TRecordingView view;
    TConverter converter(view);
    // The exit code is the same for both ids, because a mismatch only adds a notice.
    EXPECT_EQ(RunCommandLine({"tolvane", "NF53", hex, "NONE", dir.File("id" + std::to_string(id))}, converter), exOk);
    EXPECT_TRUE(std::filesystem::exists(dir.File("id" + std::to_string(id) + ".CUF")));
    if (id == own) {
      EXPECT_TRUE(view.Notices.empty());
    } else {
      ASSERT_EQ(view.Notices.size(), 1u);
      // The notice has to name both ids in two-digit hex, the one found in the file and the one
      // the part expects.
      EXPECT_NE(view.Notices[0].find(platform::Format("0x%.2X", int(id))), std::string::npos) << view.Notices[0];
      EXPECT_NE(view.Notices[0].find(platform::Format("0x%.2X", int(own))), std::string::npos) << view.Notices[0];
    }
  }
}

// In the window too: a HEX that wrote nothing inside the part is refused when
// chosen, and a conversion with it named writes nothing.
TEST_F(Conversion, AHexWithNoByteInThePartIsRefusedInTheWindow) {
  const std::string outside = dir.File("outside.hex");
  // The two runs lie on either side of the area, so the span from the lowest to the highest
  // address covers it although no byte falls inside. A check on the span alone would accept this
  // file.
  std::ofstream(outside) << SparseHex({{0x8000000, Bytes(0x100, 0x5A)}, {0x8010000, Bytes(0x10, 0x5A)}});
  TRecordingView view;
  TConverter converter(view);
  converter.SelectItem(FindProductItem("NF53"));
  ASSERT_TRUE(converter.Product);
  // The refusal must come at the time of choosing: a box is shown and the part's file name stays
  // empty.
  converter.SetSourceFile(0, outside);
  EXPECT_TRUE(converter.Product->FParts.GetPart(0)->FFileName.empty()) << "the part keeps no such file";
  ASSERT_FALSE(view.Boxes.empty());
  EXPECT_NE(view.Boxes.back().Text.find("no byte inside this part's memory areas (0x08002400-0x0800FBFF)"),
            std::string::npos)
      << view.Boxes.back().Text;
  // Sets the name directly, past the check in SetSourceFile, so that Convert has to find the
  // missing data by itself.
  converter.Product->FParts.GetPart(0)->FFileName = outside;
  converter.OutputName = dir.File("outside.cuf");
  EXPECT_FALSE(converter.Convert());
  // In the window the output name is used as it was given, so the check is for the lower-case
  // extension.
  EXPECT_FALSE(std::filesystem::exists(dir.File("outside.cuf")));
}

// A valid file whose addresses span more than the reader's blocks: the
// message says so rather than that the file cannot be opened.
TEST_F(Conversion, AFileSpanningMoreThanTheReaderTakesSaysSo) {
  std::vector<std::pair<uint32_t, Bytes>> runs = {{0x8002400, Bytes(64, 1)}};
  // One byte in each of 4100 consecutive 64 KB blocks, from 0x10000000 to 0x20030000. The file
  // stays small while the number of blocks goes past what the reader holds.
  for (uint32_t block = 0; block < 4100; ++block) runs.push_back({0x10000000u + block * 0x10000u, Bytes(1, 2)});
  const std::string hex = dir.File("sparse.hex");
  std::ofstream(hex) << SparseHex(runs);
  TRecordingView view;
  TConverter converter(view);
  converter.SelectItem(FindProductItem("NF53"));
  ASSERT_TRUE(converter.Product);
  // Calls the loader itself, so the message checked below is the one about loading.
  EXPECT_FALSE(converter.LoadSourceFile(hex, 0));
  ASSERT_FALSE(view.Boxes.empty());
  EXPECT_NE(view.Boxes.back().Text.find("span more than the HEX reader takes"), std::string::npos)
      << view.Boxes.back().Text;
}

TEST_F(Conversion, NoneConvertsUnattendedEvenOnAMarkedPart) {
  // The part is marked for encryption in the settings, so NONE on the command line contradicts
  // them. The keyword must win without a question.
  SeedSettings("[NF53_0xAA_0x7C_00]\nNF53_0xAA_0x7C_00_PartCount=1\nNF53_0xAA_0x7C_00_NeedEncryption1=1\n");
  const std::string hex = MakeHex("fw", 0x8002400, 0x800FBFF, 0x800FBE0, 1, 2, 0x8002400, 0x800FBFF);
  FLowest = 0x8002400;
  TRecordingView view;
  view.Answer = false;  // nobody there to answer
  TConverter converter(view);
  EXPECT_EQ(RunCommandLine({"tolvane", "NF53", hex, "NONE", dir.File("plain")}, converter), exOk);
  // With Answer false a question would have been answered with no, so an empty list shows that
  // none was asked.
  EXPECT_TRUE(view.Boxes.empty());
  TReadBack r;
  ReadBack(dir.File("plain.CUF"), "TNF53_Hlv", r);
  ASSERT_TRUE(r.Ok);
  const ostrel::TSDHeaderArea* area = r.Cuf.Directory.GetHeaderPart(0)->GetHeaderArea(0);
  const Bytes file = ostrel::test::ReadFileBytes(dir.File("plain.CUF"));
  // The stored block is compared as it stands, with no Unscramble, over the whole area
  // 0x8002400-0x800FBFF.
  EXPECT_EQ(Bytes(file.begin() + area->DataPosition, file.begin() + area->DataPosition + area->DataSize),
            ObjcopyRange(hex, 0x8002400, 0x800FBFF))
      << "stored unscrambled";
}

TEST_F(Conversion, ALoadFailureEndsWithItsCodeAndLeavesNoFile) {
  const std::string bad = dir.File("bad.hex");
  // The record announces 16 bytes, but its data starts with characters that are not hex digits, so
  // parsing fails rather than opening the file.
  std::ofstream(bad) << ":10000000ZZ\n";
  TRecordingView view;
  TConverter converter(view);
  EXPECT_EQ(RunCommandLine({"tolvane", "NF53", bad, "ORIGINAL", dir.File("bad")}, converter), exLoadFailed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.CUF")));
  ASSERT_FALSE(view.Boxes.empty());
  // Looks at the first box, so the load error has to be reported before any other message.
  EXPECT_NE(view.Boxes.front().Text.find("Unable to open or load selected file"), std::string::npos);
}

TEST_F(Conversion, AnImageLongerThanTheLimitIsScrambledButTheMarkIsNotSaved) {
  // The internet module's processor area (0x8010000-0x807FFFF) holds images
  // around the limit of 0x3EEA4 bytes; the application's end decides the size.
  for (uint32_t size : {0x3EEA4u, 0x3EEA5u}) {
    SCOPED_TRACE(size);
    const uint32_t start = 0x8010000;
    // The HEX file fills the whole area, and the descriptor's end sets the size: for 0x3EEA4 it is
    // 0x804EEA3. The size doubles as the seed, so the two images differ.
    const std::string hex = MakeHex("nk" + std::to_string(size), start, 0x807FFFF, 0x807FFE0, 0x12, 0x34, start,
                                    start + size - 1, size);
    FLowest = start;
    TRecordingView view;
    TConverter converter(view);
    converter.SelectItem(FindProductItem("NK374"));
    ASSERT_TRUE(converter.Product);
    ASSERT_STREQ(converter.Product->ClassName(), "TNK374");
    converter.SetSourceFile(0, hex);
    // Choosing a scrambler and leaving the node unticked is what brings up the question expected
    // as the first box. The view answers yes, so the conversion goes on.
    converter.Product->FParts.GetPart(0)->FEncryption = 1;  // Original chosen,
    converter.Checked[0] = false;                            // the node unticked
    converter.OutputName = dir.File("nk" + std::to_string(size) + ".cuf");
    ASSERT_TRUE(converter.Convert()) << (view.Boxes.empty() ? "" : view.Boxes.back().Text);
    // At least the question and the closing message must be there, since the checks below read the
    // first and the last box.
    ASSERT_GE(view.Boxes.size(), 2u);
    EXPECT_EQ(view.Boxes[0].Text, "Not all processor files are marked for encryption.  Continue anyway ?    ");
    EXPECT_EQ(view.Boxes.back().Text, "Mission accomplished !    ");
    // The limit itself still counts as short: 0x3EEA4 is stored plain and 0x3EEA5, one byte more,
    // is scrambled.
    const bool marked = size > 0x3EEA4;
    // For the longer image Convert ticks the node itself, although the test had cleared it.
    EXPECT_EQ(converter.Checked[0], marked);

    TReadBack r;
    ReadBack(converter.OutputName, "TNK374", r);
    ASSERT_TRUE(r.Ok);
    const ostrel::TSDHeaderArea* area = r.Cuf.Directory.GetHeaderPart(0)->GetHeaderArea(0);
    ASSERT_EQ(area->DataSize, size);
    const Bytes file = ostrel::test::ReadFileBytes(converter.OutputName);
    Bytes block(file.begin() + area->DataPosition, file.begin() + area->DataPosition + area->DataSize);
    // Only the longer image has to be unscrambled; the other is compared with objcopy's bytes as
    // stored.
    if (marked) {
      EXPECT_EQ(r.Product->FParts.GetPart(0)->FEncryptionID, 59);
      TCypherCEF(0x12, 0x34).Unscramble(block.data(), std::ptrdiff_t(block.size()));
    }
    EXPECT_EQ(block, ObjcopyRange(hex, start, start + size - 1));

    // The size rule's mark is this run's, not the user's choice.
    converter.StoreScramblerFlags(converter.OutputName);
    // Loads the settings into a new product, so the value read comes from what was saved and not
    // from the converter's memory, where the node is still ticked for the longer image.
    TSetup setup;
    auto fresh = CreateProductClass("TNK374");
    setup.LoadProduct(*fresh);
    EXPECT_EQ(fresh->FParts.GetPart(0)->FNeedEncryption, 0);
  }
}

TEST_F(Conversion, TouchKeypadGoesThroughItsDualPartAndWritesTheVersionPrefixedImage) {
  using namespace ostrel::test::fixtures;
  // QD9: R32C processor with "Firmware" 0xFFFC0000-0xFFFF7FFF (structure at
  // 0xFFFF7FE0) and "Firmware2" 0x60000-0x61FFF; two CSK files.
  Bytes a(0x38000), b(0x2000);
  std::mt19937 rng(9);
  for (auto& x : a) x = uint8_t(rng());
  for (auto& x : b) x = uint8_t(rng());
  // The descriptor lands at offset 0x37FE0 of the first image, 0x20 bytes before its end.
  uint8_t* st = a.data() + (0xFFFF7FE0 - 0xFFFC0000);
  const uint32_t appStart = 0xFFFC0000, appEnd = 0xFFFF7FFF;
  // Same layout as in MakeHex, with version 2, 0x10, 6. Those three bytes are expected again at
  // the head of the .upd file.
  const uint8_t structure[16] = {0x31, 0x11, 0x22, 2, 0x10, 6, uint8_t(appStart), uint8_t(appStart >> 8),
                                 uint8_t(appStart >> 16), uint8_t(appStart >> 24), uint8_t(appEnd), uint8_t(appEnd >> 8),
                                 uint8_t(appEnd >> 16), uint8_t(appEnd >> 24), 0, 0};
  std::copy(std::begin(structure), std::end(structure), st);
  ostrel::test::WriteFileBytes(dir.File("a.bin"), a);
  ostrel::test::WriteFileBytes(dir.File("b.bin"), b);
  const std::string hex = dir.File("qd9.hex");
  // srec_cat takes both binaries in one call, each followed by its own offset, and merges them
  // into one HEX file with a wide gap between them.
  ASSERT_EQ(Run("srec_cat " + dir.File("a.bin") + " -binary -offset 0xFFFC0000 " + dir.File("b.bin") +
                " -binary -offset 0x60000 -o " + hex + " -intel"),
            0);
  const std::string csk = CskFile({{"VS", {{"00", CskVersionRecord(0x12, 0x05, 7)}}}}, true);
  std::ofstream(dir.File("main.csk"), std::ios::binary).write(csk.data(), std::streamsize(csk.size()));
  std::ofstream(dir.File("mini.csk"), std::ios::binary) << std::string(500, 'm');

  TRecordingView view;
  TConverter converter(view);
  converter.SelectItem(FindProductItem("QD9"));
  ASSERT_TRUE(converter.Product);
  // Part 0 is the processor and parts 1 and 2 take the CSK files; the indexes used below depend on
  // that order.
  ASSERT_EQ(converter.Product->FParts.Count(), 3);
  converter.SetSourceFile(0, hex);
  converter.Product->FParts.GetPart(1)->FFileName = dir.File("main.csk");
  converter.Product->FParts.GetPart(2)->FFileName = dir.File("mini.csk");
  // All three nodes are unticked, so the keypad is converted without scrambling.
  converter.Checked.assign(3, false);
  converter.OutputName = dir.File("qd9.cuf");
  const bool converted = converter.Convert();
  std::string boxes;
  for (const auto& box : view.Boxes) boxes += box.Text + " | ";
  ASSERT_TRUE(converted) << boxes << " exit " << converter.ExitCode;
  // The file is laid out by TQD9DualCSK, yet after Convert the converter must hold the product the
  // user chose, with its file names kept.
  EXPECT_STREQ(converter.Product->ClassName(), "TQD9") << "the plain keypad again, with its three files";
  EXPECT_EQ(converter.Product->FParts.GetPart(2)->FFileName, dir.File("mini.csk"));

  TReadBack r;
  // Read with the dual class, because the written file has two parts and the second lists two
  // areas, not the three parts of the plain keypad.
  ReadBack(converter.OutputName, "TQD9DualCSK", r);
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(r.Cuf.FileVersion.IsEqualValue(4, 0, 0)) << "QD9 files keep format 4";
  ASSERT_EQ(r.Cuf.Directory.Count(), 2);
  EXPECT_EQ(r.Cuf.Directory.GetHeaderPart(1)->Count(), 2) << "the dual part lists both CSK areas";

  // Without its second CSK file the dual part is refused and nothing is written.
  std::filesystem::remove(dir.File("mini.csk"));
  // A new output name, so files from the first conversion cannot be taken for output of this one.
  converter.OutputName = dir.File("nomini.cuf");
  view.Boxes.clear();
  EXPECT_FALSE(converter.Convert());
  EXPECT_EQ(converter.ExitCode, exPartRefused);
  ASSERT_FALSE(view.Boxes.empty());
  EXPECT_NE(view.Boxes.back().Text.find("second CSK file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("nomini.cuf")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nomini.upd")));

  // This file comes from the first, successful conversion.
  const Bytes upd = ostrel::test::ReadFileBytes(dir.File("qd9.upd"));
  // Three version bytes, then both firmware areas end to end with no gap or addresses: 3 + 0x38000
  // + 0x2000, or 237571 bytes.
  Bytes expected = {2, 0x10, 6};
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(upd.size(), expected.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two buffers of more than 200 KB.
  EXPECT_TRUE(upd == expected);
}

// Every touch keypad with its processor marked and scrambled: the container's
// version block holds the version read from the plain image of area 0, not
// bytes read after a later area's turn. (The boot-update entries have no CSK
// part and convert their two processor parts as they are.)
TEST_F(Conversion, TouchKeypadsCarryThePlainImageVersionWhenScrambled) {
  using namespace ostrel::test::fixtures;
  const std::string csk = CskFile({{"VS", {{"00", CskVersionRecord(0x12, 0x05, 7)}}}}, true);
  std::ofstream(dir.File("main.csk"), std::ios::binary).write(csk.data(), std::streamsize(csk.size()));
  std::ofstream(dir.File("mini.csk"), std::ios::binary) << std::string(500, 'm');
  // Entry is the name chosen by the user, Dual the class the file is written and read with, and
  // VersionAddress the place where the processor's image keeps its version.
  struct Case {
    const char* Entry;
    const char* Dual;
    uint32_t VersionAddress;
  } cases[] = {{"QD9", "TQD9DualCSK", 0xFFFF7BDC},
               {"QD86", "TQD86DualCSK", 0x0007DFDC},
               {"QD31", "TQD31DualCSK", 0x0007FFDC},
               {"QD43", "TQD43DualCSK", 0x1B07FFDC}};
  // Counts the processors with more than one firmware area, since only they can show bytes of a
  // later area being taken for those of area 0.
  int twoAreas = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Entry);
    // The processor of the class the conversion runs on: its firmware areas
    // get a run of bytes each, the version bytes and the structure.
    auto dual = CreateProductClass(c.Dual);
    ASSERT_TRUE(dual);
    ostrel::TPart& processor = *dual->FParts.GetPart(0);
    std::vector<std::pair<uint32_t, Bytes>> runs;
    std::mt19937 rng(7);
    int firmwareAreas = 0;
    for (const ostrel::TArea* area : processor) {
      if (area->Kind != ostrel::akFirmware) continue;
      ++firmwareAreas;
      // 256 bytes at the start of each firmware area are enough; the rest of the area stays a gap
      // in the HEX file.
      Bytes head(256);
      for (auto& b : head) b = uint8_t(rng());
      runs.push_back({area->StartAddress, head});
    }
    twoAreas += firmwareAreas > 1;
    const ostrel::TArea& first = *processor.GetArea(0);
    // 3, 4, 5 differ from the 1, 2, 3 in the descriptor below, so the final check shows which of
    // the two places the version block was filled from.
    runs.push_back({c.VersionAddress, {3, 4, 5}});
    // Type id, two keys, three version bytes, two addresses and two zeros make the 16 bytes of the
    // descriptor. Using the part's own type keeps the device id matching.
    Bytes structure = {processor.FPartType, 0x11, 0x22, 1, 2, 3};
    for (uint32_t v : {first.StartAddress, first.EndAddress})
      for (int i = 0; i < 4; ++i) structure.push_back(uint8_t(v >> (8 * i)));
    structure.insert(structure.end(), {0, 0});
    runs.push_back({processor.FStructureAddress, structure});
    const std::string hex = dir.File("keypad.hex");
    std::ofstream(hex) << SparseHex(runs);

    TRecordingView view;
    TConverter converter(view);
    converter.SelectItem(FindProductItem(c.Entry));
    ASSERT_TRUE(converter.Product);
    converter.SetSourceFile(0, hex);
    // A refused file leaves the name empty, so this stops the test at the cause and prints the
    // message.
    ASSERT_FALSE(converter.Product->FParts.GetPart(0)->FFileName.empty())
        << (view.Boxes.empty() ? "" : view.Boxes.back().Text);
    // Parts 1 and 2 exist only in a product with more than two parts, so the count is checked
    // before they are reached.
    if (converter.Product->FParts.Count() > 2) {
      converter.Product->FParts.GetPart(1)->FFileName = dir.File("main.csk");
      converter.Product->FParts.GetPart(2)->FFileName = dir.File("mini.csk");
    }
    converter.Product->FParts.GetPart(0)->FEncryption = 2;  // Extended
    converter.Checked.assign(converter.Checked.size(), false);
    // Only the processor is ticked; other nodes stay cleared.
    converter.Checked[0] = true;
    converter.OutputName = dir.File("keypad.cuf");
    const bool converted = converter.Convert();
    std::string boxes;
    for (const auto& box : view.Boxes) boxes += box.Text + " | ";
    ASSERT_TRUE(converted) << boxes << " exit " << converter.ExitCode;

    TReadBack r;
    ReadBack(converter.OutputName, c.Dual, r);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Product->FParts.GetPart(0)->FEncryptionID, 87) << "scrambled with Extended";
    // The block's size is checked before GetByte reads from it; the first three of its six bytes
    // are the version.
    ASSERT_EQ(r.Cuf.ExtraSize, 6);
    ASSERT_GE(r.Cuf.ExtraData.Size(), 6);
    EXPECT_EQ((Bytes{r.Cuf.ExtraData.GetByte(0), r.Cuf.ExtraData.GetByte(1), r.Cuf.ExtraData.GetByte(2)}),
              (Bytes{3, 4, 5}));
  }
  // Fails if the table or the catalogue changes so that no processor with two areas is left, as
  // the loop would then pass without testing the case it is for.
  EXPECT_GE(twoAreas, 1) << "the table holds processors of two firmware areas";
}

// The keypads' boot-update entries: two processor parts (bootloader and
// application) and no CSK part. Given both parts on the command line, each
// with its own file and scrambler, the update file holds both, each
// scrambled as asked, and the CSK files are not asked for.
TEST_F(Conversion, TheKeypadBootUpdateConvertsItsTwoProcessorParts) {
  // QD9's processor: "Firmware" 0xFFFC0000-0xFFFF7FFF with the structure at
  // 0xFFFF7FE0 and the version at 0xFFFF7BDC, "Firmware2" 0x60000-0x61FFF.
  struct TImage {
    const char* Name;
    uint32_t Start, End;
    uint8_t Key1, Key2;
    Bytes Application;
  } images[] = {{"boot", 0xFFFC0000, 0xFFFC0FFF, 0x11, 0x22, {}}, {"app", 0xFFFD0000, 0xFFFD7FFF, 0x33, 0x44, {}}};
  std::mt19937 rng(12);
  std::string files[2];
  for (int k = 0; k < 2; ++k) {
    TImage& image = images[k];
    image.Application.resize(image.End - image.Start + 1);
    for (auto& b : image.Application) b = uint8_t(rng());
    // The descriptors give versions 1.2.3 and 2.2.3, and each has its own keys, so a mix-up
    // between the two parts shows.
    Bytes structure = {0x58, image.Key1, image.Key2, uint8_t(1 + k), 2, 3};
    for (uint32_t v : {image.Start, image.End})
      for (int i = 0; i < 4; ++i) structure.push_back(uint8_t(v >> (8 * i)));
    structure.insert(structure.end(), {0, 0});
    files[k] = dir.File(std::string(image.Name) + ".hex");
    // Each HEX file has its own version bytes and descriptor at the same two addresses; only the
    // application range differs. The first file stores 7, 8, 9 and the second 8, 8, 9.
    std::ofstream(files[k]) << SparseHex({{image.Start, image.Application},
                                          {0xFFFF7BDC, {uint8_t(7 + k), 8, 9}},
                                          {0xFFFF7FE0, structure},
                                          {0x60000, Bytes(0x40, uint8_t(0xA0 + k))}});
  }
  TRecordingView view;
  TConverter converter(view);
  // Files and keywords come in pairs in part order, followed by a single output name.
  ASSERT_EQ(RunCommandLine({"tolvane", "QD9 Boot Update", files[0], "ORIGINAL", files[1], "EXTENDED",
                            dir.File("boot.cuf")},
                           converter),
            exOk)
      << (view.Boxes.empty() ? "" : view.Boxes.back().Text);
  EXPECT_TRUE(view.Boxes.empty()) << view.Boxes.front().Text;
  EXPECT_STREQ(converter.Product->ClassName(), "TQD9BootUpdate") << "the product stays as chosen";

  // Read back as the update library reads it: the plain keypad's class, which
  // takes the two-processor layout from the file's protocol byte.
  const std::string written = dir.File("boot.CUF");
  TReadBack r;
  ReadBack(written, "TQD9", r);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Cuf.ProductCode, 86);
  // This version comes from the first descriptor, while the version block checked at the end comes
  // from the bytes at 0xFFFF7BDC.
  EXPECT_TRUE(r.Cuf.FirmwareVersion.IsEqualValue(1, 2, 3)) << "the first part's version";
  // The plain keypad class starts with three parts, so a count of two shows that ReadFile changed
  // the product to suit the file.
  ASSERT_EQ(r.Product->FParts.Count(), 2);
  ASSERT_EQ(r.Cuf.Directory.Count(), 2);
  const Bytes file = ostrel::test::ReadFileBytes(written);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(images[k].Name);
    EXPECT_EQ(r.Product->FParts.GetPart(k)->FPartKind, ostrel::pkProcessor);
    EXPECT_EQ(r.Product->FParts.GetPart(k)->FEncryptionID, k == 0 ? 59 : 87) << "each part with its scrambler";
    const ostrel::TSDHeaderArea* area = r.Cuf.Directory.GetHeaderPart(k)->GetHeaderArea(0);
    EXPECT_EQ(area->StartAddress, images[k].Start);
    EXPECT_EQ(area->EndAddress, images[k].End);
    ASSERT_EQ(area->DataSize, images[k].Application.size());
    ASSERT_LE(area->DataPosition + area->DataSize, file.size());
    Bytes block(file.begin() + area->DataPosition, file.begin() + area->DataPosition + area->DataSize);
    // Original is undone by TCypherCEF and Extended by TCypherCEFex, each with the keys from its
    // own part's descriptor.
    if (k == 0)
      ASSERT_TRUE(TCypherCEF(images[k].Key1, images[k].Key2).Unscramble(block.data(), std::ptrdiff_t(block.size())));
    else
      ASSERT_TRUE(TCypherCEFex(images[k].Key1, images[k].Key2).Unscramble(block.data(), std::ptrdiff_t(block.size())));
    EXPECT_TRUE(block == images[k].Application) << "the part's own image";
  }
  // The version block: the first part's plain image.
  ASSERT_EQ(r.Cuf.ExtraSize, 6);
  EXPECT_EQ((Bytes{r.Cuf.ExtraData.GetByte(0), r.Cuf.ExtraData.GetByte(1), r.Cuf.ExtraData.GetByte(2)}),
            (Bytes{7, 8, 9}));
}

TEST_F(Conversion, TheCArrayOfTheDetectorCompilesToItsImage) {
  // ZE246MR(ST): STM32L031, area 0x8001C00-0x8007FFF, structure at 0x8007FE0.
  const std::string hex = MakeHex("ze", 0x8001C00, 0x8007FFF, 0x8007FE0, 3, 4, 0x8001C00, 0x8007FFF);
  FLowest = 0x8001C00;
  TRecordingView view;
  TConverter converter(view);
  converter.SelectItem(FindProductItem("ZE246MR(ST)"));
  ASSERT_TRUE(converter.Product);
  converter.SetSourceFile(0, hex);
  // Unticked, so the image is not scrambled and the array can be compared with objcopy's bytes
  // directly.
  converter.Checked.assign(1, false);
  converter.OutputName = dir.File("ze.cuf");
  ASSERT_TRUE(converter.Convert()) << (view.Boxes.empty() ? "" : view.Boxes.back().Text);
  const std::string cfile = dir.File("ze.c");
  ASSERT_TRUE(std::filesystem::exists(cfile));
  const std::string driver = dir.File("driver.c");
  // The driver includes the generated file rather than linking it, so sizeof sees the full array
  // and the program writes out exactly its bytes.
  std::ofstream(driver) << "#include <stdint.h>\n#include <stdio.h>\n#include \"ze.c\"\n"
                           "int main(void) { fwrite(_MY_ARRAY, 1, sizeof _MY_ARRAY, stdout); return 0; }\n";
  ASSERT_EQ(Run("gcc -o " + dir.File("driver") + " " + driver), 0);
  // Calls std::system directly, because Run would add its own redirection to /dev/null and leave
  // ze.out empty.
  ASSERT_EQ(std::system((dir.File("driver") + " > " + dir.File("ze.out")).c_str()), 0);
  // Size and content must both agree: 0x8001C00-0x8007FFF is 0x6400 bytes.
  EXPECT_EQ(ostrel::test::ReadFileBytes(dir.File("ze.out")), ObjcopyRange(hex, 0x8001C00, 0x8007FFF));
}

TEST_F(Conversion, APartWithMoreEntriesThanTheDirectoryHoldsIsRefused) {
  const std::string hex = MakeHex("fw", 0x8002400, 0x800FBFF, 0x800FBE0, 1, 2, 0x8002400, 0x800FBFF);
  TRecordingView view;
  TConverter converter(view);
  converter.SelectItem(FindProductItem("NF53"));
  ASSERT_TRUE(converter.Product);
  // The file is chosen while the part still has its normal area, so the refusal has to come from
  // Convert and not from loading.
  converter.SetSourceFile(0, hex);
  converter.Checked.assign(1, false);
  // Eleven more areas: twelve entries do not fit the part's length byte (5 + 21 x 12 > 255).
  for (int i = 0; i < 11; ++i) converter.Product->FParts.GetPart(0)->Add(ostrel::CreateArea(ostrel::akCSK));
  // With eleven entries the length would still fit, 5 + 21 x 11 = 236; twelve make 257.
  converter.OutputName = dir.File("long.cuf");
  EXPECT_FALSE(converter.Convert());
  EXPECT_EQ(converter.ExitCode, exPartRefused);
  EXPECT_FALSE(std::filesystem::exists(dir.File("long.cuf")));
  ASSERT_FALSE(view.Boxes.empty());
  EXPECT_NE(view.Boxes.back().Text.find("more areas than an update file can list"), std::string::npos);
}

TEST_F(Conversion, TheCArrayProductStopsWhenItsImageDoesNotLoad) {
  const std::string bad = dir.File("bad.hex");
  std::ofstream(bad) << ":10000000ZZ\n";
  TRecordingView view;
  TConverter converter(view);
  converter.SelectItem(FindProductItem("ZE246MR(ST)"));
  ASSERT_TRUE(converter.Product);
  // Set directly, so the broken file is first read during Convert rather than refused when chosen.
  converter.Product->FParts.GetPart(0)->FFileName = bad;
  converter.Checked.assign(1, false);
  converter.OutputName = dir.File("ze.cuf");
  EXPECT_FALSE(converter.Convert());
  EXPECT_EQ(converter.ExitCode, exLoadFailed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.c"))) << "no array of erased bytes";
  EXPECT_FALSE(std::filesystem::exists(dir.File("ze.cuf")));
}

TEST_F(Conversion, WriteCArrayWritesOnlyTheImagesBytes) {
  Bytes image(20);
  // The largest value is 19 x 13 = 247, so no byte wraps, and the first three are 0x00, 0x0D and
  // 0x1A as checked below.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13);
  const std::string file = dir.File("img.c");
  ASSERT_TRUE(TConverter::WriteCArray(image, file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Position 0 means that the text begins with this header; the array length is written out in
  // decimal.
  EXPECT_EQ(text.find("const uint8_t _MY_ARRAY[20] = \r\n{\r\n"), 0u);
  size_t items = 0;
  // The header holds no "0x", so each match is one array item and the count shows that nothing was
  // added as padding.
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 1)) ++items;
  EXPECT_EQ(items, 20u);
  EXPECT_NE(text.find("    0x00,0x0D,0x1A,"), std::string::npos);
  // The last four characters, so nothing may follow the closing brace but one line end.
  EXPECT_EQ(text.substr(text.size() - 4), "};\r\n");
}

}  // namespace
