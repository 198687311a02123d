/*
 * Keeps lines and their object references in one vector and builds ordering, searching, name=value
 * access and text conversion on top of it. While the list is sorted, Find locates lines by binary
 * search and AddObject inserts at the place Find reports, so the vector has to stay ordered under
 * the current case rule; positional edits such as Put and InsertObject are refused in that state.
 * The text, comma text and stream loaders clear the list and feed items through Add, so sorting
 * and duplicate handling apply to loaded data too. Saving goes the other way, through Text.
 */
#include "platform/stringlist.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/regularfile.h"
#include "platform/lists.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace platform {

void TStringList::CheckIndex(int32_t index) const { detail::CheckIndex(index, FItems.size()); }

void TStringList::CheckNotSorted() const {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
}

// Sorting, Find and the name lookups share this comparison, so two lines that are equal for one
// are equal for the others. operator== does not use it.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

const std::string& TStringList::Strings(int32_t index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].FString;
}

void TStringList::Put(int32_t index, std::string_view s) {
  CheckNotSorted();
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].FString.assign(s);
}

void* TStringList::Objects(int32_t index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].FObject;
}

// Needs no sorted check, since objects take no part in the order.
void TStringList::PutObject(int32_t index, void* object) {
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].FObject = object;
}

int32_t TStringList::AddObject(std::string_view s, void* object) {
  // Without sorting Find is not called, so index stays at Count and the line is appended. On a
  // sorted list Find overwrites index with the insertion place, whether or not it finds an equal
  // line.
  int32_t index = Count();
  if (FSorted && Find(s, index)) {
    switch (FDuplicates) {
      // The existing line keeps its own object; the one passed in is not stored.
      case TDuplicates::dupIgnore: return index;
      case TDuplicates::dupError: throw EListError("String list does not allow duplicates");
      // The new line lands in front of its equals, because Find reports the first of them.
      case TDuplicates::dupAccept: break;
    }
  }
  FItems.insert(FItems.begin() + index, TItem{std::string(s), object});
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  // Adding the list to itself would insert into the vector that the loop below is walking and
  // invalidate its iterators, so a copy is walked instead.
  if (&other == this) {
    const TStringList copy(other);
    AddStrings(copy);
    return;
  }
  for (const auto& item : other.FItems) AddObject(item.FString, item.FObject);
}

void TStringList::InsertObject(int32_t index, std::string_view s, void* object) {
  CheckNotSorted();
  // The bound is one above the size, so that an index equal to Count passes and appends.
  detail::CheckIndex(index, FItems.size() + 1);
  FItems.insert(FItems.begin() + index, TItem{std::string(s), object});
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() { FItems.clear(); }

void TStringList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
}

void TStringList::Move(int32_t curIndex, int32_t newIndex) {
  // Equal indexes return before the checks, so such a call raises nothing, even on a sorted list.
  if (curIndex == newIndex) return;
  CheckNotSorted();
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  detail::MoveElement(FItems, curIndex, newIndex);
}

int32_t TStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int32_t index;
    return Find(s, index) ? index : -1;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareStrings(FItems[i].FString, s) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Compares addresses; a null argument finds the first line that has no object.
int32_t TStringList::IndexOfObject(const void* object) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].FObject == object) return static_cast<int32_t>(i);
  return -1;
}

// The lines must already be ordered under the current case rule. With "a", "c", "c", looking for
// "c" gives true and index 1, "b" gives false and 1, and "d" gives false and 3, which is the end
// of the list.
bool TStringList::Find(std::string_view s, int32_t& index) const {
  // Lower bound: the first line not below s.
  const auto it = std::lower_bound(FItems.begin(), FItems.end(), s, [this](const TItem& item, std::string_view v) {
    return CompareStrings(item.FString, v) < 0;
  });
  index = static_cast<int32_t>(it - FItems.begin());
  return it != FItems.end() && CompareStrings(it->FString, s) == 0;
}

void TStringList::SetSorted(bool sorted) {
  // Lines that are already equal to each other stay in the list, since duplicates are looked at in
  // AddObject and not here.
  if (sorted && !FSorted) Sort();
  FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == FCaseSensitive) return;
  FCaseSensitive = caseSensitive;
  // The order under one case rule need not hold under the other, and the binary search in Find
  // would then miss lines.
  if (FSorted) Sort();
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const TItem& a, const TItem& b) { return CompareStrings(a.FString, b.FString) < 0; });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int32_t, int32_t)>& compare) {
  // Sort an index permutation so the compare function sees the list unchanged.
  std::vector<int32_t> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return compare(*this, a, b) < 0; });
  std::vector<TItem> sorted;
  sorted.reserve(FItems.size());
  // The items are moved only after all comparing is done, so an exception from compare leaves the
  // list as it was. Each index occurs once in order, so no item is moved twice.
  for (int32_t i : order) sorted.push_back(std::move(FItems[static_cast<size_t>(i)]));
  FItems = std::move(sorted);
}

std::string TStringList::Names(int32_t index) const {
  const std::string& s = Strings(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

// The split is at the first '=', so "a=b=c" gives "b=c". For "a=" the substring starts exactly at
// the end of the line, which is allowed and gives an empty string.
std::string TStringList::ValueFromIndex(int32_t index) const {
  const std::string& s = Strings(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

// Scans from the front even when the list is sorted, because the order is that of whole lines and
// not of names. Lines without '=' are skipped, so an empty name matches a line such as "=x" but
// not a plain "x".
int32_t TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string& s = FItems[i].FString;
    const size_t eq = s.find('=');
    if (eq != std::string::npos && CompareStrings(std::string_view(s).substr(0, eq), name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// An empty result can mean a missing name or a line "name="; IndexOfName tells the two apart.
std::string TStringList::Values(std::string_view name) const {
  const int32_t i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int32_t i = IndexOfName(name);
  // The new line is assembled before the list changes, so name and value may be views of text the
  // list holds.
  std::string line(name);
  line += '=';
  line += value;
  if (!value.empty()) {
    if (i < 0) {
      Add(line);
    } else if (FSorted) {
      // Keep the order: the name part, and so the position, may compare differently.
      void* obj = FItems[static_cast<size_t>(i)].FObject;
      Delete(i);
      AddObject(line, obj);
    } else {
      Put(i, line);
    }
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStringList::Text() const {
  std::string out;
  size_t len = 0;
  for (const auto& item : FItems) len += item.FString.size() + 2;
  out.reserve(len);
  for (const auto& item : FItems) {
    out += item.FString;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  // The old lines are destroyed here, before text is read, so text must not be a view of one of
  // them.
  Clear();
  size_t p = 0;
  while (p < text.size()) {
    size_t e = p;
    while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
    Add(text.substr(p, e - p));
    p = e;
    // Each test skips at most one character, so CR LF ends one line but LF CR ends two.
    // "a\r\n\r\nb" gives "a", an empty line and "b".
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
}

std::string TStringList::CommaText() const {
  // An empty list also gives empty comma text, so a single empty line is written as two quotes to
  // stay distinct from it.
  if (FItems.size() == 1 && FItems[0].FString.empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& s = FItems[i].FString;
    const bool quote = std::any_of(s.begin(), s.end(), [](char c) {
      return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',';
    });
    if (!quote) {
      out += s;
      continue;
    }
    // A quote inside the item is doubled: the lines a b and c"d come out as "a b","c""d".
    out += '"';
    for (char c : s) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void TStringList::SetCommaText(std::string_view text) {
  Clear();
  auto blank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && blank(text[p])) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      // Quoted item: "" stands for one quote; an unterminated quote runs to the end.
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      // Blanks end an unquoted item just as a comma does, so "a b,c" gives three items.
      const size_t start = p;
      while (p < n && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    Add(item);
    while (p < n && blank(text[p])) ++p;
    if (p < n && text[p] == ',') {
      // A comma as the very last character stands for one more, empty item: "x," gives "x" and "".
      // Without this the loop would end and lose the trailing empty line that CommaText writes
      // this way. In "a,,b" the middle item comes from the next pass, which meets a comma at once.
      if (p + 1 == n) Add("");
      do {
        ++p;
      } while (p < n && blank(text[p]));
    }
  }
}

void TStringList::LoadFromStream(TStream& stream) {
  const int64_t pos = stream.Position();
  const int64_t size = stream.Size();
  std::string data;
  if (size > pos) {
    // ReadBuffer takes a 32-bit count, so a larger remainder is refused before memory is reserved
    // for it.
    if (size - pos > 0x7FFFFFFF) throw EReadError("Stream read error");
    data.resize(static_cast<size_t>(size - pos));
    stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  }
  // Reached only once the read has succeeded, so a read error leaves the old lines in place. A
  // stream already at its end gives empty data and clears the list.
  SetText(data);
}

void TStringList::SaveToStream(TStream& stream) const {
  const std::string text = Text();
  size_t done = 0;
  while (done < text.size()) {
    // WriteBuffer takes a 32-bit count, so the text goes out in pieces of at most 1 GiB; 2.5 GiB
    // takes three calls.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size() - done, 1u << 30));
    stream.WriteBuffer(text.data() + done, n);
    done += static_cast<size_t>(n);
  }
}

void TStringList::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStringList::SaveToFile(const std::string& fileName) const {
  // A fresh file renamed over an older one: a failed write leaves it whole.
  if (const int error = ReplaceFileContents(fileName, Text()); error != 0)
    throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, FileErrorText(error)));
}

// Compares the exact characters in order, whatever the case rule; objects and the sorting settings
// are ignored.
bool TStringList::operator==(const TStringList& other) const {
  if (FItems.size() != other.FItems.size()) return false;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].FString != other.FItems[i].FString) return false;
  return true;
}

}  // namespace platform
