// A network-library connection of the update library, made current in the
// connection manager and aimed at a module on 127.0.0.1.
#pragma once

#include <cstdint>

#include "ostrel/api/connectioncn.h"
#include "ostrel/firmware/connection.h"

namespace ostrel::test {

inline TConnectionCN* NewModuleConnection(uint8_t medium, int32_t port) {
  GCon->SwitchSlot();
  auto* cn = dynamic_cast<TConnectionCN*>(GCon->CreateConnection(mdNetwork));
  if (!cn) return nullptr;
  GCon->SetConnection(cn);
  cn->FParameters.Medium = medium;
  cn->FParameters.ModuleAddress.Text = "127.0.0.1";
  cn->FParameters.Port = port;
  return cn;
}

}  // namespace ostrel::test
