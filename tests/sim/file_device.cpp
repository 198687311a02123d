/*
 * Answers file requests and boot-loader packets from an in-memory map of named files. FileRequest
 * reads the fields in wire order through a reader whose failure flag sticks, checks them, and
 * builds answers low byte first behind a three-byte head. Opening a file hands out a handle that
 * later reads, writes and closes look up. BootRequest checks a whole packet and consults the same
 * files for its result. One mutex guards the files, handles and fault settings.
 */
#include "sim/file_device.h"

#include <algorithm>

namespace sim {

namespace {

// Reads a request from its start; `ok` turns false when it runs short.
struct TReader {
  const Bytes& b;
  size_t pos = 0;
  bool ok = true;
  // Past the end it gives 0 and clears ok for good, so a caller can read all its fields and test
  // ok once.
  uint8_t U8() {
    if (pos + 1 > b.size()) return ok = false, 0;
    return b[pos++];
  }
  uint16_t U16() {
    // The low byte is read in its own statement because the order of two calls inside one
    // expression is not fixed; bytes 34 12 give 0x1234.
    const uint16_t lo = U8();
    return static_cast<uint16_t>(lo | U8() << 8);
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  std::string Name() {
    const size_t n = U8();
    if (!ok || pos + n > b.size()) return ok = false, std::string();
    std::string s(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
    pos += n;
    return s;
  }
  Bytes Rest() {
    Bytes r(b.begin() + static_cast<long>(std::min(pos, b.size())), b.end());
    pos = b.size();
    return r;
  }
};

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutName(Bytes& b, const std::string& s) {
  b.push_back(static_cast<uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Also the answer to a short request or an unknown handle, not just to a missing file.
constexpr uint8_t kUnknownFile = 0x81;
constexpr uint8_t kOverflow = 0x83;
constexpr uint8_t kRights = 0x86;
constexpr uint8_t kBusy = 0x89;

// Writes data into the file at the address, growing it; false past its maximum.
bool Store(TFileDevice::TFile& f, uint32_t address, const Bytes& data) {
  // Summed in 64 bits so that an address near 0xFFFFFFFF cannot wrap to a small end and pass the
  // size check.
  const uint64_t end = uint64_t{address} + data.size();
  if (end > f.MaxSize) return false;
  // A gap reads as 0xFF: 4 bytes written at 16 into an 8-byte file make it 20 long, with 8 to 15
  // filled. A write inside the file never shortens it.
  if (f.Data.size() < end) f.Data.resize(static_cast<size_t>(end), 0xFF);
  std::copy(data.begin(), data.end(), f.Data.begin() + address);
  return true;
}

}  // namespace

// Takes no lock, so the handlers can call it while they hold FLock. Bit 7 marks an answer: command
// 0x03 comes back as 0x83.
Bytes TFileDevice::Answer(uint8_t command, uint8_t transaction, uint8_t result) {
  return Bytes{static_cast<uint8_t>(command | 0x80), transaction, result};
}

TFileDevice::TReply TFileDevice::FileRequest(const Bytes& request) {
  std::lock_guard g(FLock);
  TReply reply;
  TReader r{request};
  const uint8_t command = r.U8();
  const uint8_t tid = r.U8();
  if (!r.ok) return reply;
  Bytes a = Answer(command, tid, 0);
  const auto refuse = [&](uint8_t result) {
    reply.Answers.push_back(Answer(command, tid, result));
    return reply;
  };
  switch (command) {
    case 0x00: {  // list: one name per entry, pages of FListPage entries
      std::vector<std::string> names;
      for (const auto& [name, file] : FFiles) names.push_back(name);
      const size_t page = FListPage > 0 ? static_cast<size_t>(FListPage) : std::max<size_t>(names.size(), 1);
      size_t start = 0;
      // Runs once even for an empty store, giving one answer with three zero counts. Five files in
      // pages of 2 give starts 0, 2, 4 with counts 2, 2, 1.
      do {
        const size_t count = std::min(page, names.size() - start);
        Bytes p = Answer(command, tid, 0);
        Put16(p, static_cast<uint32_t>(names.size()));
        Put16(p, static_cast<uint32_t>(start));
        Put16(p, static_cast<uint32_t>(count));
        // Each entry: size, header size, largest size, time stamp (4 each),
        // options (1), sub-block counter range (2), counter count (1), name.
        for (size_t i = start; i < start + count; ++i) {
          const TFile& f = FFiles[names[i]];
          Put32(p, static_cast<uint32_t>(f.Data.size()));
          Put32(p, f.HeaderSize);
          Put32(p, f.MaxSize);
          Put32(p, f.TimeStamp);
          p.push_back(f.Options);
          Put16(p, 256);
          p.push_back(0);
          PutName(p, names[i]);
        }
        start += count;
        // Counts (9 bytes of answer head) stay; only entry bytes are cut.
        if (start >= names.size() && FListCut > 0) p.resize(p.size() - std::min(FListCut, p.size() - 9));
        reply.Answers.push_back(p);
      } while (start < names.size());
      return reply;
    }
    case 0x01: {  // open
      const uint8_t mode = r.U8();
      const std::string name = r.Name();
      if (!r.ok) return refuse(kUnknownFile);
      // Bit 0x02 of the mode allows writing, and here it also creates a missing file; without it
      // the open is refused.
      if (!FFiles.count(name)) {
        if (!(mode & 0x02)) return refuse(kUnknownFile);
        FFiles[name] = TFile{};
      }
      const uint16_t handle = FNextHandle++;
      FOpen[handle] = TOpen{name, mode};
      Put16(a, handle);
      PutName(a, name);
      reply.Answers.push_back(a);
      return reply;
    }
    case 0x02: {  // close
      const uint16_t handle = r.U16();
      // erase returns how many entries went, so closing a handle twice is refused the second time.
      if (!r.ok || !FOpen.erase(handle)) return refuse(kUnknownFile);
      Put16(a, handle);
      reply.Answers.push_back(a);
      return reply;
    }
    case 0x03: {  // read
      const uint16_t handle = r.U16();
      const uint32_t address = r.U32();
      const uint16_t length = r.U16();
      const auto it = FOpen.find(handle);
      if (!r.ok || it == FOpen.end()) return refuse(kUnknownFile);
      const Bytes& data = FFiles[it->second.Name].Data;
      // A read must lie wholly inside the file: on 16 bytes, address 10 with length 6 passes, and
      // length 7 is refused rather than cut short.
      if (uint64_t{address} + length > data.size()) return refuse(0x84);
      Put16(a, handle);
      Put32(a, address);
      Put16(a, length);
      a.insert(a.end(), data.begin() + address, data.begin() + address + length);
      reply.Answers.push_back(a);
      return reply;
    }
    case 0x04:    // write
    case 0x09: {  // write stream
      uint32_t sent = 0, total = 0;
      if (command == 0x09) {
        sent = r.U32();
        total = r.U32();
      }
      const uint16_t handle = r.U16();
      const uint32_t address = r.U32();
      const uint16_t length = r.U16();
      const uint32_t totalSize = r.U32();
      const uint32_t headerSize = r.U32();
      const Bytes data = r.Rest();
      const auto it = FOpen.find(handle);
      if (!r.ok || it == FOpen.end()) return refuse(kUnknownFile);
      // Checked ahead of the busy count, so writes refused here do not use it up.
      if (FRefuseWrites) return refuse(FRefuseWrites);
      if (command == 0x09 && FBusy > 0) {
        --FBusy;
        return refuse(kBusy);
      }
      if (!(it->second.Mode & 0x02)) return refuse(kRights);
      TFile& f = FFiles[it->second.Name];
      // The length field must match the bytes that really follow; a mismatch gets the same result
      // as a write past MaxSize, and neither changes the file's data.
      if (data.size() != length || !Store(f, address, data)) return refuse(kOverflow);
      f.HeaderSize = headerSize;
      (void)totalSize;
      ++f.TimeStamp;
      // Held only after storing: the file and its time stamp have changed though nothing goes
      // back. Only stored packets count, so with 2 the first is answered and the second is not.
      if (FHoldFrom > 0 && ++FWritePackets >= FHoldFrom) return reply;
      if (command == 0x09) {
        // Only the last packet of a stream is answered; the others are acknowledged.
        if (sent < total) {
          // sent and total come from the request: 512 of 600 is acknowledged, 600 of 600 goes on
          // to the full answer.
          reply.Acknowledge = true;
          return reply;
        }
        Put32(a, sent);
        Put32(a, total);
      }
      Put16(a, handle);
      Put32(a, address);
      Put16(a, length);
      Put32(a, f.MaxSize);
      Put32(a, f.TimeStamp);
      reply.Answers.push_back(a);
      return reply;
    }
    case 0x05: {  // delete
      const std::string name = r.Name();
      if (!r.ok || !FFiles.erase(name)) return refuse(kUnknownFile);
      PutName(a, name);
      reply.Answers.push_back(a);
      return reply;
    }
    case 0x06: {  // details, with one counter per 256 bytes
      const std::string name = r.Name();
      const auto it = FFiles.find(name);
      if (!r.ok || it == FFiles.end()) return refuse(kUnknownFile);
      const TFile& f = it->second;
      // Rounded up, and held to 255 because the count travels in one byte: 600 bytes give 3
      // counters, valued 1, 2 and 3.
      const size_t counters = std::min<size_t>((f.Data.size() + 255) / 256, 255);
      Put32(a, static_cast<uint32_t>(f.Data.size()));
      Put32(a, f.HeaderSize);
      Put32(a, f.MaxSize);
      Put32(a, f.TimeStamp);
      a.push_back(f.Options);
      Put16(a, 256);
      a.push_back(static_cast<uint8_t>(counters));
      PutName(a, name);
      for (size_t i = 0; i < counters; ++i) a.push_back(static_cast<uint8_t>(i + 1));
      reply.Answers.push_back(a);
      return reply;
    }
    case 0x07: {  // copy
      const uint8_t count = r.U8();
      const std::string name = r.Name();
      const std::string copy = r.Name();
      const auto it = FFiles.find(name);
      if (!r.ok || it == FFiles.end()) return refuse(kUnknownFile);
      // Takes limits, options and time stamp along with the data and replaces an existing target.
      // The iterator stays valid when the map grows.
      FFiles[copy] = it->second;
      a.push_back(count);
      PutName(a, copy);
      reply.Answers.push_back(a);
      return reply;
    }
    case 0x08:    // read stream
    case 0x0A: {  // open, read and close in one request
      uint16_t handle = 0;
      std::string name;
      uint32_t address = 0, total = 0;
      if (command == 0x08) {
        handle = r.U16();
        address = r.U32();
        total = r.U32();
        const auto it = FOpen.find(handle);
        if (!r.ok || it == FOpen.end()) return refuse(kUnknownFile);
        name = it->second.Name;
      } else {
        address = r.U32();
        total = r.U32();
        name = r.Name();
        if (!r.ok || !FFiles.count(name)) return refuse(kUnknownFile);
        // This handle is never put in FOpen, since the same request closes it; OpenHandles does
        // not count it.
        handle = FNextHandle++;
        Bytes open = Answer(0x01, tid, 0);
        Put16(open, handle);
        PutName(open, name);
        reply.Answers.push_back(open);
      }
      const Bytes& data = FFiles[name].Data;
      // For 0x0A the open answer is already queued, so a bad range sends it and then the refusal,
      // with no close answer.
      if (uint64_t{address} + total > data.size()) return refuse(0x84);
      constexpr uint32_t kPage = 256;
      uint32_t done = 0;
      // A total of 0 still yields one empty page. For 600 bytes the pages hold 256, 256 and 88,
      // and their running counts read 256, 512 and 600.
      do {
        const uint32_t n = std::min(kPage, total - done);
        Bytes p = Answer(0x08, tid, 0);
        Put32(p, done + n);
        Put32(p, total);
        Put16(p, handle);
        Put32(p, address + done);
        Put16(p, n);
        p.insert(p.end(), data.begin() + address + done, data.begin() + address + done + n);
        reply.Answers.push_back(p);
        done += n;
      } while (done < total);
      if (command == 0x0A) {
        Bytes close = Answer(0x02, tid, 0);
        Put16(close, handle);
        reply.Answers.push_back(close);
      }
      return reply;
    }
    default:
      return refuse(0x80);
  }
}

TFileDevice::TReply TFileDevice::BootRequest(const Bytes& packet) {
  std::lock_guard g(FLock);
  TReply reply;
  if (packet.size() < 5 || packet[0] != 0xA5) return reply;
  const size_t length = packet[1] | packet[2] << 8;
  if (length != packet.size()) return reply;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + packet[i]);
  if (sum != packet[length - 1] || packet[3] != 0x30) return reply;
  // Serial (4), family, product, processor, checksum, bin type, selection,
  // reset time-out, encryption; the boot update then 0x01, name length, name.
  if (length < 17) return reply;
  // In a 17-byte packet byte 16 is the sum, so the marker counts only from 19 bytes on, the size
  // with an empty name.
  const bool update = length >= 19 && packet[16] == 0x01;
  uint8_t result = 0;
  if (update) {
    const size_t n = packet[17];
    // 18 bytes come before the name and the sum after it: a 2-byte name needs a length of 21.
    if (18 + n + 1 != length) return reply;
    const std::string name(packet.begin() + 18, packet.begin() + 18 + static_cast<long>(n));
    result = FFiles.count(name) ? FBootResult : 0x01;
    FBootUpdates.push_back(packet);
  }
  Bytes a = {0xA5, static_cast<uint8_t>(update ? 19 : 18), 0x00, 0x34, result, MaxBaudRate, BufferCode,
             packet[8], packet[9], packet[10], packet[11], 0x05, 0x02, packet[15], BootVersion, BootRevision,
             BootBuild};
  if (update) a.push_back(BaudConnection);
  uint8_t s = 0;
  for (uint8_t x : a) s = static_cast<uint8_t>(s + x);
  if (FCorruptSum) s = static_cast<uint8_t>(s + 1);
  // Cleared here and not before, so a packet rejected above leaves the fault armed.
  FCorruptSum = false;
  a.push_back(s);
  reply.Answers.push_back(a);
  return reply;
}

void TFileDevice::PutFile(const std::string& name, const Bytes& data) {
  std::lock_guard g(FLock);
  // Replaces only the data; limits and time stamp stay, and MaxSize is not checked.
  FFiles[name].Data = data;
}
bool TFileDevice::HasFile(const std::string& name) {
  std::lock_guard g(FLock);
  return FFiles.count(name) != 0;
}
Bytes TFileDevice::FileData(const std::string& name) {
  std::lock_guard g(FLock);
  const auto it = FFiles.find(name);
  return it == FFiles.end() ? Bytes() : it->second.Data;
}
int TFileDevice::OpenHandles() {
  std::lock_guard g(FLock);
  return static_cast<int>(FOpen.size());
}
void TFileDevice::SetMaxSize(const std::string& name, uint32_t maxSize) {
  std::lock_guard g(FLock);
  FFiles[name].MaxSize = maxSize;
}
void TFileDevice::RefuseWrites(uint8_t result) {
  std::lock_guard g(FLock);
  FRefuseWrites = result;
}
void TFileDevice::HoldWriteAnswersFrom(int n) {
  std::lock_guard g(FLock);
  FHoldFrom = n;
  // Counting starts afresh, so n refers to packets stored after this call.
  FWritePackets = 0;
}
void TFileDevice::AnswerBusy(int count) {
  std::lock_guard g(FLock);
  FBusy = count;
}
std::vector<Bytes> TFileDevice::BootUpdates() {
  std::lock_guard g(FLock);
  return FBootUpdates;
}
void TFileDevice::SetBootResult(uint8_t result) {
  std::lock_guard g(FLock);
  FBootResult = result;
}
void TFileDevice::CorruptNextBootSum() {
  std::lock_guard g(FLock);
  FCorruptSum = true;
}
void TFileDevice::SetListPage(int entries) {
  std::lock_guard g(FLock);
  FListPage = entries;
}

void TFileDevice::CutList(size_t bytes) {
  std::lock_guard g(FLock);
  FListCut = bytes;
}

}  // namespace sim
