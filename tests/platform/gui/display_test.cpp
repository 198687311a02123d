// Whether the windows can open, asked of the environment before the window
// system starts: none named, one named that does not open (an X display no
// server answers on, a Wayland socket that is not there), a platform that
// needs none; each case in an environment of its own, restored afterwards.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/gui/forms.h"
#include "tests/platform/tempfolder.h"

namespace {

const char* const kVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                                  "XDG_RUNTIME_DIR"};

class WindowSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVariables)
      if (const char* value = std::getenv(v)) FSaved[v] = value;
  }
  void TearDown() override {
    for (const char* v : kVariables) {
      const auto it = FSaved.find(v);
      if (it == FSaved.end())
        ::unsetenv(v);
      else
        ::setenv(v, it->second.c_str(), 1);
    }
  }
  // The variables of one case; those not given are unset.
  void Environment(const std::map<std::string, std::string>& given) {
    for (const char* v : kVariables) ::unsetenv(v);
    for (const auto& [name, value] : given) ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::map<std::string, std::string> FSaved;
  TempFolder Folder;
};

TEST_F(WindowSystem, EachEnvironmentOpensOrSaysWhyNot) {
  struct TCase {
    const char* Name;
    std::map<std::string, std::string> Env;
    bool Available;
    std::string Says;  // a part of the reason
  };
  const std::string runtime = Folder.Path().substr(0, Folder.Path().size() - 1);
  const TCase cases[] = {
      {"nothing named", {}, false, "there is no display to open the window on"},
      {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true, ""},
      {"offscreen beside a dead display", {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":77"}}, true, ""},
      {"an X display nobody serves", {{"DISPLAY", ":77"}}, false, "the display cannot be opened (DISPLAY=:77: "},
      {"xcb asked for, a dead display", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":77"}}, false, "DISPLAY=:77: "},
      {"no display name at all", {{"DISPLAY", "::not a display::"}}, false, "DISPLAY=::not a display::: "},
      {"a Wayland socket that is not there",
       {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", "wayland-77"}},
       false, "WAYLAND_DISPLAY=wayland-77: " + runtime + "/wayland-77: " + std::strerror(ENOENT)},
      {"a Wayland display outside a Wayland session",
       {{"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", "wayland-77"}}, false, "only on a Wayland session"},
      {"Wayland without its runtime folder", {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-77"}},
       false, "XDG_RUNTIME_DIR"},
      {"both dead, both named",
       {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", runtime}, {"WAYLAND_DISPLAY", "wayland-77"},
        {"DISPLAY", ":77"}},
       false, "; DISPLAY=:77: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Environment(c.Env);
    std::string reason;
    EXPECT_EQ(platform::gui::WindowSystemAvailable(reason), c.Available) << reason;
    if (!c.Available) {
      EXPECT_NE(reason.find(c.Says), std::string::npos) << reason;
      EXPECT_NE(reason.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << reason;
    }
  }
}

// A Wayland socket that takes the connection opens when Qt has its plug-in
// for Wayland; without the plug-in the reason says that it is the one thing
// missing.
TEST_F(WindowSystem, AWaylandSocketThatAnswersOpensWithQtsPlugin) {
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  const bool plugin = !plugins.entryList({"libqwayland*"}, QDir::Files).isEmpty();
  const std::string path = Folder / "wayland-0";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(fd, 4), 0);
  Environment({{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", path}});
  std::string reason;
  const bool available = platform::gui::WindowSystemAvailable(reason);
  ::close(fd);
  EXPECT_EQ(available, plugin) << reason;
  if (!plugin) EXPECT_NE(reason.find("it answers, but Qt's Wayland platform plug-in"), std::string::npos) << reason;
}

}  // namespace
