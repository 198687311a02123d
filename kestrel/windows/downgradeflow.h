// What the main window does for an authorized downgrade: the request window,
// the three web stages (login, serial number, file generation) on its TWeb,
// the FTP download of the generated update file into "CUF", the task list
// and the result windows, and the update-file list. The main window keeps
// the flow's button hidden; Start is the button's click. It routes TWeb's
// messages (7124 to 7158) to Dispatch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestrel/core/downgrade.h"
#include "kestrel/core/webthreads.h"
#include "platform/gui/forms.h"
#include "platform/messages.h"

namespace platform::gui {
class TComboBox;
}

namespace kestrel {

class TDowngradeProcessForm;
class TDowngradeRequestForm;
class TWebHttpsGet;

inline constexpr const char* kInvalidParametersText = "Internal invalid parameters.    ";
inline constexpr const char* kAnswerErrorText = "Error in received answer from web.";
inline constexpr const char* kBadRequestText = "Bad request number %d.";
inline constexpr const char* kInvalidSiteParametersText = "Invalid parameters received from site.    ";
inline constexpr const char* kGenerateErrorText = "Error while generating downgrade CUF file.    ";
inline constexpr const char* kTimedOutText = "Process timed out.    ";

class TDowngradeFlow {
 public:
  // web is the window's own (made with window and the program's folder);
  // the chart lands in dataFolder; updateFiles is the update-file list.
  TDowngradeFlow(platform::HWND window, TWeb& web, TDowngradeSettings settings, std::string dataFolder,
                 platform::gui::TComboBox* updateFiles);
  ~TDowngradeFlow();

  // Shows a window modally; the modal result (the windows' seam).
  std::function<int32_t(platform::gui::TForm&)> ShowModal;

  // The button's click: the panel's serial number, the product's name and
  // its first processor's version text.
  void Start(const std::string& serial, const std::string& model, const std::string& version);
  // TWeb's messages and the task list's cancel; true when it was one of them.
  bool Dispatch(platform::TMessage& message);

  int32_t Stage() const { return FStage; }
  bool Running() const { return FRunning; }
  TDowngradeProcessForm& ProcessForm() const { return *FProcess; }
  // The file the last download landed as.
  std::string DownloadedFile() const { return FDownloaded; }

  // Reads an answer: the body, or the end of the flow with its box.
  bool ParseWebAnswer(const std::string& answer, std::string& body);

 private:
  void RequestLoginValidation();
  void SendStage(int32_t stage);
  void OnLoginValidated();
  void OnSerialVerified();
  void OnFileGenerated();
  void OnDowngradeFileDownloaded();
  void EndDowngradeRequest();
  void CancelDowngradeRequest() { EndDowngradeRequest(); }
  void DowngradeTimedOut();
  void Box(const std::string& text, const char* caption);
  void ShowLoginFailed();
  void ShowAlreadyAuthorized();

  const platform::HWND FWindow;
  TWeb& FWeb;
  const TDowngradeSettings FSettings;
  const std::string FDataFolder;
  platform::gui::TComboBox* const FUpdateFiles;
  std::unique_ptr<TDowngradeProcessForm> FProcess;
  std::unique_ptr<TWebHttpsGet> FHttps;
  std::string FUser, FPassword, FSerial, FVersion;
  std::string FFileName, FDownloaded;
  int32_t FStage = 0;
  int32_t FAttempts = 0;
  bool FRunning = false;
  TMemoryStreamWeb FRequest;
  TMemoryStreamWeb FAnswer;
  std::string FLastAnswer;
};

}  // namespace kestrel
