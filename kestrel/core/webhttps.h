// A web request over https with certificate and host-name checks, reported
// to a window as TWeb reports its request jobs (start with the attempts and
// seconds, begin, result with the status byte, end), so a window drives both
// alike. The answer comes as the HTTP text the request jobs give: a status
// line, the body's Content-Length, the blank line and the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kestrel/core/webthreads.h"
#include "platform/thread.h"

namespace kestrel {

class TWebHttpsGet final : public platform::TThread {
 public:
  // firstMessage: the job's start message (WM_WEB_REQUEST_START or
  // WM_WEB_STREAM_START); the answer stays the caller's until the result.
  TWebHttpsGet(platform::HWND window, UINT firstMessage, std::string url, std::string caFile,
               TMemoryStreamWeb* answer, int32_t attempts, int32_t seconds);
  ~TWebHttpsGet() override;
  void Cancel() { FCancel.store(true); }

 protected:
  void Execute() override;

 private:
  const platform::HWND FWindow;
  const UINT FFirst;
  const std::string FUrl, FCaFile;
  TMemoryStreamWeb* const FAnswer;
  const int32_t FAttempts, FSeconds;
  std::atomic<bool> FCancel{false};
};

}  // namespace kestrel
