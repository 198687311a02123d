#include "ostrel/firmware/records.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

void TResultParameters::Assign(const TResultParameters& other) {
  Result = other.Result;
  ProductCode = other.ProductCode;
  FamilyCode = other.FamilyCode;
}

// ---- TIPAddress -----------------------------------------------------------

void TIPAddress::SetAddress(uint32_t value) {
  Address = value;
  Text = platform::Format("%d.%d.%d.%d", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
}

void TIPAddress::SetText(const platform::ShortString& text) {
  Text = text;
  Address = 0;
  std::string_view rest(Text.str());
  for (int i = 0; i < 4; ++i) {
    std::string_view part = rest;
    if (i < 3) {
      const size_t dot = rest.find('.');
      if (dot == std::string_view::npos) {
        rest = {};
      } else {
        part = rest.substr(0, dot);
        rest = rest.substr(dot + 1);
      }
    }
    const auto value = static_cast<uint32_t>(platform::StrToInt(part));
    Address += value << (8 * i);
  }
}

void TIPAddress::Assign(const TIPAddress& other) {
  Address = other.Address;
  Text = other.Text;
}

// ---- TComParameters -------------------------------------------------------

void TComParameters::Assign(const TComParameters& other) {
  if (&other == this) return;
  AskHostForCodes = other.AskHostForCodes;
  LoginName = other.LoginName;
  LoginPassword = other.LoginPassword;
  UseDefaultCodes = other.UseDefaultCodes;
  ScanByte = other.ScanByte;
  Medium = other.Medium;
  ConnectMode = other.ConnectMode;
  AddressMode = other.AddressMode;
  Port = other.Port;
  UseFoundPort = other.UseFoundPort;
  ProgBaudRate = other.ProgBaudRate;
  BaudRate = other.BaudRate;
  DataBits = other.DataBits;
  StopBits = other.StopBits;
  Parity = other.Parity;
  SoftwareFlow = other.SoftwareFlow;
  HardwareFlow = other.HardwareFlow;
  Option3 = other.Option3;
  HostIndex = other.HostIndex;
  ModuleAddress.Assign(other.ModuleAddress);
  CallbackAddress.Assign(other.CallbackAddress);
  CallbackPort = other.CallbackPort;
  SocketAddress.Assign(other.SocketAddress);
  SocketPort = other.SocketPort;
  Password = other.Password;
  UserName = other.UserName;
  Encrypted = other.Encrypted;
  Timeout = other.Timeout;
  EmailAddress = other.EmailAddress;
  ModuleName = other.ModuleName;
  TurnXorAddress = other.TurnXorAddress;
  TurnServer = other.TurnServer;
  TurnPort = other.TurnPort;
  TurnPollingInterval = other.TurnPollingInterval;
  PanelSerial = other.PanelSerial;
  UseSiteID = other.UseSiteID;
}

// ---- TScanResult, TScanProgress, TLanguageSelection ------------------------

void TScanResult::Assign(const TScanResult& other) {
  if (&other == this) return;
  Port = other.Port;
  BaudRate = other.BaudRate;
  Address.Assign(other.Address);
  Spare = other.Spare;
  ConnectionByte = other.ConnectionByte;
  UsesTurn = other.UsesTurn;
  TurnServer = other.TurnServer;
  TurnPort = other.TurnPort;
  TurnPollingInterval = other.TurnPollingInterval;
  TurnXorAddress = other.TurnXorAddress;
}

void TScanProgress::Assign(const TScanProgress& other) {
  Value1 = other.Value1;
  Value2 = other.Value2;
  Value3 = other.Value3;
  Value4 = other.Value4;
  Flag = other.Flag;
}

void TLanguageSelection::Assign(const TLanguageSelection& other) {
  Name = other.Name;
  Selected = other.Selected;
}

// ---- TLanguageSet ---------------------------------------------------------

TLanguageSelection* TLanguageSet::GetSelection(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TLanguageSet access error");
  return Items(index);
}

void TLanguageSet::SetCount(int32_t n) {
  Clear();
  for (int32_t i = 0; i < n; ++i) {
    try {
      Add(std::make_unique<TLanguageSelection>());
    } catch (const std::bad_alloc&) {
      Clear();
      return;
    }
  }
}

void TLanguageSet::Assign(const TLanguageSet& other) {
  if (&other == this) return;
  Code = other.Code;
  Version.Assign(other.Version);
  SetCount(other.Count());
  if (Count() != other.Count()) return;
  for (int32_t i = 0; i < Count(); ++i) Items(i)->Assign(*other.Items(i));
}

// ---- TIPModuleInfoObject --------------------------------------------------

void TIPModuleInfoObject::Clear() {
  Text.fill(0);
  Word1 = 0;
  Word2 = 0;
  Bytes.fill(0);
}

void TIPModuleInfoObject::SetInfo(const uint8_t* info) {
  if (!info) return;
  for (size_t i = 0; i < TextSize; ++i) Text[i] = static_cast<char>(info[i]);
  Word1 = static_cast<uint16_t>(info[16] | (info[17] << 8));
  Word2 = static_cast<uint16_t>(info[18] | (info[19] << 8));
  for (size_t i = 0; i < Bytes.size(); ++i) Bytes[i] = info[20 + i];
}

void TIPModuleInfoObject::Assign(const TIPModuleInfoObject& other) {
  Text = other.Text;
  Word1 = other.Word1;
  Word2 = other.Word2;
  Bytes = other.Bytes;
}

}  // namespace ostrel
