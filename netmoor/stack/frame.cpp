#include "netmoor/stack/frame.h"

#include <exception>

#include "netmoor/core/crc16.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0002.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Plain frames are dumped whole; of an enciphered one only its size is written.
void DumpFrame(const char* caption, uint16_t pid, TKvMemoryStream& frame) {
  if (!DebugLogActive()) return;
  if (IsEncipheredPID(pid))
    DebugLogFmt(kStackDump, "%s: PID %0.4x, %d bytes (enciphered)", caption, pid, static_cast<int32_t>(frame.Size()));
  else
    DebugLogStream(kStackDump, &frame, caption);
}

}  // namespace

// ---- Frame layer ---------------------------------------------------------------------------

TPIDXXXX_Frame::TPIDXXXX_Frame(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) {}

uint32_t TPIDXXXX_Frame::Prepare(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_CN_PACK_FAIL;
  const int64_t length =
      static_cast<int64_t>(TxSourceRoute.size() + TxDestinationRoute.size()) + stream->Size() + kFrameOverhead;
  // LEN is 16-bit and each routing length one byte.
  if (length > 0xFFFF || TxSourceRoute.size() > 0xFF || TxDestinationRoute.size() > 0xFF) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  w.WriteByte(kFrameSOF);
  w.WriteWord(CurrentPID);
  w.WriteWord(static_cast<uint16_t>(length));
  w.WriteByte(static_cast<uint8_t>(TxSourceRoute.size()));
  w.WriteByte(static_cast<uint8_t>(TxDestinationRoute.size()));
  if (!TxSourceRoute.empty()) w.WriteBuffer(TxSourceRoute.data(), static_cast<int32_t>(TxSourceRoute.size()));
  if (!TxDestinationRoute.empty())
    w.WriteBuffer(TxDestinationRoute.data(), static_cast<int32_t>(TxDestinationRoute.size()));
  if (stream->Size() > 0) w.WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
  w.WriteWord(CalcCRC16(w.Memory(), 0, static_cast<int32_t>(w.Size()), 0xFFFF));
  w.SetPosition(0);
  DumpFrame("TPIDXXXX_Frame.Prepare", CurrentPID, w);
  return platform::S_OK;
}

uint32_t TPIDXXXX_Frame::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_CN_UNPACK_FAIL;
  uint32_t result = E_CN_UNPACK_FAIL;
  try {
    stream->SetPosition(0);
    const int64_t size = stream->Size();
    const uint8_t* b = stream->Memory();
    if (size < 1) return E_CN_UNPACK_FAIL;
    if (b[0] != kFrameSOF) {
      DebugLog(kStackEvent, "TPIDXXXX_Frame.Process: Invalid SOF");
      return E_CN_STACK_INVALID_FRAME;
    }
    const uint16_t len = size >= 5 ? Word(b + 3) : 0;
    if (size < 7 || size != len || len < kFrameOverhead) {
      DebugLog(kStackEvent, "TPIDXXXX_Frame.Process: Invalid LEN");
      return E_CN_STACK_INVALID_LENGTH;
    }
    if (Word(b + len - 2) != CalcCRC16(b, 0, len - 2, 0xFFFF)) {
      DebugLog(kStackEvent, "TPIDXXXX_Frame.Process: Invalid CRC");
      return E_CN_STACK_INVALID_CRC;
    }
    const uint16_t pid = Word(b + 1);
    const uint8_t srl = b[5];
    const uint8_t dsl = b[6];
    // Routing blocks that do not fit the frame leave no payload: refused.
    if (7 + srl + dsl + 2 > len) {
      DebugLog(kStackEvent, "TPIDXXXX_Frame.Process: Invalid routing lengths");
      return E_CN_STACK_INVALID_LENGTH;
    }
    CurrentPID = pid;
    RxSourceRoute.assign(b + 7, b + 7 + srl);
    RxDestinationRoute.assign(b + 7 + srl, b + 7 + srl + dsl);
    TKvMemoryStream& w = *FWorkStream;
    w.Clear();
    const int64_t offset = 7 + srl + dsl;
    const int64_t payload = len - offset - 2;
    if (payload > 0) w.WriteBuffer(b + offset, static_cast<int32_t>(payload));
    w.SetPosition(0);
    stream->SetPosition(0);
    DumpFrame("TPIDXXXX_Frame.Process", pid, *stream);
    result = platform::S_OK;
  } catch (const std::exception& e) {
    DebugLogException(e, "TPIDXXXX_Frame.Process");
  }
  return result;
}

// ---- Frame stack ---------------------------------------------------------------------------------

TPIDXXXX_Frame_Stack::TPIDXXXX_Frame_Stack(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Stack(config) {
  RegisterPID0000Family();
  FFrame = std::make_unique<TPIDXXXX_Frame>(config);
  F0000 = std::make_unique<TKvPID0000_Control>(config);
  F0001 = CreatePIDProtocol(0x0001, config);
  F0002 = TPID0002_Validate_Factory::CreateProtocol(this, config);
  F0004 = CreatePIDProtocol(0x0004, config);
  F000C = CreatePIDProtocol(0x000C, config);
  F0021 = TPID0021_LiveEvents_Factory::CreateProtocol(this, config);
  F002A = CreatePIDProtocol(0x002A, config);
  for (TPIDXXXX_Protocol* child :
       {static_cast<TPIDXXXX_Protocol*>(FFrame.get()), F0000.get(), F0001.get(), F0002.get(), F0004.get(),
        F000C.get(), F0021.get(), F002A.get()})
    if (child) ConnectChildEvents(*child);
}

TPIDXXXX_Frame_Stack::~TPIDXXXX_Frame_Stack() {
  F002A.reset();
  F0021.reset();
  F000C.reset();
  F0004.reset();
  F0002.reset();
  F0001.reset();
  F0000.reset();
  FFrame.reset();
}

TPIDXXXX_Protocol* TPIDXXXX_Frame_Stack::Child(uint16_t slot) const {
  switch (slot) {
    case 0x0000:
      return F0000.get();
    case 0x0001:
      return F0001.get();
    case 0x0002:
      return F0002.get();
    case 0x0004:
      return F0004.get();
    case 0x000C:
      return F000C.get();
    case 0x0021:
      return F0021.get();
    case 0x002A:
      return F002A.get();
    default:
      return nullptr;
  }
}

void TPIDXXXX_Frame_Stack::Initialize() {
  auto filter = std::make_unique<TKvCNChannelFilter>();
  filter->FrameMaxSize = MaxPacketSize;
  FChannelFilter = std::move(filter);
}

void TPIDXXXX_Frame_Stack::CutRead(platform::TMemoryStream& read,
                                   std::vector<std::unique_ptr<platform::TMemoryStream>>& packets) {
  if (!FReadFilter) {
    FReadFilter = std::make_unique<TKvCNChannelFilter>();
    FReadFilter->ChannelType = TKvChannelType::ctChannelSocket;
    // A stream keeps the frames in step: LEN is trusted to its full range.
    FReadFilter->FrameMaxSize = 0xFFFF;
  }
  platform::TMemoryStream bytes;
  if (read.Size() > 0) bytes.WriteBuffer(read.Memory(), static_cast<int32_t>(read.Size()));
  bool done = false;
  // Each pass that leaves Done False consumes input.
  for (int pass = 0; !done && pass < 100000; ++pass) {
    bool cont = false;
    if (FReadFilter->FilterChannel(&bytes, done, FReadFilter->ChannelType, cont) != S_CN_RESULT_CHANNEL_FILTER)
      continue;
    TKvMemoryStream& valid = FReadFilter->ValidPacket();
    auto packet = std::make_unique<platform::TMemoryStream>();
    if (valid.Size() > 0) packet->WriteBuffer(valid.Memory(), static_cast<int32_t>(valid.Size()));
    packet->SetPosition(0);
    packets.push_back(std::move(packet));
  }
}

void TPIDXXXX_Frame_Stack::ResetRead() {
  if (FReadFilter) FReadFilter->ResetFilter();
  if (FReadFilter) FReadFilter->ExpectedCount = 0;
}

TPIDXXXX_Protocol* TPIDXXXX_Frame_Stack::FindHandler(TKvCustomMessage* message) {
  if (!message) return nullptr;
  TKvCustomMessage* item = GetCurrentBatchItem(message);
  if (!item) item = message;
  for (uint16_t slot : {0x0000, 0x0001, 0x0004, 0x000C, 0x0021, 0x002A})
    if (IsMessageOfPIDFamily(item, slot)) return Child(slot);
  return F0002.get();
}

namespace {

// The PID and the payload of a whole frame; false for anything else.
bool FramePayload(const TKvMemoryStream& frame, uint16_t& pid, const uint8_t*& payload, int64_t& size) {
  // Only read here; the stream's accessor is not const.
  auto& bytes = const_cast<TKvMemoryStream&>(frame);
  const int64_t n = bytes.Size();
  const uint8_t* b = bytes.Memory();
  if (n < 9 || b[0] != kFrameSOF || Word(b + 3) != n) return false;
  const int64_t offset = 7 + b[5] + b[6];
  if (offset + 2 > n) return false;
  pid = Word(b + 1);
  payload = b + offset;
  size = n - offset - 2;
  return true;
}

}  // namespace

bool TPIDXXXX_Frame_Stack::AnswerBelongsTo(const TKvMemoryStream& answer, TKvCustomMessage* request,
                                           const TKvMemoryStream* sent) {
  uint16_t pid = 0;
  const uint8_t* body = nullptr;
  int64_t size = 0;
  // What is no whole frame is the frame layer's to refuse.
  if (!FramePayload(answer, pid, body, size)) return true;
  switch (pid) {
    case 0x0002: {
      // A packet of a task belongs to the task's message; one of no task
      // (a push the device sends unasked, a task given up) is the layer's to
      // answer, whatever request waits.
      auto* validate = dynamic_cast<TPID0002_Validate*>(F0002.get());
      if (!validate || size < 9) return true;
      const TPID0002_Validate_Task* task = validate->Tasks().FindByID(static_cast<uint16_t>(body[2] | body[3] << 8));
      // Asked for no request in particular, the layer answers it through its
      // task (its acknowledge goes out whoever waits).
      if (!task || !request) return true;
      return task->Message == request;
    }
    case 0x0000:
    case 0x0001:
    case 0x0004:
    case 0x002A: {
      // A family answered directly in the frame: the request must be of that
      // family and, for the log-in family, of the same command.
      if (!request) return pid == 0x0000;  // an identify reply nobody asked for is reported as such
      TKvCustomMessage* item = GetCurrentBatchItem(request);
      if (!item) item = request;
      if (!IsMessageOfPIDFamily(item, pid)) return false;
      if (pid != 0x0001) return true;
      uint16_t sentPid = 0;
      const uint8_t* sentBody = nullptr;
      int64_t sentSize = 0;
      if (!sent || !FramePayload(*sent, sentPid, sentBody, sentSize) || sentSize < 1 || size < 1) return true;
      return sentPid == pid && sentBody[0] == body[0];
    }
    default:
      return true;
  }
}

uint32_t TPIDXXXX_Frame_Stack::PrepareStack(TKvMemoryStream* stream, TKvCustomMessage* message) {
  TPIDXXXX_Protocol* child = FindHandler(message);
  if (!child) return E_CN_PACK_FAIL;
  CurrentPID = child->GetPID();
  const uint32_t r = child->Prepare(stream, message);
  if (r & 0x80000000u) return r;
  FWorkStream->AssignBytes(child->WorkStream());
  return r;
}

uint32_t TPIDXXXX_Frame_Stack::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  const uint32_t r = PrepareStack(stream, message);
  if (r & 0x80000000u) return r;
  FFrame->CurrentPID = CurrentPID;
  const uint32_t f = FFrame->Prepare(FWorkStream.get(), message);
  if (f == platform::S_OK) FWorkStream->AssignBytes(FFrame->WorkStream());
  return f;
}

uint32_t TPIDXXXX_Frame_Stack::ProcessStack(TKvMemoryStream* stream, TKvCustomMessage* message) {
  switch (CurrentPID) {
    case 0x0021:
    case 0x0023:
      if (auto* live = dynamic_cast<IKvLiveEventsProcessor*>(F0021.get()))
        return live->ProcessLiveEvents(CurrentPID, stream, message);
      return F0021 ? F0021->Process(stream, message) : E_CN_UNKNOWN_PID;
    default: {
      TPIDXXXX_Protocol* child = nullptr;
      switch (CurrentPID) {
        case 0x0000:
          child = F0000.get();
          break;
        case 0x0001:
          child = F0001.get();
          break;
        case 0x0002:
        case 0x0024:
          child = F0002.get();
          break;
        case 0x0004:
          child = F0004.get();
          break;
        case 0x000C:
          child = F000C.get();
          break;
        case 0x002A:
          child = F002A.get();
          break;
        default:
          break;
      }
      return child ? child->Process(stream, message) : E_CN_UNKNOWN_PID;
    }
  }
}

uint32_t TPIDXXXX_Frame_Stack::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  uint32_t r = FFrame->Process(stream, message);
  if (r == platform::S_OK) {
    CurrentPID = FFrame->CurrentPID;
    r = ProcessStack(&FFrame->WorkStream(), message);
  }
  if (r == E_CN_STACK_UNEXPECTED_COMMAND) {
    DebugLog(kStackEvent, "TPIDXXXX_Frame_Stack.Process: E_CN_STACK_UNEXPECTED_COMMAND, Setting to S_CN_FORCE_WAIT_RETRY");
    r = S_CN_STACK_FORCE_WAIT_RETRY;
  }
  return r;
}

void TPIDXXXX_Frame_Stack::DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                                     TKvMemoryStream* stream) {
  if (!stream || !OnMessageAcknowledge) return;
  FFrame->CurrentPID = child.GetPID();
  if (FFrame->Prepare(stream, message) != platform::S_OK) return;
  stream->AssignBytes(FFrame->WorkStream());
  OnMessageAcknowledge(child, message, stream);
}

uint32_t TPIDXXXX_Frame_Stack::Cancel(TKvCustomMessage* message, int32_t value, bool flag) {
  TPIDXXXX_Protocol* child = FindHandler(message);
  return child ? child->Cancel(message, value, flag) : platform::E_FAIL;
}

}  // namespace netmoor
