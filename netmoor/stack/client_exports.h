// The network library's exported functions. Every result is a 32-bit result
// code (0 = success). Streams are the caller's: a push reads its message from
// position 0; a pop or event replaces the whole content (left at position 0).
// No exception leaves these functions.
#pragma once

#include <cstdint>

#include "platform/streams.h"

#define NETMOOR_EXPORT extern "C" __attribute__((visibility("default")))

NETMOOR_EXPORT uint32_t cn_manager_create(uint32_t ownerThreadId, uint32_t* managerId);
NETMOOR_EXPORT uint32_t cn_manager_delete(uint32_t managerId);
NETMOOR_EXPORT uint32_t cn_manager_push(uint32_t managerId, platform::TStream* stream);
NETMOOR_EXPORT uint32_t cn_manager_pop(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream);
NETMOOR_EXPORT uint32_t cn_manager_event(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream);
NETMOOR_EXPORT uint32_t cn_manager_debug(uint32_t managerId, uint32_t level, const char* text, uint32_t length);
NETMOOR_EXPORT uint32_t cn_manager_set_debug_level(uint32_t level);
