// The registry of persistent classes: one table per library instance, looked
// up by class name ignoring case. The library's own message classes are in it
// from the first use.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "netmoor/core/persistent.h"

namespace netmoor {

// Registers the class and each of its ancestors not registered yet (the root
// persistent class excluded). Registering a class again changes nothing;
// another class under a name already taken raises EFilerError
// "A class named %s already exists".
void RegisterClass(const TKvClassInfo& cls);
void RegisterClasses(std::span<const TKvClassInfo* const> classes);
// The registered class of that name, nullptr when unknown.
const TKvClassInfo* GetClass(std::string_view name);
// A new instance of the registered class of that name; nullptr when unknown
// or when the class cannot be created.
std::unique_ptr<TKvPersistent> CreateRegisteredObject(std::string_view name);

}  // namespace netmoor
