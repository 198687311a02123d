// The loader procedures over the serial connection to the loader simulators
// on a pty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "loader_harness.h"
#include "ostrel/firmware/filecsv.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "ostrel/programming/languageprog.h"
#include "ostrel/programming/languagesetprog.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sysutils.h"
#include "sim/loader_devices.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using sim::Bytes;
using test::Pattern;

constexpr int kCom = 61;

// Entry, part and area are 0 in this fixture, so just the pass varies. A pass selects the language
// to program.
uint8_t RunSteps(TProgramming& p, int32_t pass) {
  return test::RunProgrammingSteps(p, 0, 0, 0, pass);
}

// Addresses missing from the map read as 0xFF, the erased state. A comparison with 0xFF bytes
// therefore shows that a range was left unwritten.
Bytes FlashAt(const std::map<uint32_t, uint8_t>& flash, uint32_t address, size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) {
    auto it = flash.find(address + static_cast<uint32_t>(i));
    b.push_back(it == flash.end() ? 0xFF : it->second);
  }
  return b;
}

class LoaderOverSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    RegisterSerialConnection();
    FParams.Medium = mdSerial;
    FParams.Port = kCom;
    FParams.BaudRate = 9600;
    FParams.DataBits = 8;
    FParams.Parity = 'N';
    FParams.StopBits = 0;
    // The line starts at 9600 baud and the device is not serving yet. Each test picks its
    // simulator and starts it through Serve.
    ASSERT_EQ(FManager.OpenConnection(FParams), resSuccess);
    FConn = FManager.GetConnection();
    ASSERT_NE(FConn, nullptr);
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    Product.FConnection = FConn;
  }
  void TearDown() override {
    // Stopping again after TServing has done so covers a test that ends before it calls Serve. The
    // connection closes after that, and the sink is restored last.
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
    platform::SetDebugSink(FOldSink);
  }
  // Stops the serving thread when it goes out of scope: declared after the
  // loader device, it ends before the device does.
  struct TServing {
    sim::TScriptedDevice& Device;
    ~TServing() { Device.Stop(); }
  };
  // Whole loader frames go to the simulator; erase requests are answered
  // after eraseDelayMs of real time.
  [[nodiscard]] TServing Serve(sim::TLoaderDeviceBase& device, int eraseDelayMs = 0) {
    // The reply keeps a reference to the simulator, so the simulator has to outlive the serving.
    auto reply = [this, &device](const Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      return device.Handle(request);
    };
    // The matcher for erase requests is added before the general one, so that it gets the first
    // look at a frame. It returns -1 for other commands and leaves them to the matcher without a
    // delay.
    if (eraseDelayMs > 0)
      FDevice
          .OnMatch([](const Bytes& in) -> int {
            const int n = sim::LoaderFrameSize(in);
            // A result of 0 or less is passed on as it is. Byte 3, the command, is read only once
            // a whole frame is there.
            if (n <= 0) return n;
            return in[3] == 0x30 ? n : -1;
          })
          .Reply(reply)
          .Delay(eraseDelayMs);
    FDevice.OnMatch(sim::LoaderFrameSize).Reply(reply);
    FDevice.Start(FPty);
    // The returned guard must be kept in a variable. A dropped one would be destroyed at once and
    // stop the device before the test has sent anything.
    return TServing{FDevice};
  }

  // The exit request has no reply: wait until the simulator has heard it.
  bool Exited(const sim::TLoaderDeviceBase& device) {
    // Polls for about two seconds and gives up the lock between looks. It takes FLock itself, so a
    // caller must not hold the lock already.
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard<std::mutex> g(FLock);
        if (device.Exited) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  TComParameters FParams;
  TConnectionManager FManager;
  TConnection* FConn = nullptr;
  test::TTestProduct Product;
  platform::TDebugSink FOldSink;
};

TEST_F(LoaderOverSerial, TheLanguageMemoryMustMatchTheFile) {
  sim::TLanguageLoaderDevice device;
  const auto serving = Serve(device);
  // The file side stays the same for all cases: LCD id 0x12 and two languages. The cases change
  // what the loader reports and the product code.
  test::AddLanguageArea(Product, 0x12, {{1, 4, {}}, {2, 4, {}}});
  struct TCase {
    const char* Name;
    uint8_t Lcd;
    std::vector<uint8_t> Ids;
    uint8_t ProductCode;
    uint8_t Result;
  };
  const std::vector<TCase> cases = {
      {"same", 0x12, {1, 2}, 0x30, resSuccess},
      {"other LCD id", 0x13, {1, 2}, 0x30, resLcdId},
      {"other count", 0x12, {1, 2, 3}, 0x30, resLanguageCount},
      {"other LCD id on a product that does not compare it", 0x13, {1, 2}, 0x73, resSuccess},
      {"other count on a product that does not compare the LCD id", 0x13, {1}, 0x73, resLanguageCount},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // The device keeps serving from one case to the next, so its answers are changed under the
      // lock.
      std::lock_guard<std::mutex> g(FLock);
      device.LcdId = c.Lcd;
      device.LanguageIds = c.Ids;
    }
    Product.State().FProductCode = c.ProductCode;
    TLanguageProg prog(Product);
    EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), c.Result);
  }
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(device.BadFrames, 0);
}

TEST_F(LoaderOverSerial, PageEraseCoversTheFragmentsAt0x10000And0x30000) {
  sim::TLanguageLoaderDevice device;
  device.PageErasing = true;
  // Old contents on pages 1 to 3.
  for (uint32_t a = 0x10000; a < 0x40000; a += 0x100) device.Flash[a] = 0x5A;
  const auto serving = Serve(device);
  Product.State().FProductCode = TLanguageProg::kPageEraseProduct;
  // Pages are 0x10000 bytes. The first fragment ends at 0x17FFF and stays on page 1, and the
  // second lies on page 3.
  const Bytes first = Pattern(0x8000, 1), second = Pattern(0x100, 2);
  test::AddLanguageArea(Product, 0x12, {{1, 4, {{0x10000, first}, {0x30000, second}}}, {2, 4, {}}});
  TLanguageProg prog(Product);
  ASSERT_EQ(RunSteps(prog, 0), resSuccess);
  std::lock_guard<std::mutex> g(FLock);
  // The pairs are first page and number of pages. Page 2 lies between the fragments, so the pages
  // form two runs and not one.
  EXPECT_EQ(device.PageErases, (std::vector<std::pair<int, int>>{{1, 1}, {3, 1}}));
  EXPECT_EQ(device.Overwrites, 0);
  EXPECT_EQ(FlashAt(device.Flash, 0x10000, first.size()), first);
  EXPECT_EQ(FlashAt(device.Flash, 0x30000, second.size()), second);
  EXPECT_EQ(device.Flash.at(0x20000), 0x5A);  // page 2 was not erased
  // 0x8000 bytes make 128 blocks of 256, and the second fragment adds one.
  EXPECT_EQ(device.DataFrames, 0x8000 / 256 + 1);
  // Read from the pty itself, so it shows that the line really left the 9600 baud of SetUp.
  EXPECT_EQ(FPty.LineBaud(), 115200);
  EXPECT_EQ(device.BadFrames, 0);
}

TEST_F(LoaderOverSerial, TheInfoBlockEraseWaitsLongerThanALanguageErase) {
  // The erase takes 50 s on the test clock: longer than the 16 s of a
  // language erase, shorter than the 128 s of an erase with the info block.
  platform::TTimeScaleGuard scale(50);
  sim::TLanguageLoaderDevice device;
  device.SetCode = 0x42;
  device.LanguageIds = {};
  // The delay is 1000 ms of real time, which the scale of 50 turns into the 50 s named above.
  const auto serving = Serve(device, 1000);
  test::AddLanguageSetArea(Product, 0x55,
                           {{"English", {{0x40000, Pattern(64, 1)}}}, {"Deutsch", {{0x50000, Pattern(64, 2)}}},
                            {"Francais", {{0x60000, Pattern(64, 3)}}}});
  auto choose = [this](std::vector<int> entries) {
    Product.OnLanguageSet = [this, entries](TLanguageSet&, TLanguageSet& file) {
      // Every entry is cleared first, so that the second choice does not build on the first. Entry
      // 0 is the info block and entry n the nth language.
      for (int n = 0; n < file.Count(); ++n) file.GetSelection(n)->Selected = 0;
      for (int e : entries) file.GetSelection(e)->Selected = 1;
      Product.Questions.LanguageSetAnswer = 2;
    };
  };
  // With the info block chosen the wait is 128 s, so the erase is answered in time.
  choose({0});
  {
    TLanguageSetProg prog(Product);
    ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
    EXPECT_EQ(prog.Format(0, 0, 0, 0), resSuccess);
  }
  // Without the info block the wait is 16 s, and the same erase runs into the timeout.
  choose({2, 3});
  {
    TLanguageSetProg prog(Product);
    ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
    EXPECT_EQ(prog.Format(0, 0, 0, 0), resTimeout);
  }
  std::lock_guard<std::mutex> g(FLock);
  // At least two, because a request that timed out may have been sent again.
  ASSERT_GE(device.EraseRequests.size(), 2u);
  EXPECT_EQ(device.EraseRequests[0][13], 0x10);
  // The lowest chosen language is the second one, which gives 0x20 + 1. The choice of the third
  // does not show in this byte.
  EXPECT_EQ(device.EraseRequests[1][13], 0x21);
  EXPECT_EQ(device.EraseRequests[1][16], 0x55);
}

TEST_F(LoaderOverSerial, ALanguageSetIsWrittenAsChosen) {
  sim::TLanguageLoaderDevice device;
  device.SetCode = 0x42;
  device.LanguageIds = {};
  const auto serving = Serve(device);
  const Bytes german = Pattern(1000, 2);
  test::AddLanguageSetArea(Product, 0x55,
                           {{"English", {{0x40000, Pattern(500, 1)}}}, {"Deutsch", {{0x50000, german}}}});
  Product.OnLanguageSet = [this](TLanguageSet& productSet, TLanguageSet& file) {
    EXPECT_EQ(productSet.Code, 0x42);
    // Entry 2 is "Deutsch", since entry 0 stands for the info block and entry 1 for "English".
    file.GetSelection(2)->Selected = 1;
    Product.Questions.LanguageSetAnswer = 2;
  };
  TLanguageSetProg prog(Product);
  ASSERT_EQ(RunSteps(prog, 0), resSuccess);
  // Checked before the lock is taken below, because Exited locks the same mutex, which is not
  // recursive.
  EXPECT_TRUE(Exited(device));
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(device.EraseRequests.at(0)[13], 0x21);
  EXPECT_EQ(FlashAt(device.Flash, 0x50000, german.size()), german);
  // The language that was not chosen leaves its range unwritten.
  EXPECT_EQ(FlashAt(device.Flash, 0x40000, 500), Bytes(500, 0xFF));
  EXPECT_EQ(device.BadFrames, 0);
}

TEST_F(LoaderOverSerial, AnotherConsoleLayoutIsRefused) {
  sim::TAudioConsoleDevice device;
  device.Erase.PacketCode = 3;
  const auto serving = Serve(device);
  const Bytes image = Pattern(8 * 256, 4);
  // With 4 packets a block, the first language covers blocks 1 to 3 and the second blocks 4 to 7.
  // Block 0 belongs to neither.
  test::AddConsoleArea(Product, 7, image, {{4, 12}, {16, 16}});
  struct TCase {
    uint8_t Layout;
    uint8_t Result;
  };
  // Layout 7 matches the file and 0xFF is accepted as well, while 8 and 0 are refused.
  for (const TCase& c : std::vector<TCase>{{8, resOtherLayout}, {0, resOtherLayout}, {7, resSuccess}, {0xFF, resSuccess}}) {
    SCOPED_TRACE(int(c.Layout));
    {
      std::lock_guard<std::mutex> g(FLock);
      device.LayoutId = c.Layout;
    }
    test::TAudioHost host(Product.Questions);
    TAudioConsoleProg prog(Product, TVersion(1, 80, 0));
    // The procedure runs on a worker thread, so that this thread can handle the question sent to
    // its window.
    EXPECT_EQ(host.Run([&] { return prog.ValidateEnterProgramming(0, 0, 0, 0); }), c.Result);
  }
}

TEST_F(LoaderOverSerial, AConsoleImageIsWrittenBlockByBlock) {
  sim::TAudioConsoleDevice device;
  device.Erase.PacketCode = 3;  // 64-byte packets, 4 a block
  const auto serving = Serve(device);
  const Bytes image = Pattern(8 * 256, 4);
  TAreaAudioConsole& area = test::AddConsoleArea(Product, 7, image, {{4, 12}, {16, 16}});
  test::TAudioHost host(Product.Questions);
  // The edit is made in the question's copy of the file's layout. Index 1 is the second language,
  // which starts at block 4.
  host.Edit = [](TAudioLayoutList& list) { list.GetAudioInfo(0)->FLanguages.GetLanguage(1)->FChosen = 1; };
  TAudioConsoleProg prog(Product, TVersion(1, 79, 0));
  ASSERT_EQ(host.Run([&] { return RunSteps(prog, 0); }), resSuccess);
  // The choice has to come back from the question's copy into the layout of the area.
  EXPECT_EQ(area.Layout.FLanguages.GetLanguage(1)->FChosen, 1);
  EXPECT_TRUE(Exited(device));
  std::lock_guard<std::mutex> g(FLock);
  // Block 0, and blocks 4 to 7 of the chosen language.
  EXPECT_EQ(device.BlockRunErases, (std::vector<std::pair<uint32_t, int>>{{0, 1}, {4, 4}}));
  EXPECT_EQ(FlashAt(device.Flash, 0, 256), Bytes(image.begin(), image.begin() + 256));
  // Block 4 starts at 4 * 256 = 1024, and the language runs to the end of the 2048-byte image.
  EXPECT_EQ(FlashAt(device.Flash, 1024, 1024), Bytes(image.begin() + 1024, image.end()));
  // Blocks 1 to 3 belong to the language that was not chosen and stay erased.
  EXPECT_EQ(FlashAt(device.Flash, 256, 768), Bytes(768, 0xFF));
  EXPECT_EQ(device.BadFrames, 0);
}

// A language CSV of two languages, each of two runs of records.
std::string LanguageCsv() {
  std::string s = "CORVANE FILE = CSV FORMAT\r\nID = 1\r\nVERSION = 1\r\nREVISION = 1\r\n"
                  "LANGUAGE COUNT = 2\r\nLCD ID = 18\r\nLANGUAGE VERSION = 2\r\nLANGUAGE REVISION = 5\r\n";
  for (int language = 0; language < 2; ++language) {
    // The languages start at 0x1000 and 0x5000. Each one declares 0x3000 bytes, so their ranges do
    // not meet.
    const int base = 0x1000 + language * 0x4000;
    std::vector<std::string> records;
    // The 40 records follow each other without a gap and join into one run of 640 bytes. For the
    // first language it reaches from 0x1000 to 0x127F.
    for (int r = 0; r < 40; ++r) {
      char text[17];
      for (int k = 0; k < 16; ++k) text[k] = static_cast<char>('A' + (r * 3 + k + language * 5) % 26);
      text[16] = 0;
      records.push_back(platform::Format("%X,16,%s", base + r * 16, text));
    }
    // Five characters at a distance of 0x2000 make the second run, so the reader has to start a
    // new fragment.
    records.push_back(platform::Format("%X,5,Tail%d", base + 0x2000, language));
    // The header gives the number of records, so it is written after they have been collected: 40
    // and the tail make 41.
    s += platform::Format("LANGUAGE ID = %X\r\nSTART ADDR = %X\r\nEND ADDR = %X\r\nRECORD COUNT = %d\r\n"
                          "VERSION = 1\r\nREVISION = 2\r\nMEM ID = %d\r\n",
                          language + 1, base, base + 0x2FFF, static_cast<int>(records.size()), 4 + language);
    for (const std::string& r : records) s += r + "\r\n";
    s += "FOOTER = END OF LANGUAGE\r\n";
  }
  return s;
}

TEST_F(LoaderOverSerial, ALanguageFileIsProgrammedAsSent) {
  // mkdtemp writes the final name over the X characters, so it needs a buffer that can be changed.
  std::string pattern = (fs::temp_directory_path() / "o14csvXXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  const fs::path file = folder / "language.csv";
  {
    // Binary mode keeps the CR LF line ends as written. The block closes the stream, so the file
    // is complete before it is read.
    std::ofstream out(file, std::ios::binary);
    out << LanguageCsv();
  }
  TFileCSV reader;
  ASSERT_TRUE(reader.LoadFromFile(file.string()));
  fs::remove_all(folder);
  ASSERT_EQ(reader.Languages.Languages.Count(), 2);
  ASSERT_EQ(reader.Languages.Languages.GetLanguage(0)->Fragments.Count(), 2);

  sim::TLanguageLoaderDevice device;
  device.Erase.PacketCode = 7;  // 128-byte blocks
  const auto serving = Serve(device);
  auto area = std::make_unique<TAreaLanguage>();
  area->Languages.Assign(reader.Languages);
  // The count decides the number of passes in the loop below, and it is set here from the
  // languages that were read.
  area->Count = area->Languages.Count;
  TAreaLanguage& ref = *area;
  test::AddPartWith(Product, std::move(area));
  TLanguageProg prog(Product);
  std::vector<int32_t> totals;
  for (int32_t pass = 0; pass < ref.Count; ++pass) {
    ASSERT_EQ(RunSteps(prog, pass), resSuccess) << pass;
    // Read after each pass, because the total belongs to the language just programmed and does not
    // add up over the passes.
    totals.push_back(Product.State().FTotal);
  }
  EXPECT_EQ(totals, (std::vector<int32_t>{6, 6}));  // 640 bytes in 5 blocks, 5 bytes in 1
  std::lock_guard<std::mutex> g(FLock);
  for (int32_t l = 0; l < 2; ++l) {
    const TLanguage* language = ref.Languages.Languages.GetLanguage(l);
    // One erase request for each pass, in the order of the languages, so the pass index finds it.
    EXPECT_EQ(device.EraseRequests.at(static_cast<size_t>(l))[13], language->MemId);
    EXPECT_EQ(device.EraseRequests.at(static_cast<size_t>(l))[16], language->Id);
    for (int32_t f = 0; f < language->Fragments.Count(); ++f) {
      TLanguageFragment* fragment = language->Fragments.GetFragment(f);
      const Bytes sent(fragment->Data.Memory(), fragment->Data.Memory() + fragment->Data.Size());
      EXPECT_EQ(FlashAt(device.Flash, static_cast<uint32_t>(fragment->Address), sent.size()), sent);
    }
  }
  // Two times 645 bytes and nothing more, so no byte was written outside the fragments.
  EXPECT_EQ(device.Flash.size(), 2u * (640 + 5));
  EXPECT_EQ(device.BadFrames, 0);
}

}  // namespace
}  // namespace ostrel
