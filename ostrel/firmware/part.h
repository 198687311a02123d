// Parts: one programmable memory device of a product (processor, serial
// EEPROM, flash, FPGA, SD card) with its memory areas; the part kinds, the
// part list and the part factory. The chip classes are in chips.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/consolelayout.h"
#include "ostrel/firmware/filebase.h"
#include "ostrel/firmware/filecsv.h"
#include "ostrel/firmware/languageglyphon.h"
#include "ostrel/firmware/rfslayout.h"
#include "ostrel/firmware/serialnumber.h"
#include "ostrel/firmware/stptype.h"
#include "ostrel/firmware/version.h"
#include "platform/lists.h"
#include "platform/text.h"

namespace ostrel {

// TPart.FPartKind values.
enum : uint8_t {
  pkProcessor = 1,
  pkSerialE2 = 2,
  pkFlash = 3,
  pkFPGA = 4,
  pkSDCard = 5,
};

// The firmware structure a processor image carries at the part's structure
// address. Stored: processor id, attribute 1, attribute 2 (1 each), version
// (3), start (4), end (4), trailer word (2).
class TStructure {
 public:
  bool Load(TFileBase* file);
  bool Save(TFileBase* file) const;
  void Assign(const TStructure& other);

  uint8_t FProcessorID = 0;  // 0x88 and 0x89 mark the word-spread layout
  uint8_t FAttribute1 = 0;
  uint8_t FAttribute2 = 0;
  TVersion FVersion;
  uint32_t FStartAddress = 0;
  uint32_t FEndAddress = 0;
  uint16_t FTrailerWord = 0;
};

// Source-file loaders: each part kind whose source format is read by a reader
// of its own calls a hook (HexLoader, MPRReader, RFSReader, BINReader,
// STPReader, CSKLoader), defined in part.cpp and empty until the format's
// reader is given to it there; an empty hook makes LoadFromFile report false.

// A part: its constants (set by its chip class) and its areas in order.
//
// Part record in an update file, written and read by Save and Load: part type,
// part kind, encryption id, selection flag (1 byte each), the structure, then
// the area list. The record carries no texts: the caller creates the part of
// the right chip class first and loads the record into it.
class TPart : public TAreaList {
 public:
  TPart();
  ~TPart() override = default;

  // Read the part record; false at the first failed read (what was read stays).
  virtual bool Load(TFileBase* file);
  virtual bool Save(TFileBase* file);
  // Reads a source file into the part's areas. Raises "Abstract Error" here;
  // every part kind that has a source format overrides it.
  virtual bool LoadFromFile(const std::string& fileName);

  // Copies every field but FName, FEncryption and FIndex, then the areas
  // (rebuilt by kind).
  void Assign(const TPart& other);

  uint8_t FPartType = 0;
  uint8_t FPartKind = 0;
  platform::ShortString FFamily = "Family";
  platform::ShortString FName;
  platform::ShortString FNumber = "Number";
  platform::ShortString FDescription = "Description";
  uint8_t FLittleEndian = 1;  // byte order of the structure's 16- and 32-bit numbers
  TSerialNumber FSerialNumber;
  bool FSelected = false;      // to be programmed in this update
  uint8_t FReserved = 0;       // copied by Assign; no other use
  uint8_t FEncryptionID = 0;   // scrambling code of the stored image (0xA6: none)
  uint8_t FEncryption = 0;     // scrambling the builder chose; not stored
  TVersion FVersion1;          // copied by Assign; no other use
  TVersion FVersion2;
  uint32_t FStructureAddress = 0;
  TStructure FStructure;
  platform::ShortString FFileFilter;  // open-dialog filter of the source files
  std::string FFileName;              // source file last loaded by the builder
  int32_t FIndex = 0;                 // position given by TPartList.Insert
  uint32_t FExtra = 0;                // copied by Assign; not stored
  uint8_t FNeedEncryption = 0;        // the image is offered for scrambling
};

// Kind 1. Source: Intel HEX. The HEX reader installs HexLoader: it allocates
// the areas, copies the image into them and decodes the structure.
class TProcessor : public TPart {
 public:
  using TLoader = std::function<bool(TProcessor& part, const std::string& fileName)>;
  static TLoader HexLoader;

  TProcessor();
  // HexLoader's result; false while no loader is installed.
  bool LoadFromFile(const std::string& fileName) override;
};

// Kind 2. Source: a language or default-value CSV file.
class TSerialE2 : public TPart {
 public:
  TSerialE2();
  // Replaces the areas by one area of kind 2 ("Language") or 3 ("Defaults")
  // holding the file's table, with the address range of the area that stood at
  // that position; no areas when the file cannot be read.
  bool LoadFromFile(const std::string& fileName) override;
};

// Kind 3. Source: an MPR image of a graphic keypad's language flash.
class TFlash : public TPart {
 public:
  using TReader = std::function<bool(const std::string& fileName, TLanguageGlyphonSet& set)>;
  // Installed by the MPR reader.
  static TReader MPRReader;

  TFlash();
  // Replaces the areas by one area of kind 5 ("Language Set"); no areas when
  // the file cannot be read.
  bool LoadFromFile(const std::string& fileName) override;
};

// Kind 3 with an RFS BIN file in area 0 (an RFS area).
class TFlashRFS : public TFlash {
 public:
  using TReader = std::function<bool(const std::string& fileName, TRFSLayout& layout)>;
  // Installed by the RFS BIN reader.
  static TReader RFSReader;

  TFlashRFS();
  // Area 0 takes the layout with the bare file name in front of the image (a
  // length byte, then the name); Size counts the prefix; area 0 unchanged on
  // failure.
  bool LoadFromFile(const std::string& fileName) override;
};

// Kind 3 with a console-language BIN file in area 0 (an audio-console area).
class TFlashAudio : public TFlash {
 public:
  using TReader = std::function<bool(const std::string& fileName, TConsoleLayout& layout)>;
  // Installed by the console-language BIN reader.
  static TReader BINReader;

  TFlashAudio();
  bool LoadFromFile(const std::string& fileName) override;
};

// Kind 3 with a language CSV file (as TSerialE2).
class TFlashLanguageCSV : public TFlash {
 public:
  TFlashLanguageCSV();
  bool LoadFromFile(const std::string& fileName) override;
};

// Kind 4. Source: a STAPL file into area 0 (an FPGA area).
class TFPGA : public TPart {
 public:
  using TReader = std::function<bool(const std::string& fileName, TSTPType& program)>;
  // Installed by the STAPL reader.
  static TReader STPReader;

  TFPGA();
  bool LoadFromFile(const std::string& fileName) override;

  uint32_t FIdCode = 0;  // the chip's JTAG IDCODE
};

// Kind 5 without a source format.
class TSDCard : public TPart {
 public:
  TSDCard();
};

// Kind 5 with a CSK container in area 0 (and, for products that add one, a
// second in area 1).
class TSDCardCSK : public TSDCard {
 public:
  // areaIndex 0 also sets FVersion; 1 loads a second file into area 1.
  using TLoader = std::function<bool(TSDCardCSK& part, const std::string& fileName, int32_t areaIndex)>;
  // Installed by the CSK reader.
  static TLoader CSKLoader;

  TSDCardCSK();
  bool LoadFromFile(const std::string& fileName) override;
  bool LoadSecondFile(const std::string& fileName);

  TVersion FVersion;  // version of the content
  bool FLoaded = false;  // area 0 holds a CSK file (set by the loader and the merge)
};

// A product's parts in order; owns them.
class TPartList : public platform::TObjectList<TPart> {
 public:
  // Raises platform::Exception "TPartList access error" outside the list.
  TPart* GetPart(int32_t index) const;
  // Returns the part's index; failure raises "TPartList part addition error".
  int32_t Add(std::unique_ptr<TPart> part);
  // Sets the part's FIndex, then inserts it at index; failure raises
  // "TPartList part insertion error".
  void Insert(int32_t index, std::unique_ptr<TPart> part);
  // Rebuilds the list with CreateNewPart from each part's type and kind and
  // assigns each; any failure raises "TPartList assignment error".
  void Assign(const TPartList& other);
};

// A new part of the chip class for the part type and kind, or null for a pair
// the catalogue does not have. Never raises.
std::unique_ptr<TPart> CreateNewPart(uint8_t partType, uint8_t partKind);

}  // namespace ostrel
