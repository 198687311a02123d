#include "quillon/core/kv_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "quillon/core/kv_debug.h"
#include "temp_folder.h"

namespace quillon {
namespace {

std::unique_ptr<TKvCommand> Cmd(int32_t task = 0, int32_t step = 1, int32_t steps = 1, int32_t module = 0) {
  auto c = std::make_unique<TKvCommand>();
  c->ClientTaskID = task;
  c->ClientListStepNo = step;
  c->ClientListNbSteps = steps;
  c->SetModuleNo(module);
  return c;
}

// Records the task notifications of a list.
struct TTaskLog {
  std::vector<int32_t> Completed, Cancelled;
  explicit TTaskLog(TKvCommandList& list) {
    list.OnTaskCompleted = [this](TKvCommandList&, TKvCommand* c) { Completed.push_back(c->ClientTaskID); };
    list.OnTaskCancelled = [this](TKvCommandList&, TKvCommand* c) { Cancelled.push_back(c->ClientTaskID); };
  }
};

TEST(KvCommand, Defaults) {
  const platform::TDateTime before = platform::Now();
  TKvCommand c;
  EXPECT_EQ(c.Command, 255);
  EXPECT_EQ(c.ModuleNo(), 0);
  EXPECT_EQ(c.StepNo, 1);
  EXPECT_EQ(c.NbSteps, 1);
  EXPECT_EQ(c.NbAttempts, 0);
  EXPECT_EQ(c.CommandSpecifier, TCommandSpecifier::AnyOne);
  EXPECT_EQ(c.MemoryType, TMemoryType::MemTypeEEPROM);
  EXPECT_EQ(c.ClientListNbSteps, 1);
  EXPECT_EQ(c.ClientListStepNo, 1);
  EXPECT_EQ(c.ClientTaskID, 0);
  EXPECT_GE(c.ClientDateTime, before);
  EXPECT_LE(c.ClientDateTime, platform::Now());
  ASSERT_NE(c.StreamTX, nullptr);
  ASSERT_NE(c.StreamRX, nullptr);
  EXPECT_EQ(c.StreamTX->Size(), 0);
  EXPECT_TRUE(c.DeviceBuffer.empty());
  c.SetModuleNo(4095);
  EXPECT_EQ(c.ModuleNo(), 4095);
  EXPECT_THROW(c.SetModuleNo(4096), platform::Exception);
  EXPECT_THROW(c.SetModuleNo(-1), platform::Exception);
  EXPECT_EQ(c.ModuleNo(), 4095);
}

TEST(KvCommand, CommunicationStepByNumber) {
  using S = TCommunicationSteps;
  struct Case {
    uint8_t command;
    S step;
  };
  const Case cases[] = {
      {0, S::WaitingForPanelConfirmation_1}, {1, S::NotInitialized},      {2, S::ModemSpeedOptimization_1},
      {3, S::DownloadingGeneral_1},          {4, S::ReceivePanelArm_1},   {5, S::UploadingGeneral_1},
      {6, S::DownloadingGeneral_1},          {7, S::HangingUpLevel1_1},   {8, S::DownloadingGeneral_1},
      {9, S::DownloadingGeneral_1},          {10, S::DownloadingGeneral_1}, {11, S::DownloadingGeneral_1},
      {12, S::DownloadingGeneral_1},         {13, S::DownloadingGeneral_1}, {14, S::UploadingEvents_1},
      {15, S::NotInitialized},               {18, S::NotInitialized},     {19, S::NotInitialized},
      {20, S::NotInitialized},               {0x72, S::NotInitialized},   {200, S::NotInitialized},
      {255, S::NotInitialized},
  };
  for (const auto& c : cases) {
    TKvCommand cmd;
    cmd.Command = c.command;
    EXPECT_EQ(cmd.CommunicationStep(), c.step) << int(c.command);
  }
  TKvTransferRecordCommand r;
  EXPECT_EQ(r.Command, 200);
  EXPECT_EQ(r.CommunicationStep(), S::NotInitialized);
  r.Operation = TKvTransferRecordOperations::rcdRecordUpload;
  EXPECT_EQ(r.CommunicationStep(), S::TransferRecordsUploading_1);
  r.Operation = TKvTransferRecordOperations::rcdRecordDownload;
  EXPECT_EQ(r.CommunicationStep(), S::TransferRecordsDownloading_1);
}

TEST(KvCommand, TransferRecordBlockSize) {
  TKvTransferRecordCommand r;
  EXPECT_EQ(r.RecordType, TKvTransferRecordTypes::recNothing);
  EXPECT_EQ(r.BlockSize(), 0);
  r.RecordType = TKvTransferRecordTypes::recUserRecord;
  r.RecordCount = 16;
  EXPECT_EQ(r.RecordSize(), 30);
  EXPECT_EQ(r.BlockSize(), 480);
  EXPECT_EQ(r.RecordStream, nullptr);
  TKvDynamicDataDownloadCommand d;
  EXPECT_EQ(d.Command, cmdDynamicDataDownload);
  EXPECT_EQ(d.OriginalCommand, nullptr);
}

TEST(KvCommandList, AddQuickGoesBehindTheHead) {
  TKvCommandList list;
  auto* a = Cmd().release();
  EXPECT_EQ(list.AddQuick(std::unique_ptr<TKvCommand>(a)), 0);
  auto* b = Cmd().release();
  EXPECT_EQ(list.AddQuick(std::unique_ptr<TKvCommand>(b)), 1);
  auto* c = Cmd().release();
  EXPECT_EQ(list.AddQuick(std::unique_ptr<TKvCommand>(c)), 1);
  auto* d = Cmd().release();
  EXPECT_EQ(list.Add(std::unique_ptr<TKvCommand>(d)), 3);
  EXPECT_EQ(list.GetItem(0), a);
  EXPECT_EQ(list.GetItem(1), c);
  EXPECT_EQ(list.GetItem(2), b);
  EXPECT_EQ(list.GetItem(3), d);
  EXPECT_EQ(list.First(), a);
  EXPECT_EQ(list.Add(nullptr), -1);
  EXPECT_EQ(list.AddQuick(nullptr), -1);
  EXPECT_EQ(list.Count(), 4);
}

TEST(KvCommandList, AddNotifiesAndInsertChecksIndex) {
  TKvCommandList list;
  std::vector<TKvCommand*> added;
  list.OnAdd = [&](TKvCommandList&, TKvCommand* c) { added.push_back(c); };
  auto* a = Cmd().release();
  list.Add(std::unique_ptr<TKvCommand>(a));
  auto* b = Cmd().release();
  list.AddQuick(std::unique_ptr<TKvCommand>(b));
  auto* c = Cmd().release();
  EXPECT_TRUE(list.Insert(0, std::unique_ptr<TKvCommand>(c)));
  EXPECT_EQ(added, (std::vector<TKvCommand*>{a, b, c}));
  EXPECT_FALSE(list.Insert(4, Cmd()));
  EXPECT_FALSE(list.Insert(-1, Cmd()));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.First(), c);
  // A failing notification leaves the list usable and the command out.
  list.OnAdd = [](TKvCommandList&, TKvCommand*) { throw platform::Exception("refused"); };
  EXPECT_EQ(list.Add(Cmd()), -1);
  EXPECT_EQ(list.Count(), 3);
}

TEST(KvCommandList, GetItemOutOfRangeIsNone) {
  TKvCommandList list;
  EXPECT_EQ(list.GetItem(0), nullptr);
  list.Add(Cmd());
  list.Add(Cmd());
  EXPECT_EQ(list.GetItem(2), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_NE(list.GetItem(1), nullptr);
  EXPECT_EQ(list.First(), list.GetItem(0));
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.First(), nullptr);
}

TEST(KvCommandList, DeletingTheCurrentCommandClearsIt) {
  TKvCommandList list;
  std::vector<TKvCommand*> changes, deleted;
  list.OnCurrentChange = [&](TKvCommandList&, TKvCommand* c) { changes.push_back(c); };
  list.OnDelete = [&](TKvCommandList& l, TKvCommand* c) {
    EXPECT_EQ(l.CurrentCommand(), nullptr);
    deleted.push_back(c);
  };
  list.Add(Cmd());
  list.Add(Cmd());
  TKvCommand* head = list.First();
  list.SetCurrent(head);
  list.SetCurrent(head);  // same pointer: no notification
  EXPECT_EQ(changes, (std::vector<TKvCommand*>{head}));
  EXPECT_EQ(list.CurrentCommand(), head);
  list.Delete(0);
  EXPECT_EQ(list.CurrentCommand(), nullptr);
  EXPECT_EQ(deleted, (std::vector<TKvCommand*>{head}));
  EXPECT_EQ(list.Count(), 1);
  list.Delete(5);  // invalid: nothing
  EXPECT_EQ(list.Count(), 1);
  // A command that is not in the list never becomes current.
  TKvCommand stranger;
  list.SetCurrent(&stranger);
  EXPECT_EQ(list.CurrentCommand(), nullptr);
}

TEST(KvCommandList, RemoveAndClearDropTheCurrentCommand) {
  TKvCommandList list;
  list.Add(Cmd());
  list.Add(Cmd());
  TKvCommand* second = list.GetItem(1);
  list.SetCurrent(second);
  std::vector<TKvCommand*> removed;
  list.OnRemove = [&](TKvCommandList&, TKvCommand* c) { removed.push_back(c); };
  EXPECT_EQ(list.Remove(second), 1);
  EXPECT_EQ(removed, (std::vector<TKvCommand*>{second}));
  EXPECT_EQ(list.CurrentCommand(), nullptr);
  EXPECT_EQ(list.Remove(second), -1);
  EXPECT_EQ(list.Remove(nullptr), -1);

  int before = 0, after = 0;
  list.OnBeforeClear = [&](TKvCommandList& l) { before = l.Count(); };
  list.OnAfterClear = [&](TKvCommandList& l) { after = l.Count() + 10; };
  list.SetCurrent(list.First());
  list.Clear();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 10);
  EXPECT_EQ(list.CurrentCommand(), nullptr);
  EXPECT_EQ(list.Remove(nullptr), -1);
}

TEST(KvCommandList, LastStepOfATaskCompletesItOnce) {
  TKvCommandList list;
  TTaskLog log(list);
  for (int step = 1; step <= 3; ++step) list.Add(Cmd(7, step, 3));
  // The answer to each step deletes the current command.
  for (int step = 1; step <= 3; ++step) {
    list.SetCurrent(list.First());
    list.Delete(0);
    EXPECT_EQ(log.Completed.size(), step == 3 ? 1u : 0u) << step;
  }
  EXPECT_EQ(log.Completed, (std::vector<int32_t>{7}));
  // No task id, or a last step that was never worked on: nothing to report.
  list.Add(Cmd(0, 1, 1));
  list.SetCurrent(list.First());
  list.Delete(0);
  list.Add(Cmd(8, 2, 2));
  list.Delete(0);
  EXPECT_EQ(log.Completed.size(), 1u);
  // Remove reports the same way.
  list.Add(Cmd(9, 1, 1));
  list.SetCurrent(list.First());
  list.Remove(list.First());
  EXPECT_EQ(log.Completed, (std::vector<int32_t>{7, 9}));
  EXPECT_TRUE(log.Cancelled.empty());
}

// The completion's handler may end the session, which fails every task still
// queued: the command that completed its task has left the list by then.
TEST(KvCommandList, ATaskIsReportedCompleteOnceItsLastCommandHasLeftTheList) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "Remove" : "Delete");
    TKvCommandList list;
    list.Add(Cmd(5, 1, 1));
    list.Add(Cmd(6, 1, 1));
    TKvCommand* done = list.First();
    list.SetCurrent(done);
    std::vector<int32_t> completed, stillListed;
    std::vector<TKvCommand*> events;
    bool lockFree = false;
    std::future<int32_t> other;  // outlives the handler: a held lock would block it, not hang the test
    list.OnTaskCompleted = [&](TKvCommandList& l, TKvCommand* c) {
      completed.push_back(c->ClientTaskID);
      for (int32_t i = 0; i < l.Count(); ++i) stillListed.push_back(l.GetItem(i)->ClientTaskID);
      // The handler pumps messages and other threads use the list meanwhile.
      other = std::async(std::launch::async, [&l] { return l.Count(); });
      lockFree = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
      l.Clear();  // the hang-up the host asks for
    };
    auto event = [&](TKvCommandList&, TKvCommand* c) { events.push_back(c); };
    if (remove) {
      list.OnRemove = event;
      EXPECT_EQ(list.Remove(done), 0);
    } else {
      list.OnDelete = event;
      list.Delete(0);
    }
    EXPECT_EQ(completed, std::vector<int32_t>{5});
    EXPECT_EQ(stillListed, std::vector<int32_t>{6});
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(events, std::vector<TKvCommand*>{done});
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.CurrentCommand(), nullptr);
  }
}

TEST(KvCommandList, CompletionIsDecidedByTheDeletedCommand) {
  // The current command is the last step of task 5; deleting other commands
  // (a module's cancel) must not complete it, and it is cancelled once.
  TKvCommandList list;
  TTaskLog log(list);
  list.Add(Cmd(5, 3, 3, 2));
  list.SetCurrent(list.First());
  list.Add(Cmd(6, 1, 2, 2));
  list.Add(Cmd(6, 2, 2, 2));
  list.Add(Cmd(5, 3, 3, 1));
  list.Cancel(false, 2);
  EXPECT_TRUE(log.Completed.empty());
  EXPECT_EQ(log.Cancelled, (std::vector<int32_t>{6, 5}));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.First()->ModuleNo(), 1);
  EXPECT_EQ(list.CurrentCommand(), nullptr);
}

TEST(KvCommandList, CanAttemptWithThreeAttempts) {
  TKvCommandList list;
  EXPECT_EQ(list.MaxAttempts(), 3);
  EXPECT_FALSE(list.CanAttempt(nullptr));
  EXPECT_FALSE(list.CanAttemptCurrent());
  list.Add(Cmd());
  TKvCommand* c = list.First();
  list.SetCurrent(c);
  for (int n = 0; n <= 6; ++n) {
    c->NbAttempts = uint8_t(n);
    EXPECT_EQ(list.CanAttempt(c), n <= 3) << n;
    EXPECT_EQ(list.CanAttemptCurrent(), n <= 3) << n;
  }
  list.SetMaxAttempts(5);
  c->NbAttempts = 5;
  EXPECT_TRUE(list.CanAttempt(c));
  c->NbAttempts = 6;
  EXPECT_FALSE(list.CanAttempt(c));
}

TEST(KvCommandList, CancelTheOperationAtTheHead) {
  TKvCommandList list;
  TTaskLog log(list);
  for (int step = 2; step <= 5; ++step) {
    auto c = Cmd(3, step, 5);
    c->StepNo = step;
    c->NbSteps = 5;
    list.Add(std::move(c));
  }
  list.Add(Cmd(4));
  list.Add(Cmd(4));
  list.SetCurrent(list.First());
  list.Cancel(false, -1);
  EXPECT_EQ(list.Count(), 2);  // 5 - 2 + 1 deleted
  EXPECT_EQ(list.First()->ClientTaskID, 4);
  EXPECT_EQ(log.Cancelled, (std::vector<int32_t>{3}));
  EXPECT_TRUE(log.Completed.empty());
  // Fewer commands than the head claims: the list just empties.
  TKvCommandList shortList;
  auto c = Cmd();
  c->StepNo = 1;
  c->NbSteps = 10;
  shortList.Add(std::move(c));
  shortList.Cancel(false, -1);
  EXPECT_TRUE(shortList.IsEmpty());
  shortList.Cancel(false, -1);  // empty: nothing
}

TEST(KvCommandList, CancelAllAndByModule) {
  TKvCommandList list;
  TTaskLog log(list);
  list.Add(Cmd(1, 1, 2, 3));
  list.Add(Cmd(1, 2, 2, 3));
  list.Add(Cmd(2, 1, 1, 4));
  for (int i = 0; i < 3; ++i) list.GetItem(i)->ClientCmdSpecifier = 77;
  list.GetItem(1)->ClientCmdSpecifier = 78;
  list.CancelByModule(77, -1);
  EXPECT_EQ(list.Count(), 3);
  list.CancelByModule(77, 3);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.First()->ClientCmdSpecifier, 78);
  EXPECT_EQ(log.Cancelled, (std::vector<int32_t>{1}));
  list.Cancel(true, -1);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(log.Cancelled, (std::vector<int32_t>{1, 1, 2}));  // a new cancel reports again
  EXPECT_TRUE(log.Completed.empty());
  // A plain clear (hang-up, pause) reports nothing.
  list.Add(Cmd(9));
  list.Clear();
  EXPECT_EQ(log.Cancelled.size(), 3u);
}

TEST(KvCommandList, CancelHandlesOneMessageAfterEachDeletion) {
  platform::EnsureMessageQueue();
  while (platform::ProcessMessage()) {
  }
  TKvCommandList list;
  std::vector<int> seenAt;  // list size when each message ran
  platform::HWND wnd = platform::AllocateHWnd([&](platform::TMessage& m) {
    if (m.Msg == platform::WM_USER + 5) {
      seenAt.push_back(list.Count());
      list.Add(Cmd(0, 1, 1, 9));  // handlers may use the list
    }
  });
  for (int i = 0; i < 3; ++i) list.Add(Cmd(0, 1, 1, 2));
  for (int i = 0; i < 5; ++i) platform::PostMessage(wnd, platform::WM_USER + 5, 0, 0);
  list.Cancel(false, 2);
  EXPECT_EQ(seenAt, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(list.Count(), 3);  // the three added by the handler
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.GetItem(i)->ModuleNo(), 9);
  while (platform::ProcessMessage()) {
  }
  platform::DeallocateHWnd(wnd);
}

TEST(KvCommandList, CountTaskAndOperationStatus) {
  TKvCommandList list;
  TEUOperationStatusEx ex{};
  ex.Operation = 9;
  ex.ClientNbBytes = 4;
  ex.ClientDateTime = 123.0;
  list.GetOperationStatusEx(ex);
  EXPECT_EQ(ex.Operation, 0);
  EXPECT_EQ(ex.ClientListNbSteps, 0);
  EXPECT_EQ(ex.ClientListStepNo, 0);
  EXPECT_EQ(ex.ClientNbBytes, 0);
  EXPECT_EQ(ex.ClientDateTime, 123.0);  // left as passed

  struct Case {
    uint8_t command;
    int32_t operation;
  };
  for (const Case c : {Case{cmdUpload, 1}, Case{cmdDownload, 2}, Case{cmdEventUpload, 0}}) {
    list.Clear();
    auto head = Cmd(11, 2, 6);
    head->Command = c.command;
    head->ClientCmdSpecifier = 31;
    head->ClientNbBytes = 32;
    head->ClientNbBytesTotal = 192;
    head->ClientDateTime = 456.25;
    list.Add(std::move(head));
    list.Add(Cmd(11, 3, 6));
    list.Add(Cmd(12));
    TEUOperationStatus s{};
    list.GetOperationStatus(s);
    EXPECT_EQ(s.Operation, c.operation);
    EXPECT_EQ(s.ClientCmdSpecifier, 31);
    EXPECT_EQ(s.ClientListNbSteps, 6);
    EXPECT_EQ(s.ClientListStepNo, 2);
    EXPECT_EQ(s.ClientDateTime, 456.25);
    list.GetOperationStatusEx(ex);
    EXPECT_EQ(ex.ClientNbBytes, 32);
    EXPECT_EQ(ex.ClientNbBytesTotal, 192);
  }
  EXPECT_EQ(list.CountTask(11), 2);
  EXPECT_EQ(list.CountTask(12), 1);
  EXPECT_EQ(list.CountTask(13), 0);
}

TEST(KvCommandList, SharedBetweenThreads) {
  TKvCommandList list;
  TTaskLog log(list);
  constexpr int kCount = 2000;
  std::thread producer([&] {
    for (int i = 1; i <= kCount; ++i) list.Add(Cmd(i, 1, 1));
  });
  int deleted = 0;
  while (deleted < kCount) {
    list.Lock();
    if (TKvCommand* head = list.First()) {
      list.SetCurrent(head);
      list.Delete(0);
      ++deleted;
    }
    list.Unlock();
  }
  producer.join();
  EXPECT_TRUE(list.IsEmpty());
  ASSERT_EQ(log.Completed.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(log.Completed[size_t(i)], i + 1);
}

// The list's lines in the communication log.
class KvCommandListLog : public ::testing::Test {
 protected:
  void SetUp() override {
    KvDebugLoad(FTmp.Path() + "COM_LOG");
    ASSERT_TRUE(EnableCommunicationLog(true, nullptr));
  }
  void TearDown() override { KvDebugUnload(); }
  std::string Text() {
    std::ifstream f(KvDebugManager()->FileName(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  quillon_test::TTempFolder FTmp;
};

TEST_F(KvCommandListLog, LinesNameTheOperation) {
  TKvCommandList list;
  list.Add(Cmd(21, 1, 1));
  list.GetItem(1);
  list.SetCurrent(list.First());
  list.Delete(0);
  list.Cancel(false, 7);
  const std::string text = Text();
  for (const char* expected : {"TKvCommandList.Add: CommandAddress = $", "TKvCommandList.GetItem: Index out of bound 1/1",
                               "TKvCommandList.SetCurrent: CommandAddress = $",
                               "TKvCommandList.CheckTaskCompleted: TaskID(21) Completed",
                               "TKvCommandList.Delete: Deleting CurrentCommand", "TKvCommandList.Cancel(False, 7)"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace quillon
