#include "sim/ftpserver.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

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

bool RunQuiet(const std::vector<std::string>& argv) {
  TChildProcess p;
  if (!p.Start(argv)) return false;
  while (p.Running()) p.ReadLine(200);
  return true;
}

}  // namespace

TFtpServer::TFtpServer(const TOptions& options) {
  const std::string d = FFolder.Path();
  std::filesystem::create_directories(d + "/root");
  { std::ofstream(d + "/server.py") << kScript; }
  if (options.Tls) {
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [&](std::vector<std::string> a) {
      a.insert(a.begin() + 2, key.begin(), key.end());
      return a;
    };
    { std::ofstream(d + "/ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"; }
    RunQuiet(with({"openssl", "req", "-x509", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                   "/CN=KestrelTestCA"}));
    RunQuiet(with({"openssl", "req", "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"}));
    RunQuiet({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
              "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"});
    if (!std::filesystem::exists(d + "/server.pem")) return;
  }
  // Debian's interpreter, which holds the FTP server module.
  if (!FProcess.Start({"/usr/bin/python3", d + "/server.py", d, options.User, options.Password,
                       options.Tls ? "tls" : "plain"}))
    return;
  FPort = static_cast<uint16_t>(std::atoi(FProcess.ReadLine(15000).c_str()));
}

TFtpServer::~TFtpServer() { FProcess.Stop(); }

void TFtpServer::Put(const std::string& path, const std::string& bytes) {
  const std::filesystem::path p = std::filesystem::path(FFolder.Path()) / "root" / path;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

void TFtpServer::FailNextRetrieve(const std::string& name) { std::ofstream(FFolder.Path() + "/fail-" + name) << "1"; }

std::vector<std::string> TFtpServer::Commands() const {
  std::vector<std::string> lines;
  std::ifstream in(FFolder.Path() + "/commands.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TFtpServer::CaFile() const { return FFolder.Path() + "/ca.pem"; }

}  // namespace sim
