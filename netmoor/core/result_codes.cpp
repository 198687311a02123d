#include "netmoor/core/result_codes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>

namespace netmoor {

namespace {

struct TCodeName {
  uint32_t code;
  const char* name;
};

constexpr TCodeName kCodeNames[] = {
  {0x00000000u, "S_OK"},
  {0x00000001u, "S_FALSE"},
  {0x04FF0401u, "S_CN_STACK_MORE_DATA"},
  {0x04FF0402u, "S_CN_STACK_MORE_BATCH"},
  {0x04FF0403u, "S_CN_STACK_BATCH_COMPLETE"},
  {0x04FF0404u, "S_CN_STACK_LIVE_EVENT"},
  {0x04FF0405u, "S_CN_STACK_SYS_DIAG_DUMP"},
  {0x04FF0406u, "S_CN_STACK_FORCE_WAIT_RETRY"},
  {0x04FF0407u, "S_CN_STACK_ACK_RECEIVED"},
  {0x04FF0408u, "S_CN_STACK_PUSH_RECEIVED"},
  {0x04FF0409u, "S_CN_STACK_BUSY_RECEIVED"},
  {0x04FF040Au, "S_CN_STACK_PANEL_RETRY"},
  {0x04FF040Bu, "S_CN_STACK_EXPECT_NO_ANSWER"},
  {0x04FF0410u, "S_CN_STACK_MESSAGE_FOUND"},
  {0x04FF0411u, "S_CN_STACK_MESSAGE_COMPLETED"},
  {0x04FF0412u, "S_CN_STACK_RESET_RETRY_TIMEOUT"},
  {0x80004004u, "E_ABORT"},
  {0x80004005u, "E_FAIL"},
  {0x8000FFFFu, "E_UNEXPECTED"},
  {0x80070005u, "E_ACCESSDENIED"},
  {0x80070057u, "E_INVALIDARG"},
  {0x81000001u, "E_CN_STACK_INVALID_FRAME"},
  {0x81000002u, "E_CN_PACK_FAIL"},
  {0x81000003u, "E_CN_UNPACK_FAIL"},
  {0x81000004u, "E_CN_STACK_INVALID_COMMAND"},
  {0x81000005u, "E_CN_UNKNOWN_PID"},
  {0x81000006u, "E_CN_STACK_INVALID_CRC"},
  {0x81000007u, "E_CN_BUFFER_OVERFLOW"},
  {0x81000008u, "E_CN_INVALID_SOURCE"},
  {0x81000009u, "E_CN_INVALID_DESTINATION"},
  {0x8100000Au, "E_CN_INVALID_SESSION"},
  {0x8100000Bu, "E_CN_ACCESS_DENIED"},
  {0x8100000Cu, "E_CN_INVALID_PROPERTY"},
  {0x8100000Du, "E_CN_UNPACK_ECHOERROR"},
  {0x8100000Eu, "E_CN_TASK_NOTFOUND"},
  {0x8100000Fu, "E_CN_STACK_INVALID_LENGTH"},
  {0x81000010u, "E_CN_STACK_UNEXPECTED_COMMAND"},
  {0x81000020u, "E_CN_MSG_CANCELLED"},
  {0x81000021u, "E_CN_MSG_TOO_MANY_RETRIES"},
  {0x81000022u, "E_CN_INVALID_MESSAGE"},
  {0x81000023u, "E_CN_MESSAGE_NOT_FOUND"},
  {0x81000024u, "E_CN_QUEUE_EMPTY"},
  {0x81000040u, "E_CN_NK730_NOT_CONNECTED"},
  {0x81000041u, "E_CN_NK730_CONNECT_FAILED"},
  {0x81000042u, "E_CN_NK730_DISCONNECTING"},
  {0x81000043u, "E_CN_NK730_CONNECTING"},
  {0x81000044u, "E_CN_NK730_UNSUPPORTED_REQUEST"},
  {0x81000045u, "E_CN_NK730_BOOT_IP_ERR"},
  {0x83000001u, "E_NK730_BAD_RESULT"},
  {0x83000002u, "E_NK730_WEB_PAGE_IN_USE"},
  {0x83000003u, "E_NK730_BAD_USERNAME"},
  {0x83000004u, "E_NK730_BAD_PASSWORD"},
  {0x83000005u, "E_NK730_TESSARY_IN_USE"},
  {0x83000006u, "E_NK730_COMMAND_TIMEOUT"},
  {0x83000007u, "E_NK730_PACKET_FORMAT"},
  {0x83000008u, "E_NK730_PACKET_LENGTH"},
  {0x83000009u, "E_NK730_PACKET_STARTBYTE"},
  {0x8300000Au, "E_NK730_PACKET_DESTINATION"},
  {0x8300000Bu, "E_NK730_PACKET_WRONG_COMMAND"},
  {0x8300000Cu, "E_NK730_USE_CONNECT_EX"},
  {0x8300000Du, "E_NK730_DATA_LENGTH"},
  {0x8300000Eu, "E_NK730_ACQUIRE_REFUSED"},
  {0x83000010u, "E_NK730_IPDUMP_ALREADY"},
  {0x83000011u, "E_NK730_IPDUMP_TOO_MANY"},
  {0x83000012u, "E_NK730_IPDUMP_NO_RIGHTS"},
  {0x83000013u, "E_NK730_IPDUMP_INVALID_TYPE"},
  {0x83000014u, "E_NK730_IPDUMP_CANNOT_SOCK"},
  {0x84FF0101u, "E_CN_DNS_INVALID_SITE"},
  {0x84FF0102u, "E_CN_DNS_INVALID_PASSWORD"},
  {0x84FF0103u, "E_CN_DNS_REGISTER_FAILED"},
  {0x84FF0106u, "E_CN_DNS_INVALID_PANELSN"},
  {0x84FF0201u, "E_CN_THREAD_TERMINATED"},
  {0x84FF0202u, "E_CN_THREAD_TIMEOUT"},
  {0x85000000u, "E_CN_CHNL_NOT_CONNECTED"},
  {0x85000001u, "E_CN_CHNL_CONNECT_FAILED"},
  {0x85000002u, "E_CN_CHNL_DISCONNECTING"},
  {0x85000003u, "E_CN_CHNL_CONNECTING"},
  {0x85000004u, "E_CN_CHNL_WRITE_FAILED"},
  {0x85000005u, "E_CN_CHNL_READ_FAILED"},
  {0x85000006u, "E_CN_CHNL_RAW_TIMEOUT"},
};

constexpr TCodeName kThreadMessageNames[] = {
  {0x8100, "WM_CN_MANAGER_CREATE"},
  {0x8101, "WM_CN_MANAGER_DESTROY"},
  {0x8102, "WM_CN_MANAGER_ERROR"},
  {0x8110, "WM_CN_MANAGER_MSG_QUEUED"},
  {0x8111, "WM_CN_MANAGER_MSG_STARTED"},
  {0x8112, "WM_CN_MANAGER_MSG_RETRY"},
  {0x8113, "WM_CN_MANAGER_MSG_PROGRESS"},
  {0x8114, "WM_CN_MANAGER_MSG_PROGRESS_FAIL"},
  {0x8115, "WM_CN_MANAGER_MSG_COMPLETED"},
  {0x8116, "WM_CN_MANAGER_MSG_CANCELED"},
  {0x8118, "WM_CN_MANAGER_DISCONNECTED"},
  {0x8120, "WM_CN_MANAGER_TASK_COMPLETED"},
  {0x8121, "WM_CN_MANAGER_NEW_EVENTS"},
  {0x8122, "WM_CN_MANAGER_LIVE_EVENT"},
  {0x8123, "WM_CN_MANAGER_HEART_BEAT"},
  {0x8124, "WM_CN_MANAGER_HEART_BEAT_LOCK"},
  {0x8125, "WM_CN_MANAGER_CONNECTION_LOST"},
  {0x8126, "WM_CN_MANAGER_SESSION_TIMEOUT"},
  {0x8127, "WM_CN_MANAGER_REFRESH_SESSION"},
  {0x8140, "WM_CN_MANAGER_TRANSMIT"},
  {0x8141, "WM_CN_MANAGER_RECEIVE"},
  {0x8142, "WM_CN_MANAGER_WRITE_RESULT"},
};

constexpr uint16_t kNamedPIDs[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006,
                                   0x0007, 0x0008, 0x0009, 0x000A, 0x000C, 0x000D, 0x0010,
                                   0x0011, 0x002D, 0x0072, 0x00A5, 0x0111};

std::array<std::atomic<TPIDResultCodeNamer>, std::size(kNamedPIDs)> gNamers{};

int NamedPIDIndex(uint16_t pid) {
  const auto* it = std::find(std::begin(kNamedPIDs), std::end(kNamedPIDs), pid);
  return it == std::end(kNamedPIDs) ? -1 : static_cast<int>(it - std::begin(kNamedPIDs));
}

const char* Lookup(const TCodeName* begin, const TCodeName* end, uint32_t code) {
  const auto* it = std::find_if(begin, end, [code](const TCodeName& c) { return c.code == code; });
  return it == end ? nullptr : it->name;
}

}  // namespace

uint16_t PIDOfResultCode(uint32_t code) {
  const uint32_t top = code >> 24;
  if (top == 0x02 || top == 0x82) return static_cast<uint16_t>(code >> 8);
  return 0xFFFF;
}

void RegisterPIDResultCodeNamer(uint16_t pid, TPIDResultCodeNamer namer) {
  const int i = NamedPIDIndex(pid);
  if (i >= 0) gNamers[static_cast<size_t>(i)].store(namer);
}

std::string PIDResultCodeToStr(uint32_t code) {
  const int i = NamedPIDIndex(PIDOfResultCode(code));
  if (i < 0) return {};
  const TPIDResultCodeNamer namer = gNamers[static_cast<size_t>(i)].load();
  return namer ? namer(code) : std::string();
}

std::string ResultCodeToStr(uint32_t code) {
  std::string text = PIDResultCodeToStr(code);
  if (!text.empty()) return text;
  if (const char* n = Lookup(std::begin(kCodeNames), std::end(kCodeNames), code)) return n;
  return "E_PID_UNKNOWN_ERROR";
}

std::string ThreadMessageToStr(uint32_t number) {
  if (const char* n = Lookup(std::begin(kThreadMessageNames), std::end(kThreadMessageNames), number)) return n;
  return "UNKNOWN_MESSAGE";
}

uint16_t EncodeDurationWord(uint8_t days, uint8_t hours, uint8_t minutes, uint8_t seconds) {
  constexpr uint32_t kMax = 0x7FFF;
  if (days > 0) return static_cast<uint16_t>(0x8000 + std::min<uint32_t>(days * 1440u + hours * 60u + minutes, kMax));
  return static_cast<uint16_t>(std::min<uint32_t>(hours * 3600u + minutes * 60u + seconds, kMax));
}

}  // namespace netmoor
