#include "netmoor/pids/families.h"

#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/pids/pid000c.h"

namespace netmoor {

void RegisterMessageFamilies() {
  RegisterPID0005Family();
  RegisterPID0007Family();
  RegisterPID0008Family();
  RegisterPID0009Family();
  RegisterPID000AFamily();
  RegisterPID000CFamily();
}

}  // namespace netmoor
