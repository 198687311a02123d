#include "netmoor/core/debug_log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "netmoor/core/messages.h"
#include "netmoor/core/persistent.h"
#include "platform/datetime.h"

namespace netmoor {
namespace {

struct TGlobal {
  std::mutex Lock;
  std::shared_ptr<IKvDebugSink> Sink;
  std::shared_ptr<TDebugHook> Hook;
  std::atomic<bool> Active{false};

  void Update() { Active.store(Sink != nullptr || Hook != nullptr); }
};

TGlobal& Global() {
  static TGlobal g;
  return g;
}

void Snapshot(std::shared_ptr<IKvDebugSink>& sink, std::shared_ptr<TDebugHook>& hook) {
  TGlobal& g = Global();
  std::lock_guard lock(g.Lock);
  sink = g.Sink;
  hook = g.Hook;
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (tail.size() > text.size()) return false;
  return platform::SameText(text.substr(text.size() - tail.size()), tail);
}

std::string PropertyText(const TKvPersistent& obj, const TKvPropInfo& p) {
  switch (p.Kind) {
    case TKvPropKind::Boolean:
      return p.GetOrd(obj) ? "True" : "False";
    case TKvPropKind::Enum: {
      const int64_t v = p.GetOrd(obj);
      if (v >= 0 && static_cast<size_t>(v) < p.Names.size()) return std::string(p.Names[static_cast<size_t>(v)]);
      return std::to_string(v);
    }
    case TKvPropKind::Set: {
      const int64_t v = p.GetOrd(obj);
      std::string s = "[";
      for (size_t i = 0; i < p.Names.size() && i < 63; ++i)
        if ((v >> i) & 1) {
          if (s.size() > 1) s += ',';
          s += p.Names[i];
        }
      return s + "]";
    }
    case TKvPropKind::DateTime:
      return platform::FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", p.GetFloat(obj));
    case TKvPropKind::String:
      return "\"" + p.GetStr(obj) + "\"";
    case TKvPropKind::Object:
      return p.GetObj(obj) ? "(" + std::string(p.GetObj(obj)->ClassName()) + ")" : "nil";
    case TKvPropKind::Cardinal:
      return std::to_string(static_cast<uint32_t>(p.GetOrd(obj)));
    default:
      return std::to_string(p.GetOrd(obj));
  }
}

void Emit(uint32_t level, const std::vector<std::string>& lines, const TDebugHook& hook) {
  for (const std::string& l : lines) hook(level, l);
}

}  // namespace

std::shared_ptr<IKvDebugSink> SetDebugSink(std::shared_ptr<IKvDebugSink> sink) {
  TGlobal& g = Global();
  std::lock_guard lock(g.Lock);
  std::swap(g.Sink, sink);
  g.Update();
  return sink;
}

std::shared_ptr<IKvDebugSink> GetDebugSink() {
  TGlobal& g = Global();
  std::lock_guard lock(g.Lock);
  return g.Sink;
}

TDebugHook SetDebugHook(TDebugHook hook) {
  TGlobal& g = Global();
  std::lock_guard lock(g.Lock);
  std::shared_ptr<TDebugHook> old = std::move(g.Hook);
  g.Hook = hook ? std::make_shared<TDebugHook>(std::move(hook)) : nullptr;
  g.Update();
  return old ? *old : TDebugHook{};
}

bool DebugLogActive() { return Global().Active.load(std::memory_order_relaxed); }

void DebugLog(uint32_t level, std::string_view text) {
  if (!DebugLogActive()) return;
  std::shared_ptr<IKvDebugSink> sink;
  std::shared_ptr<TDebugHook> hook;
  Snapshot(sink, hook);
  try {
    if (hook)
      (*hook)(level, text);
    else if (sink)
      sink->WriteLine(level, text);
  } catch (...) {
    // A debug line must never break its writer.
  }
}

void DebugLogException(const std::exception& e, std::string_view where) {
  DebugLogFmt(kDebugLevelTrapped, "%s trapped exception: %s", where, e.what());
}

void DebugLogException(std::exception_ptr e, std::string_view where) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    DebugLogException(ex, where);
  } catch (...) {
    DebugLogFmt(kDebugLevelTrapped, "%s trapped exception: %s", where, "unknown exception");
  }
}

namespace {
thread_local bool tRedactDumps = false;
}  // namespace

TKvRedactDumps::TKvRedactDumps(bool on) : FPrevious(tRedactDumps) { tRedactDumps = tRedactDumps || on; }
TKvRedactDumps::~TKvRedactDumps() { tRedactDumps = FPrevious; }
bool DumpsRedacted() { return tRedactDumps; }

bool CarriesSecret(const TKvPersistent* object) {
  if (!object) return false;
  for (const TKvClassInfo* c = &object->ClassType(); c; c = c->Parent) {
    if (!c->OwnProperties) continue;
    for (const TKvPropInfo& p : c->OwnProperties())
      if (p.GetStr && IsSecretProperty(p) && !p.GetStr(*object).empty()) return true;
  }
  return false;
}

void DebugLogStream(uint32_t level, platform::TStream* stream, std::string_view caption, int bytesPerLine) {
  if (!stream || !DebugLogActive()) return;
  if (tRedactDumps) {
    DebugLog(level, platform::Format("%s (%d bytes): <redacted>", caption, stream->Size()));
    return;
  }
  std::shared_ptr<IKvDebugSink> sink;
  std::shared_ptr<TDebugHook> hook;
  Snapshot(sink, hook);
  try {
    if (hook)
      Emit(level, DescribeStream(caption, *stream, bytesPerLine), *hook);
    else if (sink)
      sink->WriteStream(level, caption, *stream, bytesPerLine);
  } catch (...) {
  }
}

void DebugLogObject(uint32_t level, const TKvPersistent* object) {
  if (!object || !DebugLogActive()) return;
  std::shared_ptr<IKvDebugSink> sink;
  std::shared_ptr<TDebugHook> hook;
  Snapshot(sink, hook);
  try {
    if (hook)
      Emit(level, DescribeObject(*object), *hook);
    else if (sink)
      sink->WriteObject(level, *object);
  } catch (...) {
  }
}

void DebugLogObject(uint32_t level, platform::TStream* packet) { DebugLogStream(level, packet, "", 16); }

platform::HRESULT SetDebugLevel(uint32_t level) {
  std::shared_ptr<IKvDebugSink> sink = GetDebugSink();
  if (!sink) return platform::S_OK;
  auto* levels = dynamic_cast<IKvDebugLevel*>(sink.get());
  if (!levels) return E_NOINTERFACE;
  try {
    levels->SetLevel(level);
  } catch (...) {
    return platform::E_UNEXPECTED;
  }
  return platform::S_OK;
}

// ---- Text of dumps ---------------------------------------------------------------

bool IsSecretPropertyName(std::string_view name) {
  for (std::string_view tail : {"Password", "PIN", "Key", "PassPhrase"})
    if (EndsWithNoCase(name, tail)) return true;
  return platform::UpperCase(name).find("SECRET") != std::string::npos;
}

bool IsSecretProperty(const TKvPropInfo& property) {
  if (IsSecretPropertyName(property.Name)) return true;
  return property.GetStr && platform::UpperCase(property.Name) == "SESSIONID";
}

std::vector<std::string> DescribeObject(const TKvPersistent& object) {
  std::vector<std::string> lines;
  if (const auto* m = dynamic_cast<const TKvCustomMessage*>(&object))
    lines.push_back(m->GetDescription());
  else
    lines.emplace_back(object.ClassName());
  std::vector<const TKvClassInfo*> chain;
  for (const TKvClassInfo* c = &object.ClassType(); c; c = c->Parent) chain.push_back(c);
  std::reverse(chain.begin(), chain.end());
  for (const TKvClassInfo* c : chain) {
    if (!c->OwnProperties) continue;
    for (const TKvPropInfo& p : c->OwnProperties()) {
      const std::string value = IsSecretProperty(p) ? "<redacted>" : PropertyText(object, p);
      lines.push_back("  " + std::string(p.Name) + " = " + value);
    }
  }
  return lines;
}

std::vector<std::string> DescribeStream(std::string_view caption, platform::TStream& stream, int bytesPerLine) {
  if (bytesPerLine <= 0 || bytesPerLine > 256) bytesPerLine = 16;
  std::vector<std::string> lines;
  const int64_t size = stream.Size();
  const std::string head = platform::Format("%s (%d bytes)", caption, size);
  const std::string upper = platform::UpperCase(caption);
  if (upper.find("KEY") != std::string::npos || upper.find("PASSWORD") != std::string::npos) {
    lines.push_back(head + ": <redacted>");
    return lines;
  }
  lines.push_back(head);
  const int64_t saved = stream.Position();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  stream.SetPosition(0);
  const int32_t got = bytes.empty() ? 0 : stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(saved);
  for (int32_t off = 0; off < got; off += bytesPerLine) {
    std::string hex, text;
    for (int32_t i = off; i < off + bytesPerLine; ++i) {
      if (i < got) {
        hex += platform::Format("%.2x ", bytes[static_cast<size_t>(i)]);
        const uint8_t b = bytes[static_cast<size_t>(i)];
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        hex += "   ";
      }
    }
    lines.push_back(platform::Format("%.4x: %s %s", off, hex, text));
  }
  return lines;
}

}  // namespace netmoor
