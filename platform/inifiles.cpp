#include "platform/inifiles.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/stringlist.h"
#include "platform/sysutils.h"

namespace platform {

// The text of an INI file as sections of lines, keeping every line it read.
class TIniDocument {
 public:
  void Parse(std::string_view text) {
    FPreamble.clear();
    FSections.clear();
    TStringList lines;
    lines.SetText(text);
    for (int32_t i = 0; i < lines.Count(); ++i) AddParsedLine(lines[i]);
  }

  std::string Text() const {
    std::string out;
    auto put = [&out](const std::string& s) {
      out += s;
      out += "\r\n";
    };
    for (const auto& l : FPreamble) put(l.raw);
    for (const auto& s : FSections) {
      put(s.header);
      for (const auto& l : s.lines) put(l.raw);
    }
    return out;
  }

  void Clear() {
    FPreamble.clear();
    FSections.clear();
  }

  // Value (untrimmed) of the key, or nullptr.
  const std::string* Find(std::string_view section, std::string_view ident) const {
    const TSection* s = FindSection(section);
    if (s == nullptr) return nullptr;
    const std::string key = Trim(ident);
    for (const auto& l : s->lines)
      if (l.entry && SameText(l.key, key)) return &l.value;
    return nullptr;
  }

  void Write(std::string_view section, std::string_view ident, std::string_view value) {
    const std::string key = Trim(ident);
    std::string raw = key + "=" + std::string(value);
    TSection* s = FindSection(section);
    if (s == nullptr) {
      // A blank line before a new section, unless the text already ends with one.
      std::vector<TLine>& tail = FSections.empty() ? FPreamble : FSections.back().lines;
      if (!(FSections.empty() && FPreamble.empty()) && !(!tail.empty() && Trim(tail.back().raw).empty()))
        tail.push_back(TLine{"", false, "", ""});
      const std::string name = Trim(section);
      FSections.push_back(TSection{name, "[" + name + "]", {}});
      s = &FSections.back();
    }
    size_t insertAt = 0;
    for (size_t i = 0; i < s->lines.size(); ++i) {
      TLine& l = s->lines[i];
      if (!l.entry) continue;
      if (SameText(l.key, key)) {
        l.raw = l.key + "=" + std::string(value);
        l.value.assign(value);
        return;
      }
      insertAt = i + 1;
    }
    // New keys follow the section's last key, ahead of trailing comments and blanks.
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                    TLine{std::move(raw), true, key, std::string(value)});
  }

  void Keys(std::string_view section, TStringList& out) const {
    out.Clear();
    if (const TSection* s = FindSection(section))
      for (const auto& l : s->lines)
        if (l.entry) out.Add(l.key);
  }

  void Values(std::string_view section, TStringList& out) const {
    out.Clear();
    if (const TSection* s = FindSection(section))
      for (const auto& l : s->lines)
        if (l.entry) out.Add(l.key + "=" + Trim(l.value));
  }

  void Sections(TStringList& out) const {
    out.Clear();
    for (const auto& s : FSections) {
      bool seen = false;
      for (int32_t i = 0; i < out.Count() && !seen; ++i) seen = SameText(out[i], s.name);
      if (!seen) out.Add(s.name);
    }
  }

  // True when something was removed.
  bool EraseSection(std::string_view section) {
    const std::string name = Trim(section);
    const size_t before = FSections.size();
    std::erase_if(FSections, [&](const TSection& s) { return SameText(s.name, name); });
    return FSections.size() != before;
  }

  bool DeleteKey(std::string_view section, std::string_view ident) {
    TSection* s = FindSection(section);
    if (s == nullptr) return false;
    const std::string key = Trim(ident);
    const size_t before = s->lines.size();
    std::erase_if(s->lines, [&](const TLine& l) { return l.entry && SameText(l.key, key); });
    return s->lines.size() != before;
  }

 private:
  struct TLine {
    std::string raw;  // the line as it is written
    bool entry;       // a key=value line
    std::string key;
    std::string value;
  };
  struct TSection {
    std::string name;
    std::string header;
    std::vector<TLine> lines;
  };

  void AddParsedLine(const std::string& raw) {
    const std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      const size_t close = t.find(']');
      FSections.push_back(TSection{Trim(std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1)), raw, {}});
      return;
    }
    TLine line{raw, false, "", ""};
    const size_t eq = raw.find('=');
    if (!t.empty() && t[0] != ';' && eq != std::string::npos) {
      line.key = Trim(std::string_view(raw).substr(0, eq));
      line.value = raw.substr(eq + 1);
      line.entry = !line.key.empty();
    }
    (FSections.empty() ? FPreamble : FSections.back().lines).push_back(std::move(line));
  }

  const TSection* FindSection(std::string_view section) const {
    const std::string name = Trim(section);
    for (const auto& s : FSections)
      if (SameText(s.name, name)) return &s;
    return nullptr;
  }
  TSection* FindSection(std::string_view section) {
    return const_cast<TSection*>(static_cast<const TIniDocument*>(this)->FindSection(section));
  }

  std::vector<TLine> FPreamble;  // lines before the first section header
  std::vector<TSection> FSections;
};

namespace {

// Whole file as bytes; a missing file gives "". Raises EFOpenError otherwise.
std::string ReadFileText(const std::string& fileName) {
  if (!FileExists(fileName) && !DirectoryExists(fileName)) return std::string();
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  std::string data(static_cast<size_t>(std::max<int64_t>(f.Size(), 0)), '\0');
  if (!data.empty()) data.resize(static_cast<size_t>(f.Read(data.data(), static_cast<int32_t>(data.size()))));
  return data;
}

void WriteFileText(const std::string& fileName, const std::string& text) {
  TFileStream f(fileName, fmCreate);
  f.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// Profile access of TIniFile objects of this process is serialised.
std::mutex& ProfileLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// ---- TCustomIniFile --------------------------------------------------------

int32_t TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t def) {
  return StrToIntDef(Trim(ReadString(section, ident, "")), def);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view ident, double def) {
  const std::string s = Trim(ReadString(section, ident, ""));
  if (s.empty()) return def;
  double v = 0;
  const char* first = s.data();
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return def;
  return v;
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

bool TCustomIniFile::SectionExists(std::string_view section) {
  TStringList keys;
  ReadSection(section, keys);
  return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) {
  TStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(Trim(ident)) >= 0;
}

// ---- TIniFile --------------------------------------------------------------

TIniDocument TIniFile::Load() const {
  TIniDocument doc;
  try {
    doc.Parse(ReadFileText(FileName()));
  } catch (const EStreamError&) {
    // An unreadable file reads as empty, as the profile functions do.
  }
  return doc;
}

void TIniFile::Save(const TIniDocument& doc) const {
  try {
    WriteFileText(FileName(), doc.Text());
  } catch (const EStreamError&) {
    throw EIniFileException(Format("Unable to write to %s", FileName()));
  }
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  std::lock_guard<std::mutex> g(ProfileLock());
  const TIniDocument doc = Load();
  const std::string* v = doc.Find(section, ident);
  return v ? Trim(*v) : std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  std::lock_guard<std::mutex> g(ProfileLock());
  TIniDocument doc = Load();
  doc.Write(section, ident, value);
  Save(doc);
}

void TIniFile::ReadSection(std::string_view section, TStringList& keys) {
  std::lock_guard<std::mutex> g(ProfileLock());
  Load().Keys(section, keys);
}

void TIniFile::ReadSections(TStringList& sections) {
  std::lock_guard<std::mutex> g(ProfileLock());
  Load().Sections(sections);
}

void TIniFile::ReadSectionValues(std::string_view section, TStringList& values) {
  std::lock_guard<std::mutex> g(ProfileLock());
  Load().Values(section, values);
}

void TIniFile::EraseSection(std::string_view section) {
  std::lock_guard<std::mutex> g(ProfileLock());
  TIniDocument doc = Load();
  if (doc.EraseSection(section)) Save(doc);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  std::lock_guard<std::mutex> g(ProfileLock());
  TIniDocument doc = Load();
  if (doc.DeleteKey(section, ident)) Save(doc);
}

// ---- TMemIniFile -----------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName)
    : TCustomIniFile(std::move(fileName)), FDoc(std::make_unique<TIniDocument>()) {
  FDoc->Parse(ReadFileText(FileName()));
}

TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  std::lock_guard<std::mutex> g(FLock);
  const std::string* v = FDoc->Find(section, ident);
  return v ? Trim(*v) : std::string(def);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->Write(section, ident, value);
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->Keys(section, keys);
}

void TMemIniFile::ReadSections(TStringList& sections) {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->Sections(sections);
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& values) {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->Values(section, values);
}

void TMemIniFile::EraseSection(std::string_view section) {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->EraseSection(section);
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->DeleteKey(section, ident);
}

void TMemIniFile::UpdateFile() {
  std::lock_guard<std::mutex> g(FLock);
  WriteFileText(FileName(), FDoc->Text());
}

void TMemIniFile::Clear() {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->Clear();
}

void TMemIniFile::GetStrings(TStringList& lines) {
  std::lock_guard<std::mutex> g(FLock);
  lines.SetText(FDoc->Text());
}

void TMemIniFile::SetStrings(const TStringList& lines) {
  std::lock_guard<std::mutex> g(FLock);
  FDoc->Parse(lines.Text());
}

}  // namespace platform
