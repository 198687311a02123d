// What the message families share: reading fields of a reply, the answer
// byte, the code names, and the enciphered variant that wraps a plain
// handler (plain step, then the payload enciphered under the session
// adapter; received payloads deciphered first). An enciphered variant never
// dumps the plain bytes, only their count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/pid_protocol.h"
#include "platform/hresult.h"

// A ShortString property: at most 255 bytes, longer texts cut on assignment.
#define KV_SHORTSTRING_PROPERTY(Name)                                         \
 public:                                                                      \
  const std::string& Name() const { return F##Name; }                         \
  void Set##Name(const std::string& value) { F##Name.assign(value, 0, 255); } \
                                                                              \
 protected:                                                                   \
  std::string F##Name;

namespace netmoor {

// Level word of the family handlers' traces (area 0x04, the PID as detail).
constexpr uint32_t FamilyTrace(uint16_t pid) { return 0x04030000u | pid; }
constexpr uint32_t FamilyDump(uint16_t pid) { return 0x04020000u | pid; }

constexpr bool CodeFailed(uint32_t code) { return (code & 0x80000000u) != 0; }

inline uint16_t PeekWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t PeekDWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Appends count bytes of the source from offset (nothing when count <= 0).
inline void AppendRange(platform::TMemoryStream& dest, const platform::TCustomMemoryStream& source, int64_t offset,
                        int64_t count) {
  if (count > 0) dest.WriteBuffer(source.Memory() + offset, static_cast<int32_t>(count));
}

// A count read from a stream, refused when it cannot fit the bytes left.
inline int32_t ReadFamilyCount(TKvReader& reader) {
  const int32_t count = reader.ReadInteger();
  if (count < 0 || count > reader.Remaining()) throw platform::EReadError(platform::SReadError);
  return count;
}

// A byte block as its count, then its bytes; reading refuses a count past the bytes left.
inline void WriteFamilyBlock(TKvWriter& writer, TKvMemoryStream& block) {
  writer.WriteInteger(static_cast<int32_t>(block.Size()));
  writer.Write(block.Memory(), block.Size());
}
inline void ReadFamilyBlock(TKvReader& reader, TKvMemoryStream& block) {
  const int32_t count = ReadFamilyCount(reader);
  block.Clear();
  block.SetSize(count);
  if (count > 0) reader.Read(block.Memory(), count);
  block.SetPosition(0);
}

// An object's class name, then its property list; reading refuses another name.
inline void WriteTaggedProperties(TKvWriter& writer, const TKvPersistent& object) {
  writer.WriteString(object.ClassName());
  WriteProperties(writer, object);
}
inline void ReadTaggedProperties(TKvReader& reader, TKvPersistent& object) {
  if (reader.NextValue() != platform::TValueType::vaString || reader.ReadString() != object.ClassName())
    throw platform::EReadError(platform::SInvalidStreamFormat);
  ReadProperties(reader, object);
}

// A counted list of objects, each its class name (a descendant of TEntry)
// then its own data read by readEntry. An unknown class is refused: its data
// cannot be skipped without it, and the rest would be misread.
template <class TEntry, class TItems, class TReadEntry>
void ReadClassNamedList(TKvReader& reader, TItems& items, TReadEntry readEntry) {
  TKvNestingGuard guard(reader);
  items.clear();
  const int32_t count = ReadFamilyCount(reader);
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = reader.ReadString();
    const TKvClassInfo* cls = GetClass(name);
    std::unique_ptr<TKvPersistent> object =
        cls && cls->InheritsFrom(TEntry::StaticClass()) ? CreateRegisteredObject(name) : nullptr;
    auto* entry = dynamic_cast<TEntry*>(object.get());
    if (!entry) throw platform::EReadError("Class " + name + " not found");
    object.release();
    items.emplace_back(entry);
    readEntry(*entry);
  }
}

// The name of a code from a family namer, else the base text.
inline std::string FamilyCodeText(std::string (*namer)(uint32_t), int32_t code, const TKvCustomMessage& base) {
  std::string name = namer(static_cast<uint32_t>(code));
  return name.empty() ? base.TKvCustomMessage::GetResultCodeText(code) : name;
}

// The enciphered variant of a plain family handler. It starts enciphering
// (nothing goes or is taken in clear without a cipher) and uses the session
// adapter of the config until the panel manager gives it another.
template <class TPlain>
class TPIDCryptedHandler : public TPlain {
 public:
  TPIDCryptedHandler(TPIDXXXX_Protocol_Config* config, uint16_t pid, const char* name)
      : TPlain(config), FName(name) {
    this->PID = pid;
    this->CurrentPID = pid;
    this->FCryptEnabled = true;
    this->FDumpPlain = false;
    if (config && config->CryptoAdapter) this->FCryptoAdapter = config->CryptoAdapter;
  }

  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override {
    const uint32_t r = TPlain::Prepare(stream, message);
    DebugLogFmt(FamilyTrace(this->PID), "%s.Prepare (PLAIN, %d bytes)", FName,
                static_cast<int32_t>(this->WorkStream().Size()));
    if (CodeFailed(r)) return r;
    const uint32_t e = this->EncryptPayload(&this->WorkStream());
    // The adapter answers with a count on success.
    if (!CodeFailed(e)) return platform::S_OK;
    this->WorkStream().Clear();
    return e;
  }

  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override {
    if (!stream) return E_CN_UNPACK_FAIL;
    DebugLogFmt(FamilyTrace(this->PID), "%s.Process: Crypted, %d bytes", FName, static_cast<int32_t>(stream->Size()));
    const uint32_t r = this->DecryptPayload(stream);
    if (CodeFailed(r)) {
      if (message) message->SetResultCode(static_cast<int32_t>(r));
      return r;
    }
    DebugLogFmt(FamilyTrace(this->PID), "%s.Process: Plain, %d bytes", FName, static_cast<int32_t>(stream->Size()));
    stream->SetPosition(0);
    return TPlain::Process(stream, message);
  }

 private:
  const char* FName;
};

}  // namespace netmoor
