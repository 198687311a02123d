// Audio file parser: WAV chunk walk and the buffered raw BIN reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "formats_fixtures.h"
#include "ostrel/firmware/audioparser.h"
#include "test_util.h"

namespace ostrel {
namespace {

using namespace test::fixtures;
using Bytes = std::vector<uint8_t>;

Bytes B8(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct WavCase {
  const char* name;
  std::function<std::string()> make;
  bool ok;
  std::string data;     // the data block
  int chunks;           // chunks read (0 when failed)
  int64_t dataPosition;  // file position of the data chunk's data
};

void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

const WavCase kWavCases[] = {
    {"FmtThenData", [] { return Wav({WavChunk("fmt ", FmtPcm8()), WavChunk("data", "abcdef")}); }, true, "abcdef", 2,
     12 + 8 + 16 + 8},
    {"ExtraChunkBeforeData",
     [] { return Wav({WavChunk("fmt ", FmtPcm8()), WavChunk("LIST", "INFOxxxx"), WavChunk("data", "pcm")}); }, true,
     "pcm", 3, 12 + 24 + 16 + 8},
    {"CaseInsensitiveNames",
     [] { return Wav({WavChunk("fmt ", FmtPcm8()), WavChunk("DaTa", "xy")}, "riff", "wave"); }, true, "xy", 2,
     44},
    {"StopsAfterData",
     [] { return Wav({WavChunk("data", "one"), WavChunk("data", "two"), WavChunk("junk", "zz")}); }, true, "one", 1,
     20},
    {"EmptyData", [] { return Wav({WavChunk("fmt ", FmtPcm8()), WavChunk("data", "")}); }, true, "", 2, 44},
    {"OddFormatSizeMisplacesData",
     [] { return Wav({WavChunk("fmt ", FmtPcm8() + "\x01") + std::string(1, '\0'), WavChunk("data", "abc")}); }, false, "", 0, 0},
    {"NoDataChunk", [] { return Wav({WavChunk("fmt ", FmtPcm8())}); }, false, "", 0, 0},
    {"NotRiff", [] { return Wav({WavChunk("data", "abc")}, "RIFX"); }, false, "", 0, 0},
    {"NotWave", [] { return Wav({WavChunk("data", "abc")}, "RIFF", "AVI "); }, false, "", 0, 0},
    {"ChunkPastEnd",
     [] {
       std::string s = Wav({WavChunk("fmt ", FmtPcm8()), WavChunk("data", "abcdef")});
       s[40] = 7;  // data size 7, 6 bytes left
       return s;
     },
     false, "", 0, 0},
    {"HugeChunkSize",
     [] {
       std::string s = Wav({WavChunk("fmt ", FmtPcm8()), WavChunk("data", "abcdef")});
       SetLE(s, 16, 0xFFFFFFF0u, 4);
       return s;
     },
     false, "", 0, 0},
    {"HeaderCutShort", [] { return Wav({WavChunk("fmt ", FmtPcm8())}) + "dat"; }, false, "", 0, 0},
    {"ShorterThanRiffHeader", [] { return std::string("RIFF\0\0\0\0WAV", 11); }, false, "", 0, 0},
};

class FormatsWAVTable : public ::testing::TestWithParam<WavCase> {};

TEST_P(FormatsWAVTable, FromFileAndStream) {
  const WavCase& c = GetParam();
  const std::string bytes = c.make();
  test::TempDir dir;
  const std::string path = dir.File("a.wav");
  test::WriteFileBytes(path, B8(bytes));
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "stream");
    TAudioFileParser p;
    bool ok;
    if (fromFile) {
      p.SetFileName(path);
      EXPECT_EQ(p.FKind, afkWAV);
      ok = p.ParseWAV();
    } else {
      platform::TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
      ok = p.ParseWAVStream(s);
    }
    ASSERT_EQ(ok, c.ok);
    EXPECT_EQ(p.GetChunkCount(), c.chunks);
    EXPECT_EQ(p.FData, B8(c.data));
    EXPECT_EQ(p.GetDataSize(), static_cast<int32_t>(c.data.size()));
    if (!ok) {
      EXPECT_EQ(p.FindDataChunk(), nullptr);
      continue;
    }
    TChunk* data = p.FindDataChunk();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Size, c.data.size());
    EXPECT_EQ(data->Data, B8(c.data));
    EXPECT_EQ(p.FDataPosition, c.dataPosition);
    EXPECT_EQ(p.FindChunk("DATA"), p.FindChunk("data"));
    EXPECT_NE(p.FindChunk("data"), nullptr);
    EXPECT_EQ(p.FindChunk("none"), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsWAVTable, ::testing::ValuesIn(kWavCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsAudio, SetFileNameKinds) {
  TAudioFileParser p;
  const std::pair<const char*, uint8_t> cases[] = {
      {"x.wav", afkWAV}, {"X.WAV", afkWAV}, {"a/b.Bin", afkBIN}, {"c.mp3", afkOther}, {"noext", afkOther}};
  for (const auto& [name, kind] : cases) {
    p.SetFileName(name);
    EXPECT_EQ(p.FKind, kind) << name;
    EXPECT_EQ(p.FFileName, name);
  }
}

TEST(FormatsAudio, SameFileNameKeepsChunks) {
  test::TempDir dir;
  const std::string path = dir.File("a.wav");
  test::WriteFileBytes(path, B8(Wav({WavChunk("data", "abc")})));
  TAudioFileParser p;
  p.SetFileName(path);
  ASSERT_TRUE(p.ParseWAV());
  p.SetFileName(path);
  EXPECT_EQ(p.GetChunkCount(), 1);
  p.SetFileName(dir.File("b.wav"));
  EXPECT_EQ(p.GetChunkCount(), 0);
  EXPECT_EQ(p.GetChunk(0), nullptr);
  EXPECT_EQ(p.GetChunk(-1), nullptr);
}

TEST(FormatsAudio, MissingFileFailsWithoutRaising) {
  TAudioFileParser p;
  p.SetFileName("/nonexistent/a.wav");
  EXPECT_FALSE(p.ParseWAV());
  p.SetFileName("/nonexistent/a.bin");
  EXPECT_FALSE(p.ParseBIN());
  EXPECT_EQ(p.FStream, nullptr);
  EXPECT_EQ(p.ComputeChecksum(), 0);
  EXPECT_EQ(p.ReadByteAt(0), 0xFF);
}

// ---- WAV files made by sox ----------------------------------------------------

bool HaveSox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

void SoxCase(const std::string& options, const std::string& raw, const char* extraChunk) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  test::TempDir dir;
  const std::string wav = dir.File("t.wav"), pcm = dir.File("t.raw");
  ASSERT_EQ(std::system(("sox -n -r 8000 " + options + " -c 1 " + wav + " synth 0.1 sine 440").c_str()), 0);
  ASSERT_EQ(std::system(("sox " + wav + " -t raw " + raw + " " + pcm).c_str()), 0);
  const Bytes expected = test::ReadFileBytes(pcm);
  ASSERT_EQ(expected.size(), 800u);
  TAudioFileParser p;
  p.SetFileName(wav);
  ASSERT_TRUE(p.ParseWAV());
  EXPECT_EQ(p.FData, expected);
  EXPECT_EQ(p.FindChunk("fmt "), p.GetChunk(0));
  if (extraChunk) {
    ASSERT_EQ(p.GetChunkCount(), 3);
    EXPECT_EQ(p.GetChunk(1)->FNameText, extraChunk);
  }
  // The data chunk's data is the file's last 800 bytes.
  const Bytes file = test::ReadFileBytes(wav);
  EXPECT_EQ(p.FDataPosition, static_cast<int64_t>(file.size()) - 800);
}

TEST(FormatsAudio, SoxPcmWav) { SoxCase("-b 8", "-e unsigned -b 8", nullptr); }

TEST(FormatsAudio, SoxWavWithFactChunkBeforeData) { SoxCase("-e u-law", "-e u-law", "fact"); }

// ---- Raw BIN ------------------------------------------------------------------

struct BinAudioCase {
  const char* name;
  std::function<Bytes()> make;
  int32_t packets, used;
  uint32_t chunkSize;
};

void PrintTo(const BinAudioCase& c, std::ostream* os) { *os << c.name; }

Bytes Pattern(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

const BinAudioCase kBinAudioCases[] = {
    {"ThreeHundredBytes",
     [] {
       Bytes b(300, 0xFF);
       b[5] = 1;
       b[200] = 0;
       return b;
     },
     3, 2, 300},
    {"LastPartialPacketUsed",
     [] {
       Bytes b(300, 0xFF);
       b[299] = 0x7F;
       return b;
     },
     3, 1, 300},
    {"Over0x1E0000IsCut",
     [] {
       Bytes b = Pattern(0x200000, 7);
       return b;
     },
     15360, 15360, 0x1E0000},
    {"AllErased", [] { return Bytes(0x10000, 0xFF); }, 512, 0, 0x10000},
    {"Empty", [] { return Bytes(); }, 0, 0, 0},
    {"OneByte", [] { return Bytes{0}; }, 1, 1, 1},
};

class FormatsAudioBINTable : public ::testing::TestWithParam<BinAudioCase> {};

TEST_P(FormatsAudioBINTable, CountsSumsAndReads) {
  const BinAudioCase& c = GetParam();
  const Bytes bytes = c.make();
  test::TempDir dir;
  const std::string path = dir.File("a.bin");
  test::WriteFileBytes(path, bytes);
  TAudioFileParser p;
  p.SetFileName(path);
  EXPECT_EQ(p.FKind, afkBIN);
  ASSERT_TRUE(p.ParseBIN());
  ASSERT_NE(p.FStream, nullptr);
  EXPECT_EQ(p.FPacketCount, c.packets);
  EXPECT_EQ(p.FUsedPackets, c.used);
  TChunk* chunk = p.FindBinDataChunk();
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->Size, c.chunkSize);
  EXPECT_EQ(chunk->Name, (std::array<char, 4>{}));
  EXPECT_EQ(p.FDataPosition, 0);
  EXPECT_EQ(p.FindDataChunk(), nullptr);
  uint16_t sum = 0;
  for (size_t i = 0; i < c.chunkSize; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
  EXPECT_EQ(p.FChecksum, sum);
  EXPECT_EQ(p.ComputeChecksum(), sum);
  // Reads in any order see the file's bytes.
  std::mt19937 rng(3);
  for (int i = 0; i < 2000 && !bytes.empty(); ++i) {
    const size_t at = rng() % bytes.size();
    ASSERT_EQ(p.ReadByteAt(static_cast<int64_t>(at)), bytes[at]) << at;
  }
  for (size_t at = 0; at < std::min<size_t>(bytes.size(), 70000); ++at)
    ASSERT_EQ(p.ReadByteAt(static_cast<int64_t>(at)), bytes[at]) << at;
  EXPECT_EQ(p.ReadByteAt(static_cast<int64_t>(bytes.size())), 0xFF);
  EXPECT_EQ(p.ReadByteAt(-1), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsAudioBINTable, ::testing::ValuesIn(kBinAudioCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsAudio, AllErasedChecksumIsZero) {
  TAudioFileParser p;
  const Bytes bytes(0x10000, 0xFF);
  ASSERT_TRUE(p.ParseBINStream(std::make_unique<platform::TCustomMemoryStream>(bytes.data(), 0x10000)));
  EXPECT_EQ(p.FChecksum, 0);
  EXPECT_EQ(p.FUsedPackets, 0);
}

// The BIN reads go through the buffer: a stream that counts its reads.
class CountingStream : public platform::TCustomMemoryStream {
 public:
  using TCustomMemoryStream::TCustomMemoryStream;
  int32_t Read(void* buffer, int32_t count) override {
    ++reads;
    return TCustomMemoryStream::Read(buffer, count);
  }
  int reads = 0;
};

TEST(FormatsAudio, BinReadsAreBuffered) {
  const Bytes bytes = Pattern(0x1E0000, 9);
  auto stream = std::make_unique<CountingStream>(bytes.data(), static_cast<int64_t>(bytes.size()));
  CountingStream* counter = stream.get();
  TAudioFileParser p;
  ASSERT_TRUE(p.ParseBINStream(std::move(stream)));
  EXPECT_LE(counter->reads, 2 * (0x1E0000 / TAudioFileParser::kBufferSize) + 2);
  counter->reads = 0;
  for (int64_t at = 0; at < 0x20000; ++at) ASSERT_EQ(p.ReadByteAt(at), bytes[static_cast<size_t>(at)]);
  EXPECT_LE(counter->reads, 3);
}

TEST(FormatsAudio, ReparseReplacesState) {
  TAudioFileParser p;
  const Bytes bin(300, 1);
  ASSERT_TRUE(p.ParseBINStream(std::make_unique<platform::TCustomMemoryStream>(bin.data(), 300)));
  const std::string wav = Wav({WavChunk("data", "abc")});
  platform::TCustomMemoryStream s(wav.data(), static_cast<int64_t>(wav.size()));
  ASSERT_TRUE(p.ParseWAVStream(s));
  EXPECT_EQ(p.GetChunkCount(), 1);
  EXPECT_EQ(p.FStream, nullptr);
  EXPECT_EQ(p.FPacketCount, 0);
  EXPECT_EQ(p.FindBinDataChunk(), nullptr);
}

}  // namespace
}  // namespace ostrel
