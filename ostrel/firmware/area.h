// Memory areas: one address range of a part with one kind of content, and
// the list of areas with the factory that creates an area from its kind byte.
#pragma once

#include <cstdint>
#include <memory>

#include "ostrel/firmware/blockinfo.h"
#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/consolelayout.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/filecsv.h"
#include "ostrel/firmware/languageglyphon.h"
#include "ostrel/firmware/rfslayout.h"
#include "ostrel/firmware/stptype.h"
#include "platform/lists.h"
#include "platform/text.h"

namespace ostrel {

// TArea.Kind values.
enum : uint8_t {
  akFirmware = 1,
  akLanguage = 2,
  akDefault = 3,
  akAudio = 4,
  akLanguageSet = 5,
  akFPGA = 6,
  akAudioConsole = 7,
  akCSK = 8,
  akRFS = 9,
};

// The largest image an area allocates over its address range (256 MiB):
// every chip range but the 4 GiB one of the RFS flash fits.
inline constexpr int64_t kMaxAreaAllocation = 0x10000000;

// Stored form, all integers little-endian: kind (1), name (text line),
// start (4), end (4), empty flag (1), size (4), count (4), then the data of
// the kind. Byte accessors work on the image of the image kinds (1, 4, 7, 8,
// 9); the other kinds read 0 and ignore writes.
class TArea {
 public:
  TArea();
  virtual ~TArea() = default;
  TArea(const TArea&) = delete;
  TArea& operator=(const TArea&) = delete;

  // The image byte at address - StartAddress.
  virtual uint8_t GetData(uint32_t address) = 0;
  // Stores at address - StartAddress and clears the empty flag.
  virtual void SetData(uint32_t address, uint8_t value) = 0;
  virtual uint8_t GetMemory(int32_t index) = 0;
  virtual void SetMemory(int32_t index, uint8_t value) = 0;
  // The header (after the kind byte, which the list reads) and the data. False
  // on a failed read or a size the rest of the file cannot hold.
  virtual bool Load(TFileBase* file) = 0;
  virtual bool Save(TFileBase* file) = 0;
  // The header and a copy of the other area's data (an area of the same kind);
  // kinds 7 and 9 take Size from the copied layout's image.
  virtual void Assign(const TArea& other) = 0;
  // Image kinds: when CalcSize succeeds, an image of Size bytes of 0xFF, empty
  // set. A range larger than kMaxAreaAllocation raises platform::EOutOfMemory.
  virtual void Allocate() = 0;
  // Kind 1 only; the others raise platform::Exception "Abstract Error".
  virtual void SetSize(int32_t size);
  virtual void Clear() = 0;
  // Whether Save stores anything; kind 4 stores nothing at all.
  virtual bool Stored() const { return true; }

  bool LoadHeader(TFileBase* file);
  bool SaveHeader(TFileBase* file);
  void AssignHeader(const TArea& other);
  // False when start equals end, end is 0, start is above end, or the range
  // does not fit Size; otherwise Size := end - start + 1.
  bool CalcSize();
  // end - start + 1 in 64 bits; 0 for a range CalcSize refuses.
  int64_t RangeSize() const;
  // Entry i of BlockInfo; raises the platform's list index error outside it.
  TSDHeaderInfo GetSDHeaderInfo(int32_t index) const;

  TSDHeaderInfoArray BlockInfo;
  uint8_t Kind = 0;
  platform::ShortString Name;
  uint32_t StartAddress = 0;
  uint32_t EndAddress = 0;  // inclusive
  int32_t Size = 0;
  uint8_t Empty = 1;
  int32_t Count = 1;

 protected:
  // CalcSize, refusing (EOutOfMemory) a range larger than kMaxAreaAllocation;
  // true when an image of Size bytes is to be allocated.
  bool CheckedCalcSize();
};

// Kind 1: a firmware image.
class TAreaFirmware : public TArea {
 public:
  TAreaFirmware();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  // Size := size, an image of that many bytes of 0xFF, empty set.
  void SetSize(int32_t size) override;
  void Clear() override;

  TByteStream Image;
};

// Kind 2: a language table.
class TAreaLanguage : public TArea {
 public:
  TAreaLanguage();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  void Clear() override;
  // Language index; the platform's list index error outside the table.
  TLanguage* GetItem(int32_t index) const;

  TLanguageType Languages;
};

// Kind 3: a default-value table.
class TAreaDefault : public TArea {
 public:
  TAreaDefault();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  void Clear() override;
  // Version entry index; the platform's list index error outside the table.
  TDefaultVersion* GetItem(int32_t index) const;

  TDefaultType Defaults;
};

// Kind 4: audio. The sound data comes from an audio file at update time; the
// area never creates an image and stores nothing at all in an update file.
class TAreaAudio : public TArea {
 public:
  TAreaAudio();
  // All four raise "TAreaAudio access error" without an image.
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  // The header and the image reference.
  void Assign(const TArea& other) override;
  void Allocate() override;
  void Clear() override;
  bool Stored() const override { return false; }

  TByteStream* Image = nullptr;  // not owned
};

// Kind 5: the language sets of a graphic keypad.
class TAreaLanguageSet : public TArea {
 public:
  TAreaLanguageSet();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  // Count is 1 after a load.
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  // Clears the set and empties its information block.
  void Clear() override;
  // Language index; the platform's list index error outside the set.
  TLanguageGlyphon* GetItem(int32_t index) const;

  TLanguageGlyphonSet LanguageSet;
};

// Kind 6: FPGA programming data; three data blocks; starts not empty.
class TAreaFPGA : public TArea {
 public:
  TAreaFPGA();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  // Reads the data whatever the stored empty flag says.
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  void Clear() override;

  TSTPType Program;
};

// Kind 7: an audio-console layout with its raw image.
class TAreaAudioConsole : public TArea {
 public:
  TAreaAudioConsole();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  void Clear() override;

  TConsoleLayout Layout;
};

// Kind 8: a CSK container image.
class TAreaCSK : public TArea {
 public:
  TAreaCSK();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  void Clear() override;

  TByteStream Image;
};

// Kind 9: a file-system image.
class TAreaRFS : public TArea {
 public:
  TAreaRFS();
  uint8_t GetData(uint32_t address) override;
  void SetData(uint32_t address, uint8_t value) override;
  uint8_t GetMemory(int32_t index) override;
  void SetMemory(int32_t index, uint8_t value) override;
  bool Load(TFileBase* file) override;
  bool Save(TFileBase* file) override;
  void Assign(const TArea& other) override;
  void Allocate() override;
  void Clear() override;

  TRFSLayout Layout;
};

// A new area of the kind, or null for any other kind byte.
std::unique_ptr<TArea> CreateArea(uint8_t kind);

// Owning list of areas. Stored: the count (4, signed), then every area.
class TAreaList : public platform::TObjectList<TArea> {
 public:
  TAreaList() = default;

  // Raises platform::Exception "TAreaList.GetArea: Index - %d, Count %d".
  TArea* GetArea(int32_t index) const;
  // The list owns the area; a null area raises "TAreaList addition error".
  int32_t Add(std::unique_ptr<TArea> area);
  // Clears, then reads the count and the areas. False (the list left empty) on
  // a failed read, an unknown kind byte, or a count the file cannot hold.
  bool Load(TFileBase* file);
  // Writes the count and every area, stopping at the first that fails. The
  // count leaves out audio areas, which store nothing, so that the list reads
  // back (without them).
  bool Save(TFileBase* file);
  // Copies of the other's areas, rebuilt by kind; any failure raises
  // "TAreaList assignment error".
  void Assign(const TAreaList& other);
};

}  // namespace ostrel
