/*
 * Asks the user for a button or a file name and hands back the answer. The callers' arguments are
 * packed into a request record, which goes to whatever service gService points at: by default the
 * one that shows Qt dialogs, otherwise a replacement such as the scripted one, which answers from
 * queues. The Qt service opens its dialog without blocking, then runs the application's message
 * loop until the dialog reports that it has finished. The calling functions disable windows before
 * the service runs and enable them afterwards, so those two steps belong together around the call.
 */
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"

namespace platform::gui {

int32_t DefaultButton(uint32_t flags) {
  // Rows follow the MB_ type values 0 to 5, columns the default-button number. Boxes with fewer
  // than three buttons repeat their last one, so a column always names a button the box has:
  // MB_YESNO | MB_DEFBUTTON3 (0x204) reads row 4, column 2 and gives IDNO.
  static const int32_t kButtons[6][3] = {{IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},
                                         {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                         {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
  uint32_t type = flags & MB_TYPEMASK;
  // The mask lets values up to 15 through, which would index past the table. They become a plain
  // OK box, as in the default case of the button switch in the Qt service.
  if (type > 5) type = 0;
  uint32_t def = (flags & MB_DEFMASK) >> 8;
  if (def > 2) def = 0;
  return kButtons[type][def];
}

namespace {

bool Headless() {
  QString p = QGuiApplication::platformName();
  return p == "offscreen" || p == "minimal";
}

// The owner may be a child control, so its top-level window becomes the parent. An unknown handle
// gives nullptr, and the dialog then has no parent.
QWidget* OwnerWidget(HWND owner) {
  TWindowData* d = FindWindowData(owner);
  return d ? d->widget->window() : nullptr;
}

// The Qt service: real dialogs, run in our message loop. Without a display
// (the off-screen platform) nothing is shown and the default answer returns.
class TQtDialogs : public IDialogService {
 public:
  int32_t MessageBox(const TMessageBoxRequest& r) override {
    // A QWidget cannot be constructed before the QApplication exists, so this test has to come
    // before the box is built.
    if (!Application()->Initialized() || Headless()) {
      std::fprintf(stderr, "message box without display: %s: %s\n", r.Caption.c_str(), r.Text.c_str());
      return DefaultButton(r.Flags);
    }
    QMessageBox box(OwnerWidget(r.Owner));
    box.setWindowTitle(qt::ToQString(r.Caption));
    box.setText(qt::ToQString(r.Text));
    switch (r.Flags & MB_ICONMASK) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct B {
      int32_t id;
      const char* text;
      QMessageBox::ButtonRole role;
    };
    std::vector<B> buttons;
    switch (r.Flags & MB_TYPEMASK) {
      case MB_OKCANCEL: buttons = {{IDOK, "OK", QMessageBox::AcceptRole}, {IDCANCEL, "Cancel", QMessageBox::RejectRole}}; break;
      case MB_ABORTRETRYIGNORE:
        buttons = {{IDABORT, "&Abort", QMessageBox::RejectRole}, {IDRETRY, "&Retry", QMessageBox::AcceptRole},
                   {IDIGNORE, "&Ignore", QMessageBox::AcceptRole}};
        break;
      case MB_YESNOCANCEL:
        buttons = {{IDYES, "&Yes", QMessageBox::YesRole}, {IDNO, "&No", QMessageBox::NoRole},
                   {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
        break;
      case MB_YESNO: buttons = {{IDYES, "&Yes", QMessageBox::YesRole}, {IDNO, "&No", QMessageBox::NoRole}}; break;
      case MB_RETRYCANCEL: buttons = {{IDRETRY, "&Retry", QMessageBox::AcceptRole}, {IDCANCEL, "Cancel", QMessageBox::RejectRole}}; break;
      default: buttons = {{IDOK, "OK", QMessageBox::AcceptRole}}; break;
    }
    // Qt reports the clicked button as a pointer, so each one is kept with the id that the caller
    // expects back.
    std::vector<std::pair<QPushButton*, int32_t>> map;
    int32_t def = DefaultButton(r.Flags);
    for (const B& b : buttons) {
      QPushButton* pb = box.addButton(QString::fromLatin1(b.text), b.role);
      map.emplace_back(pb, b.id);
      if (b.id == def) box.setDefaultButton(pb);
    }
    if (r.Flags & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (r.Flags & MB_RTLREADING) box.setLayoutDirection(Qt::RightToLeft);
    // open() returns at once; the finished signal sets this flag, and RunUntil keeps handling
    // messages until it sees it. ModalStarted and ModalFinished must stay paired, and they nest:
    // AppMessageBox puts its own pair around this one.
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, [&done](int) { done = true; });
    box.open();
    Application()->ModalStarted();
    Application()->RunUntil([&] { return done; }, platform::INFINITE);
    Application()->ModalFinished();
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [pb, id] : map)
      if (pb == clicked) return id;
    // Closed by Escape or the window button: Cancel when there is one, else the only button.
    for (auto& [pb, id] : map)
      if (id == IDCANCEL) return id;
    // Closing a box that has only OK therefore counts as IDOK.
    return buttons.size() == 1 ? buttons[0].id : IDCANCEL;
  }

  // Without a display this returns a refusal that still carries the requested filter index, the
  // same as when the user cancels.
  TFileDialogResult FileDialog(const TFileDialogRequest& r) override {
    TFileDialogResult res;
    res.FilterIndex = r.FilterIndex;
    if (!Application()->Initialized() || Headless()) return res;
    QFileDialog dlg(OwnerWidget(r.Owner), qt::ToQString(r.Title), qt::ToQString(r.InitialDir));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (r.Save)
      dlg.setFileMode(QFileDialog::AnyFile);
    else
      dlg.setFileMode((r.Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // Qt asks before overwriting unless told not to, so the option is set when the flag is
    // missing.
    if (!(r.Options & ofOverwritePrompt)) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.DefaultExt.empty()) dlg.setDefaultSuffix(qt::ToQString(r.DefaultExt));
    // "Name|*.a;*.b|Name2|*.c" -> Qt filters "Name (*.a *.b)".
    QStringList parts = qt::ToQString(r.Filter).split('|');
    QStringList filters;
    // Parts are taken in pairs, so a name without a pattern at the end is dropped. An empty filter
    // splits into one empty part and gives no filters at all.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
      QString pattern = parts[i + 1];
      pattern.replace(';', ' ');
      filters << parts[i] + " (" + pattern + ")";
    }
    if (!filters.isEmpty()) {
      dlg.setNameFilters(filters);
      // The index is 1-based and may be out of range: with two filters, 0 selects the first and 9
      // the second. The emptiness test above keeps the upper bound from falling below 1.
      int idx = std::clamp(r.FilterIndex, 1, static_cast<int32_t>(filters.size()));
      dlg.selectNameFilter(filters[idx - 1]);
    }
    if (!r.FileName.empty()) dlg.selectFile(qt::ToQString(r.FileName));
    bool done = false;
    QObject::connect(&dlg, &QDialog::finished, [&done](int) { done = true; });
    dlg.open();
    Application()->ModalStarted();
    Application()->RunUntil([&] { return done; }, platform::INFINITE);
    Application()->ModalFinished();
    if (dlg.result() != QDialog::Accepted) return res;
    res.Accepted = true;
    for (const QString& f : dlg.selectedFiles()) res.Files.push_back(qt::ToCp1252(f));
    if (!res.Files.empty()) res.FileName = res.Files.front();
    // Back to 1-based. Without filters nothing is found and the requested index stands; of two
    // identical filters the first is reported.
    qsizetype fi = filters.indexOf(dlg.selectedNameFilter());
    if (fi >= 0) res.FilterIndex = static_cast<int32_t>(fi + 1);
    return res;
  }
};

TQtDialogs gQtDialogs;
IDialogService* gService = &gQtDialogs;

}  // namespace

IDialogService* DialogService() { return gService; }
// The pointer is only stored, so the caller keeps ownership and the service must live for as long
// as it is installed.
void SetDialogService(IDialogService* s) { gService = s ? s : &gQtDialogs; }

int32_t TScriptedDialogs::MessageBox(const TMessageBoxRequest& r) {
  // Recorded before the queue is looked at, so unanswered requests appear in Boxes too.
  Boxes.push_back(r);
  if (BoxAnswers.empty()) {
    ++Unanswered;
    return DefaultButton(r.Flags);
  }
  int32_t id = BoxAnswers.front();
  BoxAnswers.pop_front();
  return id;
}

TFileDialogResult TScriptedDialogs::FileDialog(const TFileDialogRequest& r) {
  FileRequests.push_back(r);
  if (FileAnswers.empty()) {
    ++Unanswered;
    TFileDialogResult res;
    res.FilterIndex = r.FilterIndex;
    return res;
  }
  TFileDialogResult res = FileAnswers.front();
  FileAnswers.pop_front();
  return res;
}

void TScriptedDialogs::AnswerFile(const std::string& path, int32_t filterIndex) {
  TFileDialogResult r;
  r.Accepted = true;
  r.FileName = path;
  r.Files = {path};
  r.FilterIndex = filterIndex;
  FileAnswers.push_back(r);
}

// A default result has Accepted false. Being a queued answer, it does not raise Unanswered, unlike
// an empty queue.
void TScriptedDialogs::CancelFile() { FileAnswers.push_back(TFileDialogResult()); }

int32_t MessageBox(HWND owner, const std::string& text, const std::string& caption, uint32_t flags) {
  TMessageBoxRequest r;
  r.Owner = owner;
  r.Text = text;
  r.Caption = caption;
  r.Flags = flags;
  std::vector<HWND> disabled;
  if (owner) {
    // An owner that is already disabled is left out of the list, so this call does not enable it
    // afterwards. Otherwise the whole form around the owner is disabled, not just the control.
    if (TWindowData* d = FindWindowData(owner); d && IsWindowEnabled(owner)) {
      HWND top = owner;
      if (TCustomForm* f = d->control->ParentForm(); f && f->HandleAllocated()) top = f->Handle();
      EnableWindow(top, false);
      disabled.push_back(top);
    }
  }
  int32_t id = DialogService()->MessageBox(r);
  EnableTaskWindows(disabled);
  return id;
}

// Caption comes before text here, the reverse of MessageBox; both are strings, so the compiler
// will not notice a swap.
int32_t AppMessageBox(HWND owner, const std::string& caption, const std::string& text, uint32_t flags) {
  if (!owner && Application()->MainForm() && Application()->MainForm()->HandleAllocated())
    owner = Application()->MainForm()->Handle();
  flags |= MB_SETFOREGROUND;
  if (Application()->UseRightToLeftReading()) flags |= MB_RTLREADING;
  // Focus and active form are read before the windows are disabled, since disabling can move them.
  HWND focus = GetFocus();
  TCustomForm* active = Screen()->ActiveForm();
  std::vector<HWND> disabled = DisableTaskWindows(0);
  Application()->ModalStarted();
  TMessageBoxRequest r;
  r.Owner = owner;
  r.Text = text;
  r.Caption = caption;
  r.Flags = flags;
  int32_t id;
  // If the service throws, the task windows must still be enabled again, or the application would
  // stay unusable.
  try {
    id = DialogService()->MessageBox(r);
  } catch (...) {
    Application()->ModalFinished();
    EnableTaskWindows(disabled);
    throw;
  }
  Application()->ModalFinished();
  EnableTaskWindows(disabled);
  // This follows EnableTaskWindows because a disabled window cannot take the focus. The message
  // loop ran meanwhile, so the handles are checked again first.
  if (active && active->HandleAllocated()) Screen()->SetActiveForm(active);
  if (focus && FindWindowData(focus)) SetFocus(focus);
  return id;
}

bool TOpenDialog::Execute(HWND owner) { return Run(false, owner); }

bool TOpenDialog::Run(bool save, HWND owner) {
  TFileDialogRequest r;
  r.Save = save;
  r.Owner = owner;
  r.Title = Title;
  r.InitialDir = InitialDir;
  r.FileName = FileName;
  r.Filter = Filter;
  r.FilterIndex = FilterIndex;
  r.DefaultExt = DefaultExt;
  r.Options = Options;
  std::vector<HWND> disabled = DisableTaskWindows(0);
  TFileDialogResult res = DialogService()->FileDialog(r);
  EnableTaskWindows(disabled);
  // A cancelled dialog leaves FileName, Files and FilterIndex as they were.
  if (!res.Accepted) return false;
  FileName = res.FileName;
  Files = res.Files;
  FilterIndex = res.FilterIndex;
  return true;
}

}  // namespace platform::gui
