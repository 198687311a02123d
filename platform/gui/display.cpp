// Whether the programs can open their windows, asked before the window system
// starts: Qt ends the process (abort) when the display it is given cannot be
// opened, so the display named in the environment is tried here first, by the
// window system's own means: an X server through its connection library (the
// whole handshake, so a refused authorisation counts too), a Wayland
// compositor through its socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gui/forms.h"

namespace platform::gui {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Empty when the X server named opens; else why not.
std::string XDisplayProblem(const std::string& name) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(name.c_str(), &screen);
  const int error = xcb_connection_has_error(c);
  xcb_disconnect(c);
  switch (error) {
    case 0: return {};
    case XCB_CONN_CLOSED_PARSE_ERR: return "the name is no display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the server has no such screen";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "the server's connection failed";
    default: return "no X server answers there, or it refused the connection for want of an authorisation";
  }
}

// Empty when the Wayland compositor's socket takes a connection; else why not.
std::string WaylandDisplayProblem(const std::string& name) {
  std::string path = name;
  if (path.front() != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return "XDG_RUNTIME_DIR, the folder of its socket, is not set";
    path = runtime + "/" + name;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return "the socket's path is too long";
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) return path + ": " + std::strerror(error);
  // Qt opens it through a plug-in of its own, which may not be installed.
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  if (plugins.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty())
    return "it answers, but Qt's Wayland platform plug-in (Debian's qt6-wayland) is not installed";
  return {};
}

constexpr const char* kWithoutOne =
    "start it on a desktop, or set QT_QPA_PLATFORM=offscreen to run it without one";

}  // namespace

bool WindowSystemAvailable(std::string& reason) {
  const std::string platform = Env("QT_QPA_PLATFORM");
  const bool anyX = platform.empty() || platform.find("xcb") != std::string::npos;
  const bool anyWayland = platform.find("wayland") != std::string::npos ||
                          (platform.empty() && Env("XDG_SESSION_TYPE") == "wayland");
  // A window system Qt opens without a display (offscreen among them).
  if (!platform.empty() && !anyX && !anyWayland) return true;
  const std::string x = Env("DISPLAY"), wayland = Env("WAYLAND_DISPLAY");
  if (x.empty() && wayland.empty()) {
    reason = std::string("there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); ") +
             kWithoutOne;
    return false;
  }
  // Qt tries Wayland first where it is asked to (or on a Wayland session),
  // then X; the first that opens is the one it takes.
  std::string problems;
  const auto tried = [&](const char* variable, const std::string& name, const std::string& problem) {
    if (problem.empty()) return true;
    problems += (problems.empty() ? "" : "; ") + std::string(variable) + "=" + name + ": " + problem;
    return false;
  };
  if (!wayland.empty()) {
    if (!anyWayland)
      tried("WAYLAND_DISPLAY", wayland, "Qt opens a Wayland display only on a Wayland session or with "
                                        "QT_QPA_PLATFORM=wayland");
    else if (tried("WAYLAND_DISPLAY", wayland, WaylandDisplayProblem(wayland)))
      return true;
  }
  if (!x.empty()) {
    if (!anyX)
      tried("DISPLAY", x, "QT_QPA_PLATFORM=" + platform + " does not open an X display");
    else if (tried("DISPLAY", x, XDisplayProblem(x)))
      return true;
  }
  reason = "the display cannot be opened (" + problems + "); " + kWithoutOne;
  return false;
}

}  // namespace platform::gui
