#include "dicomnet/dicom_receiver.h"

#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scppool.h>
#include <dcmtk/dcmnet/scpthrd.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "dicomnet/dicom_inbox.h"
#include "dicomnet/dicom_tls.h"

namespace vx {

namespace fs = std::filesystem;

struct DicomReceiver::Context {
  DicomReceiverOptions options;
  std::mutex log_mutex;
  std::atomic<unsigned long> serial{0};

  void Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(log_mutex);
    if (options.log) options.log(line);
  }
};

namespace {

// The pool builds its workers with their default constructor: they find the
// running receiver here.
std::atomic<DicomReceiver::Context*> g_running{nullptr};

bool SyncPath(const fs::path& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

std::string Hex(std::uint16_t status) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", status);
  return text;
}

// One association, from its request to its end.
class InboxScp : public DcmThreadSCP {
 public:
  InboxScp() : context_(g_running.load()) {}

 protected:
  OFBool checkCallingAETitleAccepted(const OFString& calling) override {
    const std::vector<std::string>& allowed = context_->options.allowed_callers;
    if (allowed.empty()) return OFTrue;
    for (const std::string& a : allowed)
      if (a == calling.c_str()) return OFTrue;
    context_->Log("association " + Peer() + " refused: calling AE title not allowed");
    logged_ = true;
    return OFFalse;
  }

  void notifyAssociationAcknowledge() override {
    accepted_ = true;
    stored_ = refused_ = echoes_ = 0;
  }

  void notifyAbortRequest() override { aborted_ = true; }

  void notifyAssociationTermination() override {
    if (logged_) return;
    logged_ = true;
    if (!accepted_) {
      context_->Log("association " + Peer() + " refused: no common presentation context");
      return;
    }
    context_->Log("association " + Peer() + (aborted_ ? " aborted: " : " ended: ") +
                  std::to_string(stored_) + " stored, " + std::to_string(refused_) + " refused, " +
                  std::to_string(echoes_) + " echoes");
  }

  OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                    const DcmPresentationContextInfo& info) override {
    if (message->CommandField == DIMSE_C_ECHO_RQ) {
      ++echoes_;
      return handleECHORequest(message->msg.CEchoRQ, info.presentationContextID);
    }
    if (message->CommandField == DIMSE_C_STORE_RQ)
      return Store(message->msg.CStoreRQ, info.presentationContextID);
    return DcmThreadSCP::handleIncomingCommand(message, info);
  }

 private:
  std::string Peer() const {
    return std::string(getPeerAETitle().c_str()) + "@" + getPeerIP().c_str();
  }

  OFCondition Refuse(T_ASC_PresentationContextID pres, T_DIMSE_C_StoreRQ& request,
                     const fs::path& part, std::uint16_t status, const std::string& why) {
    std::error_code ec;
    fs::remove(part, ec);
    ++refused_;
    context_->Log("refused " + std::string(request.AffectedSOPInstanceUID) + " from " + Peer() +
                  ": " + why + " (status " + Hex(status) + ")");
    return sendSTOREResponse(pres, request, status);
  }

  OFCondition Store(T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID pres) {
    const fs::path& root = context_->options.root;
    const fs::path incoming = root / kInboxFolderName / kInboxIncomingFolderName;
    std::error_code ec;
    fs::create_directories(incoming, ec);
    const fs::path part = incoming / (std::to_string(::getpid()) + "-" +
                                      std::to_string(++context_->serial) + ".part");

    const OFCondition received = receiveSTORERequest(request, pres, part.c_str());
    if (received.bad()) {
      fs::remove(part, ec);
      ++refused_;
      context_->Log("lost " + std::string(request.AffectedSOPInstanceUID) + " from " + Peer() +
                    ": " + received.text());
      return received;
    }
    InboxObject object;
    InboxRefusal refusal;
    if (!CheckReceivedObject(part, request.AffectedSOPClassUID, request.AffectedSOPInstanceUID,
                             object, refusal))
      return Refuse(pres, request, part, refusal.status, refusal.reason);

    // On disk before the rename and the success answer: a sender may delete
    // its copy once it hears success.
    const fs::path target = InboxObjectPath(root, object.patient_id, object.sop_instance_uid);
    fs::create_directories(target.parent_path(), ec);
    const bool again = fs::exists(target, ec);
    if (!SyncPath(part, false) || ::rename(part.c_str(), target.c_str()) != 0)
      return Refuse(pres, request, part, kStatusOutOfResources,
                    "cannot file it as " + target.string() + ": " + std::strerror(errno));
    SyncPath(target.parent_path(), true);
    ++stored_;
    const std::uintmax_t bytes = fs::file_size(target, ec);
    context_->Log("stored " + fs::relative(target, root, ec).string() + " (" +
                  std::to_string(bytes) + " bytes) from " + Peer() +
                  (again ? ", replacing an earlier copy" : ""));
    return sendSTOREResponse(pres, request, STATUS_Success);
  }

  DicomReceiver::Context* context_;
  bool accepted_ = false;
  bool aborted_ = false;
  bool logged_ = false;
  unsigned stored_ = 0, refused_ = 0, echoes_ = 0;
};

}  // namespace

DicomReceiver::DicomReceiver(DicomReceiverOptions options) : context_(std::make_unique<Context>()) {
  context_->options = std::move(options);
}

DicomReceiver::~DicomReceiver() = default;

void DicomReceiver::Stop() { stop_ = true; }

Status DicomReceiver::Run() {
  const DicomReceiverOptions& o = context_->options;
  std::error_code ec;
  const fs::path incoming = o.root / kInboxFolderName / kInboxIncomingFolderName;
  fs::create_directories(incoming, ec);
  if (ec) return Status::Error(incoming.string() + ": " + ec.message());
  // Parts left by a node that was killed mid-object were never answered with
  // success: their senders send them again.
  for (fs::directory_iterator it(incoming, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".part") fs::remove(it->path(), ec);

  Context* none = nullptr;
  if (!g_running.compare_exchange_strong(none, context_.get()))
    return Status::Error("another DICOM receiver runs in this process");
  // The toolkit as packaged leaves Nagle's algorithm on unless this says
  // otherwise; with it, every object waits for a delayed acknowledgement
  // (about 40 ms), which caps a 6 MB radiograph near 100 MB/s on loopback.
  // The toolkit reads it for each connection; a value set by the user stays.
  ::setenv("TCP_NODELAY", "1", 0);

  DcmSCPPool<InboxScp> pool;
  DcmSCPConfig& cfg = pool.getConfig();
  cfg.setPort(o.port);
  cfg.setAETitle(o.ae_title.c_str());
  cfg.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
  // The listener wakes every second to see whether it is to stop.
  cfg.setConnectionBlockingMode(DUL_NOBLOCK);
  cfg.setConnectionTimeout(1);
  cfg.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  cfg.setDIMSETimeout(o.dimse_timeout_seconds);
  cfg.setACSETimeout(30);
  cfg.setHostLookupEnabled(OFFalse);
  OFList<OFString> echo_syntaxes;
  echo_syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  echo_syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
  echo_syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
  cfg.addPresentationContext(UID_VerificationSOPClass, echo_syntaxes);
  OFList<OFString> syntaxes;
  for (const std::string& s : AcceptedTransferSyntaxes()) syntaxes.push_back(s.c_str());
  for (const std::string& c : AcceptedStorageClasses())
    cfg.addPresentationContext(c.c_str(), syntaxes);
  pool.setMaxThreads(static_cast<Uint16>(o.max_associations));
  std::unique_ptr<DcmTLSTransportLayer> tls;
  if (o.tls.enabled()) {
    auto layer = MakeTlsLayer(o.tls, TlsRole::kServer, o.require_client_certificate);
    if (!layer) {
      g_running = nullptr;
      return Status::Error(layer.message());
    }
    tls = std::move(layer.value());
    cfg.setTransportLayer(tls.get());
  }

  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // Repeated, because listen() starts by setting itself to listen.
    while (!done) {
      if (stop_) pool.stopAfterCurrentAssociations();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const OFCondition cond = pool.listen();
  done = true;
  watcher.join();
  g_running = nullptr;
  if (cond.bad()) return Status::Error("port " + std::to_string(o.port) + ": " + cond.text());
  return Status::Ok();
}

}  // namespace vx
