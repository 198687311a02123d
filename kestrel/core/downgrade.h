// The authorized downgrade's exchanges with the maker's web site: the
// settings (web address, query key, chart document), the three stage
// requests with their enciphered queries, the answers' reading, the stage-2
// pairs and server path, and the compatibility chart's landing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class TCustomIniFile;
}

namespace kestrel {

// Section and keys of the web-site settings.
inline constexpr std::string_view kWebServerSection = "WebServer";
inline constexpr std::string_view kWebAddressKey = "Address";
inline constexpr std::string_view kWebQueryKeyKey = "QueryKey";
inline constexpr std::string_view kWebChartPathKey = "ChartPath";
inline constexpr std::string_view kWebCaFileKey = "CaFile";

// Their built-in values.
inline constexpr std::string_view kDefaultWebAddress = "https://www.corvane.com";
inline constexpr std::string_view kDefaultQueryKeyText = "{4C7E31A8-52D0-4E6B-A913-7B28F0C64D19}";
inline constexpr std::string_view kDefaultChartPath = "/KestrelDowngrade/CompatibilityChart.pdf";

// The chart's fixed name in the program's data folder.
inline constexpr std::string_view kChartFileName = "CompatibilityChart.pdf";

struct TDowngradeSettings {
  std::string Address;  // "http://host[:port]" or "https://host[:port]"
  std::string Host;
  int Port = 80;
  bool Secure = false;  // https: certificate and host-name checks
  std::string KeyText;
  std::string ChartPath;
  std::string CaFile;  // trusted roots for https; empty: the system's
};

// Scheme, host and port of the address; false (settings unchanged) when it is
// not an http:// or https:// address with a host.
bool SetWebAddress(TDowngradeSettings& settings, std::string_view address);
TDowngradeSettings DefaultDowngradeSettings();
// Each missing or unusable key takes its built-in value.
TDowngradeSettings ReadDowngradeSettings(platform::TCustomIniFile& settings);

// Stages of the flow.
inline constexpr int32_t kStageLogin = 0;
inline constexpr int32_t kStageSerial = 1;
inline constexpr int32_t kStageGenerate = 2;
inline constexpr int32_t kStageDownload = 3;

// "qs=" and the enciphered text.
std::string MakeQueryString(std::string_view text, std::string_view keyText);
// The query of a stage: the enciphered login (stage 0), with the serial number
// (1), and the version (2); stages 1 and 2 add the serial number in plain
// (percent-encoded, so it cannot leave its parameter).
std::string DowngradeQuery(int32_t stage, const std::string& user, const std::string& password,
                           const std::string& serial, const std::string& version, std::string_view keyText);
// The stage's page on the web site ("" for another stage).
std::string_view DowngradePage(int32_t stage);
// The plain HTTP/1.1 request of a stage.
std::string DowngradeRequestText(int32_t stage, const std::string& query, const std::string& host, int port);
// The chart's request.
std::string ChartRequestText(const std::string& path, const std::string& host, int port);

// Reading an answer: its body and status code.
enum class TWebAnswer { Ok, BadStatus, Malformed };
TWebAnswer ParseWebAnswer(const std::string& answer, std::string& body, int32_t& status);

// The first two pairs' values of a stage-2 body; false when there are not two.
bool TakeAnswerPairs(std::string body, std::string& first, std::string& second);
// The second value as the file's path on the FTP server: '/' becomes '\' and
// every "\Download\" goes.
std::string DowngradeServerPath(std::string value);

// -1 without a blank; else the characters after the first blank up to the
// next blank or the end, as a number (-1 when they are not one).
int32_t ReadNumberAfterBlank(std::string_view line);
// The chart document's bytes of an answer of status 200 that carries them
// whole; false otherwise.
bool ExtractChart(const std::string& answer, std::string& document);
// The bytes are a document of the chart's type (PDF).
bool IsChartDocument(std::string_view bytes);

}  // namespace kestrel
