// The reporting stacks of PID 0011: the receiving end of a panel's or
// communicator's event reports. They frame nothing: a report's data is what
// goes on the wire, and every received packet becomes one PID 0011 message
// queued to the client.
//
// IPVANE (UDP or TCP through a socket channel) answers the peer that the
// message names. By default it takes reports from any peer and answers any
// address; once a TKvPID0011_ConfigureSendersMessage has set a list, reports
// from other addresses are dropped and answers to them (or to no named
// address) refused.
// SMS (a GSM modem) writes AT+CMGS with the number and sends the text only
// when the modem prompts for it; numbers hold dial characters only and
// control characters are taken out of the text. AutSoft passes serial reads
// whole.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/stack/pid_protocol.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

inline constexpr uint16_t kPID0011 = 0x0011;
inline constexpr uint32_t S_PID0011_RECEIVED = 0x02001100u;

// The senders an IPVANE receiver accepts: dotted-decimal IPv4 addresses
// separated by commas, semicolons or spaces; empty accepts every sender.
// Finished at once; nothing is sent.
class TKvPID0011_ConfigureSendersMessage : public TKvPID0011_Message {
  KV_DECLARE_CLASS(TKvPID0011_ConfigureSendersMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_ConfigureSendersMessage)
  KV_MSG_PROPERTY(std::string, Senders, {})
};

// Four address bytes as dotted-decimal text.
std::string IPv4Text(const uint8_t* bytes);
// Exactly four decimal parts of 0..255; false otherwise.
bool ParseIPv4(const std::string& text, uint8_t bytes[4]);
// The number with only dial characters (digits, '+', '*', '#'); false when
// it holds anything else or nothing.
bool IsDialNumber(const std::string& number);
// The text without control characters (line breaks kept).
std::string SMSPrintableText(const uint8_t* text, int64_t size);

class TPID0011_IPVANE_Frame_Stack : public TPIDXXXX_Protocol,
                                    public IKvReportingStack,
                                    public IKvReplyAddressStack,
                                    public IKvPacketOriginStack {
 public:
  explicit TPID0011_IPVANE_Frame_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPID0011_IPVANE_Frame_Stack() override;

  void Initialize() override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  void GetLocalMacAddress(TByteArray& mac) override;

  // The configured local address (4 bytes) and the MAC of the adapter that
  // holds it (empty when none); raises for an address of another size.
  void ResolveLocalMac(TKvMemoryStream& address);
  // A TKvPID0011_ConfigureProtocol: its address, then its port (raises
  // "Invalid IP address" for an address of another size or another class).
  void ConfigureReporting(TKvCustomMessage& request) override;
  void CurrentDestination(std::string& address, uint16_t& port) override;
  void SetPacketOrigin(const platform::TMemoryStream& packet) override;
  // Empty accepts everyone; refused when an entry is not an address.
  bool SetAllowedSenders(const std::string& list);
  bool IsSenderAllowed(const std::string& address) const;

  TKvMemoryStream& LocalMac() { return *fLocalMac; }
  TKvMemoryStream& LocalIP() { return *fLocalIP; }
  uint16_t LocalPort() const { return fLocalPort; }
  const std::string& DestinationIP() const { return fDestinationIP; }
  uint16_t DestinationPort() const { return fDestinationPort; }

 private:
  std::unique_ptr<TKvMemoryStream> fLocalMac;
  std::unique_ptr<TKvMemoryStream> fLocalIP;
  uint16_t fLocalPort = 0;
  std::string fDestinationIP;
  uint16_t fDestinationPort = 0;
  std::set<std::string> fAllowedSenders;
  // The peer of the packet being processed (a server socket's only).
  bool fOriginKnown = false;
  std::string fOriginAddress;
  uint16_t fOriginPort = 0;
};

class TPID0011_SMS_Frame_Stack : public TPIDXXXX_Protocol, public IKvSMSStack, public IKvPacketOriginStack {
 public:
  explicit TPID0011_SMS_Frame_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPID0011_SMS_Frame_Stack() override;

  void Initialize() override;
  // AT+CMGS="number" CR; the text waits for the prompt.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The pending text, Ctrl-Z, CR, LF (E_FAIL when nothing is pending).
  uint32_t PrepareSendSMS(TKvMemoryStream* stream) override;
  // "AT+CMGD = 1" CR LF.
  uint32_t PrepareDeleteSMS(TKvMemoryStream* stream) override;
  void SetPacketOrigin(const platform::TMemoryStream& packet) override;

  TKvMemoryStream& PendingSMS() { return *fPendingSMS; }

 private:
  std::unique_ptr<TKvMemoryStream> fPendingSMS;
  std::string fOriginNumber;
};

class TPID0011_AutSoft_Frame_Stack : public TPIDXXXX_Protocol {
 public:
  explicit TPID0011_AutSoft_Frame_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPID0011_AutSoft_Frame_Stack() override;

  void Initialize() override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

// Registers the senders message and the three stack types (once).
void RegisterPID0011Stacks();

}  // namespace netmoor
