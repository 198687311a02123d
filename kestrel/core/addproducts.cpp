#include "kestrel/core/addproducts.h"

#include "kestrel/core/productfields.h"

namespace kestrel {

namespace {

bool Part(std::string_view text, int base, uint8_t& value) {
  if (text.empty() || text.size() > 3) return false;
  int v = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    v = v * base + d;
  }
  if (v > 255) return false;
  value = uint8_t(v);
  return true;
}

}  // namespace

bool ParseVersionText(std::string_view text, ostrel::TVersion& version) {
  const size_t a = text.find('.');
  if (a == std::string_view::npos) return false;
  const size_t b = text.find('.', a + 1);
  if (b == std::string_view::npos || text.find('.', b + 1) != std::string_view::npos) return false;
  uint8_t major = 0, minor = 0, build = 0;
  if (!Part(text.substr(0, a), 16, major) || !Part(text.substr(a + 1, b - a - 1), 16, minor) ||
      !Part(text.substr(b + 1), 10, build))
    return false;
  version.SetValue(major, minor, build);
  return true;
}

void MarkAddedByHand(ostrel::TProductInfo& info, const std::string& serial, const ostrel::TVersion& boot) {
  info.SerialNumber = serial;
  info.SerialFormat = 1;
  info.ProductName = kNewProductName;
  info.ModuleText = kNewModulesName;
  ostrel::TProcessorInfo& processor = FirstProcessor(info);
  processor.VersionMajor = boot.Major();
  processor.VersionMinor = boot.Minor();
  processor.VersionBuild = boot.Build();
  // Origin 1: taken from a module list or added by hand.
  info.Source = 1;
}

}  // namespace kestrel
