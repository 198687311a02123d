/*
 * Prepares certificates, a configuration and a served folder in a temporary directory, then runs a
 * thread that accepts loopback connections and forks one vsftpd per connection. Tests put files
 * under root, connect a client to the port and afterwards read the outcome from the server's log
 * file. The accept thread and the destructor share the list of child pids, and a pipe carries the
 * order to stop.
 */
#include "sim/vsftpd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "/usr/sbin/vsftpd";

// The d argument is the temporary folder, and the certificate, log and chroot paths all hang below
// it. With both listen options off, vsftpd opens no port and serves the connection it finds on its
// standard input.
std::string Config(const std::string& d) {
  std::ostringstream c;
  c << "listen=NO\n"
       "listen_ipv6=NO\n"
       // The anonymous account, read-only, chrooted into the served folder.
       "anonymous_enable=YES\n"
       "local_enable=NO\n"
       "write_enable=NO\n"
       "anon_upload_enable=NO\n"
       "anon_mkdir_write_enable=NO\n"
       "no_anon_password=NO\n"
       "anon_root=" << d << "/root\n"
       "secure_chroot_dir=" << d << "/empty\n"
       "ftp_username=ftp\n"
       "nopriv_user=ftp\n"
       // Explicit FTPS only: the log-in and every data connection encrypted.
       "ssl_enable=YES\n"
       "allow_anon_ssl=YES\n"
       "force_anon_logins_ssl=YES\n"
       "force_anon_data_ssl=YES\n"
       "ssl_sslv2=NO\n"
       "ssl_sslv3=NO\n"
       "ssl_tlsv1=YES\n"
       "ssl_ciphers=HIGH\n"
       "require_ssl_reuse=YES\n"
       "rsa_cert_file=" << d << "/server.pem\n"
       "rsa_private_key_file=" << d << "/server.key\n"
       "pasv_enable=YES\n"
       "pasv_address=127.0.0.1\n"
       "xferlog_enable=YES\n"
       "xferlog_std_format=NO\n"
       "log_ftp_protocol=YES\n"
       "vsftpd_log_file=" << d << "/vsftpd.log\n";
  return c.str();
}

}  // namespace

TVsftpd::TVsftpd() {
  const std::string d = FFolder.Path();
  // vsftpd drops to its own account after the chroot: the folders must be readable by it.
  ::chmod(d.c_str(), 0755);
  fs::create_directories(d + "/root");
  fs::create_directories(d + "/empty");
  // Returning here leaves FPort at 0 and the descriptors at -1, so Running() is false and the
  // destructor finds nothing to stop or close.
  if (::access(kServer, X_OK) != 0 || !MakeTestCertificates(d, "DNS:localhost,IP:127.0.0.1")) return;
  FConfig = d + "/vsftpd.conf";
  { std::ofstream(FConfig) << Config(d); }
  ::chmod(FConfig.c_str(), 0600);

  // The zeroed address carries port 0, so the kernel picks a free port at bind and getsockname
  // reads it back.
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0 ||
      ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe2(FWake, O_CLOEXEC) != 0)
    return;
  // Set only once the socket and the pipe both work, so a port other than 0 means connections can
  // be taken.
  FPort = ntohs(a.sin_port);
  FAcceptor = std::thread([this] { Serve(); });
}

TVsftpd::~TVsftpd() {
  if (FAcceptor.joinable()) {
    const char b = 1;
    (void)!::write(FWake[1], &b, 1);
    // After the join no other thread touches FSessions, so the loop below needs no lock.
    FAcceptor.join();
  }
  for (const pid_t pid : FSessions) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // Closed last, since Serve polls these descriptors until it has been joined.
  for (int fd : {FListen, FWake[0], FWake[1]})
    if (fd >= 0) ::close(fd);
}

void TVsftpd::Serve() {
  // Everything the child needs is made before fork: it only redirects and execs.
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (;;) {
    pollfd p[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    // Looked at before the listener, so a stop request wins over a connection that is still
    // waiting.
    if (p[1].revents != 0) break;
    const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    const char* argv[] = {kServer, FConfig.c_str(), nullptr};
    const pid_t pid = ::fork();
    // dup2 clears close-on-exec on the copies, so the connection survives execv as standard input
    // and output while the other descriptors opened here close.
    if (pid == 0) {
      ::dup2(c, 0);
      ::dup2(c, 1);
      if (devnull >= 0) ::dup2(devnull, 2);
      ::execv(kServer, const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(c);
    if (pid > 0) {
      std::lock_guard<std::mutex> g(FLock);
      FSessions.push_back(pid);
    }
  }
  if (devnull >= 0) ::close(devnull);
}

void TVsftpd::Put(const std::string& path, const std::string& bytes) {
  const fs::path p = fs::path(FFolder.Path()) / "root" / path;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  // Walks from the file's folder up to root and stops before the temporary folder itself: for
  // "fw/a.cuf" it opens root/fw, then root.
  for (fs::path q = p.parent_path(); q.string().size() > FFolder.Path().size(); q = q.parent_path())
    ::chmod(q.c_str(), 0755);
  ::chmod(p.c_str(), 0644);
}

std::string TVsftpd::CaFile() const { return FFolder.Path() + "/ca.pem"; }
std::string TVsftpd::OtherCaFile() const { return FFolder.Path() + "/other.pem"; }

std::string TVsftpd::Log() const {
  std::ifstream in(FFolder.Path() + "/vsftpd.log");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> TVsftpd::Sent() const {
  // "... [ftp] OK DOWNLOAD: Client "127.0.0.1", "/fw/a.cuf", 3 bytes, ..."
  std::vector<std::string> names;
  std::istringstream in(Log());
  const std::string mark = "OK DOWNLOAD: Client \"";
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    // The separator is four characters long, so the name starts at at + 4 and runs to the next
    // quote; the sample line gives /fw/a.cuf.
    at = line.find("\", \"", at + mark.size());
    if (at == std::string::npos) continue;
    const size_t end = line.find('"', at + 4);
    if (end != std::string::npos) names.push_back(line.substr(at + 4, end - at - 4));
  }
  return names;
}

}  // namespace sim
