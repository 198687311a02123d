#include "kestrel/panelmodels/secure.h"

namespace kestrel {

void SecureWipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

void SecureWipe(std::string& text) {
  text.resize(text.capacity());
  SecureWipe(text.data(), text.size());
  text.clear();
}

void AssignSecret(std::string& target, const std::string& value) {
  if (&target == &value) return;
  SecureWipe(target);
  target = value;
}

}  // namespace kestrel
