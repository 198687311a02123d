// The Internet modules: products that are network modules themselves. Over
// the serial medium they update through the bootloader procedure of their
// reported version; over the other media they run their own steps, with the
// bootloader frames (0xA5 ...) sent raw. While the module's application runs
// each frame is wrapped in an IP-module header (command 0xF5); the format
// makes the module restart into its bootloader, and later frames go unwrapped.
#pragma once

#include <cstdint>

#include "ostrel/products/lcdkeypads.h"

namespace ostrel {

// The steps both modules (and the receivers and communicators) share.
class TIPModuleProduct : public TDirectProduct {
 public:
  TIPModuleProduct();
  const char* ClassName() const override { return "TIPModuleProduct"; }
  const char* ParentClassName() const override { return "TProduct"; }

  uint8_t FillProductInfo(TCommand72&, TProductInfo&) override { return resSuccess; }
  uint8_t Connect() override;
  uint8_t PrepareUpdate() override { return resSuccess; }
  uint8_t StartUpdate() override;
  uint8_t EnterProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Format(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Initialize(int32_t part, int32_t area, int32_t pass) override;
  uint8_t Programming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t part, int32_t area, int32_t pass) override;
  uint8_t FinishUpdate() override;
  uint8_t Disconnect() override;
  uint8_t CreatePartList() override { return resSuccess; }

  // The current connection's TxRxRaw of FBufferOut into FBufferIn, up to
  // tries times while the result is neither 2 nor 6.
  uint8_t TxRxRawRetry(int32_t tries);
  // True when the current connection is the serial medium (or there is none).
  bool SerialMedium();

  // Frames in FBufferOut: the inner frame of `length` bytes with the command,
  // wrapped in the IP-module header while FFrameOffset is 16 (wrapped) or
  // unwrapped (wrapped false). withBlock puts the module block in bytes 4-11.
  void BuildFrame(uint8_t command, int32_t length, bool withBlock, bool wrapped);
  // The sum of the inner frame into its last byte.
  void SealFrame();
  uint8_t* Inner() { return FBufferOut.Memory() + FOutOffset; }
  // The format frame of the class for part i; rawPass tells the second pass.
  virtual void BuildFormatFrame(int32_t part, bool rawPass);
  // The reply status (byte 4 of the inner reply), or -1 for a reply too short
  // or not starting with 0xA5.
  int32_t ReplyStatus(int32_t minimumLength = 5);
  // Takes packet size, erase and write time from a format reply with status
  // 0; false for anything else (no packet size is known then).
  bool TakeFormatReply();
  // FTotal for part i: its structure range in whole packets, rounding up (the
  // last block is padded with 0xFF).
  void ComputeTotal(int32_t part);

  // One pass of the format frame, its reply and the erase wait of
  // FEraseTime x 1000 + extraMs: the exchange's failure, a refused or bad
  // reply (3), or the wait's result.
  uint8_t FormatPass(int32_t part, bool rawPass, bool closeAfterWrapped, int32_t extraMs);
  // The module format: a wrapped pass (the module restarts), then, after an
  // optional reconnection, the raw pass whose result stands. A failed wrapped
  // exchange is tolerated (the restart may cut the reply).
  uint8_t TwoPassFormat(int32_t part, bool closeAfterWrapped, bool reconnectBeforeRaw, int32_t extraMs);

  uint8_t FRawSession = 0;
  int32_t FFrameOffset = 0;
  uint8_t FIdentifyTag = 0;

 protected:
  // Where the inner frame of FBufferOut (and of the reply to it) begins.
  int32_t FOutOffset = 0;
  // The identify frame (wrapped or alone), its exchange and the record bytes
  // 0-35 into FCommand: 2, the exchange's failure, or 3 for a bad answer.
  uint8_t IdentifyFrame(bool wrapped);
  // Called before the identify exchange of a non-serial connection.
  virtual void BeforeIdentify(TConnection&, bool /*wrapped*/) {}
  // Called before Connect on a non-serial connection.
  virtual void BeforeConnect(TConnection&) {}
  // Identifies the module on the current connection into FCommand: 2, or the
  // failure. rawSerial tells that the serial medium answered with 63 and the
  // raw identify frame was used.
  uint8_t Identify(bool& rawSerial);
  // Step 3 of Connect: the programming object for the identify record (and
  // FIdentifyTag on success).
  virtual uint8_t ChooseProgramming(bool rawSerial);
  // Frees the previous programming object and makes one for the version.
  uint8_t MakeBootProg(uint8_t major, uint8_t minor, uint8_t build);
  // The reported bootloader version (identify bytes 18-20).
  TVersion ReportedBootVersion() const { return TVersion(FCommand[18], FCommand[19], FCommand[20]); }
  // The wait after the programming object's Finish.
  virtual int32_t FinishWaitMs() const { return 15000; }
  virtual bool ReconnectBeforeValidateFormat() const { return true; }
};

class TNK374 : public TIPModuleProduct {
 public:
  TNK374();
  const char* ClassName() const override { return "TNK374"; }
  const char* ParentClassName() const override { return "TProduct"; }
  void BuildFormatFrame(int32_t part, bool rawPass) override;
};

class TNK730 : public TIPModuleProduct {
 public:
  TNK730();
  const char* ClassName() const override { return "TNK730"; }
  const char* ParentClassName() const override { return "TProduct"; }
};

}  // namespace ostrel
