// Fuzz target: the practice's peers file ("pacs-peers.txt" in the case root,
// written by hand or by another workstation).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dicomnet/pacs_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto peers = vx::ParsePeers(text, "pacs-peers.txt", "/root");
  if (peers.ok()) {
    // Every peer taken is one a command could call.
    for (const vx::PacsPeer& p : *peers)
      if (p.name.empty() || p.ae_title.empty() || p.host.empty() || p.port == 0) __builtin_trap();
  }
  return 0;
}
