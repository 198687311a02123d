// Debug lines of the network library, each with its 32-bit level word:
// bits 24-31 the area (0x00 library-wide, 0x01 channels and queues, 0x02
// panel manager, holders and frame stack, 0x03 acknowledge layer, 0x04 PID
// handlers, 0xFF banners), bits 16-23 the kind (0x01 events and errors, 0x02
// dumps, 0x03 detailed traces), bits 0-15 a detail.
//
// Every routine hands its line to one process-wide sink; with no sink (and no
// hook) the line is dropped. Logging never raises: a failing sink or a bad
// format is swallowed. Dumps of objects show properties that carry a password,
// PIN or key as "<redacted>".
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hresult.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace netmoor {

class TKvPersistent;
struct TKvPropInfo;

constexpr uint8_t DebugArea(uint32_t level) { return static_cast<uint8_t>(level >> 24); }
constexpr uint8_t DebugKind(uint32_t level) { return static_cast<uint8_t>(level >> 16); }

inline constexpr uint32_t kDebugLevelTrapped = 0x00010001;  // errors and trapped exceptions
inline constexpr uint32_t kDebugLevelBanner = 0xFFFFFFFF;
inline constexpr platform::HRESULT E_NOINTERFACE = static_cast<platform::HRESULT>(0x80004002u);

// The global sink.
class IKvDebugSink {
 public:
  virtual ~IKvDebugSink() = default;
  virtual void WriteLine(uint32_t level, std::string_view text) = 0;
  virtual void WriteObject(uint32_t level, const TKvPersistent& object) = 0;
  virtual void WriteStream(uint32_t level, std::string_view caption, platform::TStream& stream,
                           int bytesPerLine) = 0;
};

// The sink's level setting (a second interface of the sink).
class IKvDebugLevel {
 public:
  virtual ~IKvDebugLevel() = default;
  virtual platform::HRESULT SetLevel(uint32_t level) = 0;
};

// Installs the sink (nullptr: none) and returns the previous one.
std::shared_ptr<IKvDebugSink> SetDebugSink(std::shared_ptr<IKvDebugSink> sink);
std::shared_ptr<IKvDebugSink> GetDebugSink();

// True when a line would go anywhere (lets callers skip costly formatting).
bool DebugLogActive();

void DebugLog(uint32_t level, std::string_view text);

// platform::Format first, then DebugLog; a format that does not fit its
// arguments writes the format text itself.
template <class... Args>
void DebugLogFmt(uint32_t level, std::string_view format, const Args&... args) {
  if (!DebugLogActive()) return;
  std::string text;
  try {
    text = platform::Format(format, args...);
  } catch (...) {
    text = std::string(format);
  }
  DebugLog(level, text);
}

// "%s trapped exception: %s" with where and the exception's message, at 0x00010001.
void DebugLogException(const std::exception& e, std::string_view where);
void DebugLogException(std::exception_ptr e, std::string_view where);
// A hex dump of the whole stream (its position is kept); nothing for nil.
void DebugLogStream(uint32_t level, platform::TStream* stream, std::string_view caption, int bytesPerLine = 16);
// A dump of a message or other persistent object; nothing for nil.
void DebugLogObject(uint32_t level, const TKvPersistent* object);
// A packet: as DebugLogStream without caption.
void DebugLogObject(uint32_t level, platform::TStream* packet);
// Passes the level to the sink's level interface: S_OK, also with no sink;
// E_NOINTERFACE for a sink without it.
platform::HRESULT SetDebugLevel(uint32_t level);

// ---- Text of dumps ------------------------------------------------------------

// True for property names that carry secrets: ending in "Password", "PassWord",
// "PIN", "Key" or "PassPhrase" (letter case ignored), or containing "Secret".
bool IsSecretPropertyName(std::string_view name);
// True for a property whose value is a secret: a secret name, or a text
// "SessionID" (the central station's session token, which opens its session).
bool IsSecretProperty(const TKvPropInfo& property);
// True when one of the object's published text properties with such a name
// holds text: bytes made from it are not to be dumped.
bool CarriesSecret(const TKvPersistent* object);
// While one lives, stream dumps of its thread show only their size and
// "<redacted>" (when `on`).
class TKvRedactDumps {
 public:
  explicit TKvRedactDumps(bool on);
  ~TKvRedactDumps();
  TKvRedactDumps(const TKvRedactDumps&) = delete;
  TKvRedactDumps& operator=(const TKvRedactDumps&) = delete;

 private:
  bool FPrevious;
};
bool DumpsRedacted();
// The description line of the object (a message's GetDescription, else its
// class name), then "  Name = value" per published property, ancestors first.
std::vector<std::string> DescribeObject(const TKvPersistent& object);
// "<caption> (<n> bytes)" then lines of "oooo: hh hh ...  text"; a caption
// that names a key or password shows only the size and "<redacted>".
std::vector<std::string> DescribeStream(std::string_view caption, platform::TStream& stream, int bytesPerLine);

// ---- Test hook ----------------------------------------------------------------

using TDebugHook = std::function<void(uint32_t level, std::string_view text)>;

// While a hook is set it takes every line (dumps as their lines) instead of
// the sink. Returns the previous hook; an empty hook removes it.
TDebugHook SetDebugHook(TDebugHook hook);

}  // namespace netmoor
