// Every reader over every truncation and random byte changes of a valid
// fixture: no crash, no access outside the input (run under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats_fixtures.h"
#include "ostrel/firmware/audioparser.h"
#include "ostrel/firmware/filebin.h"
#include "ostrel/firmware/filebinrfs.h"
#include "ostrel/firmware/filecef.h"
#include "ostrel/firmware/filecsk.h"
#include "ostrel/firmware/filempr.h"
#include "ostrel/firmware/filestp.h"
#include "ostrel/firmware/part.h"

namespace ostrel {
namespace {

using namespace test::fixtures;

constexpr int kFlips = 1500;

std::string CefFixture() {
  CefHeaderFields a, b;
  a.count = 6;
  b.count = 4;
  return CefSection(a, 0x2000, 0x203F) + CefSection(b, 0x100, 0x11F, 0x80);
}

std::string BinFixture() {
  return ConsoleBin(0x17, 1, 2, 3, 4,
                    {{1, 0, 1, 2, 0x100, 0x20, 0}, {2, 1, 3, 4, 0x200, 0x20, 1}, {3, 253, 5, 6, 0x300, 0x10, 2}},
                    std::string(40, 'd'));
}

std::string StpFixture() {
  std::vector<uint8_t> data;
  for (int i = 0; i < 400; ++i) data.push_back(static_cast<uint8_t>((i % 37) * (i % 5)));
  return StaplFile("0123ABCD", "16] = $BEEF", "8] = $A5", "3200]=@" + CompressArray(data));
}

std::string WavFixture() {
  return Wav({WavChunk("fmt ", FmtPcm8()), WavChunk("LIST", "INFOabcd"), WavChunk("data", std::string(64, 'w'))});
}

std::string CskFixture(bool listed) {
  return CskFile({{"PI", {{"00", "picture"}, {"01", "pic2"}}},
                  {"VS", {{"01", "other"}, {"00", CskVersionRecord(0x12, 0x05, 9)}}}},
                 listed);
}

// Runs every entry point of every reader over the bytes, held in a heap block
// of exactly their size so that any read past them is reported.
void ReadAll(std::string_view input, bool withMpr) {
  const std::unique_ptr<char[]> copy(new char[input.size() + (input.empty() ? 1 : 0)]);
  std::memcpy(copy.get(), input.data(), input.size());
  const std::string_view bytes(copy.get(), input.size());
  {
    TFileCEF f;
    f.LoadHeaderFromString(bytes);
    if (f.LoadFromString(bytes)) {
      // An image spans at most the 24-bit address range.
      for (TSectionCEF* s : f.Sections) ASSERT_LE(s->Firmware.Image.Size(), int64_t{0x1000000});
    } else {
      ASSERT_EQ(f.Sections.Count(), 0);
    }
  }
  {
    TFileBIN f;
    if (!f.LoadFromString(bytes)) {
      ASSERT_EQ(f.FLayout.FLanguages.Count(), 0);
    }
  }
  {
    TFileBIN_RFS f;
    f.LoadFromString(bytes);
  }
  if (withMpr) {
    TFileMPR f;
    f.LoadFromString(bytes);
  }
  {
    TFileSTP f;
    f.LoadFromText(bytes);
  }
  {
    TAudioFileParser p;
    platform::TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    if (p.ParseWAVStream(s)) {
      ASSERT_NE(p.FindDataChunk(), nullptr);
      ASSERT_LE(p.FData.size(), bytes.size());
    }
    ASSERT_TRUE(p.ParseBINStream(
        std::make_unique<platform::TCustomMemoryStream>(bytes.data(), static_cast<int64_t>(bytes.size()))));
    for (int64_t at = -1; at <= static_cast<int64_t>(bytes.size()) && at < 300; at += 7) p.ReadByteAt(at);
  }
  {
    platform::TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    for (uint8_t form = 0; form < 3; ++form) {
      CSKReadBlock(s, "VS", "00", form);
      CSKReadBlock(s, "PI", "01", form, 3);
    }
    TFileCSK f;
    f.LoadFromString(bytes);
    TStructCskHeader h;
    f.ReadHeader(cskIndexed, h);
    f.ReadHeader(cskListed, h);
    TSDCardCSK part;
    part.Add(std::make_unique<TAreaCSK>());
    LoadSDCardCSKFromString(part, bytes, 0);
    LoadSDCardCSKFromString(part, bytes, 1);
  }
}

struct Fixture {
  const char* name;
  std::string bytes;
};

class FormatsRobustness : public ::testing::TestWithParam<int> {};

std::vector<Fixture> Fixtures() {
  return {{"CEF", CefFixture()},          {"BIN", BinFixture()},         {"RFS", RfsBin(1, 2, 3, 4, 80)},
          {"STP", StpFixture()},          {"WAV", WavFixture()},         {"CSKListed", CskFixture(true)},
          {"CSKIndexed", CskFixture(false)}};
}

TEST(FormatsRobustness, EveryTruncation) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    // The large index-form fixture: every length for the CSK readers, a
    // stride for the others.
    const bool large = f.bytes.size() > 4096;
    for (size_t n = 0; n <= f.bytes.size(); ++n) {
      const std::string_view cut(f.bytes.data(), n);
      if (!large || n % 97 == 0 || n + 200 > f.bytes.size()) {
        ReadAll(cut, false);
      } else {
        const std::unique_ptr<char[]> copy(new char[n]);
        std::memcpy(copy.get(), cut.data(), n);
        platform::TCustomMemoryStream s(copy.get(), static_cast<int64_t>(n));
        CSKReadBlock(s, "VS", "00", cskIndexed);
      }
      if (HasFatalFailure()) return;
    }
  }
}

TEST(FormatsRobustness, RandomByteChanges) {
  uint32_t seed = 1;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    for (const std::string& b : Flipped(f.bytes, f.bytes.size() > 4096 ? 200 : kFlips, seed++)) {
      ReadAll(b, false);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(FormatsRobustness, TruncatedFixturesFailCleanly) {
  // Every proper prefix of these fixtures is refused (of the CEF one: those cut inside a record).
  const std::string cef = CefFixture();
  for (size_t n = 0; n < cef.size(); ++n) {
    TFileCEF f;
    // A cut inside a record fails (one stray last byte aside); a cut between
    // two records ends the file inside a section, which loads (an address
    // range keeps its size, 0xFF where no payload record reached).
    const size_t records = n / 20;
    const bool expected = n % 20 <= 1 && records >= 1;
    EXPECT_EQ(f.LoadFromString(std::string_view(cef.data(), n)), expected) << n;
  }
  const std::string bin = BinFixture();
  for (size_t n = 0; n < 52 + 33; ++n) {
    TFileBIN f;
    EXPECT_FALSE(f.LoadFromString(std::string_view(bin.data(), n))) << n;
  }
  const std::string stp = StpFixture();
  TFileSTP full;
  ASSERT_TRUE(full.LoadFromText(stp));
  const size_t lastSemicolon = stp.rfind("DATASTREAM");
  for (size_t n = 0; n < lastSemicolon; ++n) {
    TFileSTP f;
    EXPECT_FALSE(f.LoadFromText(std::string_view(stp.data(), n))) << n;
  }
}

TEST(FormatsRobustness, MprEveryTruncation) {
  const std::string image = MprImage(0xC0000 + 0x40, 1, 2, 3, {"A", "B"});
  // Every input ends where its heap block ends: the short ones (refused by
  // their size alone) are the block's last n bytes, the long ones exact
  // copies of the image's first n bytes.
  const std::unique_ptr<char[]> tail(new char[image.size()]);
  std::memcpy(tail.get(), image.data(), image.size());
  TFileMPR f;
  for (size_t n = 0; n <= image.size(); ++n) {
    std::unique_ptr<char[]> copy;
    std::string_view input(tail.get() + image.size() - n, n);
    if (n >= 0xC0000) {
      copy.reset(new char[n]);
      std::memcpy(copy.get(), image.data(), n);
      input = std::string_view(copy.get(), n);
    }
    const bool ok = f.LoadFromString(input);
    if (ok != (n >= 0xC0000)) {
      ADD_FAILURE() << n;
      return;
    }
  }
  for (const std::string& b : Flipped(image, 40, 99)) {
    ASSERT_TRUE(f.LoadFromString(b));
    ASSERT_EQ(f.FSet.Count(), 8);
  }
}

}  // namespace
}  // namespace ostrel
