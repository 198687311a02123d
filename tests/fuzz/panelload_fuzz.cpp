// libFuzzer target: the Ts and KLX models' loaders over any image contents. The
// input is repeated over the whole image so that every field sees fuzz bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrel/panelmodels/klxpanel.h"
#include "kestrel/panelmodels/panelmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> image(kestrel::EepromImageSize, 0);
  static kestrel::TPK_Eeprom holder;
  static kestrel::THalvardPanel_Ts model;
  static kestrel::THalvardPanel_KLX klx;
  static bool bound = false;
  if (!bound) {
    holder.SetImages(image.data(), image.data(), image.data());
    model.SetEeprom(&holder);
    model.SetDescriptorMessage([](const std::string&) {});
    klx.SetEeprom(&holder);
    klx.SetDescriptorMessage([](const std::string&) {});
    bound = true;
  }
  for (size_t i = 0; i < image.size(); ++i) image[i] = size == 0 ? 0 : data[i % size];
  model.LoadAll();
  klx.LoadAll();
  return 0;
}
