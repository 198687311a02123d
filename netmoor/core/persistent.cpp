#include "netmoor/core/persistent.h"

#include <string>

#include "platform/lists.h"
#include "platform/sysutils.h"

namespace netmoor {

using platform::EReadError;
using platform::TValueType;

bool TKvClassInfo::InheritsFrom(const TKvClassInfo& other) const {
  for (const TKvClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

const TKvClassInfo& TKvPersistent::StaticClass() {
  static const TKvClassInfo info{"TPersistent", nullptr, nullptr,
                                 []() -> std::span<const TKvPropInfo> { return {}; }};
  return info;
}

void TKvPersistent::Assign(const TKvPersistent& source) {
  throw platform::EConvertError("Cannot assign a " + std::string(source.ClassName()) + " to a " +
                                std::string(ClassName()));
}

void ApplyDefaults(TKvPersistent& obj, std::span<const TKvPropInfo> props) {
  for (const TKvPropInfo& p : props) {
    if (!p.HasDefault) continue;
    if (p.SetOrd) p.SetOrd(obj, p.OrdDefault);
    else if (p.SetFloat) p.SetFloat(obj, p.FloatDefault);
    else if (p.SetStr) p.SetStr(obj, std::string(p.StrDefault));
  }
}

const TKvPropInfo* FindProperty(const TKvClassInfo& cls, std::string_view name) {
  for (const TKvClassInfo* c = &cls; c; c = c->Parent)
    for (const TKvPropInfo& p : c->OwnProperties())
      if (platform::SameText(p.Name, name)) return &p;
  return nullptr;
}

TKvNestingGuard::TKvNestingGuard(TKvReader& reader) : FReader(reader) {
  if (++FReader.Nesting > TKvReader::kMaxNesting) {
    --FReader.Nesting;
    throw EReadError(platform::SInvalidStreamFormat);
  }
}

// ---- Writing ----------------------------------------------------------------

namespace {

void WriteEntries(TKvWriter& w, const TKvPersistent& obj, const std::string& prefix);

void WriteName(TKvWriter& w, const std::string& prefix, std::string_view name) {
  if (prefix.empty()) w.WriteStr(name);
  else w.WriteStr(prefix + std::string(name));
}

void WriteProperty(TKvWriter& w, const TKvPersistent& obj, const TKvPropInfo& p, const std::string& prefix) {
  switch (p.Kind) {
    case TKvPropKind::Integer:
    case TKvPropKind::Cardinal:
    case TKvPropKind::Byte:
    case TKvPropKind::Word:
      WriteName(w, prefix, p.Name);
      w.WriteInteger(static_cast<int32_t>(static_cast<uint32_t>(p.GetOrd(obj))));
      break;
    case TKvPropKind::Int64:
      WriteName(w, prefix, p.Name);
      w.WriteInt64(p.GetOrd(obj));
      break;
    case TKvPropKind::Boolean:
      WriteName(w, prefix, p.Name);
      w.WriteBoolean(p.GetOrd(obj) != 0);
      break;
    case TKvPropKind::Enum: {
      const int64_t v = p.GetOrd(obj);
      if (v < 0 || v >= static_cast<int64_t>(p.Names.size()))
        throw platform::EWriteError(platform::SInvalidPropertyValue);
      WriteName(w, prefix, p.Name);
      w.WriteIdent(p.Names[static_cast<size_t>(v)]);
      break;
    }
    case TKvPropKind::Set: {
      const uint64_t bits = static_cast<uint64_t>(p.GetOrd(obj));
      std::vector<std::string_view> names;
      for (size_t i = 0; i < p.Names.size() && i < 64; ++i)
        if (bits & (uint64_t{1} << i)) names.push_back(p.Names[i]);
      WriteName(w, prefix, p.Name);
      w.WriteSet(names);
      break;
    }
    case TKvPropKind::DateTime: {
      const double v = p.GetFloat(obj);
      if (v == 0) break;
      WriteName(w, prefix, p.Name);
      w.WriteDate(v);
      break;
    }
    case TKvPropKind::String: {
      const std::string& v = p.GetStr(obj);
      if (v.empty()) break;
      WriteName(w, prefix, p.Name);
      w.WriteStringProperty(v);
      break;
    }
    case TKvPropKind::Object: {
      const TKvPersistent* sub = p.GetObj(obj);
      if (!sub) {
        WriteName(w, prefix, p.Name);
        w.WriteValue(TValueType::vaNil);
      } else if (const auto* coll = dynamic_cast<const TKvCollection*>(sub)) {
        WriteName(w, prefix, p.Name);
        coll->WriteItems(w);
      } else {
        WriteEntries(w, *sub, prefix + std::string(p.Name) + ".");
      }
      break;
    }
  }
}

void WriteEntries(TKvWriter& w, const TKvPersistent& obj, const std::string& prefix) {
  std::vector<const TKvClassInfo*> chain;
  for (const TKvClassInfo* c = &obj.ClassType(); c; c = c->Parent) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TKvPropInfo& p : (*it)->OwnProperties()) WriteProperty(w, obj, p, prefix);
  obj.WriteDefinedProperties(w);
}

// ---- Reading ----------------------------------------------------------------

bool IsIntegerTag(TValueType t) {
  return t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32;
}

[[noreturn]] void InvalidValue() { throw EReadError(platform::SInvalidPropertyValue); }

int64_t NameIndex(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (platform::SameText(names[i], name)) return static_cast<int64_t>(i);
  InvalidValue();
}

void ReadValueInto(TKvReader& r, TKvPersistent& obj, const TKvPropInfo& p) {
  switch (p.Kind) {
    case TKvPropKind::Integer:
    case TKvPropKind::Cardinal:
    case TKvPropKind::Byte:
    case TKvPropKind::Word:
    {
      const int32_t v = r.ReadInteger();
      p.SetOrd(obj, p.Kind == TKvPropKind::Integer ? int64_t{v} : int64_t{static_cast<uint32_t>(v)});
      break;
    }
    case TKvPropKind::Int64:
      p.SetOrd(obj, r.ReadInt64());
      break;
    case TKvPropKind::Boolean:
      p.SetOrd(obj, r.ReadBoolean() ? 1 : 0);
      break;
    case TKvPropKind::Enum:
      if (r.NextValue() != TValueType::vaIdent) InvalidValue();
      p.SetOrd(obj, NameIndex(p.Names, r.ReadIdent()));
      break;
    case TKvPropKind::Set: {
      int64_t bits = 0;
      for (const std::string& n : r.ReadSet()) {
        const int64_t i = NameIndex(p.Names, n);
        if (i < 64) bits |= int64_t{1} << i;
      }
      p.SetOrd(obj, bits);
      break;
    }
    case TKvPropKind::DateTime:
      p.SetFloat(obj, r.ReadDate());
      break;
    case TKvPropKind::String:
      p.SetStr(obj, r.ReadString());
      break;
    case TKvPropKind::Object: {
      TKvPersistent* sub = p.GetObj(obj);
      const TValueType tag = r.NextValue();
      if (tag == TValueType::vaNil) {
        r.ReadValue();
      } else if (auto* coll = dynamic_cast<TKvCollection*>(sub); coll && tag == TValueType::vaCollection) {
        coll->ReadItems(r);
      } else {
        InvalidValue();
      }
      break;
    }
  }
}

void ReadEntry(TKvReader& r, TKvPersistent& obj, std::string_view name, const std::string& fullName) {
  const size_t dot = name.find('.');
  const TKvPropInfo* p = FindProperty(obj.ClassType(), name.substr(0, dot));
  if (dot != std::string_view::npos) {
    TKvPersistent* sub = (p && p->Kind == TKvPropKind::Object) ? p->GetObj(obj) : nullptr;
    if (!sub || dynamic_cast<TKvCollection*>(sub))
      throw EReadError("Property " + fullName + " does not exist");
    ReadEntry(r, *sub, name.substr(dot + 1), fullName);
    return;
  }
  if (p) {
    try {
      ReadValueInto(r, obj, *p);
    } catch (const platform::EConvertError&) {
      throw EReadError(platform::SInvalidPropertyValue);
    }
  } else if (!obj.ReadDefinedProperty(name, r)) {
    throw EReadError("Property " + fullName + " does not exist");
  }
}

}  // namespace

void WritePropertyEntries(TKvWriter& writer, const TKvPersistent& obj) { WriteEntries(writer, obj, {}); }

void WriteProperties(TKvWriter& writer, const TKvPersistent& obj) {
  writer.WriteListBegin();
  WritePropertyEntries(writer, obj);
  writer.WriteListEnd();
}

void ReadPropertyEntries(TKvReader& reader, TKvPersistent& obj) {
  TKvNestingGuard guard(reader);
  while (!reader.EndOfList()) {
    const std::string name = reader.ReadStr();
    ReadEntry(reader, obj, name, name);
  }
  reader.ReadListEnd();
}

void ReadProperties(TKvReader& reader, TKvPersistent& obj) {
  reader.ReadListBegin();
  ReadPropertyEntries(reader, obj);
}

// ---- Collections ------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvCollectionItem, TKvPersistent)
KV_IMPLEMENT_CLASS_NOPROPS(TKvCollectionStreamItem, TKvCollectionItem)
KV_IMPLEMENT_CLASS_NOPROPS(TKvCollection, TKvPersistent)

int32_t TKvCollectionItem::Index() const {
  if (!FCollection) return -1;
  for (int32_t i = 0; i < FCollection->Count(); ++i)
    if (FCollection->Items(i) == this) return i;
  return -1;
}

TKvCollectionStreamItem::TKvCollectionStreamItem() : FItemData(std::make_unique<platform::TMemoryStream>()) {}
TKvCollectionStreamItem::~TKvCollectionStreamItem() = default;

void TKvCollectionStreamItem::Assign(const TKvPersistent& source) {
  const auto* src = dynamic_cast<const TKvCollectionStreamItem*>(&source);
  if (!src) {
    TKvCollectionItem::Assign(source);
    return;
  }
  if (src == this) return;
  FItemData->Clear();
  auto& data = const_cast<platform::TMemoryStream&>(src->ItemData());
  if (data.Size() > 0) {
    FItemData->WriteBuffer(data.Memory(), static_cast<int32_t>(data.Size()));
    FItemData->SetPosition(0);
  }
}

void TKvCollectionStreamItem::WriteDefinedProperties(TKvWriter& writer) const {
  auto& data = const_cast<platform::TMemoryStream&>(*FItemData);
  const int64_t size = data.Size();
  if (size > 0x7FFFFFFB) throw platform::EWriteError("Stream write error");
  writer.WriteStr("#01");
  writer.WriteValue(TValueType::vaBinary);
  const uint32_t blockLen = static_cast<uint32_t>(size) + 4;
  uint8_t hdr[8];
  for (int i = 0; i < 4; ++i) hdr[i] = static_cast<uint8_t>(blockLen >> (8 * i));
  for (int i = 0; i < 4; ++i) hdr[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * i));
  writer.Write(hdr, 8);
  writer.Write(data.Memory(), size);
}

bool TKvCollectionStreamItem::ReadDefinedProperty(std::string_view name, TKvReader& reader) {
  if (name != "#01") return false;
  if (reader.ReadValue() != TValueType::vaBinary) InvalidValue();
  const uint32_t blockLen = reader.ReadLength();
  if (blockLen < 4) throw EReadError(platform::SReadError);
  const uint32_t size = reader.ReadLength();
  if (size > blockLen - 4) throw EReadError(platform::SReadError);
  FItemData->Clear();
  FItemData->SetSize(size);
  reader.Read(FItemData->Memory(), size);
  FItemData->SetPosition(0);
  reader.SetPosition(reader.Position() + (blockLen - 4 - size));
  return true;
}

TKvCollection::TKvCollection(const TKvClassInfo& itemClass) : FItemClass(&itemClass) {}
TKvCollection::~TKvCollection() = default;

TKvCollectionItem* TKvCollection::Items(int32_t index) const {
  platform::detail::CheckIndex(index, FItems.size());
  return FItems[static_cast<size_t>(index)].get();
}

TKvCollectionItem* TKvCollection::Add() {
  std::unique_ptr<TKvPersistent> obj = FItemClass->Create ? FItemClass->Create() : nullptr;
  auto* item = dynamic_cast<TKvCollectionItem*>(obj.get());
  if (!item) throw platform::EListError("Invalid collection item class");
  obj.release();
  item->FCollection = this;
  FItems.emplace_back(item);
  return item;
}

void TKvCollection::Delete(int32_t index) {
  platform::detail::CheckIndex(index, FItems.size());
  FItems.erase(FItems.begin() + index);
}

void TKvCollection::Clear() { FItems.clear(); }

void TKvCollection::Assign(const TKvPersistent& source) {
  const auto* src = dynamic_cast<const TKvCollection*>(&source);
  if (!src) {
    TKvPersistent::Assign(source);
    return;
  }
  if (src == this) return;
  Clear();
  for (const auto& item : src->FItems) Add()->Assign(*item);
}

void TKvCollection::WriteItems(TKvWriter& writer) const {
  writer.WriteValue(TValueType::vaCollection);
  for (const auto& item : FItems) {
    writer.WriteListBegin();
    WritePropertyEntries(writer, *item);
    writer.WriteListEnd();
  }
  writer.WriteListEnd();
}

void TKvCollection::ReadItems(TKvReader& reader) {
  if (reader.ReadValue() != TValueType::vaCollection) InvalidValue();
  Clear();
  while (!reader.EndOfList()) {
    if (IsIntegerTag(reader.NextValue())) reader.ReadInteger();  // optional order index
    reader.ReadListBegin();
    ReadPropertyEntries(reader, *Add());
  }
  reader.ReadListEnd();
}

}  // namespace netmoor
