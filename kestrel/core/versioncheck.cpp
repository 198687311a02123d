/*
 * Compares a firmware file's versions with those of the selected products and asks the user before
 * a doubtful transfer. CheckTransferVersions picks a family-specific check when the list holds one
 * product, then runs CommonCheck over the whole list if the first product's PerEntryCheck value is
 * 0. All prompts pass through one TCheck, whose Cancelled flag carries a refusal or an error
 * between the steps and becomes the result, so true means do not transfer. Some checks also clear
 * Update flags in the caller's list, so their effect outlasts the call.
 */
#include "kestrel/core/versioncheck.h"

#include <cstdio>
#include <initializer_list>

namespace kestrel {

using ostrel::TProcessorInfo;
using ostrel::TProductInfo;
using ostrel::TProductInfoList;
using ostrel::TVersion;

const char* VersionPromptText(TVersionPromptId id) {
  switch (id) {
    case TVersionPromptId::Mismatch: return "Selected firmware does not match current product.    ";
    case TVersionPromptId::BootIncompatible:
      return "Selected firmware is not compatible with product's current Bootloader version.    ";
    case TVersionPromptId::PairIncompatible:
      return "Selected firmware has an incompatible bootloader and application version.    ";
    case TVersionPromptId::EmptyFile: return "Selected Corvane Upgrade File (CUF) is empty.    ";
    case TVersionPromptId::EmptyFile2: return "Selected CUF file is empty.    ";
    case TVersionPromptId::AppOrRFEncryption: return "Application or RF firmware does not match product encryption.    ";
    case TVersionPromptId::AppEncryption: return "Application firmware does not match product encryption.    ";
    case TVersionPromptId::BootUp: return "You are about to upgrade the product's bootloader.    \r\nDo you wish to proceed ?";
    case TVersionPromptId::BootDown:
      return "You are about to downgrade the product's bootloader.    \r\nDo you wish to proceed ?";
    case TVersionPromptId::Same:
      return "You are about to transfer the same firmware version.    \r\nDo you wish to proceed anyway ?";
    case TVersionPromptId::Older:
      return "You are about to transfer an older firmware version.    \r\nDo you wish to proceed anyway ?";
    case TVersionPromptId::SameRF:
      return "You are about to transfer the same RF firmware version.    \r\nDo you wish to proceed anyway ?";
    case TVersionPromptId::OlderRF:
      return "You are about to transfer an older RF firmware version.    \r\nDo you wish to proceed anyway ?";
    // Combined has no fixed text; CombinedVersionQuestion builds it from what was found.
    case TVersionPromptId::Combined: return "";
  }
  return "";
}

std::string CombinedVersionQuestion(bool same, bool older) {
  std::string text;
  if (same) text += "You are about to transfer the same firmware version in at least one of the selected device(s).    \r\n";
  if (older) {
    // The joining word appears only when both findings hold; with neither, just the closing
    // question is returned.
    if (!text.empty()) text += "and\r\n";
    text += "You are about to transfer an older firmware version in at least one of the selected device(s).    \r\n";
  }
  return text + "Do you wish to proceed anyway ?";
}

namespace {

// First and Second read the two version triples of one entry. What they stand for depends on the
// check: in BlockRadio, BlockDetector and BlockKeypad, First is the product's version and Second
// the file's, while in BlockKlx they are application and boot loader.
TVersion First(const TProcessorInfo& cpu) { return TVersion(cpu.VersionMajor, cpu.VersionMinor, cpu.VersionBuild); }
TVersion Second(const TProcessorInfo& cpu) { return TVersion(cpu.Version2Major, cpu.Version2Minor, cpu.Version2Build); }
// Version 0.0.0 marks an image or version that is not there, so the checks test for it before
// reading a comparison as older or newer.
bool Empty(const TVersion& v) { return v.IsEqualValue(0, 0, 0); }
bool OneOf(uint8_t code, std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes)
    if (c == code) return true;
  return false;
}

// One run of the question: the answers so far and how to ask.
class TCheck {
 public:
  // The callback is kept by reference and has to outlive this object, which it does as a parameter
  // of CheckTransferVersions.
  TCheck(bool multiSerial, const TVersionAsk& ask) : FMultiSerial(multiSerial), FAsk(ask) {}

  // Goes from false to true and is not reset, so one refusal is enough to end the run.
  bool Cancelled = false;

  void Error(TVersionPromptId id) {
    Show({id, TVersionPromptKind::Error, VersionPromptText(id)});
    // An error cancels whatever the callback answers, and it is shown in multi-serial mode too.
    Cancelled = true;
  }
  // True when the answer is to go on.
  bool Question(TVersionPromptId id, TVersionPromptKind kind = TVersionPromptKind::Question) {
    // Multi-serial mode counts as a yes without showing anything, so callers proceed as if the
    // user had agreed.
    if (FMultiSerial) return true;
    return Answer({id, kind, VersionPromptText(id)});
  }
  // Asked in every mode.
  bool Answer(const TVersionPrompt& prompt) {
    const bool yes = Show(prompt);
    if (!yes) Cancelled = true;
    return yes;
  }

 private:
  // Without a callback the answer is no, so a question that needs asking cancels the transfer.
  bool Show(const TVersionPrompt& prompt) { return FAsk ? FAsk(prompt) : false; }
  bool FMultiSerial;
  const TVersionAsk& FAsk;
};

// Matches the single file version to the product's hardware codes or boot loader. The first two
// families split at 2.4.0: one takes files below it, the other files from it upwards. The third
// ties boot loaders up to 1.3.0 to files below 2.0.0 and later ones to files from 2.0.0, so boot
// 1.3.0 with file 2.0.0 is refused. Other codes pass.
void PathA(TCheck& check, const TProductInfo& p, const TVersion& file) {
  const TProcessorInfo& cpu = *p.Processors.Items(0);
  const TVersion boot = Second(cpu);
  const uint8_t family = p.FamilyCode, code = p.ProductCode;
  if (family == 0xAB && OneOf(code, {49, 50})) {
    if (file.IsGreaterOrEqualValue(2, 4, 0)) check.Error(TVersionPromptId::Mismatch);
  } else if (family == 0xAE && OneOf(code, {68, 69, 83, 84})) {
    if (file.IsLessValue(2, 4, 0)) check.Error(TVersionPromptId::Mismatch);
  } else if (family == 0xA1 && OneOf(code, {34, 35})) {
    if ((boot.IsLessOrEqualValue(1, 3, 0) && file.IsGreaterOrEqualValue(2, 0, 0)) ||
        (boot.IsGreaterValue(1, 3, 0) && file.IsLessValue(2, 0, 0)))
      check.Error(TVersionPromptId::BootIncompatible);
  }
}

void BlockKlx(TCheck& check, TProductInfo& p) {
  TProcessorInfo& device = *p.Processors.Items(0);
  const TProcessorInfo& file = *p.Processors.Items(1);
  const TVersion devBoot = Second(device), fileApp = First(file), fileBoot = Second(file);
  // The file's own two parts have to fit each other before the device is considered. Boot 1.3.0
  // with application 2.0.0 fails, as does boot 2.5.0 with application 1.9.0; a boot version
  // between those limits, such as 2.0.0, passes with either.
  if ((fileBoot.IsLessOrEqualValue(1, 3, 0) && fileApp.IsGreaterOrEqualValue(2, 0, 0)) ||
      (fileBoot.IsGreaterOrEqualValue(2, 5, 0) && fileApp.IsLessValue(2, 0, 0))) {
    check.Error(TVersionPromptId::PairIncompatible);
  } else if (fileBoot.IsGreater(devBoot)) {
    check.Question(TVersionPromptId::BootUp);
  } else if (fileBoot.IsLess(devBoot)) {
    check.Question(TVersionPromptId::BootDown);
  } else {
    // The same boot loader: only the application is programmed, and the
    // ordinary check of the file's version follows.
    device.Update() = 0;
    // CheckTransferVersions reads this value again after the block returns, and 0 is what lets
    // CommonCheck run. When the boot loader differs it stays set, and the boot question is the
    // only one asked.
    PerEntryCheck(p) = 0;
  }
}

// An image that is there must be scrambled as the product's boot loader expects.
bool WrongScrambler(const TProcessorInfo& cpu, uint8_t expected) {
  return !Empty(Second(cpu)) && cpu.PartEncryptionID() != expected;
}

void BlockRadio(TCheck& check, TProductInfo& p) {
  TProcessorInfo& e0 = *p.Processors.Items(0);
  const TProcessorInfo& e1 = *p.Processors.Items(1);
  const TProcessorInfo& e2 = *p.Processors.Items(2);
  const TVersion cur0 = First(e0), cur1 = First(e1), cur2 = First(e2);
  const TVersion file0 = Second(e0), file1 = Second(e1), file2 = Second(e2);
  if (Empty(file0) && Empty(file1) && Empty(file2)) {
    check.Error(TVersionPromptId::EmptyFile);
    return;
  }
  // With no boot loader in the file, the one already in the product has to accept the images:
  // below 2.6.0 it expects 59, otherwise 87. A file that brings a boot loader skips this test.
  if (Empty(file0)) {
    const uint8_t expected = cur0.IsLessValue(2, 6, 0) ? 59 : 87;
    if (WrongScrambler(e1, expected) || WrongScrambler(e2, expected))
      check.Error(TVersionPromptId::AppOrRFEncryption);
  }
  if (check.Cancelled) return;
  bool bootUpAccepted = false;
  // At most one question comes out of this chain, and a boot loader change takes precedence over
  // the comparison of entry 2. Newer versions in entry 2 raise no question.
  if (!Empty(file0) && file0.IsGreater(cur0)) {
    bootUpAccepted = check.Question(TVersionPromptId::BootUp);
  } else if (!Empty(file0) && file0.IsLess(cur0)) {
    check.Question(TVersionPromptId::BootDown);
  } else if (!Empty(file2) && file2.IsEqual(cur2)) {
    check.Question(TVersionPromptId::Same);
  } else if (!Empty(file2) && file2.IsLess(cur2)) {
    check.Question(TVersionPromptId::Older);
  }
  if (check.Cancelled) return;
  // An accepted boot loader upgrade also covers the RF part, so going from 2.5.0 to 2.6.0 asks
  // once even if the RF version is the same. After an accepted downgrade the RF question still
  // follows.
  if (!bootUpAccepted) {
    if (!Empty(file1) && file1.IsEqual(cur1))
      check.Question(TVersionPromptId::SameRF);
    else if (!Empty(file1) && file1.IsLess(cur1))
      check.Question(TVersionPromptId::OlderRF);
  }
  // An equal boot loader need not be programmed again. The test also holds when both versions are
  // 0.0.0.
  if (!check.Cancelled && file0.IsEqual(cur0)) e0.Update() = 0;
}

void BlockDetector(TCheck& check, TProductInfo& p) {
  const TProcessorInfo& e0 = *p.Processors.Items(0);
  const TProcessorInfo& e1 = *p.Processors.Items(1);
  const TProcessorInfo& e2 = *p.Processors.Items(2);
  const TVersion cur1 = First(e1), cur2 = First(e2), file0 = Second(e0), file1 = Second(e1);
  // The firmware of the file's entry 0 is the product's processor 2.
  if (e0.Update() != 0) {
    if (!Empty(file0) && file0.IsEqual(cur2))
      check.Question(TVersionPromptId::Same);
    else if (!Empty(file0) && file0.IsLess(cur2))
      check.Question(TVersionPromptId::Older);
  }
  if (e1.Update() != 0 && !check.Cancelled) {
    if (!Empty(file1) && file1.IsEqual(cur1))
      check.Question(TVersionPromptId::SameRF);
    else if (!Empty(file1) && file1.IsLess(cur1))
      check.Question(TVersionPromptId::OlderRF);
  }
}

void BlockKeypad(TCheck& check, TProductInfo& p) {
  TProcessorInfo& e0 = *p.Processors.Items(0);
  const TProcessorInfo& e1 = *p.Processors.Items(1);
  const TVersion cur0 = First(e0), cur1 = First(e1), file0 = Second(e0), file1 = Second(e1);
  const uint8_t code = p.ProductCode;
  if (Empty(file0) && Empty(file1)) {
    check.Error(TVersionPromptId::EmptyFile2);
    return;
  }
  // A product of these codes with no application version, a boot loader from 2.6.0 and a file
  // application below 5.0.0 passes without a prompt or an encryption test. An absent file
  // application, being 0.0.0, also counts as below 5.0.0. Only the equal boot loader is dropped
  // from the update.
  if (Empty(cur1) && cur0.IsGreaterOrEqualValue(2, 6, 0) && file1.IsLessValue(5, 0, 0) && OneOf(code, {80, 81, 82})) {
    if (file0.IsEqual(cur0)) e0.Update() = 0;
    return;
  }
  if (Empty(file0) && !Empty(file1)) {
    // The same rule as in BlockRadio: the boot loader that stays in the product sets the expected
    // value.
    const uint8_t expected = cur0.IsLessValue(2, 6, 0) ? 59 : 87;
    if (e1.PartEncryptionID() != expected) check.Error(TVersionPromptId::AppEncryption);
  }
  if (check.Cancelled) return;
  if (!Empty(file0) && file0.IsGreater(cur0)) {
    check.Question(TVersionPromptId::BootUp);
  } else if (!Empty(file0) && file0.IsLess(cur0)) {
    check.Question(TVersionPromptId::BootDown);
  } else if (!Empty(file1) && file1.IsEqual(cur1)) {
    check.Question(TVersionPromptId::Same);
  } else if (!Empty(file1) && file1.IsLess(cur1)) {
    // Both branches show the same text; only the prompt kind handed to the callback differs.
    if (OneOf(code, {30, 31, 32}) || file1.IsGreaterOrEqualValue(5, 0, 0))
      check.Question(TVersionPromptId::Older);
    else
      check.Question(TVersionPromptId::Older, TVersionPromptKind::Plain);
  }
  if (!check.Cancelled && file0.IsEqual(cur0)) e0.Update() = 0;
}

// The file's version against every selected unit's firmware.
void CommonCheck(TCheck& check, const TProductInfoList& list, const TVersion& file, bool multiSerial) {
  int32_t selected = 0;
  bool same = false, older = false;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TProductInfo* p = list.Items(i);
    // Unselected units and units without entries do not count, so with nothing left no question is
    // asked.
    if (!p->Selected || p->Processors.Count() == 0) continue;
    ++selected;
    const TVersion current = First(*p->Processors.Items(0));
    // The findings add up over the units. File 2.1.0 against units at 2.0.0, 2.1.0 and 2.3.0 sets
    // both flags: the second is the same, the third newer than the file, and the first adds
    // nothing.
    same = same || file.IsEqual(current);
    older = older || file.IsLess(current);
  }
  if (selected == 1) {
    if (same)
      check.Question(TVersionPromptId::Same);
    else if (older)
      check.Question(TVersionPromptId::Older);
  } else if (same || older) {
    (void)multiSerial;  // this one is asked in every mode
    // Goes to Answer and not Question, which would skip it in multi-serial mode. The single-unit
    // questions above are skipped there.
    check.Answer({TVersionPromptId::Combined, TVersionPromptKind::Question, CombinedVersionQuestion(same, older)});
  }
}

}  // namespace

bool CheckTransferVersions(TProductInfoList& list, const TVersion& fileVersion, bool multiSerial,
                           const TVersionAsk& ask) {
  TCheck check(multiSerial, ask);
  // An empty list returns false, meaning not cancelled, without a prompt.
  if (list.Count() == 0) return false;
  TProductInfo& first = *list.Items(0);
  const int32_t entries = first.Processors.Count();
  // The blocks index entries directly, so the count is checked first: a product with two entries
  // where three are needed gets the mismatch error instead of an access past the end.
  auto needs = [&](int32_t n) {
    if (entries >= n) return true;
    check.Error(TVersionPromptId::Mismatch);
    return false;
  };
  if (list.Count() == 1) {
    const uint8_t family = first.FamilyCode, code = first.ProductCode;
    if (PerEntryCheck(first) == 0) {
      if (needs(1)) PathA(check, first, fileVersion);
    } else if (family == 0xA1 && OneOf(code, {34, 35})) {
      if (needs(2)) BlockKlx(check, first);
    } else if (family == 0xA5) {
      if (needs(3)) BlockRadio(check, first);
    } else if (family == 0xB1) {
      if (needs(3)) BlockDetector(check, first);
    } else if (family == 0xA4) {
      if (needs(2)) BlockKeypad(check, first);
    }
  }
  // The value is read afresh because BlockKlx may have set it to 0. With several products the
  // family checks are skipped, and the first product's value decides for the whole list.
  if (!check.Cancelled && PerEntryCheck(first) == 0) CommonCheck(check, list, fileVersion, multiSerial);
  return check.Cancelled;
}

bool MarkAllLanguages(ostrel::TLanguageSet& fileSet) {
  if (fileSet.Count() == 0) return false;
  // Only the first selection is renamed and marked; the others keep their state. The count test
  // above ensures that it exists.
  ostrel::TLanguageSelection* first = fileSet.GetSelection(0);
  first->Name = "All";
  first->Selected = 1;
  return true;
}

std::string LanguageSetQuestion(int32_t productSet, int32_t fileSet) {
  // Two numbers of up to 11 characters each leave the finished text well within 256 bytes, and
  // snprintf would cut it off rather than overrun.
  char text[256];
  std::snprintf(text, sizeof text,
                "You are about to replace Glyphon's current language set number %d with language set number %d.    "
                "\n\rDo you wish to proceed anyway?",
                productSet, fileSet);
  return text;
}

}  // namespace kestrel
