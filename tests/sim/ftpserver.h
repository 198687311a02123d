// A real FTP server (Python's pyftpdlib) that tests start on 127.0.0.1 with
// one account and a folder of files; plain FTP or explicit FTPS with a test
// CA made by openssl. It logs the USER and RETR commands it takes and can
// refuse the next retrieval of a named file once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/peers.h"

namespace sim {

class TFtpServer {
 public:
  struct TOptions {
    std::string User = "upgrade";
    std::string Password = "tek71mo";
    bool Tls = false;
  };
  TFtpServer() : TFtpServer(TOptions()) {}
  explicit TFtpServer(const TOptions& options);
  ~TFtpServer();
  bool Running() const { return FPort != 0; }
  uint16_t Port() const { return FPort; }
  // Places a file under the served folder (folders made as needed).
  void Put(const std::string& path, const std::string& bytes);
  // The served folder.
  std::string Root() const { return FFolder.Path() + "/root"; }
  // The next RETR of this file name is answered 550.
  void FailNextRetrieve(const std::string& name);
  // "USER <name>" and "RETR <file name>" lines, in order.
  std::vector<std::string> Commands() const;
  // Holds the server still: a client's log-in waits for its banner until Resume.
  void Pause() { FProcess.Pause(); }
  void Resume() { FProcess.Resume(); }
  // With Tls: the PEM of the CA that signed the server's certificate.
  std::string CaFile() const;

 private:
  TTempFolder FFolder;
  TChildProcess FProcess;
  uint16_t FPort = 0;
};

}  // namespace sim
