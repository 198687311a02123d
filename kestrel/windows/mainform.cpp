#include "kestrel/windows/mainform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kestrel/core/catalogue.h"
#include "kestrel/core/failuretext.h"
#include "kestrel/core/libraryfiles.h"
#include "kestrel/windows/aboutform.h"
#include "kestrel/windows/multiserialpage.h"
#include "kestrel/windows/place.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/winapi.h"
#include "platform/process.h"
#include "platform/sysutils.h"

namespace kestrel {

using namespace platform::gui;
using namespace ostrel;

namespace {

constexpr uint8_t kFailNoPanelLibrary = 14;

std::string WithSlash(std::string folder) {
  if (folder.empty()) folder = platform::ProgramFolder();
  if (folder.back() != '/') folder += '/';
  return folder;
}

// One level: the parent must exist.
std::string MakeFolder(const std::string& base, const char* name) {
  const std::string path = base + name;
  if (!platform::DirectoryExists(path)) platform::CreateDir(path);
  return path + "/";
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The width of a caption in a control's font.
int32_t TextWidthOf(TControl* control, const std::string& text) {
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(control->Font());
  return scratch.Canvas().TextWidth(text);
}

int32_t IndexOfText(const platform::TStringList& items, const std::string& text) {
  for (int32_t i = 0; i < items.Count(); ++i)
    if (SameText(items[i], text)) return i;
  return -1;
}

}  // namespace

TKestrelFormOptions& KestrelFormOptions() {
  static TKestrelFormOptions options;
  return options;
}

TKestrelForm::TKestrelForm(TComponent* owner) : TForm(owner) {
  SetCaption(kMainCaption);
  SetBounds(0, 0, 760, 560);
  BuildControls();
  OnCreate = [this](TObject*) { FormCreate(); };
  OnActivate = [this](TObject*) { FormActivate(); };
  OnShow = [this](TObject*) {
    chkUDP_TQ8436->SetVisible(true);
    chkUDP_TQ8436->SetEnabled(true);
  };
  auto* events = new TApplicationEvents(this);
  events->OnMessage = [this](platform::MSG& msg, bool&) { ApplicationMessage(msg); };
  MultiSerial = std::make_unique<TMultiSerialPage>(*this);
}

TKestrelForm::~TKestrelForm() = default;

void TKestrelForm::ErrorBox(const std::string& text) { MessageBox(Handle(), text, "Error", MB_ICONERROR | MB_OK); }

void TKestrelForm::ShowFailure(uint8_t code) {
  MessageBox(Handle(), GetFailureText(code), "Error", MB_ICONERROR | MB_OK);
}

namespace {

// A band of the window, aligned to one of its edges.
TPanel* Band(TKestrelForm* form, TWinControl* parent, TAlign align, int32_t height) {
  auto* band = new TPanel(form);
  band->SetParent(parent);
  band->SetBounds(0, 0, parent->ClientWidth(), height);
  band->SetAlign(align);
  return band;
}

TLabel* StepCaption(TKestrelForm* form, TWinControl* band, const char* text, int32_t left, int32_t top) {
  auto* l = Place<TLabel>(form, band, left, top, 10, 16);
  l->SetCaption(text);
  return l;
}

}  // namespace

void TKestrelForm::BuildControls() {
  // The bands, bottom ones first in the list so that the transfer band is
  // the lowest; the tab order follows the steps all the same.
  pnlTop = Band(this, this, TAlign::alTop, kTopBandHeight);
  pnlDevices = new TPanel(this);
  pnlFirmware = new TPanel(this);
  pnlTransfer = Band(this, this, TAlign::alBottom, 36);
  pnlFirmware->SetParent(this);
  pnlFirmware->SetBounds(0, 0, ClientWidth(), 48);
  pnlFirmware->SetAlign(TAlign::alBottom);
  pnlDevices->SetParent(this);
  pnlDevices->SetAlign(TAlign::alClient);
  pnlTransfer->SetTabOrder(3);
  pnlFirmware->SetTabOrder(2);
  pnlDevices->SetTabOrder(1);
  pnlTop->SetTabOrder(0);

  // Step 1
  lblStep1 = StepCaption(this, pnlTop, "Step 1: Select Communication Settings", 8, 4);
  lblAboutKestrel = StepCaption(this, pnlTop, "About...", 0, 4);
  lblAboutKestrel->SetLeft(pnlTop->ClientWidth() - 8 - lblAboutKestrel->Width());
  lblAboutKestrel->SetAnchors(akTop | akRight);
  lblAboutKestrel->SetCursor(crHandPoint);
  lblAboutKestrel->OnMouseEnter = [this](TObject*) {
    if (Active()) lblAboutKestrel->Font().SetColor(clBlue);
  };
  lblAboutKestrel->OnMouseLeave = [this](TObject*) { lblAboutKestrel->Font().SetColor(clWindowText); };
  lblAboutKestrel->OnClick = [this](TObject*) { lblAboutKestrelClick(); };
  pnlPages = Place<TPanel>(this, pnlTop, 8, 22, pnlTop->ClientWidth() - 16, pnlTop->ClientHeight() - 26);
  pnlPages->SetAnchors(akLeft | akTop | akRight | akBottom);
  ConnectionPages = new TPageControl(this);
  ConnectionPages->SetParent(pnlPages);
  ConnectionPages->SetAlign(TAlign::alClient);
  auto page = [this](const char* text) {
    auto* sheet = new TTabSheet(this);
    sheet->SetPageControl(ConnectionPages);
    sheet->SetText(text);
    return sheet;
  };
  TabSerial = page("Serial");
  TabInternet = page("Internet");
  TabGPRS = page("GPRS");
  TabMulti = page("Multi-Serial");
  auto label = [this](TWinControl* parent, const char* text, int32_t left, int32_t top) {
    auto* l = Place<TLabel>(this, parent, left, top, 10, 16);
    l->SetCaption(text);
    return l;
  };
  auto portList = [this](TWinControl* parent, int32_t left, int32_t top, int32_t width, int32_t slot) {
    auto* box = Place<TComboBox>(this, parent, left, top, width, 22);
    box->SetStyle(slot == 0 ? TComboBoxStyle::csOwnerDrawFixed : TComboBoxStyle::csOwnerDrawVariable);
    box->SetItemHeight(16);
    box->OnDrawItem = [this](TWinControl* c, int32_t i, TRect r, TOwnerDrawState s) { DrawPortItem(c, i, r, s); };
    box->OnDropDown = [this, box, slot](TObject*) { FDroppedIndex[slot] = box->ItemIndex(); };
    return box;
  };
  // A check box or radio button as wide as its caption needs.
  auto fitted = [](auto* button, const char* caption, int32_t width = 0) {
    button->SetCaption(caption);
    if (width == 0) width = 17 + TextWidthOf(button, caption) + 6;
    button->SetWidth(width);
    return button;
  };

  // Serial: the port list takes the room the baud-rate list leaves.
  const int32_t sheetWidth = TabSerial->ClientWidth();
  constexpr int32_t kBaudWidth = 160;
  label(TabSerial, "Port :", 8, 8);
  BoxSerialPort = portList(TabSerial, 8, 26, sheetWidth - kBaudWidth - 80, 0);
  BoxSerialPort->SetAnchors(akLeft | akTop | akRight);
  BoxSerialPort->OnChange = [this](TObject*) { BoxSerialPortChange(); };
  label(TabSerial, "Transfer Maximum Speed :", sheetWidth - kBaudWidth - 40, 8)->SetAnchors(akTop | akRight);
  BoxSerialBaudRate = Place<TComboBox>(this, TabSerial, sheetWidth - kBaudWidth - 40, 26, kBaudWidth, 22);
  BoxSerialBaudRate->SetAnchors(akTop | akRight);
  BoxSerialBaudRate->SetStyle(TComboBoxStyle::csDropDownList);
  BoxSerialBaudRate->OnChange = [this](TObject*) {
    const int32_t i = BoxSerialBaudRate->ItemIndex();
    FConfig->LastBaud = i <= 0 ? 0 : platform::StrToIntDef(BoxSerialBaudRate->Items()[i], 0);
  };

  // Internet: the serial-number mode on the left, the site mode on the right.
  rbIPAdress = fitted(Place<TRadioButton>(this, TabInternet, 8, 4, 10, 18),
                       "IP/Panel S/N (if no site is created on the system) ");
  rbSiteID = fitted(Place<TRadioButton>(this, TabInternet, 320, 4, 10, 18),
                     "IP/DNS (if a site is created on the system)");
  label(TabInternet, "Panel S/N", 24, 30);
  edtPanelSerialNo = Place<TEdit>(this, TabInternet, 110, 26, 150, 22);
  label(TabInternet, "IP password", 24, 54);
  edInternetPassword = Place<TEdit>(this, TabInternet, 110, 50, 150, 22);
  edInternetPassword->SetPasswordChar('*');
  label(TabInternet, "Site ID", 336, 30);
  BoxSiteID = Place<TComboBox>(this, TabInternet, 424, 26, 150, 22);
  BoxSiteID->SetStyle(TComboBoxStyle::csDropDown);
  BoxSiteID->OnDropDown = [this](TObject*) { SiteIDAddTyped(); };
  BoxSiteID->OnExit = [this](TObject*) { SiteIDAddTyped(); };
  btnRemoveSiteID = Place<TButton>(this, TabInternet, 580, 26, 70, 22);
  btnRemoveSiteID->SetCaption("Remove");
  btnRemoveSiteID->SetEnabled(false);
  btnRemoveSiteID->OnClick = [this](TObject*) { RemoveSiteID(); };
  label(TabInternet, "Email Address", 336, 54);
  BoxSiteEmailAddr = Place<TEdit>(this, TabInternet, 424, 50, 226, 22);
  label(TabInternet, "IP password", 336, 78);
  edtDNSIPPassword = Place<TEdit>(this, TabInternet, 424, 74, 150, 22);
  edtDNSIPPassword->SetPasswordChar('*');
  rbIPAdress->OnClick = [this](TObject*) { SetInternetMode(false); };
  rbSiteID->OnClick = [this](TObject*) { SetInternetMode(true); };
  TabInternet->OnShow = [this](TObject*) { FInternetShown = true; };

  // GPRS: the module's address on the left (the address control is made
  // with the window), the call-back on the right.
  rbGPRSIPAdress = fitted(Place<TRadioButton>(this, TabGPRS, 8, 4, 10, 18), "IP address");
  lblGPRSPort = label(TabGPRS, "GPRS port", 150, 8);
  btnDeleteIPGPRS = Place<TButton>(this, TabGPRS, 212, 26, 56, 22);
  btnDeleteIPGPRS->SetCaption("Delete");
  btnDeleteIPGPRS->OnClick = [this](TObject*) { IPControl->DeleteCurrent(); };
  label(TabGPRS, "GPRS password", 8, 58);
  edGPRSSoftPwd = Place<TEdit>(this, TabGPRS, 100, 54, 130, 22);
  edGPRSSoftPwd->SetPasswordChar('*');
  rbGPRSCallBack = fitted(Place<TRadioButton>(this, TabGPRS, 276, 8, 10, 18),
                           "Wait for GPRS call back (Local IP Port)");
  edGPRSCallBack = Place<TEdit>(this, TabGPRS, 292, 32, 70, 22);
  chkUDP_TQ8436 = fitted(Place<TCheckBox>(this, TabGPRS, 370, 34, 10, 18), "UDP (TQ8436)");
  rgInitiateCallBackWith = Place<TRadioGroup>(this, TabGPRS, 0, 0, 146, 64);
  rgInitiateCallBackWith->SetCaption("Initiate Call Back With");
  rgInitiateCallBackWith->SetItems({"SMS", "Direct"});
  rgInitiateCallBackWith->SetItemIndex(0);
  rgInitiateCallBackWith->SetVisible(false);
  rgInitiateCallBackWith->SetEnabled(false);
  rgInitiateCallBackWith->OnClick = [this](TObject*) {
    IPControl->SetEnabled(rgInitiateCallBackWith->ItemIndex() == 1);
  };
  rbGPRSIPAdress->OnClick = [this](TObject*) { SetGPRSMode(false); };
  rbGPRSCallBack->OnClick = [this](TObject*) { SetGPRSMode(true); };

  // Multi-Serial: the four port lists in their group, the speed beside it,
  // the list of found products under the speed (made with the page's part).
  MSPortGroup = Place<TGroupBox>(this, TabMulti, 8, 4, 260, 150);
  MSPortGroup->SetCaption("Port");
  rdMSAuto = fitted(Place<TRadioButton>(this, MSPortGroup, 12, 18, 10, 18), "Auto-Detect");
  rdMSManual = fitted(Place<TRadioButton>(this, MSPortGroup, 120, 18, 10, 18), "Manual");
  for (int32_t i = 0; i < kMultiSerialLists; ++i) {
    cbMSPort[i] = portList(MSPortGroup, 12, 42 + i * 26, MSPortGroup->Width() - 80, i + 1);
    cbMSPort[i]->OnChange = [this, i](TObject*) { MSPortChange(i); };
  }
  auto* baudGroup = Place<TGroupBox>(this, TabMulti, 276, 4, 170, 52);
  baudGroup->SetCaption("Transfer Maximum Speed");
  cbMSBaud = Place<TComboBox>(this, baudGroup, 10, 20, 150, 22);
  cbMSBaud->SetStyle(TComboBoxStyle::csDropDownList);
  rdMSAuto->OnClick = [this](TObject*) { SetMSMode(true); };
  rdMSManual->OnClick = [this](TObject*) { SetMSMode(false); };
  TabMulti->OnShow = [this](TObject*) { TabSheetMultiSerialShow(); };
  TabMulti->OnHide = [this](TObject*) { TabSheetMultiSerialHide(); };

  ConnectionPages->OnChange = [this](TObject*) { ConnectionPageControlChange(); };

  // Step 4 (its buttons by the program's other parts too).
  lblStep4 = StepCaption(this, pnlTransfer, "Step 4: Transfer", 8, 10);
  FButtonExit = Place<TButton>(this, pnlTransfer, pnlTransfer->ClientWidth() - 98, 4, 90, 27);
  FButtonExit->SetCaption("Exit");
  FButtonExit->SetAnchors(akTop | akRight);
  FButtonExit->OnClick = [this](TObject*) { Close(); };
  BuildProductControls();
  FButtonExit->SetTabOrder(pnlTransfer->ControlCount());
}

void TKestrelForm::TabSheetMultiSerialShow() {
  pnlTop->SetHeight(kTopBandMultiSerialHeight);
  if (MultiSerial) MultiSerial->plvMS->SetVisible(true);
  btnSelectAllProducts->SetVisible(false);
  btnUnselectAllProducts->SetVisible(false);
}

void TKestrelForm::TabSheetMultiSerialHide() {
  pnlTop->SetHeight(kTopBandHeight);
  if (MultiSerial) MultiSerial->plvMS->SetVisible(false);
  btnSelectAllProducts->SetVisible(true);
  btnUnselectAllProducts->SetVisible(true);
}

void TKestrelForm::lblAboutKestrelClick() {
  if (!Active()) return;
  lblAboutKestrel->Font().SetColor(clWindowText);
  if (!AboutBox) {
    auto* about = CreateForm<TAboutForm>(this);
    about->SetDataModel(DataModel);
    AboutBox = about;
  }
  if (auto* form = dynamic_cast<TForm*>(AboutBox)) ShowModalDialog(*form);
}

void TKestrelForm::FormCreate() {
  FCreating = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } clear{FCreating};
  const TKestrelFormOptions& options = KestrelFormOptions();
  FProgramFolder = WithSlash(options.ProgramFolder);
  FDataFolder = options.DataFolder.empty() ? FProgramFolder : WithSlash(options.DataFolder);

  // Under its mode button, at its own size, before "Delete" in the tab
  // order; "GPRS port" stands over the port field.
  IPControl = new TIPControl(TabGPRS, true, true);
  IPControl->SetBounds(8, 26, IPControl->Width(), IPControl->Height());
  IPControl->SetTabOrder(rbGPRSIPAdress->TabOrder() + 1);
  btnDeleteIPGPRS->SetLeft(IPControl->Left() + IPControl->Width() + 6);
  lblGPRSPort->SetLeft(IPControl->Left() + IPControl->Field(TIPControl::kPortField)->Left());
  lblGPRSPort->SetTop(IPControl->Top() - lblGPRSPort->Height() - 2);
  IPControl->OnChange = [this](TObject*) {
    if (!FCreating && OnDisconnect) OnDisconnect();
  };

  FCUFFolder = MakeFolder(FDataFolder, "CUF");
  FAudioFolder = MakeFolder(FDataFolder, "AUDIO");
  FUtilityFolder = MakeFolder(FDataFolder, "Utility");

  if (options.MemorySettings)
    FConfig = std::make_unique<TConfig>(std::string(), TConfigDefaults());
  else if (!options.SettingsFile.empty())
    FConfig = std::make_unique<TConfig>(options.SettingsFile, TConfigDefaults());
  else
    FConfig = std::make_unique<TConfig>();
  FConfig->Load();
  // The settings do not read the window's last place and state back: the
  // window takes them from the file (and a close while maximised writes the
  // place it had in the normal state again).
  if (!FConfig->FileName().empty() && platform::FileExists(FConfig->FileName())) {
    try {
      platform::TMemIniFile ini(FConfig->FileName());
      FConfig->WindowTop = ini.ReadInteger(kConfigSection, "Window_Top", 0);
      FConfig->WindowLeft = ini.ReadInteger(kConfigSection, "Window_Left", 0);
      FConfig->WindowWidth = ini.ReadInteger(kConfigSection, "Window_Width", 0);
      FConfig->WindowHeight = ini.ReadInteger(kConfigSection, "Window_Height", 0);
      FConfig->WindowState = ini.ReadInteger(kConfigSection, "Window_State", 0);
    } catch (const std::exception&) {
    }
  }
  // The page has four lists; a file may name another count.
  if (FConfig->MSPorts.Size() != uint32_t(kMultiSerialLists)) {
    TCOMPortArray ports;
    ports.SetSize(kMultiSerialLists);
    for (uint32_t i = 0; i < uint32_t(kMultiSerialLists) && i < FConfig->MSPorts.Size(); ++i)
      ports.SetPort(i, FConfig->MSPorts.GetPort(i));
    FConfig->MSPorts.SetSize(0);
    FConfig->MSPorts.SetSize(kMultiSerialLists);
    for (uint32_t i = 0; i < uint32_t(kMultiSerialLists); ++i) FConfig->MSPorts.SetPort(i, ports.GetPort(i));
  }

  SetConstraints(700, 500);
  SetBorderStyle(TBorderStyle::bsSizeable);
  RestoreWindowPlacement();

  for (int32_t i = 0; i < FConfig->IPList2.Count(); ++i) IPControl->AddAddress(FConfig->IPList2[i]);
  if (FConfig->IPList2.Count() > 0) IPControl->SetItemIndex(FConfig->IPList2Index);

  FConnectionKind = FConfig->ConnectionType;
  switch (FConnectionKind) {
    case 0: ConnectionPages->SetActivePage(TabSerial); break;
    case 1:
    case 2: ConnectionPages->SetActivePage(TabInternet); break;
    case 3:
    case 4: ConnectionPages->SetActivePage(TabGPRS); break;
    default: ConnectionPages->SetActivePage(TabMulti); break;
  }
  (FConfig->ConnectionIPType == 1 ? rbIPAdress : rbSiteID)->SetChecked(true);
  SetInternetMode(FConfig->ConnectionIPType != 1);
  (FConfig->ConnectionGPRSType == 3 ? rbGPRSIPAdress : rbGPRSCallBack)->SetChecked(true);
  SetGPRSMode(FConfig->ConnectionGPRSType != 3);
  ShowSettings();

  // The panel library, then the update manager bound to it.
  bool quillonFailed = false;
  try {
    FQuillon = std::make_unique<TQuillonReference>(FProgramFolder);
    if (!FQuillon->Load()) quillonFailed = true;
  } catch (const std::exception&) {
    quillonFailed = true;
  }
  FUM = std::make_unique<TUpdateManager>();
  WireProducts();
  WireTransfer();
  if (quillonFailed) FUM->Fail(kFailNoPanelLibrary);
  CreatePanelLinkAndCatalogue();

  try {
    FPorts = std::make_unique<ostrel::TSystemPort>(Handle(), true);
  } catch (const std::exception&) {
    FPorts = std::make_unique<ostrel::TSystemPort>(Handle(), false);
  }
  LoadSiteList();
  ConnectionPageControlChange();
  FillPortLists();
  ShowMultiSerialSettings();
  PublicAddress = "000.000.000.000";
  WireCallBack();
}

void TKestrelForm::RestoreWindowPlacement() {
  // The last normal size and place, kept on the screen; then the state
  // (a window closed minimised comes back normal).
  TConfig& c = *FConfig;
  if (c.WindowWidth > 0 && c.WindowHeight > 0) {
    const TRect screen = Screen()->WorkAreaRect();
    const int32_t width = std::min(c.WindowWidth, std::max(700, screen.Width()));
    const int32_t height = std::min(c.WindowHeight, std::max(500, screen.Height()));
    const int32_t left = std::clamp(c.WindowLeft, screen.Left, std::max(screen.Left, screen.Right - width));
    const int32_t top = std::clamp(c.WindowTop, screen.Top, std::max(screen.Top, screen.Bottom - height));
    SetBounds(left, top, width, height);
  }
  if (c.WindowState == int32_t(TWindowState::wsMaximized)) SetWindowState(TWindowState::wsMaximized);
}

void TKestrelForm::FormActivate() {
  if (FUM && !FUM->Handle()) FUM->Load(LibraryPathIn(FProgramFolder, kOstrelLibraryName));
  RefreshPortAndBaudLists();
}

void TKestrelForm::RefreshPortAndBaudLists() {
  FillPortLists();
  FillBaudLists();
}

int32_t TKestrelForm::PortState(int32_t index) const {
  if (!FPorts || index < 0 || index >= ostrel::TSystemPort::kEntries) return 0;
  return FPorts->GetPortInfo(index).State;
}

int32_t TKestrelForm::MSPortCount() const {
  return std::min<int32_t>(kMultiSerialLists, int32_t(FConfig->MSPorts.Size()));
}

void TKestrelForm::FillPortLists() {
  auto fill = [this](TComboBox* box) {
    box->ClearItems();
    for (int32_t i = 0; i < ostrel::TSystemPort::kEntries; ++i)
      box->Items().Add(FPorts ? std::string(FPorts->GetPortInfo(i).Name) : std::string());
    box->ItemsChanged();
  };
  fill(BoxSerialPort);
  for (TComboBox* box : cbMSPort) fill(box);
  const int32_t last = FConfig->LastCom;
  if (last > 0 && last < ostrel::TSystemPort::kEntries && PortState(last) != 0) {
    BoxSerialPort->SetItemIndex(last);
  } else {
    FConfig->LastCom = 0;
    BoxSerialPort->SetItemIndex(0);
  }
  for (int32_t i = 0; i < MSPortCount(); ++i) {
    if (FConfig->MSModeAuto) {
      cbMSPort[i]->SetItemIndex(0);
      continue;
    }
    const int32_t port = FConfig->MSPorts.GetPort(uint32_t(i));
    if (port > 0 && PortState(port) != 0) {
      cbMSPort[i]->SetItemIndex(port);
    } else {
      FConfig->MSPorts.SetPort(uint32_t(i), 0);
      cbMSPort[i]->SetItemIndex(0);
    }
  }
}

void TKestrelForm::SelectBaud(TComboBox* box, int32_t rate) {
  box->SetItemIndex(rate != 0 ? box->Items().IndexOf(std::to_string(rate)) : 0);
}

void TKestrelForm::FillBaudLists() {
  for (TComboBox* box : {BoxSerialBaudRate, cbMSBaud}) {
    box->ClearItems();
    box->Items().Add("Automatic");
    if (FUM && FUM->Handle()) {
      const int32_t count = FUM->GetBaudCount();
      for (int32_t i = 0; i < count; ++i) box->Items().Add(std::to_string(FUM->GetBaud(i)));
    }
    box->ItemsChanged();
  }
  SelectBaud(BoxSerialBaudRate, FConfig->LastBaud);
  SelectBaud(cbMSBaud, FConfig->MSLastBaud);
}

void TKestrelForm::ShowSettings() {
  GPRSAddressValue = FConfig->GPRSAddress;
  BoxSiteID->SetText(FConfig->IPSite);
  BoxSiteEmailAddr->SetText(FConfig->SiteEmailAddr);
  edGPRSCallBack->SetText(std::to_string(FConfig->GPRSPort));
  GPRSIPPortValue = FConfig->GPRSIPPort;
  edInternetPassword->SetText(FConfig->IPPassword);
  edtDNSIPPassword->SetText(FConfig->IPPassword);
  edtPanelSerialNo->SetText(FConfig->PanelSN);
  edGPRSSoftPwd->SetText(FConfig->GPRSPassword);
}

void TKestrelForm::ShowMultiSerialSettings() {
  const bool automatic = FConfig->MSModeAuto;
  (automatic ? rdMSAuto : rdMSManual)->SetChecked(true);
  for (int32_t i = 0; i < kMultiSerialLists; ++i) {
    if (automatic) {
      cbMSPort[i]->SetItemIndex(0);
    } else {
      const int32_t port = i < MSPortCount() ? FConfig->MSPorts.GetPort(uint32_t(i)) : 0;
      cbMSPort[i]->SetItemIndex(port >= 0 && port < cbMSPort[i]->Items().Count() ? port : 0);
    }
    cbMSPort[i]->SetEnabled(!automatic);
  }
  SelectBaud(cbMSBaud, FConfig->MSLastBaud);
}

void TKestrelForm::DrawPortItem(TWinControl* control, int32_t index, TRect rect, TOwnerDrawState state) {
  auto* box = static_cast<TComboBox*>(control);
  TCanvas& canvas = box->Canvas();
  const bool selected = (state & odSelected) != 0;
  TColor text = (index == 0 || PortState(index) == 2) ? clWindowText : clGrayText;
  if (!box->Enabled()) text = clGrayText;
  if (selected && box->Enabled()) text = clHighlightText;
  canvas.Brush().SetColor(selected ? clHighlight : box->Color());
  canvas.FillRect(rect);
  canvas.Font().SetColor(text);
  if (index >= 0 && index < box->Items().Count()) canvas.TextOut(rect.Left, rect.Top, box->Items()[index]);
}

void TKestrelForm::BoxSerialPortChange() {
  const int32_t index = BoxSerialPort->ItemIndex();
  if (index > 0 && PortState(index) == 0) {
    ErrorBox(kPortMissingText);
    BoxSerialPort->SetItemIndex(FDroppedIndex[0]);
    return;
  }
  if (OnDisconnect) OnDisconnect();
  EnableConnectionPages(true);
  FConfig->LastCom = std::max(0, index);
}

void TKestrelForm::MSPortChange(int32_t slot) {
  TComboBox* box = cbMSPort[slot];
  const int32_t index = box->ItemIndex();
  if (index == 0 || PortState(index) != 0) {
    FConfig->MSPorts.SetPort(uint32_t(slot), uint16_t(std::max(0, index)));
  } else {
    ErrorBox(kPortMissingText);
    box->SetItemIndex(FDroppedIndex[slot + 1]);
  }
}

void TKestrelForm::SiteIDAddTyped() {
  const std::string text = BoxSiteID->Text();
  if (text.empty() || IndexOfText(BoxSiteID->Items(), text) >= 0) return;
  BoxSiteID->Items().Add(text);
  BoxSiteID->ItemsChanged();
}

void TKestrelForm::RemoveSiteID() {
  if (BoxSiteID->Items().Count() == 0) return;
  const int32_t i = BoxSiteID->Items().IndexOf(BoxSiteID->Text());
  if (i >= 0) {
    BoxSiteID->Items().Delete(i);
    BoxSiteID->ItemsChanged();
  }
  if (BoxSiteID->Items().Count() > 0) {
    BoxSiteID->SetItemIndex(0);
    BoxSiteID->SetText(BoxSiteID->Items()[0]);
  } else {
    BoxSiteID->SetText("");
  }
  BoxSiteEmailAddr->SetText("");
}

void TKestrelForm::SetInternetMode(bool siteID) {
  BoxSiteID->SetEnabled(siteID);
  BoxSiteEmailAddr->SetEnabled(siteID);
  btnRemoveSiteID->SetEnabled(siteID);
  edtDNSIPPassword->SetEnabled(siteID);
  edtPanelSerialNo->SetEnabled(!siteID);
  edInternetPassword->SetEnabled(!siteID);
  TWinControl* focus = siteID ? static_cast<TWinControl*>(BoxSiteID) : edtPanelSerialNo;
  if (FInternetShown && focus->Showing() && focus->CanFocus()) focus->SetFocus();
  if (!FCreating) ConnectionPageControlChange();
}

void TKestrelForm::SetGPRSMode(bool callBack) {
  if (IPControl) IPControl->SetEnabled(!callBack);
  btnDeleteIPGPRS->SetEnabled(!callBack);
  edGPRSCallBack->SetEnabled(callBack);
  if (callBack) {
    rgInitiateCallBackWith->SetBounds(rbGPRSCallBack->Left() + rbGPRSCallBack->Width() + 15,
                                      rbGPRSCallBack->Top() - 5, rgInitiateCallBackWith->Width(),
                                      rgInitiateCallBackWith->Height());
  }
  rgInitiateCallBackWith->SetVisible(callBack);
  rgInitiateCallBackWith->SetEnabled(callBack);
  if (!FCreating) ConnectionPageControlChange();
}

void TKestrelForm::SetMSMode(bool automatic) {
  FConfig->MSModeAuto = automatic;
  ShowMultiSerialSettings();
  if (automatic && OnDisconnect) OnDisconnect();
}

uint8_t TKestrelForm::GetConnectionKind() {
  switch (ConnectionPages->ActivePageIndex()) {
    case 0: return mdSerial;
    case 1: return mdIPModule;
    case 2:
      if (rbGPRSCallBack->Checked()) {
        CallBackDirect = rgInitiateCallBackWith->ItemIndex() == 1;
        return mdGPRSHost;
      }
      return mdGPRSModule;
    case 3: return mdMultiSerial;
    default: return mdSerial;
  }
}

void TKestrelForm::ConnectionPageControlChange() {
  if (MultiSerial) MultiSerial->ClearRows();
  FConnectionKind = GetConnectionKind();
  if (!FCreating && OnDisconnect) OnDisconnect();
}

void TKestrelForm::EnableConnectionPages(bool enabled) { ConnectionPages->SetEnabled(enabled); }

bool TKestrelForm::PrepareSerial() {
  TComParameters& p = FUM->ComParameters();
  p.Port = FConfig->LastCom;
  p.BaudRate = FConfig->LastBaud;
  p.DataBits = 8;
  p.StopBits = 0;
  p.Parity = 'N';
  p.SoftwareFlow = 0;
  p.HardwareFlow = 0;
  p.Option3 = 1;
  return true;
}

bool TKestrelForm::PrepareInternet() {
  if (!FUM) return false;
  const bool siteID = rbSiteID->Checked();
  FConfig->IPPassword = siteID ? edtDNSIPPassword->Text() : edInternetPassword->Text();
  FConfig->IPSite = BoxSiteID->Text();
  FConfig->SiteEmailAddr = BoxSiteEmailAddr->Text();
  FConfig->UseSiteID = siteID;
  TComParameters& p = FUM->ComParameters();
  p.Timeout = 15000;
  p.Password = FConfig->IPPassword.substr(0, 255);
  p.UseSiteID = siteID ? 1 : 0;
  p.AddressMode = 2;
  if (siteID) {
    p.UserName = FConfig->IPSite;  // the site's name in the look-up
    p.EmailAddress = FConfig->SiteEmailAddr;
    return true;
  }
  const std::string sn = edtPanelSerialNo->Text();
  if (sn.find_first_not_of(' ') == std::string::npos) {
    ErrorBox(kInvalidPanelSNText);
    return false;
  }
  p.PanelSerial = sn;
  return true;
}

void TKestrelForm::TakeGprsPassword() { StoreGprsPassword(edGPRSSoftPwd->Text()); }

void TKestrelForm::StoreGprsPassword(const std::string& password) {
  FConfig->GPRSPassword = password;
  if (FUM) FUM->Settings.GprsPassword = password;
  // The box shows the setting and is what the close writes.
  if (edGPRSSoftPwd->Text() != password) edGPRSSoftPwd->SetText(password);
}

bool TKestrelForm::PrepareGPRSAddress() {
  if (ConnectionPages->ActivePage() != TabGPRS) return false;
  TIPEntry* current = IPControl->CurrentEntry();
  if (current && current->HasPort() && IPControl->IsValid(current->FullText())) {
    TakeGprsPassword();
    TComParameters& p = FUM->ComParameters();
    p.Port = current->Value(4);
    p.ModuleAddress.SetAddress(current->Address());
    p.Password = FConfig->GPRSPassword;
    p.Timeout = 45000;
    return true;
  }
  ErrorBox(kInvalidIPText);
  return false;
}

bool TKestrelForm::PrepareGPRSCallBack() {
  if (ConnectionPages->ActivePage() != TabGPRS) return false;
  TComParameters& p = FUM->ComParameters();
  if (chkUDP_TQ8436->Checked()) {
    TakeGprsPassword();
    p.Port = platform::StrToIntDef(edGPRSCallBack->Text(), 0);
    p.Password = FConfig->GPRSPassword;
    p.Timeout = 45000;
    // The page names no module: the library asks about the caller instead.
    p.ModuleAddress.Address = 0;
    p.ModuleAddress.Text = "";
    p.PanelSerial = "";
    p.Medium = mdNetworkCallback;
    FConnectionKind = mdNetworkCallback;
    MayTransfer = false;
    WaitingForUDPCallBack = true;
    return true;
  }
  btnSearchGPRSClick();
  p.Port = platform::StrToIntDef(edGPRSCallBack->Text(), 0);
  return false;
}

bool TKestrelForm::PrepareMultiSerial() {
  if (FConfig->MSModeAuto) {
    PrepareSerial();
    return true;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < kMultiSerialLists; ++i) {
    if (cbMSPort[i]->ItemIndex() > 0)
      ++count;
    else
      cbMSPort[i]->SetEnabled(false);
  }
  if (count == 0) {
    ErrorBox(kManualNoPortText);
    MSPortGroup->SetEnabled(true);
    for (TComboBox* box : cbMSPort) box->SetEnabled(true);
    return false;
  }
  PrepareSerial();
  return true;
}

void TKestrelForm::ResetLoginValues() {
  // The update manager keeps no log-in values between transfers; what the
  // window remembers for reselecting the product goes.
  ReselectFamilyCode = -1;
  ReselectProductCode = -1;
}

void TKestrelForm::LoadSiteList() {
  FSiteList.Clear();
  BoxSiteID->ClearItems();
  const std::string file = FDataFolder + kSitesFileName;
  try {
    if (platform::FileExists(file)) FSiteList.LoadFromFile(file);
    for (int32_t i = 0; i < FSiteList.Count(); ++i) BoxSiteID->Items().Add(FSiteList[i]);
    BoxSiteID->ItemsChanged();
    BoxSiteID->SetItemIndex(IndexOfText(BoxSiteID->Items(), FConfig->IPSite));
    BoxSiteID->SetText(FConfig->IPSite);
  } catch (const std::exception&) {
    FSiteList.Clear();
    BoxSiteID->ClearItems();
  }
}

void TKestrelForm::ApplicationMessage(const platform::MSG& msg) {
  if (!Active() || msg.message != WM_KEYDOWN) return;
  if (msg.wParam == 116  /* F5 */) {
    if (OnConnectAction) OnConnectAction();
  } else if (msg.wParam == 120  /* F9 */) {
    if (StartTransferEnabled && OnStartTransfer) OnStartTransfer();
  } else if (IsCtrlAltShortCut(*this, msg, 'A')) {
    if (ProductTreeHasNodes && OnAddProducts) OnAddProducts();
  } else if (IsCtrlAltShortCut(*this, msg, 'C')) {
    if (ProductTreeEnabled && OnToggleCodes) OnToggleCodes();
  }
}

void TKestrelForm::StartSelfUpdate() {
  std::vector<std::string> argv = {FUtilityFolder + LocalFileName(kUtilityFileName),
                                   std::to_string(Handle()), RestartFlag ? "True" : "False"};
  bool program = false, engine = false;
  for (const std::string& path : DownloadedFiles) {
    const std::string name = platform::ExtractFileName(path);
    program = program || name == kProgramFileName || name == LocalFileName(kProgramFileName);
    engine = engine || name == kEngineFileName || name == LocalFileName(kEngineFileName);
  }
  if (program) argv.push_back(kProgramFileName);
  if (engine) argv.push_back(kEngineFileName);
  errno = 0;
  if (platform::FileExists(argv[0]) && platform::StartProgram(argv)) return;
  const int error = errno != 0 ? errno : ENOENT;
  MessageBox(Handle(), std::string(kNoUpgradeUtilityText) + "\n\r\n\r" + std::strerror(error), "Information",
             MB_ICONINFORMATION | MB_OK);
}

void TKestrelForm::Dispatch(TMessage& message) {
  if (message.Msg == platform::WM_CLOSE) {
    // Window messages reach this window only from this process's own
    // queue, so the helper cannot ask for a close that skips the question.
    FSkipExitQuestion = message.WParam == 1;
  }
  if (DispatchCatalogueAndWeb(message)) return;
  if (DispatchProducts(message)) return;
  TForm::Dispatch(message);
}

bool TKestrelForm::CloseQuery() {
  if (!FSkipExitQuestion &&
      MessageBox(Handle(), kExitQuestion, "Confirm", MB_ICONQUESTION | MB_YESNO) != IDYES)
    return false;
  return TForm::CloseQuery();
}

void TKestrelForm::DoClose(TCloseAction& action) {
  FormClose();
  TForm::DoClose(action);
}

void TKestrelForm::FormClose() {
  if (FClosed || !FConfig) return;
  FClosed = true;
  EnableConnectionPages(true);
  if (FUM) FUM->Disconnect(false, false, true);
  SiteIDAddTyped();
  FSiteList.Clear();
  std::string text;
  for (int32_t i = 0; i < BoxSiteID->Items().Count(); ++i) {
    FSiteList.Add(BoxSiteID->Items()[i]);
    text += BoxSiteID->Items()[i] + "\r\n";
  }
  if (!platform::WritePrivateFile(FDataFolder + kSitesFileName, text)) {
    BoxSiteID->ClearItems();
    FSiteList.Clear();
  }

  TConfig& c = *FConfig;
  c.IPList1.Clear();
  if (TIPEntry* entry = IPControl->CurrentEntry();
      entry && entry->Address() != 0 && IPControl->IsValid(entry->FullText()))
    IPControl->AddAddress(entry->FullText());
  c.IPList2.Clear();
  for (int32_t i = 0; i < IPControl->GetCount(); ++i) c.IPList2.Insert(0, IPControl->GetEntry(i)->FullText());
  c.IPList2Index = IPControl->GetItemIndex();
  c.ConnectionType = GetConnectionKind();
  if (rbIPAdress->Checked()) c.ConnectionIPType = 1;
  if (rbSiteID->Checked()) c.ConnectionIPType = 2;
  if (rbGPRSIPAdress->Checked()) c.ConnectionGPRSType = 3;
  if (rbGPRSCallBack->Checked()) c.ConnectionGPRSType = 4;
  c.GPRSAddress = GPRSAddressValue;
  c.IPSite = BoxSiteID->Text();
  c.SiteEmailAddr = BoxSiteEmailAddr->Text();
  c.GPRSPort = platform::StrToIntDef(edGPRSCallBack->Text(), 0);
  c.GPRSIPPort = GPRSIPPortValue;
  c.IPPassword = rbSiteID->Checked() ? edtDNSIPPassword->Text() : edInternetPassword->Text();
  c.GPRSPassword = edGPRSSoftPwd->Text();
  c.PanelSN = edtPanelSerialNo->Text().substr(0, 255);
  c.UseSiteID = rbSiteID->Checked();
  c.WindowState = int32_t(WindowState());
  if (WindowState() == TWindowState::wsNormal) {
    c.WindowTop = Top();
    c.WindowLeft = Left();
    c.WindowWidth = Width();
    c.WindowHeight = Height();
  }
  const int32_t baud = cbMSBaud->ItemIndex();
  c.MSLastBaud = baud <= 0 ? 0 : platform::StrToIntDef(cbMSBaud->Items()[baud], 0);
  c.Save();
  FPorts.reset();
  EndCatalogueAndWeb();
}

void TKestrelForm::DoDestroy() {
  TForm::DoDestroy();
  auto debug = [](const char* text) {
    platform::OutputDebugString(platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", platform::Now()) + ": " + text);
  };
  debug("TKestrelForm.FormDestroy: Enter");
  EndCatalogueAndWeb();
  // The slots go before the update manager their workflow is wired to.
  MultiSerial.reset();
  StopProducts();
  // The update manager unloads its library first, then the panel library goes.
  try {
    FUM.reset();
  } catch (...) {
    debug("TKestrelForm.FormDestroy.FUM: FREE CAUSED EXCEPTION");
  }
  try {
    FQuillon.reset();
  } catch (...) {
  }
  debug("TKestrelForm.FormDestroy.Leave");
}

}  // namespace kestrel
