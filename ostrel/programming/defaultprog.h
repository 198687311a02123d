// Default-value programming: the tables of a default-value area written into
// a device's memory through a legacy uploader (the KLX or TQ/LW panel upload
// protocol, or the bus-module frames).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ostrel/firmware/filecsv.h"
#include "ostrel/firmware/programming.h"
#include "ostrel/programming/bootproduct.h"

namespace ostrel {

class TAreaDefault;

// Result of a module transfer outside the area or above the packet size.
inline constexpr uint8_t resOutsideArea = 107;

// The legacy uploader: memory reads and writes through the product's
// buffers and the current connection. Each operation returns a result byte.
class TPravik {
 public:
  explicit TPravik(TProgrammingProduct& product, int32_t blockSize);
  virtual ~TPravik() = default;
  TPravik(const TPravik&) = delete;
  TPravik& operator=(const TPravik&) = delete;

  virtual uint8_t Connect() = 0;
  virtual uint8_t Login() = 0;
  virtual uint8_t Disconnect() = 0;
  virtual uint8_t ReadMemory(uint8_t* destination, uint32_t address, int32_t count) = 0;
  virtual uint8_t WriteMemory(const uint8_t* source, uint32_t address, int32_t count) = 0;

  TProgrammingProduct* FProduct;
  int32_t FPartIndex = 0;
  int32_t FAreaIndex = 0;
  int32_t FBlockSize;
  uint8_t FIdentByte = 0;
  uint16_t FIdentWord = 0;
  std::array<uint8_t, 3> FVersionBytes{};
  uint16_t FPcPassword = 0;

 protected:
  // The exchange rule of the panel uploaders: up to 10 attempts, ending at
  // 2 or 6, after the second time-out on a direct link, 100 ms after a bad
  // reply. nibble (when not negative) is the reply's expected high nibble of
  // byte 0 inside the loop; onEveryMedium tests it on a direct link too.
  uint8_t Exchange(uint8_t type, uint8_t command, int32_t timeoutMs, int32_t retries, int nibble,
                   bool onEveryMedium);
  // Sum check by the length in reply byte 1, and the high nibble of byte 0.
  bool ReplyByLength(int nibble);
  // Sum check over 37 bytes, and the high nibble of byte 0.
  bool Reply37(int nibble);
};

// The KLX upload protocol: 64-byte transfers, addresses up to 0x3FFFF.
class TPravikKLX : public TPravik {
 public:
  explicit TPravikKLX(TProgrammingProduct& product);
  uint8_t Connect() override;
  uint8_t Login() override;
  uint8_t Disconnect() override;
  uint8_t ReadMemory(uint8_t* destination, uint32_t address, int32_t count) override;
  uint8_t WriteMemory(const uint8_t* source, uint32_t address, int32_t count) override;

  static constexpr uint32_t kLastAddress = 0x3FFFF;
  uint8_t FEchoByte = 0;
  std::array<uint8_t, 18> FEchoBlock{};
};

// The TQ/LW upload protocol: 37-byte frames, 32-byte blocks, addresses up to 0x7FFF.
class TPravikTQLW : public TPravik {
 public:
  explicit TPravikTQLW(TProgrammingProduct& product);
  uint8_t Connect() override;
  uint8_t Login() override;
  uint8_t Disconnect() override;
  uint8_t ReadMemory(uint8_t* destination, uint32_t address, int32_t count) override;
  uint8_t WriteMemory(const uint8_t* source, uint32_t address, int32_t count) override;

  static constexpr uint32_t kLastAddress = 0x7FFF;

 private:
  void Frame(uint8_t command);
};

// The bus-module frames (start byte 0xC9) inside the module's programming mode.
class TPravikModule : public TPravik {
 public:
  explicit TPravikModule(TProgrammingProduct& product);
  // Takes the module's fixed code as its PC password (the connection's
  // parameters, the user's codes, stay as they are); 2.
  uint8_t Connect() override;
  uint8_t Login() override { return resSuccess; }
  uint8_t Disconnect() override { return resSuccess; }
  uint8_t ReadMemory(uint8_t* destination, uint32_t address, int32_t count) override;
  uint8_t WriteMemory(const uint8_t* source, uint32_t address, int32_t count) override;

  // The module's fixed upload code.
  static std::string ModuleCode;

 private:
  uint8_t Check(uint32_t address, int32_t count);
};

// The programming object of a default-value area.
class TDefaultProg : public TProgramming {
 public:
  explicit TDefaultProg(TProgrammingProduct& product);
  ~TDefaultProg() override;
  const char* ClassName() const override { return "TDefaultProg"; }

  uint8_t Prepare() override { return resSuccess; }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t ValidateEnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Finish() override;

  uint8_t Connect() { return FPravik ? FPravik->Connect() : uint8_t(resFailure); }
  uint8_t Login() { return FPravik ? FPravik->Login() : uint8_t(resFailure); }
  uint8_t Disconnect() { return FPravik ? FPravik->Disconnect() : uint8_t(resFailure); }

  // The three version bytes at the table's version location, read into (or
  // written from) the uploader's version bytes over a link of their own,
  // with the log-in rule of the connection's parameters.
  uint8_t ReadVersion(int32_t part, int32_t area);
  uint8_t WriteVersion(int32_t part, int32_t area);

  // The panel code tried first when the parameters ask for the default codes
  // (it is never written into the parameters).
  static std::string DefaultPanelCode;

  TProgrammingProduct* FProduct;
  uint8_t FConnectKind;
  std::unique_ptr<TPravik> FPravik;
  int32_t FTableIndex = -1;
  int32_t FPassCount = 0;
  bool FTableChosen = false;
  // The chosen table's own copy: the area's tables are never changed, and
  // every pass writes the same records.
  std::unique_ptr<TDefaultVersion> FTable;

 protected:
  TAreaDefault* Area(int32_t part, int32_t area);
  // One log-in attempt with these codes, then the read or write.
  uint8_t VersionAttempt(int32_t part, int32_t area, bool write, const std::string& password);
  uint8_t VersionTransfer(int32_t part, int32_t area, bool write);
  // Connect, then attempts by the log-in rule of the connection's parameters.
  uint8_t VersionLink(int32_t part, int32_t area, bool write);

  std::string FLoginCode;  // the PC password that logged on last
};

// The default-value procedure of a bus module.
class TModuleDefaultProg : public TDefaultProg {
 public:
  explicit TModuleDefaultProg(TProgrammingProduct& product) : TDefaultProg(product) {}
  const char* ClassName() const override { return "TModuleDefaultProg"; }

  uint8_t EnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Finish() override { return resSuccess; }
};

}  // namespace ostrel
