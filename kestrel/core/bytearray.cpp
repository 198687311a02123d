#include "kestrel/core/bytearray.h"

#include <algorithm>
#include <new>

#include "platform/exception.h"

namespace kestrel {

namespace {

[[noreturn]] void OutOfBounds() { throw platform::Exception("TDynamicByteArray index out of bounds"); }

}  // namespace

template <class TElement>
TElement TDynamicArray<TElement>::Get(uint32_t index) const {
  if (index >= FSize) OutOfBounds();
  return FData[index];
}

template <class TElement>
void TDynamicArray<TElement>::Set(uint32_t index, TElement value) {
  if (index >= FSize) OutOfBounds();
  FData[index] = value;
}

template <class TElement>
void TDynamicArray<TElement>::SetSize(uint32_t newSize) {
  if (newSize == FSize) return;
  if (newSize == 0) {
    FData.reset();
    FSize = 0;
    return;
  }
  std::unique_ptr<TElement[]> data(new (std::nothrow) TElement[newSize]());
  if (!data) throw platform::Exception("TDynamicByteArray out of memory");
  std::copy_n(FData.get(), std::min(FSize, newSize), data.get());
  FData = std::move(data);
  FSize = newSize;
}

template <class TElement>
void TDynamicArray<TElement>::Delete(uint32_t index, uint32_t count) {
  // 64-bit sum: a huge count must not wrap round into range.
  if (index >= FSize || uint64_t(index) + count > FSize) OutOfBounds();
  std::copy(FData.get() + index + count, FData.get() + FSize, FData.get() + index);
  SetSize(FSize - count);
}

template class TDynamicArray<uint8_t>;
template class TDynamicArray<uint16_t>;

int32_t TCOMPortArray::IndexOfPort(uint16_t port) const {
  for (uint32_t i = 0; i < FSize; ++i)
    if (FData[i] == port) return int32_t(i);
  return -1;
}

}  // namespace kestrel
