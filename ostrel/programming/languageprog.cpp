#include "ostrel/programming/languageprog.h"

#include <algorithm>

#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"
#include "platform/exception.h"

namespace ostrel {

TLanguageProg::TLanguageProg(TProgrammingProduct& product) : TLoaderProg(product) {
  FKind = prkLanguage;
  product.State().FPacketSize = 2147483647;
  product.State().FBaudIndex = 0;
}

TAreaLanguage* TLanguageProg::AreaOf(int32_t part, int32_t area) {
  auto* a = dynamic_cast<TAreaLanguage*>(FProduct->Parts().GetPart(part)->GetArea(area));
  if (!a) throw platform::Exception("TLanguageProg: not a language area");
  return a;
}

TLanguage* TLanguageProg::LanguageOf(int32_t part, int32_t area, int32_t pass) {
  return AreaOf(part, area)->Languages.Languages.GetLanguage(pass);
}

bool TLanguageProg::MarkPages(TLanguage& language, std::array<bool, kPageCount>& pages) {
  pages.fill(false);
  bool fits = true;
  for (int32_t f = 0; f < language.Fragments.Count(); ++f) {
    TLanguageFragment* fragment = language.Fragments.GetFragment(f);
    const int64_t size = fragment->Data.Size();
    if (size == 0) continue;
    const int64_t first = static_cast<int64_t>(fragment->Address);
    const int64_t last = first + size - 1;
    if (first < 0 || last >= static_cast<int64_t>(kPageCount) * kPageSize) {
      fits = false;
      continue;
    }
    for (int64_t p = first / kPageSize; p <= last / kPageSize; ++p) pages[static_cast<size_t>(p)] = true;
  }
  return fits;
}

std::vector<std::pair<int32_t, int32_t>> TLanguageProg::PageRuns(const std::array<bool, kPageCount>& pages) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (int32_t p = 0; p < kPageCount;) {
    if (!pages[static_cast<size_t>(p)]) {
      ++p;
      continue;
    }
    int32_t q = p;
    while (q < kPageCount && pages[static_cast<size_t>(q)]) ++q;
    runs.emplace_back(p, q - p);
    p = q;
  }
  return runs;
}

uint8_t TLanguageProg::EnterProgramming(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  StartFrame(6, 0xA5, {0x40, 0x00});
  PutSum();
  uint8_t result = c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
  if (result != resSuccess) return result;
  result = FProduct->WaitWithProgress(1000, false);
  if (result != resSuccess) return result;
  c->FParameters.BaudRate = 9600;
  return c->SetBaudRate();
}

uint8_t TLanguageProg::ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  FProduct->BuildModuleBlocks();
  if (s.FProductCode == kPageEraseProduct) {
    const uint8_t entered = EnterProgramming(info, part, area, pass);
    if (entered != resSuccess) return entered;
  }
  StartFrame(13, 0xC9, {0x21});
  FProduct->BufferIn().Reset(3, 0);
  uint8_t result = FProduct->WaitWithProgress(2000, true);
  if (result != resSuccess) return result;
  result = IdentifyExchange(c.get(), info, 0x24, 1000);
  if (result != resSuccess) return result;
  const TLanguageType& file = AreaOf(part, area)->Languages;
  const uint8_t sentProduct = FProduct->BufferOut().Memory()[9];
  const bool checkLcd = sentProduct != kPageEraseProduct && s.FProductCode != 0x71 && s.FProductCode != 0x73;
  if (!Holds(6)) return resFailure;  // no LCD id or language count came
  if (checkLcd && In(5) != file.LcdId) return resLcdId;
  if (In(6) != file.Count) return resLanguageCount;
  return resSuccess;
}

uint8_t TLanguageProg::Format(int32_t info, int32_t part, int32_t area, int32_t pass) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  TLanguage* language = LanguageOf(part, area, pass);
  const bool pageErase = s.FProductCode == kPageEraseProduct;
  std::array<bool, kPageCount> pages{};
  if (!MarkPages(*language, pages) && pageErase) {
    // The loader cannot be told to erase pages outside the map.
    DebugOutput("TLanguageProg.Format: a fragment lies outside the first 2 MB");
    return resFailure;
  }
  StartFrame(18, 0xC9, {0x30});
  FProduct->BufferIn().Reset(18, 0);
  PutModuleBlock(info, true);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[12] = 0x55;
  o[13] = pageErase ? 0x10 : language->MemId;
  o[14] = 0x0A;
  o[15] = 0xA6;
  o[16] = language->Id;
  PutSum();
  HandOver(c.get(), false);
  uint8_t result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x34);
  if (result != resSuccess) return result;
  result = TakeEraseReply();
  if (result != resSuccess) return result;
  int64_t total = 0;
  for (int32_t f = 0; f < language->Fragments.Count(); ++f) {
    const int64_t size = language->Fragments.GetFragment(f)->Data.Size();
    total += size / s.FPacketSize + (size % s.FPacketSize ? 1 : 0);
  }
  s.FTotal = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  FProduct->ProductInfos().GetProductInfo(info)->ReplyByte = In(10);
  if (!pageErase) return resSuccess;
  for (const auto& [first, count] : PageRuns(pages)) {
    StartFrame(11, 0xC9, {0x17, 0, 0, static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                          static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    PutSum();
    FProduct->BufferIn().Reset(3, 0);
    HandOver(c.get(), false);
    result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 16000, xtC9Variable1, 0x17);
    if (result != resSuccess) return result;
    if (!StatusDone()) return resPageErase;
  }
  return resSuccess;
}

uint8_t TLanguageProg::Initialize(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  TakeProgBaudRate(c.get());
  StartFrame(6, s.FProductCode == kPageEraseProduct ? 0xC9 : 0xA5, {0x40, static_cast<uint8_t>(s.FBaudIndex)});
  PutSum();
  const uint8_t result = c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
  if (result != resSuccess) return result;
  return FProduct->WaitWithProgress(1000, false);
}

uint8_t TLanguageProg::Programming(int32_t, int32_t part, int32_t area, int32_t pass) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  uint8_t result = SetLineToBaudIndex(c.get());
  if (result != resSuccess) return result;
  if (!Framable(s.FPacketSize)) return resFailure;
  TLanguage* language = LanguageOf(part, area, pass);
  const bool moduleList = FromModuleList();
  s.FCurrent = 0;
  FProduct->Crc16Register() = 0xFFFF;
  int32_t fragment = 0;
  int64_t offset = 0;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    while (fragment < language->Fragments.Count() &&
           offset >= language->Fragments.GetFragment(fragment)->Data.Size()) {
      ++fragment;
      offset = 0;
    }
    if (fragment >= language->Fragments.Count()) return resFailure;  // fewer bytes than counted
    TLanguageFragment* f = language->Fragments.GetFragment(fragment);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(s.FPacketSize, f->Data.Size() - offset));
    const uint32_t address = static_cast<uint32_t>(f->Address) + static_cast<uint32_t>(offset);
    StartFrame(n + 9, 0xC9,
               {static_cast<uint8_t>(moduleList ? 0x31 : 0x11), static_cast<uint8_t>(address),
                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16),
                static_cast<uint8_t>(address >> 24)});
    uint8_t* o = FProduct->BufferOut().Memory();
    std::copy(f->Data.Memory() + offset, f->Data.Memory() + offset + n, o + 8);
    PutSum();
    offset += n;
    uint16_t& crc = FProduct->Crc16Register();
    crc = Crc16Step(crc, o[n + 8]);
    if (moduleList) {
      result = SendWithoutReply(c.get());
    } else {
      FProduct->BufferIn().Reset(3, 0);
      result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x14);
      if (result == resSuccess) result = FProduct->WaitWithProgress(25, false);
      if (result == resSuccess && !StatusDone()) result = resFailure;
    }
    ++s.FCurrent;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  return result;
}

uint8_t TLanguageProg::ValidateProgramming(int32_t info, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  const uint16_t crc = FProduct->Crc16Register();
  StartFrame(15, 0xC9, {0x32});
  PutModuleBlock(info, false);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[11] = FProduct->ProductInfos().GetProductInfo(info)->ReplyByte;
  o[12] = static_cast<uint8_t>(crc);
  o[13] = static_cast<uint8_t>(crc >> 8);
  PutSum();
  FProduct->BufferIn().Reset(6, 0);
  HandOver(c.get(), false);
  const uint8_t result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x34);
  if (result != resSuccess) return result;
  return !StatusDone() ? resFailure : resSuccess;
}

uint8_t TLanguageProg::ExitProgramming(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  StartFrame(5, 0xC9, {0x33});
  PutSum();
  return c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
}

}  // namespace ostrel
