#include "ostrel/api/merge.h"
#include "ostrel/products/touchkeypads.h"

#include <exception>
#include <memory>

#include "ostrel/api/ostrelapi.h"
#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/filecsk.h"
#include "ostrel/firmware/part.h"
#include "ostrel/products/factories.h"
#include "platform/files.h"

namespace ostrel {

namespace {

constexpr uint8_t kKeypadFamily = 0xA3;

// The keypad product code of a merge kind; 0 for a kind without one.
uint8_t KeypadCode(uint8_t kind) {
  if (kind <= 1) return 86;    // TQD9
  if (kind <= 5) return 98;    // TQD86
  if (kind <= 9) return 105;   // TQD31
  if (kind <= 13) return 136;  // TQD43
  return 0;
}

void RemoveQuietly(const std::string& path) {
  try {
    platform::DeleteFile(path);
  } catch (...) {
  }
}

}  // namespace

TProduct* NewMergeProduct(uint8_t mergeKind) {
  const uint8_t code = KeypadCode(mergeKind);
  return code ? NewProductByID(kKeypadFamily, code, 0, 0) : nullptr;
}

int32_t MergeCSK(const TMergeProductFactory& factory, const std::string& cufPath, const std::string& cskPath,
                 const std::string& extraPath, const std::string& outputPath, uint8_t directoryKind, bool extended) {
  // The CSK's header says which keypad the media are for; a CSK whose
  // directory or records lie outside the file yields no header (kind 0).
  TStructCskHeader header;
  try {
    TFileCSK csk;
    if (!csk.LoadFromFile(cskPath)) return mrNoCSK;
    csk.ReadHeader(directoryKind, header);
  } catch (...) {
    return mrNoCSK;
  }
  const uint8_t kind = header.Type;
  if (KeypadCode(kind) == 0 || (extended && kind >= 10)) return mrNothingDone;
  if (!factory) return mrNothingDone;

  std::unique_ptr<TProduct> product;
  const std::string temporary = outputPath + ".merge.tmp";
  try {
    product.reset(factory(kind));
    if (!product) return mrNothingDone;
    TFileCUF file;
    if (!file.LoadFromFile(cufPath)) return mrNoContainer;
    const bool parts = product->LoadFromFile(file);
    file.Close();
    if (!parts) return mrNoParts;
    auto* media = product->FParts.Count() > 1 ? dynamic_cast<TSDCardCSK*>(product->FParts.GetPart(1)) : nullptr;
    if (!media || !media->LoadFromFile(cskPath)) return mrNoCSK;
    if (kind >= 2 && !extraPath.empty() && platform::FileExists(extraPath)) {
      try {
        media->LoadSecondFile(extraPath);
      } catch (...) {
      }
    }
    // The version block of the container being written.
    if (auto* keypad = dynamic_cast<TTouchKeypad*>(product.get()))
      keypad->CustomAction(1001, &file, 1);
    else
      product->CustomAction(1001, {1});
    media->FLoaded = true;
    // Kinds 6 to 13 go out as format 5; the others in the format they came in.
    file.SetWriteFormat(kind >= 6 ? uint8_t(5) : uint8_t(file.FormatVersion()));
    // The directory is rebuilt from the parts on the write: the CSK areas'
    // entries take their address ranges, and positions and sizes are those of
    // the blocks written.
    if (!file.WriteFile(temporary, *product)) {
      RemoveQuietly(temporary);
      return mrNotWritten;
    }
    if (!platform::ReplaceFileWith(temporary, outputPath)) {
      RemoveQuietly(temporary);
      return mrNotWritten;
    }
    return mrMerged;
  } catch (...) {
    RemoveQuietly(temporary);
    return mrNothingDone;
  }
}

}  // namespace ostrel

using namespace ostrel;

namespace {
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

int32_t MergeCUFCSK(const char* cufPath, const char* cskPath, const char* outputPath, uint8_t directoryKind) {
  try {
    return MergeCSK(NewMergeProduct, Text(cufPath), Text(cskPath), {}, Text(outputPath), directoryKind, false);
  } catch (...) {
    return mrNothingDone;
  }
}

int32_t MergeCUFCSKex(const char* cufPath, const char* cskPath, const char* extraPath, const char* outputPath,
                      uint8_t directoryKind) {
  try {
    return MergeCSK(NewMergeProduct, Text(cufPath), Text(cskPath), Text(extraPath), Text(outputPath),
                    directoryKind, true);
  } catch (...) {
    return mrNothingDone;
  }
}
