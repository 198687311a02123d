// Netmoor's 32-bit result codes (bit 31 set = failure), their names, and the
// names of the thread messages posted to a client's owner thread.
#pragma once

#include <cstdint>
#include <string>

namespace netmoor {

// S_OK, S_FALSE, E_FAIL, E_UNEXPECTED, E_INVALIDARG, E_ACCESSDENIED are in
// platform/hresult.h; E_ABORT is 0x80004004.

inline constexpr uint32_t S_CN_STACK_MORE_DATA = 0x04FF0401u;
inline constexpr uint32_t S_CN_STACK_MORE_BATCH = 0x04FF0402u;
inline constexpr uint32_t S_CN_STACK_BATCH_COMPLETE = 0x04FF0403u;
inline constexpr uint32_t S_CN_STACK_LIVE_EVENT = 0x04FF0404u;
inline constexpr uint32_t S_CN_STACK_SYS_DIAG_DUMP = 0x04FF0405u;
inline constexpr uint32_t S_CN_STACK_FORCE_WAIT_RETRY = 0x04FF0406u;
inline constexpr uint32_t S_CN_STACK_ACK_RECEIVED = 0x04FF0407u;
inline constexpr uint32_t S_CN_STACK_PUSH_RECEIVED = 0x04FF0408u;
inline constexpr uint32_t S_CN_STACK_BUSY_RECEIVED = 0x04FF0409u;
inline constexpr uint32_t S_CN_STACK_PANEL_RETRY = 0x04FF040Au;
inline constexpr uint32_t S_CN_STACK_EXPECT_NO_ANSWER = 0x04FF040Bu;
inline constexpr uint32_t S_CN_STACK_MESSAGE_FOUND = 0x04FF0410u;
inline constexpr uint32_t S_CN_STACK_MESSAGE_COMPLETED = 0x04FF0411u;
inline constexpr uint32_t S_CN_STACK_RESET_RETRY_TIMEOUT = 0x04FF0412u;
inline constexpr uint32_t E_CN_STACK_INVALID_FRAME = 0x81000001u;
inline constexpr uint32_t E_CN_PACK_FAIL = 0x81000002u;
inline constexpr uint32_t E_CN_UNPACK_FAIL = 0x81000003u;
inline constexpr uint32_t E_CN_STACK_INVALID_COMMAND = 0x81000004u;
inline constexpr uint32_t E_CN_UNKNOWN_PID = 0x81000005u;
inline constexpr uint32_t E_CN_STACK_INVALID_CRC = 0x81000006u;
inline constexpr uint32_t E_CN_BUFFER_OVERFLOW = 0x81000007u;
inline constexpr uint32_t E_CN_INVALID_SOURCE = 0x81000008u;
inline constexpr uint32_t E_CN_INVALID_DESTINATION = 0x81000009u;
inline constexpr uint32_t E_CN_INVALID_SESSION = 0x8100000Au;
inline constexpr uint32_t E_CN_ACCESS_DENIED = 0x8100000Bu;
inline constexpr uint32_t E_CN_INVALID_PROPERTY = 0x8100000Cu;
inline constexpr uint32_t E_CN_UNPACK_ECHOERROR = 0x8100000Du;
inline constexpr uint32_t E_CN_TASK_NOTFOUND = 0x8100000Eu;
inline constexpr uint32_t E_CN_STACK_INVALID_LENGTH = 0x8100000Fu;
inline constexpr uint32_t E_CN_STACK_UNEXPECTED_COMMAND = 0x81000010u;
inline constexpr uint32_t E_CN_MSG_CANCELLED = 0x81000020u;
inline constexpr uint32_t E_CN_MSG_TOO_MANY_RETRIES = 0x81000021u;
inline constexpr uint32_t E_CN_INVALID_MESSAGE = 0x81000022u;
inline constexpr uint32_t E_CN_MESSAGE_NOT_FOUND = 0x81000023u;
inline constexpr uint32_t E_CN_QUEUE_EMPTY = 0x81000024u;
inline constexpr uint32_t E_CN_NK730_NOT_CONNECTED = 0x81000040u;
inline constexpr uint32_t E_CN_NK730_CONNECT_FAILED = 0x81000041u;
inline constexpr uint32_t E_CN_NK730_DISCONNECTING = 0x81000042u;
inline constexpr uint32_t E_CN_NK730_CONNECTING = 0x81000043u;
inline constexpr uint32_t E_CN_NK730_UNSUPPORTED_REQUEST = 0x81000044u;
inline constexpr uint32_t E_CN_NK730_BOOT_IP_ERR = 0x81000045u;
inline constexpr uint32_t E_NK730_BAD_RESULT = 0x83000001u;
inline constexpr uint32_t E_NK730_WEB_PAGE_IN_USE = 0x83000002u;
inline constexpr uint32_t E_NK730_BAD_USERNAME = 0x83000003u;
inline constexpr uint32_t E_NK730_BAD_PASSWORD = 0x83000004u;
inline constexpr uint32_t E_NK730_TESSARY_IN_USE = 0x83000005u;
inline constexpr uint32_t E_NK730_COMMAND_TIMEOUT = 0x83000006u;
inline constexpr uint32_t E_NK730_PACKET_FORMAT = 0x83000007u;
inline constexpr uint32_t E_NK730_PACKET_LENGTH = 0x83000008u;
inline constexpr uint32_t E_NK730_PACKET_STARTBYTE = 0x83000009u;
inline constexpr uint32_t E_NK730_PACKET_DESTINATION = 0x8300000Au;
inline constexpr uint32_t E_NK730_PACKET_WRONG_COMMAND = 0x8300000Bu;
inline constexpr uint32_t E_NK730_USE_CONNECT_EX = 0x8300000Cu;
inline constexpr uint32_t E_NK730_DATA_LENGTH = 0x8300000Du;
inline constexpr uint32_t E_NK730_ACQUIRE_REFUSED = 0x8300000Eu;
inline constexpr uint32_t E_NK730_IPDUMP_ALREADY = 0x83000010u;
inline constexpr uint32_t E_NK730_IPDUMP_TOO_MANY = 0x83000011u;
inline constexpr uint32_t E_NK730_IPDUMP_NO_RIGHTS = 0x83000012u;
inline constexpr uint32_t E_NK730_IPDUMP_INVALID_TYPE = 0x83000013u;
inline constexpr uint32_t E_NK730_IPDUMP_CANNOT_SOCK = 0x83000014u;
inline constexpr uint32_t E_CN_DNS_INVALID_SITE = 0x84FF0101u;
inline constexpr uint32_t E_CN_DNS_INVALID_PASSWORD = 0x84FF0102u;
inline constexpr uint32_t E_CN_DNS_REGISTER_FAILED = 0x84FF0103u;
inline constexpr uint32_t E_CN_DNS_INVALID_PANELSN = 0x84FF0106u;
inline constexpr uint32_t E_CN_THREAD_TERMINATED = 0x84FF0201u;
inline constexpr uint32_t E_CN_THREAD_TIMEOUT = 0x84FF0202u;
inline constexpr uint32_t E_CN_CHNL_NOT_CONNECTED = 0x85000000u;
inline constexpr uint32_t E_CN_CHNL_CONNECT_FAILED = 0x85000001u;
inline constexpr uint32_t E_CN_CHNL_DISCONNECTING = 0x85000002u;
inline constexpr uint32_t E_CN_CHNL_CONNECTING = 0x85000003u;
inline constexpr uint32_t E_CN_CHNL_WRITE_FAILED = 0x85000004u;
inline constexpr uint32_t E_CN_CHNL_READ_FAILED = 0x85000005u;
inline constexpr uint32_t E_CN_CHNL_RAW_TIMEOUT = 0x85000006u;

// Thread messages (first parameter: the ManagerID).
inline constexpr uint32_t WM_CN_MANAGER_CREATE = 0x8100;
inline constexpr uint32_t WM_CN_MANAGER_DESTROY = 0x8101;
inline constexpr uint32_t WM_CN_MANAGER_ERROR = 0x8102;
inline constexpr uint32_t WM_CN_MANAGER_MSG_QUEUED = 0x8110;
inline constexpr uint32_t WM_CN_MANAGER_MSG_STARTED = 0x8111;
inline constexpr uint32_t WM_CN_MANAGER_MSG_RETRY = 0x8112;
inline constexpr uint32_t WM_CN_MANAGER_MSG_PROGRESS = 0x8113;
inline constexpr uint32_t WM_CN_MANAGER_MSG_PROGRESS_FAIL = 0x8114;
inline constexpr uint32_t WM_CN_MANAGER_MSG_COMPLETED = 0x8115;
inline constexpr uint32_t WM_CN_MANAGER_MSG_CANCELED = 0x8116;
inline constexpr uint32_t WM_CN_MANAGER_DISCONNECTED = 0x8118;
inline constexpr uint32_t WM_CN_MANAGER_TASK_COMPLETED = 0x8120;
inline constexpr uint32_t WM_CN_MANAGER_NEW_EVENTS = 0x8121;
inline constexpr uint32_t WM_CN_MANAGER_LIVE_EVENT = 0x8122;
inline constexpr uint32_t WM_CN_MANAGER_HEART_BEAT = 0x8123;
inline constexpr uint32_t WM_CN_MANAGER_HEART_BEAT_LOCK = 0x8124;
inline constexpr uint32_t WM_CN_MANAGER_CONNECTION_LOST = 0x8125;
inline constexpr uint32_t WM_CN_MANAGER_SESSION_TIMEOUT = 0x8126;
inline constexpr uint32_t WM_CN_MANAGER_REFRESH_SESSION = 0x8127;
inline constexpr uint32_t WM_CN_MANAGER_TRANSMIT = 0x8140;
inline constexpr uint32_t WM_CN_MANAGER_RECEIVE = 0x8141;
inline constexpr uint32_t WM_CN_MANAGER_WRITE_RESULT = 0x8142;

// Name of a code: the PID family's name for a device answer code, else the
// library's own name, else "E_PID_UNKNOWN_ERROR".
std::string ResultCodeToStr(uint32_t code);
// The family's name for a device answer code; empty when it has none.
std::string PIDResultCodeToStr(uint32_t code);
// Bits 8..23 for a device answer code (top byte 0x02 or 0x82), else 0xFFFF.
uint16_t PIDOfResultCode(uint32_t code);
// Name of a thread message, "UNKNOWN_MESSAGE" for any other number.
std::string ThreadMessageToStr(uint32_t number);

// Names the answer codes of one PID family (empty text when it has none).
using TPIDResultCodeNamer = std::string (*)(uint32_t code);
// A family registers its namer once; only the PIDs that have families with
// names (0000-000A, 000C, 000D, 0010, 0011, 002D, 0072, 00A5, 0111) are asked.
void RegisterPIDResultCodeNamer(uint16_t pid, TPIDResultCodeNamer namer);

// Days > 0: 0x8000 + minutes (Days*1440 + Hours*60 + Minutes), else seconds
// (Hours*3600 + Minutes*60 + Seconds). Each count saturates at 0x7FFF, so
// a seconds count never reaches bit 15 and is never taken for minutes.
uint16_t EncodeDurationWord(uint8_t days, uint8_t hours, uint8_t minutes, uint8_t seconds);

}  // namespace netmoor
