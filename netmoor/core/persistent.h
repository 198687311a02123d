// Persistent objects with declared property tables: the stand-in for published
// properties. Each class lists its own properties (name, kind, accessor,
// default), one line each; the streaming walks the tables of the class and its
// ancestors, ancestors first, in declaration order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/filer.h"

namespace netmoor {

class TKvPersistent;
class TKvReader;
class TKvWriter;

enum class TKvPropKind : uint8_t {
  Integer,   // int32_t
  Cardinal,  // uint32_t
  Byte,      // uint8_t
  Word,      // uint16_t
  Int64,     // int64_t
  Boolean,   // bool
  Enum,      // ordinal with names
  Set,       // bit set with names, lowest bit first
  DateTime,  // double, days; omitted when 0
  String,    // CP1252 text; omitted when empty
  Object,    // owned persistent object (collection, nested object or nil)
};

struct TKvPropInfo {
  std::string_view Name;
  TKvPropKind Kind;
  std::span<const std::string_view> Names{};  // Enum and Set
  int64_t (*GetOrd)(const TKvPersistent&) = nullptr;
  void (*SetOrd)(TKvPersistent&, int64_t) = nullptr;
  double (*GetFloat)(const TKvPersistent&) = nullptr;
  void (*SetFloat)(TKvPersistent&, double) = nullptr;
  const std::string& (*GetStr)(const TKvPersistent&) = nullptr;
  void (*SetStr)(TKvPersistent&, const std::string&) = nullptr;
  TKvPersistent* (*GetObj)(const TKvPersistent&) = nullptr;
  // The constructor's value (ApplyDefaults); false when it is computed.
  bool HasDefault = false;
  int64_t OrdDefault = 0;
  double FloatDefault = 0;
  std::string_view StrDefault{};
};

using TKvCreateFunc = std::unique_ptr<TKvPersistent> (*)();

// A class reference: name, parent, virtual constructor, own properties.
struct TKvClassInfo {
  std::string_view Name;
  const TKvClassInfo* Parent;
  TKvCreateFunc Create;  // nullptr for a class that cannot be created
  std::span<const TKvPropInfo> (*OwnProperties)();
  bool InheritsFrom(const TKvClassInfo& other) const;
};

// Root of the persistent classes.
class TKvPersistent {
 public:
  TKvPersistent() = default;
  TKvPersistent(const TKvPersistent&) = delete;
  TKvPersistent& operator=(const TKvPersistent&) = delete;
  virtual ~TKvPersistent() = default;

  static const TKvClassInfo& StaticClass();
  virtual const TKvClassInfo& ClassType() const { return StaticClass(); }
  std::string_view ClassName() const { return ClassType().Name; }
  bool InheritsFrom(const TKvClassInfo& cls) const { return ClassType().InheritsFrom(cls); }

  // Copies from source; the root raises EConvertError "Cannot assign a %s to a %s".
  virtual void Assign(const TKvPersistent& source);
  // Binary properties the class defines, written after its published ones.
  virtual void WriteDefinedProperties(TKvWriter&) const {}
  // Reads a defined property by name; false when the class has none of it.
  virtual bool ReadDefinedProperty(std::string_view, TKvReader&) { return false; }
};

template <class C>
std::unique_ptr<TKvPersistent> KvCreateInstance() {
  return std::make_unique<C>();
}

// Declares the class reference and the property table of a class.
#define KV_DECLARE_CLASS(Cls)                                                     \
 public:                                                                          \
  static const ::netmoor::TKvClassInfo& StaticClass();                            \
  const ::netmoor::TKvClassInfo& ClassType() const override { return StaticClass(); } \
  static std::span<const ::netmoor::TKvPropInfo> OwnProperties();                 \
                                                                                  \
 private:

// Defines the class reference; OwnProperties is defined separately.
#define KV_IMPLEMENT_CLASS(Cls, ParentCls)                                                         \
  const ::netmoor::TKvClassInfo& Cls::StaticClass() {                                              \
    static const ::netmoor::TKvClassInfo info{#Cls, &ParentCls::StaticClass(),                     \
                                              &::netmoor::KvCreateInstance<Cls>, &Cls::OwnProperties}; \
    return info;                                                                                   \
  }

// A class without properties of its own.
#define KV_IMPLEMENT_CLASS_NOPROPS(Cls, ParentCls)                             \
  KV_IMPLEMENT_CLASS(Cls, ParentCls)                                           \
  std::span<const ::netmoor::TKvPropInfo> Cls::OwnProperties() { return {}; }

// ---- Property table entries ---------------------------------------------

namespace detail {

template <class>
struct KvMember;
template <class C, class T>
struct KvMember<T C::*> {
  using Class = C;
  using Type = T;
};
template <auto M>
using KvClassOf = typename KvMember<decltype(M)>::Class;
template <auto M>
using KvTypeOf = typename KvMember<decltype(M)>::Type;

template <auto M>
int64_t GetOrd(const TKvPersistent& o) {
  return static_cast<int64_t>(static_cast<const KvClassOf<M>&>(o).*M);
}
template <auto M>
void SetOrd(TKvPersistent& o, int64_t v) {
  static_cast<KvClassOf<M>&>(o).*M = static_cast<KvTypeOf<M>>(v);
}
template <auto M>
double GetFloat(const TKvPersistent& o) {
  return static_cast<const KvClassOf<M>&>(o).*M;
}
template <auto M>
void SetFloat(TKvPersistent& o, double v) {
  static_cast<KvClassOf<M>&>(o).*M = v;
}
template <auto M>
const std::string& GetStr(const TKvPersistent& o) {
  return static_cast<const KvClassOf<M>&>(o).*M;
}
template <auto M>
void SetStr(TKvPersistent& o, const std::string& v) {
  static_cast<KvClassOf<M>&>(o).*M = v;
}
template <auto M, auto Setter>
void SetStrVia(TKvPersistent& o, const std::string& v) {
  (static_cast<KvClassOf<M>&>(o).*Setter)(v);
}
template <auto M>
TKvPersistent* GetObj(const TKvPersistent& o) {
  return const_cast<TKvPersistent*>(static_cast<const TKvPersistent*>(
      (static_cast<const KvClassOf<M>&>(o).*M).get()));
}

template <class T>
constexpr TKvPropKind OrdKind() {
  if constexpr (std::is_same_v<T, bool>) return TKvPropKind::Boolean;
  else if constexpr (std::is_same_v<T, int32_t>) return TKvPropKind::Integer;
  else if constexpr (std::is_same_v<T, uint32_t>) return TKvPropKind::Cardinal;
  else if constexpr (std::is_same_v<T, uint8_t>) return TKvPropKind::Byte;
  else if constexpr (std::is_same_v<T, uint16_t>) return TKvPropKind::Word;
  else {
    static_assert(std::is_same_v<T, int64_t>, "unsupported ordinal property type");
    return TKvPropKind::Int64;
  }
}

}  // namespace detail

// Integer, Cardinal, Byte, Word, Int64 or Boolean field, with its default.
template <auto M>
constexpr TKvPropInfo KvProp(std::string_view name, int64_t def) {
  TKvPropInfo p{name, detail::OrdKind<detail::KvTypeOf<M>>()};
  p.GetOrd = &detail::GetOrd<M>;
  p.SetOrd = &detail::SetOrd<M>;
  p.HasDefault = true;
  p.OrdDefault = def;
  return p;
}
// The same with a computed default.
template <auto M>
constexpr TKvPropInfo KvProp(std::string_view name) {
  TKvPropInfo p = KvProp<M>(name, 0);
  p.HasDefault = false;
  return p;
}
// Enumeration (any integral or enum field) with its value names.
template <auto M>
constexpr TKvPropInfo KvEnumProp(std::string_view name, std::span<const std::string_view> names, int64_t def) {
  TKvPropInfo p{name, TKvPropKind::Enum, names};
  p.GetOrd = &detail::GetOrd<M>;
  p.SetOrd = &detail::SetOrd<M>;
  p.HasDefault = true;
  p.OrdDefault = def;
  return p;
}
// Set held as a bit mask; names[i] names bit i.
template <auto M>
constexpr TKvPropInfo KvSetProp(std::string_view name, std::span<const std::string_view> names, int64_t def) {
  TKvPropInfo p = KvEnumProp<M>(name, names, def);
  p.Kind = TKvPropKind::Set;
  return p;
}
template <auto M>
constexpr TKvPropInfo KvDateProp(std::string_view name, double def) {
  TKvPropInfo p{name, TKvPropKind::DateTime};
  p.GetFloat = &detail::GetFloat<M>;
  p.SetFloat = &detail::SetFloat<M>;
  p.HasDefault = true;
  p.FloatDefault = def;
  return p;
}
template <auto M>
constexpr TKvPropInfo KvDateProp(std::string_view name) {
  TKvPropInfo p = KvDateProp<M>(name, 0);
  p.HasDefault = false;
  return p;
}
template <auto M>
constexpr TKvPropInfo KvStrProp(std::string_view name, std::string_view def) {
  TKvPropInfo p{name, TKvPropKind::String};
  p.GetStr = &detail::GetStr<M>;
  p.SetStr = &detail::SetStr<M>;
  p.HasDefault = true;
  p.StrDefault = def;
  return p;
}
// String field written through a setter; its default is computed.
template <auto M, auto Setter>
constexpr TKvPropInfo KvStrProp(std::string_view name) {
  TKvPropInfo p{name, TKvPropKind::String};
  p.GetStr = &detail::GetStr<M>;
  p.SetStr = &detail::SetStrVia<M, Setter>;
  return p;
}
// Owned object held in a std::unique_ptr field.
template <auto M>
constexpr TKvPropInfo KvObjProp(std::string_view name) {
  TKvPropInfo p{name, TKvPropKind::Object};
  p.GetObj = &detail::GetObj<M>;
  return p;
}

// Sets every property of the table that has a constant default.
void ApplyDefaults(TKvPersistent& obj, std::span<const TKvPropInfo> props);
// The property of that name (ignoring case) in the class or an ancestor.
const TKvPropInfo* FindProperty(const TKvClassInfo& cls, std::string_view name);

// ---- Reader and writer ----------------------------------------------------

class TKvWriter : public platform::TWriter {
 public:
  using TWriter::TWriter;
};

class TKvReader : public platform::TReader {
 public:
  using TReader::TReader;
  // Nesting of property lists (batches, collections); deeper input is refused.
  static constexpr int kMaxNesting = 32;
  int Nesting = 0;
};

// Guards one level of nesting; raises EReadError "Invalid stream format"
// beyond TKvReader::kMaxNesting.
class TKvNestingGuard {
 public:
  explicit TKvNestingGuard(TKvReader& reader);
  ~TKvNestingGuard() { --FReader.Nesting; }
  TKvNestingGuard(const TKvNestingGuard&) = delete;
  TKvNestingGuard& operator=(const TKvNestingGuard&) = delete;

 private:
  TKvReader& FReader;
};

// vaList, the entries, vaNull.
void WriteProperties(TKvWriter& writer, const TKvPersistent& obj);
// Entries only: published properties (ancestors first), then defined ones.
void WritePropertyEntries(TKvWriter& writer, const TKvPersistent& obj);
void ReadProperties(TKvReader& reader, TKvPersistent& obj);
// Entries up to and including the closing vaNull. An unknown name raises
// EReadError "Property %s does not exist", a wrong tag "Invalid property value".
void ReadPropertyEntries(TKvReader& reader, TKvPersistent& obj);

// ---- Collections ------------------------------------------------------------

class TKvCollection;

class TKvCollectionItem : public TKvPersistent {
  KV_DECLARE_CLASS(TKvCollectionItem)
 public:
  TKvCollectionItem() = default;
  TKvCollection* Collection() const { return FCollection; }
  int32_t Index() const;

 private:
  friend class TKvCollection;
  TKvCollection* FCollection = nullptr;
};

// A collection item that owns a block of bytes, carried as the defined binary
// property "#01" (its 4-byte size, then the bytes).
class TKvCollectionStreamItem : public TKvCollectionItem {
  KV_DECLARE_CLASS(TKvCollectionStreamItem)
 public:
  TKvCollectionStreamItem();
  ~TKvCollectionStreamItem() override;
  platform::TMemoryStream& ItemData() { return *FItemData; }
  const platform::TMemoryStream& ItemData() const { return *FItemData; }
  void Assign(const TKvPersistent& source) override;
  void WriteDefinedProperties(TKvWriter& writer) const override;
  bool ReadDefinedProperty(std::string_view name, TKvReader& reader) override;

 private:
  std::unique_ptr<platform::TMemoryStream> FItemData;
};

class TKvCollection : public TKvPersistent {
  KV_DECLARE_CLASS(TKvCollection)
 public:
  explicit TKvCollection(const TKvClassInfo& itemClass = TKvCollectionItem::StaticClass());
  ~TKvCollection() override;

  const TKvClassInfo& ItemClass() const { return *FItemClass; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  TKvCollectionItem* Items(int32_t index) const;
  // A new item of the item class, appended.
  virtual TKvCollectionItem* Add();
  void Delete(int32_t index);
  void Clear();
  // From another collection: empties this one, then one assigned item per source item.
  void Assign(const TKvPersistent& source) override;

  // vaCollection, per item vaList + entries + vaNull, then vaNull.
  void WriteItems(TKvWriter& writer) const;
  void ReadItems(TKvReader& reader);

 private:
  friend class TKvCollectionItem;
  const TKvClassInfo* FItemClass;
  std::vector<std::unique_ptr<TKvCollectionItem>> FItems;
};

}  // namespace netmoor
