// A console-language image (area kind 7) into the flash of a voice console:
// the product's layout and languages are read and shown to the host with
// the file's, only blocks of the chosen languages are written, or the
// product's image is read back into a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/consolelayout.h"
#include "ostrel/firmware/version.h"
#include "ostrel/programming/flashfragment.h"
#include "ostrel/programming/loaderprog.h"
#include "platform/messages.h"

namespace ostrel {

// The audio-version question: wParam = the question's TAudioLayoutList
// (the file's layout, then the product's), lParam 0.
inline constexpr platform::UINT WM_AUDIO_VERSION = 7044;

class TAudioConsoleProg : public TLoaderProg {
 public:
  TAudioConsoleProg(TProgrammingProduct& product, const TVersion& productVersion);
  const char* ClassName() const override { return "TAudioConsoleProg"; }

  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  // Reads the product's layout and language codes and asks the host.
  uint8_t ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // Erases, then (write mode) cuts the image and erases its block runs.
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // Writes the kept packets, or reads the image back into a file.
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;

  // Application version 1.80.0 or later, except product code 0x65.
  bool NewForm();
  // "<date and time>.bin" with every ':' and '/' (and any other character
  // a file name cannot hold) replaced by '_'.
  static std::string ReadBackFileName();

  TVersion FProductVersion;
  uint8_t FReadBack = 0;
  int32_t FImageSize = 0;
  std::unique_ptr<TConsoleLayout> FDeviceLayout;
  std::unique_ptr<TFlashBlockList> FBlocks;
  // The folder a read-back image is saved in (the caller's; never taken
  // from device data); empty is the current folder.
  std::string FReadBackFolder;
  // The path of the last read-back file written.
  std::string FReadBackFile;

 private:
  TConsoleLayout& LayoutOf(int32_t part, int32_t area);
  uint8_t ReadLayout(TConnection* connection, int32_t info, const TConsoleLayout& file);
  uint8_t ReadLanguageCodes(TConnection* connection, int32_t info);
  uint8_t AskHost(TConsoleLayout& file);
  uint8_t WritePackets(TConnection* connection);
  uint8_t ReadBackImage(TConnection* connection);
};

}  // namespace ostrel
