#include "platform/comports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/serial.h"

namespace platform {

namespace {

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  if (in) std::getline(in, s);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Property value of the udev database entry of a character device.
std::string UdevProperty(const std::string& devNumbers, const std::string& key) {
  if (devNumbers.empty()) return {};
  std::ifstream in("/run/udev/data/c" + devNumbers);
  std::string line;
  const std::string prefix = "E:" + key + "=";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return {};
}

}  // namespace

TComPortInfo DescribeSerialDevice(const std::string& path) {
  TComPortInfo info;
  info.Device = path;
  const std::string real = RealPath(path);
  if (real.rfind("/dev/pts/", 0) == 0 || real == "/dev/ptmx") {
    info.KernelName = real.substr(5);
    info.Pty = true;
    info.FriendlyName = "Pseudo terminal";
    return info;
  }
  info.KernelName = BaseName(real.empty() ? path : real);
  const std::string sys = "/sys/class/tty/" + info.KernelName;
  const std::string dev = RealPath(sys + "/device");
  info.Driver = BaseName(RealPath(sys + "/device/driver"));
  // The USB device is the nearest parent with a vendor id.
  for (std::string d = dev; d.size() > 1 && d.rfind("/sys/", 0) == 0; d = d.substr(0, d.rfind('/'))) {
    if (Exists(d + "/idVendor")) {
      info.Usb = true;
      info.Manufacturer = ReadLine(d + "/manufacturer");
      info.Product = ReadLine(d + "/product");
      info.SerialNumber = ReadLine(d + "/serial");
      break;
    }
  }
  const std::string numbers = ReadLine(sys + "/dev");
  if (info.Manufacturer.empty()) info.Manufacturer = UdevProperty(numbers, "ID_VENDOR_FROM_DATABASE");
  if (info.Product.empty()) info.Product = UdevProperty(numbers, "ID_MODEL_FROM_DATABASE");
  std::string name;
  if (!info.Manufacturer.empty()) name = info.Manufacturer;
  if (!info.Product.empty()) name += (name.empty() ? "" : " ") + info.Product;
  if (name.empty()) name = info.Usb ? "USB Serial Port" : "Communications Port";
  info.FriendlyName = name;
  return info;
}

std::vector<TComPortInfo> EnumerateComPorts() {
  std::vector<TComPortInfo> out;
  for (const auto& [n, path] : ComPortMap()) {
    TComPortInfo info = DescribeSerialDevice(path);
    info.Number = n;
    info.FriendlyName += " (COM" + std::to_string(n) + ")";
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace platform
