#include "tolvane/converter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/hexfile.h"
#include "ostrel/firmware/sourcereaders.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/sysutils.h"
#include "tolvane/cypher.h"
#include "tolvane/variants.h"

namespace tolvane {

using ostrel::TArea;
using ostrel::TPart;
using ostrel::TProduct;

namespace {

constexpr const char* kUsage = "tolvane <product> <file.hex> <NONE|ORIGINAL|EXTENDED> ... <output.cuf>";
// The command line's last argument, as the usage names it.
constexpr const char* kOutputArgument = "<output.cuf>";
constexpr uint32_t kForcedMarkSize = 0x3EEA4;  // an image longer than this is always scrambled

bool IsKeypad(uint8_t code) { return code == 86 || code == 98 || code == 105 || code == 136; }

const char* KeypadName(uint8_t code) {
  switch (code) {
    case 86: return "QD9";
    case 98: return "QD86";
    case 105: return "QD31";
    default: return "QD43";
  }
}

std::string DualClass(uint8_t code) { return std::string("T") + KeypadName(code) + "DualCSK"; }
std::string PlainClass(uint8_t code) { return std::string("T") + KeypadName(code); }

bool IsFirmwareArea(const TArea& area) {
  return area.Kind == ostrel::akFirmware && platform::UpperCase(area.Name.str()).find("FIRMWARE") != std::string::npos;
}

// The file with the path's extension replaced by ext: the extension is
// matched without regard to letter case (the names come from a command line
// typed for a file system that ignores it); the path itself when none exists.
std::string WithExtension(const std::string& path, const std::string& ext) {
  const std::string wanted = platform::ChangeFileExt(path, ext);
  if (platform::FileExists(wanted)) return wanted;
  const std::string folder = platform::ExtractFilePath(wanted);
  const std::string base = platform::ExtractFileName(platform::ChangeFileExt(path, ""));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == base.size() + ext.size() && name.compare(0, base.size(), base) == 0 &&
        platform::SameText(name.substr(base.size()), ext) && entry.is_regular_file(ec))
      return folder + name;
  }
  return wanted;
}

// Number of directory entries the part's areas give: one per data block, an
// FPGA area holding three.
int32_t DirectoryEntries(const TPart& part) {
  int32_t n = 0;
  for (const TArea* area : part)
    n += std::max<int32_t>(static_cast<int32_t>(area->BlockInfo.size()), area->Kind == ostrel::akFPGA ? 3 : 1);
  return n;
}

}  // namespace

// Writes bytes to a new file beside the target and renames it over the
// target once complete: a failed write leaves no partial output behind, and
// no file of the user's is taken for the temporary one.
std::string TConverter::WriteWhole(const std::string& fileName, const uint8_t* data, size_t size) {
  std::string temp;
  if (const int error = platform::WriteFreshFileBeside(fileName, data, size, temp); error != 0)
    return std::strerror(error);
  if (!platform::ReplaceFileWith(temp, fileName)) {
    const int error = errno;
    platform::DeleteFile(temp);
    return std::strerror(error);
  }
  return {};
}

std::string TConverter::StageOutput(const std::string& fileName, const uint8_t* data, size_t size) {
  std::string temp;
  if (const int error = platform::WriteFreshFileBeside(fileName, data, size, temp); error != 0)
    return std::strerror(error);
  FStaged.emplace_back(temp, fileName);
  return {};
}

bool TConverter::CommitOutputs() {
  // The update file last: a side output that cannot take its name stops it.
  std::stable_partition(FStaged.begin(), FStaged.end(),
                        [&](const auto& staged) { return staged.second != OutputName; });
  for (size_t i = 0; i < FStaged.size(); ++i) {
    if (platform::ReplaceFileWith(FStaged[i].first, FStaged[i].second)) continue;
    FWriteFile = FStaged[i].second;
    FWriteError = std::strerror(errno);
    // What this conversion put in place goes again, with what it did not.
    for (size_t k = 0; k < i; ++k) platform::DeleteFile(FStaged[k].second);
    for (size_t k = i; k < FStaged.size(); ++k) platform::DeleteFile(FStaged[k].first);
    FStaged.clear();
    return false;
  }
  FStaged.clear();
  return true;
}

void TConverter::DiscardOutputs() {
  for (const auto& staged : FStaged) platform::DeleteFile(staged.first);
  FStaged.clear();
}

bool TConverter::HasCskParts(const TProduct& product) {
  for (int32_t i = 0; i < product.FParts.Count(); ++i)
    if (dynamic_cast<const ostrel::TSDCardCSK*>(product.FParts.GetPart(i))) return true;
  return false;
}

std::string TConverter::PartSource(int32_t index) const {
  if (CommandLineMode && index >= 0 && index < int32_t(SourceFiles.size()) && !SourceFiles[size_t(index)].empty())
    return SourceFiles[size_t(index)];
  return Product && index >= 0 && index < Product->FParts.Count() ? Product->FParts.GetPart(index)->FFileName
                                                                   : std::string();
}

void IConverterView::Failure(const std::string& subject, const std::string& reason, int32_t code) {
  Box(TBoxKind::Error, "Error", FailureText(subject, reason, code), false);
}

std::string FailureText(const std::string& subject, const std::string& reason, int32_t code) {
  return (subject.empty() ? std::string() : subject + ": ") + reason + " (exit code " + std::to_string(code) + ")";
}

namespace {

// A message box's text as one line: line ends become blanks, the trailing
// blanks go.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::string line;
  for (char c : text)
    if (!(c == ' ' && !line.empty() && line.back() == ' ')) line += c;
  return line;
}

}  // namespace

void TConverter::Report(const std::string& text, const std::string& subject, const std::string& reason) {
  if (!CommandLineMode) {
    if (!text.empty()) FView.Box(TBoxKind::Error, "Error", text, false);
    return;
  }
  FailureSubject = subject;
  FailureReason = reason.empty() ? OneLine(text) : reason;
}

void TConverter::ReportFailure() {
  if (ExitCode == exOk) return;
  FView.Failure(FailureSubject, FailureReason.empty() ? std::string("the conversion failed") : FailureReason,
                ExitCode);
}

TConverter::TConverter(IConverterView& view) : FView(view) {
  // The part kinds read their source files through the readers' hooks.
  ostrel::InstallSourceReaders();
  Config.Load();
}

TConverter::~TConverter() = default;

std::string TConverter::VersionText(const std::array<uint8_t, 3>& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%X.%.2X.%.3d", v[0], v[1], v[2]);
  return text;
}

bool TConverter::Fail(int32_t exitCode, TBoxKind kind, const std::string& caption, const std::string& text,
                      const std::string& subject, const std::string& reason) {
  ExitCode = exitCode;
  if (CommandLineMode)
    Report(text, subject, reason);
  else if (!text.empty())
    FView.Box(kind, caption, text, false);
  return false;
}

void TConverter::RebuildMarks() {
  const int32_t n = Product ? Product->FParts.Count() : 0;
  Checked.assign(size_t(n), false);
  ForcedMarks.assign(size_t(n), false);
  for (int32_t i = 0; i < n; ++i) Checked[size_t(i)] = Product->FParts.GetPart(i)->FNeedEncryption != 0;
  FView.ProductChanged();
}

void TConverter::SelectItem(const TProductItem* item) {
  if (Product) StoreScramblerFlags(OutputName);
  Product.reset();
  Selected = item;
  if (!item) {
    RebuildMarks();
    return;
  }
  Product = CreateProduct(*item);
  if (!Product) {
    RebuildMarks();
    return;
  }
  OutputName = Setup.LoadProduct(*Product, OutputName);
  RebuildMarks();
  FView.PartChanged(0);
}

bool TConverter::LoadSourceFile(const std::string& fileName, int32_t index) {
  if (!Product || index < 0 || index >= Product->FParts.Count()) return false;
  TPart* part = Product->FParts.GetPart(index);
  bool ok = false;
  std::string why = "Unable to open or load selected file";
  std::string detail;  // what the reader found wrong, where it says
  FNoImageData = false;
  FView.SetBusy(true);
  try {
    if (auto* processor = dynamic_cast<ostrel::TProcessor*>(part)) {
      // The processor's HEX through a reader of our own, which tells why a
      // load failed and whether the file wrote anything where the part is.
      ostrel::TFileHEX reader;
      ok = ostrel::LoadProcessorHex(*processor, reader, fileName);
      if (!ok && reader.SpanTooLarge()) {
        why = platform::Format("The file's addresses span more than the HEX reader takes (%d blocks of 64 KB)",
                               reader.ChunkLimit());
        detail = reader.Error();
      } else if (!ok) {
        detail = reader.Error();
      } else {
        bool inside = false;
        std::string ranges;
        for (const TArea* area : *processor) {
          if (!IsFirmwareArea(*area) || area->EndAddress < area->StartAddress) continue;
          inside = inside || reader.HoldsDataIn(area->StartAddress, area->EndAddress);
          ranges += platform::Format("%s0x%.8X-0x%.8X", ranges.empty() ? "" : ", ", area->StartAddress,
                                     area->EndAddress);
        }
        if (!inside) {
          ok = false;
          FNoImageData = true;
          why = "The file holds no byte inside this part's memory areas (" + ranges +
                "): an update made from it would erase the application";
          for (TArea* area : *processor) area->Clear();
        }
      }
    } else {
      ok = part->LoadFromFile(fileName);
    }
  } catch (const std::exception& e) {
    ok = false;
    detail = e.what();
  }
  FView.SetBusy(false);
  FLoadError = ok ? std::string() : detail.empty() ? why : why + ": " + detail;
  if (!ok) {
    if (CommandLineMode) {
      ExitCode = 3;
      Report({}, fileName, FLoadError);
    } else {
      FView.Box(TBoxKind::Error, "Error",
                why + "\r\n\r\n" + fileName + (detail.empty() ? std::string() : "\r\n\r\n" + detail), false);
    }
    part->FStructure.FVersion.SetValue(0, 0, 0);
    part->FStructure.FProcessorID = 0;
    part->FStructure.FStartAddress = 0;
    part->FStructure.FEndAddress = 0;
    if (index == 0) OutputName = platform::ChangeFileExt(part->FFileName, ".CUF");
  }
  const auto& v = part->FStructure.FVersion;
  PartVersion = {v.Major(), v.Minor(), v.Build()};
  FView.PartChanged(index);
  return ok;
}

void TConverter::SetSourceFile(int32_t index, const std::string& fileName) {
  if (!Product || index < 0 || index >= Product->FParts.Count()) return;
  Config.SourceDir = platform::ExtractFilePath(fileName);
  TPart* part = Product->FParts.GetPart(index);
  part->FFileName = fileName;
  if (LoadSourceFile(fileName, index)) {
    if (OutputName.empty()) OutputName = platform::ChangeFileExt(fileName, ".cuf");
  } else {
    part->FFileName.clear();
  }
  FView.PartChanged(index);
}

void TConverter::StoreScramblerFlags(const std::string& outputName) {
  if (!Product) return;
  for (int32_t i = 0; i < Product->FParts.Count(); ++i) {
    TPart* part = Product->FParts.GetPart(i);
    const bool mark = size_t(i) < Checked.size() && Checked[size_t(i)] &&
                      !(size_t(i) < ForcedMarks.size() && ForcedMarks[size_t(i)]);
    part->FNeedEncryption = mark && part->FEncryption != 0 ? 1 : 0;
  }
  Setup.SaveProduct(*Product, outputName);
}

bool TConverter::ReloadSourceFiles() {
  if (!Product) return false;
  for (int32_t i = 0; i < Product->FParts.Count(); ++i) {
    TPart* part = Product->FParts.GetPart(i);
    if (part->FFileName.empty()) continue;
    if (!platform::FileExists(part->FFileName) || !LoadSourceFile(part->FFileName, i)) {
      FView.Box(TBoxKind::Error, "Error",
                "There was an error while loading one or more of the entered files.    ", false);
      return false;
    }
    if (i == 0 && OutputName.empty()) OutputName = platform::ChangeFileExt(part->FFileName, ".cuf");
  }
  return true;
}

bool TConverter::ValidateConversion() {
  bool any = false;
  for (int32_t i = 0; i < Product->FParts.Count(); ++i) {
    TPart* part = Product->FParts.GetPart(i);
    const bool hasFile = !part->FFileName.empty();
    any = any || hasFile;
    const bool checked = size_t(i) < Checked.size() && Checked[size_t(i)];
    const bool processor = part->FPartKind == ostrel::pkProcessor;
    std::string error;
    if (checked && !processor)
      error = "You cannot encrypt a device other than a processor.    ";
    else if (checked && !hasFile)
      error = "You must specify a file name for a processor to be encrypted.    ";
    else if (checked && part->FEncryption == 0 && part->FNeedEncryption)
      error = "You must specify an encryption algorithm for a processor to be encrypted.    ";
    if (!error.empty()) {
      const std::string subject = hasFile ? PartSource(i) : Product->FName.str();
      Report(error, subject, OneLine(platform::Format("Part %d (%s): ", i + 1, part->FDescription.str()) + error));
      FError = true;
      break;
    }
    if (!checked && processor && hasFile) FOk = false;
  }
  return any;
}

std::string TConverter::OutputNameProblem(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::is_directory(fileName, ec))
    return "The output " + fileName + " is a folder; give the name of the update file.    ";
  // Dots alone are no name either: "..CUF" would be a hidden file named by
  // its extension only.
  const std::string stem = platform::ExtractFileName(platform::ChangeFileExt(fileName, ""));
  if (stem.find_first_not_of('.') == std::string::npos)
    return "The output " + fileName + " has no file name before its extension.    ";
  return {};
}

bool TConverter::CheckOutputWritable(const std::string& fileName) {
  std::error_code ec;
  // A folder of that name is no file that can be written.
  if (std::filesystem::is_directory(fileName, ec)) return false;
  if (!platform::FileExists(fileName)) return true;
  // Opened as it is, without emptying it; a pipe or device is no output.
  try {
    platform::TFileStream out(fileName, platform::fmOpenWrite | platform::fmShareDenyNone);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TConverter::CArrayText(const std::vector<uint8_t>& image) {
  std::string text = "const uint8_t _MY_ARRAY[" + std::to_string(image.size()) + "] = \r\n{\r\n";
  for (size_t at = 0; at < image.size(); at += 16) {
    text += "    ";
    for (size_t i = at; i < image.size() && i < at + 16; ++i) {
      char item[8];
      std::snprintf(item, sizeof item, "0x%.2X,", image[i]);
      text += item;
    }
    text += "\r\n";
  }
  text += "};\r\n";
  return text;
}

bool TConverter::WriteCArray(const std::vector<uint8_t>& image, const std::string& fileName, std::string* error) {
  const std::string text = CArrayText(image);
  const std::string failed = WriteWhole(fileName, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (error) *error = failed.empty() ? failed : "Unable to write " + fileName + ": " + failed;
  return failed.empty();
}

// ---- The conversion ---------------------------------------------------------

bool TConverter::PrepareKeypad(std::string remembered[3], uint8_t& algorithm) {
  const uint8_t code = Product->FProductCode;
  for (int32_t i = 0; i < 3; ++i)
    remembered[i] = i < Product->FParts.Count() ? Product->FParts.GetPart(i)->FFileName : std::string();
  algorithm = Product->FParts.Count() > 0 ? Product->FParts.GetPart(0)->FEncryption : 0;
  const bool firstMarked = !Checked.empty() && Checked[0];
  Product = CreateProductClass(DualClass(code));
  if (!Product) return false;
  RebuildMarks();
  // The new product's nodes start unmarked but for the processor, which keeps
  // the user's mark together with the scrambler chosen for it.
  Checked.assign(Checked.size(), false);
  if (!Checked.empty()) Checked[0] = firstMarked;
  TPart* first = Product->FParts.GetPart(0);
  first->FEncryption = algorithm;
  first->FFileName = remembered[0];
  auto* dual = dynamic_cast<TSDCardCSKDual*>(Product->FParts.GetPart(1));
  if (!dual) return false;
  dual->FFileName = remembered[1];
  dual->FFileName2 = remembered[2];
  FView.PartChanged(0);
  return dual->LoadFromFile(remembered[1]);
}

void TConverter::RestoreKeypad(const std::string remembered[3], uint8_t algorithm) {
  const uint8_t code = Product->FProductCode;
  Product = CreateProductClass(PlainClass(code));
  if (!Product) return;
  RebuildMarks();
  if (Product->FParts.Count() > 0) Product->FParts.GetPart(0)->FEncryption = algorithm;
  for (int32_t i = 0; i < 3 && i < Product->FParts.Count(); ++i) Product->FParts.GetPart(i)->FFileName = remembered[i];
  FView.PartChanged(0);
}

bool TConverter::ConvertParts(std::vector<uint8_t>& upd) {
  const uint8_t code = Product->FProductCode;
  const bool keypad = IsKeypad(code);
  for (int32_t i = 0; i < Product->FParts.Count() && FOk; ++i) {
    TPart* part = Product->FParts.GetPart(i);
    const bool hasFile = !part->FFileName.empty();
    part->FSelected = hasFile;
    for (int32_t j = 0; j < part->Count() && FOk; ++j) {
      TArea* area = part->GetArea(j);
      if (hasFile && IsFirmwareArea(*area)) {
        const std::string file =
            CommandLineMode && i < int32_t(SourceFiles.size()) ? SourceFiles[size_t(i)] : part->FFileName;
        // A part past the command line's pairs: its file and keyword were read
        // where the output should have followed them, so the output is missing.
        if (j == 0 && CommandLineMode && file.empty())
          return Fail(exLoadFailed, TBoxKind::Error, "Error", {}, kOutputArgument,
                      platform::Format("missing: the last argument names the update file, after a pair of a source "
                                       "file and a keyword for each part (%d pairs given; usage: %s)",
                                       PairCount, kUsage));
        if (j == 0 && !LoadSourceFile(file, i)) {
          // Even the product whose .c output is written from the image stops here:
          // an image that did not load would be written as erased bytes.
          return Fail(FNoImageData ? exNoImageData : exLoadFailed, TBoxKind::Error, "Error",
                      "Error while encrypting.    ", file, FLoadError);
        }
        area = part->GetArea(j);
        ostrel::TStructure& s = part->FStructure;
        if (j == 0 && CommandLineMode && s.FProcessorID != part->FPartType)
          FView.Notice(platform::Format(
              "The file's device ID 0x%.2X (read at the structure address 0x%.8X) differs from the part's "
              "device ID 0x%.2X; the conversion goes on.",
              s.FProcessorID, part->FStructureAddress, part->FPartType));
        if (s.FStartAddress > area->EndAddress || s.FStartAddress < area->StartAddress) {
          s.FStartAddress = area->StartAddress;
          s.FEndAddress = area->EndAddress;
        }
        // An application that ends past its area would be read outside the
        // loaded image: the conversion ends as on any such error.
        if (s.FEndAddress > area->EndAddress && s.FEndAddress >= s.FStartAddress)
          return Fail(exException, TBoxKind::Error, "Error",
                      platform::Format("The application end address 0x%.8X lies past the end of the area "
                                       "\"%s\" (0x%.8X).    ",
                                       s.FEndAddress, area->Name.str().c_str(), area->EndAddress),
                      file);
        if (s.FEndAddress < s.FStartAddress)
          return Fail(exBadAddresses, TBoxKind::Warning, "Warning",
                      "Invalid application START or/and END address(es).", file,
                      platform::Format("Invalid application START or/and END address(es): the structure gives "
                                       "start 0x%.8X and end 0x%.8X",
                                       s.FStartAddress, s.FEndAddress));
        const uint32_t size = s.FEndAddress - s.FStartAddress + 1;
        std::vector<uint8_t> buffer(size, 0xFF);
        for (uint32_t k = 0; k < size; ++k) {
          buffer[k] = area->GetData(s.FStartAddress + k);
          if (k == kForcedMarkSize && !Checked[size_t(i)]) {
            Checked[size_t(i)] = true;
            ForcedMarks[size_t(i)] = true;
          }
        }
        if (code == 0xF0) {
          const std::string cfile = platform::ChangeFileExt(part->FFileName, ".c");
          const std::string text = CArrayText(buffer);
          FWriteError = StageOutput(cfile, reinterpret_cast<const uint8_t*>(text.data()), text.size());
          if (!FWriteError.empty()) {
            FWriteFile = cfile;
            return Fail(exConvertFailed, TBoxKind::Error, "Error", "", cfile, FWriteError);
          }
        }
        // The area's index stands in the file slot: only area 0's call, before
        // any scrambling, reads the application version. The version is the
        // first part's: a later processor part (the keypads' boot-update
        // layout) would read it from the first part's image as converted.
        if (i == 0) Product->CustomAction(1000, {j, 0});
        if (Checked[size_t(i)]) {
          if (part->FEncryption == 0) {
            part->FEncryptionID = 0xA6;
          } else {
            std::unique_ptr<TCypher> cypher;
            if (part->FEncryption == 1)
              cypher = std::make_unique<TCypherCEF>(s.FAttribute1, s.FAttribute2);
            else
              cypher = std::make_unique<TCypherCEFex>(s.FAttribute1, s.FAttribute2);
            part->FEncryptionID = cypher->Id;
            FOk = cypher->Scramble(buffer.data(), std::ptrdiff_t(buffer.size()));
            if (FOk && code == 0x6F) {
              std::string name = OutputName.size() >= 4 ? OutputName.substr(0, OutputName.size() - 4) : OutputName;
              if (part->Count() > 1)
                name += "_Area_" + std::to_string(j + 1) + "_of_" + std::to_string(part->Count());
              FWriteError = StageOutput(name + ".HXP", buffer.data(), buffer.size());
              if (!FWriteError.empty()) {
                FWriteFile = name + ".HXP";
                return Fail(exConvertFailed, TBoxKind::Error, "Error", "", FWriteFile, FWriteError);
              }
            }
          }
        }
        // The keypads' image file: the first part's images, in area order.
        if (keypad && i == 0) upd.insert(upd.end(), buffer.begin(), buffer.end());
        area->StartAddress = s.FStartAddress;
        area->EndAddress = s.FEndAddress;
        area->Allocate();
        for (int32_t k = 0; k < area->Size; ++k) area->SetMemory(k, buffer[size_t(k)]);
      } else if (hasFile && (area->Kind == ostrel::akAudio || area->Kind == ostrel::akRFS)) {
        if (!LoadSourceFile(part->FFileName, i))
          return Fail(exLoadFailed, TBoxKind::Error, "Error", "Error while encrypting.    ", part->FFileName,
                      FLoadError);
      }
    }
    if (!FOk)
      return Fail(exEncryptFailed, TBoxKind::Error, "Error", "Error while encrypting.    ", PartSource(i),
                  "the scrambler failed on the part's image");
  }
  if (!FOk) return Fail(exEncryptFailed, TBoxKind::Error, "Error", "Error while encrypting.    ");
  return true;
}

bool TConverter::WriteContainer(std::vector<uint8_t>& upd) {
  TProduct& p = *Product;
  const uint8_t code = p.FProductCode;
  for (int32_t i = 0; i < p.FParts.Count(); ++i)
    if (DirectoryEntries(*p.FParts.GetPart(i)) > 11)
      return Fail(exPartRefused, TBoxKind::Error, "Error",
                  "Part " + std::to_string(i + 1) + " has more areas than an update file can list.    ",
                  p.FParts.GetPart(i)->FFileName.empty() ? p.FName.str() : PartSource(i));
  p.FCUFFile = std::make_unique<ostrel::TFileCUF>();
  ostrel::TFileCUF& cuf = *p.FCUFFile;
  cuf.SetWriteFormat(code == 86 || code == 98 ? 4 : 5);
  cuf.ProductDate = platform::Now();
  cuf.Reserved = 0;
  cuf.VariantMajor = p.FVariantMajor;
  cuf.VariantMinor = p.FVariantMinor;
  cuf.ProductCode = code;
  cuf.FamilyCode = p.FFamilyCode;
  cuf.Category = p.FCategory;
  cuf.MinVersion.SetValue(MinVersion[0], MinVersion[1], MinVersion[2]);
  cuf.MaxVersion.SetValue(MaxVersion[0], MaxVersion[1], MaxVersion[2]);
  cuf.ProtocolId = p.FProtocolId;

  const ostrel::TVersion hardware(p.FVariantMajor, p.FVariantMinor, 0);
  bool listed = false;
  for (int32_t i = 0; i < p.FProductIds.Count(); ++i) {
    const ostrel::TProductID* id = p.FProductIds.GetItem(i);
    listed = listed || (id->ProductCode == code && id->FamilyCode == p.FFamilyCode && id->Version.IsEqual(hardware));
  }
  if (!listed) p.FProductIds.Add(std::make_unique<ostrel::TProductID>(code, p.FFamilyCode, hardware));
  cuf.ProductIds.Assign(p.FProductIds);

  // Which part's structure version the container carries.
  int32_t versionPart = 0;
  bool copyToSecond = false;
  if (p.FProtocolId != 0) {
    if (p.FFamilyCode == 0xA1 && (code == 34 || code == 35)) {
      versionPart = 1;
    } else if (p.FFamilyCode == 0xA5 && (code == 36 || code == 38)) {
      versionPart = 2;
      copyToSecond = true;
    } else if (p.FFamilyCode == 0xA4 && (code == 30 || code == 80 || code == 31 || code == 81 || code == 32 || code == 82)) {
      versionPart = 1;
      copyToSecond = true;
    }
  }
  if (versionPart < p.FParts.Count()) {
    TPart* part = p.FParts.GetPart(versionPart);
    cuf.FirmwareVersion.Assign(part->FStructure.FVersion);
    if (copyToSecond) part->FVersion2.Assign(part->FStructure.FVersion);
  }
  p.CustomAction(1001, {0});

  std::vector<uint8_t> bytes;
  bool ok = cuf.WriteToBytes(p, bytes);
  if (!ok) {
    FWriteFile = OutputName;
    FWriteError = "the update file could not be made from the parts";
  } else {
    FWriteError = StageOutput(OutputName, bytes.data(), bytes.size());
    if (!FWriteError.empty()) FWriteFile = OutputName;
    ok = FWriteError.empty();
  }
  if (ok && IsKeypad(code)) {
    upd[0] = cuf.FirmwareVersion.Major();
    upd[1] = cuf.FirmwareVersion.Minor();
    upd[2] = cuf.FirmwareVersion.Build();
    const std::string name = (OutputName.size() >= 4 ? OutputName.substr(0, OutputName.size() - 4) : OutputName) + ".upd";
    if (const std::string failed = StageOutput(name, upd.data(), upd.size()); !failed.empty()) {
      std::string text = std::string("Error while creating ") + KeypadName(code) + " .upd file.";
      if (code != 136) text += "    ";
      Fail(exConvertFailed, TBoxKind::Error, "Error", text + "\r\n\r\nUnable to write " + name + ": " + failed, name,
           failed);
      ok = false;
    }
  }
  p.FCUFFile.reset();
  return ok;
}

bool TConverter::Convert() {
  if (!Product) return false;
  FOk = true;
  FError = false;
  FWriteFile.clear();
  FWriteError.clear();
  FailureSubject.clear();
  FailureReason.clear();
  DiscardOutputs();
  ExitCode = exOk;
  const uint8_t code = Product->FProductCode;
  const bool keypad = IsKeypad(code);
  // The keypads' plain layout (a processor and two CSK parts) converts
  // through its dual-CSK class. Their boot-update layout has two processor
  // parts and no CSK part: it converts its parts as they are, each with its
  // own file and scrambler, and has no CSK file to load.
  const bool dualCsk = keypad && HasCskParts(*Product);
  std::string remembered[3];
  uint8_t algorithm = 0;
  std::vector<uint8_t> upd;
  if (keypad) upd.assign(3, 0);
  if (dualCsk) {
    FOk = PrepareKeypad(remembered, algorithm);
    if (!FOk)
      return Fail(exCskLoadFailed, TBoxKind::Error, "Error", "Error while loading CSK file(s).    ",
                  remembered[1].empty() ? Product->FName.str() : remembered[1],
                  "Error while loading CSK file(s): the CSK file " +
                      (remembered[1].empty() ? std::string("is not given") : "does not load") +
                      (remembered[2].empty() ? "" : " (the Mini CSK file is " + remembered[2] + ")"));
  }
  bool ok = false;
  [&] {
    if (!TreeVisible) return;
    if (!dualCsk && !CommandLineMode && !ReloadSourceFiles()) {
      ExitCode = exLoadFailed;
      return;
    }
    if (const std::string refused = CheckPartsForConversion(*Product); !refused.empty()) {
      Fail(exPartRefused, TBoxKind::Error, "Error", refused, Product->FName.str());
      return;
    }
    const bool any = ValidateConversion();
    if (!any) {
      Fail(exNoSourceFile, TBoxKind::Error, "Error", "You must specify at least one file name.    ",
           Product->FName.str());
      return;
    }
    if (FError) {
      ExitCode = exInvalidMarks;
      return;
    }
    if (!CommandLineMode && OutputName.empty()) {
      FView.Box(TBoxKind::Error, "Error", "You must specifiy an output file name.    ", false);
      return;
    }
    if (const std::string problem = OutputNameProblem(OutputName); !problem.empty()) {
      Fail(exOutputNotWritable, TBoxKind::Error, "Error", problem, OutputName);
      return;
    }
    // On the command line the keywords answered the question: an unmarked
    // processor is one its keyword said NONE for.
    if (!FOk) {
      if (!CommandLineMode &&
          !FView.Box(TBoxKind::Warning, "Warning",
                     "Not all processor files are marked for encryption.  Continue anyway ?    ", true)) {
        ExitCode = exNotAllMarked;
        return;
      }
      FOk = true;
    }
    if (!CommandLineMode && platform::FileExists(OutputName) &&
        !FView.Box(TBoxKind::Question, "Confirm", "Specified output file already exists.  Overwite ?    ", true))
      return;
    FView.SetBusy(true);
    try {
      ok = ConvertParts(upd) && WriteContainer(upd);
    } catch (...) {
      FView.SetBusy(false);
      DiscardOutputs();
      throw;
    }
    // The outputs take their names only now: a failure leaves none of them.
    if (ok && !CommitOutputs()) {
      ok = false;
      ExitCode = exConvertFailed;
    }
    DiscardOutputs();
    FView.SetBusy(false);
    if (!ok && ExitCode == exOk) ExitCode = exConvertFailed;
  }();
  if (dualCsk) RestoreKeypad(remembered, algorithm);
  if (ok) {
    if (!CommandLineMode) FView.Box(TBoxKind::Information, "Message", "Mission accomplished !    ", false);
  } else if (ExitCode == exConvertFailed) {
    const std::string why = FWriteFile.empty() ? std::string() : "Unable to write " + FWriteFile + ": " + FWriteError;
    if (FailureSubject.empty() && !FWriteFile.empty()) {
      FailureSubject = FWriteFile;
      FailureReason = FWriteError;
    }
    if (!CommandLineMode)
      FView.Box(TBoxKind::Error, "Error", "Error while converting.    " + (why.empty() ? why : "\r\n\r\n" + why),
                false);
  }
  return ok;
}

// ---- The command line -------------------------------------------------------

bool IsCommandLine(const std::vector<std::string>& args) {
  if (args.size() < 4) return false;  // the program and at least three arguments
  const std::string first = platform::UpperCase(args[1]);
  return first == "NF34" || first == "NF53" || first == "ZE97M" || first == "ZEX29M" || first == "ZE246M";
}

namespace {

int32_t RunArguments(const std::vector<std::string>& args, TConverter& c) {
  const int32_t argc = static_cast<int32_t>(args.size()) - 1;  // arguments after the program
  const auto arg = [&](int32_t i) { return i >= 1 && i <= argc ? args[size_t(i)] : std::string(); };
  c.PairCount = (argc - 2) / 2;
  if (c.PairCount > int32_t(c.SourceFiles.size()))
    return c.Fail(exUsage, arg(2 * int32_t(c.SourceFiles.size()) + 2),
                  std::string("a fifth pair of a source file and a keyword; the command line takes at most four "
                              "(usage: ") +
                      kUsage + ")"),
           c.ExitCode;
  for (int32_t i = 0; i < c.PairCount; ++i) {
    c.SourceFiles[size_t(i)] = WithExtension(arg(2 * i + 2), ".HEX");
    c.Keywords[size_t(i)] = arg(2 * i + 3);
    if (!platform::FileExists(c.SourceFiles[size_t(i)]))
      return c.Fail(exSourceMissing1 + i, c.SourceFiles[size_t(i)],
                    platform::Format("the source file of pair %d does not exist", i + 1)),
             c.ExitCode;
  }
  const TProductItem* item = FindProductItem(arg(1));
  if (!item) return c.Fail(exUnknownProduct, arg(1), "the product name is not one of the product list"), c.ExitCode;
  c.SelectItem(item);
  if (!c.Product) return c.Fail(exUnknownProduct, arg(1), "the product cannot be made"), c.ExitCode;
  for (int32_t i = 0; i < c.Product->FParts.Count(); ++i) {
    ostrel::TPart* part = c.Product->FParts.GetPart(i);
    part->FFileName = arg(2 * i + 2);
    const std::string keyword = platform::UpperCase(arg(2 * i + 3));
    if (keyword == "NONE")
      part->FEncryption = 0;
    else if (keyword == "ORIGINAL")
      part->FEncryption = 1;
    else if (keyword == "EXTENDED")
      part->FEncryption = 2;
    else
      return c.Fail(exBadKeyword, arg(2 * i + 2).empty() ? arg(1) : arg(2 * i + 2),
                    arg(2 * i + 3).empty()
                        ? platform::Format("part %d (%s) has no scrambler keyword (NONE, ORIGINAL or EXTENDED)",
                                           i + 1, part->FDescription.str())
                        : "the scrambler keyword \"" + arg(2 * i + 3) + "\" is none of NONE, ORIGINAL, EXTENDED"),
             c.ExitCode;
    part->FNeedEncryption = 1;
    // The keyword is the command line's answer for the part: NONE leaves it
    // unscrambled, a scrambler's name scrambles it.
    c.Checked[size_t(i)] = keyword != "NONE";
  }
  // The output takes the extensions ".HXP" and ".CUF" whatever it has: a
  // folder named as it was given is no obstacle, only one of those names.
  const std::string given = arg(2 * c.PairCount + 2);
  for (const char* ext : {".CUF", ".HXP"}) {
    const std::string output = platform::ChangeFileExt(given, ext);
    if (const std::string problem = TConverter::OutputNameProblem(output); !problem.empty())
      return c.Fail(exOutputNotWritable, output,
                    problem.find(" is a folder") != std::string::npos
                        ? std::string("is a folder, not a file that can be written")
                        : "has no file name before its extension" +
                              (platform::DirectoryExists(given) ? " (the output \"" + given + "\" is a folder)"
                                                                : std::string())),
             c.ExitCode;
  }
  for (const char* ext : {".HXP", ".CUF"}) {
    const std::string output = platform::ChangeFileExt(given, ext);
    errno = 0;
    if (!TConverter::CheckOutputWritable(output))
      return c.Fail(exOutputNotWritable, output,
                    std::string("exists and cannot be opened for writing: ") +
                        std::strerror(errno ? errno : EACCES)),
             c.ExitCode;
  }
  c.OutputName = platform::ChangeFileExt(given, ".CUF");
  c.CommandLineMode = true;
  c.Convert();
  c.CommandLineMode = false;
  return c.ExitCode;
}

}  // namespace

int32_t RunCommandLine(const std::vector<std::string>& args, TConverter& c) {
  c.CommandLineMode = false;
  c.ExitCode = exOk;
  c.FailureSubject.clear();
  c.FailureReason.clear();
  int32_t code = exOk;
  try {
    code = RunArguments(args, c);
  } catch (const std::exception& e) {
    c.CommandLineMode = false;
    const std::string subject = !c.FailureSubject.empty() ? c.FailureSubject
                                : !c.OutputName.empty()   ? c.OutputName
                                : args.size() > 1         ? args[1]
                                                          : std::string();
    c.Fail(exException, subject, std::string("the conversion ended with an error: ") + e.what());
    code = exException;
  }
  c.ExitCode = code;
  c.ReportFailure();
  return code;
}

}  // namespace tolvane
