// Areas of the language, language-set and audio-console kinds for the test
// product, and a host window that answers the audio-version question.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "ostrel/programming/boot_harness.h"
#include "platform/messages.h"
#include "platform/sync.h"

namespace ostrel::test {

using TFragmentSpec = std::pair<int32_t, sim::Bytes>;  // address, bytes

// Bytes 256 apart differ by one, so data that lands a block too early or too late is noticed. With
// seed 1, byte 0 is 1 and byte 256 is 2.
inline sim::Bytes Pattern(size_t n, uint8_t seed) {
  sim::Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// Appends to what the list already holds. An entry without bytes still adds a fragment, of size 0,
// while an empty vector adds nothing.
inline void AddFragments(TLanguageFragmentList& list, const std::vector<TFragmentSpec>& fragments) {
  for (const auto& [address, bytes] : fragments) {
    auto f = std::make_unique<TLanguageFragment>();
    f->Address = address;
    f->Data.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    list.Add(std::move(f));
  }
}

inline TPart& AddPartWith(TTestProduct& product, std::unique_ptr<TArea> area) {
  auto part = std::make_unique<TProcessor>();
  part->Add(std::move(area));
  // The reference is taken before ownership moves to the product, and it is valid as long as the
  // product keeps the part.
  TPart& ref = *part;
  product.FParts.Add(std::move(part));
  return ref;
}

// The tests find MemId again in byte 13 of an erase request and Id in byte 16.
struct TLanguageSpec {
  uint8_t Id;
  uint8_t MemId;
  std::vector<TFragmentSpec> Fragments;
};

inline TAreaLanguage& AddLanguageArea(TTestProduct& product, uint8_t lcdId, const std::vector<TLanguageSpec>& specs) {
  auto area = std::make_unique<TAreaLanguage>();
  TAreaLanguage& ref = *area;
  area->Languages.LcdId = lcdId;
  // The count is a field of its own beside the list, so it has to be set along with the entries.
  area->Languages.Count = static_cast<int32_t>(specs.size());
  for (const TLanguageSpec& s : specs) {
    auto l = std::make_unique<TLanguage>();
    l->Id = s.Id;
    l->MemId = s.MemId;
    AddFragments(l->Fragments, s.Fragments);
    area->Languages.Languages.Add(std::move(l));
  }
  AddPartWith(product, std::move(area));
  return ref;
}

struct TSetLanguageSpec {
  std::string Name;
  std::vector<TFragmentSpec> Fragments;
};

inline TAreaLanguageSet& AddLanguageSetArea(TTestProduct& product, int32_t setId,
                                            const std::vector<TSetLanguageSpec>& specs) {
  auto area = std::make_unique<TAreaLanguageSet>();
  TAreaLanguageSet& ref = *area;
  area->LanguageSet.FSetID = setId;
  // Fixed so that a test can check the text form shown to the host, "3.01.007".
  area->LanguageSet.FVersion.SetValue(3, 1, 7);
  const sim::Bytes info = Pattern(TLanguageGlyphonSet::kInfoSize, 0x40);
  // The write has to begin at offset 0, whatever position the stream was left at.
  area->LanguageSet.FInfo.Seek(0, platform::TSeekOrigin::soBeginning);
  area->LanguageSet.FInfo.WriteBuffer(info.data(), static_cast<int32_t>(info.size()));
  for (const TSetLanguageSpec& s : specs) {
    auto l = std::make_unique<TLanguageGlyphon>();
    l->FName = s.Name;
    AddFragments(l->FFragments, s.Fragments);
    area->LanguageSet.Add(std::move(l));
  }
  AddPartWith(product, std::move(area));
  return ref;
}

struct TConsoleLanguageSpec {
  uint32_t FirstPacket;  // the language's packets in the layout's address unit (two a packet)
  uint32_t Packets;
};

// Positions and sizes are given in packets and doubled for the layout: a language at packet 4 with
// 12 packets gets FStart 8 and FSize 24. FSize has 16 bits, so a language can have at most 32767
// packets here.
inline TAreaAudioConsole& AddConsoleArea(TTestProduct& product, uint8_t layoutId, const sim::Bytes& image,
                                         const std::vector<TConsoleLanguageSpec>& languages) {
  auto area = std::make_unique<TAreaAudioConsole>();
  TAreaAudioConsole& ref = *area;
  area->Layout.FLayoutID = layoutId;
  area->Layout.FCount = static_cast<int32_t>(languages.size());
  for (size_t j = 0; j < languages.size(); ++j) {
    auto l = std::make_unique<TConsoleLanguage>();
    // Ids count from 1, while the tests address languages by an index from 0.
    l->FId = static_cast<uint8_t>(j + 1);
    l->FStart = languages[j].FirstPacket * 2;
    l->FSize = static_cast<uint16_t>(languages[j].Packets * 2);
    area->Layout.FLanguages.Add(std::move(l));
  }
  area->Layout.FImage.WriteBuffer(image.data(), static_cast<int32_t>(image.size()));
  AddPartWith(product, std::move(area));
  return ref;
}

// A host window on the constructing thread that answers the audio-version
// question: Edit may change the file's layout copy (layout 0) and the
// choice, then the answer byte is set to Answer.
class TAudioHost {
 public:
  explicit TAudioHost(THostQuestions& questions) : FQuestions(questions) {
    FWnd = platform::AllocateHWnd([this](platform::TMessage& m) {
      if (m.Msg != WM_AUDIO_VERSION) return;
      ++Questions;
      auto* list = reinterpret_cast<TAudioLayoutList*>(m.WParam);
      // Counts the layouts only if the message carries the list of this product's questions. -1
      // marks another list, and 0 means that no question has come yet.
      Shown = list == &FQuestions.AudioLayouts ? list->Count() : -1;
      // The edit comes before the answer, so that the choice is complete when the waiting
      // procedure sees the answer byte change.
      if (Edit) Edit(*list);
      // An Answer of 0 leaves the question open, which the stop tests use.
      if (Answer) FQuestions.AudioVersionAnswer = Answer;
    });
    SetHostWindow(FWnd);
  }
  ~TAudioHost() {
    // The window is withdrawn as host before it is destroyed, so that no later question is sent to
    // a handle that is gone.
    SetHostWindow(0);
    platform::DeallocateHWnd(FWnd);
  }
  // Runs f on a worker thread while this thread handles the host's messages.
  template <class F>
  auto Run(F f) -> decltype(f()) {
    platform::TEvent done(true, false);
    // The result is built before f runs, so f has to return a type that can be
    // default-constructed.
    decltype(f()) result{};
    std::thread worker([&] {
      result = f();
      done.Set();
    });
    platform::TWaitable* objects[] = {&done};
    for (;;) {
      platform::ProcessMessages();
      // Wakes for the event or for new input. Everything else, the 30 s timeout included, goes
      // round again to handle messages, because the worker may be waiting for an answer from this
      // thread.
      if (platform::MsgWaitForMultipleObjects(1, objects, false, 30000, platform::QS_ALLINPUT) ==
          platform::WAIT_OBJECT_0)
        break;
    }
    // Joining before result is read makes the worker's write visible here. Messages still queued
    // are then handled while the window exists.
    worker.join();
    platform::ProcessMessages();
    return result;
  }

  std::function<void(TAudioLayoutList&)> Edit;
  uint8_t Answer = 2;
  int Questions = 0;
  int Shown = 0;

 private:
  THostQuestions& FQuestions;
  platform::HWND FWnd = 0;
};

}  // namespace ostrel::test
