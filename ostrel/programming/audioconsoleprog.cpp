#include "ostrel/programming/audioconsoleprog.h"

#include <algorithm>

#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace ostrel {

TAudioConsoleProg::TAudioConsoleProg(TProgrammingProduct& product, const TVersion& productVersion)
    : TLoaderProg(product),
      FDeviceLayout(std::make_unique<TConsoleLayout>()),
      FBlocks(std::make_unique<TFlashBlockList>()) {
  FKind = prkAudioConsole;
  FProductVersion.Assign(productVersion);
}

bool TAudioConsoleProg::NewForm() {
  return FProductVersion.IsGreaterOrEqualValue(1, 80, 0) && FProduct->State().FProductCode != 0x65;
}

TConsoleLayout& TAudioConsoleProg::LayoutOf(int32_t part, int32_t area) {
  auto* a = dynamic_cast<TAreaAudioConsole*>(FProduct->Parts().GetPart(part)->GetArea(area));
  if (!a) throw platform::Exception("TAudioConsoleProg: not an audio-console area");
  return a->Layout;
}

std::string TAudioConsoleProg::ReadBackFileName() {
  std::string name = platform::FormatDateTime("m/d/yyyy h:nn:ss", platform::Now());
  for (char& ch : name)
    if (ch == ':' || ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ch = '_';
  return name + ".bin";
}

uint8_t TAudioConsoleProg::ReadLayout(TConnection* c, int32_t info, const TConsoleLayout& file) {
  const bool newForm = NewForm();
  StartFrame(13, 0xC9, {static_cast<uint8_t>(newForm ? 0x23 : 0x21)});
  FProduct->BufferIn().Reset(3, 0);
  const uint8_t result = IdentifyExchange(c, info, newForm ? 0x26 : 0x24, 1000);
  if (result == resStopped) return resStopped;
  if (result != resSuccess || !StatusDone() || !Holds(5)) return resLayoutExchange;
  TConsoleLayout& device = *FDeviceLayout;
  device.Clear();
  device.FLayoutID = In(5);
  if (device.FLayoutID != file.FLayoutID && device.FLayoutID != 0xFF) return resOtherLayout;
  // Entries of 3 bytes (id, major, minor) from byte 7, or of 4 bytes (id,
  // major, minor, build) from byte 8; the reply must hold one per language
  // of the file before its sum byte.
  const int64_t stride = newForm ? 4 : 3, first = newForm ? 8 : 7;
  const int32_t count = file.FLanguages.Count();
  if (first + stride * count > FProduct->BufferIn().Size() - 1) return resLayoutExchange;
  device.FCount = file.FCount;
  for (int32_t j = 0; j < count; ++j) {
    const int64_t at = first + stride * j;
    auto language = std::make_unique<TConsoleLanguage>();
    language->FId = In(at);
    language->FVersion.SetValue(In(at + 1), In(at + 2), newForm ? In(at + 3) : 0);
    device.FLanguages.Add(std::move(language));
  }
  return resSuccess;
}

uint8_t TAudioConsoleProg::ReadLanguageCodes(TConnection* c, int32_t info) {
  StartFrame(13, 0xC9, {0x22});
  FProduct->BufferIn().Reset(3, 0);
  const uint8_t result = IdentifyExchange(c, info, 0x25, 1000);
  if (result == resStopped) return resStopped;
  if (Holds(4) && In(4) != 0) return resLayoutExchange;
  if (result != resSuccess) return result;
  if (!StatusDone()) return resLayoutExchange;
  TConsoleLayout& device = *FDeviceLayout;
  if (7 + static_cast<int64_t>(device.FLanguages.Count()) > FProduct->BufferIn().Size() - 1)
    return resLayoutExchange;
  for (int32_t j = 0; j < device.FLanguages.Count(); ++j) {
    TConsoleLanguage* language = device.FLanguages.GetLanguage(j);
    language->FLanguageCode = In(7 + j);
    language->FName = ConsoleLanguageName(language->FLanguageCode);
  }
  return resSuccess;
}

uint8_t TAudioConsoleProg::AskHost(TConsoleLayout& file) {
  THostQuestions& q = FProduct->HostQuestions();
  q.AudioLayouts.Clear();
  auto fileCopy = std::make_unique<TAudioLayout>();
  fileCopy->Assign(file);
  q.AudioLayouts.Add(std::move(fileCopy));
  auto deviceCopy = std::make_unique<TAudioLayout>();
  deviceCopy->Assign(*FDeviceLayout);
  q.AudioLayouts.Add(std::move(deviceCopy));
  q.AudioVersionAnswer = 0;
  const platform::HWND host = HostWindow();
  if (host == 0 ||
      !platform::PostMessage(host, WM_AUDIO_VERSION, reinterpret_cast<platform::WPARAM>(&q.AudioLayouts), 0)) {
    // Nobody could answer: a failure rather than an endless wait.
    DebugOutput("TAudioConsoleProg.ValidateEnterProgramming: the host window is gone");
    return resFailure;
  }
  const uint8_t answer = FProduct->WaitForHostAnswer(q.AudioVersionAnswer);
  if (answer != 2) return resStopped;  // stopped (0) or cancelled (1)
  if (q.AudioLayouts.Count() > 0) {
    const TAudioLayout* edited = q.AudioLayouts.GetAudioInfo(0);
    const int32_t n = std::min(edited->FLanguages.Count(), file.FLanguages.Count());
    for (int32_t j = 0; j < n; ++j)
      file.FLanguages.GetLanguage(j)->FChosen = edited->FLanguages.GetLanguage(j)->FChosen;
  }
  FReadBack = static_cast<uint8_t>(q.AudioLayouts.FChoice);
  return resSuccess;
}

uint8_t TAudioConsoleProg::ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  FProduct->BuildModuleBlocks();
  TConsoleLayout& file = LayoutOf(part, area);
  uint8_t result = ReadLayout(c.get(), info, file);
  if (result == resSuccess) result = ReadLanguageCodes(c.get(), info);
  if (result == resSuccess) result = AskHost(file);
  return result;
}

uint8_t TAudioConsoleProg::Format(int32_t info, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  TConsoleLayout& file = LayoutOf(part, area);
  StartFrame(18, 0xC9, {0x30});
  FProduct->BufferIn().Reset(18, 0);
  PutModuleBlock(info, false);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[12] = 0x55;
  o[13] = 0x10;
  o[14] = 0x0A;
  o[15] = 0xA6;
  o[16] = 0;
  PutSum();
  HandOver(c.get(), false);
  uint8_t result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x34);
  if (result != resSuccess) return result;
  result = TakeEraseReply(14);
  if (result != resSuccess) return result;
  if (FReadBack) {
    FImageSize = static_cast<int32_t>(std::min<int64_t>(file.FImage.Size(), INT32_MAX));
    s.FTotal = FImageSize / s.FPacketSize;
    return resSuccess;
  }
  if (!FBlocks->LoadFromStream(file, In(14), s.FPacketSize)) {
    DebugOutput("TAudioConsoleProg.Format: the image could not be cut into blocks");
    return resFailure;
  }
  s.FTotal = FBlocks->GetPacketCount();
  for (const TFlashBlockRun& run : FBlocks->FBlockRuns) {
    StartFrame(11, 0xC9,
               {0x17, static_cast<uint8_t>(run.First), static_cast<uint8_t>(run.First >> 8),
                static_cast<uint8_t>(run.First >> 16), static_cast<uint8_t>(run.First >> 24),
                static_cast<uint8_t>(run.Count), static_cast<uint8_t>(run.Count >> 8)});
    PutSum();
    FProduct->BufferIn().Reset(3, 0);
    HandOver(c.get(), false);
    result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x17);
    if (result != resSuccess) return result;
    if (!StatusDone()) return resPageErase;
  }
  return resSuccess;
}

uint8_t TAudioConsoleProg::Initialize(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  StartFrame(6, 0xA5, {0x40, static_cast<uint8_t>(FProduct->State().FBaudIndex)});
  PutSum();
  uint8_t result = c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
  if (result != resSuccess) return result;
  result = FProduct->WaitWithProgress(1000, false);
  if (result != resSuccess) return result;
  return SetLineToBaudIndex(c.get());
}

uint8_t TAudioConsoleProg::WritePackets(TConnection* c) {
  TProgrammingState& s = FProduct->State();
  if (!Framable(s.FPacketSize) || s.FTotal > FBlocks->GetPacketCount()) return resFailure;
  s.FCurrent = 0;
  FProduct->Crc16Register() = 0xFFFF;
  const int32_t size = s.FPacketSize + 9;
  uint8_t result = resSuccess;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    const TFlashPacketEntry& entry = FBlocks->FPackets[static_cast<size_t>(s.FCurrent)];
    TFlashPacket* packet = FBlocks->PacketOf(entry);
    const uint32_t number = static_cast<uint32_t>(entry.PacketNumber);
    StartFrame(size, 0xC9,
               {0x11, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)});
    uint8_t* o = FProduct->BufferOut().Memory();
    const int64_t n = std::min<int64_t>(packet->Size(), s.FPacketSize);
    std::copy(packet->Memory(), packet->Memory() + n, o + 8);
    PutSum();
    uint16_t& crc = FProduct->Crc16Register();
    crc = Crc16Step(crc, o[size - 1]);
    FProduct->BufferIn().Reset(3, 0);
    result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x14);
    if (result == resSuccess && !StatusDone()) result = resPacketWrite;
    ++s.FCurrent;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  return result;
}

uint8_t TAudioConsoleProg::ReadBackImage(TConnection* c) {
  TProgrammingState& s = FProduct->State();
  std::vector<uint8_t> image(static_cast<size_t>(std::max<int32_t>(FImageSize, 0)), 0);
  s.FCurrent = 0;
  uint8_t result = s.FPacketSize > 0 && s.FPacketSize <= 0xFFFF ? resSuccess : resFailure;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    const uint32_t number = static_cast<uint32_t>(s.FCurrent);
    StartFrame(11, 0xC9,
               {0x12, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24),
                static_cast<uint8_t>(s.FPacketSize), static_cast<uint8_t>(s.FPacketSize >> 8)});
    PutSum();
    FProduct->BufferIn().Reset(3, 0);
    result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x15);
    if (result != resSuccess) break;
    // The packet's bytes from byte 8, before the sum.
    if (FProduct->BufferIn().Size() - 9 < s.FPacketSize) {
      result = resFailure;
      break;
    }
    const size_t at = static_cast<size_t>(s.FCurrent) * static_cast<size_t>(s.FPacketSize);
    const uint8_t* data = FProduct->BufferIn().Memory() + 8;
    if (at < image.size())
      std::copy(data, data + std::min<size_t>(static_cast<size_t>(s.FPacketSize), image.size() - at),
                image.begin() + static_cast<std::ptrdiff_t>(at));
    ++s.FCurrent;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  std::string path = ReadBackFileName();
  if (!FReadBackFolder.empty()) {
    path = FReadBackFolder + (FReadBackFolder.back() == '/' ? "" : "/") + path;
  }
  // A fresh file renamed over an older one: a failed write leaves it whole.
  if (platform::ReplaceFileContents(path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size())) ==
      0) {
    FReadBackFile = path;
  } else {
    DebugOutput("TAudioConsoleProg.Programming: the read-back file could not be written: " + path);
    if (result == resSuccess) result = resFailure;
  }
  return result;
}

uint8_t TAudioConsoleProg::Programming(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  return FReadBack ? ReadBackImage(c.get()) : WritePackets(c.get());
}

uint8_t TAudioConsoleProg::ValidateProgramming(int32_t info, int32_t, int32_t, int32_t) {
  if (FReadBack) return resSuccess;
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (FProduct->OnValidateProgramming) FProduct->OnValidateProgramming(FProduct->ProductInfos(), 0);
  const uint16_t crc = FProduct->Crc16Register();
  StartFrame(15, 0xC9, {0x32});
  PutModuleBlock(info, true);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[12] = static_cast<uint8_t>(crc);
  o[13] = static_cast<uint8_t>(crc >> 8);
  PutSum();
  FProduct->BufferIn().Reset(3, 0);
  const uint8_t result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x34);
  if (result != resSuccess) return result;
  return !StatusDone() ? resFailure : resSuccess;
}

uint8_t TAudioConsoleProg::ExitProgramming(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  StartFrame(5, 0xC9, {0x33});
  PutSum();
  return c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
}

}  // namespace ostrel
