// Four products at once through the real update library: four keypads with
// the 2.2 bootloader on four pseudo-terminals, every slot on its own copy of
// the library, found by the multi-serial scan and updated together.
#include <chrono>

#include "multiserial_fixture.h"
#include "platform/clock.h"

namespace kestrel::test {
namespace {

class MultiSerialDevice : public MultiSerialTest {
 protected:
  void SetUp() override { Prepare(OSTREL_LIBRARY_PATH, QUILLON_LIBRARY_PATH, OSTREL_LIBRARY_PATH); }
  // Identify answers must come within 250 ms of virtual time.
  platform::TTimeScaleGuard FScale{10};
};

TEST_F(MultiSerialDevice, FourKeypadsAreFoundAndUpdatedAtOnceEachOnItsOwnLibraryCopy) {
  const std::vector<int32_t> ports = {61, 62, 63, 64};
  std::vector<std::unique_ptr<ostrel::test::TKeypadRig>> rigs;
  for (const int32_t com : ports) rigs.push_back(std::make_unique<ostrel::test::TKeypadRig>(com));
  ostrel::test::TTempFolder files;
  const std::string file = files.File("keypad.cuf");
  ASSERT_TRUE(ostrel::test::WriteKeypadFile(file));

  Flow->StartManual(ports);
  ASSERT_TRUE(PumpUntil([&] { return View.Finished > 0 || !View.Errors.empty() || Slots->AllDone(); }, 120000));
  ASSERT_TRUE(View.Errors.empty()) << View.Errors.front();
  ASSERT_EQ(View.Rows.size(), 4u);
  for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(View.Cell(int32_t(i), mcPort), std::to_string(ports[i]));

  ASSERT_TRUE(Flow->StartTransfer(file, 0));
  ASSERT_TRUE(PumpUntil([&] { return !View.Infos.empty(); }, 240000));
  EXPECT_EQ(View.Infos[0], "Transfer completed successfully.    ");
  for (int32_t row = 0; row < 4; ++row) EXPECT_EQ(View.Status(row), kSlotCompletedText) << row;
  for (size_t r = 0; r < rigs.size(); ++r) {
    ASSERT_EQ(rigs[r]->FlashSize(), 768u) << r;
    for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(rigs[r]->FlashAt(i), ostrel::test::ImageByte(int32_t(i))) << r << ":" << i;
  }
}

}  // namespace
}  // namespace kestrel::test
