#include "netmoor/pids/families.h"

#include "netmoor/pids/pid0003.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/pids/pid000c.h"
#include "netmoor/pids/pid000d.h"
#include "netmoor/pids/pid000c_diagnostic.h"
#include "netmoor/pids/pid000f.h"
#include "netmoor/pids/pid0025.h"
#include "netmoor/pids/pid0028.h"
#include "netmoor/pids/pid002a.h"
#include "netmoor/pids/pid002b.h"
#include "netmoor/pids/pid002c.h"
#include "netmoor/pids/pid0032.h"
#include "netmoor/pids/pid002a_userauth.h"
#include "netmoor/pids/pid002e.h"
#include "netmoor/pids/pid0010.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/pids/pid0011_unified.h"
#include "netmoor/pids/pid0012.h"
#include "netmoor/pids/pid0020.h"
#include "netmoor/pids/pid002d.h"
#include "netmoor/pids/pid00a5.h"
#include "netmoor/pids/pid0011_stacks.h"
#include "netmoor/pids/pid0021.h"
#include "netmoor/pids/nk730_unified.h"
#include "netmoor/stack/pid0016.h"

namespace netmoor {

void RegisterMessageFamilies() {
  RegisterPID0003Family();
  RegisterPID0004Family();
  RegisterPID0005Family();
  RegisterPID0006Family();
  RegisterPID0007Family();
  RegisterPID0008Family();
  RegisterPID0009Family();
  RegisterPID000AFamily();
  RegisterPID000CFamily();
  RegisterPID000DFamily();
  RegisterPID000CDiagnostic();
  RegisterPID000FFamily();
  RegisterPID0025Family();
  RegisterPID0028Family();
  RegisterPID002AFamily();
  RegisterPID002BFamily();
  RegisterPID002CFamily();
  RegisterPID0032Family();
  RegisterPID002AUserAuthentication();
  RegisterPID002EFamily();
  RegisterPID0010Family();
  RegisterPID0011Family();
  RegisterPID0011UnifiedStack();
  RegisterNK730UnifiedStack();
  RegisterPID0012Family();
  RegisterPID0020Family();
  RegisterPID002DFamily();
  RegisterPID00A5Family();
  RegisterPID0011Stacks();
  RegisterPID0021Family();
  // The encryption negotiation's messages are taken from the start, before
  // any stack that carries them exists.
  RegisterPID0016Family();
}

}  // namespace netmoor
