// Records that cross the update library's boundary: the host creates and fills
// them for the exported functions or receives them back. Field order, widths
// and defaults are binding for both sides.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ostrel/firmware/version.h"
#include "platform/lists.h"
#include "platform/text.h"

namespace ostrel {

// Default TURN server of TComParameters and TScanResult.
inline constexpr const char* kDefaultTurnServer = "turn.corvane.com";
inline constexpr uint32_t kDefaultTurnPort = 3478;
inline constexpr int32_t kDefaultTurnPollingInterval = 600;

// TComParameters.Medium values; any other value selects no connection.
enum : uint8_t {
  mdSerial = 0,
  mdIP1 = 1,
  mdIPModule = 2,   // IP module by address, site ID or panel serial number
  mdGPRSModule = 3, // GPRS module by address
  mdGPRSHost = 4,   // GPRS call-back through the host
  mdNetwork = 5,    // network protocol library
  mdMultiSerial = 6,
  mdNetworkCallback = 7,
  mdNetworkListener = 8,
};

class TResultParameters {
 public:
  void Assign(const TResultParameters& other);

  uint8_t Result = 0;       // 2 success, 6 stopped by the host
  uint8_t ProductCode = 0;  // identify reply byte 7
  uint8_t FamilyCode = 0;   // identify reply byte 6
};

// An IPv4 address, first octet in the low byte, with its dotted text.
class TIPAddress {
 public:
  // Stores the value; the text becomes "%d.%d.%d.%d" from the low byte up.
  void SetAddress(uint32_t value);
  // Keeps the text and adds up four '.'-separated integers, the first in the
  // low byte. A part that is not an integer, or fewer than four parts, raises
  // platform::EConvertError; the address then holds the parts added so far.
  void SetText(const platform::ShortString& text);
  void Assign(const TIPAddress& other);

  uint32_t Address = 0;
  platform::ShortString Text;
};

class TComParameters {
 public:
  // Copies every field but UseUDP.
  void Assign(const TComParameters& other);
  // Nothing when other is null.
  void Assign(const TComParameters* other) {
    if (other) Assign(*other);
  }

  uint8_t AskHostForCodes = 0;
  platform::ShortString LoginName;
  platform::ShortString LoginPassword;
  uint8_t UseDefaultCodes = 1;
  uint8_t ScanByte = 0;
  uint8_t UseUDP = 0;  // neither read nor copied by the library
  uint8_t Medium = mdSerial;
  uint8_t ConnectMode = 0;
  uint8_t AddressMode = 0;  // 2: ask the lookup service first
  int32_t Port = 0;         // COM port on serial media, TCP port on network media
  uint8_t UseFoundPort = 1;
  uint32_t ProgBaudRate = 0;  // 0 automatic
  int32_t BaudRate = 0;
  int32_t DataBits = 0;
  int32_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
  char Parity = 'N';
  uint8_t SoftwareFlow = 0;
  uint8_t HardwareFlow = 0;
  uint8_t Option3 = 1;
  uint8_t HostIndex = 0;
  TIPAddress ModuleAddress;
  TIPAddress CallbackAddress;
  int32_t CallbackPort = 0;
  TIPAddress SocketAddress;
  uint32_t SocketPort = 0;
  platform::ShortString Password;  // at most the first 16 characters are sent
  platform::ShortString UserName;
  uint8_t Encrypted = 0;
  int32_t Timeout = 10000;  // socket time-out, ms
  platform::ShortString EmailAddress;
  platform::ShortString ModuleName = "NK374";
  platform::ShortString TurnXorAddress;  // a TURN server is used when not empty
  platform::ShortString TurnServer = kDefaultTurnServer;
  uint32_t TurnPort = kDefaultTurnPort;
  int32_t TurnPollingInterval = kDefaultTurnPollingInterval;
  platform::ShortString PanelSerial;
  uint8_t UseSiteID = 1;
};

class TScanResult {
 public:
  void Assign(const TScanResult& other);

  uint32_t Port = 0;
  uint32_t BaudRate = 0;
  TIPAddress Address;
  uint8_t Spare = 0;
  uint8_t ConnectionByte = 0;
  uint8_t UsesTurn = 0;  // 1 when the TURN XOR address is not blank
  platform::ShortString TurnServer = kDefaultTurnServer;
  uint32_t TurnPort = kDefaultTurnPort;
  uint32_t TurnPollingInterval = kDefaultTurnPollingInterval;
  platform::ShortString TurnXorAddress;
};

// The values of the scan's latest progress report, in report order.
class TScanProgress {
 public:
  void Assign(const TScanProgress& other);

  int32_t Value1 = 0;
  int32_t Value2 = 0;
  int32_t Value3 = 0;
  int32_t Value4 = 0;
  uint8_t Flag = 0;
};

class TLanguageSelection {
 public:
  void Assign(const TLanguageSelection& other);

  platform::ShortString Name;
  uint8_t Selected = 0;
};

// Owning list of language selections with the set's code and version.
class TLanguageSet : public platform::TObjectList<TLanguageSelection> {
 public:
  TLanguageSet() = default;

  // Raises platform::Exception "TLanguageSet access error" outside 0..Count-1.
  TLanguageSelection* GetSelection(int32_t index) const;
  // Clears and appends n new empty selections (none for n <= 0); when an
  // append fails the list is cleared and the filling stops.
  void SetCount(int32_t n);
  // Code, version, and a copy of every selection in order.
  void Assign(const TLanguageSet& other);

  int32_t Code = 0;
  TVersion Version;
};

// Progress of accesses to modules through a panel.
class TModuleAccess {
 public:
  uint8_t Active = 0;
  int32_t Total = 0;
  int32_t Current = 0;
  int32_t State = 0;
  int32_t Counter = 0;
  uint32_t Spare = 0;
};

// The host's description of an IP or GPRS module.
class TIPModuleInfoObject {
 public:
  static constexpr size_t TextSize = 16;
  static constexpr size_t InfoSize = 24;

  void Clear();
  // Bytes 0-15 the text, 16-17 Word1, 18-19 Word2 (little-endian), 20-23 the
  // four bytes. A null record does nothing.
  void SetInfo(const uint8_t* info);
  void Assign(const TIPModuleInfoObject& other);

  std::array<char, TextSize> Text{};
  uint16_t Word1 = 0;
  uint16_t Word2 = 0;
  std::array<uint8_t, 4> Bytes{};
};

// A COM-port opening report: the port in Ports[0], the opening state and the
// attempt count.
class TOpenComPort {
 public:
  std::vector<int32_t> Ports;
  int32_t Value1 = 0;
  int32_t Value2 = 0;
};

}  // namespace ostrel
