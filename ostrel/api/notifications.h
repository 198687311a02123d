// The window messages the update library sends or posts to its host window.
// The numbers are fixed by the host's window procedure.
#pragma once

#include "ostrel/firmware/gprsconnection.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "platform/messages.h"

namespace ostrel {

using platform::UINT;

inline constexpr UINT WM_PROG_RESULT = 6025;
inline constexpr UINT WM_SCAN_SUCCESS = 6026;
inline constexpr UINT WM_SCAN_STOPPED = 6027;
inline constexpr UINT WM_SCAN_PROGRESS = 6028;
inline constexpr UINT WM_SCAN_FAILURE = 6029;
inline constexpr UINT WM_PROG_LOAD = 6030;
inline constexpr UINT WM_PROG_CONNECT = 6031;
inline constexpr UINT WM_PROG_VERSION = 6032;
inline constexpr UINT WM_PROG_ENTER_PROGRAMMING = 6033;
inline constexpr UINT WM_PROG_SELECT_PART = 6034;
inline constexpr UINT WM_PROG_FORMAT = 6035;
inline constexpr UINT WM_PROG_FORMAT_PART = 6036;
inline constexpr UINT WM_PROG_MODULE_ACCESS = 6037;
inline constexpr UINT WM_PROG_WAIT_FOR_CALL_BACK = 6038;
inline constexpr UINT WM_PROG_VALIDATE_FORMAT = 6039;
inline constexpr UINT WM_PROG_INITIALIZE = 6040;
inline constexpr UINT WM_PROG_INITIALIZE_TOTAL = 6041;
inline constexpr UINT WM_PROG_PROGRAMMING = 6042;
inline constexpr UINT WM_PROG_VALIDATE_PROGRAMMING = 6043;
inline constexpr UINT WM_PROG_EXIT_PROGRAMMING = 6044;
inline constexpr UINT WM_PROG_DISCONNECT = 6045;
inline constexpr UINT WM_PROG_SUCCESS = 6046;
inline constexpr UINT WM_PROG_STOPPED = 6047;
inline constexpr UINT WM_PROG_LOGIN = 6048;
inline constexpr UINT WM_SHOW_PROGRESS = 6049;
inline constexpr UINT WM_PROG_LAN_LIST = 6144;
inline constexpr UINT WM_PROG_LANGUAGE_SET = 6145;
inline constexpr UINT WM_TIME_START = 6524;
inline constexpr UINT WM_TIME = 6525;
inline constexpr UINT WM_TIME_STOP = 6526;
inline constexpr UINT WM_LOGIN = 6624;
inline constexpr UINT WM_MODULE_LIST_RETREIVAL_SUCCESS = 6625;
inline constexpr UINT WM_MODULE_LIST_RETREIVAL_FAILURE = 6626;
inline constexpr UINT WM_MODULE_LIST_RETREIVAL_STOPPED = 6627;
inline constexpr UINT WM_LOGIN_SUCCESSFULL = 6628;
inline constexpr UINT WM_INCOMING_TCP_CONNECTION_START_UPGRADE = 6629;
inline constexpr UINT WM_SOCKET_CLOSED = 6630;
inline constexpr UINT WM_IP_MODULE_LOCATE_COMPLETED = 6674;
inline constexpr UINT WM_GPRS_CALL_BACK_REQUESTED = 6729;
inline constexpr UINT WM_MODULE_LIST_RETREIVAL_TICK = 6824;
inline constexpr UINT WM_MODULE_LIST_RETREIVAL_CONTINUE = 6825;
inline constexpr UINT WM_GPRS_SCAN_REQUESTED = 6925;
inline constexpr UINT WM_GPRS_PROG_REQUESTED = 6926;
// WM_QUILLON_RETRIEVING_DATA_TO_SEND (6724) is in gprsconnection.h,
// WM_OPEN_SERIAL_PORT (7024) in hostwindow.h and WM_AUDIO_VERSION (7044) in
// programming/audioconsoleprog.h, beside their senders.
inline constexpr UINT WM_SCAN_MULTI_SUCCESS = 7034;
inline constexpr UINT WM_SCAN_MULTI_FAILURE = 7035;
inline constexpr UINT WM_SCAN_MULTI_STOPPED = 7036;
inline constexpr UINT WM_SCAN_MULTI_PROGRESS = 7037;
inline constexpr UINT WM_PUBLIC_IP_ADDRESS_RETRIEVED = 7124;

// How long a sender waits for the host to handle a sent notification.
inline constexpr uint32_t kNotifyTimeoutMs = 1000;

}  // namespace ostrel
