// TStringList: lines of 8-bit text, each with an optional attached object
// reference, with the VCL string list's rules (case-insensitive by default,
// optional sorting with duplicate handling, name=value lines, CR LF text).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace platform {

class TStream;

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;
  virtual ~TStringList() = default;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }

  // Index errors raise EListError "List index out of bounds (%d)".
  const std::string& Strings(int32_t index) const;
  const std::string& operator[](int32_t index) const { return Strings(index); }
  // Not allowed on a sorted list.
  void Put(int32_t index, std::string_view s);
  // The object reference attached to a line (never freed by the list).
  void* Objects(int32_t index) const;
  void PutObject(int32_t index, void* object);

  // Appends (or inserts in order when Sorted); returns the line's index. A
  // sorted list applies Duplicates: dupIgnore returns the existing line's index,
  // dupError raises EListError "String list does not allow duplicates".
  int32_t Add(std::string_view s) { return AddObject(s, nullptr); }
  int32_t AddObject(std::string_view s, void* object);
  void AddStrings(const TStringList& other);
  // index may be Count. Not allowed on a sorted list.
  void Insert(int32_t index, std::string_view s) { InsertObject(index, s, nullptr); }
  void InsertObject(int32_t index, std::string_view s, void* object);
  void Delete(int32_t index);
  virtual void Clear();
  void Exchange(int32_t index1, int32_t index2);
  // Not allowed on a sorted list.
  void Move(int32_t curIndex, int32_t newIndex);

  // First line equal to s under the list's case rule, or -1.
  int32_t IndexOf(std::string_view s) const;
  int32_t IndexOfObject(const void* object) const;
  // Binary search of a sorted list: true when found; index is the line's
  // position, or where s would be inserted.
  bool Find(std::string_view s, int32_t& index) const;

  bool Sorted() const { return FSorted; }
  // Switching on sorts the lines.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates d) { FDuplicates = d; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool caseSensitive);
  // Stable sort under the list's case rule.
  void Sort();
  // Stable sort with a compare function (<0, 0, >0) over line indexes.
  void CustomSort(const std::function<int(const TStringList&, int32_t, int32_t)>& compare);

  // name=value lines: a line's name is the text before its first '=' (empty
  // when it has none); names compare under the list's case rule.
  std::string Names(int32_t index) const;
  std::string ValueFromIndex(int32_t index) const;
  int32_t IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  // Replaces or appends name=value; an empty value deletes the line.
  void SetValue(std::string_view name, std::string_view value);

  // Lines each ended by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line break adds no empty line.
  void SetText(std::string_view text);
  // Comma-separated, items with blanks, commas or quotes quoted with '"'.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // Reads from the stream's position to its end (SetText rules).
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  // EFOpenError / EFCreateError when the file cannot be opened / created.
  // Only a regular file is read; the write goes through ReplaceFileContents,
  // so a failed one leaves an older file whole.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  bool operator==(const TStringList& other) const;

 protected:
  int CompareStrings(std::string_view a, std::string_view b) const;

 private:
  struct TItem {
    std::string FString;
    void* FObject = nullptr;
  };
  void CheckIndex(int32_t index) const;
  void CheckNotSorted() const;

  std::vector<TItem> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

}  // namespace platform
