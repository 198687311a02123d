// Serial-port enumeration for the port lists: the COM ports of the port map
// with friendly names from sysfs and the udev database, USB ports marked.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct TComPortInfo {
  int Number = 0;            // COM number, 0 when the device has none
  std::string Device;        // "/dev/ttyUSB0"
  std::string KernelName;    // "ttyUSB0" ("pts/3" for a pseudo terminal)
  std::string FriendlyName;  // "FTDI FT232R USB UART (COM3)"; ends in "(COMn)" when numbered
  std::string Manufacturer;
  std::string Product;
  std::string SerialNumber;
  std::string Driver;        // "ftdi_sio", "cdc_acm", "serial8250", …
  bool Usb = false;
  bool Pty = false;
};

// What sysfs and udev tell about one device (Number 0, name without "(COMn)").
TComPortInfo DescribeSerialDevice(const std::string& path);
// Every COM port of the port map, ascending, with its description.
std::vector<TComPortInfo> EnumerateComPorts();

}  // namespace platform
