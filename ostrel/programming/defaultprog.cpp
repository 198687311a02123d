#include "ostrel/programming/defaultprog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"
#include "platform/sysutils.h"

namespace ostrel {

std::string TPravikModule::ModuleCode = "5283";
std::string TDefaultProg::DefaultPanelCode = "5283";

namespace {

uint8_t At(TComBuffer& b, int64_t i) { return i >= 0 && i < b.Size() ? b.Memory()[i] : 0; }

uint16_t HexPassword(const std::string& text) {
  return static_cast<uint16_t>(platform::StrToInt("$" + text));
}

void PutSum(TComBuffer& out, int32_t count, int32_t at) {
  out.Memory()[at] = Sum8(out.Memory(), count);
}

}  // namespace

// ---- TPravik -----------------------------------------------------------------------

TPravik::TPravik(TProgrammingProduct& product, int32_t blockSize) : FProduct(&product), FBlockSize(blockSize) {}

uint8_t TPravik::Exchange(uint8_t type, uint8_t command, int32_t timeoutMs, int32_t retries, int nibble,
                          bool onEveryMedium) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  const bool direct = c->FParameters.Medium == mdSerial;
  const int64_t answer = in.Size();
  int32_t timeouts = 0;
  uint8_t result = resFailure;
  for (int32_t attempt = 0; attempt < 10; ++attempt) {
    if (in.Size() != answer) in.Reset(answer, 0);
    result = direct ? c->TxRx(&out, &in, retries, timeoutMs, type, command) : c->TxRx(&out, &in, 0, 0, xtNone, 0);
    if (result == resSuccess && nibble >= 0 && (!direct || onEveryMedium) && (At(in, 0) >> 4) != nibble)
      result = resFailure;
    if (result == resSuccess || result == resStopped) break;
    if (direct && result == resTimeout && ++timeouts >= 2) break;
    if (result == resFailure && FProduct->WaitWithProgress(100, false) == resStopped) return resStopped;
  }
  return result;
}

bool TPravik::ReplyByLength(int nibble) {
  TComBuffer& in = FProduct->BufferIn();
  const int64_t length = At(in, 1);
  if (length < 2 || in.Size() < length) return false;
  return VerifySum8(in.Memory(), static_cast<int32_t>(length - 1)) && (At(in, 0) >> 4) == nibble;
}

bool TPravik::Reply37(int nibble) {
  TComBuffer& in = FProduct->BufferIn();
  return in.Size() >= 37 && VerifySum8(in.Memory(), 36) && (At(in, 0) >> 4) == nibble;
}

// ---- TPravikKLX ----------------------------------------------------------------------

TPravikKLX::TPravikKLX(TProgrammingProduct& product) : TPravik(product, 64) {}

uint8_t TPravikKLX::Connect() {
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(37, 0);
  out.Memory()[0] = 0x5F;
  out.Memory()[1] = 0x20;
  out.Memory()[36] = 0x7F;
  FProduct->BufferIn().Reset(37, 0);
  const uint8_t result = Exchange(xtFixed, 0x00, 1000, 1, 0, false);
  if (result != resSuccess) return result;
  if (!Reply37(0)) return resFailure;
  TComBuffer& in = FProduct->BufferIn();
  FEchoByte = At(in, 1);
  FIdentByte = At(in, 4);
  for (int i = 0; i < 3; ++i) FVersionBytes[size_t(i)] = At(in, 5 + i);
  FIdentWord = static_cast<uint16_t>((At(in, 8) << 8) | At(in, 9));
  for (int i = 0; i < 18; ++i) FEchoBlock[size_t(i)] = At(in, 12 + i);
  return resSuccess;
}

uint8_t TPravikKLX::Login() {
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(37, 0);
  uint8_t* o = out.Memory();
  o[1] = FEchoByte;
  o[4] = FIdentByte;
  for (int i = 0; i < 3; ++i) o[5 + i] = FVersionBytes[size_t(i)];
  o[8] = static_cast<uint8_t>(FIdentWord >> 8);
  o[9] = static_cast<uint8_t>(FIdentWord);
  o[10] = static_cast<uint8_t>(FPcPassword >> 8);
  o[11] = static_cast<uint8_t>(FPcPassword);
  o[12] = FEchoBlock[0];
  for (int i = 0; i < 13; ++i) o[16 + i] = FEchoBlock[size_t(5 + i)];
  PutSum(out, 35, 36);
  FProduct->BufferIn().Reset(37, 0);
  const uint8_t result = Exchange(xtIdentify, 0, 3000, 1, 1, false);
  if (result != resSuccess) return result;
  return ReplyByLength(1) ? resSuccess : resFailure;
}

uint8_t TPravikKLX::Disconnect() {
  static const uint8_t frame[7] = {0x70, 0x07, 0x05, 0x00, 0x00, 0x00, 0x7C};
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(7, 0);
  std::memcpy(out.Memory(), frame, 7);
  FProduct->BufferIn().Reset(37, 0);
  const uint8_t result = Exchange(xtIdentify, 0, 3000, 1, 7, false);
  if (result != resSuccess) return result;
  if (!ReplyByLength(7)) return resFailure;
  return FProduct->WaitWithProgress(3000, true);
}

uint8_t TPravikKLX::ReadMemory(uint8_t* destination, uint32_t address, int32_t count) {
  if (count <= 0 || count > FBlockSize || address + uint32_t(count) - 1 > kLastAddress) return resFailure;
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(8, 0);
  uint8_t* o = out.Memory();
  o[0] = 0x50;
  o[1] = 0x08;
  o[2] = static_cast<uint8_t>((address >> 16) & 3);
  o[4] = static_cast<uint8_t>(address >> 8);
  o[5] = static_cast<uint8_t>(address);
  o[6] = static_cast<uint8_t>(count);
  PutSum(out, 7, 7);
  FProduct->BufferIn().Reset(37, 0);
  const uint8_t result = Exchange(xtIdentify, 0, 3000, 1, 5, false);
  if (result != resSuccess) return result;
  TComBuffer& in = FProduct->BufferIn();
  if (!ReplyByLength(5) || At(in, 1) != count + 7) return resFailure;
  std::memcpy(destination, in.Memory() + 6, size_t(count));
  return resSuccess;
}

uint8_t TPravikKLX::WriteMemory(const uint8_t* source, uint32_t address, int32_t count) {
  if (count <= 0 || count > FBlockSize || address + uint32_t(count) - 1 > kLastAddress) return resFailure;
  TComBuffer& out = FProduct->BufferOut();
  const int32_t n = count + 7;
  out.Reset(n, 0);
  uint8_t* o = out.Memory();
  o[0] = 0x60;
  o[1] = static_cast<uint8_t>(n);
  o[2] = static_cast<uint8_t>((address >> 16) & 3);
  o[4] = static_cast<uint8_t>(address >> 8);
  o[5] = static_cast<uint8_t>(address);
  std::memcpy(o + 6, source, size_t(count));
  PutSum(out, n - 1, n - 1);
  FProduct->BufferIn().Reset(37, 0);
  const uint8_t result = Exchange(xtIdentify, 0, 3000, 1, 6, false);
  if (result != resSuccess) return result;
  return ReplyByLength(6) ? resSuccess : resFailure;
}

// ---- TPravikTQLW ---------------------------------------------------------------------

TPravikTQLW::TPravikTQLW(TProgrammingProduct& product) : TPravik(product, 32) {}

void TPravikTQLW::Frame(uint8_t command) {
  FProduct->BufferOut().Reset(37, 0);
  FProduct->BufferOut().Memory()[0] = command;
  FProduct->BufferIn().Reset(37, 0);
}

uint8_t TPravikTQLW::Connect() {
  Frame(0x5F);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[1] = 0x20;
  o[33] = 0x01;
  o[36] = 0x80;
  const uint8_t result = Exchange(xtFixedNoCheck, 0, 3000, 1, 0, true);
  if (result != resSuccess) return result;
  if (!Reply37(0)) return resFailure;
  const TConnectionRef c = FProduct->Connection();
  DebugOutput(platform::Format("========== %d - Initialize Step 1", c ? c->FParameters.Port : 0));
  TComBuffer& in = FProduct->BufferIn();
  FIdentByte = At(in, 4);
  for (int i = 0; i < 3; ++i) FVersionBytes[size_t(i)] = At(in, 5 + i);
  FIdentWord = static_cast<uint16_t>((At(in, 8) << 8) | At(in, 9));
  return resSuccess;
}

uint8_t TPravikTQLW::Login() {
  Frame(0x00);
  TComBuffer& out = FProduct->BufferOut();
  uint8_t* o = out.Memory();
  o[4] = FIdentByte;
  for (int i = 0; i < 3; ++i) o[5 + i] = FVersionBytes[size_t(i)];
  o[8] = static_cast<uint8_t>(FIdentWord >> 8);
  o[9] = static_cast<uint8_t>(FIdentWord);
  o[10] = static_cast<uint8_t>(FPcPassword >> 8);
  o[11] = static_cast<uint8_t>(FPcPassword);
  PutSum(out, 35, 36);
  const uint8_t result = Exchange(xtFixed, 0x10, 3000, 1, 1, false);
  if (result != resSuccess) return result;
  if (!Reply37(1)) return resFailure;
  return FProduct->WaitWithProgress(1000, false);
}

uint8_t TPravikTQLW::Disconnect() {
  Frame(0x70);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[2] = 0x05;
  o[36] = 0x75;
  const uint8_t result = Exchange(xtFixedNoCheck, 0, 3000, 1, 7, true);
  if (result != resSuccess) return result;
  if (!Reply37(7)) return resFailure;
  return FProduct->WaitWithProgress(3000, true);
}

uint8_t TPravikTQLW::ReadMemory(uint8_t* destination, uint32_t address, int32_t count) {
  if (count <= 0 || count > 32 || address > kLastAddress) return resFailure;
  Frame(0x50);
  TComBuffer& out = FProduct->BufferOut();
  out.Memory()[2] = static_cast<uint8_t>(address >> 8);
  out.Memory()[3] = static_cast<uint8_t>(address);
  PutSum(out, 36, 36);
  const uint8_t result = Exchange(xtFixedNoCheck, 0, 3000, 1, 5, true);
  if (result != resSuccess) return result;
  if (!Reply37(5)) return resFailure;
  std::memcpy(destination, FProduct->BufferIn().Memory() + 4, size_t(count));
  return resSuccess;
}

uint8_t TPravikTQLW::WriteMemory(const uint8_t* source, uint32_t address, int32_t count) {
  if (count <= 0 || count > 32 || address > kLastAddress) return resFailure;
  // A write always carries 32 bytes: the rest of the block goes back unchanged.
  std::array<uint8_t, 32> block{};
  if (count < 32) {
    const uint8_t read = ReadMemory(block.data(), address, 32);
    if (read != resSuccess) return read;
  }
  std::memcpy(block.data(), source, size_t(count));
  Frame(0x60);
  TComBuffer& out = FProduct->BufferOut();
  uint8_t* o = out.Memory();
  o[2] = static_cast<uint8_t>(address >> 8);
  o[3] = static_cast<uint8_t>(address);
  std::memcpy(o + 4, block.data(), 32);
  PutSum(out, 36, 36);
  const uint8_t result = Exchange(xtFixedNoCheck, 0, 3000, 1, 6, true);
  if (result != resSuccess) return result;
  return Reply37(6) ? resSuccess : resFailure;
}

// ---- TPravikModule -------------------------------------------------------------------

TPravikModule::TPravikModule(TProgrammingProduct& product) : TPravik(product, 16) {}

uint8_t TPravikModule::Connect() {
  FPcPassword = HexPassword(ModuleCode);
  return resSuccess;
}

uint8_t TPravikModule::Check(uint32_t address, int32_t count) {
  TPartList& parts = FProduct->Parts();
  if (count <= 0 || FPartIndex < 0 || FPartIndex >= parts.Count()) return resOutsideArea;
  TPart* part = parts.GetPart(FPartIndex);
  if (FAreaIndex < 0 || FAreaIndex >= part->Count()) return resOutsideArea;
  const uint64_t last = uint64_t(address) + uint64_t(count) - 1;
  if (part->GetArea(FAreaIndex)->EndAddress < last || count > FProduct->State().FPacketSize) return resOutsideArea;
  return resSuccess;
}

uint8_t TPravikModule::ReadMemory(uint8_t* destination, uint32_t address, int32_t count) {
  const uint8_t check = Check(address, count);
  if (check != resSuccess) return check;
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(11, 0);
  uint8_t* o = out.Memory();
  o[0] = 0xC9;
  o[1] = 11;
  o[3] = 0x12;
  for (int i = 0; i < 4; ++i) o[4 + i] = static_cast<uint8_t>(address >> (8 * i));
  o[8] = static_cast<uint8_t>(count);
  o[9] = static_cast<uint8_t>(count >> 8);
  PutSum(out, 10, 10);
  TComBuffer& in = FProduct->BufferIn();
  in.Reset(0, 0);
  if (c->FConnectionType == ctNetwork) FProduct->HandNetTarget(c.get(), false);
  const uint8_t result = c->TxRx(&out, &in, 2, 1000, xtC9Variable1, 0x15);
  if (result != resSuccess) return result;
  if (in.Size() < 8 + count) return resFailure;
  std::memcpy(destination, in.Memory() + 8, size_t(count));
  return resSuccess;
}

uint8_t TPravikModule::WriteMemory(const uint8_t* source, uint32_t address, int32_t count) {
  const uint8_t check = Check(address, count);
  if (check != resSuccess) return check;
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProductInfoList& infos = FProduct->ProductInfos();
  const bool throughPanel = infos.Count() > 0 && infos.GetProductInfo(0)->Source == 1;
  TComBuffer& out = FProduct->BufferOut();
  const int32_t n = count + 9;
  out.Reset(n, 0);
  uint8_t* o = out.Memory();
  o[0] = 0xC9;
  o[1] = static_cast<uint8_t>(n);
  o[2] = static_cast<uint8_t>(n >> 8);
  o[3] = throughPanel ? 0x31 : 0x11;
  for (int i = 0; i < 4; ++i) o[4 + i] = static_cast<uint8_t>(address >> (8 * i));
  std::memcpy(o + 8, source, size_t(count));
  PutSum(out, n - 1, n - 1);
  const bool network = c->FConnectionType == ctNetwork;
  if (throughPanel) {
    if (network) FProduct->HandNetTarget(c.get(), true);
    const uint8_t result = c->TxRx(&out, nullptr, 0, 0, xtSend, 0);
    if (result != resSuccess) return result;
    return FProduct->WaitWithProgress(FProduct->State().FWriteTime * 2, false);
  }
  TComBuffer& in = FProduct->BufferIn();
  in.Reset(0, 0);
  if (network) FProduct->HandNetTarget(c.get(), false);
  const uint8_t result = c->TxRx(&out, &in, 2, 1000, xtC9Variable1, 0x14);
  if (result != resSuccess) return result;
  return At(in, 4) != 0 ? resFailure : resSuccess;
}

// ---- TDefaultProg --------------------------------------------------------------------

TDefaultProg::TDefaultProg(TProgrammingProduct& product) : FProduct(&product), FConnectKind(product.ConnectKind()) {
  FVersion->SetValue(1, 0, 0);
  switch (FConnectKind) {
    case 0: FPravik = std::make_unique<TPravikKLX>(product); break;
    case 1: FPravik = std::make_unique<TPravikTQLW>(product); break;
    default: FPravik = std::make_unique<TPravikModule>(product); break;
  }
}

TDefaultProg::~TDefaultProg() = default;

TAreaDefault* TDefaultProg::Area(int32_t part, int32_t area) {
  TPartList& parts = FProduct->Parts();
  if (part < 0 || part >= parts.Count()) return nullptr;
  TPart* p = parts.GetPart(part);
  if (area < 0 || area >= p->Count()) return nullptr;
  return dynamic_cast<TAreaDefault*>(p->GetArea(area));
}

uint8_t TDefaultProg::VersionTransfer(int32_t part, int32_t area, bool write) {
  TAreaDefault* a = Area(part, area);
  if (!a) return resFailure;
  const uint32_t location = static_cast<uint32_t>(a->Defaults.VersionLocation);
  if (write) return FPravik->WriteMemory(FPravik->FVersionBytes.data(), location, 3);
  std::array<uint8_t, 3> bytes{};
  const uint8_t result = FPravik->ReadMemory(bytes.data(), location, 3);
  if (result == resSuccess) FPravik->FVersionBytes = bytes;
  return result;
}

uint8_t TDefaultProg::VersionAttempt(int32_t part, int32_t area, bool write, const std::string& password) {
  FPravik->FPcPassword = HexPassword(password);
  uint8_t result = FPravik->Login();
  if (result != resSuccess) return result;
  FLoginCode = password;
  result = FProduct->WaitWithProgress(1000, false);
  if (result != resSuccess) return result;
  result = VersionTransfer(part, area, write);
  const uint8_t wait = FProduct->WaitWithProgress(2000, false);
  FPravik->Disconnect();
  return wait == resStopped ? uint8_t(resStopped) : result;
}

uint8_t TDefaultProg::VersionLink(int32_t part, int32_t area, bool write) {
  const uint8_t connected = FPravik->Connect();
  if (connected != resSuccess) return connected;
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TComParameters& p = c->FParameters;
  if (!p.AskHostForCodes) return VersionAttempt(part, area, write, p.LoginPassword.str());
  // The default code is tried as it is; it never goes into the user's parameters.
  const bool useDefault = p.UseDefaultCodes && !DefaultPanelCode.empty();
  uint8_t result = VersionAttempt(part, area, write, useDefault ? DefaultPanelCode : p.LoginPassword.str());
  while (result != resSuccess && result != resStopped) {
    if (FProduct->AskHostForLogin() != resSuccess) {
      result = resStopped;
      break;
    }
    // The host has stored the new codes in the connection's parameters.
    result = VersionAttempt(part, area, write, p.LoginPassword.str());
  }
  if (result == resSuccess) p.UseDefaultCodes = 0;
  return result;
}

uint8_t TDefaultProg::ReadVersion(int32_t part, int32_t area) { return VersionLink(part, area, false); }

uint8_t TDefaultProg::WriteVersion(int32_t part, int32_t area) { return VersionLink(part, area, true); }

uint8_t TDefaultProg::ValidateEnterProgramming(int32_t, int32_t part, int32_t area, int32_t) {
  if (FPassCount++ > 0) return resSuccess;
  const uint8_t found = FProduct->DetectProduct();
  if (found != resSuccess) return found;
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  const TComParameters& p = c->FParameters;
  if (!p.LoginName.str().empty() || !p.LoginPassword.str().empty()) return ReadVersion(part, area);
  uint8_t result = resFailure;
  do {
    if (FProduct->AskHostForLogin() != resSuccess) return resStopped;
    result = ReadVersion(part, area);
  } while (p.AskHostForCodes && result != resSuccess && result != resStopped);
  return result;
}

uint8_t TDefaultProg::Format(int32_t, int32_t part, int32_t area, int32_t) {
  if (FTableChosen) return resSuccess;
  TAreaDefault* a = Area(part, area);
  if (!a) return resFailure;
  // Chosen from a copy: the area's own tables stay as the update file holds them.
  TDefaultType tables;
  tables.Assign(a->Defaults);
  const TVersion installed(FPravik->FVersionBytes[0], FPravik->FVersionBytes[1], FPravik->FVersionBytes[2]);
  FTableIndex = tables.MergeMatching(installed);
  uint8_t& skip = FProduct->State().FSkipSteps;
  skip = 1;
  if (FTableIndex < 0) return resSuccess;
  if (FPravik->FBlockSize <= 0) return resFailure;
  skip = 0;
  FTableChosen = true;
  FTable = std::make_unique<TDefaultVersion>();
  FTable->Assign(*tables.GetVersion(FTableIndex));
  int32_t total = 0;
  for (const TDefaultFragment* f : *FTable) total += (f->Count() + FPravik->FBlockSize - 1) / FPravik->FBlockSize;
  FProduct->State().FTotal = total;
  return resSuccess;
}

uint8_t TDefaultProg::ValidateFormat(int32_t, int32_t, int32_t, int32_t) {
  if (FProduct->State().FSkipSteps) return resSuccess;
  uint8_t result = FPravik->Connect();
  if (result != resSuccess) return result;
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  // The codes that logged on last (the default code, when that was the one).
  FPravik->FPcPassword = HexPassword(FLoginCode.empty() ? c->FParameters.LoginPassword.str() : FLoginCode);
  result = FPravik->Login();
  return result;
}

uint8_t TDefaultProg::Programming(int32_t, int32_t, int32_t, int32_t) {
  TProgrammingState& s = FProduct->State();
  s.FCurrent = 0;
  if (!FTable) return resSuccess;
  const int32_t blockSize = FPravik->FBlockSize;
  if (blockSize <= 0) return resFailure;
  uint8_t result = resSuccess;
  // The chosen table is read, never consumed: a second pass writes the same.
  for (const TDefaultFragment* fragment : *FTable) {
    if (result != resSuccess) break;
    for (int32_t first = 0; first < fragment->Count() && result == resSuccess; first += blockSize) {
      if (FProduct->StopRequested()) {
        result = resStopped;
        break;
      }
      const int32_t n = std::min(blockSize, fragment->Count() - first);
      std::vector<uint8_t> buffer(size_t(n), 0);
      bool needsRead = false;
      for (int32_t j = 0; j < n; ++j) needsRead = needsRead || fragment->GetItem(first + j)->Mask != 0xFF;
      const uint32_t address = static_cast<uint32_t>(fragment->GetItem(first)->Address);
      if (needsRead) result = FPravik->ReadMemory(buffer.data(), address, n);
      if (result == resSuccess) {
        for (int32_t j = 0; j < n; ++j) {
          const TDefaultItem* item = fragment->GetItem(first + j);
          buffer[size_t(j)] = static_cast<uint8_t>((buffer[size_t(j)] & ~item->Mask) | (item->Value & item->Mask));
        }
        result = FPravik->WriteMemory(buffer.data(), address, n);
      }
      ++s.FCurrent;
      if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
    }
  }
  if (result == resSuccess) result = FProduct->WaitWithProgress(1000, false);
  return result;
}

uint8_t TDefaultProg::ValidateProgramming(int32_t, int32_t, int32_t, int32_t) {
  if (FProduct->OnValidateProgramming) FProduct->OnValidateProgramming(FProduct->ProductInfos(), 0);
  return FProduct->WaitWithProgress(2000, true);
}

uint8_t TDefaultProg::Finish() {
  if (FTableChosen) FPravik->Disconnect();
  return resSuccess;
}

// ---- TModuleDefaultProg --------------------------------------------------------------

uint8_t TModuleDefaultProg::EnterProgramming(int32_t info, int32_t part, int32_t area, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProductInfoList& infos = FProduct->ProductInfos();
  if (info < 0 || info >= infos.Count()) return resFailure;
  TPartList& parts = FProduct->Parts();
  const uint8_t type = parts.Count() > 0 ? parts.GetPart(0)->FPartType : 0;
  for (int32_t i = 0; i < infos.Count(); ++i) {
    TProcessorInfoList& cpus = infos.GetProductInfo(i)->Processors;
    if (cpus.Count() > 0) cpus.GetProcessorInfo(0)->Extra = type;
  }
  FProduct->BuildModuleBlocks();
  TProgrammingState& s = FProduct->State();
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(18, 0);
  in.Reset(18, 0);
  const bool throughPanel = infos.GetProductInfo(0)->Source == 1;
  const bool network = c->FConnectionType == ctNetwork;
  FProduct->SetModuleAccess(true);
  uint8_t result = resFailure;
  for (int32_t attempt = 0; attempt < 2 && result != resSuccess; ++attempt) {
    uint8_t* o = out.Memory();
    o[0] = 0xC9;
    o[1] = 0x12;
    o[2] = 0x00;
    o[3] = 0x30;
    TProtocol::CopyModuleBlock(o + 4, FProduct->ModuleBlock(info));
    if (s.FBootTagDisabled == 0) o[11] = FCheckByte;
    o[12] = 0x55;
    o[13] = 0x00;
    o[14] = s.FBootWaitTime;
    o[15] = 0xA6;
    o[16] = 0x00;
    PutSum(out, 17, 17);
    if (network && throughPanel) FProduct->HandNetTarget(c.get(), false);
    result = c->TxRx(&out, &in, 2, 1000, xtC9Variable1, 0x34);
    if (result == resStopped) break;
    if (attempt == 0 && result != resSuccess) s.FBootTagDisabled = s.FBootTagDisabled ? 0 : 1;
  }
  FProduct->SetModuleAccess(false);
  if (result != resSuccess) return throughPanel && network && result != resStopped ? uint8_t(resModuleLink) : result;
  if (At(in, 4) != 0) return resModuleLink;
  if (At(in, 5) > s.FBaudIndex) s.FBaudIndex = At(in, 5);
  s.FPacketSize = (At(in, 6) + 1) * 16;
  s.FEraseTime = At(in, 11);
  s.FWriteTime = At(in, 12);
  FPravik->FPartIndex = part;
  FPravik->FAreaIndex = area;
  TProductInfo* entry = infos.GetProductInfo(info);
  entry->ReplyByte = At(in, 10);
  entry->ReplyValid = 1;
  return resSuccess;
}

uint8_t TModuleDefaultProg::Format(int32_t info, int32_t part, int32_t area, int32_t pass) {
  return EnterProgramming(info, part, area, pass);
}

uint8_t TModuleDefaultProg::ValidateFormat(int32_t info, int32_t part, int32_t area, int32_t pass) {
  // The module's packet size (from its enter reply) is the largest transfer it takes.
  FPravik->FBlockSize = FProduct->State().FPacketSize;
  return TDefaultProg::Format(info, part, area, pass);
}

uint8_t TModuleDefaultProg::Programming(int32_t info, int32_t part, int32_t area, int32_t pass) {
  if (FProduct->State().FSkipSteps) return resSuccess;
  return TDefaultProg::Programming(info, part, area, pass);
}

uint8_t TModuleDefaultProg::ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) {
  if (FProduct->State().FSkipSteps) return resSuccess;
  return TDefaultProg::ValidateProgramming(info, part, area, pass);
}

uint8_t TModuleDefaultProg::ExitProgramming(int32_t, int32_t, int32_t, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  static const uint8_t frame[5] = {0xC9, 0x05, 0x00, 0x33, 0x01};
  TComBuffer& out = FProduct->BufferOut();
  out.Reset(5, 0);
  std::memcpy(out.Memory(), frame, 5);
  if (c->FConnectionType == ctNetwork) FProduct->HandNetTarget(c.get(), true);
  return c->TxRx(&out, nullptr, 0, 0, xtSend, 0);
}

}  // namespace ostrel
