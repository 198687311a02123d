// The test controls of the fake panel communication library
// (libFakeQuillon*.so): the same controls as the fake update library's
// (fakeostrel.h) under the prefix FakeQuillon, and a few of its own.
#pragma once

#include <cstdint>

#include "tests/kestrel/fakes/fakeostrel.h"

extern "C" {
typedef int32_t (*TFakeQuillonCallLog)(char* buffer, int32_t size);
typedef void (*TFakeQuillonClearLog)();
typedef void (*TFakeQuillonSetResult)(const char* name, int32_t value);
typedef void (*TFakeQuillonScript)(const char* trigger, const TFakeNotification* items, int32_t count);
typedef bool (*TFakeQuillonWaitDelivered)(uint32_t timeoutMs);
typedef int32_t (*TFakeQuillonDelivered)();
// The worker posts these to the window named by the last ReferenceHandle, now.
typedef void (*TFakeQuillonPost)(const TFakeNotification* items, int32_t count);
// A text the fake answers with: "SerialNo" (Quillon_GetPanelSerialNo),
// "ReadBack" (name=value lines Quillon_GetConnectionParams gives back over a
// copy of the last list it was handed; "-" alone gives an empty list),
// "Container" (hexadecimal bytes written into the serial-number container at
// each dial), "Records" (hexadecimal bytes Quillon_GetTransferedRecords
// appends).
typedef void (*TFakeQuillonSetText)(const char* name, const char* text);
// The text of the last list handed to Quillon_SetConnectionParams.
typedef int32_t (*TFakeQuillonLastParams)(char* buffer, int32_t size);
}
