// IP modules on the loopback network for the discovery and configuration
// requests of the UDP text protocol: each responder listens on the loopback
// broadcast address 127.255.255.255 at a port (several responders share it,
// as modules on one LAN do), and answers from its own 127.0.0.1 socket to the
// sender: "corvaneip?" with its information reply "corvaneip!...", a
// "corvaneip@mac=<its mac>&<settings>" request with its confirmation
// "corvaneip*mac=<mac>&mess=ACK&" (NACK when the password in the settings is
// not its own). The settings are deciphered with the RC4 variant under the
// MD5 digest of its password, written here apart from the library's code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// A UDP port on 127.0.0.1 that was free at the time of the call.
uint16_t FreeUdpPort();

class TModuleResponder {
 public:
  TModuleResponder(uint16_t port, std::string ip, std::string mac);
  ~TModuleResponder();
  TModuleResponder(const TModuleResponder&) = delete;
  TModuleResponder& operator=(const TModuleResponder&) = delete;
  bool Running() const { return FListen >= 0; }
  void Stop();

  // Module settings (before the first request).
  std::string Password = "admin";
  std::string Type = "NK730";
  std::string SiteName = "SHOP";
  // Answers every configuration request, whatever mac it names (a faulty module).
  std::atomic<bool> ConfirmAnyRequest{false};
  // Hears but never answers.
  std::atomic<bool> Silent{false};

  std::string InformationReply() const;
  // The deciphered settings texts of the configuration requests addressed to it.
  std::vector<std::string> Settings() const;
  int Requests() const { return FRequests.load(); }
  // Blocks until at least count datagrams were heard, or timeoutMs passed; the count heard.
  int WaitForRequests(int count, int timeoutMs) const;

  // The RC4 variant under the MD5 digest of key (the same for both ways).
  static std::string Rc4Md5(const std::string& key, const std::string& text);
  // The RC4 variant under the key's bytes as they are.
  static std::string Rc4(const std::string& key, const std::string& text);

 private:
  void Loop();
  std::string FIp, FMac;
  int FListen = -1;
  int FReply = -1;
  int FStopFd = -1;
  std::atomic<int> FRequests{0};
  mutable std::mutex FLock;
  mutable std::condition_variable FHeard;
  std::vector<std::string> FSettings;
  std::thread FThread;
};

}  // namespace sim
