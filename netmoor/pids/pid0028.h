// PID 0028, live stream and file control: the media channels of a device
// (channel list, live transmission, recordings, snapshots, the repository of
// recordings and pictures) and file requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

enum TPID0028ChannelType : uint8_t { kvCht0028None, kvCht0028AudioVideo, kvCht0028SystemStatus, kvCht0028Repository };
enum TPID0028RepositoryItemType : uint8_t { kvRit0028None, kvRit0028Directory, kvRit0028MP4, kvRit0028JPEG };

inline constexpr uint32_t S_PID0028_RESULT_SUCCESS = 0x02002800u;
inline constexpr uint32_t E_PID0028_INVALID_CHANNEL_ID = 0x82002803u;
inline constexpr int32_t kPID0028AnswerHeader = 4;

class TKvPID0028_Channel : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0028_Channel)
  KV_MSG_CTOR_ASSIGN(TKvPID0028_Channel)
  KV_MSG_PROPERTY(uint8_t, ChannelID, 0)
  KV_MSG_PROPERTY(uint8_t, ChannelType, kvCht0028None)
  KV_MSG_PROPERTY(uint16_t, ChannelDescriptorLength, 0)
 public:
  ~TKvPID0028_Channel() override;
  TKvMemoryStream& ChannelDescriptor() { return *FChannelDescriptor; }

 private:
  std::unique_ptr<TKvMemoryStream> FChannelDescriptor;
};

class TKvPID0028_ChannelItem : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0028_ChannelItem)
  KV_MSG_CTOR_ASSIGN(TKvPID0028_ChannelItem)
  KV_MSG_PROPERTY(uint8_t, ChannelItemID, 0)
  KV_MSG_PROPERTY(uint8_t, ChannelItemType, kvRit0028None)
  KV_MSG_PROPERTY(uint16_t, ChannelItemDescriptorLength, 0)
 public:
  ~TKvPID0028_ChannelItem() override;
  TKvMemoryStream& ChannelItemDescriptor() { return *FChannelItemDescriptor; }

 private:
  std::unique_ptr<TKvMemoryStream> FChannelItemDescriptor;
};

class TKvPID0028_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0028_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID0028_HTTPMessage : public TKvPID0028_Message {
  KV_DECLARE_CLASS(TKvPID0028_HTTPMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0028_HTTPMessage)
  KV_MSG_PROPERTY(std::string, FileName, {})
};

class TKvPID0028_GetChannelListMessage : public TKvPID0028_Message {
  KV_DECLARE_CLASS(TKvPID0028_GetChannelListMessage)
};

class TKvPID0028_ChannelControlMessage : public TKvPID0028_Message {
  KV_DECLARE_CLASS(TKvPID0028_ChannelControlMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0028_ChannelControlMessage)
  KV_MSG_PROPERTY(uint8_t, ChannelId, 0)
 public:
  // The action of the class; -1 for the base.
  virtual int32_t Action() const { return -1; }
};

class TKvPID0028_StartChannelTransmission : public TKvPID0028_ChannelControlMessage {
  KV_DECLARE_CLASS(TKvPID0028_StartChannelTransmission)
  KV_MSG_CTOR_ASSIGN(TKvPID0028_StartChannelTransmission)
  KV_MSG_PROPERTY(uint16_t, MaxFrameSize, 0)
 public:
  int32_t Action() const override { return 0; }
};

#define KV_PID0028_ACTION(Cls, Number)                          \
  class Cls : public TKvPID0028_ChannelControlMessage {         \
    KV_DECLARE_CLASS(Cls)                                       \
   public:                                                      \
    int32_t Action() const override { return Number; }          \
  };
KV_PID0028_ACTION(TKvPID0028_StopChannelTransmission, 1)
KV_PID0028_ACTION(TKvPID0028_StartRecording, 2)
KV_PID0028_ACTION(TKvPID0028_StopRecording, 3)
KV_PID0028_ACTION(TKvPID0028_Snapshot, 4)
KV_PID0028_ACTION(TKvPID0028_ExploreRepository, 5)
#undef KV_PID0028_ACTION

#define KV_PID0028_ITEM_ACTION(Cls, Number)                     \
  class Cls : public TKvPID0028_ChannelControlMessage {         \
    KV_DECLARE_CLASS(Cls)                                       \
    KV_MSG_CTOR_ASSIGN(Cls)                                     \
    KV_MSG_PROPERTY(uint16_t, RepositoryItemId, 0)              \
   public:                                                      \
    int32_t Action() const override { return Number; }          \
  };
KV_PID0028_ITEM_ACTION(TKvPID0028_StartUploadRepositoryItem, 6)
KV_PID0028_ITEM_ACTION(TKvPID0028_StopUploadRepositoryItem, 7)
KV_PID0028_ITEM_ACTION(TKvPID0028_DeleteRepositoryItem, 8)
#undef KV_PID0028_ITEM_ACTION

class TKvPID0028_SegmentUpload : public TKvPID0028_Message {
  KV_DECLARE_CLASS(TKvPID0028_SegmentUpload)
  KV_MSG_CTOR_ASSIGN(TKvPID0028_SegmentUpload)
  KV_MSG_PROPERTY(uint16_t, TaskID, 0)
  KV_MSG_PROPERTY(uint16_t, SequenceID, 0)
  KV_MSG_PROPERTY(uint8_t, ChannelId, 0)
  KV_MSG_PROPERTY(uint16_t, ChannelItemId, 0)
};

std::string PID0028ResultCodeToStr(uint32_t code);

class TPID0028_LiveStreamFileControl : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID0028_LiveStreamFileControl(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 private:
  uint32_t ReadAnswer(TKvMemoryStream& stream, TKvPID0028_Message& message);
};

// Registers the classes, the family and the handler of PID 0028 (once).
void RegisterPID0028Family();

}  // namespace netmoor
