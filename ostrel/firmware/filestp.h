// The STAPL file (.STP) of an FPGA: the reader picks the device's IDCODE and
// three Boolean arrays (BSRPATTERN, RLOCK, the compressed DATASTREAM) out of
// the statements; it does not run the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/stptype.h"
#include "platform/stringlist.h"

namespace ostrel {

// The lines of the list are the file's statements while the file is read.
class TFileSTP : public platform::TStringList {
 public:
  // A compressed array decodes to at most this many bytes per character of
  // its value text (the densest back-reference gives 255 bytes for 9 bits).
  static constexpr int64_t kMaxBytesPerCharacter = 256;

  TFileSTP() = default;

  // True when the IDCODE and the three arrays were found and converted; on
  // failure the reader is left cleared.
  bool LoadFromFile(const std::string& fileName);
  // The same over the file's text.
  bool LoadFromText(std::string_view text);

  // Statements, path and the three arrays of FSTP (its IDCODE stays).
  void Clear() override;

  const std::string& FileName() const { return FFileName; }

  // Hexadecimal value text to bytes: the last two characters give byte 0 (the
  // last one its low nibble), an odd first character alone the last byte's
  // low nibble. '0'-'9' count their digit, any other character (code - 55)
  // after upper-casing.
  static void HexToBytes(std::string_view text, TByteStream& bytes);
  // Decodes a compressed array value (6 bits a character, least significant
  // first) into byteSize bytes, zero-filled first. False, with bytes empty,
  // when the decoded length exceeds byteSize, a back-reference reaches before
  // the start, or byteSize exceeds what the text can decode to. Bits past the
  // end of the text read as 0.
  static bool Uncompress(std::string_view text, int64_t byteSize, TByteStream& bytes);

  TStringList FLines;
  TSTPType FSTP;

 private:
  bool Parse();
  void BuildStatements();
  bool ReadIdCode();
  // The first statement holding "<name>" + "[<bits>]=$<value>;" or "...=@<value>;".
  bool FindArray(std::string_view name, int64_t& bits, std::string& value) const;

  std::string FFileName;
};

}  // namespace ostrel
