#include "kestrel/core/multiupdatemng.h"

#include "kestrel/common/settingsfolder.h"
#include "kestrel/core/libraryfiles.h"
#include "ostrel/firmware/librarywrapper.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/sysutils.h"

namespace kestrel {

// ---- a slot -----------------------------------------------------------------------------

TMultiProduct::TMultiProduct(int32_t slot, const std::string& quillonCopy, const std::string& ostrelCopy,
                             const TUpdateManagerSettings& settings)
    : OstrelCopy(ostrelCopy), QuillonCopy(quillonCopy), FSlot(slot) {
  Gen = std::make_unique<TQuillonReference>(platform::ExtractFilePath(quillonCopy));
  try {
    if (!Gen->LoadQuillonLibrary(platform::ExtractFileName(quillonCopy)))
      platform::OutputDebugString("TMultiProduct: cannot load " + quillonCopy);
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("TMultiProduct: ") + e.what());
  }
  Manager = std::make_unique<TUpdateManager>();
  Manager->Settings = settings;
  if (platform::FileExists(ostrelCopy)) Manager->Load(ostrelCopy);
  FHandle = Manager->Handle();
  // The slot's panel log-on after its scan goes through its own panel binding.
  if (Gen->Module()) Manager->SetGen(&Gen->PanelLink());
}

TMultiProduct::~TMultiProduct() {
  // The manager lets go of the binding's panel link first.
  Manager.reset();
  Gen.reset();
}

TProductInfo* TMultiProduct::GetItem(int32_t index) {
  if (index < 0 || index >= Products.Count()) throw platform::Exception(kMultiGetItemRange);
  return Products.GetProductInfo(index);
}

// ---- the slots --------------------------------------------------------------------------

TMultiUpdateMng::TMultiUpdateMng(std::string libraryFolder, std::string copyFolder, TUpdateManagerSettings settings)
    : FLibraryFolder(libraryFolder.empty() ? platform::ProgramFolder() : std::move(libraryFolder)),
      FCopyFolder(std::move(copyFolder)),
      FSettings(std::move(settings)) {
  if (!FCopyFolder.empty()) FCopyFolder = platform::IncludeTrailingPathDelimiter(FCopyFolder);
}

TMultiUpdateMng::~TMultiUpdateMng() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // The last slot first, as SetCount removes them; the copies stay.
  while (!FSlots.empty()) FSlots.pop_back();
}

std::string TMultiUpdateMng::DefaultCopyFolder() {
  const std::string settings = GetSettingsFolder();
  if (settings.empty()) return {};
  // ".../Configuration/" -> ".../Libraries/"
  std::string parent = platform::ExtractFilePath(platform::ExcludeTrailingPathDelimiter(settings));
  return platform::JoinPath(parent, "Libraries/");
}

std::string TMultiUpdateMng::MakeCopy(const std::string& name, int32_t number) const {
  if (FCopyFolder.empty() || !platform::MakeOwnerOnlyFolder(FCopyFolder)) {
    platform::OutputDebugString("TMultiUpdateMng: no folder for the library copies");
    return {};
  }
  // The copies of the update library load the network library from their own
  // folder: a link there to the program's one keeps it one instance for all.
  const std::string network = LibraryPathIn(FLibraryFolder, ostrel::kNetworkLibraryName);
  if (platform::FileExists(network) &&
      !platform::ReplaceWithSymbolicLink(network, LibraryPathIn(FCopyFolder, ostrel::kNetworkLibraryName)))
    platform::OutputDebugString("TMultiUpdateMng: cannot link the network library");
  try {
    return MakeNumberedLibraryCopyIn(FLibraryFolder, FCopyFolder, name, number);
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("TMultiUpdateMng.AddSlot: ") + e.what());
    return {};
  }
}

int32_t TMultiUpdateMng::AddSlot() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  const int32_t n = int32_t(FSlots.size()) + 1;
  std::string ostrel = MakeCopy(kOstrelLibraryName, n);
  std::string quillon = MakeCopy(kQuillonLibraryName, n);
  // A copy that failed leaves its path pointing at nothing: the slot then
  // fails to load it, as the manager reports at its first use.
  if (ostrel.empty()) ostrel = LibraryPathIn(FCopyFolder, NumberedLibraryName(kOstrelLibraryName, n));
  if (quillon.empty()) quillon = LibraryPathIn(FCopyFolder, NumberedLibraryName(kQuillonLibraryName, n));
  FSlots.push_back(std::make_unique<TMultiProduct>(n - 1, quillon, ostrel, FSettings));
  return n;
}

int32_t TMultiUpdateMng::Count() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return int32_t(FSlots.size());
}

void TMultiUpdateMng::SetCount(int32_t n) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (n < 0) n = 0;
  while (int32_t(FSlots.size()) < n) AddSlot();
  while (int32_t(FSlots.size()) > n) {
    const std::string ostrel = FSlots.back()->OstrelCopy, quillon = FSlots.back()->QuillonCopy;
    FSlots.pop_back();  // unloads both copies first
    platform::DeleteFile(ostrel);
    platform::DeleteFile(quillon);
  }
}

TMultiProduct* TMultiUpdateMng::GetProduct(int32_t index) const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (index < 0 || index >= int32_t(FSlots.size())) throw platform::Exception(kMultiGetProductRange);
  return FSlots[size_t(index)].get();
}

int32_t TMultiUpdateMng::IndexOfPort(int32_t port) const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (size_t i = 0; i < FSlots.size(); ++i)
    if (int32_t(FSlots[i]->ScanResult.Port) == port) return int32_t(i);
  return -1;
}

int32_t TMultiUpdateMng::IndexOfHandle(platform::HMODULE handle) const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (size_t i = 0; i < FSlots.size(); ++i)
    if (FSlots[i]->Handle() == handle) return int32_t(i);
  return -1;
}

bool TMultiUpdateMng::AllDone() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (const auto& slot : FSlots)
    if (slot->Started && !slot->Finished) return false;
  return true;
}

void TMultiUpdateMng::ResetStates() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (const auto& slot : FSlots) slot->Started = slot->Finished = false;
}

// ---- the summary ------------------------------------------------------------------------

TMultiSummary MultiSummary(const TMultiUpdateMng& slots) {
  TMultiSummary s;
  for (int32_t i = 0; i < slots.Count(); ++i) {
    const TMultiProduct* slot = slots.GetProduct(i);
    if (!slot->Started) continue;
    ++s.Checked;
    if (slot->Result == 2) ++s.Succeeded;
    else s.FailedPorts.push_back(int32_t(slot->ScanResult.Port));
  }
  const int32_t failed = int32_t(s.FailedPorts.size());
  if (failed == 0)
    s.Text = "Transfer completed successfully.    ";
  else
    s.Text = platform::Format(
        "Transfer completed.\r\n\r\n%d of %d completed successfully.\r\n%d of %d failed the transfer process "
        "(programmer's RX/TX LEDs are flashing).    ",
        s.Succeeded, s.Checked, failed, s.Checked);
  return s;
}

bool SameKind(uint8_t familyA, uint8_t productA, uint8_t familyB, uint8_t productB) {
  if (familyA != familyB) return false;
  if (productA == productB) return true;
  static constexpr uint8_t kPairs[][2] = {{68, 83}, {69, 84}, {30, 80}, {31, 81}, {32, 82}};
  for (const auto& p : kPairs)
    if ((productA == p[0] && productB == p[1]) || (productA == p[1] && productB == p[0])) return true;
  return false;
}

}  // namespace kestrel
