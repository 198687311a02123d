#include "ostrel/programming/bootproduct.h"

namespace ostrel {

int32_t TProgrammingProduct::GetActiveCount() {
  TProductInfoList& infos = ProductInfos();
  int32_t count = 0;
  for (int32_t i = 0; i < infos.Count(); ++i) {
    const TProductInfo* info = infos.Items(i);
    if (info->Selected && info->Result == resSuccess) ++count;
  }
  return count;
}

uint8_t TProgrammingProduct::GetTotalResult() {
  TProductInfoList& infos = ProductInfos();
  for (int32_t i = 0; i < infos.Count(); ++i)
    if (infos.Items(i)->Result == resSuccess) return resSuccess;
  return 1;
}

}  // namespace ostrel
