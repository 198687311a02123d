// What the program asks before a transfer goes on: the update library has
// read the file and identified the product, and waits for the answer to its
// version question. CheckTransferVersions compares the file's versions with
// the product's, refuses files that do not fit, asks about boot-loader
// upgrades and downgrades and about same or older firmware, and clears the
// program flag of entries that need no programming. It shows nothing itself:
// every message goes through the caller's ask function, so the decisions are
// tested without windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/records.h"
#include "ostrel/firmware/version.h"

namespace kestrel {

// The messages of the version question, by what they say.
enum class TVersionPromptId : uint8_t {
  Mismatch,
  BootIncompatible,
  PairIncompatible,
  EmptyFile,
  EmptyFile2,
  AppOrRFEncryption,
  AppEncryption,
  BootUp,
  BootDown,
  Same,
  Older,
  SameRF,
  OlderRF,
  // The one question about several selected units.
  Combined,
};

enum class TVersionPromptKind : uint8_t {
  Error,     // OK only; the transfer is cancelled
  Question,  // Yes goes on with the progress window shown again, No cancels
  Plain,     // Yes goes on and nothing else, No cancels
};

struct TVersionPrompt {
  TVersionPromptId Id = TVersionPromptId::Mismatch;
  TVersionPromptKind Kind = TVersionPromptKind::Error;
  std::string Text;
};

// The text of a prompt (the combined question's text is built from its parts).
const char* VersionPromptText(TVersionPromptId id);
std::string CombinedVersionQuestion(bool same, bool older);

// Shows the prompt and answers true for Yes (an error's answer is not used).
using TVersionAsk = std::function<bool(const TVersionPrompt& prompt)>;

// The per-entry check flag of a product at the version question: set when the
// library lists the product's processors one by one.
inline uint8_t& PerEntryCheck(ostrel::TProductInfo& p) { return p.ModuleByte; }

// The answer to the version question: true = cancelled. The list may come
// back with program flags (and the first product's per-entry check flag)
// cleared. In multi-serial mode the single Yes/No questions are not asked and
// count as Yes; errors are shown in every mode. A product whose entries are
// fewer than its checks read is refused as not matching.
bool CheckTransferVersions(ostrel::TProductInfoList& list, const ostrel::TVersion& fileVersion, bool multiSerial,
                           const TVersionAsk& ask);

// ---- the language-set question ----

// The file's set as the library is to program it: its first selection becomes
// "All", selected. False when the set has no selection (nothing to program:
// the answer is cancel).
bool MarkAllLanguages(ostrel::TLanguageSet& fileSet);
// The question when the product's set and the file's set differ.
std::string LanguageSetQuestion(int32_t productSet, int32_t fileSet);

}  // namespace kestrel
