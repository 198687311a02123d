// The library's instance table: 32 entries numbered 1 to 32, each empty or
// owning one communication instance, under one library-wide lock that is held
// only around reads and writes of the table.
#pragma once

#include <cstdint>

#include "quillon/core/quillon_instance.h"

namespace quillon {

inline constexpr int32_t MaxQuillonInstances = 32;

// The lowest empty number, 0 when all are taken.
uint8_t GetNextQuillonNo();
// False when the number is outside 1..32 or taken, or construction failed.
bool CreateQuillonInstance(uint8_t number, uint8_t* modemSetup, void* application);
// False when the number held no instance.
bool DestroyQuillonInstance(uint8_t number);
// The instance of a number (null outside 1..32 or for an empty entry).
TQuillon* FindQuillon(uint8_t number);
// Its communicator, or null.
TKvCustomCommunicator* FindCommunicator(uint8_t number);
// Frees every instance (the library's unload).
void DestroyAllQuillonInstances();

}  // namespace quillon
