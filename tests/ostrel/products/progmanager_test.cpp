#include "ostrel/products/progmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string_view>
#include <thread>

#include "ostrel/products/lcdkeypads.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace ostrel {
namespace {

// A started keypad whose end the test sees (next to its owner's callbacks).
struct TWatched {
  TProduct* Product = new TW358_NEWLCD;
  std::shared_ptr<platform::TEvent> Ended = std::make_shared<platform::TEvent>(true, false);
  platform::TEvent InLoad{true, false};
  platform::TEvent Release{true, false};

  TWatched() { Product->Start(); }
  // After AttachOwner: also signal the end.
  void Watch() {
    auto owners = Product->OnDestroyed;
    Product->OnDestroyed = [owners, ended = Ended] {
      ended->Set();  // first: the owner's wait may end at its own signal
      if (owners) owners();
    };
  }
  // A task that holds the product's thread in its load until released.
  void RunHeldTask(TProductContext& context) {
    Product->FContext = &context;
    Product->OnLoad = [this] {
      InLoad.Set();
      Release.WaitFor(platform::INFINITE);
    };
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    infos.Add(std::move(info));
    ASSERT_EQ(Product->StartProg("missing.cuf", &infos), 2);
    ASSERT_EQ(InLoad.WaitFor(platform::INFINITE), platform::WAIT_OBJECT_0);
  }
};

class ProgramManager : public ::testing::Test {
 protected:
  void SetUp() override { FOldSink = platform::SetDebugSink([](std::string_view) {}); }
  void TearDown() override { platform::SetDebugSink(FOldSink); }
  platform::TDebugSink FOldSink;
};

TEST_F(ProgramManager, AttachOwnerOnAnEmptySlotGivesFalse) {
  TProgramManager manager;
  EXPECT_FALSE(manager.AttachOwner());
  EXPECT_EQ(manager.GetProductOwner(), nullptr);
  EXPECT_EQ(manager.GetOwnerActive(), 0);
  EXPECT_EQ(manager.GetProduct(), nullptr);
}

TEST_F(ProgramManager, ProductsAlternateSlotsAndTheNextEndsThePrevious) {
  TProgramManager manager;
  TWatched first;
  manager.SwitchSlot(true);
  manager.SetProduct(first.Product);
  ASSERT_TRUE(manager.AttachOwner());
  first.Watch();
  EXPECT_EQ(manager.CurrentSlot(), 1);
  EXPECT_EQ(manager.GetOwnerActive(), 1);
  EXPECT_EQ(manager.GetProduct(), first.Product);

  TWatched second;
  manager.SwitchSlot(true);  // ends the first product before the second is stored
  EXPECT_TRUE(first.Ended->IsSet());
  EXPECT_EQ(manager.CurrentSlot(), 0);
  EXPECT_EQ(manager.GetProduct(), nullptr);
  manager.SetProduct(second.Product);
  ASSERT_TRUE(manager.AttachOwner());
  second.Watch();
  EXPECT_EQ(manager.GetProduct(), second.Product);

  // SwitchSlot (false) only flips; the released slot is empty.
  manager.SwitchSlot(false);
  EXPECT_EQ(manager.CurrentSlot(), 1);
  EXPECT_EQ(manager.GetProduct(), nullptr);
  EXPECT_FALSE(second.Ended->IsSet());
  manager.SwitchSlot(false);
  EXPECT_EQ(manager.GetProduct(), second.Product);
  manager.ReleaseSlot(0);
  EXPECT_TRUE(second.Ended->IsSet());
  EXPECT_EQ(manager.GetOwnerActive(), 0);
  manager.ReleaseSlot(0);  // flag 0: only clears it
}

// While a release waits for a product, the manager stays usable: the
// product's own threads and the host can still reach it.
TEST_F(ProgramManager, ReleaseWaitsOutsideTheLock) {
  TProductContext context;
  TProgramManager manager;
  TWatched watched;
  manager.SetProduct(watched.Product);
  ASSERT_TRUE(manager.AttachOwner());
  watched.Watch();
  watched.RunHeldTask(context);
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    manager.ReleaseSlot(0);
    released = true;
  });
  while (watched.Product->FTask.load() != TASK_TERMINATE) std::this_thread::yield();
  // The lock is free while the release waits.
  EXPECT_EQ(manager.GetProduct(), nullptr);
  EXPECT_EQ(manager.GetOwnerActive(), 0);
  EXPECT_FALSE(released.load());
  watched.Release.Set();
  releaser.join();
  EXPECT_TRUE(watched.Ended->IsSet());
}

// A product still running when the release gives up is not freed: it goes
// on and ends by itself.
TEST_F(ProgramManager, ReleasingARunningProductDoesNotFreeIt) {
  platform::TTimeScaleGuard scale(500);  // the 10 s wait takes 20 ms
  TProductContext context;
  auto manager = std::make_unique<TProgramManager>();
  TWatched watched;
  manager->SetProduct(watched.Product);
  ASSERT_TRUE(manager->AttachOwner());
  watched.Watch();
  watched.RunHeldTask(context);
  manager->ReleaseSlot(0);
  EXPECT_FALSE(watched.Ended->IsSet());
  manager.reset();  // the manager (and the owner) may go first
  EXPECT_FALSE(watched.Ended->IsSet());
  EXPECT_EQ(watched.Product->FTask.load(), TASK_TERMINATE);  // still there, asked to end
  watched.Release.Set();
  EXPECT_EQ(watched.Ended->WaitFor(60000), platform::WAIT_OBJECT_0);
}

// WithProduct hands over what GetProduct would, and an owned product that
// ends meanwhile is only destroyed once the call returns.
TEST_F(ProgramManager, WithProductHoldsTheProductForTheCall) {
  TProgramManager manager;
  EXPECT_EQ(manager.WithProduct([](TProduct* p) { return p; }), nullptr);
  TWatched watched;
  manager.SetProduct(watched.Product);
  EXPECT_EQ(manager.WithProduct([](TProduct* p) { return p; }), watched.Product);  // not owned yet
  ASSERT_TRUE(manager.AttachOwner());
  watched.Watch();
  TProductOwner* owner = manager.GetProductOwner();
  ASSERT_NE(owner, nullptr);
  manager.WithProduct([&](TProduct* p) {
    ASSERT_EQ(p, watched.Product);
    p->SignalTerminate();
    // Its thread ends, but its end and destruction wait for this call.
    EXPECT_EQ(watched.Ended->WaitFor(200), platform::WAIT_TIMEOUT);
    EXPECT_EQ(p->FTask.load(), TASK_TERMINATE);  // still there
  });
  ASSERT_EQ(watched.Ended->WaitFor(60000), platform::WAIT_OBJECT_0);
  ASSERT_EQ(owner->FDestroyedEvent.WaitFor(60000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(manager.WithProduct([](TProduct* p) { return p; }), nullptr);
  EXPECT_EQ(manager.GetProduct(), nullptr);
}

}  // namespace
}  // namespace ostrel
