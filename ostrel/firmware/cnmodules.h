// The modules of a site as the network library reports them: one entry per
// bus module record with a serial number. The update library fills its list
// from the network library's answer; the host copies it out
// (UpdateGetModuleList) into a list of its own, so both use this one
// definition.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel {

class TCNModuleInfo {
 public:
  // Bytes 0-3 zero, 4-7 the module's serial number as received.
  std::array<uint8_t, 8> Identity{};
  int32_t RecordNumber = -1;
  // Bytes 4-14 of the module's identity item.
  std::array<uint8_t, 11> ModuleData{};
  uint32_t Flags = 0;
  uint16_t Flags2 = 0;
  uint8_t Flags3 = 0;
  // The six-byte module identifier of a device's module table (its first
  // four bytes are also Identity bytes 4-7).
  std::array<uint8_t, 6> ModuleIdentifier{};

  void Assign(const TCNModuleInfo& other) { *this = other; }
  // The serial number as a 32-bit value (byte 4 lowest).
  uint32_t Serial() const {
    return uint32_t(Identity[4]) | uint32_t(Identity[5]) << 8 | uint32_t(Identity[6]) << 16 |
           uint32_t(Identity[7]) << 24;
  }
};

// Every access to the entries holds the list's lock; entries are copied,
// never shared, between lists.
class TCNModuleList {
 public:
  TCNModuleList() = default;
  ~TCNModuleList() = default;
  TCNModuleList(const TCNModuleList&) = delete;
  TCNModuleList& operator=(const TCNModuleList&) = delete;

  // Clears, then adds a copy of every entry of the other list and takes its
  // last request number. Nothing for nil.
  void Assign(const TCNModuleList* other);
  void Clear();
  int32_t GetCount();
  // A copy of entry i; false when out of range.
  bool GetItem(int32_t index, TCNModuleInfo& out);
  // The list takes the entry; nil gives -1.
  int32_t Add(std::unique_ptr<TCNModuleInfo> info);
  // The message number of the last read request built for the list (0 when
  // none was).
  uint32_t LastRequest();
  void SetLastRequest(uint32_t number);

 private:
  std::mutex FLock;
  std::vector<std::unique_ptr<TCNModuleInfo>> FItems;
  uint32_t FLastRequest = 0;
};

}  // namespace ostrel
