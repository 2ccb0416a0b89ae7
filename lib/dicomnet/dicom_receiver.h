// A DICOM storage node: answers C-ECHO and files every radiograph received by
// C-STORE into the inbox of a case root (dicom_inbox.h), several associations
// at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicomnet/pacs_peers.h"  // DicomTls
#include "mem/result.h"

namespace vx {

struct DicomReceiverOptions {
  std::filesystem::path root;                // the case root; objects go below root/inbox
  std::uint16_t port = 11112;                // TCP port, all interfaces
  std::string ae_title = "VORANTIX";         // the called AE title answered; others are refused
  std::vector<std::string> allowed_callers;  // calling AE titles let in; empty: any
  unsigned max_associations = 32;            // connections at once; more are refused as busy
  unsigned max_associations_per_peer = 4;    // connections at once from one IP address
  // While the node waits for a peer, the peer has this many seconds of
  // credit; each byte it sends buys back 1/min_rate_bytes_per_second of a
  // second, up to the full credit, and every answer of the node restores it.
  // A peer whose credit runs out (silent this long, or sending slower than
  // the minimum rate for a while) is aborted.
  unsigned idle_timeout_seconds = 60;
  unsigned min_rate_bytes_per_second = 1024;
  // After Stop(): how long a message already coming in may take to finish.
  unsigned stop_grace_seconds = 4;
  DicomTls tls;  // DICOM over TLS when enabled (certificate and key needed)
  bool require_client_certificate = false;  // with TLS: refuse a peer without a trusted certificate
  // One line per association and per object (no line end, control bytes
  // escaped). Called from the receiving threads, one call at a time.
  std::function<void(const std::string& line)> log;
};

// Runs one node. Only one DicomReceiver may run in a process at a time.
class DicomReceiver {
 public:
  explicit DicomReceiver(DicomReceiverOptions options);
  ~DicomReceiver();
  DicomReceiver(const DicomReceiver&) = delete;
  DicomReceiver& operator=(const DicomReceiver&) = delete;

  // Listens until Stop(). Each connection is served by a thread of its own
  // from its first byte, so a slow or silent peer delays no other. Fails
  // with a message when another node serves the same root (naming its host
  // and pid), when the port cannot be opened or the inbox cannot be made.
  Status Run();
  // Asks Run to return: no connection is taken any more, associations that
  // wait for their peer's next message are aborted at once, a message
  // already coming in may finish within stop_grace_seconds (a store is
  // filed and answered, or aborted unanswered). Safe from any thread (not
  // from a signal handler), before or during Run.
  void Stop();

  struct Context;

 private:
  std::unique_ptr<Context> context_;
  std::atomic<bool> stop_{false};
};

}  // namespace vx
