#include "kestrel/core/downgrade.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "kestrel/core/webencryption.h"
#include "platform/https_client.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "platform/text.h"

namespace kestrel {

namespace {

// Numbers of the answers are read from fields of at most this many characters.
constexpr size_t kMaxNumberField = 32;

bool ReadNumber(std::string_view field, int64_t& value) {
  if (field.empty() || field.size() > kMaxNumberField) return false;
  const auto* end = field.data() + field.size();
  const auto r = std::from_chars(field.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

bool SetWebAddress(TDowngradeSettings& settings, std::string_view address) {
  platform::TUrlParts parts;
  if (!platform::ParseUrl(address, parts) || parts.Host.empty()) return false;
  if (parts.Scheme != "http" && parts.Scheme != "https") return false;
  if (platform::HasControlCharacters(parts.Host)) return false;
  settings.Address = std::string(address);
  settings.Host = parts.Host;
  settings.Secure = parts.Scheme == "https";
  settings.Port = parts.Port > 0 ? parts.Port : (settings.Secure ? 443 : 80);
  return true;
}

TDowngradeSettings DefaultDowngradeSettings() {
  TDowngradeSettings s;
  SetWebAddress(s, kDefaultWebAddress);
  s.KeyText = kDefaultQueryKeyText;
  s.ChartPath = kDefaultChartPath;
  return s;
}

TDowngradeSettings ReadDowngradeSettings(platform::TCustomIniFile& ini) {
  TDowngradeSettings s = DefaultDowngradeSettings();
  SetWebAddress(s, ini.ReadString(kWebServerSection, kWebAddressKey, kDefaultWebAddress));
  const std::string key = ini.ReadString(kWebServerSection, kWebQueryKeyKey, kDefaultQueryKeyText);
  try {
    WebKeyFromText(key);
    s.KeyText = key;
  } catch (const std::exception&) {
    // An unusable key keeps the built-in one.
  }
  const std::string chart = ini.ReadString(kWebServerSection, kWebChartPathKey, kDefaultChartPath);
  if (!chart.empty() && chart[0] == '/' && !platform::HasControlCharacters(chart) &&
      chart.find(' ') == std::string::npos)
    s.ChartPath = chart;
  s.CaFile = ini.ReadString(kWebServerSection, kWebCaFileKey, "");
  return s;
}

std::string MakeQueryString(std::string_view text, std::string_view keyText) {
  const std::u16string hex = WebCryptText(platform::Cp1252ToUtf16(text), keyText, true);
  return "qs=" + std::string(hex.begin(), hex.end());
}

std::string DowngradeQuery(int32_t stage, const std::string& user, const std::string& password,
                           const std::string& serial, const std::string& version, std::string_view keyText) {
  switch (stage) {
    case kStageLogin:
      return MakeQueryString(platform::Format("login=%s&password=%s", user.c_str(), password.c_str()), keyText);
    case kStageSerial:
      return MakeQueryString(
                 platform::Format("login=%s&password=%s&sn=%s", user.c_str(), password.c_str(), serial.c_str()),
                 keyText) +
             "&sn=" + platform::PercentEncode(serial);
    case kStageGenerate:
      return MakeQueryString(platform::Format("login=%s&password=%s&sn=%s&v=%s", user.c_str(), password.c_str(),
                                              serial.c_str(), version.c_str()),
                             keyText) +
             "&sn=" + platform::PercentEncode(serial);
    default:
      return "";
  }
}

std::string_view DowngradePage(int32_t stage) {
  switch (stage) {
    case kStageLogin: return "/KestrelDowngrade/Validating_Login.asp";
    case kStageSerial: return "/KestrelDowngrade/Verifying_SerialNumber.asp";
    case kStageGenerate: return "/KestrelDowngrade/Generating_File.asp";
    default: return "";
  }
}

std::string DowngradeRequestText(int32_t stage, const std::string& query, const std::string& host, int port) {
  return ChartRequestText(std::string(DowngradePage(stage)) + "?" + query, host, port);
}

std::string ChartRequestText(const std::string& path, const std::string& host, int port) {
  return platform::Format(
      "GET %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\nUser-Agent: Kestrel\r\n\r\n",
      path.c_str(), host.c_str(), port);
}

TWebAnswer ParseWebAnswer(const std::string& answer, std::string& body, int32_t& status) {
  body.clear();
  status = 0;
  const size_t blank = answer.find(' ');
  if (blank == std::string::npos) return TWebAnswer::Malformed;
  size_t end = answer.find_first_of(" \r\n", blank + 1);
  if (end == std::string::npos) end = answer.size();
  int64_t code = 0;
  if (!ReadNumber(std::string_view(answer).substr(blank + 1, end - blank - 1), code) || code < 0 || code > 999)
    return TWebAnswer::Malformed;
  status = static_cast<int32_t>(code);
  if (code != 200) return TWebAnswer::BadStatus;
  static constexpr std::string_view kLength = "Content-Length: ";
  const size_t header = answer.find(kLength);
  const size_t split = answer.find("\r\n\r\n");
  if (header == std::string::npos || split == std::string::npos) return TWebAnswer::Malformed;
  const size_t from = header + kLength.size();
  const size_t cr = answer.find('\r', from);
  if (cr == std::string::npos) return TWebAnswer::Malformed;
  int64_t length = 0;
  if (!ReadNumber(std::string_view(answer).substr(from, cr - from), length) || length < 0)
    return TWebAnswer::Malformed;
  body = answer.substr(split + 4);
  if (static_cast<int64_t>(body.size()) != length) {
    body.clear();
    return TWebAnswer::Malformed;
  }
  return TWebAnswer::Ok;
}

bool TakeAnswerPairs(std::string body, std::string& first, std::string& second) {
  if (body.empty() || body.back() != '&') body += '&';
  std::string values[2];
  int taken = 0;
  while (taken < 2) {
    const size_t amp = body.find('&');
    if (amp == std::string::npos) break;
    std::string piece = body.substr(0, amp);
    body.erase(0, amp + 1);
    // Each occurrence of the taken piece (with its "&") leaves the rest.
    const std::string whole = piece + "&";
    for (size_t at = body.find(whole); at != std::string::npos; at = body.find(whole, at)) body.erase(at, whole.size());
    const size_t eq = piece.find('=');
    if (eq == std::string::npos) break;
    values[taken++] = piece.substr(eq + 1);
  }
  if (taken < 2) return false;
  first = values[0];
  second = values[1];
  return true;
}

std::string DowngradeServerPath(std::string value) {
  std::replace(value.begin(), value.end(), '/', '\\');
  static constexpr std::string_view kDownload = "\\Download\\";
  for (size_t at = value.find(kDownload); at != std::string::npos; at = value.find(kDownload))
    value.erase(at, kDownload.size());
  return value;
}

int32_t ReadNumberAfterBlank(std::string_view line) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return -1;
  size_t end = line.find(' ', blank + 1);
  if (end == std::string_view::npos) end = line.size();
  std::string_view field = line.substr(blank + 1, end - blank - 1);
  while (!field.empty() && (field.back() == '\r' || field.back() == '\n')) field.remove_suffix(1);
  int64_t value = 0;
  if (!ReadNumber(field, value) || value > INT32_MAX || value < INT32_MIN) return -1;
  return static_cast<int32_t>(value);
}

bool ExtractChart(const std::string& answer, std::string& document) {
  document.clear();
  const size_t split = answer.find("\r\n\r\n");
  if (split == std::string::npos) return false;
  const std::string_view head = std::string_view(answer).substr(0, split);
  const size_t firstEnd = head.find("\r\n");
  if (ReadNumberAfterBlank(head.substr(0, firstEnd)) != 200) return false;
  // The last header line naming the length, in any case.
  int32_t length = -1;
  size_t at = 0;
  while (at <= head.size()) {
    size_t next = head.find("\r\n", at);
    if (next == std::string_view::npos) next = head.size();
    const std::string_view line = head.substr(at, next - at);
    if (Upper(line).find("CONTENT-LENGTH") != std::string::npos) length = ReadNumberAfterBlank(line);
    at = next + 2;
  }
  if (length < 0 || answer.size() - split - 4 < static_cast<size_t>(length)) return false;
  document = answer.substr(split + 4, static_cast<size_t>(length));
  return true;
}

bool IsChartDocument(std::string_view bytes) { return bytes.starts_with("%PDF-"); }

}  // namespace kestrel
