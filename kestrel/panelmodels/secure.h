// Wiping of buffers and texts that held codes, passwords or card numbers.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel {

// Overwrites the bytes with zeros in a way the compiler keeps.
void SecureWipe(void* data, size_t size);
// Zeros the text's characters (and its whole buffer), then empties it.
void SecureWipe(std::string& text);
// Wipes `target` before it takes `value`, so the old text leaves no copy behind.
void AssignSecret(std::string& target, const std::string& value);

}  // namespace kestrel
