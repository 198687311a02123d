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
#include <utility>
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
  // The command line's one failure line: the file (or the argument) it
  // concerns, why, and the exit code. Without a console of its own the view
  // shows FailureText in an error box.
  virtual void Failure(const std::string& subject, const std::string& reason, int32_t code);
};

// "<subject>: <reason> (exit code <code>)"; without a subject "<reason> (exit code <code>)".
std::string FailureText(const std::string& subject, const std::string& reason, int32_t code);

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
  // What the command line's failure line names: the file (or argument) and why.
  std::string FailureSubject;
  std::string FailureReason;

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
  static std::string CArrayText(const std::vector<uint8_t>& image);
  // Writes a whole file through a new one beside it (a fresh name, never an
  // existing file) renamed over it; "" on success, else the system's reason.
  static std::string WriteWhole(const std::string& fileName, const uint8_t* data, size_t size);
  // True when the product has CSK parts (the touch keypads' plain layout);
  // their boot-update layout has two processor parts and none.
  static bool HasCskParts(const ostrel::TProduct& product);

  // The text form of a version triple ("%X.%.2X.%.3d").
  static std::string VersionText(const std::array<uint8_t, 3>& v);
  // A failure: the window shows text in a box; the command line keeps the
  // subject and the reason (the text when none is given) for its failure line.
  void Report(const std::string& text, const std::string& subject = {}, const std::string& reason = {});
  // The command line's failures before the conversion: the exit code, the
  // subject and the reason kept for the failure line; always false.
  bool Fail(int32_t exitCode, const std::string& subject, const std::string& reason) {
    ExitCode = exitCode;
    FailureSubject = subject;
    FailureReason = reason;
    return false;
  }
  // The command line's failure line through the view, when the run failed.
  void ReportFailure();

 private:
  bool Fail(int32_t exitCode, TBoxKind kind, const std::string& caption, const std::string& text,
            const std::string& subject = {}, const std::string& reason = {});
  // The conversion's outputs go to new files beside their names and take
  // those names only when the whole conversion succeeded; "" or the reason.
  std::string StageOutput(const std::string& fileName, const uint8_t* data, size_t size);
  bool CommitOutputs();
  void DiscardOutputs();
  // The source file the conversion reads for the part.
  std::string PartSource(int32_t index) const;
  void RebuildMarks();
  bool PrepareKeypad(std::string remembered[3], uint8_t& algorithm);
  void RestoreKeypad(const std::string remembered[3], uint8_t algorithm);
  bool ConvertParts(std::vector<uint8_t>& upd);
  bool WriteContainer(std::vector<uint8_t>& upd);

  IConverterView& FView;
  bool FOk = true;
  bool FError = false;
  bool FNoImageData = false;   // the last load found no byte inside the part's areas
  std::string FLoadError;      // why the last load failed
  std::string FWriteFile;      // the file the last failed write was for,
  std::string FWriteError;     // and the system's reason
  std::vector<std::pair<std::string, std::string>> FStaged;  // (new file, its name to be)
};

// The command line: arguments as main gets them (args[0] the program).
// Returns the exit code; writes nothing when it fails before the conversion.
int32_t RunCommandLine(const std::vector<std::string>& args, TConverter& converter);
// True when the arguments ask for the command-line mode (at least three, the
// first one of the detector names the mode serves).
bool IsCommandLine(const std::vector<std::string>& args);

}  // namespace tolvane
