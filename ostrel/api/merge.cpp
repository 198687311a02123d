// The CSK merge functions.
#include "ostrel/api/ostrelapi.h"

int32_t MergeCUFCSK(const char*, const char*, const char*, uint8_t) { return 10; }
int32_t MergeCUFCSKex(const char*, const char*, const char*, const char*, uint8_t) { return 10; }
