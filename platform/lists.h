// Index-checked lists with the rules of the VCL list classes: an index outside
// the list raises EListError "List index out of bounds (%d)". TList holds
// untyped references; TObjectList<T> owns its items (unless told otherwise) and
// frees them on Delete, Remove, Clear, replacement and destruction.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/exception.h"

namespace platform {

// Raises EListError "List index out of bounds (<index>)".
[[noreturn]] void RaiseListIndexError(int64_t index);

namespace detail {

inline void CheckIndex(int64_t index, size_t count) {
  if (index < 0 || static_cast<uint64_t>(index) >= count) RaiseListIndexError(index);
}

// Moves element `from` to position `to` (both valid indexes).
template <class V>
void MoveElement(V& v, int32_t from, int32_t to) {
  if (from < to)
    std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
  else if (from > to)
    std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
}

}  // namespace detail

// A list of untyped references; the list never frees what they point to.
class TList {
 public:
  // <0, 0, >0 like the VCL's list sort compare function.
  using TListSortCompare = std::function<int(void*, void*)>;

  TList() = default;
  virtual ~TList() = default;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void* Items(int32_t index) const {
    detail::CheckIndex(index, FItems.size());
    return FItems[static_cast<size_t>(index)];
  }
  void* operator[](int32_t index) const { return Items(index); }
  void SetItem(int32_t index, void* item) {
    detail::CheckIndex(index, FItems.size());
    FItems[static_cast<size_t>(index)] = item;
  }
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  int32_t Add(void* item) {
    FItems.push_back(item);
    return Count() - 1;
  }
  // index may be Count (append).
  void Insert(int32_t index, void* item) {
    detail::CheckIndex(index, FItems.size() + 1);
    FItems.insert(FItems.begin() + index, item);
  }
  void Delete(int32_t index) {
    detail::CheckIndex(index, FItems.size());
    FItems.erase(FItems.begin() + index);
  }
  // Removes the first occurrence; returns its former index or -1.
  int32_t Remove(void* item) {
    const int32_t i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
  }
  // Removes the first occurrence and returns it (nullptr when absent).
  void* Extract(void* item) { return Remove(item) >= 0 ? item : nullptr; }
  int32_t IndexOf(const void* item) const {
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
  }
  virtual void Clear() { FItems.clear(); }
  void Exchange(int32_t index1, int32_t index2) {
    detail::CheckIndex(index1, FItems.size());
    detail::CheckIndex(index2, FItems.size());
    std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
  }
  void Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    detail::CheckIndex(newIndex, FItems.size());
    detail::CheckIndex(curIndex, FItems.size());
    detail::MoveElement(FItems, curIndex, newIndex);
  }
  // Stable sort by the compare function.
  void Sort(const TListSortCompare& compare) {
    std::stable_sort(FItems.begin(), FItems.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
  }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<void*> FItems;
};

// A list of T objects, owning them when OwnsObjects (the default).
// Items are handed in as std::unique_ptr; Extract hands one out again.
template <class T>
class TObjectList {
 public:
  using TCompare = std::function<int(const T*, const T*)>;

  explicit TObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  virtual ~TObjectList() { Clear(); }

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool owns) { FOwnsObjects = owns; }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  T* Items(int32_t index) const {
    detail::CheckIndex(index, FItems.size());
    return FItems[static_cast<size_t>(index)].get();
  }
  T* operator[](int32_t index) const { return Items(index); }
  T* First() const { return Items(0); }
  T* Last() const { return Items(Count() - 1); }
  // Replaces the item at index, freeing the old one when the list owns it.
  void SetItem(int32_t index, std::unique_ptr<T> item) {
    detail::CheckIndex(index, FItems.size());
    Drop(FItems[static_cast<size_t>(index)]);
    FItems[static_cast<size_t>(index)] = std::move(item);
  }

  int32_t Add(std::unique_ptr<T> item) {
    FItems.push_back(std::move(item));
    return Count() - 1;
  }
  // Adds a reference; an owning list takes the object over.
  int32_t Add(T* item) { return Add(std::unique_ptr<T>(item)); }
  // index may be Count (append).
  void Insert(int32_t index, std::unique_ptr<T> item) {
    detail::CheckIndex(index, FItems.size() + 1);
    FItems.insert(FItems.begin() + index, std::move(item));
  }
  void Insert(int32_t index, T* item) { Insert(index, std::unique_ptr<T>(item)); }

  // Removes the item at index, freeing it when the list owns it.
  void Delete(int32_t index) {
    detail::CheckIndex(index, FItems.size());
    auto p = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    Drop(p);
  }
  // Removes (and frees, when owning) the first occurrence; returns its former index or -1.
  int32_t Remove(const T* item) {
    const int32_t i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
  }
  // Removes the first occurrence without freeing it. An owning list hands the
  // object over; a list that does not own its items only removes it and returns
  // an empty pointer. Absent items give an empty pointer.
  std::unique_ptr<T> Extract(const T* item) {
    const int32_t i = IndexOf(item);
    if (i < 0) return nullptr;
    return ExtractAt(i);
  }
  std::unique_ptr<T> ExtractAt(int32_t index) {
    detail::CheckIndex(index, FItems.size());
    auto p = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    if (!FOwnsObjects) {
      p.release();
      return nullptr;
    }
    return p;
  }
  int32_t IndexOf(const T* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == item) return static_cast<int32_t>(i);
    return -1;
  }
  virtual void Clear() {
    // Take the items out first so an item's destructor sees a consistent list.
    auto items = std::move(FItems);
    FItems.clear();
    for (auto& p : items) Drop(p);
  }
  void Exchange(int32_t index1, int32_t index2) {
    detail::CheckIndex(index1, FItems.size());
    detail::CheckIndex(index2, FItems.size());
    std::swap(FItems[static_cast<size_t>(index1)], FItems[static_cast<size_t>(index2)]);
  }
  void Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    detail::CheckIndex(newIndex, FItems.size());
    detail::CheckIndex(curIndex, FItems.size());
    detail::MoveElement(FItems, curIndex, newIndex);
  }
  // Stable sort; compare returns <0, 0, >0.
  void Sort(const TCompare& compare) {
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
                       return compare(a.get(), b.get()) < 0;
                     });
  }

  // Iterates the items as T*.
  class const_iterator {
   public:
    explicit const_iterator(typename std::vector<std::unique_ptr<T>>::const_iterator it) : FIt(it) {}
    T* operator*() const { return FIt->get(); }
    const_iterator& operator++() {
      ++FIt;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return FIt == o.FIt; }

   private:
    typename std::vector<std::unique_ptr<T>>::const_iterator FIt;
  };
  const_iterator begin() const { return const_iterator(FItems.begin()); }
  const_iterator end() const { return const_iterator(FItems.end()); }

 private:
  void Drop(std::unique_ptr<T>& p) {
    if (FOwnsObjects)
      p.reset();
    else
      p.release();
  }

  std::vector<std::unique_ptr<T>> FItems;
  bool FOwnsObjects;
};

}  // namespace platform
