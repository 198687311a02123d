// Version blocks of program and library files: the build writes each one into
// a section of its own (".kestrel_version", see cmake/VersionStamp.cmake);
// these functions read it from a file on disk, never by loading the file, in
// the manner of the Windows version-information functions.
//
// The block: "KVER", its size (32 bits), the fixed file information (13 words
// laid out as the Windows one: signature 0xFEEF04BD, structure version, file
// version high/low, product version high/low, flags mask, flags, OS, file
// type, subtype, date high/low), the translation (language, code page: two
// 16-bit numbers), then key/value text pairs, each text ending in a zero
// byte, the list ending in an empty key. All numbers little endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint32_t kVersionSignature = 0xFEEF04BD;

struct TFixedFileInfo {
  uint32_t Signature = 0;
  uint32_t StrucVersion = 0;
  uint32_t FileVersionMS = 0;
  uint32_t FileVersionLS = 0;
  uint32_t ProductVersionMS = 0;
  uint32_t ProductVersionLS = 0;
  uint32_t FileFlagsMask = 0;
  uint32_t FileFlags = 0;
  uint32_t FileOS = 0;
  uint32_t FileType = 0;
  uint32_t FileSubtype = 0;
  uint32_t FileDateMS = 0;
  uint32_t FileDateLS = 0;
};

// Size of the file's version block; 0 when the file is missing, is no ELF
// file, or has no block.
uint32_t GetFileVersionInfoSize(const std::string& fileName);
// The block itself; false as above.
bool GetFileVersionInfo(const std::string& fileName, std::vector<uint8_t>& block);
// The section of an ELF image (64- or 32-bit, either byte order) given as
// bytes; nullopt when there is none or the image is malformed.
std::optional<std::vector<uint8_t>> FindElfSection(const uint8_t* data, size_t size, std::string_view name);

// Queries of a block: "\" the fixed information, "\VarFileInfo\Translation"
// the first translation (language, code page), "\StringFileInfo\llllcccc\Key"
// a text value. False when the block is malformed or has no such value.
bool VerQueryFixed(const std::vector<uint8_t>& block, TFixedFileInfo& info);
bool VerQueryTranslation(const std::vector<uint8_t>& block, uint16_t& language, uint16_t& codePage);
bool VerQueryString(const std::vector<uint8_t>& block, std::string_view path, std::string& value);

// Builds a block (the build's stamping tool and the tests use it).
std::vector<uint8_t> MakeVersionBlock(const TFixedFileInfo& info, uint16_t language, uint16_t codePage,
                                      const std::vector<std::pair<std::string, std::string>>& strings);

}  // namespace platform
