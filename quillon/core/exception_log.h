// The exception log: every exception that the library's own handlers catch is
// described (type, message, code, flags, call stack) on the debug output and
// appended to "Exception.log" beside the host program, which is emptied when
// the library loads. A numbered copy of the library ("Quillon2") keeps its own
// file ("Exception2.log"), so side-by-side copies never empty each other's.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quillon {

// Code and flags reported for a C++ exception object.
inline constexpr uint32_t CppExceptionCode = 0xE06D7363u;
inline constexpr uint32_t ExceptionNonContinuable = 1;

// "Exception.log", or "Exception<n>.log" when the library's file name (without
// folder and extension) ends in the number n.
std::string ExceptionLogFileName(std::string_view libraryFileName);
// Set-up at load: the path is hostFolder + the file name; the file is created
// empty. False (entries then go to the debug output only) when it cannot be.
bool ExceptionLogSetup(const std::string& hostFolder, std::string_view libraryFileName);
std::string ExceptionLogPath();
bool ExceptionLogFileEnabled();

// The entry text for an exception (lines end with CR LF).
std::string ExceptionEntryText(std::exception_ptr e, int skipFrames = 0);
// Records the exception being handled (call it inside a catch block). Never
// raises.
void LogCaughtException(std::exception_ptr e = std::current_exception()) noexcept;
// The message of an exception object ("unknown exception" for a non-standard one).
std::string ExceptionMessage(std::exception_ptr e);

// The library's catch helper: runs body; an exception is recorded in the
// exception log and in the communication log as "** EXCEPTION (QuillonNo = %d):
// <where>: <message>", and onError is returned instead.
template <class R, class F>
R KvGuard(std::string_view where, int32_t quillonNo, R onError, F&& body) noexcept;
template <class F>
void KvGuard(std::string_view where, int32_t quillonNo, F&& body) noexcept;

void KvGuardReport(std::string_view where, int32_t quillonNo, std::exception_ptr e) noexcept;

template <class R, class F>
R KvGuard(std::string_view where, int32_t quillonNo, R onError, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    KvGuardReport(where, quillonNo, std::current_exception());
    return onError;
  }
}

template <class F>
void KvGuard(std::string_view where, int32_t quillonNo, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    KvGuardReport(where, quillonNo, std::current_exception());
  }
}

}  // namespace quillon
