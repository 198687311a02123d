#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/inifiles.h"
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

const char kSample[] =
    "; settings\n"
    "[COM]\n"
    "ConnectType = 1 \n"
    "  SerialPort=COM3\n"
    "garbage line without equals\n"
    "Empty=\n"
    "\n"
    "[Serial]\n"
    "BaudRate=$2580\n"
    "Hex=0x1F\n"
    "Neg=-12\n"
    "Word=True\n"
    "Yes=1\n"
    "Two=2\n"
    "Zero=0\n"
    "Float=2.5\n"
    "[Last]\n"
    "k=v\n";

// Both kinds, over the same file.
std::vector<std::unique_ptr<TCustomIniFile>> BothKinds(const std::string& file) {
  std::vector<std::unique_ptr<TCustomIniFile>> v;
  v.push_back(std::make_unique<TIniFile>(file));
  v.push_back(std::make_unique<TMemIniFile>(file));
  return v;
}

}  // namespace

TEST(IniFile, ReadsWithCaseInsensitiveNamesAndTrimmedValues) {
  TempFolder dir;
  const std::string file = dir.Write("s.ini", kSample);
  for (auto& ini : BothKinds(file)) {
    SCOPED_TRACE(dynamic_cast<TIniFile*>(ini.get()) ? "TIniFile" : "TMemIniFile");
    EXPECT_EQ(ini->ReadString("com", "CONNECTTYPE", "d"), "1");
    EXPECT_EQ(ini->ReadString("COM", "serialport", "d"), "COM3");
    EXPECT_EQ(ini->ReadString("COM", "Empty", "d"), "");
    EXPECT_EQ(ini->ReadString("COM", "Missing", "d"), "d");
    EXPECT_EQ(ini->ReadString("Nowhere", "k", "d"), "d");
    EXPECT_EQ(ini->ReadString(" Last ", " k ", "d"), "v");
    EXPECT_TRUE(ini->ValueExists("com", "EMPTY"));
    EXPECT_FALSE(ini->ValueExists("com", "garbage line without equals"));
    EXPECT_TRUE(ini->SectionExists("serial"));
    EXPECT_FALSE(ini->SectionExists("Nowhere"));
  }
}

TEST(IniFile, IntegerBoolAndFloatForms) {
  TempFolder dir;
  const std::string file = dir.Write("s.ini", kSample);
  struct IntCase {
    const char* key;
    int32_t expected;
  };
  const IntCase ints[] = {{"BaudRate", 9600}, {"Hex", 31},  {"Neg", -12}, {"Word", 77},
                          {"Yes", 1},         {"Float", 77}, {"Missing", 77}};
  struct BoolCase {
    const char* key;
    bool def;
    bool expected;
  };
  const BoolCase bools[] = {{"Yes", false, true},  {"Two", false, true},     {"Zero", true, false},
                            {"Word", false, false}, {"Word", true, true},    {"Missing", true, true},
                            {"Hex", false, true},   {"Float", false, false}};
  for (auto& ini : BothKinds(file)) {
    for (const auto& c : ints) EXPECT_EQ(ini->ReadInteger("Serial", c.key, 77), c.expected) << c.key;
    for (const auto& c : bools) EXPECT_EQ(ini->ReadBool("Serial", c.key, c.def), c.expected) << c.key;
    EXPECT_DOUBLE_EQ(ini->ReadFloat("Serial", "Float", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini->ReadFloat("Serial", "Word", -1), -1);
    EXPECT_EQ(ini->ReadInteger("COM", "ConnectType", 0), 1);  // blanks around the value
  }
}

TEST(IniFile, SectionsKeysAndValuesInFileOrder) {
  TempFolder dir;
  const std::string file = dir.Write("s.ini", kSample);
  TMemIniFile ini(file);
  TStringList out;
  out.Add("stale");
  ini.ReadSections(out);
  EXPECT_EQ(LinesOf(out), (Lines{"COM", "Serial", "Last"}));
  ini.ReadSection("com", out);
  EXPECT_EQ(LinesOf(out), (Lines{"ConnectType", "SerialPort", "Empty"}));
  ini.ReadSectionValues("COM", out);
  EXPECT_EQ(LinesOf(out), (Lines{"ConnectType=1", "SerialPort=COM3", "Empty="}));
  ini.ReadSection("Nowhere", out);
  EXPECT_EQ(out.Count(), 0);
}

TEST(IniFile, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
  TempFolder dir;
  const std::string file = dir / "new.ini";
  TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections.Count(), 0);
  EXPECT_FALSE(FileExists(file));
  ini.WriteBool("A", "On", true);
  ini.WriteBool("A", "Off", false);
  ini.WriteInteger("B", "N", -5);
  EXPECT_EQ(TempFolder::Read(file), "[A]\r\nOn=1\r\nOff=0\r\n\r\n[B]\r\nN=-5\r\n");
  // Writes go straight through: a second object sees them at once.
  EXPECT_EQ(TIniFile(file).ReadInteger("b", "n", 0), -5);

  TIniFile elsewhere(dir / "no/folder/x.ini");  // folders are not created
  try {
    elsewhere.WriteString("S", "k", "v");
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir / "no/folder/x.ini");
  }
}

TEST(IniFile, MemIniFileWritesOnlyOnUpdateFile) {
  TempFolder dir;
  const std::string file = dir / "mem.ini";
  {
    TMemIniFile ini(file);
    ini.WriteString("S", "Key", "value");
    EXPECT_EQ(ini.ReadString("s", "key", ""), "value");
    EXPECT_FALSE(FileExists(file));
    ini.UpdateFile();
  }
  EXPECT_EQ(TempFolder::Read(file), "[S]\r\nKey=value\r\n");
  TMemIniFile other(file);
  other.WriteString("S", "Key", "changed");
  EXPECT_EQ(TMemIniFile(file).ReadString("S", "Key", ""), "value");  // not written yet
  TMemIniFile bad(dir / "no/folder/x.ini");
  bad.WriteString("S", "k", "v");
  EXPECT_THROW(bad.UpdateFile(), EFCreateError);
}

TEST(IniFile, RewriteKeepsCommentsOrderAndUnknownLines) {
  TempFolder dir;
  const std::string file = dir.Write(
      "c.ini",
      "; top comment\n[First]\nA=1\n; about B\nB = 2\n\n[Second]\nX=9\njunk\n");
  TIniFile ini(file);
  ini.WriteString("FIRST", "b", "20");  // replaced in place; the stored key spelling stays
  ini.WriteString("First", "C", "3");   // after the section's last key, before the blank line
  ini.WriteString("Third", "Z", "z");   // a new section at the end
  EXPECT_EQ(TempFolder::Read(file),
            "; top comment\r\n[First]\r\nA=1\r\n; about B\r\nB=20\r\nC=3\r\n\r\n"
            "[Second]\r\nX=9\r\njunk\r\n\r\n[Third]\r\nZ=z\r\n");
}

TEST(IniFile, EraseSectionAndDeleteKey) {
  TempFolder dir;
  const std::string file = dir.Write("s.ini", kSample);
  for (auto& ini : BothKinds(file)) {
    ini->DeleteKey("serial", "HEX");
    EXPECT_FALSE(ini->ValueExists("Serial", "Hex"));
    EXPECT_TRUE(ini->ValueExists("Serial", "Neg"));
    ini->EraseSection("com");
    EXPECT_EQ(ini->ReadString("COM", "SerialPort", "gone"), "gone");
    EXPECT_FALSE(ini->SectionExists("COM"));
    ini->DeleteKey("Nowhere", "x");  // nothing to do
    ini->EraseSection("Nowhere");
    TStringList sections;
    ini->ReadSections(sections);
    EXPECT_EQ(LinesOf(sections), (Lines{"Serial", "Last"}));
    ini->UpdateFile();
  }
  const std::string text = TempFolder::Read(file);
  EXPECT_EQ(text.find("[COM]"), std::string::npos);
  EXPECT_EQ(text.find("Hex="), std::string::npos);
  EXPECT_NE(text.find("Neg=-12\r\n"), std::string::npos);
}

TEST(IniFile, ToleratesGarbage) {
  TempFolder dir;
  const std::string garbage = "no section=1\r\n[unclosed\r\n=novalue\r\n\x01\xFF\r\nk=\xAE v\r\n[]\r\ne=1\r\n";
  const std::string file = dir.Write("g.ini", garbage);
  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadString("", "no section", "d"), "d");  // keys before any header belong to no section
  EXPECT_EQ(ini.ReadString("unclosed", "k", "d"), "\xAE v");
  EXPECT_EQ(ini.ReadString("", "e", "d"), "1");
  TStringList keys;
  ini.ReadSection("unclosed", keys);
  EXPECT_EQ(LinesOf(keys), (Lines{"k"}));
  ini.UpdateFile();
  EXPECT_EQ(TempFolder::Read(file), garbage);
}

TEST(IniFile, SetAndGetStrings) {
  TempFolder dir;
  TMemIniFile ini(dir / "x.ini");
  TStringList lines;
  lines.SetText("[A]\nk=1\n[B]\nm=2");
  ini.SetStrings(lines);
  EXPECT_EQ(ini.ReadInteger("b", "M", 0), 2);
  ini.WriteString("A", "j", "x");
  TStringList out;
  ini.GetStrings(out);
  EXPECT_EQ(LinesOf(out), (Lines{"[A]", "k=1", "j=x", "[B]", "m=2"}));
  ini.Clear();
  ini.ReadSections(out);
  EXPECT_EQ(out.Count(), 0);
}

// A large file is read in pieces: lines cut by a piece's end (a CR LF split
// between two pieces, a line longer than a piece) read as whole lines, and a
// long list is found key by key through both kinds, the first of a repeated
// key or section winning, in file order, and the file comes back unchanged.
TEST(IniFile, ALargeFileReadsWholeLinesAcrossPiecesAndFindsEveryKey) {
  TempFolder dir;
  std::string text = "[Head]\r\n";
  // Pad so that a CR LF falls across the first 64 KiB boundary.
  const std::string pad = "Pad=" + std::string(65536 - text.size() - 4 - 1, 'p');
  text += pad + "\r\n";  // the CR is the piece's last byte, its LF the next piece's first
  text += "Long=" + std::string(200000, 'L') + "\r\n";
  text += "[List]\r\n";
  for (int i = 0; i < 1000; ++i) text += "Item" + std::to_string(i) + " = v" + std::to_string(i) + "\r\n";
  text += "item5=second\r\n[list]\r\nItem1=other\r\n";
  const std::string file = dir.Write("big.ini", text);
  ASSERT_EQ(text[65535], '\r');
  for (auto& ini : BothKinds(file)) {
    EXPECT_EQ(ini->ReadString("Head", "Pad", "").size(), pad.size() - 4);
    EXPECT_EQ(ini->ReadString("head", "LONG", ""), std::string(200000, 'L'));
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(ini->ReadString("LIST", "item" + std::to_string(i), "?"), "v" + std::to_string(i)) << i;
    TStringList keys;
    ini->ReadSection("List", keys);
    ASSERT_EQ(keys.Count(), 1001);
    EXPECT_EQ(keys[0], "Item0");
    EXPECT_EQ(keys[1000], "item5");
    TStringList sections;
    ini->ReadSections(sections);
    EXPECT_EQ(LinesOf(sections), (Lines{"Head", "List"}));
    // Written keys are found at once, deleted ones are gone.
    ini->WriteString("List", "New", "n");
    EXPECT_EQ(ini->ReadString("List", "new", ""), "n");
    ini->DeleteKey("List", "Item7");
    EXPECT_EQ(ini->ReadString("List", "Item7", "gone"), "gone");
    EXPECT_EQ(ini->ReadString("List", "Item8", ""), "v8");
  }
  TMemIniFile same(dir.Write("same.ini", text));
  TStringList lines;
  same.GetStrings(lines);
  EXPECT_EQ(lines.Text(), text);
}

// Keys a section lacks, written after its index was built, are found at once,
// go after its last key (ahead of its trailing comment) and leave every other
// key where the index has it; a repeated key still reads its first entry.
TEST(IniFile, KeysAddedToAnIndexedSectionAreFoundInFileOrder) {
  TempFolder dir;
  const std::string text = "[S]\r\nA=1\r\nB=2\r\nA=second\r\n; tail\r\n\r\n[T]\r\nX=9\r\n";
  TMemIniFile ini(dir.Write("s.ini", text));
  ASSERT_EQ(ini.ReadString("S", "B", ""), "2");  // the section's index is built
  for (int i = 0; i < 40; ++i) {
    ini.WriteString("S", "New" + std::to_string(i), std::to_string(i));
    ASSERT_EQ(ini.ReadString("s", "new" + std::to_string(i), "?"), std::to_string(i)) << i;
  }
  ini.WriteString("S", "b", "changed");  // an existing key keeps its place and spelling
  ini.WriteString("S", "Late", "l");
  for (int i = 0; i < 40; ++i) EXPECT_EQ(ini.ReadString("S", "New" + std::to_string(i), "?"), std::to_string(i));
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "B", ""), "changed");
  EXPECT_EQ(ini.ReadString("T", "X", ""), "9");
  std::string expected = "[S]\r\nA=1\r\nB=changed\r\nA=second\r\n";
  for (int i = 0; i < 40; ++i) expected += "New" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  expected += "Late=l\r\n; tail\r\n\r\n[T]\r\nX=9\r\n";
  TStringList lines;
  ini.GetStrings(lines);
  EXPECT_EQ(lines.Text(), expected);
}

// A settings file that is a pipe is refused at once, as a folder is: opening
// it to read would wait for a writer for ever. Nothing is written over it.
TEST(IniFile, APipeOrAFolderIsRefusedWithoutWaiting) {
  TempFolder dir;
  const std::string pipe = dir / "pipe.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = dir / "folder.ini";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& name : {pipe, folder}) {
    SCOPED_TRACE(name);
    auto mem = std::async(std::launch::async, [&] {
      try {
        TMemIniFile ini(name);
        return std::string("read");
      } catch (const EFOpenError& e) {
        return std::string(e.what());
      }
    });
    auto profile = std::async(std::launch::async, [&] { return TIniFile(name).ReadString("S", "k", "default"); });
    const bool done = mem.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                      profile.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!done) {
      // Let the blocked reads end: a writer that opens and closes gives them an end of file.
      for (int i = 0; i < 2; ++i) {
        const int fd = ::open(pipe.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
      }
    }
    ASSERT_TRUE(done) << "the open waited on the file";
    EXPECT_EQ(mem.get(), "Cannot open file \"" + name + "\". Not a regular file.");
    EXPECT_EQ(profile.get(), "default");
    EXPECT_FALSE(WritePrivateFile(name, "[S]\r\nk=v\r\n"));
  }
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
