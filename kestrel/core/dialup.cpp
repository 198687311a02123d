#include "kestrel/core/dialup.h"

namespace kestrel {

namespace {

// Set by a successful dial; this system never dials.
bool GDialled = false;

}  // namespace

TInternetState InternetConnectedState() { return TInternetState::Lan; }

int32_t DialUp(platform::HWND) {
  if (GDialled) return kDialConnected;
  if (InternetConnectedState() == TInternetState::Lan) return kDialConnected;
  // No dial-up networking to ask: there is no connection.
  return kDialCancelled;
}

bool HangUpDialUp() {
  if (!GDialled) return false;
  GDialled = false;
  return true;
}

}  // namespace kestrel
