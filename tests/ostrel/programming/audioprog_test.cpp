// The audio procedure over the serial connection to the voice-module
// simulator on a pty, whose scrambler is its own.
#include "ostrel/programming/audioprog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <mutex>

#include "boot_harness.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/audiohex.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sync.h"
#include "sim/pty.h"
#include "sim/scripted.h"
#include "sim/voice_module.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using sim::Bytes;

// The pty and the connection parameters both take this number, so the port opened in SetUp is the
// one the simulator serves.
constexpr int kCom = 71;

// The test product with the identify exchange and an audio file.
class TVoiceProduct : public test::TWaitingProduct {
 public:
  // One exchange through the product's shared buffers. The result points at the member FIdentity,
  // so a later call overwrites what an earlier caller holds; a failed exchange gives null and
  // leaves FIdentity as it was.
  TCommand72* ReadIdentification() override {
    TComBuffer& out = BufferOut();
    TComBuffer& in = BufferIn();
    TCommand72::BuildRequest(out);
    // The fixed reply kind takes the answer's length from the receive buffer, so the buffer must
    // have its size before TxRx.
    in.Reset(TCommand72::Size, 0);
    if (FConnection->TxRx(&out, &in, 1, 1000, xtFixed, TCommand72::Command) != resSuccess) return nullptr;
    FIdentity.LoadFromBuffer(&in);
    return &FIdentity;
  }
  TAudioFileParser* AudioFile() override { return &Parser; }
  TAudioFileParser Parser;
  TCommand72 FIdentity;
};

// A repeatable pattern. The i >> 7 term adds 1 for each 128 bytes; without it the pattern would
// repeat every 256 bytes (256 * 13 is 0 in a byte), and blocks exchanged at that distance would
// compare equal. With it, byte 256 is seed + 2 and not seed.
Bytes Samples(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 7));
  return b;
}

// The procedure under test talks through FConn and the pty to Module, while the debug sink gathers
// the log lines the tests look for. FLock guards both Module and FLines and is not recursive: the
// reply handler, the sink, Logged and LoadBin each take it, so a test must let go of it before it
// runs a step or calls one of them.
class AudioOverSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([this](std::string_view line) {
      std::lock_guard<std::mutex> g(FLock);
      FLines.emplace_back(line);
    });
    std::string pattern = (fs::temp_directory_path() / "voiceXXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, hence the local, writable
    // string.
    FFolder = mkdtemp(pattern.data());
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    FConn = FManager.GetConnection();
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    Product.FConnection = FConn;
    // Match picks the requests out of the byte stream. The line's present rate goes along with
    // each request, so the module can tell whether it is spoken to at its own rate.
    FDevice.OnMatch(&sim::TVoiceModuleDevice::Match).Reply([this](const Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      return Module.Handle(request, FPty.LineBaud());
    });
    FDevice.Start(FPty);
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& l : FLines) std::fprintf(stderr, "  | %s\n", l.c_str());
    // The device stops before its connection closes, and the sink goes back last because it
    // captures this fixture and lines may still be written during the close.
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    platform::SetDebugSink(FOldSink);
  }

  void LoadWav(const Bytes& samples) {
    const std::string path = (FFolder / "site.wav").string();
    sim::TVoiceModuleDevice::WriteWav(path, samples);
    Product.Parser.SetFileName(path);
    ASSERT_TRUE(Product.Parser.ParseWAV());
  }
  void LoadBin(const Bytes& bank) {
    const std::string path = (FFolder / "bank.bin").string();
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the parser opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bank.data()),
                                                static_cast<std::streamsize>(bank.size()));
    Product.Parser.SetFileName(path);
    ASSERT_TRUE(Product.Parser.ParseBIN());
    std::lock_guard<std::mutex> g(FLock);
    // This is lost if Module is replaced by a fresh one afterwards, so such a replacement has to
    // come before LoadBin.
    Module.BankSize = static_cast<uint32_t>(bank.size());
  }
  // The steps as the voice module's product calls them.
  uint8_t Run(TAudioProg& prog) {
    return test::RunProgrammingSteps(prog, 0, 1, 0, 0);
  }
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> g(FLock);
    for (const std::string& l : FLines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // Declared first, so the faster test clock is in force before the other members are made and
  // until they are gone.
  platform::TTimeScaleGuard FScale{5};
  std::mutex FLock;
  std::vector<std::string> FLines;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::TVoiceModuleDevice Module;
  TConnectionManager FManager;
  TConnection* FConn = nullptr;
  TVoiceProduct Product;
  fs::path FFolder;
  platform::TDebugSink FOldSink;
};

// The expected counts fit 120 samples in the first packet and 128 in each later one: 121 needs a
// second packet, 250 is 120 + 128 + 2 and so needs three, and 1000 leaves 880 after the first,
// which fill seven more.
TEST_F(AudioOverSerial, AWholeRecordingArrivesIntactInCountedPackets) {
  struct TCase {
    size_t Size;
    int32_t Packets;
  };
  for (const TCase c : {TCase{120, 1}, TCase{121, 2}, TCase{250, 3}, TCase{1000, 8}}) {
    SCOPED_TRACE(c.Size);
    const Bytes samples = Samples(c.Size, static_cast<uint8_t>(c.Size));
    LoadWav(samples);
    // The run before left the connection at 38400, and entry works only at 9600.
    FConn->FParameters.BaudRate = 9600;
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    {
      std::lock_guard<std::mutex> g(FLock);
      // A fresh module makes the counters checked below, such as Resets, count this run alone.
      Module = sim::TVoiceModuleDevice();
    }
    std::vector<int32_t> progress;
    int32_t announced = -1;
    // Both callbacks refer to locals of this pass while Product outlives it, so they must be set
    // anew in each pass before the run.
    Product.OnInitialize = [&](int32_t total) { announced = total; };
    Product.OnProgramming = [&](int32_t current) { progress.push_back(current); };
    TAudioProg prog(Product);
    EXPECT_EQ(Run(prog), resSuccess);
    EXPECT_EQ(announced, c.Packets);
    EXPECT_EQ(Product.State().FTotal, c.Packets);
    EXPECT_EQ(static_cast<int32_t>(progress.size()), c.Packets);
    EXPECT_EQ(FConn->FParameters.BaudRate, 38400);
    std::lock_guard<std::mutex> g(FLock);
    EXPECT_EQ(Module.RecordingLength, c.Size);
    EXPECT_EQ(Module.Recording, samples);
    EXPECT_EQ(static_cast<int32_t>(Module.SiteIdPackets.size()), c.Packets);
    EXPECT_EQ(Module.BadFrames, 0);
    EXPECT_EQ(Module.Resets, 1);
  }
  EXPECT_TRUE(Logged("MISSION ACCOMPLISHED!!! Data transfered and CHECKSUMS ARE MATCHING!!!"));
  // The log gathers over all four cases; this line can only come from the last, the one of 1000
  // bytes.
  EXPECT_TRUE(Logged("Byte Count integrity test - Success; All bytes transfered (1000) bytes"));
}

TEST_F(AudioOverSerial, ADamagedTransferIsAFailure) {
  // Each case sets one kind of damage and leaves the other at -1. The result is the same failure
  // for both, so the log line is what shows which check caught it.
  struct TCase {
    const char* Name;
    int DamageFrame;
    int FlipStoredByte;
    const char* Line;
  };
  const TCase cases[] = {
      // The frame's sum catches it: the module refuses the packet.
      {"damaged on the line", 1, -1, "Writing packet Failed!"},
      // Stored wrong: only the module's checksum shows it.
      {"flipped as stored", -1, 200, ".Wav data corrupted. Transfer failed..."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadWav(Samples(400, 3));
    FConn->FParameters.BaudRate = 9600;
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    {
      std::lock_guard<std::mutex> g(FLock);
      Module = sim::TVoiceModuleDevice();
      Module.DamageFrame = c.DamageFrame;
      Module.FlipStoredByte = c.FlipStoredByte;
    }
    TAudioProg prog(Product);
    EXPECT_EQ(Run(prog), resFailure);
    EXPECT_TRUE(Logged(c.Line));
  }
}

TEST_F(AudioOverSerial, AMessageBankSkipsErasedPacketsAndKeepsTheirNumbers) {
  // 572 bytes make five packets, numbered 0 to 4, the last with only 60 bytes of the file.
  Bytes bank = Samples(128 * 4 + 60, 9);
  std::fill(bank.begin() + 128, bank.begin() + 256, 0xFF);  // packet 1 is erased memory
  LoadBin(bank);
  std::vector<int32_t> progress;
  Product.OnProgramming = [&](int32_t current) { progress.push_back(current); };
  TAudioProg prog(Product);
  EXPECT_EQ(Run(prog), resSuccess);
  // Five packets less the erased one.
  EXPECT_EQ(Product.State().FTotal, 4);
  // Called for the skipped packet too, without counting it.
  EXPECT_EQ(progress, (std::vector<int32_t>{1, 1, 2, 3, 4}));
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(Module.MessageErases, 1);
  // Packet 2 keeps its number though it is the second one sent; renumbering would store the rest
  // of the bank 128 bytes too low.
  EXPECT_EQ(Module.BinPackets, (std::vector<int>{0, 2, 3, 4}));
  // 128 data bytes and 13 of framing. The last packet has the full size too, filled up from 60
  // bytes.
  for (size_t size : Module.BinFrameSizes) EXPECT_EQ(size, 141u);
  EXPECT_EQ(Module.BadFrames, 0);
  // The last packet's bytes past the file are erased memory, not the packet before.
  for (uint32_t a = static_cast<uint32_t>(bank.size()); a < 5 * 128; ++a) EXPECT_EQ(Module.Messages.at(a), 0xFF) << a;
  for (uint32_t a = 0; a < bank.size(); ++a) {
    auto it = Module.Messages.find(a);
    // The skipped packet's addresses were not written, so they may be absent from the map; absent
    // counts as erased, which is what the bank holds there.
    EXPECT_EQ(it == Module.Messages.end() ? 0xFF : it->second, bank[a]) << a;
  }
}

// A bank shorter than one packet is not filled up, unlike the short last packet of a longer bank:
// the frame is 100 + 13 = 113 bytes.
TEST_F(AudioOverSerial, AShortBankGoesInOneFrameWhoseLengthFieldIsTrue) {
  LoadBin(Samples(100, 1));
  TAudioProg prog(Product);
  EXPECT_EQ(Run(prog), resSuccess);
  std::lock_guard<std::mutex> g(FLock);
  ASSERT_EQ(Module.BinFrameSizes.size(), 1u);
  EXPECT_EQ(Module.BinFrameSizes[0], 113u);  // the simulator refuses a frame whose length field differs
  EXPECT_EQ(Module.BadFrames, 0);
}

TEST_F(AudioOverSerial, ABankStoredWrongFailsItsChecksum) {
  LoadBin(Samples(300, 5));
  {
    std::lock_guard<std::mutex> g(FLock);
    // Byte 17 lies within the 300 stored, and the frames themselves arrive whole, so only the
    // checksum at the end can fail the run.
    Module.FlipStoredByte = 17;
  }
  TAudioProg prog(Product);
  EXPECT_EQ(Run(prog), resFailure);
  EXPECT_TRUE(Logged(".bin data corrupted. Transfer failed...bad checksum"));
}

// Three refusals in turn: the wrong line rate stops before anything is sent, the wrong product
// code fails after an answer, and silence fails without one. The rate case must come first, since
// the exchange count runs from the start of the fixture.
TEST_F(AudioOverSerial, EnteringNeedsTheVoiceModuleAtTheEntryRate) {
  LoadWav(Samples(10, 1));
  {
    TAudioProg prog(Product);
    FConn->FParameters.BaudRate = 19200;
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    EXPECT_EQ(prog.EnterProgramming(0, 1, 0, 0), resStopped);
    EXPECT_TRUE(Logged("Communication failed, baud rate was not changed!"));
    std::lock_guard<std::mutex> g(FLock);
    EXPECT_EQ(FDevice.Exchanges(), 0);  // nothing was sent
  }
  FConn->FParameters.BaudRate = 9600;
  ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
  {
    std::lock_guard<std::mutex> g(FLock);
    Module.Product = 23;
  }
  TAudioProg other(Product);
  EXPECT_EQ(other.EnterProgramming(0, 1, 0, 0), resFailure);
  EXPECT_TRUE(Logged("The module is not a KELB5!"));
  {
    std::lock_guard<std::mutex> g(FLock);
    // The right product code is put back so that silence is the only cause left for the failure.
    Module.Product = 22;
    Module.Baud = 1200;  // hears nothing
  }
  TAudioProg silent(Product);
  EXPECT_EQ(silent.EnterProgramming(0, 1, 0, 0), resFailure);
  EXPECT_TRUE(Logged("KELB5 did not answer!"));
  // A failed entry leaves the connection at the entry rate, ready for another try.
  EXPECT_EQ(FConn->FParameters.BaudRate, 9600);
}

// No file is loaded here. The steps report this as a failure result, while Prepare throws.
TEST_F(AudioOverSerial, AKindThatIsNoAudioFileIsAFailure) {
  TAudioProg prog(Product);
  EXPECT_EQ(Product.State().FPacketSize, std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(prog.FVersion->IsEqualValue(1, 0, 0));
  EXPECT_EQ(prog.Format(0, 1, 0, 0), resFailure);
  EXPECT_EQ(prog.Programming(0, 1, 0, 0), resFailure);
  EXPECT_EQ(prog.ValidateProgramming(0, 1, 0, 0), resFailure);
  EXPECT_THROW(prog.Prepare(), platform::Exception);
}

// The frames' scrambled bytes against the simulator's own scrambler.
TEST(AudioScrambler, FramesMatchTheModulesScrambler) {
  test::TTestProduct product;
  TAudioProg prog(product);
  Bytes plain(140);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37 + 5);
  TComBuffer buffer;
  buffer.Reset(static_cast<int64_t>(plain.size()), 0);
  std::copy(plain.begin(), plain.end(), buffer.Memory());
  // The last argument chooses the direction: false scrambles, true restores. 138 is a position and
  // not a count, as 6 + 138 would run past the 140 bytes. Comparing whole buffers also covers the
  // bytes outside the range.
  prog.ScrambleRange(buffer, 6, 138, false);
  Bytes theirs = plain;
  sim::TVoiceScrambler::Scramble(theirs, 6, 138);
  EXPECT_EQ(Bytes(buffer.Memory(), buffer.Memory() + buffer.Size()), theirs);
  // Without this, two scramblers that both did nothing would pass.
  EXPECT_NE(theirs, plain);
  prog.ScrambleRange(buffer, 6, 138, true);
  EXPECT_EQ(Bytes(buffer.Memory(), buffer.Memory() + buffer.Size()), plain);
  // Each table row is a permutation of the bit positions.
  for (const auto& row : sim::TVoiceScrambler::Permutation) {
    uint8_t seen = 0;
    for (uint8_t b : row) seen |= static_cast<uint8_t>(1u << b);
    // All eight bits are set only if each position from 0 to 7 occurs; a row without 5 would give
    // 0xDF.
    EXPECT_EQ(seen, 0xFF);
  }
  // Seeds of 255 start both indexes at 0. After 19 steps the key index is back at 0 but the
  // permutation index stands at 5, so the two run through cycles of different length.
  prog.SeedScrambler(255, 255);
  EXPECT_EQ(prog.FKeyIndex, 0);
  EXPECT_EQ(prog.FPermIndex, 0);
  for (int i = 0; i < 19; ++i) prog.StepScrambler();
  EXPECT_EQ(prog.FKeyIndex, 0);
  EXPECT_EQ(prog.FPermIndex, 5);
}

TEST(AudioHex, TheHexTextHelpers) {
  EXPECT_EQ(HexStrToByte("A5"), 0xA5);
  EXPECT_EQ(HexStrToByte("ff"), 0xFF);
  EXPECT_EQ(HexStrToByte(""), 0);
  EXPECT_EQ(HexStrToByte("F"), 15);
  // 15 + 15 + 15, with no place values.
  EXPECT_EQ(HexStrToByte("FFF"), 45);  // not two characters: the digit values add up
  // G is no hex digit and counts as 0, leaving the 1 in the low place.
  EXPECT_EQ(HexStrToByte("G1"), 1);
  EXPECT_EQ(HexStrToWord("1A2B"), 0x1A2B);
  // Digits fill the word from the high end and missing ones count as 0, so a short text is not a
  // small number.
  EXPECT_EQ(HexStrToWord("12"), 0x1200);
  EXPECT_EQ(HexStrToWord("1X2B"), 0x112B);  // X repeats the digit before it
  // With no digit before it, X has nothing to repeat and gives 0.
  EXPECT_EQ(HexStrToWord("X"), 0);
  // Characters past the fourth are ignored.
  EXPECT_EQ(HexStrToWord("1A2B9"), 0x1A2B);
  EXPECT_EQ(HexDigitWeight(16, 0), 1);
  EXPECT_EQ(HexDigitWeight(16, 3), 4096);
  // A negative position gives weight 0, not a fraction.
  EXPECT_EQ(HexDigitWeight(16, -1), 0);
  EXPECT_EQ(WordToHexStr(0x0A3F).str(), "0A3F");
  EXPECT_EQ(WordToHexStr(0xFFFF).str(), "FFFF");
}

}  // namespace
}  // namespace ostrel
