#include "ostrel/programming/languagesetprog.h"

#include <algorithm>

#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"
#include "platform/exception.h"

namespace ostrel {

TLanguageSetProg::TLanguageSetProg(TProgrammingProduct& product) : TLoaderProg(product) { FKind = prkLanguageSet; }

TLanguageGlyphonSet& TLanguageSetProg::SetOf(int32_t part, int32_t area) {
  auto* a = dynamic_cast<TAreaLanguageSet*>(FProduct->Parts().GetPart(part)->GetArea(area));
  if (!a) throw platform::Exception("TLanguageSetProg: not a language-set area");
  return a->LanguageSet;
}

bool TLanguageSetProg::Selected(int32_t entry) {
  const TLanguageSet& file = FProduct->HostQuestions().FileLanguageSet;
  return entry >= 0 && entry < file.Count() && file.GetSelection(entry)->Selected != 0;
}

uint8_t TLanguageSetProg::SelectionCode(const TLanguageSet& fileSet) {
  for (int32_t n = 0; n < fileSet.Count(); ++n)
    if (fileSet.GetSelection(n)->Selected) return n == 0 ? 0x10 : static_cast<uint8_t>(0x1F + n);
  return 0;
}

uint8_t TLanguageSetProg::ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  FProduct->BuildModuleBlocks();
  StartFrame(13, 0xC9, {0x21});
  FProduct->BufferIn().Reset(3, 0);
  uint8_t result = FProduct->WaitWithProgress(5000, true);
  if (result != resSuccess) return result;
  result = IdentifyExchange(c.get(), info, 0x24, 2500);
  if (result != resSuccess) return result;
  THostQuestions& q = FProduct->HostQuestions();
  TLanguageGlyphonSet& set = SetOf(part, area);
  if (FFirstEnter) {
    FFirstEnter = 0;
    q.ProductLanguageSet.Code = In(7);
    q.FileLanguageSet.Code = set.FSetID;
    q.FileLanguageSet.SetCount(set.Count() + 1);
    for (int32_t n = 1; n < q.FileLanguageSet.Count(); ++n)
      q.FileLanguageSet.GetSelection(n)->Name = set.GetLanguage(n - 1)->FName;
    q.FileLanguageSet.Version.Assign(set.FVersion);
  }
  if (FProduct->AskLanguageSet()) {
    const uint8_t answer = FProduct->WaitForHostAnswer(q.LanguageSetAnswer);
    if (answer != 2) return resStopped;  // stopped (0) or cancelled (1)
  }
  return result;
}

uint8_t TLanguageSetProg::Format(int32_t info, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  TLanguageGlyphonSet& set = SetOf(part, area);
  TLanguageSet& file = FProduct->HostQuestions().FileLanguageSet;
  const uint8_t code = SelectionCode(file);
  if (code == 0) {
    DebugOutput("TLanguageSetProg.Format: no language chosen");
    return resFailure;
  }
  StartFrame(18, 0xC9, {0x30});
  FProduct->BufferIn().Reset(18, 0);
  PutModuleBlock(info, true);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[12] = 0x55;
  o[13] = code;
  o[14] = 0x0A;
  o[15] = 0xA6;
  o[16] = static_cast<uint8_t>(set.FSetID);
  PutSum();
  HandOver(c.get(), false);
  uint8_t result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, code == 0x10 ? 128000 : 16000,
                           xtC9Variable1, 0x34);
  if (result != resSuccess) return result;
  result = TakeEraseReply();
  if (result != resSuccess) return result;
  if (FFirstFormat) {
    FFirstFormat = 0;
    auto infoLanguage = std::make_unique<TLanguageGlyphon>();
    if (Selected(0)) {
      for (int32_t n = 0; n < file.Count(); ++n) file.GetSelection(n)->Selected = 1;
      auto fragment = std::make_unique<TLanguageFragment>();
      fragment->Address = kInfoAddress;
      fragment->Data.CopyFromStream(set.FInfo);
      infoLanguage->FFragments.Add(std::move(fragment));
    }
    set.Insert(0, std::move(infoLanguage));
  }
  int64_t total = 0;
  for (int32_t n = 0; n < file.Count() && n < set.Count(); ++n) {
    if (!Selected(n)) continue;
    TLanguageFragmentList& fragments = set.GetLanguage(n)->FFragments;
    for (int32_t f = 0; f < fragments.Count(); ++f) {
      const int64_t size = fragments.GetFragment(f)->Data.Size();
      total += size / s.FPacketSize + (size % s.FPacketSize ? 1 : 0);
    }
  }
  s.FTotal = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  return resSuccess;
}

uint8_t TLanguageSetProg::Initialize(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TakeProgBaudRate(c.get());
  StartFrame(6, 0xA5, {0x40, static_cast<uint8_t>(FProduct->State().FBaudIndex)});
  PutSum();
  HandOver(c.get(), true);
  const uint8_t result = c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
  if (result != resSuccess) return result;
  return FProduct->WaitWithProgress(1000, false);
}

uint8_t TLanguageSetProg::Programming(int32_t, int32_t part, int32_t area, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  TProgrammingState& s = FProduct->State();
  uint8_t result = SetLineToBaudIndex(c.get());
  if (result != resSuccess) return result;
  if (!Framable(s.FPacketSize)) return resFailure;
  TLanguageGlyphonSet& set = SetOf(part, area);
  const int32_t entries = std::min(FProduct->HostQuestions().FileLanguageSet.Count(), set.Count());
  const bool moduleList = FromModuleList();
  s.FCurrent = 0;
  FProduct->Crc16Register() = 0xFFFF;
  // Every fragment of each chosen language, as Format counted them.
  int32_t n = 0, fragment = 0;
  int64_t offset = 0;
  while (s.FCurrent < s.FTotal && result == resSuccess) {
    TLanguageFragment* f = nullptr;
    while (n < entries) {
      TLanguageFragmentList& fragments = set.GetLanguage(n)->FFragments;
      if (Selected(n) && fragment < fragments.Count()) {
        f = fragments.GetFragment(fragment);
        if (offset < f->Data.Size()) break;
        f = nullptr;
        ++fragment;
        offset = 0;
        continue;
      }
      ++n;
      fragment = 0;
      offset = 0;
    }
    if (!f) return resFailure;  // fewer bytes than counted
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(s.FPacketSize, f->Data.Size() - offset));
    const uint32_t address = static_cast<uint32_t>(f->Address) + static_cast<uint32_t>(offset);
    StartFrame(size + 9, 0xC9,
               {static_cast<uint8_t>(moduleList ? 0x31 : 0x11), static_cast<uint8_t>(address),
                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16),
                static_cast<uint8_t>(address >> 24)});
    uint8_t* o = FProduct->BufferOut().Memory();
    const uint8_t* data = f->Data.Memory() + offset;
    std::copy(data, data + size, o + 8);
    offset += size;
    const bool erased = std::all_of(data, data + size, [](uint8_t b) { return b == 0xFF; });
    if (!erased) {
      PutSum();
      uint16_t& crc = FProduct->Crc16Register();
      crc = Crc16Step(crc, o[size + 8]);
      if (moduleList) {
        result = SendWithoutReply(c.get());
      } else {
        FProduct->BufferIn().Reset(3, 0);
        result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 5000, xtC9Variable1, 0x14);
        if (result == resSuccess && !StatusDone()) result = resFailure;
      }
    }
    ++s.FCurrent;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  return result;
}

uint8_t TLanguageSetProg::ValidateProgramming(int32_t info, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  const uint16_t crc = FProduct->Crc16Register();
  StartFrame(15, 0xC9, {0x32});
  PutModuleBlock(info, true);
  uint8_t* o = FProduct->BufferOut().Memory();
  o[12] = static_cast<uint8_t>(crc);
  o[13] = static_cast<uint8_t>(crc >> 8);
  PutSum();
  FProduct->BufferIn().Reset(6, 0);
  HandOver(c.get(), false);
  const uint8_t result = c->TxRx(&FProduct->BufferOut(), &FProduct->BufferIn(), 2, 1000, xtC9Variable1, 0x34);
  if (result != resSuccess) return result;
  return !StatusDone() ? resFailure : resSuccess;
}

uint8_t TLanguageSetProg::ExitProgramming(int32_t, int32_t, int32_t, int32_t) {
  TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  StartFrame(5, 0xC9, {0x33});
  PutSum();
  HandOver(c.get(), true);
  return c->TxRx(&FProduct->BufferOut(), nullptr, 0, 0, xtSend, 0);
}

}  // namespace ostrel
