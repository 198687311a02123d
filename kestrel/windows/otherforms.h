// The windows the program creates at start that no flow of the program shows
// or reads: the warning window and four log-in and wizard forms kept for their
// layouts.
#pragma once

#include "platform/gui/comctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

class TWarningForm : public platform::gui::TForm {
 public:
  explicit TWarningForm(platform::gui::TComponent* owner);
  platform::gui::TLabel* MessageLabel() const { return FMessage; }

 private:
  platform::gui::TLabel* FMessage;
};

class TForm5 : public platform::gui::TForm {
 public:
  explicit TForm5(platform::gui::TComponent* owner);
};

class TLoginNK730Form : public platform::gui::TForm {
 public:
  explicit TLoginNK730Form(platform::gui::TComponent* owner);
};

class TLoginWebForm : public platform::gui::TForm {
 public:
  explicit TLoginWebForm(platform::gui::TComponent* owner);
};

class TAuthorizedDowngradeForm : public platform::gui::TForm {
 public:
  explicit TAuthorizedDowngradeForm(platform::gui::TComponent* owner);
};

}  // namespace kestrel
