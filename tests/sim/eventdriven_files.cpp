#include "sim/eventdriven_files.h"

#include <string>

namespace sim {

void InstallFileStore(TEventDrivenDevice& device, TFileDevice& files, const TDeviceIdentity& identity,
                      std::function<void(const Bytes&)> onFileRequest) {
  device.SetFamily(0x00, [identity](TEventDrivenDevice&, const TEventDrivenDevice::TFrame& f) {
    TEventDrivenDevice::TAnswer a;
    if (f.Payload.empty() || f.Payload[0] != 0x01) return a;
    // Family and product (2 each), serial (8), boot, firmware and hardware
    // versions (3 each), manufacture date, packet delay, time-out, application
    // type, boot encryption, boot date (4), processor, checksum, the two
    // compatibility words, the production name (6), no extra data.
    Bytes d = {0x81, identity.Family, 0x00, identity.Product, 0x00, 0, 0, 0, 0};
    d.insert(d.end(), identity.Serial, identity.Serial + 4);
    const Bytes rest = {2, 0, 5, 4, 2, 17, 1, 3, 0, 0, 0, 0, 1, 0x03, 1, 1, 20, 26, 0x11, 0x22, 1, 0, 1, 0};
    d.insert(d.end(), rest.begin(), rest.end());
    for (char c : std::string("DEVSIM")) d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
    d.push_back(0);
    a.Payloads.push_back(d);
    return a;
  });
  device.SetFamily(0x2D, [&files, onFileRequest](TEventDrivenDevice&, const TEventDrivenDevice::TFrame& f) {
    if (onFileRequest) onFileRequest(f.Payload);
    const TFileDevice::TReply r = files.FileRequest(f.Payload);
    TEventDrivenDevice::TAnswer a;
    a.Payloads = r.Answers;
    a.Split = true;
    a.Acknowledge = r.Acknowledge;
    return a;
  });
  device.SetFamily(0xA5, [&files](TEventDrivenDevice&, const TEventDrivenDevice::TFrame& f) {
    TEventDrivenDevice::TAnswer a;
    a.Payloads = files.BootRequest(f.Payload).Answers;
    return a;
  });
}

}  // namespace sim
