// Cross-check of the component-stream reader and writer against Free Pascal's
// TWriter/TReader (filer_oracle.pas, compiled at run time).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "netmoor/core/persistent.h"
#include "platform/extended.h"
#include "platform/filestream.h"
#include "platform/streams.h"

using namespace netmoor;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFlagNames[] = {"fA", "fB", "fC", "fD"};

class TOracle : public TKvPersistent {
  KV_DECLARE_CLASS(TOracle)
 public:
  int32_t FI8 = 0, FI16 = 0, FI32 = 0;
  uint32_t FCard = 0;
  int64_t FBig = 0, FNeg = 0;
  double FExt = 0;
  std::string FStr, FLong;
  uint8_t FFlags = 0;
  bool FOn = false;
};
KV_IMPLEMENT_CLASS(TOracle, TKvPersistent)
std::span<const TKvPropInfo> TOracle::OwnProperties() {
  static constexpr TKvPropInfo props[] = {
      KvProp<&TOracle::FI8>("I8", 0),     KvProp<&TOracle::FI16>("I16", 0),
      KvProp<&TOracle::FI32>("I32", 0),   KvProp<&TOracle::FCard>("Card", 0),
      KvProp<&TOracle::FBig>("Big", 0),   KvProp<&TOracle::FNeg>("Neg", 0),
      KvDateProp<&TOracle::FExt>("Ext", 0), KvStrProp<&TOracle::FStr>("Str", ""),
      KvStrProp<&TOracle::FLong>("Long", ""), KvSetProp<&TOracle::FFlags>("Flags", kFlagNames, 0),
      KvProp<&TOracle::FOn>("On_", false),
  };
  return props;
}

std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

class FilerOracleTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v fpc >/dev/null 2>&1") != 0) return;
    char tmpl[] = "/tmp/filer_oracle_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    const fs::path src = fs::path(__FILE__).parent_path() / "filer_oracle.pas";
    fs::copy_file(src, dir_ / "filer_oracle.pas");
    const std::string cmd = "cd '" + dir_.string() + "' && fpc -v0 filer_oracle.pas >build.log 2>&1";
    if (std::system(cmd.c_str()) == 0 && fs::exists(dir_ / "filer_oracle")) exe_ = dir_ / "filer_oracle";
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (exe_.empty()) GTEST_SKIP() << "fpc (Free Pascal) is not installed or could not build the oracle";
  }
  static inline fs::path dir_, exe_;
};

}  // namespace

TEST_F(FilerOracleTest, OurReaderReadsTheirWriter) {
  const fs::path file = dir_ / "theirs.bin";
  RunCommand("'" + exe_.string() + "' write '" + file.string() + "'");
  platform::TFileStream s(file.string(), platform::fmOpenRead);
  TKvReader r(s);
  r.ReadSignature();
  EXPECT_EQ(r.ReadStr(), "TOracle");
  EXPECT_EQ(r.ReadStr(), "Oracle1");
  TOracle o;
  ReadPropertyEntries(r, o);
  r.ReadListEnd();  // no children
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(o.FI8, -128);
  EXPECT_EQ(o.FI16, 32767);
  EXPECT_EQ(o.FI32, -32769);
  EXPECT_EQ(o.FCard, 0xFFFFFFFFu);
  EXPECT_EQ(o.FBig, int64_t{1} << 40);
  EXPECT_EQ(o.FNeg, -(int64_t{1} << 31) - 1);
  EXPECT_EQ(o.FExt, 1.5);
  EXPECT_EQ(o.FStr, "hello");
  EXPECT_EQ(o.FLong, std::string(300, 'x'));
  EXPECT_EQ(o.FFlags, 0x05);
  EXPECT_TRUE(o.FOn);
}

TEST_F(FilerOracleTest, TheirReaderReadsOurWriter) {
  TOracle o;
  o.FI8 = 100;
  o.FI16 = -300;
  o.FI32 = 70000;
  o.FCard = 0xFFFFFFFEu;
  o.FBig = int64_t{1} << 31;
  o.FNeg = -(int64_t{1} << 31);
  o.FExt = 1.0 / 3.0;
  o.FStr = "world";
  o.FLong = std::string(256, 'y');
  o.FFlags = 0x0A;
  o.FOn = false;
  const fs::path file = dir_ / "ours.bin";
  {
    platform::TFileStream s(file.string(), platform::fmCreate);
    TKvWriter w(s);
    w.WriteSignature();
    w.WriteStr("TOracle");
    w.WriteStr("Oracle2");
    WritePropertyEntries(w, o);
    w.WriteListEnd();
    w.WriteListEnd();
  }
  uint8_t ext[10];
  platform::DoubleToExtended(1.0 / 3.0, ext);
  std::string extHex;
  for (uint8_t b : ext) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    extHex += h;
  }
  const std::string expected = "I8=100\nI16=-300\nI32=70000\nCard=4294967294\nBig=2147483648\nNeg=-2147483648\nExt=" +
                               extHex + "\nStr=world\nLong=256:yyy\nFlags=fB fD \nOn=FALSE\n";
  EXPECT_EQ(RunCommand("'" + exe_.string() + "' read '" + file.string() + "' 2>&1"), expected);
}
