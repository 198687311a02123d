/*
 * Fixes the behaviour of the string list: line splitting and joining, sorted insertion, name=value
 * lookup, comma text and file or stream transfer. Text is read with CR, LF or CR LF breaks and
 * written with CR LF after every line, so saved text can differ from what was loaded while the
 * lines stay equal. Sorting and searching ignore case until case sensitivity is switched on, and a
 * change of that setting re-sorts a sorted list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/streams.h"
#include "platform/stringlist.h"
#include "tempfolder.h"

using namespace platform;

namespace {

std::vector<std::string> LinesOf(const TStringList& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l[i]);
  return v;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(StringList, SetTextAcceptsEveryLineBreak) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks
      {"x\r\ny\nz\rw", {"x", "y", "z", "w"}},
      {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
  };
  for (const auto& c : cases) {
    TStringList l;
    // The earlier line shows that SetText replaces the contents; for the empty text it must leave
    // no lines at all.
    l.Add("old");
    l.SetText(c.text);
    EXPECT_EQ(LinesOf(l), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  TStringList l;
  EXPECT_EQ(l.Text(), "");
  l.Add("one");
  l.Add("");
  l.Add("three");
  // The last line gets its break too. That keeps an empty list (\"\") distinct from a list holding
  // one empty line.
  EXPECT_EQ(l.Text(), "one\r\n\r\nthree\r\n");
}

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive) {
  TStringList l;
  l.Add("Alpha");
  l.Add("beta");
  EXPECT_EQ(l.IndexOf("ALPHA"), 0);
  EXPECT_EQ(l.IndexOf("Beta"), 1);
  EXPECT_EQ(l.IndexOf("gamma"), -1);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("ALPHA"), -1);
  EXPECT_EQ(l.IndexOf("Alpha"), 0);
}

TEST(StringList, IndexErrors) {
  TStringList l;
  l.Add("a");
  // Turns a thrown EListError into its message and a normal return into \"no error\", so both
  // outcomes can be compared as text.
  auto text = [](auto f) -> std::string {
    try {
      f();
    } catch (const EListError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(text([&] { l.Strings(1); }), "List index out of bounds (1)");
  EXPECT_EQ(text([&] { l.Strings(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(text([&] { l.Delete(1); }), "List index out of bounds (1)");
  EXPECT_EQ(text([&] { l.Objects(2); }), "List index out of bounds (2)");
  // Insert accepts 0 to Count. With one line, 1 appends and 2 is the first index refused.
  EXPECT_EQ(text([&] { l.Insert(2, "x"); }), "List index out of bounds (2)");
  EXPECT_EQ(text([&] { l.Names(1); }), "List index out of bounds (1)");
  l.Insert(1, "b");  // Insert at Count appends
  EXPECT_EQ(LinesOf(l), (Lines{"a", "b"}));
  l.SetSorted(true);
  // Index 0 is valid here; the refusal is for the chosen position, which could break the sort
  // order.
  EXPECT_EQ(text([&] { l.Insert(0, "x"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(text([&] { l.Put(0, "x"); }), "Operation not allowed on sorted list");
}

TEST(StringList, SortedAddFollowsDuplicates) {
  struct Case {
    TDuplicates dup;
    Lines expected;
    bool raises;
  };
  const Case cases[] = {
      {TDuplicates::dupIgnore, {"apple", "Banana", "cherry"}, false},
      {TDuplicates::dupAccept, {"apple", "BANANA", "Banana", "cherry"}, false},
      {TDuplicates::dupError, {"apple", "Banana", "cherry"}, true},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    l.Add("cherry");
    l.Add("Banana");
    // Banana and cherry are already in place, so apple sorts ahead of them and Add returns its
    // final position, 0.
    EXPECT_EQ(l.Add("apple"), 0);
    if (c.raises) {
      try {
        l.Add("BANANA");
        ADD_FAILURE() << "no error";
      } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
      }
    } else {
      // Both modes return 1 for different reasons: dupIgnore gives the index of the Banana already
      // there, while dupAccept inserts BANANA in front of it.
      const int32_t i = l.Add("BANANA");
      EXPECT_EQ(i, 1);
    }
    EXPECT_EQ(LinesOf(l), c.expected);
    int32_t index = -1;
    EXPECT_TRUE(l.Find("banana", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(l.Find("blueberry", index));
    // After a miss, index is where the line would be inserted: before cherry, at 2, or at 3 when
    // the duplicate was accepted.
    EXPECT_EQ(index, c.expected.size() == 4 ? 3 : 2);
  }
}

TEST(StringList, SwitchingSortedOnSortsAndObjectsTravelWithLines) {
  int x = 0, y = 0;
  TStringList l;
  l.AddObject("b", &x);
  l.AddObject("A", &y);
  l.SetSorted(true);
  EXPECT_EQ(LinesOf(l), (Lines{"A", "b"}));
  EXPECT_EQ(l.Objects(0), &y);
  EXPECT_EQ(l.IndexOfObject(&x), 1);
  l.SetCaseSensitive(true);  // re-sorts byte-wise
  EXPECT_EQ(LinesOf(l), (Lines{"A", "b"}));
  // By bytes, A is 65, B 66 and b 98, so B lands between the two existing lines.
  l.Add("B");
  EXPECT_EQ(LinesOf(l), (Lines{"A", "B", "b"}));
}

TEST(StringList, NamesAndValues) {
  TStringList l;
  l.SetText("Port=COM1\r\nbaud=9600\r\nplain line\r\nEmpty=\r\nx=a=b\r\n");
  EXPECT_EQ(l.Values("PORT"), "COM1");
  EXPECT_EQ(l.Values("Baud"), "9600");
  // The split is at the first equals sign; later ones belong to the value.
  EXPECT_EQ(l.Values("x"), "a=b");
  EXPECT_EQ(l.Values("plain line"), "");
  EXPECT_EQ(l.Values("missing"), "");
  EXPECT_EQ(l.IndexOfName("empty"), 3);
  // Values returns an empty string for \"Empty=\", for a line without an equals sign and for a
  // missing name. IndexOfName tells the first from the others.
  EXPECT_EQ(l.IndexOfName("plain line"), -1);
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.Names(4), "x");
  EXPECT_EQ(l.ValueFromIndex(4), "a=b");
  l.SetValue("BAUD", "19200");  // replaces in place, with the new spelling
  EXPECT_EQ(l[1], "BAUD=19200");
  l.SetValue("new", "1");
  EXPECT_EQ(l[l.Count() - 1], "new=1");
  l.SetValue("port", "");  // an empty value deletes the line
  EXPECT_EQ(l.IndexOfName("Port"), -1);
  // Five lines, plus \"new\", less \"port\", leaves five; the BAUD change reused its line.
  EXPECT_EQ(l.Count(), 5);
}

TEST(StringList, CommaTextRoundTrip) {
  TStringList l;
  l.Add("plain");
  l.Add("two words");
  l.Add("with,comma");
  l.Add("say \"hi\"");
  l.Add("");
  // Blanks, commas and quotes cause an item to be quoted, with inner quotes doubled. The empty
  // last item needs no quotes, because the comma before it already marks it.
  EXPECT_EQ(l.CommaText(), "plain,\"two words\",\"with,comma\",\"say \"\"hi\"\"\",");
  TStringList back;
  back.SetCommaText(l.CommaText());
  EXPECT_EQ(LinesOf(back), LinesOf(l));

  struct Case {
    const char* text;
    Lines lines;
  };
  const Case cases[] = {
      {"a, b ,c", {"a", "b", "c"}},
      {"a b", {"a", "b"}},  // blanks separate unquoted items
      {"\"unterminated", {"unterminated"}},
      {"", {}},
      {"\"\"", {""}},
      {"a,,b", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    back.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(back), c.lines) << c.text;
  }
  TStringList single;
  single.Add("");
  // A lone empty line must be quoted, since empty comma text reads back as no lines.
  EXPECT_EQ(single.CommaText(), "\"\"");
}

TEST(StringList, FilesReadAnyBreakAndWriteCrLf) {
  TempFolder dir;
  const std::string unixFile = dir.Write("unix.txt", "first\nsecond\nthird");
  TStringList l;
  l.LoadFromFile(unixFile);
  EXPECT_EQ(LinesOf(l), (Lines{"first", "second", "third"}));
  const std::string out = dir / "out.txt";
  l.SaveToFile(out);
  EXPECT_EQ(TempFolder::Read(out), "first\r\nsecond\r\nthird\r\n");
  TStringList again;
  again.LoadFromFile(out);
  EXPECT_TRUE(again == l);
  EXPECT_THROW(again.LoadFromFile(dir / "missing.txt"), EFOpenError);
  EXPECT_EQ(LinesOf(again), LinesOf(l));  // a failed load leaves the lines
  EXPECT_THROW(l.SaveToFile(dir / "no/such/folder.txt"), EFCreateError);
}

TEST(StringList, StreamsLoadFromThePositionAndSaveText) {
  TMemoryStream s;
  s.WriteBuffer("skip\r\nkeep\r\nme", 14);
  // \"skip\" and its break take 6 bytes, so loading starts at \"keep\".
  s.SetPosition(6);
  TStringList l;
  l.LoadFromStream(s);
  EXPECT_EQ(LinesOf(l), (Lines{"keep", "me"}));
  TMemoryStream out;
  l.SaveToStream(out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())),
            "keep\r\nme\r\n");
}

TEST(StringList, MoveExchangeAndCustomSort) {
  TStringList l;
  l.SetText("c\nA\nb");
  // The line is taken out first and then put at index 2 of the result, which makes it the last.
  l.Move(0, 2);
  EXPECT_EQ(LinesOf(l), (Lines{"A", "b", "c"}));
  l.Exchange(0, 2);
  EXPECT_EQ(LinesOf(l), (Lines{"c", "b", "A"}));
  l.Sort();
  EXPECT_EQ(LinesOf(l), (Lines{"A", "b", "c"}));
  // The callback gets the list and two indexes, not strings; swapping a and b in the comparison
  // reverses the order.
  l.CustomSort([](const TStringList& s, int32_t a, int32_t b) { return s[b].compare(s[a]); });  // descending bytes
  EXPECT_EQ(LinesOf(l), (Lines{"c", "b", "A"}));
  TStringList copy;
  copy.AddStrings(l);
  // Adding a list to itself must append the three original lines once and not chase its own
  // growth.
  copy.AddStrings(copy);
  EXPECT_EQ(copy.Count(), 6);
}
