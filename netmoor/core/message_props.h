// Helpers for message classes with declared property tables.
#pragma once

#include <span>

#include "netmoor/core/persistent.h"

namespace netmoor {

// Copies the values of `props` (a class's own table) from source to dest;
// both are of that class. Object properties are not copied.
inline void CopyProperties(TKvPersistent& dest, const TKvPersistent& source, std::span<const TKvPropInfo> props) {
  for (const TKvPropInfo& p : props) {
    switch (p.Kind) {
      case TKvPropKind::String:
        p.SetStr(dest, p.GetStr(source));
        break;
      case TKvPropKind::DateTime:
        p.SetFloat(dest, p.GetFloat(source));
        break;
      case TKvPropKind::Object:
        break;
      default:
        p.SetOrd(dest, p.GetOrd(source));
        break;
    }
  }
}

}  // namespace netmoor

// Declares the default constructor and Assign of a message class.
#define KV_MSG_CTOR_ASSIGN(Cls) \
 public:                        \
  Cls();                        \
  void Assign(const ::netmoor::TKvPersistent& source) override;

// Defines Assign: the parent's, then this class's own properties.
#define KV_IMPLEMENT_ASSIGN(Cls, ParentCls)                                     \
  void Cls::Assign(const ::netmoor::TKvPersistent& source) {                    \
    ParentCls::Assign(source);                                                  \
    const auto* s = dynamic_cast<const Cls*>(&source);                          \
    if (s && s != this) ::netmoor::CopyProperties(*this, *s, OwnProperties()); \
  }

// Defines the class registration, Assign and the own property table of a
// message class (`M` names the class inside the table).
#define KV_IMPLEMENT_OWN_PROPERTIES(Cls, ParentCls, ...)                 \
  KV_IMPLEMENT_CLASS(Cls, ParentCls)                                     \
  KV_IMPLEMENT_ASSIGN(Cls, ParentCls)                                    \
  std::span<const ::netmoor::TKvPropInfo> Cls::OwnProperties() {         \
    using M = Cls;                                                       \
    static constexpr ::netmoor::TKvPropInfo props[] = {__VA_ARGS__};     \
    return props;                                                        \
  }

// The same with a default constructor that applies the defaults.
#define KV_IMPLEMENT_PROPS(Cls, ParentCls, ...)                            \
  KV_IMPLEMENT_OWN_PROPERTIES(Cls, ParentCls, __VA_ARGS__)                 \
  Cls::Cls() { ::netmoor::ApplyDefaults(*this, OwnProperties()); }
