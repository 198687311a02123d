// Real peers that tests start on 127.0.0.1 and stop again: a child process
// helper, coturn (TURN server with TCP relay, loopback peers allowed, long-
// term credentials on or off) and a Python HTTPS server with a test CA made
// by openssl, serving fixed answers by path and logging every request line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// A child process of this test (ended by its own pid only).
class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  // argv[0] is looked up on PATH; stdout is kept for ReadLine.
  bool Start(const std::vector<std::string>& argv);
  // One line of the child's stdout within timeoutMs; empty on time-out or end.
  std::string ReadLine(int timeoutMs);
  bool Running();
  void Stop();  // SIGTERM, then SIGKILL after 3 s
  // Holds the child where it is (SIGSTOP) and lets it go on (SIGCONT): what
  // it would answer waits, while the kernel still takes connections for it.
  void Pause();
  void Resume();

 private:
  int FPid = -1;
  int FOut = -1;
  std::string FPending;
};

// A fresh temporary folder, removed with its content at the end.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// A free TCP port on 127.0.0.1 at the time of the call.
uint16_t FreeLoopbackPort();

// Makes, with openssl, a test CA (ca.pem, ca.key), a CA that signs nothing
// (other.pem) and a server certificate for the subject alternative names
// given (e.g. "DNS:localhost,IP:127.0.0.1") signed by the first (server.pem,
// server.key), all in the folder. False when openssl failed.
bool MakeTestCertificates(const std::string& folder, const std::string& altNames);

class TCoturn {
 public:
  struct TOptions {
    bool LongTermCredentials = false;
    std::string User = "kestrel";
    std::string Password = "relay-secret";
    std::string Realm = "kestrel.test";
    uint32_t MaxLifetime = 0;  // 0: the server's default
  };
  static bool Available();  // turnserver is installed
  explicit TCoturn(const TOptions& options);
  ~TCoturn();
  bool Running() const { return FRunning; }
  uint16_t Port() const { return FPort; }
  std::string Log() const;

 private:
  TTempFolder FFolder;
  TChildProcess FProcess;
  uint16_t FPort = 0;
  bool FRunning = false;
};

class THttpsServer {
 public:
  // plain: serve HTTP instead of HTTPS (no certificates then).
  explicit THttpsServer(bool plain = false);
  ~THttpsServer();
  bool Running() const { return FPort != 0; }
  uint16_t Port() const { return FPort; }
  // The PEM of the CA that signed the server's certificate (for the name localhost only).
  std::string CaFile() const;
  // A CA that did not sign it.
  std::string OtherCaFile() const;
  // Body served for a path (the part before '?'); other paths give 404.
  void SetAnswer(const std::string& path, const std::string& body);
  // A request for the path is read and the connection closed with no answer at all.
  void SetSilent(const std::string& path);
  // Every request target heard, in order.
  std::vector<std::string> Requests() const;

 private:
  void WriteAnswers();
  TTempFolder FFolder;
  TChildProcess FProcess;
  std::map<std::string, std::string> FAnswers;
  uint16_t FPort = 0;
};

}  // namespace sim
