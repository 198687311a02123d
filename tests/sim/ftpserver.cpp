/*
 * Writes a Python script into a temporary folder, runs it as a child process and takes the port
 * from the first line it prints. From then on the two sides exchange data through files in that
 * folder: the served root, a command log the script appends to, and flag files that make a
 * retrieval fail. A start that fails leaves the port at 0, which is what Running() tests.
 */
#include "sim/ftpserver.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// Binding port 0 lets the system pick a free port. The flush is needed because a piped stdout is
// buffered and serve_forever does not return. A refused RETR removes its flag and returns before
// the log call, so it leaves no line in the log.
const char* kScript = R"PY(
import os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

base, user, password, mode = sys.argv[1:5]
root = os.path.join(base, "root")
os.makedirs(root, exist_ok=True)

def log(line):
    with open(os.path.join(base, "commands.log"), "a") as f:
        f.write(line + "\n")

Base = TLS_FTPHandler if mode == "tls" else FTPHandler

class Handler(Base):
    def ftp_USER(self, line):
        log("USER " + line)
        return super().ftp_USER(line)

    def ftp_RETR(self, file):
        name = os.path.basename(file)
        flag = os.path.join(base, "fail-" + name)
        if os.path.exists(flag):
            os.remove(flag)
            self.respond("550 Not available now.")
            return
        log("RETR " + name)
        return super().ftp_RETR(file)

auth = DummyAuthorizer()
auth.add_user(user, password, root, perm="elr")
Handler.authorizer = auth
Handler.banner = "test server ready"
if mode == "tls":
    Handler.certfile = os.path.join(base, "server.pem")
    Handler.keyfile = os.path.join(base, "server.key")
    Handler.tls_control_required = True
    Handler.tls_data_required = True
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

TFtpServer::TFtpServer(const TOptions& options) {
  const std::string d = FFolder.Path();
  std::filesystem::create_directories(d + "/root");
  { std::ofstream(d + "/server.py") << kScript; }
  if (options.Tls && !MakeTestCertificates(d, "DNS:localhost,IP:127.0.0.1")) return;
  // Debian's interpreter, which holds the FTP server module.
  if (!FProcess.Start({"/usr/bin/python3", d + "/server.py", d, options.User, options.Password,
                       options.Tls ? "tls" : "plain"}))
    return;
  // atoi turns an empty or non-numeric line into 0, the value that means not running.
  FPort = static_cast<uint16_t>(std::atoi(FProcess.ReadLine(15000).c_str()));
}

TFtpServer::~TFtpServer() { FProcess.Stop(); }

void TFtpServer::Put(const std::string& path, const std::string& bytes) {
  const std::filesystem::path p = std::filesystem::path(FFolder.Path()) / "root" / path;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The script compares the bare file name, so give no folder here. Two calls before a retrieval
// still refuse just one.
void TFtpServer::FailNextRetrieve(const std::string& name) { std::ofstream(FFolder.Path() + "/fail-" + name) << "1"; }

std::vector<std::string> TFtpServer::Commands() const {
  std::vector<std::string> lines;
  std::ifstream in(FFolder.Path() + "/commands.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TFtpServer::CaFile() const { return FFolder.Path() + "/ca.pem"; }

}  // namespace sim
