#include "sim/portmap.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace sim {

namespace {
std::mutex gLock;
std::map<int, std::string> gMap;
}  // namespace

TPortMap& TPortMap::Instance() {
  static TPortMap map;
  return map;
}

TPortMap::TPortMap() {
  char dir[] = "/tmp/kestrel-ports-XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("cannot create a folder for the port map");
  FFile = std::string(dir) + "/ports.map";
  Write();
  ::setenv("KESTREL_PORT_MAP", FFile.c_str(), 1);
}

TPortMap::~TPortMap() {
  ::unlink(FFile.c_str());
  ::rmdir(FFile.substr(0, FFile.rfind('/')).c_str());
}

void TPortMap::Write() {
  std::ofstream out(FFile, std::ios::trunc);
  out << "# ports of the simulated devices\n";
  for (const auto& [n, path] : gMap) out << "COM" << n << "=" << path << "\n";
}

void TPortMap::Add(int number, const std::string& path) {
  std::lock_guard<std::mutex> g(gLock);
  if (number < 1 || number > 256) throw std::runtime_error("COM number out of range: " + std::to_string(number));
  if (gMap.count(number)) throw std::runtime_error("COM" + std::to_string(number) + " is already simulated");
  gMap[number] = path;
  Write();
}

void TPortMap::Remove(int number) {
  std::lock_guard<std::mutex> g(gLock);
  gMap.erase(number);
  Write();
}

}  // namespace sim
