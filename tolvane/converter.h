// The converter's logic behind its window and its command line: the chosen
// product with its parts, the parts' scrambling marks (the structure tree's
// check boxes), the version limits and the output name; choosing a product,
// loading source files, and the conversion into an update file with its side
// outputs (".HXP", ".upd", ".c"). What the window shows and asks goes through
// IConverterView, so the command line and the tests run the same code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/products/product.h"
#include "tolvane/productlist.h"
#include "tolvane/settings.h"

namespace tolvane {

enum class TBoxKind { Error, Warning, Information, Question };

class IConverterView {
 public:
  virtual ~IConverterView() = default;
  // A message with an OK button, or (yesNo) a question: true for OK / Yes.
  virtual bool Box(TBoxKind kind, const std::string& caption, const std::string& text, bool yesNo) = 0;
  // The product was replaced or its parts rebuilt: the tree follows.
  virtual void ProductChanged() {}
  // One part's data changed (labels of the part).
  virtual void PartChanged(int32_t /*index*/) {}
  // The hourglass cursor while a conversion runs.
  virtual void SetBusy(bool /*busy*/) {}
  // A warning that needs no answer and stops nothing (the command line's
  // stand-in for what the window shows in its labels).
  virtual void Notice(const std::string& /*text*/) {}
};

// Exit codes of the command line. 0 to 9 as they always were; the failures
// that ended the conversion with one of its own messages have codes of their
// own above 9.
enum TExitCode : int32_t {
  exOk = 0,
  exSourceMissing1 = 1,  // 1..4: the source file of pair 1..4 does not exist
  exUnknownProduct = 5,
  exException = 6,
  exLoadFailed = 7,
  exOutputNotWritable = 8,
  exBadKeyword = 9,
  exInvalidMarks = 10,        // a mark on a part that cannot be scrambled, or without file or scrambler
  exNoSourceFile = 11,        // no part has a source file
  exNotAllMarked = 12,        // a processor with a file is not marked and the command line asked to scramble it
  exCskLoadFailed = 13,       // the CSK files of a dual part could not be loaded
  exEncryptFailed = 14,       // a scrambler failed
  exBadAddresses = 15,        // the structure's application addresses do not fit the area
  exConvertFailed = 16,       // the update file could not be written
  exUsage = 17,               // the command line itself is wrong (too many pairs)
  exPartRefused = 18,         // a part cannot go into an update file (directory too long, dual part without its second file)
  exNoImageData = 19,         // a processor's source file holds no byte inside the part's areas
};

class TConverter {
 public:
  explicit TConverter(IConverterView& view);
  ~TConverter();
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  // ---- State ----
  std::unique_ptr<ostrel::TProduct> Product;
  const TProductItem* Selected = nullptr;
  // The tree's check boxes, one per part: the part is to be scrambled.
  std::vector<bool> Checked;
  // Marks the size rule set during a conversion; never saved as the user's.
  std::vector<bool> ForcedMarks;
  bool TreeVisible = true;
  std::string OutputName;
  std::array<uint8_t, 3> MinVersion{0, 0, 0};
  std::array<uint8_t, 3> MaxVersion{9, 0x99, 255};
  std::array<uint8_t, 3> PartVersion{0, 0, 0};
  TSetup Setup;
  TConfig Config;

  // Command-line mode: each processor's file comes from SourceFiles; the
  // "Not all processor files are marked" question is answered from the
  // keywords; the conversion ends with ExitCode.
  bool CommandLineMode = false;
  int32_t PairCount = 0;
  std::array<std::string, 4> SourceFiles;
  std::array<std::string, 4> Keywords;
  int32_t ExitCode = 0;

  // ---- Operations ----
  // Saves the previous product's choices, creates the entry's product, restores
  // its saved choices and output name and sets the marks from them.
  void SelectItem(const TProductItem* item);
  // Loads a source file into the part at index.
  bool LoadSourceFile(const std::string& fileName, int32_t index);
  // Gives the part a source file; the output name follows the first file loaded.
  void SetSourceFile(int32_t index, const std::string& fileName);
  // The part's NeedEncryption := its mark (the user's, not the size rule's)
  // and a scrambler chosen; then the product's settings are saved.
  void StoreScramblerFlags(const std::string& outputName);
  bool ReloadSourceFiles();
  // True when a part has a source file; sets the error flag and clears ok.
  bool ValidateConversion();
  // The whole conversion; true when the update file was written.
  bool Convert();

  static bool CheckOutputWritable(const std::string& fileName);
  // Why a name cannot be the output (an existing folder, or nothing before
  // its extension); empty when it can.
  static std::string OutputNameProblem(const std::string& fileName);
  // The image as a C byte array, sixteen items a line; only the image's bytes.
  // error, when given, gets what a failed write said.
  static bool WriteCArray(const std::vector<uint8_t>& image, const std::string& fileName,
                          std::string* error = nullptr);
  // Writes a whole file through a temporary one renamed over it; "" on
  // success, else a text naming the file and the system's reason.
  static std::string WriteWhole(const std::string& fileName, const uint8_t* data, size_t size);

  // The text form of a version triple ("%X.%.2X.%.3d").
  static std::string VersionText(const std::array<uint8_t, 3>& v);
  // An error message for the user (window or command line).
  void Report(const std::string& text) { FView.Box(TBoxKind::Error, "Error", text, false); }

 private:
  bool Fail(int32_t exitCode, TBoxKind kind, const std::string& caption, const std::string& text);
  void RebuildMarks();
  bool PrepareKeypad(std::string remembered[3], uint8_t& algorithm);
  void RestoreKeypad(const std::string remembered[3], uint8_t algorithm);
  bool ConvertParts(std::vector<uint8_t>& upd);
  bool WriteContainer(std::vector<uint8_t>& upd);

  IConverterView& FView;
  bool FOk = true;
  bool FError = false;
  bool FNoImageData = false;   // the last load found no byte inside the part's areas
  std::string FWriteError;     // what the last failed write said
};

// The command line: arguments as main gets them (args[0] the program).
// Returns the exit code; writes nothing when it fails before the conversion.
int32_t RunCommandLine(const std::vector<std::string>& args, TConverter& converter);
// True when the arguments ask for the command-line mode (at least three, the
// first one of the detector names the mode serves).
bool IsCommandLine(const std::vector<std::string>& args);

}  // namespace tolvane
