/*
 * Hands the loader a static table of network commands, which stays valid after the call returns.
 */
#include "network_module.h"

extern "C" __attribute__((visibility("default"))) const void* vx_network_entry() {
  namespace n = vx::cli::network;
  // Entries follow NetworkEntry's field order; all share one type, so a swap would compile
  // unnoticed.
  static const vx::cli::NetworkEntry entry{&n::RunEcho, &n::RunFind, &n::RunGet, &n::RunSend,
                                           &n::RunDicomReceive};
  return &entry;
}
