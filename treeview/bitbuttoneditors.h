// The bit-button cell editors: a push button with a picture whose caption is
// the cell text; pressing it is reported as a button click and a click.
#pragma once

#include <memory>

#include "treeview/editors.h"
#include "uikit/bitbuttons.h"

namespace treeview {

class TBitButtonLink;
class TLTRzBitButtonLink;
class TLTPngBitButtonLink;

// The message handling both buttons share; Base is the platform button.
template <class Base>
class TLTBitButton : public Base {
 public:
  explicit TLTBitButton(TBitButtonLink* link);
  TEditLink* Link() const;
  void Click() override;
  void Dispatch(platform::TMessage& message) override;

 protected:
  // The framed button repaints its node on focus-out; the PNG button leaves it to the platform.
  virtual bool HandlesExit() const = 0;

 private:
  TBitButtonLink* FRefLink;
  TBitButtonLink* FLink;
};

class TLTRzBitButton : public TLTBitButton<uikit::TRzBitBtn> {
 public:
  explicit TLTRzBitButton(TLTRzBitButtonLink* link);

 protected:
  bool HandlesExit() const override { return true; }
};

class TLTPngBitButton : public TLTBitButton<uikit::TPngBitBtn> {
 public:
  explicit TLTPngBitButton(TLTPngBitButtonLink* link);

 protected:
  bool HandlesExit() const override { return false; }
};

// The link of both kinds: it owns a copy of the picture it was made with.
class TBitButtonLink : public TEditLink {
 public:
  TBitButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex, const platform::gui::TBitmap* picture);
  platform::gui::TBitmap* Picture() const { return FPicture.get(); }
  void ReleaseResources() override;
  void UpdateText(std::u16string& text) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  // One pixel shorter than the text editors.
  void SetEditorBounds(const platform::gui::TRect& r) override;

 protected:
  uikit::TBitButtonBase* Button() const { return static_cast<uikit::TBitButtonBase*>(EditControl()); }
  bool ControlText(std::u16string& text) const override;
  std::unique_ptr<platform::gui::TBitmap> FPicture;
};

class TLTRzBitButtonLink : public TBitButtonLink {
 public:
  TLTRzBitButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex,
                     const platform::gui::TBitmap* picture = nullptr);
  TLTRzBitButton* Control() const { return static_cast<TLTRzBitButton*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Rz_BitButton; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
};

class TLTPngBitButtonLink : public TBitButtonLink {
 public:
  TLTPngBitButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex,
                      const platform::gui::TBitmap* picture = nullptr);
  TLTPngBitButton* Control() const { return static_cast<TLTPngBitButton*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::png_BitButton; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
};

}  // namespace treeview
