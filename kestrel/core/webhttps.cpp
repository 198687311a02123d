#include "kestrel/core/webhttps.h"

#include "platform/https_client.h"
#include "platform/sysutils.h"

namespace kestrel {

TWebHttpsGet::TWebHttpsGet(platform::HWND window, UINT firstMessage, std::string url, std::string caFile,
                           TMemoryStreamWeb* answer, int32_t attempts, int32_t seconds)
    : FWindow(window),
      FFirst(firstMessage),
      FUrl(std::move(url)),
      FCaFile(std::move(caFile)),
      FAnswer(answer),
      FAttempts(attempts < 1 ? 1 : attempts),
      FSeconds(seconds < 1 ? 1 : seconds) {}

TWebHttpsGet::~TWebHttpsGet() {
  Cancel();
  if (Started() && !Finished()) WaitFor();
}

void TWebHttpsGet::Execute() {
  platform::PostMessage(FWindow, FFirst, static_cast<platform::WPARAM>(FAttempts), FSeconds);
  platform::PostMessage(FWindow, FFirst + 1, 0, 0);
  uint8_t status = kWebTimedOut;
  std::string text;
  for (int32_t attempt = 1; attempt <= FAttempts && status != kWebSuccess; ++attempt) {
    platform::PostMessage(FWindow, FFirst + 2, static_cast<platform::WPARAM>(attempt), FSeconds);
    platform::THttpRequest request;
    request.Url = FUrl;
    request.TimeoutMs = static_cast<uint32_t>(FSeconds) * 1000u;
    request.CaFile = FCaFile;
    request.MaxBodyBytes = TWeb::MaxAnswerBytes;
    request.Cancel = &FCancel;
    platform::THttpResponse response;
    const platform::THttpResult r = platform::HttpGet(request, response);
    if (r == platform::THttpResult::Cancelled || FCancel.load()) {
      status = kWebCancelled;
      break;
    }
    if (r == platform::THttpResult::Ok) {
      status = kWebSuccess;
      text = platform::Format("HTTP/1.1 %d \r\nContent-Length: %d\r\n\r\n", static_cast<int>(response.Status),
                              static_cast<int>(response.Body.size())) +
             response.Body;
    } else if (r == platform::THttpResult::BadUrl) {
      break;
    }
  }
  if (FAnswer && status == kWebSuccess) FAnswer->SetText(text);
  platform::PostMessage(FWindow, FFirst + 3, status, 0);
  platform::PostMessage(FWindow, FFirst + 4, 0, 0);
}

}  // namespace kestrel
