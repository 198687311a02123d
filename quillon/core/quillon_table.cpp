#include "quillon/core/quillon_table.h"
#include "quillon/core/kv_library.h"

#include <array>
#include <memory>
#include <mutex>

#include "quillon/core/exception_log.h"
#include "quillon/core/kv_debug.h"

namespace quillon {

namespace {

struct TTable {
  platform::TCriticalSection Lock;
  std::array<std::unique_ptr<TQuillon>, MaxQuillonInstances> Entries;
};

TTable& Table() {
  static TKvLibraryObject<TTable> t;  // the unload frees the entries first
  return *t;
}

bool InRange(uint8_t number) { return number >= 1 && number <= MaxQuillonInstances; }

}  // namespace

uint8_t GetNextQuillonNo() {
  TTable& t = Table();
  std::lock_guard<platform::TCriticalSection> g(t.Lock);
  for (int32_t n = 1; n <= MaxQuillonInstances; ++n)
    if (!t.Entries[size_t(n - 1)]) return uint8_t(n);
  return 0;
}

TQuillon* FindQuillon(uint8_t number) {
  if (!InRange(number)) return nullptr;
  TTable& t = Table();
  std::lock_guard<platform::TCriticalSection> g(t.Lock);
  return t.Entries[size_t(number - 1)].get();
}

TKvCustomCommunicator* FindCommunicator(uint8_t number) {
  TQuillon* q = FindQuillon(number);
  return q ? q->Communicator() : nullptr;
}

bool CreateQuillonInstance(uint8_t number, uint8_t* modemSetup, void* application) {
  if (!InRange(number)) return false;
  if (FindQuillon(number)) return false;
  DebugWriteFmt("Quillon %d not created yet", int(number));
  return KvGuard("TQuillon.ClassCreate", number, false, [&] {
    TTable& t = Table();
    std::lock_guard<platform::TCriticalSection> g(t.Lock);
    auto& entry = t.Entries[size_t(number - 1)];
    if (entry) return false;
    entry = std::make_unique<TQuillon>(number, modemSetup);
    entry->MainApplication = application;
    return true;
  });
}

bool DestroyQuillonInstance(uint8_t number) {
  if (!FindQuillon(number)) {
    DebugWriteFmt("Quillon %d not created yet", int(number));
    return false;
  }
  TTable& t = Table();
  std::lock_guard<platform::TCriticalSection> g(t.Lock);
  std::unique_ptr<TQuillon> instance = std::move(t.Entries[size_t(number - 1)]);
  if (!instance) return false;
  KvGuard("TQuillon.ClassDestroy", number, [&] { instance.reset(); });
  return true;
}

void DestroyAllQuillonInstances() {
  TTable& t = Table();
  std::lock_guard<platform::TCriticalSection> g(t.Lock);
  for (auto& entry : t.Entries) {
    std::unique_ptr<TQuillon> instance = std::move(entry);
    KvGuard("U1.finalization", 0, [&] { instance.reset(); });
  }
}

}  // namespace quillon
