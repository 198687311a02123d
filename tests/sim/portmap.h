// The port-map file of the test process: COM numbers of simulated ports. The
// first use creates it in a temporary folder and points KESTREL_PORT_MAP at it.
#pragma once

#include <string>

namespace sim {

class TPortMap {
 public:
  static TPortMap& Instance();
  // Maps COM n to path; a number already mapped raises std::runtime_error.
  void Add(int number, const std::string& path);
  void Remove(int number);
  const std::string& FileName() const { return FFile; }

 private:
  TPortMap();
  ~TPortMap();
  void Write();
  std::string FFile;
};

}  // namespace sim
