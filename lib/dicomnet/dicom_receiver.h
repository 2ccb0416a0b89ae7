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
  std::string ae_title = "VORANTIX";         // this node's application entity title
  std::vector<std::string> allowed_callers;  // calling AE titles let in; empty: any
  unsigned max_associations = 16;            // at once; more are refused as busy
  unsigned dimse_timeout_seconds = 60;       // a peer silent this long in an association is dropped
  DicomTls tls;  // DICOM over TLS when enabled (certificate and key needed)
  bool require_client_certificate = false;  // with TLS: refuse a peer without a trusted certificate
  // One line per association and per object (no line end). Called from the
  // receiving threads, one call at a time.
  std::function<void(const std::string& line)> log;
};

// Runs one node. Only one DicomReceiver may run in a process at a time.
class DicomReceiver {
 public:
  explicit DicomReceiver(DicomReceiverOptions options);
  ~DicomReceiver();
  DicomReceiver(const DicomReceiver&) = delete;
  DicomReceiver& operator=(const DicomReceiver&) = delete;

  // Listens until Stop(), then returns once the associations in progress have
  // ended. Fails with a message when the port cannot be opened or the inbox
  // cannot be made.
  Status Run();
  // Asks Run to return after the current associations; safe from any thread
  // (not from a signal handler), before or during Run.
  void Stop();

  struct Context;

 private:
  std::unique_ptr<Context> context_;
  std::atomic<bool> stop_{false};
};

}  // namespace vx
