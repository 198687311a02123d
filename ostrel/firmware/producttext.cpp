#include "ostrel/firmware/producttext.h"

#include <cctype>

#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/messages.h"

namespace ostrel {

std::string GetProductName(uint8_t productCode, bool alternative) {
  switch (productCode) {
    case 22: return "KELB5";
    case 34: return "KLX72";
    case 35: return "KLX538";
    case 36: return "TQ7310";
    case 44: return alternative ? "VEB63D" : "VEB41";
    case 51: return "KLX72 Low cost";
    case 53: return "JOVYLD9";
    case 56: return "VEB63";
    case 72: return "VRG461";
    case 73: return "OW374";
    case 89: return "KLX72 M16C65";
    case 90: return "KLX538 M16C65";
    default: break;
  }
  if (productCode <= 73) return std::string();
  return "This product has no name.";
}

void GetProcessDescription(uint8_t productCode, int32_t partIndex, uint8_t stage, std::string& text,
                           bool bootFlag) {
  text = GetProductName(productCode, false);
  if (productCode > 73) {
    text = "This product has no description.";
    return;
  }
  if (productCode == 22) {
    switch (stage) {
      case 0: text.clear(); break;
      case 1: text = " Loading audio file"; break;
      case 2: text = " Connecting to " + text; break;
      case 3: text = " Erasing flash memory"; break;
      case 6: text = " Writing audio file to flash memory"; break;
      case 7: text = " Validating file integrity"; break;
      default: break;
    }
    return;
  }
  if (productCode == 36) {
    static const char* const withBoot[] = {"Boot Firmware", "RF Application", "Firmware"};
    static const char* const withoutBoot[] = {"RF Application", "Firmware"};
    if (bootFlag && partIndex >= 0 && partIndex < 3) text += std::string(" ") + withBoot[partIndex];
    if (!bootFlag && partIndex >= 0 && partIndex < 2) text += std::string(" ") + withoutBoot[partIndex];
    return;
  }
  text += std::string(" ") + "Firmware";
}

void SendProcessDescription(const std::string& text) {
  const platform::UINT msg = platform::RegisterWindowMessage("ProcessDescription");
  const platform::HWND wnd = platform::FindWindow("", "Progress");
  if (wnd == 0 || msg == 0) return;
  platform::SendMessage(wnd, msg, reinterpret_cast<platform::WPARAM>(text.c_str()), 0);
}

namespace {

std::string UpperExtension(std::string_view fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  std::string ext(file.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

bool IsCUFFile(std::string_view fileName) { return UpperExtension(fileName) == ".CUF"; }
bool IsCEFFile(std::string_view fileName) { return UpperExtension(fileName) == ".CEF"; }
bool IsWAVFile(std::string_view fileName) { return UpperExtension(fileName) == ".WAV"; }
bool IsBINFile(std::string_view fileName) { return UpperExtension(fileName) == ".BIN"; }
bool IsAudioFile(std::string_view fileName) { return IsWAVFile(fileName) || IsBINFile(fileName); }

std::string ByteToHex(uint8_t value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[value >> 4], digits[value & 0x0F]};
}

void DebugOutput(std::string_view text) { platform::OutputDebugString(text); }

std::string DebugTimeLine(double dateTime, std::string_view text) {
  std::string line = "[" + platform::FormatDateTime("hh:nn:ss:zzz", dateTime) + "]  ";
  line += " - ";
  line += text;
  return line;
}

void DebugOutputTime(std::string_view text) { DebugOutput(DebugTimeLine(platform::Now(), text)); }

}  // namespace ostrel
