// The test controls of the fake update library (libFakeOstrel*.so). Beside
// the update library's own functions it exports these C functions, which a
// test looks up by name on the same handle.
#pragma once

#include <cstdint>

#include "ostrel/firmware/cnmodules.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/records.h"

// One scripted notification: sent with the update library's time-out and
// block flag, or posted.
struct TFakeNotification {
  uint32_t Msg;
  uintptr_t WParam;
  intptr_t LParam;
  uint8_t Posted;
};

extern "C" {
// Counts its own calls: 1 on the first call of each loaded instance.
typedef int32_t (*TFakeOstrelCounter)();
// Copies the call record ("Name(arg,...)" lines, oldest first, each ending in
// '\n') into buffer (at most size bytes, no terminator) and returns its full length.
typedef int32_t (*TFakeOstrelCallLog)(char* buffer, int32_t size);
typedef void (*TFakeOstrelClearLog)();
// The value the named function returns from now on (result bytes, Booleans,
// counts, HRESULTs; for UpdateGetFailure the failure code it reports).
typedef void (*TFakeOstrelSetResult)(const char* name, int32_t value);
// When the named function is next called, the worker thread delivers these
// notifications to the window given to UpdateInitialize, in order.
typedef void (*TFakeOstrelScript)(const char* trigger, const TFakeNotification* items, int32_t count);
// Waits until the worker has delivered everything scripted so far; false after timeoutMs.
typedef bool (*TFakeOstrelWaitDelivered)(uint32_t timeoutMs);
// Notifications delivered so far, and how many sent ones the host handled in time.
typedef int32_t (*TFakeOstrelDelivered)();
typedef int32_t (*TFakeOstrelHandled)();
// What the scan found: the scan result, the product and its interface module (null: unchanged).
typedef void (*TFakeOstrelSetScan)(const ostrel::TScanResult* result, const ostrel::TProductInfo* product,
                                   const ostrel::TProductInfo* face);
// The transfer's result list and the version question's product list (null: unchanged).
typedef void (*TFakeOstrelSetLists)(const ostrel::TProductInfoList* results, const ostrel::TProductInfoList* version);
// UpdateGetProductInfo gives a product with this serial number this family and product code.
typedef void (*TFakeOstrelSetProductCode)(const char* serial, uint8_t family, uint8_t product);
// The module list UpdateGetModuleList hands out (count 0: empty, which leaves the caller's list unchanged).
typedef void (*TFakeOstrelSetModuleList)(const ostrel::TCNModuleInfo* entries, int32_t count);
// UpdateGetProductInfo sets the keep-second-processor flag of a product with this serial number.
typedef void (*TFakeOstrelSetKeepSecondProcessor)(const char* serial);
// With 1 the match functions read the file: it matches when it begins with
// "CUF F=%.2X P=%.2X" (UpdateProductMatchCEF: "CEF ...") of the codes asked.
typedef void (*TFakeOstrelMatchByContent)(int32_t on);
}
