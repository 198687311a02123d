// A field of /proc/self/status in KiB (VmRSS, VmHWM), -1 when absent.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

inline long StatusKiBOf(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}
