/*
 * Pins down the index errors, ordering and ownership rules of TList, which holds bare pointers,
 * and TObjectList, which owns its items unless built with false. Tracked items add one to a
 * counter when they are destroyed, so the count after each call shows whether the list freed
 * something. ErrorOf turns a thrown EListError into its text for comparison with the expected
 * message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/lists.h"

using namespace platform;

namespace {

// Counts its destructions in a shared counter.
struct Tracked {
  Tracked(int v, int* deaths) : value(v), deaths(deaths) {}
  ~Tracked() { ++*deaths; }
  int value;
  // Points outside the object, so the counter must outlive the items; the tests declare it before
  // the list for that reason.
  int* deaths;
};

// Another exception type passes through and fails the test. A call that does not throw gives "no
// error", which matches none of the expected texts.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EListError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(List, IndexErrorsNameTheIndex) {
  int a = 1, b = 2;
  TList l;
  l.Add(&a);
  l.Add(&b);
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* text;
  };
  // Indexes 0 and 1 are valid, and Insert also takes 2, so its first bad index is 3. Where two
  // indexes are given, the message names the one out of range.
  const Case cases[] = {
      {"read past end", [&] { l.Items(2); }, "List index out of bounds (2)"},
      {"read negative", [&] { l.Items(-1); }, "List index out of bounds (-1)"},
      {"delete past end", [&] { l.Delete(2); }, "List index out of bounds (2)"},
      {"insert beyond count", [&] { l.Insert(3, &a); }, "List index out of bounds (3)"},
      {"exchange", [&] { l.Exchange(0, 5); }, "List index out of bounds (5)"},
      {"move target", [&] { l.Move(0, 7); }, "List index out of bounds (7)"},
      {"move source", [&] { l.Move(9, 1); }, "List index out of bounds (9)"},
      {"set item", [&] { l.SetItem(2, &a); }, "List index out of bounds (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.op), c.text) << c.what;
  EXPECT_EQ(l.Count(), 2);
  TList empty;
  EXPECT_EQ(ErrorOf([&] { empty.First(); }), "List index out of bounds (0)");
  // Last asks for Count - 1, which is -1 on an empty list.
  EXPECT_EQ(ErrorOf([&] { empty.Last(); }), "List index out of bounds (-1)");
}

TEST(List, AddInsertRemoveMoveSort) {
  int v[5] = {50, 10, 40, 20, 30};
  TList l;
  for (int& x : v) l.Add(&x);
  l.Insert(5, &v[0]);  // appending at Count is allowed
  EXPECT_EQ(l.Count(), 6);
  // The list is 50 10 40 20 30 50. Remove returns the index it freed up, and the second 50 slides
  // from 5 to 4.
  EXPECT_EQ(l.Remove(&v[0]), 0);  // first occurrence only
  EXPECT_EQ(l.IndexOf(&v[0]), 4);
  EXPECT_EQ(l.Remove(nullptr), -1);
  EXPECT_EQ(l.Extract(&v[0]), &v[0]);
  EXPECT_EQ(l.Extract(&v[0]), nullptr);
  l.Move(0, 3);  // 10 40 20 30 -> 40 20 30 10
  EXPECT_EQ(*static_cast<int*>(l[3]), 10);
  EXPECT_EQ(*static_cast<int*>(l[0]), 40);
  l.Exchange(0, 3);
  EXPECT_EQ(*static_cast<int*>(l.First()), 10);
  l.Sort([](void* a, void* b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
  std::vector<int> got;
  for (void* p : l) got.push_back(*static_cast<int*>(p));
  EXPECT_EQ(got, (std::vector<int>{10, 20, 30, 40}));
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(ObjectList, OwningListFreesOnDeleteRemoveClearReplaceAndDestruction) {
  int deaths = 0;
  {
    TObjectList<Tracked> l;
    for (int i = 0; i < 5; ++i) l.Add(std::make_unique<Tracked>(i, &deaths));
    l.Delete(0);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(l.Remove(l[0]), 0);
    EXPECT_EQ(deaths, 2);
    // Replacing frees the old item 2, leaving 9, 3 and 4 for Clear: 3 + 3 = 6 deaths.
    l.SetItem(0, std::make_unique<Tracked>(9, &deaths));
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(l[0]->value, 9);
    l.Clear();
    EXPECT_EQ(deaths, 6);
    // A raw pointer is owned too; the list's destructor frees these two, making 8.
    l.Add(new Tracked(7, &deaths));
    l.Add(new Tracked(8, &deaths));
  }
  EXPECT_EQ(deaths, 8);
}

TEST(ObjectList, ExtractHandsTheObjectOut) {
  int deaths = 0;
  std::unique_ptr<Tracked> out;
  {
    TObjectList<Tracked> l;
    l.Add(std::make_unique<Tracked>(1, &deaths));
    Tracked* second = new Tracked(2, &deaths);
    l.Add(second);
    out = l.Extract(second);
    EXPECT_EQ(out.get(), second);
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Extract(second), nullptr);  // no longer in the list
  }
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(out->value, 2);
}

TEST(ObjectList, NonOwningListNeverFrees) {
  int deaths = 0;
  Tracked a(1, &deaths), b(2, &deaths), c(3, &deaths);
  {
    TObjectList<Tracked> l(false);
    l.Add(&a);
    l.Add(&b);
    l.Add(&c);
    l.Delete(0);
    // There is no ownership to hand out, so the result is null although the entry is removed, as
    // the count of 1 shows.
    EXPECT_EQ(l.Extract(&b), nullptr);
    EXPECT_EQ(l.Count(), 1);
    l.Add(&a);
  }
  EXPECT_EQ(deaths, 0);
}

TEST(ObjectList, IndexRulesSortAndIteration) {
  int deaths = 0;
  TObjectList<Tracked> l;
  for (int v : {3, 1, 2}) l.Add(std::make_unique<Tracked>(v, &deaths));
  EXPECT_EQ(ErrorOf([&] { l.Items(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ErrorOf([&] { l.Delete(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { l.Insert(4, std::make_unique<Tracked>(0, &deaths)); }), "List index out of bounds (4)");
  EXPECT_EQ(deaths, 1);  // the rejected item is not leaked
  l.Sort([](const Tracked* a, const Tracked* b) { return a->value - b->value; });
  // Sorted 1 2 3 becomes 3 1 2, and the insert at Count then appends 4.
  l.Move(2, 0);
  l.Insert(3, std::make_unique<Tracked>(4, &deaths));
  std::vector<int> got;
  for (Tracked* t : l) got.push_back(t->value);
  EXPECT_EQ(got, (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(l.IndexOf(l.Last()), 3);
}
