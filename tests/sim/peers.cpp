#include "sim/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sim {

namespace fs = std::filesystem;

TChildProcess::~TChildProcess() { Stop(); }

bool TChildProcess::Start(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  FPid = pid;
  FOut = pipeFds[0];
  return true;
}

std::string TChildProcess::ReadLine(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t nl = FPending.find('\n');
    if (nl != std::string::npos) {
      std::string line = FPending.substr(0, nl);
      FPending.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || FOut < 0) return {};
    pollfd p{FOut, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(FOut, buf, sizeof buf);
    if (n <= 0) return {};
    FPending.append(buf, static_cast<size_t>(n));
  }
}

bool TChildProcess::Running() {
  if (FPid < 0) return false;
  int status = 0;
  if (::waitpid(FPid, &status, WNOHANG) == FPid) {
    FPid = -1;
    return false;
  }
  return true;
}

void TChildProcess::Stop() {
  if (FPid > 0) {
    ::kill(FPid, SIGCONT);
    ::kill(FPid, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
      ended = ::waitpid(FPid, &status, WNOHANG) == FPid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, &status, 0);
    }
    FPid = -1;
  }
  if (FOut >= 0) ::close(FOut);
  FOut = -1;
}

void TChildProcess::Pause() {
  if (FPid > 0) ::kill(FPid, SIGSTOP);
}

void TChildProcess::Resume() {
  if (FPid > 0) ::kill(FPid, SIGCONT);
}

TTempFolder::TTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "kestrel-peerXXXXXX").string();
  FPath = ::mkdtemp(pattern.data());
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

bool Accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool MakeTestCertificates(const std::string& d, const std::string& altNames) {
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto run = [](std::vector<std::string> argv, bool withKey, const std::vector<std::string>& k) {
    if (withKey) argv.insert(argv.begin() + 2, k.begin(), k.end());
    TChildProcess p;
    if (!p.Start(argv)) return false;
    while (p.Running()) p.ReadLine(200);
    return true;
  };
  { std::ofstream(d + "/ext.cnf") << "subjectAltName=" << altNames << "\n"; }
  run({"openssl", "req", "-x509", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=KestrelTestCA"},
      true, key);
  run({"openssl", "req", "-x509", "-keyout", d + "/other.key", "-out", d + "/other.pem", "-days", "2", "-subj", "/CN=OtherCA"},
      true, key);
  run({"openssl", "req", "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"}, true, key);
  run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
       "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"},
      false, key);
  return fs::exists(d + "/server.pem") && fs::exists(d + "/other.pem");
}

// ---- coturn -------------------------------------------------------------------

bool TCoturn::Available() { return Run("command -v turnserver"); }

namespace {

// The first port the kernel hands out for outgoing connections and bind(0)
// (32768 unless the machine says otherwise).
int EphemeralPortsFrom() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  if (in >> low >> high && low > 21000) return low;
  return 32768;
}

}  // namespace

TCoturn::TCoturn(const TOptions& o) {
  // The relay's ports lie below the ephemeral ones: there every other test's
  // free-port probe and client lands, and a stray connection on a relay port
  // reaches the relay as a peer (coturn: "peer has no permission to connect")
  // and upsets the allocation of the test that owns it.
  constexpr int kRelayPorts = 200;
  const int relayWindow = EphemeralPortsFrom() - kRelayPorts - 20000;
  for (int attempt = 0; attempt < 3 && !FRunning; ++attempt) {
    FPort = FreeLoopbackPort();
    const uint16_t relayBase =
        static_cast<uint16_t>(20000 + (int(::getpid()) * 7 + FPort + attempt * 131) % relayWindow);
    const std::string dir = FFolder.Path();
    {
      std::ofstream c(dir + "/turnserver.conf");
      c << "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port=" << FPort << "\n"
        << "min-port=" << relayBase << "\nmax-port=" << relayBase + kRelayPorts << "\n"
        << "allow-loopback-peers\nno-tls\nno-dtls\nno-cli\nno-udp\nsimple-log\n"
        << "log-file=" << dir << "/turn.log\npidfile=" << dir << "/turn.pid\n"
        << "userdb=" << dir << "/turndb\nrealm=" << o.Realm << "\n";
      if (o.LongTermCredentials)
        c << "lt-cred-mech\nuser=" << o.User << ":" << o.Password << "\n";
      else
        c << "no-auth\n";
      if (o.MaxLifetime) c << "max-allocate-lifetime=" << o.MaxLifetime << "\n";
    }
    if (!FProcess.Start({"turnserver", "-c", dir + "/turnserver.conf"})) continue;
    // A loaded machine may take a while to start it: up to 20 s.
    for (int i = 0; i < 800 && !FRunning; ++i) {
      if (!FProcess.Running()) break;
      FRunning = Accepts(FPort);
      if (!FRunning) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!FRunning) FProcess.Stop();
  }
}

TCoturn::~TCoturn() { FProcess.Stop(); }

std::string TCoturn::Log() const {
  std::ifstream in(FFolder.Path() + "/turn.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- HTTPS server -------------------------------------------------------------

namespace {

const char* kServerScript = R"PY(
import http.server, json, os, ssl, sys, urllib.parse
folder, plain = sys.argv[1], sys.argv[2] == "plain"
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        with open(os.path.join(folder, "answers.json")) as f:
            answers = json.load(f)
        body = answers.get(urllib.parse.urlsplit(self.path).path)
        if body == "\u0000silent":
            self.close_connection = True
            return
        if body is None:
            self.send_response(404)
            self.end_headers()
            return
        data = body.encode("latin-1")
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if not plain:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

THttpsServer::THttpsServer(bool plain) {
  const std::string d = FFolder.Path();
  { std::ofstream(d + "/server.py") << kServerScript; }
  WriteAnswers();
  if (!plain && !MakeTestCertificates(d, "DNS:localhost")) return;
  if (!FProcess.Start({"python3", d + "/server.py", d, plain ? "plain" : "tls"})) return;
  const std::string line = FProcess.ReadLine(15000);
  FPort = static_cast<uint16_t>(std::atoi(line.c_str()));
}

THttpsServer::~THttpsServer() { FProcess.Stop(); }

std::string THttpsServer::CaFile() const { return FFolder.Path() + "/ca.pem"; }
std::string THttpsServer::OtherCaFile() const { return FFolder.Path() + "/other.pem"; }

void THttpsServer::SetAnswer(const std::string& path, const std::string& body) {
  FAnswers[path] = body;
  WriteAnswers();
}

void THttpsServer::SetSilent(const std::string& path) { SetAnswer(path, std::string("\0silent", 7)); }

void THttpsServer::WriteAnswers() {
  // JSON strings with every byte above 0x7E or below 0x20 escaped.
  std::ostringstream o;
  o << "{";
  bool first = true;
  for (const auto& [path, body] : FAnswers) {
    if (!first) o << ",";
    first = false;
    for (const std::string* s : {&path, &body}) {
      o << "\"";
      for (const unsigned char c : *s) {
        if (c == '"' || c == '\\') {
          o << '\\' << c;
        } else if (c < 0x20 || c > 0x7E) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o << buf;
        } else {
          o << c;
        }
      }
      o << "\"";
      if (s == &path) o << ":";
    }
  }
  o << "}";
  const std::string tmp = FFolder.Path() + "/answers.tmp";
  { std::ofstream(tmp) << o.str(); }
  fs::rename(tmp, FFolder.Path() + "/answers.json");
}

std::vector<std::string> THttpsServer::Requests() const {
  std::vector<std::string> out;
  std::ifstream in(FFolder.Path() + "/requests.log");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace sim
