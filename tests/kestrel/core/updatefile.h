// An update file as the tests need one: a container written by the container
// class, a product block and the block's CRC-32 (spoilt on request).
#pragma once

#include <zlib.h>

#include <memory>
#include <string>

#include "ostrel/firmware/cuf.h"
#include "platform/streams.h"

namespace kestrel_test {

inline std::string UpdateFile(bool goodCrc = true, const std::string& block = "product block bytes\r\n") {
  ostrel::TFileCUF cuf;
  auto mem = std::make_unique<platform::TMemoryStream>();
  auto* raw = mem.get();
  if (!cuf.SaveToStream(std::move(mem), "p.CUF")) return {};
  std::string bytes(reinterpret_cast<const char*>(raw->Memory()), static_cast<size_t>(raw->Size()));
  cuf.Close();
  uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(block.data()), block.size()));
  if (!goodCrc) crc ^= 1;
  bytes += block;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(crc >> (8 * i));
  return bytes;
}

}  // namespace kestrel_test
