// Exceptions of the platform layer. Every failure inside a deliverable is one of
// these, carrying its message text (texts are part of the contract).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

#define PLATFORM_EXCEPTION(Name, Base) \
  class Name : public Base {           \
   public:                             \
    using Base::Base;                  \
  }

PLATFORM_EXCEPTION(EStreamError, Exception);
PLATFORM_EXCEPTION(EFilerError, EStreamError);
PLATFORM_EXCEPTION(EReadError, EFilerError);
PLATFORM_EXCEPTION(EWriteError, EFilerError);
PLATFORM_EXCEPTION(EFOpenError, EStreamError);
PLATFORM_EXCEPTION(EFCreateError, EStreamError);
PLATFORM_EXCEPTION(EConvertError, Exception);
PLATFORM_EXCEPTION(EListError, Exception);
PLATFORM_EXCEPTION(EOutOfMemory, Exception);
PLATFORM_EXCEPTION(EIniFileException, Exception);

#undef PLATFORM_EXCEPTION

// An operating-system failure with its error number.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int32_t code) : Exception(std::move(message)), FErrorCode(code) {}
  int32_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  int32_t FErrorCode;
};

}  // namespace platform
