// Helpers of the main-window tests whose scans need a panel log-on: the log-in
// dialog answered from its modal loop, and the fake panel library scripted to
// accept the codes and hand over the records when asked.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "kestrel/windows/mainform.h"
#include "kestrel/windows/progressform.h"
#include "platform/dynlib.h"
#include "quillon/core/kv_messages.h"
#include "tests/kestrel/fakes/fakeostrel.h"
#include "tests/kestrel/fakes/fakequillon.h"

namespace kestrel_test {

// Answers the first dialog the form shows (other than its progress window)
// with `answer`, as soon as it shows; `shown` runs just before.
inline void AnswerLogin(kestrel::TKestrelForm* form, platform::gui::TModalResult answer, bool* seen,
                        std::function<void()> shown = nullptr) {
  auto* timer = new QTimer();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [=] {
    for (int32_t i = 0; i < form->ComponentCount(); ++i) {
      auto* dialog = dynamic_cast<platform::gui::TForm*>(form->Components(i));
      if (!dialog || dialog == form->ProgressForm() || !dialog->Visible()) continue;
      *seen = true;
      if (shown) shown();
      dialog->SetModalResult(answer);
      timer->stop();
      timer->deleteLater();
      return;
    }
  });
  timer->start();
}

// The form's fake panel library accepts every dial's codes and answers every
// records request (with no records).
inline void PanelAcceptsLogOn(kestrel::TKestrelForm* form) {
  auto script = platform::GetProc<TFakeQuillonScript>(form->Quillon()->Module(), "FakeQuillonScript");
  const TFakeNotification accepted{quillon::WM_ValidPCPOrUserCode, 4, 0, 1};
  script("Quillon_ConfigureModemAndDial", &accepted, 1);
  const TFakeNotification records{quillon::WM_TransferRecordsCompleted, 1000, 0, 1};
  script("Quillon_TransferRecords", &records, 1);
}

}  // namespace kestrel_test
