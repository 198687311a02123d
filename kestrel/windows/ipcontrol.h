// The entry control of an IPv4 address with an optional port: four octet
// fields and a port field over a drop-down list of the recently used
// addresses (or a plain frame). The values are TIPEntry (kestrel/core/ipentry.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "kestrel/core/ipentry.h"
#include "kestrel/windows/codeedit.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

class TIPControl;

// One field of the control: centred text, no border; its keys go to the control.
class TIPField : public TCodeEdit {
 public:
  TIPField(TIPControl* control, int32_t index);
  int32_t Index() const { return FIndex; }

 protected:
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void DoExit() override;
  void Paint() override;

 private:
  TIPControl* FControl;
  int32_t FIndex;
};

// A separator between two fields: "." or ":", never focused.
class TIPSeparator : public uikit::TltEdit {
 public:
  TIPSeparator(platform::gui::TComponent* owner, const std::string& text);

 protected:
  void Paint() override;
  // A separator is no field: a click on it takes neither the focus nor a caret.
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x, int32_t y) override;
};

using TOnInvalidValue = std::function<void(platform::gui::TObject* Sender, platform::gui::TWinControl* Edit, int32_t Value)>;
using TOnInvalidValueReset = std::function<void(platform::gui::TObject* Sender, platform::gui::TWinControl* Edit)>;

class TIPControl : public platform::gui::TCustomControl {
 public:
  static constexpr int32_t kPortField = 4;

  TIPControl(platform::gui::TWinControl* ownerPanel, bool withList, bool withPort);
  ~TIPControl() override;

  bool WithList() const { return FWithList; }
  bool WithPort() const { return FWithPort; }
  bool IsValid(const std::string& text) const;
  // See TIPRecentList::Add; without list the entry becomes the current one.
  bool AddAddress(const std::string& text);
  // The entry the fields hold, or null when they do not make one.
  TIPEntry* CurrentEntry();
  int32_t GetCount() const;
  const TIPEntry* GetEntry(int32_t index) const;
  int32_t GetItemIndex() const;
  void SetItemIndex(int32_t index);
  void DeleteCurrent();
  void ClearAll();
  void ClearFields();
  void ShowEntry(const TIPEntry& entry);
  void SetEnabled(bool enabled);
  int32_t DropDownCount() const;
  void SetDropDownCount(int32_t count);
  void SetDoubleBuffered(bool value);
  bool InvalidValue() const { return FInvalid; }

  TIPField* Field(int32_t index) const { return FFields.at(size_t(index)); }
  platform::gui::TComboBox* List() const { return FList; }
  const TIPRecentList& Recent() const { return FRecent; }

  TOnInvalidValue OnInvalidValue;
  TOnInvalidValueReset OnInvalidValueReset;
  platform::gui::TNotifyEvent OnChange;

 private:
  friend class TIPField;
  void FieldKeyDown(TIPField* field, uint16_t key);
  void FieldKeyPress(TIPField* field, char16_t& key);
  void EndInvalid(TIPField* field);
  void FocusField(int32_t index);
  void Layout();
  void ListChosen();
  void DrawListItem(int32_t index, platform::gui::TRect rect, platform::gui::TOwnerDrawState state);

  bool FWithList;
  bool FWithPort;
  bool FInvalid = false;
  TIPRecentList FRecent;
  TIPEntry FCurrent;
  platform::gui::TComboBox* FList = nullptr;
  platform::gui::TEdit* FFrame = nullptr;
  std::array<TIPField*, 5> FFields{};
  std::array<TIPSeparator*, 4> FSeparators{};
};

}  // namespace kestrel
