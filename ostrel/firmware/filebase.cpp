#include "ostrel/firmware/filebase.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/filestream.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

constexpr int64_t kFormatVersionOffset = 48;

bool IsUpdateFileName(const std::string& name) {
  return name.size() >= 4 && platform::UpperCase(std::string_view(name).substr(name.size() - 4)) == ".CUF";
}

// The text of a stored line: without its trailing LF and a CR just before it.
std::string_view LineText(std::string_view stored) {
  if (!stored.empty() && stored.back() == '\n') {
    stored.remove_suffix(1);
    if (!stored.empty() && stored.back() == '\r') stored.remove_suffix(1);
  }
  return stored;
}

}  // namespace

// ---- TFileBase ------------------------------------------------------------

TFileBase::TFileBase(TFileBase* parent) : FParent(parent) {
  if (FParent) {
    FFileName = FParent->FFileName;
    if (platform::TStream* s = FParent->Stream()) {
      try {
        FStartPosition = s->Position();
      } catch (const std::exception&) {
        FStartPosition = 0;
      }
    }
  }
}

TFileBase::~TFileBase() { Close(); }

bool TFileBase::IsOpen() const { return FParent ? FParent->IsOpen() : FIsOpen; }

platform::TStream* TFileBase::Stream() const {
  if (FParent) return FParent->Stream();
  return FIsOpen ? FStream.get() : nullptr;
}

bool TFileBase::Open(const std::string& fileName, uint16_t mode) {
  Close();
  if (FParent) return true;
  std::unique_ptr<platform::TStream> stream;
  try {
    stream = std::make_unique<platform::TFileStream>(fileName, mode);
  } catch (const std::exception&) {
    Close();
    return false;
  }
  return Attach(std::move(stream), fileName);
}

bool TFileBase::OpenStream(std::unique_ptr<platform::TStream> stream, const std::string& fileName) {
  Close();
  if (FParent) return true;
  if (!stream) return false;
  return Attach(std::move(stream), fileName);
}

bool TFileBase::Attach(std::unique_ptr<platform::TStream> stream, const std::string& fileName) {
  const bool updateFile = IsUpdateFileName(fileName);
  try {
    stream->SetPosition(0);
    FStream = std::move(stream);
    FFileName = fileName;
    FIsOpen = true;
    if (updateFile && FStream->Size() > kFormatVersionOffset) {
      uint8_t major = 0;
      FStream->SetPosition(kFormatVersionOffset);
      if (FStream->Read(&major, 1) == 1) FFormatVersion = major;
    }
    FStream->SetPosition(0);
  } catch (const std::exception&) {
    Close();
    return false;
  }
  return true;
}

void TFileBase::Close() {
  if (FParent) return;
  FStream.reset();
  FIsOpen = false;
  FFileName.clear();
}

void TFileBase::StreamFailed() { Close(); }

int64_t TFileBase::GetPosition() const {
  platform::TStream* s = Stream();
  if (!s) return 0;
  try {
    return s->Position() - FStartPosition;
  } catch (const std::exception&) {
    return 0;
  }
}

int64_t TFileBase::Remaining() const {
  platform::TStream* s = Stream();
  if (!s) return 0;
  try {
    const int64_t left = s->Size() - s->Position();
    return left > 0 ? left : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

uint32_t TFileBase::UpdateCRC(uint8_t value, uint32_t crcRegister) {
  return ~static_cast<uint32_t>(crc32(~crcRegister, &value, 1));
}

void TFileBase::FeedCRC(const void* data, size_t count) {
  // zlib works on the finished value, the complement of the register.
  const auto* p = static_cast<const Bytef*>(data);
  while (count > 0) {
    const uInt n = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
    FCRC = ~static_cast<uint32_t>(crc32(~FCRC, p, n));
    p += n;
    count -= n;
  }
}

void TFileBase::FeedLineCRC(std::string_view stored) {
  if (FFormatVersion >= 5) {
    FeedCRC(stored.data(), stored.size());
    return;
  }
  const std::string_view text = LineText(stored);
  if (text.empty()) return;
  const uint8_t zero = 0;
  FeedCRC(&zero, 1);
  FeedCRC(text.data(), text.size() - 1);
}

bool TFileBase::ReadBytes(void* buffer, int32_t count) {
  platform::TStream* s = Stream();
  if (!s || count < 0 || (count > 0 && !buffer)) return false;
  if (count == 0) return true;
  try {
    if (s->Read(buffer, count) != count) return false;
  } catch (const std::exception&) {
    StreamFailed();
    return false;
  }
  FeedCRC(buffer, static_cast<size_t>(count));
  return true;
}

bool TFileBase::WriteBytes(const void* buffer, int32_t count) {
  platform::TStream* s = Stream();
  if (!s || count < 0 || (count > 0 && !buffer)) return false;
  if (count == 0) return true;
  try {
    if (s->Write(buffer, count) != count) return false;
  } catch (const std::exception&) {
    StreamFailed();
    return false;
  }
  FeedCRC(buffer, static_cast<size_t>(count));
  return true;
}

bool TFileBase::ReadByte(uint8_t& value) { return ReadBytes(&value, 1); }

bool TFileBase::ReadChar(char& value) { return ReadBytes(&value, 1); }

bool TFileBase::ReadWord(uint16_t& value) {
  uint8_t b[2];
  if (!ReadBytes(b, 2)) return false;
  value = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool TFileBase::ReadLongWord(uint32_t& value) {
  uint8_t b[4];
  if (!ReadBytes(b, 4)) return false;
  value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
          (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool TFileBase::ReadInteger(int32_t& value) {
  uint32_t u = 0;
  if (!ReadLongWord(u)) return false;
  value = static_cast<int32_t>(u);
  return true;
}

bool TFileBase::ReadBuffer(void* buffer, int32_t count) { return ReadBytes(buffer, count); }

bool TFileBase::WriteByte(uint8_t value) { return WriteBytes(&value, 1); }

bool TFileBase::WriteChar(char value) { return WriteBytes(&value, 1); }

bool TFileBase::WriteWord(uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return WriteBytes(b, 2);
}

bool TFileBase::WriteLongWord(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return WriteBytes(b, 4);
}

bool TFileBase::WriteInteger(int32_t value) { return WriteLongWord(static_cast<uint32_t>(value)); }

bool TFileBase::WriteBuffer(const void* buffer, int32_t count) { return WriteBytes(buffer, count); }

bool TFileBase::ReadLine(std::string& text) { return ReadLine(text, std::string::npos); }

bool TFileBase::ReadLine(std::string& text, size_t maxLength) {
  text.clear();
  platform::TStream* s = Stream();
  if (!s) return false;
  // The stored line may hold its text and a CR LF.
  const size_t limit = maxLength > std::string::npos - 2 ? std::string::npos : maxLength + 2;
  std::string stored;
  try {
    // Read through a buffer; what follows the line end goes back to the stream.
    char buffer[512];
    for (;;) {
      const size_t room = limit - stored.size();
      const auto want = static_cast<int32_t>(std::min<size_t>(sizeof buffer, room));
      if (want <= 0) return false;
      const int32_t n = s->Read(buffer, want);
      if (n <= 0) return false;
      const auto* lf = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
      if (!lf) {
        stored.append(buffer, static_cast<size_t>(n));
        continue;
      }
      const auto take = static_cast<int32_t>(lf - buffer + 1);
      stored.append(buffer, static_cast<size_t>(take));
      if (take < n) s->Seek(take - n, platform::TSeekOrigin::soCurrent);
      break;
    }
  } catch (const std::exception&) {
    StreamFailed();
    return false;
  }
  FeedLineCRC(stored);
  text = LineText(stored);
  return true;
}

bool TFileBase::ReadShortString(platform::ShortString& text, int32_t maxLength) {
  text = "";
  std::string line;
  if (!ReadLine(line)) return false;
  std::string_view v(line);
  const size_t nul = v.find('\0');
  if (nul != std::string_view::npos) v = v.substr(0, nul);
  const size_t limit = maxLength < 0 ? 0 : static_cast<size_t>(maxLength);
  if (v.size() > limit) v = v.substr(0, limit);
  text = v;
  return true;
}

bool TFileBase::WriteLine(std::string_view text) {
  platform::TStream* s = Stream();
  if (!s) return false;
  std::string stored(text);
  if (stored.empty()) {
    stored = "\r\n";
  } else if (stored.size() == 1) {
    if (stored[0] != '\r' && stored[0] != '\n') stored += "\r\n";
  } else if (!(stored[stored.size() - 2] == '\r' && stored.back() == '\n')) {
    stored += "\r\n";
  }
  if (stored.size() > 0x7FFFFFFFu) return false;
  const auto count = static_cast<int32_t>(stored.size());
  try {
    if (s->Write(stored.data(), count) != count) return false;
  } catch (const std::exception&) {
    StreamFailed();
    return false;
  }
  FeedLineCRC(stored);
  return true;
}

bool TFileBase::WriteShortString(const platform::ShortString& text) { return WriteLine(text.str()); }

// ---- TFileHeader ----------------------------------------------------------

TFileHeader::TFileHeader(TFileBase* parent) : TFileBase(parent) {}

bool TFileHeader::LoadHeader() {
  Status = fhsReadError;
  uint8_t date[8];
  // The title line is at most a ShortString long: a longer first line (a
  // file without line ends, however large) is not a header, and no more of
  // it is read than that.
  std::string title;
  bool read = ReadLine(title, platform::ShortString::MaxLength);
  if (read) {
    const size_t nul = title.find('\0');
    if (nul != std::string::npos) title.resize(nul);
    FileTitle = title;
  }
  if (!read || !FileVersion.Load(this) || !ReadBuffer(date, 8)) {
    FileTitle = "";
    FileVersion.Clear();
    FileDate = 0;
    return false;
  }
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | date[i];
  std::memcpy(&FileDate, &bits, sizeof bits);
  if (FileTitle != Title) {
    Status = fhsWrongTitle;
    FileTitle = "";
    FileVersion.Clear();
    FileDate = 0;
    return false;
  }
  const int32_t c = Version.Compare(FileVersion);
  Status = c < 0 ? fhsNewer : c > 0 ? fhsOlder : fhsCurrent;
  return true;
}

bool TFileHeader::SaveHeader() {
  FileDate = platform::Date();
  uint64_t bits = 0;
  std::memcpy(&bits, &FileDate, sizeof bits);
  uint8_t date[8];
  for (int i = 0; i < 8; ++i) date[i] = static_cast<uint8_t>(bits >> (8 * i));
  return WriteShortString(Title) && Version.Save(this) && WriteBuffer(date, 8);
}

// ---- TProductID, TProductIDList -------------------------------------------

bool TProductID::Load(TFileBase* file) {
  uint8_t pc = 0, fc = 0;
  if (file && file->ReadByte(pc) && file->ReadByte(fc) && Version.Load(file)) {
    ProductCode = pc;
    FamilyCode = fc;
    return true;
  }
  ProductCode = 0;
  FamilyCode = 0;
  Version.Clear();
  return false;
}

bool TProductID::Save(TFileBase* file) const {
  return file && file->WriteByte(ProductCode) && file->WriteByte(FamilyCode) && Version.Save(file);
}

void TProductID::Assign(const TProductID& other) {
  ProductCode = other.ProductCode;
  FamilyCode = other.FamilyCode;
  Version.Assign(other.Version);
}

TProductID* TProductIDList::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TProductIDList index out of bounds");
  return Items(index);
}

int32_t TProductIDList::Add(std::unique_ptr<TProductID> entry) {
  if (!entry) throw platform::Exception("TProductIDList.Add error");
  try {
    return TObjectList<TProductID>::Add(std::move(entry));
  } catch (const std::bad_alloc&) {
    throw platform::Exception("TProductIDList.Add error");
  }
}

bool TProductIDList::Load(TFileBase* file) {
  constexpr int64_t kEntrySize = 5;
  Clear();
  int32_t count = 0;
  if (!file || !file->ReadInteger(count) || count < 0) return false;
  platform::TStream* s = file->Stream();
  int64_t left = 0;
  try {
    left = s ? s->Size() - s->Position() : 0;
  } catch (const std::exception&) {
    left = 0;
  }
  if (static_cast<int64_t>(count) * kEntrySize > left) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TProductID> entry;
    try {
      entry = std::make_unique<TProductID>();
    } catch (const std::bad_alloc&) {
      throw platform::Exception("TProductIDList.Load error");
    }
    if (!entry->Load(file)) {
      Clear();
      return false;
    }
    TObjectList<TProductID>::Add(std::move(entry));
  }
  return true;
}

bool TProductIDList::Save(TFileBase* file) const {
  if (!file || !file->WriteInteger(Count())) return false;
  for (const TProductID* entry : *this)
    if (!entry->Save(file)) return false;
  return true;
}

void TProductIDList::Assign(const TProductIDList& other) {
  if (&other == this) return;
  try {
    Clear();
    for (const TProductID* entry : other) {
      auto copy = std::make_unique<TProductID>();
      copy->Assign(*entry);
      TObjectList<TProductID>::Add(std::move(copy));
    }
    MatchIndex = other.MatchIndex;
  } catch (const std::exception&) {
    throw platform::Exception("TProductIDList.Assign error");
  }
}

int32_t TProductIDList::IndexOf(const TProductID& entry) const {
  int32_t i = 0;
  for (const TProductID* p : *this) {
    if (p->ProductCode == entry.ProductCode && p->FamilyCode == entry.FamilyCode && p->Version.IsEqual(entry.Version))
      return i;
    ++i;
  }
  return -1;
}

}  // namespace ostrel
