// Small growable arrays whose size is set explicitly, with checked element
// access and deletion of a run: the byte array, and the COM-port array of a
// multi-serial update.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrel {

// The array's storage and its checks; TElement is a plain integer type.
// Failures raise platform::Exception: "TDynamicByteArray index out of bounds"
// (the array is unchanged) and "TDynamicByteArray out of memory" (the size
// stays as it was).
template <class TElement>
class TDynamicArray {
 public:
  TDynamicArray() = default;
  TDynamicArray(const TDynamicArray&) = delete;
  TDynamicArray& operator=(const TDynamicArray&) = delete;

  uint32_t Size() const { return FSize; }
  TElement Get(uint32_t index) const;
  void Set(uint32_t index, TElement value);
  // Keeps the first min(old, new) elements; elements added at the end are 0.
  // Size 0 releases the storage.
  void SetSize(uint32_t newSize);
  // Removes count elements from index on.
  void Delete(uint32_t index, uint32_t count);

 protected:
  std::unique_ptr<TElement[]> FData;
  uint32_t FSize = 0;
};

extern template class TDynamicArray<uint8_t>;
extern template class TDynamicArray<uint16_t>;

class TDynamicByteArray : public TDynamicArray<uint8_t> {
 public:
  uint8_t GetByte(uint32_t index) const { return Get(index); }
  void SetByte(uint32_t index, uint8_t value) { Set(index, value); }
};

// COM port numbers of a multi-serial update. Ports go up to 256, so each
// element is 16 bits wide (a byte would turn COM256 into 0, "Automatic").
class TCOMPortArray : public TDynamicArray<uint16_t> {
 public:
  uint16_t GetPort(uint32_t index) const { return Get(index); }
  void SetPort(uint32_t index, uint16_t port) { Set(index, port); }
  // The index of the first element equal to port, -1 when there is none.
  int32_t IndexOfPort(uint16_t port) const;
};

}  // namespace kestrel
