// The FTP session of the client against a real FTP server on loopback:
// log-in, listing, retrievals over passive data connections, refused paths,
// the size bound, abort and FTPS (against vsftpd for encrypted data connections).
#include "platform/https_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "sim/ftpserver.h"
#include "sim/vsftpd.h"

namespace {

using platform::TFtpAccount;
using platform::TFtpSession;

TFtpAccount Account(const sim::TFtpServer& server) {
  TFtpAccount a;
  a.Host = "127.0.0.1";
  a.Port = server.Port();
  a.User = "upgrade";
  a.Password = "tek71mo";
  a.TimeoutMs = 10000;
  return a;
}

class FtpSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running()) << "the FTP server did not start";
    Server.Put("KestrelStructureNew.ini", "[A]\r\nName=Kestrel.exe\r\n");
    Server.Put("firmware/PANEL 1.cuf", std::string("\x00\x01\x02\xFF", 4));
  }
  sim::TFtpServer Server;
};

TEST_F(FtpSession, LogsInListsAndRetrievesByServerPath) {
  TFtpSession s(Account(Server));
  ASSERT_TRUE(s.Login()) << s.Error();
  std::string listing;
  ASSERT_TRUE(s.List(listing)) << s.Error();
  EXPECT_NE(listing.find("KestrelStructureNew.ini"), std::string::npos);
  std::string data;
  ASSERT_TRUE(s.Retrieve("KestrelStructureNew.ini", data)) << s.Error();
  EXPECT_EQ(data, "[A]\r\nName=Kestrel.exe\r\n");
  // Backslashes between folders, a blank in the name, bytes kept as they are.
  ASSERT_TRUE(s.Retrieve("firmware\\PANEL 1.cuf", data)) << s.Error();
  EXPECT_EQ(data, std::string("\x00\x01\x02\xFF", 4));
  s.Logout();
  EXPECT_FALSE(s.LoggedIn());
  EXPECT_FALSE(s.Retrieve("KestrelStructureNew.ini", data));
  // One control connection for the whole conversation.
  const auto commands = Server.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER upgrade"), 1);
}

TEST_F(FtpSession, AWrongPasswordFailsTheLogIn) {
  TFtpAccount a = Account(Server);
  a.Password = "wrong";
  TFtpSession s(a);
  EXPECT_FALSE(s.Login());
  EXPECT_FALSE(s.Error().empty());
}

TEST_F(FtpSession, AMissingFileFailsAndTheSessionGoesOn) {
  TFtpSession s(Account(Server));
  ASSERT_TRUE(s.Login());
  std::string data = "old";
  EXPECT_FALSE(s.Retrieve("nothere.cuf", data));
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(s.Retrieve("KestrelStructureNew.ini", data)) << s.Error();
}

TEST_F(FtpSession, PathsThatLeaveTheirFolderOrCarryControlsAreRefused) {
  TFtpSession s(Account(Server));
  for (const char* path : {"../etc/passwd", "firmware/../../x", "a\\..\\b", "x\r\nDELE y", "./x", ""}) {
    EXPECT_TRUE(s.UrlOf(path).empty() || std::string(path).empty()) << path;
  }
  EXPECT_EQ(s.UrlOf("dir\\sub/f 1.cuf"), "ftp://127.0.0.1:" + std::to_string(Server.Port()) + "/dir/sub/f%201.cuf");
  ASSERT_TRUE(s.Login());
  std::string data;
  EXPECT_FALSE(s.Retrieve("../KestrelStructureNew.ini", data));
  EXPECT_FALSE(s.Retrieve("", data));  // the folder itself is not a file
}

TEST_F(FtpSession, AFileOverTheBoundFails) {
  Server.Put("big.bin", std::string(5000, 'x'));
  TFtpAccount a = Account(Server);
  a.MaxBodyBytes = 4096;
  TFtpSession s(a);
  ASSERT_TRUE(s.Login());
  std::string data;
  EXPECT_FALSE(s.Retrieve("big.bin", data));
  EXPECT_TRUE(data.empty());
}

TEST_F(FtpSession, AbortEndsTheRunningTransfer) {
  Server.Put("huge.bin", std::string(64 << 20, 'x'));
  TFtpAccount a = Account(Server);
  a.MaxBodyBytes = 128 << 20;
  TFtpSession s(a);
  ASSERT_TRUE(s.Login());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.Abort();
  });
  std::string data;
  EXPECT_FALSE(s.Retrieve("huge.bin", data));
  stopper.join();
  EXPECT_EQ(s.Error(), "aborted");
}

TEST(FtpsSession, TheControlConnectionIsVerifiedAndNeverSilentlyPlain) {
  sim::TFtpServer tls({.Tls = true});
  ASSERT_TRUE(tls.Running());
  TFtpAccount a = Account(tls);
  a.UseTls = true;
  a.CaFile = tls.CaFile();
  TFtpSession s(a);
  EXPECT_TRUE(s.Login()) << s.Error();
  // An unknown certificate is refused.
  TFtpAccount c = a;
  c.CaFile = "/nonexistent/ca.pem";
  TFtpSession u(c);
  EXPECT_FALSE(u.Login());
  // A server that cannot encrypt is not used when encryption is asked for.
  sim::TFtpServer plain;
  ASSERT_TRUE(plain.Running());
  TFtpAccount b = Account(plain);
  b.UseTls = true;
  TFtpSession p(b);
  EXPECT_FALSE(p.Login());
}

// vsftpd asks for TLS on the log-in and on every data connection (with the
// session reused): a listing and a binary file come whole; a certificate from
// a CA the account does not trust, or none to check it with, ends at the log-in.
TEST(FtpsSession, ListingsAndFilesComeWholeOverEncryptedDataConnections) {
  sim::TVsftpd server;
  ASSERT_TRUE(server.Running()) << "vsftpd did not start";
  std::string firmware;
  for (uint32_t i = 0; i < 300000; ++i) firmware.push_back(static_cast<char>((i * 7919u) >> 3));
  server.Put("KestrelStructureNew.ini", "[A]\r\nName=Kestrel.exe\r\n");
  server.Put("fw/PANEL 1.cuf", firmware);
  TFtpAccount a;
  a.Host = "127.0.0.1";
  a.Port = server.Port();
  a.User = sim::TVsftpd::kUser;
  a.Password = "installer@";
  a.TimeoutMs = 20000;
  a.UseTls = true;
  a.CaFile = server.CaFile();
  {
    TFtpSession s(a);
    ASSERT_TRUE(s.Login()) << s.Error() << server.Log();
    std::string listing, data, catalogue;
    ASSERT_TRUE(s.List(listing)) << s.Error() << server.Log();
    EXPECT_NE(listing.find("KestrelStructureNew.ini"), std::string::npos) << listing;
    ASSERT_TRUE(s.Retrieve("fw\\PANEL 1.cuf", data)) << s.Error() << server.Log();
    EXPECT_TRUE(data == firmware) << data.size();
    ASSERT_TRUE(s.Retrieve("KestrelStructureNew.ini", catalogue)) << s.Error();
    EXPECT_EQ(catalogue, "[A]\r\nName=Kestrel.exe\r\n");
    s.Logout();
  }
  EXPECT_EQ(server.Sent(), (std::vector<std::string>{"/fw/PANEL 1.cuf", "/KestrelStructureNew.ini"}));
  const std::string log = server.Log();
  EXPECT_NE(log.find("\"234 Proceed with negotiation.\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"PROT P\""), std::string::npos) << "the data connections are encrypted";

  for (const std::string& ca : {server.OtherCaFile(), std::string("/nonexistent/ca.pem")}) {
    TFtpAccount u = a;
    u.CaFile = ca;
    TFtpSession s(u);
    EXPECT_FALSE(s.Login()) << ca;
    EXPECT_FALSE(s.Error().empty());
  }
  EXPECT_EQ(server.Sent().size(), 2u) << "nothing more was sent to an untrusting client";
}

}  // namespace
