// vsftpd, the FTP server Debian ships, as the real peer of the FTPS tests:
// explicit FTPS only (AUTH TLS, then TLS on the control connection and on
// every data connection, with the TLS session reused on the data
// connections as vsftpd requires), a certificate for localhost and 127.0.0.1
// signed by a test CA, the anonymous account with a read-only folder.
// The test listens on a loopback port of its own choosing (port 0) and hands
// each accepted connection to a vsftpd started for it (inetd mode), so no
// port is guessed and every session has a server from its first byte.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/peers.h"

namespace sim {

class TVsftpd {
 public:
  TVsftpd();
  ~TVsftpd();
  TVsftpd(const TVsftpd&) = delete;
  TVsftpd& operator=(const TVsftpd&) = delete;

  bool Running() const { return FPort != 0; }
  uint16_t Port() const { return FPort; }
  // The account vsftpd serves: anonymous, any password.
  static constexpr const char* kUser = "anonymous";
  // Places a file under the served folder (folders made as needed), readable by the server.
  void Put(const std::string& path, const std::string& bytes);
  // The PEM of the CA that signed the server's certificate, and of one that did not.
  std::string CaFile() const;
  std::string OtherCaFile() const;
  // The server's protocol log: every command it took and every answer it gave.
  std::string Log() const;
  // The names of the files the server sent whole (its transfer log).
  std::vector<std::string> Sent() const;

 private:
  void Serve();

  TTempFolder FFolder;
  std::string FConfig;
  int FListen = -1;
  int FWake[2] = {-1, -1};
  uint16_t FPort = 0;
  std::thread FAcceptor;
  std::mutex FLock;
  std::vector<pid_t> FSessions;
};

}  // namespace sim
