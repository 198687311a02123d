#include "ostrel/firmware/filecsv.h"

#include <cctype>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "ostrel/firmware/storedform.h"
#include "platform/exception.h"
#include "platform/filestream.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

// Smallest stored sizes, used to bound stored counts.
constexpr int64_t kFragmentMinSize = 8;
constexpr int64_t kLanguageMinSize = 21;
constexpr int64_t kDefaultItemSize = 6;
constexpr int64_t kDefaultFragmentMinSize = 8;
constexpr int64_t kDefaultVersionMinSize = 10;

[[noreturn]] void Fail(const char* text) { throw platform::Exception(text); }

std::string Without(std::string_view s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s)
    if (ch != c) out += ch;
  return out;
}

// A key line as it is compared: commas removed, upper case.
std::string KeyLine(std::string_view line) { return platform::UpperCase(Without(line, ',')); }

[[noreturn]] void BadNumber(std::string_view s) {
  throw platform::EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

int64_t Decimal(std::string_view text) {
  const std::string s = platform::Trim(text);
  int64_t v = 0;
  if (s.empty() || !platform::TryStrToInt64(s, v)) BadNumber(text);
  return v;
}

// Hexadecimal digits only (after trimming), at most 32 bits.
int64_t Hex(std::string_view text) {
  const std::string s = platform::UpperCase(platform::Trim(text));
  if (s.empty()) BadNumber(text);
  int64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      BadNumber(text);
    v = v * 16 + d;
    if (v > 0xFFFFFFFFLL) BadNumber(text);
  }
  return v;
}

uint8_t ToByte(int64_t v) {
  if (v < 0 || v > 0xFF) BadNumber(std::to_string(v));
  return static_cast<uint8_t>(v);
}

int32_t ToInt32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    BadNumber(std::to_string(v));
  return static_cast<int32_t>(v);
}

// A 32-bit field read as hexadecimal keeps its bit pattern.
int32_t AddressBits(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A byte from a default-file key: -1 (no matching line) keeps its low byte.
uint8_t KeyByte(int64_t v) {
  if (v == -1) return 0xFF;
  return ToByte(v);
}

}  // namespace

// ---- TLanguageFragment ------------------------------------------------------

bool TLanguageFragment::Load(TFileBase* file) {
  int32_t size = 0;
  if (file && file->ReadInteger(Address) && file->ReadInteger(size) && stored::ReadBlock(file, Data, size))
    return true;
  Address = 0;
  Data.Clear();
  return false;
}

bool TLanguageFragment::Save(TFileBase* file) {
  if (!file) return false;
  const int32_t size = stored::StoredSize(Data);
  return file->WriteInteger(Address) && file->WriteInteger(size) && stored::WriteBlock(file, Data, size);
}

void TLanguageFragment::Assign(const TLanguageFragment& other) {
  if (&other == this) return;
  Address = other.Address;
  stored::CopyBytes(Data, other.Data);
}

// ---- TLanguageFragmentList --------------------------------------------------

TLanguageFragment* TLanguageFragmentList::GetFragment(int32_t index) const {
  if (index < 0 || index >= Count()) Fail("TLanguageFrgamentList access error");
  return Items(index);
}

int32_t TLanguageFragmentList::Add(std::unique_ptr<TLanguageFragment> fragment) {
  if (!fragment) Fail("TLanguageFragmentList addition error");
  try {
    return TObjectList::Add(std::move(fragment));
  } catch (const std::exception&) {
    Fail("TLanguageFragmentList addition error");
  }
}

void TLanguageFragmentList::Assign(const TLanguageFragmentList& other) {
  if (&other == this) return;
  try {
    Clear();
    for (const TLanguageFragment* f : other) {
      auto copy = std::make_unique<TLanguageFragment>();
      copy->Assign(*f);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    Fail("TLanguageFragmentList assignment error");
  }
}

bool TLanguageFragmentList::Load(TFileBase* file) {
  Clear();
  try {
    int32_t count = 0;
    if (!stored::ReadCount(file, kFragmentMinSize, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      auto f = std::make_unique<TLanguageFragment>();
      if (!f->Load(file)) {
        Clear();
        return false;
      }
      TObjectList::Add(std::move(f));
    }
    return true;
  } catch (const std::exception&) {
    Clear();
    return false;
  }
}

bool TLanguageFragmentList::Save(TFileBase* file) {
  try {
    if (!file || !file->WriteInteger(Count())) return false;
    for (TLanguageFragment* f : *this)
      if (!f->Save(file)) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- TLanguage --------------------------------------------------------------

bool TLanguage::Load(TFileBase* file) {
  if (file && file->ReadByte(Id) && file->ReadInteger(StartAddress) && file->ReadInteger(EndAddress) &&
      file->ReadInteger(RecordCount) && Version.Load(file) && file->ReadByte(MemId) && Fragments.Load(file))
    return true;
  Clear();
  return false;
}

bool TLanguage::Save(TFileBase* file) {
  return file && file->WriteByte(Id) && file->WriteInteger(StartAddress) && file->WriteInteger(EndAddress) &&
         file->WriteInteger(RecordCount) && Version.Save(file) && file->WriteByte(MemId) && Fragments.Save(file);
}

void TLanguage::Assign(const TLanguage& other) {
  if (&other == this) return;
  Id = other.Id;
  StartAddress = other.StartAddress;
  EndAddress = other.EndAddress;
  Version.Assign(other.Version);
  MemId = other.MemId;
  Fragments.Assign(other.Fragments);
}

void TLanguage::Clear() {
  Id = 0;
  StartAddress = 0;
  EndAddress = 0;
  RecordCount = 0;
  Version.Clear();
  MemId = 0;
  Fragments.Clear();
}

// ---- TLanguageList ----------------------------------------------------------

TLanguage* TLanguageList::GetLanguage(int32_t index) const {
  if (index < 0 || index >= Count()) Fail("TLanguageList access error");
  return Items(index);
}

int32_t TLanguageList::Add(std::unique_ptr<TLanguage> language) {
  if (!language) Fail("TLanguageList addition error");
  try {
    return TObjectList::Add(std::move(language));
  } catch (const std::exception&) {
    Fail("TLanguageList addition error");
  }
}

void TLanguageList::Assign(const TLanguageList& other) {
  if (&other == this) return;
  try {
    Clear();
    for (const TLanguage* l : other) {
      auto copy = std::make_unique<TLanguage>();
      copy->Assign(*l);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    Fail("TLanguageList assignment error");
  }
}

bool TLanguageList::Load(TFileBase* file) {
  Clear();
  try {
    int32_t count = 0;
    if (!stored::ReadCount(file, kLanguageMinSize, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
      auto l = std::make_unique<TLanguage>();
      if (!l->Load(file)) {
        Clear();
        return false;
      }
      TObjectList::Add(std::move(l));
    }
    return true;
  } catch (const std::exception&) {
    Clear();
    return false;
  }
}

bool TLanguageList::Save(TFileBase* file) {
  if (!file || !file->WriteInteger(Count())) return false;
  for (TLanguage* l : *this)
    if (!l->Save(file)) return false;
  return true;
}

// ---- TLanguageType ----------------------------------------------------------

bool TLanguageType::Load(TFileBase* file) {
  if (file && file->ReadInteger(Count) && file->ReadByte(LcdId) && Version.Load(file) && Languages.Load(file))
    return true;
  Clear();
  return false;
}

bool TLanguageType::Save(TFileBase* file) {
  return file && file->WriteInteger(Count) && file->WriteByte(LcdId) && Version.Save(file) && Languages.Save(file);
}

void TLanguageType::Assign(const TLanguageType& other) {
  if (&other == this) return;
  Count = other.Count;
  LcdId = other.LcdId;
  Version.Assign(other.Version);
  Languages.Assign(other.Languages);
}

void TLanguageType::Clear() {
  Count = 0;
  LcdId = 0;
  Version.Clear();
  Languages.Clear();
}

// ---- TDefaultItem -----------------------------------------------------------

bool TDefaultItem::Load(TFileBase* file) {
  if (file && file->ReadInteger(Address) && file->ReadByte(Value) && file->ReadByte(Mask)) return true;
  Address = 0;
  Value = 0;
  Mask = 0;
  return false;
}

bool TDefaultItem::Save(TFileBase* file) const {
  return file && file->WriteInteger(Address) && file->WriteByte(Value) && file->WriteByte(Mask);
}

void TDefaultItem::Assign(const TDefaultItem& other) {
  Address = other.Address;
  Value = other.Value;
  Mask = other.Mask;
}

// ---- TDefaultFragment -------------------------------------------------------

TDefaultItem* TDefaultFragment::GetItem(int32_t index) const {
  if (index < 0 || index >= Count()) Fail("TDefaultFrgament access error");
  return Items(index);
}

int32_t TDefaultFragment::Add(std::unique_ptr<TDefaultItem> item) {
  if (!item) return -1;
  return TObjectList::Add(std::move(item));
}

void TDefaultFragment::Assign(const TDefaultFragment& other) {
  if (&other == this) return;
  try {
    Clear();
    Reserved = other.Reserved;
    for (const TDefaultItem* item : other) {
      auto copy = std::make_unique<TDefaultItem>();
      copy->Assign(*item);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    Fail("TDefaultFrgament assignation error");
  }
}

bool TDefaultFragment::Load(TFileBase* file) {
  Clear();
  try {
    int32_t count = 0;
    if (file && file->ReadInteger(Reserved) && stored::ReadCount(file, kDefaultItemSize, count)) {
      int32_t i = 0;
      for (; i < count; ++i) {
        auto item = std::make_unique<TDefaultItem>();
        if (!item->Load(file)) break;
        TObjectList::Add(std::move(item));
      }
      if (i == count) return true;
    }
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TDefaultFragment::Save(TFileBase* file) const {
  if (!file || !file->WriteInteger(Reserved) || !file->WriteInteger(Count())) return false;
  for (const TDefaultItem* item : *this)
    if (!item->Save(file)) return false;
  return true;
}

void TDefaultFragment::Clear() {
  TObjectList::Clear();
  Reserved = 0;
}

// ---- TDefaultVersion --------------------------------------------------------

TDefaultFragment* TDefaultVersion::GetFragment(int32_t index) const {
  if (index < 0 || index >= Count()) Fail("TDefaultVersion access error");
  return Items(index);
}

int32_t TDefaultVersion::Add(std::unique_ptr<TDefaultFragment> fragment) {
  if (!fragment) return -1;
  return TObjectList::Add(std::move(fragment));
}

void TDefaultVersion::Assign(const TDefaultVersion& other) {
  if (&other == this) return;
  try {
    Clear();
    MinVersion.Assign(other.MinVersion);
    MaxVersion.Assign(other.MaxVersion);
    RecordCount = other.RecordCount;
    Matched = other.Matched;
    for (const TDefaultFragment* f : other) {
      auto copy = std::make_unique<TDefaultFragment>();
      copy->Assign(*f);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    Fail("TDefaultVersion assignation error");
  }
}

bool TDefaultVersion::Load(TFileBase* file) {
  Clear();
  try {
    int32_t count = 0;
    if (file && MinVersion.Load(file) && MaxVersion.Load(file) &&
        stored::ReadCount(file, kDefaultFragmentMinSize, count)) {
      int32_t i = 0;
      for (; i < count; ++i) {
        auto f = std::make_unique<TDefaultFragment>();
        if (!f->Load(file)) break;
        TObjectList::Add(std::move(f));
      }
      if (i == count) return true;
    }
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TDefaultVersion::Save(TFileBase* file) const {
  if (!file || !MinVersion.Save(file) || !MaxVersion.Save(file) || !file->WriteInteger(Count())) return false;
  for (const TDefaultFragment* f : *this)
    if (!f->Save(file)) return false;
  return true;
}

void TDefaultVersion::Clear() {
  TObjectList::Clear();
  MinVersion.Clear();
  MaxVersion.Clear();
  RecordCount = 0;
  Matched = 0;
}

// ---- TDefaultType -----------------------------------------------------------

TDefaultVersion* TDefaultType::GetVersion(int32_t index) const {
  if (index < 0 || index >= Count()) Fail("TDefaultType access error");
  return Items(index);
}

int32_t TDefaultType::Add(std::unique_ptr<TDefaultVersion> entry) {
  if (!entry) return -1;
  return TObjectList::Add(std::move(entry));
}

void TDefaultType::Assign(const TDefaultType& other) {
  if (&other == this) return;
  try {
    Clear();
    VersionLocation = other.VersionLocation;
    RevisionLocation = other.RevisionLocation;
    BuildLocation = other.BuildLocation;
    for (const TDefaultVersion* v : other) {
      auto copy = std::make_unique<TDefaultVersion>();
      copy->Assign(*v);
      TObjectList::Add(std::move(copy));
    }
  } catch (const std::exception&) {
    Fail("TDefaultType assignation error");
  }
}

bool TDefaultType::Load(TFileBase* file) {
  Clear();
  try {
    int32_t count = 0;
    if (file && file->ReadInteger(VersionLocation) && file->ReadInteger(RevisionLocation) &&
        file->ReadInteger(BuildLocation) && stored::ReadCount(file, kDefaultVersionMinSize, count)) {
      int32_t i = 0;
      for (; i < count; ++i) {
        auto v = std::make_unique<TDefaultVersion>();
        if (!v->Load(file)) break;
        TObjectList::Add(std::move(v));
      }
      if (i == count) return true;
    }
  } catch (const std::exception&) {
  }
  Clear();
  return false;
}

bool TDefaultType::Save(TFileBase* file) const {
  if (!file || !file->WriteInteger(VersionLocation) || !file->WriteInteger(RevisionLocation) ||
      !file->WriteInteger(BuildLocation) || !file->WriteInteger(Count()))
    return false;
  for (const TDefaultVersion* v : *this)
    if (!v->Save(file)) return false;
  return true;
}

void TDefaultType::Clear() {
  TObjectList::Clear();
  VersionLocation = 0;
  RevisionLocation = 0;
  BuildLocation = 0;
}

int32_t TDefaultType::MergeMatching(const TVersion& version) {
  int32_t first = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    TDefaultVersion* v = Items(i);
    if (version.IsInRange(v->MinVersion, v->MaxVersion)) {
      v->Matched = 1;
      if (first < 0) first = i;
    }
  }
  if (first < 0) return -1;
  TDefaultVersion* target = Items(first);
  for (int32_t i = first + 1; i < Count(); ++i) {
    TDefaultVersion* v = Items(i);
    if (!v->Matched) continue;
    for (const TDefaultFragment* f : *v) {
      auto copy = std::make_unique<TDefaultFragment>();
      copy->Assign(*f);
      target->Add(std::move(copy));
    }
    v->Matched = 0;
  }
  return first;
}

// ---- TFileCSV ---------------------------------------------------------------

void TFileCSV::Clear() {
  Id = 0;
  Version.Clear();
  Languages.Clear();
  Defaults.Clear();
}

bool TFileCSV::LoadFromFile(const std::string& fileName) {
  Clear();
  bool result = false;
  try {
    if (ReadHeader(fileName)) {
      if (Id == csvLanguage)
        result = ReadLanguages();
      else if (Id == csvDefault)
        result = ReadDefaults();
      else
        result = true;
    }
  } catch (const std::exception&) {
    result = false;
  }
  Close();
  if (!result) Clear();
  return result;
}

bool TFileCSV::ReadHeader(const std::string& fileName) {
  if (!Open(fileName, platform::fmOpenRead | platform::fmShareDenyWrite)) return false;
  try {
    if (!ReadWholeLine("CORVANE FILE = CSV FORMAT")) return false;
    const int64_t id = ReadKey("ID = ", 0);
    const int64_t version = ReadKey("VERSION = ", 0);
    const int64_t revision = ReadKey("REVISION = ", 0);
    if (id < 0 || id > 0xFF || version < 0 || version > 0xFF || revision < 0 || revision > 0xFF) return false;
    Id = static_cast<uint8_t>(id);
    Version.SetValue(static_cast<uint8_t>(version), static_cast<uint8_t>(revision), 0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TFileCSV::ReadKeyedLine(std::string_view key, std::string& rest) {
  std::string line;
  if (!ReadLine(line)) {
    FEndOfFile = true;
    return false;
  }
  const std::string normal = KeyLine(line);
  if (normal.size() < key.size() || normal.compare(0, key.size(), key) != 0) return false;
  rest = normal.substr(key.size());
  return true;
}

bool TFileCSV::ReadWholeLine(std::string_view expected) {
  std::string line;
  return ReadLine(line) && platform::Trim(KeyLine(line)) == expected;
}

int64_t TFileCSV::ReadKey(std::string_view key, int kind) {
  std::string rest;
  if (!ReadKeyedLine(key, rest)) return -1;
  return kind == 0 ? Decimal(rest) : Hex(Without(rest, 'X'));
}

std::unique_ptr<TDefaultItem> TFileCSV::ReadItem() {
  std::string line;
  if (!ReadLine(line)) throw platform::EConvertError("Missing default record");
  const std::string text = Without(platform::UpperCase(line), 'X');
  std::vector<std::string_view> fields;
  std::string_view rest(text);
  for (;;) {
    const size_t comma = rest.find(',');
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (fields.size() < 3) BadNumber(line);
  auto item = std::make_unique<TDefaultItem>();
  item->Address = AddressBits(Hex(fields[0]));
  item->Value = ToByte(Hex(fields[1]));
  item->Mask = ToByte(Hex(fields[2]));
  return item;
}

bool TFileCSV::ReadLanguage(TLanguage& language) {
  std::string rest;
  int64_t v[7];
  static constexpr std::string_view kKeys[7] = {"LANGUAGE ID = ", "START ADDR = ", "END ADDR = ", "RECORD COUNT = ",
                                                "VERSION = ",     "REVISION = ",   "MEM ID = "};
  static constexpr bool kHex[7] = {true, true, true, false, false, false, false};
  for (int i = 0; i < 7; ++i) {
    if (!ReadKeyedLine(kKeys[i], rest)) return false;
    v[i] = kHex[i] ? Hex(Without(rest, 'X')) : Decimal(rest);
  }
  language.Id = ToByte(v[0]);
  language.StartAddress = AddressBits(v[1]);
  language.EndAddress = AddressBits(v[2]);
  int64_t records = v[3];
  if (records < 0) return false;
  if (Version.IsLessValue(1, 1, 0)) ++records;  // files before 1.1 hold one record more than they say
  language.RecordCount = ToInt32(records);
  language.Version.SetValue(ToByte(v[4]), ToByte(v[5]), 0);
  language.MemId = ToByte(v[6]);

  const int64_t start = v[1];
  const int64_t end = v[2];
  TLanguageFragment* fragment = nullptr;
  int64_t next = -1;  // the address just past the last record kept
  std::string line;
  for (int64_t r = 0; r < records; ++r) {
    if (!ReadLine(line)) return false;
    const size_t comma1 = line.find(',');
    if (comma1 == std::string::npos) return false;
    const size_t comma2 = line.find(',', comma1 + 1);
    if (comma2 == std::string::npos) return false;
    const int64_t address = Hex(Without(platform::UpperCase(line.substr(0, comma1)), 'X'));
    const int64_t length = Decimal(std::string_view(line).substr(comma1 + 1, comma2 - comma1 - 1));
    const std::string_view data = std::string_view(line).substr(comma2 + 1);
    if (length < 0) return false;
    std::string bytes;
    if (length == 1 && data.size() >= 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X')) {
      size_t n = 2;
      while (n < data.size() && std::isxdigit(static_cast<unsigned char>(data[n]))) ++n;
      bytes.assign(1, static_cast<char>(ToByte(Hex(data.substr(2, n - 2)))));
    } else {
      if (static_cast<int64_t>(data.size()) < length) return false;  // the line must hold its bytes
      bytes.assign(data.substr(0, static_cast<size_t>(length)));
    }
    if (address < start || address + length - 1 > end) continue;  // outside the language: skipped
    if (!fragment || address != next) {
      auto f = std::make_unique<TLanguageFragment>();
      f->Address = AddressBits(address);
      fragment = f.get();
      language.Fragments.Add(std::move(f));
    }
    if (!bytes.empty()) {
      fragment->Data.Seek(0, platform::TSeekOrigin::soEnd);
      fragment->Data.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    next = address + length;
  }
  for (TLanguageFragment* f : language.Fragments) f->Data.SetPosition(0);
  return ReadWholeLine("FOOTER = END OF LANGUAGE");
}

bool TFileCSV::ReadLanguages() {
  Languages.Clear();
  try {
    std::string rest;
    static constexpr std::string_view kKeys[4] = {"LANGUAGE COUNT = ", "LCD ID = ", "LANGUAGE VERSION = ",
                                                  "LANGUAGE REVISION = "};
    int64_t v[4];
    for (int i = 0; i < 4; ++i) {
      if (!ReadKeyedLine(kKeys[i], rest)) return false;
      v[i] = Decimal(rest);
    }
    if (v[0] < 1) return false;
    Languages.Count = ToInt32(v[0]);
    Languages.LcdId = ToByte(v[1]);
    Languages.Version.SetValue(ToByte(v[2]), ToByte(v[3]), 0);
    // Reading stops at the first language that fails; the body holds when
    // at least one language was read through its footer.
    for (int32_t i = 0; i < Languages.Count; ++i) {
      auto language = std::make_unique<TLanguage>();
      bool read = false;
      try {
        read = ReadLanguage(*language);
      } catch (const std::exception&) {
        read = false;
      }
      if (!read) break;
      Languages.Languages.Add(std::move(language));
    }
    return Languages.Languages.Count() > 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool TFileCSV::ReadDefaults() {
  Defaults.Clear();
  FEndOfFile = false;
  try {
    Defaults.VersionLocation = AddressBits(ReadKey("E2 VERSION LOCATION = ", 1));
    Defaults.RevisionLocation = AddressBits(ReadKey("E2 REVISION LOCATION = ", 1));
    Defaults.BuildLocation = AddressBits(ReadKey("E2 BUILD LOCATION = ", 1));
    const int64_t versions = ReadKey("VERSION COUNT = ", 0);
    for (int64_t i = 0; i < versions; ++i) {
      auto entry = std::make_unique<TDefaultVersion>();
      const uint8_t minMajor = KeyByte(ReadKey("VERSION MINIMUM = ", 1));
      const uint8_t minMinor = KeyByte(ReadKey("REVISION MINIMUM = ", 1));
      const uint8_t minBuild = KeyByte(ReadKey("BUILD MINIMUM = ", 0));
      const uint8_t maxMajor = KeyByte(ReadKey("VERSION MAXIMUM = ", 1));
      const uint8_t maxMinor = KeyByte(ReadKey("REVISION MAXIMUM = ", 1));
      const uint8_t maxBuild = KeyByte(ReadKey("BUILD MAXIMUM = ", 0));
      entry->MinVersion.SetValue(minMajor, minMinor, minBuild);
      entry->MaxVersion.SetValue(maxMajor, maxMinor, maxBuild);
      const int64_t records = ReadKey("RECORD COUNT = ", 0);
      if (FEndOfFile) return false;  // the file ended inside the entry
      entry->RecordCount = records > 0 ? ToInt32(records) : 0;
      TDefaultFragment* fragment = nullptr;
      int64_t previous = 0;
      for (int32_t r = 0; r < entry->RecordCount; ++r) {
        std::unique_ptr<TDefaultItem> item = ReadItem();
        const int64_t address = static_cast<uint32_t>(item->Address);
        if (!fragment || address != previous + 1) {
          auto f = std::make_unique<TDefaultFragment>();
          fragment = f.get();
          entry->Add(std::move(f));
        }
        fragment->Add(std::move(item));
        previous = address;
      }
      Defaults.Add(std::move(entry));
    }
    return ReadWholeLine("FOOTER = END OF DEFAULT");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ostrel
