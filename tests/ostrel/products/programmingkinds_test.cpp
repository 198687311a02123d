// The programming object a product creates for each area kind, and the
// host-question seam the loader procedures use.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ostrel/firmware/area.h"
#include "ostrel/products/product.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "ostrel/programming/languagesetprog.h"
#include "platform/sync.h"

namespace ostrel {
namespace {

struct TBare : TProduct {};

TEST(ProductProgramming, EachAreaKindGetsItsProcedure) {
  TBare product;
  product.FAppVersion.SetValue(1, 80, 3);
  struct TCase {
    uint8_t Kind;
    const char* Class;
    uint8_t ProgKind;
  };
  const TCase cases[] = {{akFirmware, "TBoot_2_02_000", prkBoot},
                         {akLanguage, "TLanguageProg", prkLanguage},
                         {akLanguageSet, "TLanguageSetProg", prkLanguageSet},
                         {akAudio, "TAudioProg", prkBoot},
                         {akFPGA, "TFPGAProg", prkFPGA},
                         {akAudioConsole, "TAudioConsoleProg", prkAudioConsole}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class);
    product.FProgramming = product.CreateProgramming(c.Kind, 2, 2, 0);
    ASSERT_NE(product.FProgramming, nullptr);
    EXPECT_STREQ(product.FProgramming->ClassName(), c.Class);
    EXPECT_EQ(product.FProgramming->FKind, c.ProgKind);
    EXPECT_TRUE(product.FProgramming->FVersion->IsEqualValue(c.Kind == akFirmware ? 2 : 1, c.Kind == akFirmware ? 2 : 0, 0));
  }
  auto* console = dynamic_cast<TAudioConsoleProg*>(product.FProgramming.get());
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->FProductVersion.IsEqualValue(1, 80, 3));
  EXPECT_EQ(console->FReadBackFolder, TProduct::ProgramFolder());
  for (uint8_t kind : {uint8_t(akCSK), uint8_t(akRFS), uint8_t(0), uint8_t(10)}) EXPECT_EQ(product.CreateProgramming(kind, 2, 2, 0), nullptr);
}

TEST(ProductProgramming, TheLanguageSetQuestionGoesToTheHostWithTheContextsSets) {
  TProductContext context;
  TBare product;
  product.FContext = &context;
  EXPECT_FALSE(product.AskLanguageSet());
  TLanguageSet* shownProduct = nullptr;
  TLanguageSet* shownFile = nullptr;
  context.LanguageSetAnswer = 2;
  product.OnLanguageSet = [&](TLanguageSet& p, TLanguageSet& f) {
    shownProduct = &p;
    shownFile = &f;
    EXPECT_EQ(context.LanguageSetAnswer.load(), 0);  // reset before the host is asked
    context.LanguageSetAnswer = 1;
  };
  EXPECT_TRUE(product.AskLanguageSet());
  EXPECT_EQ(shownProduct, &context.ProductLanguageSet);
  EXPECT_EQ(shownFile, &context.FileLanguageSet);
  EXPECT_EQ(&product.HostQuestions(), static_cast<THostQuestions*>(&context));
  EXPECT_EQ(product.WaitForHostAnswer(context.LanguageSetAnswer), 1);
}

TEST(ProductProgramming, AStopEndsTheWaitForAHostAnswer) {
  TProductContext context;
  TBare product;
  product.FContext = &context;
  context.AudioVersionAnswer = 0;
  platform::TEvent waiting(true, false);
  std::atomic<uint8_t> answer{99};
  std::thread waiter([&] {
    waiting.Set();
    answer = product.WaitForHostAnswer(context.AudioVersionAnswer);
  });
  ASSERT_EQ(waiting.WaitFor(10000), platform::WAIT_OBJECT_0);
  product.StopProg();
  waiter.join();
  EXPECT_EQ(answer.load(), 0);
}

// How often a thread of this process has given up the processor of its own accord.
long VoluntarySwitches(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  return -1;
}

// A person may take minutes over a question: the waiting thread sleeps
// until the answer comes (it does not wake every millisecond to look).
TEST(ProductProgramming, TheWaitForAHostAnswerSleepsUntilTheAnswerArrives) {
  TProductContext context;
  TBare product;
  product.FContext = &context;
  context.VersionAnswer = 0;
  std::atomic<long> tid{0};
  std::atomic<uint8_t> answer{99};
  std::thread waiter([&] {
    tid = long(::syscall(SYS_gettid));
    answer = product.WaitForHostAnswer(context.VersionAnswer);
  });
  while (tid.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into its wait
  const long before = VoluntarySwitches(tid.load());
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long during = VoluntarySwitches(tid.load()) - before;
  EXPECT_EQ(answer.load(), 99);
  context.VersionAnswer = 2;  // what the host's answer export does
  waiter.join();
  EXPECT_EQ(answer.load(), 2);
  EXPECT_LT(during, 10) << "the waiting thread woke " << during << " times";
}

}  // namespace
}  // namespace ostrel
