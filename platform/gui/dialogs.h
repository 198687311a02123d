// Message boxes and file dialogs, through one replaceable dialog service so
// that tests script the answers and nothing modal is ever shown to them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/gui/component.h"
#include "platform/gui/winapi.h"

namespace platform::gui {

inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF, MB_ICONHAND = 0x10,
                          MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                          MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0, MB_DEFBUTTON1 = 0x0,
                          MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00,
                          MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000,
                          MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000, MB_RIGHT = 0x80000,
                          MB_RTLREADING = 0x100000;
inline constexpr int32_t IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct TMessageBoxRequest {
  HWND Owner = 0;
  std::string Text;     // CP1252
  std::string Caption;  // CP1252
  uint32_t Flags = 0;
};

// Open/save dialog options (a subset of the VCL's, same meaning).
using TOpenOptions = uint32_t;
inline constexpr TOpenOptions ofReadOnly = 0x1, ofOverwritePrompt = 0x2, ofHideReadOnly = 0x4,
                              ofAllowMultiSelect = 0x200, ofPathMustExist = 0x800, ofFileMustExist = 0x1000,
                              ofNoChangeDir = 0x8, ofEnableSizing = 0x800000;

struct TFileDialogRequest {
  bool Save = false;
  HWND Owner = 0;
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  // "Text files (*.txt)|*.txt|All files (*.*)|*.*"
  std::string Filter;
  int32_t FilterIndex = 1;  // 1-based
  std::string DefaultExt;
  TOpenOptions Options = 0;
};

struct TFileDialogResult {
  bool Accepted = false;
  std::string FileName;
  std::vector<std::string> Files;
  int32_t FilterIndex = 1;
};

class IDialogService {
 public:
  virtual ~IDialogService() = default;
  // Returns the pressed button's id (IDOK ... IDNO).
  virtual int32_t MessageBox(const TMessageBoxRequest& request) = 0;
  virtual TFileDialogResult FileDialog(const TFileDialogRequest& request) = 0;
};

// The service in use (the Qt one unless replaced); nullptr restores it.
IDialogService* DialogService();
void SetDialogService(IDialogService* service);

// The button a box answers when nobody presses one: the MB_DEFBUTTONn of its type.
int32_t DefaultButton(uint32_t flags);

// Records every request and answers from queues; an empty queue answers the
// default button (message boxes) or cancel (file dialogs) and counts it.
class TScriptedDialogs : public IDialogService {
 public:
  int32_t MessageBox(const TMessageBoxRequest& request) override;
  TFileDialogResult FileDialog(const TFileDialogRequest& request) override;
  void AnswerBox(int32_t id) { BoxAnswers.push_back(id); }
  void AnswerFile(const std::string& path, int32_t filterIndex = 1);
  void CancelFile();
  std::deque<int32_t> BoxAnswers;
  std::deque<TFileDialogResult> FileAnswers;
  std::vector<TMessageBoxRequest> Boxes;
  std::vector<TFileDialogRequest> FileRequests;
  int32_t Unanswered = 0;
};

// Installs a service for a scope.
class TDialogServiceScope {
 public:
  explicit TDialogServiceScope(IDialogService* s) : FOld(DialogService()) { SetDialogService(s); }
  ~TDialogServiceScope() { SetDialogService(FOld); }
  TDialogServiceScope(const TDialogServiceScope&) = delete;
  TDialogServiceScope& operator=(const TDialogServiceScope&) = delete;

 private:
  IDialogService* FOld;
};

// Windows MessageBox: modal to the owner (application-modal with 0); the
// message loop keeps running while it is open.
int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags);
// The UI kit's box: owned by the owner or the main form, MB_SETFOREGROUND
// added (MB_RTLREADING when the application reads right to left); the other
// task windows are disabled meanwhile, then enabled again with the active
// window and focus restored.
int32_t AppMessageBox(HWND owner, const std::string& caption, const std::string& text, uint32_t flags);

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}
  std::string Title, InitialDir, FileName, Filter, DefaultExt;
  int32_t FilterIndex = 1;
  TOpenOptions Options = ofHideReadOnly | ofEnableSizing;
  std::vector<std::string> Files;
  // True when the user accepted; FileName, Files and FilterIndex are then set.
  virtual bool Execute(HWND owner = 0);

 protected:
  bool Run(bool save, HWND owner);
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
  bool Execute(HWND owner = 0) override { return Run(true, owner); }
};

}  // namespace platform::gui
