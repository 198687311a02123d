#include "kestrel/core/callback.h"

#include "platform/sysutils.h"

namespace kestrel {

std::string CallBackSMSText(const std::string& password, const std::string& address, int32_t port) {
  return "P" + password + ".A" + address + ".P" + std::to_string(port);
}

void TElapsedTime::Tick() {
  if (++FSeconds == 60) {
    FSeconds = 0;
    if (++FMinutes == 60) FMinutes = 0;
  }
}

std::string TElapsedTime::Text() const { return platform::Format("%.2d:%.2d", FMinutes, FSeconds); }

std::optional<uint8_t> ConnectorProblemFailure(int32_t problem) {
  static constexpr struct {
    int32_t Problem;
    uint8_t Failure;
  } kTable[] = {{0, 71},  {16, 72}, {17, 73}, {18, 74}, {19, 75}, {20, 76}, {21, 77},
                {22, 78}, {32, 79}, {33, 80}, {34, 81}, {48, 82}, {64, 83}};
  for (const auto& row : kTable)
    if (row.Problem == problem) return row.Failure;
  return std::nullopt;
}

std::string ConnectionKindText(uint8_t kind) {
  switch (kind) {
    case 0: return "Serial";
    case 1: return "IP Adress";
    case 2: return "Domain Name Server (DNS)";
    case 3: return "GPRS IP";
    case 4: return "GPRS Call Back";
    case 5: return "Corvane Network";
    default: return "Unknown Connection Type";
  }
}

}  // namespace kestrel
