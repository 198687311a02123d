#include "platform/inifiles.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/regularfile.h"
#include "platform/stringlist.h"
#include "platform/sysutils.h"

namespace platform {

// The text of an INI file as sections of lines, keeping every line it read.
// Each line is held once, as it is written; a key and its value are places in
// it. Sections are found through an index of their names and keys through an
// index per section (built when the section is first looked into), so a read
// costs the same whatever the size of the file.
class TIniDocument {
 public:
  // Takes the text in pieces, as a file is read; End takes the last line.
  void Begin() {
    Clear();
    FPartial.clear();
    FSkipLF = false;
  }
  void Feed(std::string_view chunk) {
    size_t p = 0;
    // A CR that ended the piece before takes an LF that opens this one.
    if (FSkipLF && !chunk.empty()) {
      if (chunk[0] == '\n') p = 1;
      FSkipLF = false;
    }
    while (p < chunk.size()) {
      size_t e = p;
      while (e < chunk.size() && chunk[e] != '\r' && chunk[e] != '\n') ++e;
      FPartial.append(chunk.data() + p, e - p);
      if (e == chunk.size()) return;  // the line goes on in the next piece
      AddParsedLine(std::move(FPartial));
      FPartial.clear();
      p = e;
      if (chunk[p] == '\r' && ++p == chunk.size()) {
        FSkipLF = true;
        return;
      }
      if (p < chunk.size() && chunk[p] == '\n') ++p;
    }
  }
  void End() {
    if (!FPartial.empty()) AddParsedLine(std::move(FPartial));
    FPartial.clear();
    FPartial.shrink_to_fit();
    FSkipLF = false;
  }
  void Parse(std::string_view text) {
    Begin();
    Feed(text);
    End();
  }

  std::string Text() const {
    size_t size = 0;
    for (const auto& l : FPreamble) size += l.raw.size() + 2;
    for (const auto& s : FSections) {
      size += s.header.size() + 2;
      for (const auto& l : s.lines) size += l.raw.size() + 2;
    }
    std::string out;
    out.reserve(size);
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
    FSectionIndex.clear();
  }

  // Value (untrimmed) of the key; false when there is none.
  bool Find(std::string_view section, std::string_view ident, std::string_view& value) {
    TSection* s = FindSection(section);
    if (s == nullptr) return false;
    const TLine* l = FindKey(*s, Trim(ident));
    if (l == nullptr) return false;
    value = l->Value();
    return true;
  }

  void Write(std::string_view section, std::string_view ident, std::string_view value) {
    const std::string key = Trim(ident);
    TSection* s = FindSection(section);
    if (s == nullptr) {
      // A blank line before a new section, unless the text already ends with one.
      std::vector<TLine>& tail = FSections.empty() ? FPreamble : FSections.back().lines;
      if (!(FSections.empty() && FPreamble.empty()) && !(!tail.empty() && Trim(tail.back().raw).empty()))
        tail.push_back(TLine{});
      const std::string name = Trim(section);
      FSections.push_back(TSection{name, "[" + name + "]", {}, {}, false});
      FSectionIndex.emplace(UpperCase(name), FSections.size() - 1);
      s = &FSections.back();
    }
    if (TLine* l = FindKey(*s, key)) {
      // Replaced in place; the key keeps the spelling it has in the file.
      const std::string stored(l->Key());
      l->SetEntry(stored, value);
      return;
    }
    // New keys follow the section's last key, ahead of trailing comments and blanks.
    size_t insertAt = 0;
    for (size_t i = s->lines.size(); i > 0; --i)
      if (s->lines[i - 1].entry) {
        insertAt = i;
        break;
      }
    TLine line;
    line.SetEntry(key, value);
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    // Only blanks and comments follow the new line, so the index keeps every
    // entry it has and takes the new one.
    if (s->indexed) s->keys.emplace(UpperCase(key), insertAt);
  }

  void Keys(std::string_view section, TStringList& out) {
    out.Clear();
    if (const TSection* s = FindSection(section))
      for (const auto& l : s->lines)
        if (l.entry) out.Add(l.Key());
  }

  void Values(std::string_view section, TStringList& out) {
    out.Clear();
    if (const TSection* s = FindSection(section))
      for (const auto& l : s->lines)
        if (l.entry) out.Add(std::string(l.Key()) + "=" + Trim(l.Value()));
  }

  void Sections(TStringList& out) const {
    out.Clear();
    std::unordered_set<std::string> seen;
    for (const auto& s : FSections)
      if (seen.insert(UpperCase(s.name)).second) out.Add(s.name);
  }

  // True when something was removed.
  bool EraseSection(std::string_view section) {
    const std::string name = Trim(section);
    const size_t before = FSections.size();
    std::erase_if(FSections, [&](const TSection& s) { return SameText(s.name, name); });
    if (FSections.size() == before) return false;
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex.emplace(UpperCase(FSections[i].name), i);
    return true;
  }

  bool DeleteKey(std::string_view section, std::string_view ident) {
    TSection* s = FindSection(section);
    if (s == nullptr) return false;
    const std::string key = Trim(ident);
    const size_t before = s->lines.size();
    std::erase_if(s->lines, [&](const TLine& l) { return l.entry && SameText(l.Key(), key); });
    if (s->lines.size() == before) return false;
    Unindex(*s);
    return true;
  }

 private:
  struct TLine {
    std::string raw;     // the line as it is written
    bool entry = false;  // a key=value line
    uint32_t keyAt = 0, keyLength = 0, valueAt = 0;
    std::string_view Key() const { return std::string_view(raw).substr(keyAt, keyLength); }
    std::string_view Value() const { return std::string_view(raw).substr(valueAt); }
    void SetEntry(std::string_view key, std::string_view value) {
      raw.assign(key);
      raw += '=';
      raw.append(value);
      entry = true;
      keyAt = 0;
      keyLength = static_cast<uint32_t>(key.size());
      valueAt = keyLength + 1;
    }
  };
  struct TSection {
    std::string name;
    std::string header;
    std::vector<TLine> lines;
    // Upper-case key -> the line of its first entry; built on first use.
    std::unordered_map<std::string, size_t> keys;
    bool indexed = false;
  };

  static bool Blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

  void AddParsedLine(std::string&& raw) {
    size_t b = 0, e = raw.size();
    while (b < e && Blank(raw[b])) ++b;
    while (e > b && Blank(raw[e - 1])) --e;
    if (b < e && raw[b] == '[') {
      const std::string_view t = std::string_view(raw).substr(b, e - b);
      const size_t close = t.find(']');
      std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      FSectionIndex.emplace(UpperCase(name), FSections.size());
      FSections.push_back(TSection{std::move(name), std::move(raw), {}, {}, false});
      return;
    }
    TLine line;
    const size_t eq = raw.find('=');
    if (b < e && raw[b] != ';' && eq != std::string::npos) {
      size_t kb = 0, ke = eq;
      while (kb < ke && Blank(raw[kb])) ++kb;
      while (ke > kb && Blank(raw[ke - 1])) --ke;
      line.entry = ke > kb;
      line.keyAt = static_cast<uint32_t>(kb);
      line.keyLength = static_cast<uint32_t>(ke - kb);
      line.valueAt = static_cast<uint32_t>(eq + 1);
    }
    line.raw = std::move(raw);
    (FSections.empty() ? FPreamble : FSections.back().lines).push_back(std::move(line));
  }

  TSection* FindSection(std::string_view section) {
    const auto it = FSectionIndex.find(UpperCase(Trim(section)));
    return it == FSectionIndex.end() ? nullptr : &FSections[it->second];
  }

  TLine* FindKey(TSection& s, std::string_view key) {
    if (!s.indexed) {
      s.keys.clear();
      for (size_t i = 0; i < s.lines.size(); ++i)
        if (s.lines[i].entry) s.keys.emplace(UpperCase(s.lines[i].Key()), i);
      s.indexed = true;
    }
    const auto it = s.keys.find(UpperCase(key));
    return it == s.keys.end() ? nullptr : &s.lines[it->second];
  }

  static void Unindex(TSection& s) {
    s.keys.clear();
    s.indexed = false;
  }

  std::vector<TLine> FPreamble;  // lines before the first section header
  std::vector<TSection> FSections;
  // Upper-case section name -> its first section.
  std::unordered_map<std::string, size_t> FSectionIndex;
  std::string FPartial;  // a line cut by the end of a piece
  bool FSkipLF = false;
};

namespace {

// The file read into the document piece by piece, so that the text is never
// held whole beside its lines; a missing file is empty. Raises EFOpenError.
void ReadFileInto(const std::string& fileName, TIniDocument& doc) {
  doc.Begin();
  // Only a regular file is read: a pipe or a device would block the open or
  // the read for as long as nobody writes to it.
  if (FileExists(fileName) || DirectoryExists(fileName)) {
    if (!RegularFileExists(fileName))
      throw EFOpenError(Format("Cannot open file \"%s\". Not a regular file.", fileName));
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    std::vector<char> piece(size_t(1) << 16);
    for (;;) {
      const int32_t n = f.Read(piece.data(), static_cast<int32_t>(piece.size()));
      if (n <= 0) break;
      doc.Feed(std::string_view(piece.data(), static_cast<size_t>(n)));
    }
  }
  doc.End();
}

// The whole text to a fresh file renamed over the old one, which keeps its
// mode: a full disk or a file-size limit leaves the old file whole. Raises
// EFCreateError with the system's reason.
void WriteFileText(const std::string& fileName, const std::string& text) {
  if (const int error = ReplaceFileContents(fileName, text); error != 0)
    throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, FileErrorText(error)));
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
    ReadFileInto(FileName(), doc);
  } catch (const EStreamError&) {
    // An unreadable file reads as empty, as the profile functions do.
    doc.Clear();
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
  TIniDocument doc = Load();
  std::string_view v;
  return doc.Find(section, ident, v) ? Trim(v) : std::string(def);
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
  ReadFileInto(FileName(), *FDoc);
}

TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  std::lock_guard<std::mutex> g(FLock);
  std::string_view v;
  return FDoc->Find(section, ident, v) ? Trim(v) : std::string(def);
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
