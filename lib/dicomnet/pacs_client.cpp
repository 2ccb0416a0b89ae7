/*
 * Opens a DICOM association to a PACS peer and runs an echo, a study search, a retrieve or a store
 * over it. Each entry point adds its presentation contexts first, then calls Open, which sets the
 * timeouts and TLS and negotiates. Search answers travel as bounded bytes through
 * StudyAnswerFromBytes into StudyAnswers. Retrieved objects land as part files and pass through
 * Filing, which checks them, renames them into the output folder and counts them. For C-MOVE a
 * listener thread receives while the calling thread asks, so both share one Filing under its
 * mutex.
 */
#include "dicomnet/pacs_client.h"

#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrma.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>
#include <dcmtk/dcmnet/scu.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "dicomnet/dicom_inbox.h"
#include "dicomnet/dicom_tls.h"
#include "dicomnet/pacs_answers.h"
#include "dicomnet/retrieve_parts.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

using TlsLayer = std::unique_ptr<DcmTLSTransportLayer>;

// The toolkit keeps the TLS switch for its subclasses.
class Scu : public DcmSCU {
 public:
  using DcmSCU::useSecureConnection;
};

// Flushes a file's content, or a folder's entries, to disk. O_DIRECTORY makes the open fail when a
// folder was expected and something else is there.
bool SyncPath(const fs::path& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is given back even when fsync
  // failed; either failure makes the result false.
  return ::close(fd) == 0 && ok;
}

// Connects `scu` (its presentation contexts already added) to the peer.
Status Open(Scu& scu, const PacsPeer& peer, TlsLayer& tls) {
  // Without it every object waits for a delayed acknowledgement (about
  // 40 ms); the toolkit reads it for each connection; a user's value stays.
  ::setenv("TCP_NODELAY", "1", 0);
  const Uint32 t = peer.timeout_seconds;
  scu.setAETitle(peer.calling_ae_title.c_str());
  scu.setPeerAETitle(peer.ae_title.c_str());
  scu.setPeerHostName(peer.host.c_str());
  scu.setPeerPort(peer.port);
  scu.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
  // The DIMSE timeout below counts only in non-blocking mode; in blocking mode a silent peer would
  // hold the call for as long as it keeps the connection open.
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  scu.setDIMSETimeout(t);
  scu.setACSETimeout(t);
  scu.setConnectionTimeout(static_cast<Sint32>(t));
  if (peer.tls.enabled()) {
    auto layer = MakeTlsLayer(peer.tls, TlsRole::kClient, false);
    if (!layer) return Status::Error(PeerLabel(peer) + ": " + layer.message());
    // The network gets only a raw pointer to the layer, so ownership goes out to the caller, which
    // must keep it for as long as the association is in use.
    tls = std::move(layer.value());
  }
  // The order is fixed: the network must exist before the TLS layer can be set on it, and the
  // layer must be set before negotiation, which is when the connection is made.
  OFCondition cond = scu.initNetwork();
  // The layer goes on the network that initNetwork makes.
  if (cond.good() && tls && scu.useSecureConnection(tls.get()).bad())
    return Status::Error(PeerLabel(peer) + ": TLS cannot be used");
  if (cond.good()) cond = scu.negotiateAssociation();
  if (cond.bad()) {
    std::string why = cond.text();
    // This condition means that the peer answered but accepted no proposed context, so the message
    // says that rather than suggesting a network fault.
    if (cond == NET_EC_NoAcceptablePresentationContexts)
      why = "it offers none of the services asked for";
    return Status::Error(PeerLabel(peer) + ": no association: " + why);
  }
  return Status::Ok();
}

// The status words a peer ends a query or retrieve with.
bool IsFailure(Uint16 status) {
  // Pending and warning words do not count as failures: 0xFF00 (pending) and 0xB000 (warning) give
  // false, 0xA700 (out of resources) gives true. So does 0xFE00, the word for a cancelled
  // operation, which is why the search looks at its own cancelled flag as well.
  return status != STATUS_Success && !DICOM_PENDING_STATUS(status) && !DICOM_WARNING_STATUS(status);
}

// A received object in `part`: checked, flushed and renamed into `out`.
bool FileAside(const fs::path& part, const T_DIMSE_C_StoreRQ& request, const fs::path& out,
               fs::path& filed, InboxRefusal& refusal) {
  InboxObject object;
  std::error_code ec;
  // The check runs on the part file, before the object gets its final name, so a refused object
  // never shows up in `out`. The UIDs announced in the request are passed along to be compared
  // with the content.
  if (!CheckReceivedObject(part, request.AffectedSOPClassUID, request.AffectedSOPInstanceUID,
                           object, refusal)) {
    fs::remove(part, ec);
    return false;
  }
  filed = out / (object.sop_instance_uid + ".dcm");
  // The content is flushed before the rename, so that after a crash the final name cannot stand
  // for data that never reached the disk. The part lies in a subfolder of `out`, which lets rename
  // swap it in as one step; an earlier file with the same UID is replaced.
  if (!SyncPath(part, false) || ::rename(part.c_str(), filed.c_str()) != 0) {
    refusal.status = kStatusOutOfResources;
    refusal.reason = "cannot write " + filed.string() + ": " + std::strerror(errno);
    fs::remove(part, ec);
    return false;
  }
  // Flushing the folder makes the new name itself durable. The result does not change the answer,
  // since the object is already in place.
  SyncPath(out, true);
  return true;
}

// What a retrieve has filed so far; shared by the association that asks and,
// for C-MOVE, the listener that receives.
struct Filing {
  fs::path out, incoming;
  std::string part_prefix;  // this retrieve's parts, and no other's
  // Points at the caller's function, so a Filing must not outlive the PacsRetrieve call. The
  // pointer has to be set before File or Response runs, as both dereference it; the function
  // behind it may be empty.
  const std::function<void(const RetrieveProgress&)>* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  // Guards outcome, seen, tally, refusal and serial, which the listener thread and the asking
  // thread both touch during a C-MOVE. PacsRetrieve reads them without it only once the listener
  // thread has been joined.
  std::mutex mutex;
  RetrieveOutcome outcome;
  RetrieveProgress seen;
  RetrieveTally tally;
  std::string refusal;  // the first object refused, why
  unsigned serial = 0;

  fs::path NextPart() {
    std::lock_guard<std::mutex> hold(mutex);
    // The serial is raised before use, so the names run prefix1.part, prefix2.part and so on. They
    // do not depend on anything the peer sent, and two objects with the same UID still get
    // separate parts.
    return incoming / (part_prefix + std::to_string(++serial) + ".part");
  }
  bool Cancelled() const { return cancel != nullptr && cancel->load(); }
  // Files `part`; false (and `status` to answer) when it is refused.
  bool File(const fs::path& part, const T_DIMSE_C_StoreRQ& request, Uint16& status) {
    fs::path filed;
    InboxRefusal refused;
    // Checking and flushing can be slow, so they run before the lock is taken; only the
    // bookkeeping below is done under it.
    const bool ok = FileAside(part, request, out, filed, refused);
    std::lock_guard<std::mutex> hold(mutex);
    if (!ok) {
      ++outcome.failed;
      // Only the first refusal is kept for the final message, while `failed` counts each of them.
      if (refusal.empty())
        refusal = std::string(request.AffectedSOPInstanceUID) + " refused: " + refused.reason;
      status = refused.status;
      return false;
    }
    outcome.files.push_back(filed);
    ++seen.received;
    // The callback runs with the mutex held, so calls never overlap, but a slow one holds up the
    // other thread's bookkeeping. In a C-MOVE it may come from the listener thread.
    if (*progress) (*progress)(seen);
    status = STATUS_Success;
    return true;
  }
  void Response(const RetrieveResponse& r) {
    std::lock_guard<std::mutex> hold(mutex);
    // The sub-operation counts come from the peer and go through the tally, whose figures then
    // feed the progress. `received` is left alone here: it counts what was really filed.
    tally.Take(RetrieveAnswer{r.m_status, r.m_numberOfRemainingSubops, r.m_numberOfCompletedSubops,
                              r.m_numberOfFailedSubops, r.m_numberOfWarningSubops});
    seen.remaining = tally.remaining();
    seen.failed = tally.failed();
    if (*progress) (*progress)(seen);
  }
};

// The asking side of a C-GET, where the objects come back over the same association. Each store
// request is written to a part, then filed, all on the calling thread between the peer's C-GET
// responses.
class GetScu : public Scu {
 public:
  explicit GetScu(Filing& filing) : filing_(filing) {}

 protected:
  OFCondition handleSTORERequestFile(T_ASC_PresentationContextID* pres, const OFString&,
                                     T_DIMSE_C_StoreRQ* request) override {
    // Any bad condition ends the toolkit's C-GET loop. This one is never shown to the user,
    // because PacsRetrieve reports a cancel before it looks at the condition.
    if (filing_.Cancelled()) return DIMSE_READPDVFAILED;
    const fs::path part = filing_.NextPart();
    // The base class writes the data set to the path it is given, so passing the part's name in
    // place of the toolkit's own is enough to redirect it. A broken transfer may leave a partial
    // file, hence the removal below.
    const OFCondition received = DcmSCU::handleSTORERequestFile(pres, part.c_str(), request);
    std::error_code ec;
    if (received.bad()) {
      fs::remove(part, ec);
      return received;
    }
    Uint16 status = 0;
    // A refused object ends the retrieve: the toolkit answers it as not understood.
    return filing_.File(part, *request, status) ? EC_Normal : DIMSE_BADDATA;
  }
  OFCondition handleCGETResponse(T_ASC_PresentationContextID pres, RetrieveResponse* response,
                                 OFBool& go_on) override {
    if (response != nullptr) filing_.Response(*response);
    return DcmSCU::handleCGETResponse(pres, response, go_on);
  }

 private:
  Filing& filing_;
};

// The asking side of a C-MOVE. No objects arrive here, only the peer's progress responses; the
// objects go to MoveListener over a separate association.
class MoveScu : public Scu {
 public:
  explicit MoveScu(Filing& filing) : filing_(filing) {}

 protected:
  OFCondition handleMOVEResponse(T_ASC_PresentationContextID pres, RetrieveResponse* response,
                                 OFBool& go_on) override {
    if (response != nullptr) filing_.Response(*response);
    return DcmSCU::handleMOVEResponse(pres, response, go_on);
  }

 private:
  Filing& filing_;
};

// Takes the objects a C-MOVE sends, from the peer's AE title only, while the
// move runs.
class MoveListener : public DcmSCP {
 public:
  MoveListener(Filing& filing, std::string peer_ae)
      : filing_(filing), peer_ae_(std::move(peer_ae)) {}
  // Set by the asking thread and read by the listener thread, hence atomic. The listener looks at
  // it when a wait for a connection runs out and when an association ends, not in the middle of
  // one.
  std::atomic<bool> stop{false};

 protected:
  OFBool stopAfterConnectionTimeout() override { return stop.load(); }
  OFBool stopAfterCurrentAssociation() override { return stop.load(); }
  OFBool checkCallingAETitleAccepted(const OFString& calling) override {
    return calling == peer_ae_.c_str();
  }
  OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                    const DcmPresentationContextInfo& info) override {
    if (message->CommandField != DIMSE_C_STORE_RQ)
      return DcmSCP::handleIncomingCommand(message, info);
    T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
    const fs::path part = filing_.NextPart();
    // The data set is read in full even after a cancel, because it has to be off the association
    // before a response can be sent.
    const OFCondition received =
        receiveSTORERequest(request, info.presentationContextID, part.c_str());
    std::error_code ec;
    if (received.bad()) {
      fs::remove(part, ec);
      return received;
    }
    Uint16 status = STATUS_Success;
    // After a cancel each further object is dropped and answered as refused, which tells the peer
    // that it was not kept.
    if (filing_.Cancelled()) {
      fs::remove(part, ec);
      status = STATUS_STORE_Refused_OutOfResources;
    } else {
      filing_.File(part, request, status);
    }
    // A refused object gets its status as the answer and the association goes on, unlike in C-GET,
    // where it ends the retrieve. PacsRetrieve still reports the refusal once the move is over.
    return sendSTOREResponse(info.presentationContextID, request, status);
  }

 private:
  Filing& filing_;
  std::string peer_ae_;
};

// The toolkit keeps its association private, and parses every data set it
// receives for the SCU by recursion; a study answer is taken off the
// association as bytes instead (C++ lets only an explicit instantiation
// name a private member from outside).
T_ASC_Association* DcmSCU::*ScuAssociation();
// The instantiation below fills in Member and thereby defines the friend function, which the
// declaration above makes callable. It can be instantiated for one member only, since a second
// would define the same function again.
template <T_ASC_Association* DcmSCU::*Member>
struct ScuAssociationOf {
  friend T_ASC_Association* DcmSCU::*ScuAssociation() { return Member; }
};
template struct ScuAssociationOf<&DcmSCU::m_assoc>;

// A study answer is a few hundred bytes; no peer needs more.
constexpr std::size_t kMaxStudyAnswerBytes = std::size_t{1} << 20;

// Keeps what the toolkit writes, up to the bound; past it the stream turns
// bad, and the toolkit reads the rest of the data set into nothing.
class BoundedBytes : public DcmConsumer {
 public:
  std::vector<std::uint8_t> bytes;
  bool over = false;

  OFBool good() const override { return !over; }
  OFCondition status() const override { return over ? EC_InvalidStream : EC_Normal; }
  OFBool isFlushed() const override { return OFTrue; }
  offile_off_t avail() const override {
    // Reports one byte more than still fits, so that a full buffer does not look like a stream
    // waiting for room: with all 1048576 bytes used it says 1, and the write that follows trips
    // the bound.
    return over ? 0 : static_cast<offile_off_t>(kMaxStudyAnswerBytes - bytes.size() + 1);
  }
  offile_off_t write(const void* buf, offile_off_t buflen) override {
    if (over) return 0;
    const auto n = static_cast<std::size_t>(buflen);
    // The size never passes the bound, so the subtraction cannot wrap, and comparing with the
    // remainder avoids a sum that could overflow. A block that does not fit is dropped whole,
    // along with what came before it.
    if (n > kMaxStudyAnswerBytes - bytes.size()) {
      over = true;
      bytes.clear();
      return 0;
    }
    const auto* p = static_cast<const std::uint8_t*>(buf);
    bytes.insert(bytes.end(), p, p + n);
    return buflen;
  }
  void flush() override {}
};

// DcmOutputStream can be constructed only by a subclass; this one adds nothing but the way in. The
// consumer is borrowed and must outlive the stream.
class BoundedStream : public DcmOutputStream {
 public:
  explicit BoundedStream(BoundedBytes& consumer) : DcmOutputStream(&consumer) {}
};

// Runs the C-FIND exchange as the toolkit's sendFINDRequest does, but takes
// each answer as bytes, checks them and only then parses them. Answers come
// as they come; past the bound it asks the peer to stop, and drops the
// association when the peer goes on regardless.
class FindScu : public Scu {
 public:
  FindScu(StudyAnswers& answers, int timeout) : answers_(answers), timeout_(timeout) {}
  bool cancelled = false, ignored_cancel = false;
  Uint16 final_status = STATUS_Success;
  std::string refusal;  // why an answer was not parsed

  OFCondition Find(const T_ASC_PresentationContextID pres, DcmDataset& keys) {
    T_ASC_Association* const assoc = this->*ScuAssociation();
    if (assoc == nullptr) return DIMSE_ILLEGALASSOCIATION;
    T_DIMSE_Message msg;
    // The message is a plain C structure whose option flags say which optional fields are present;
    // zeroing it marks them all absent.
    std::memset(&msg, 0, sizeof msg);
    msg.CommandField = DIMSE_C_FIND_RQ;
    T_DIMSE_C_FindRQ& req = msg.msg.CFindRQ;
    req.MessageID = assoc->nextMsgID++;
    req.DataSetType = DIMSE_DATASET_PRESENT;
    req.Priority = DIMSE_PRIORITY_MEDIUM;
    OFString abstract, syntax;
    // Looks up what was negotiated for this context. Empty strings mean that it was not accepted,
    // and nothing is sent then.
    findPresentationContext(pres, abstract, syntax);
    if (abstract.empty() || syntax.empty()) return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
    OFStandard::strlcpy(req.AffectedSOPClassUID, abstract.c_str(), sizeof req.AffectedSOPClassUID);
    OFCondition cond = sendDIMSEMessage(pres, &msg, &keys);
    if (cond.bad()) return cond;

    OFBool go_on = OFTrue;
    while (go_on) {
      T_DIMSE_Message rsp;
      std::memset(&rsp, 0, sizeof rsp);
      T_ASC_PresentationContextID pcid = pres;
      DcmDataset* detail = nullptr;
      cond = receiveDIMSECommand(&pcid, &rsp, &detail, nullptr);
      if (cond.bad()) return cond;
      if (rsp.CommandField != DIMSE_C_FIND_RSP) {
        // No QRResponse holds the status detail yet, so it is freed by hand. Further down it
        // belongs to `response`, whose destructor frees both the detail and the data set at the
        // end of each round.
        delete detail;
        return DIMSE_BADCOMMANDTYPE;
      }
      QRResponse response;
      response.m_affectedSOPClassUID = rsp.msg.CFindRSP.AffectedSOPClassUID;
      response.m_messageIDRespondedTo = rsp.msg.CFindRSP.MessageIDBeingRespondedTo;
      response.m_status = rsp.msg.CFindRSP.DimseStatus;
      response.m_statusDetail = detail;
      // Only a pending response carries a study; the final one has a status alone. A pending one
      // that announces no data set is a protocol error, and waiting for its data would run into
      // the timeout.
      if (DICOM_PENDING_STATUS(response.m_status)) {
        if (rsp.msg.CFindRSP.DataSetType == DIMSE_DATASET_NULL) return DIMSE_BADMESSAGE;
        cond = ReceiveAnswer(*assoc, pcid, response.m_dataset);
        if (cond.bad()) return cond;
      }
      (void)handleFINDResponse(pcid, &response, go_on);
    }
    return EC_Normal;
  }

 protected:
  OFCondition handleFINDResponse(const T_ASC_PresentationContextID pres, QRResponse* response,
                                 OFBool& go_on) override {
    // The base call comes first because it sets go_on from the status; the limit further down has
    // to be able to overrule it.
    const OFCondition cond = DcmSCU::handleFINDResponse(pres, response, go_on);
    if (response == nullptr) return cond;
    if (!DICOM_PENDING_STATUS(response->m_status)) {
      final_status = response->m_status;
      return cond;
    }
    if (!cancelled) {
      // When Take says no more, the cancel is sent once and the loop keeps reading, since answers
      // already under way and the final response still arrive. Those later answers are counted and
      // not taken. With a limit of N, N of them are tolerated and number N+1 ends the loop.
      if (!answers_.Take(response->m_dataset)) {
        cancelled = true;
        (void)sendCANCELRequest(pres);
      }
    } else if (++after_cancel_ > kMaxAnswersAfterCancel) {
      ignored_cancel = true;
      go_on = OFFalse;
    }
    return cond;
  }

 private:
  // One answer's data set, bounded, walked and parsed from memory; a refused
  // one sets `refusal`.
  OFCondition ReceiveAnswer(T_ASC_Association& assoc, T_ASC_PresentationContextID& pcid,
                            DcmDataset*& out) {
    BoundedBytes received;
    {
      // The inner block ends the stream's life before the bytes it writes to are moved away.
      BoundedStream stream(received);
      const OFCondition cond = DIMSE_receiveDataSetInFile(&assoc, DIMSE_NONBLOCKING, timeout_,
                                                          &pcid, &stream, nullptr, nullptr);
      // Tested before the condition, so that an oversized answer is reported by its size whatever
      // the toolkit returned for the transfer.
      if (received.over) {
        refusal =
            "a study answer is larger than " + std::to_string(kMaxStudyAnswerBytes >> 20) + " MB";
        return DIMSE_BADDATA;
      }
      if (cond.bad()) return DIMSE_BADDATA;
    }
    OFString abstract, syntax;
    findPresentationContext(pcid, abstract, syntax);
    auto dataset = StudyAnswerFromBytes(std::move(received.bytes), syntax.c_str(), refusal);
    if (!dataset) return DIMSE_BADDATA;
    // Ownership passes to the caller's QRResponse through its m_dataset pointer.
    out = dataset.release();
    return EC_Normal;
  }

  StudyAnswers& answers_;
  int timeout_;
  std::size_t after_cancel_ = 0;
};

// Proposes each accepted storage class with the whole list of transfer syntaxes. The callback
// hides the difference between the two users: a C-GET adds contexts to its SCU, a C-MOVE to the
// listener's configuration.
void AddStorageContexts(
    const std::function<void(const std::string&, const OFList<OFString>&)>& add) {
  OFList<OFString> syntaxes;
  for (const std::string& s : AcceptedTransferSyntaxes()) syntaxes.push_back(s.c_str());
  for (const std::string& c : AcceptedStorageClasses()) add(c, syntaxes);
}

OFList<OFString> PlainSyntaxes() {
  OFList<OFString> s;
  s.push_back(UID_LittleEndianExplicitTransferSyntax);
  s.push_back(UID_LittleEndianImplicitTransferSyntax);
  return s;
}

// Removes what one retrieve left in the incoming folder; another's parts,
// being written, stay, and so does the folder then.
void ClearIncoming(const Filing& filing) {
  std::error_code ec;
  for (fs::directory_iterator it(filing.incoming, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(filing.part_prefix) && name.ends_with(".part")) fs::remove(it->path(), ec);
  }
  fs::remove(filing.incoming, ec);  // only when empty
}

}  // namespace

std::string PeerLabel(const PacsPeer& peer) {
  const std::string address = peer.ae_title + "@" + peer.host + ":" + std::to_string(peer.port);
  // The conditional binds more loosely than ||, so both tests choose the bare address. A peer
  // named \"Archive\" reads \"Archive (AET@host:104)\"; one without a name reads \"AET@host:104\".
  return peer.name == address || peer.name.empty() ? address : peer.name + " (" + address + ")";
}

Status PacsEcho(const PacsPeer& peer) {
  Scu scu;
  TlsLayer tls;
  scu.addPresentationContext(UID_VerificationSOPClass, PlainSyntaxes());
  if (Status s = Open(scu, peer, tls); !s) return s;
  // Context 0 leaves it to the toolkit to find the one negotiated for verification. The
  // association is released before the result is tested, so both outcomes close it.
  const OFCondition cond = scu.sendECHORequest(0);
  scu.releaseAssociation();
  if (cond.bad()) return Status::Error(PeerLabel(peer) + ": no answer to the echo: " + cond.text());
  return Status::Ok();
}

Result<StudyList> PacsFindStudies(const PacsPeer& peer, const StudyQuery& query) {
  using R = Result<StudyList>;
  StudyAnswers answers(query);
  FindScu scu(answers, static_cast<int>(peer.timeout_seconds));
  TlsLayer tls;
  scu.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
  if (Status s = Open(scu, peer, tls); !s) return s;
  const T_ASC_PresentationContextID pres =
      scu.findPresentationContextID(UID_FINDStudyRootQueryRetrieveInformationModel, "");
  // The association can stand although the peer turned this service down; the lookup then gives 0,
  // which is no valid context ID.
  if (pres == 0) return R::Error(PeerLabel(peer) + ": it does not answer study searches");

  DcmDataset keys;
  keys.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
  keys.putAndInsertString(DCM_PatientID, query.patient_id.c_str());
  keys.putAndInsertString(DCM_PatientName, query.patient_name.c_str());
  keys.putAndInsertString(DCM_PatientBirthDate, "");
  std::string dates;
  // Builds a DICOM date range that may be open at one end: a start D alone gives \"D-\", an end D
  // alone \"-D\". With neither, no lone hyphen is sent.
  if (!query.date_from.empty() || !query.date_to.empty())
    dates = query.date_from + "-" + query.date_to;
  keys.putAndInsertString(DCM_StudyDate, dates.c_str());
  std::string modalities;
  // Backslash separates the values of a DICOM element, so DX and CR become DX\\CR. The test looks
  // at the text built so far, which keeps a separator from leading.
  for (const std::string& m : query.modalities) modalities += (modalities.empty() ? "" : "\\") + m;
  keys.putAndInsertString(DCM_ModalitiesInStudy, modalities.c_str());
  keys.putAndInsertString(DCM_StudyDescription, "");
  keys.putAndInsertString(DCM_NumberOfStudyRelatedInstances, "");
  keys.putAndInsertString(DCM_StudyInstanceUID, "");

  // Each answer is taken as it comes, none kept.
  const OFCondition cond = scu.Find(pres, keys);
  if (cond.bad()) {
    // After a failure unread data may still be on the association, so an orderly release could not
    // be relied on; it is aborted.
    scu.abortAssociation();
    // What the peer sent before a refused answer goes with it.
    if (!scu.refusal.empty()) return R::Error(PeerLabel(peer) + ": " + scu.refusal);
    return R::Error(PeerLabel(peer) + ": the search broke off: " + cond.text());
  }
  // A peer deaf to the cancel is left; what was kept is still a list.
  if (scu.ignored_cancel) {
    scu.abortAssociation();
    return answers.Finish();
  }
  scu.releaseAssociation();
  // A search stopped at the bound ends as the peer likes: it was asked to.
  if (IsFailure(scu.final_status) && !scu.cancelled)
    return R::Error(PeerLabel(peer) + ": the search failed (status " + StatusHex(scu.final_status) +
                    ")");
  return answers.Finish();
}

Result<RetrieveOutcome> PacsRetrieve(const PacsPeer& peer, const std::string& study_uid,
                                     const std::string& series_uid, const fs::path& out_folder,
                                     const std::function<void(const RetrieveProgress&)>& progress,
                                     const std::atomic<bool>* cancel) {
  using R = Result<RetrieveOutcome>;
  // Both UIDs are checked before any folder is made or any connection opened, so a mistyped one
  // leaves no trace.
  if (!IsValidUid(study_uid)) return R::Error("'" + study_uid + "' is no study UID");
  if (!series_uid.empty() && !IsValidUid(series_uid))
    return R::Error("'" + series_uid + "' is no series UID");
  Filing filing;
  filing.out = out_folder;
  filing.incoming = out_folder / kInboxIncomingFolderName;
  filing.progress = &progress;
  filing.cancel = cancel;
  std::error_code ec;
  // Also creates out_folder itself when it is not there; folders that already exist are no error.
  fs::create_directories(filing.incoming, ec);
  if (ec) return R::Error(filing.incoming.string() + ": " + ec.message());
  filing.part_prefix = RetrievePartPrefix(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  // What a killed retrieve left; a running one's parts name a live writer.
  RemoveLeftoverParts(filing.incoming);

  DcmDataset keys;
  keys.putAndInsertString(DCM_QueryRetrieveLevel, series_uid.empty() ? "STUDY" : "SERIES");
  keys.putAndInsertString(DCM_StudyInstanceUID, study_uid.c_str());
  if (!series_uid.empty()) keys.putAndInsertString(DCM_SeriesInstanceUID, series_uid.c_str());

  OFCondition cond;
  std::string lost;
  // Declared outside both branches so that the layers outlive the SCU and the listener, which hold
  // only raw pointers to them.
  TlsLayer tls, listener_tls;
  if (peer.retrieve == RetrieveMethod::kGet) {
    GetScu scu(filing);
    scu.addPresentationContext(UID_GETStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
    AddStorageContexts([&](const std::string& c, const OFList<OFString>& s) {
      // In a C-GET the roles turn round for storage: the peer sends the objects over this same
      // association, so this side must propose itself as the SCP of these classes.
      scu.addPresentationContext(c.c_str(), s, ASC_SC_ROLE_SCP);
    });
    // Writes each object as it was encoded on the wire, without parsing and re-encoding it. This
    // mode is also what makes the toolkit call handleSTORERequestFile, on which GetScu's filing
    // depends.
    scu.setStorageMode(DCMSCU_STORAGE_BIT_PRESERVING);
    scu.setStorageDir(filing.incoming.c_str());
    if (Status s = Open(scu, peer, tls); !s) {
      ClearIncoming(filing);
      return s;
    }
    const T_ASC_PresentationContextID pres =
        scu.findPresentationContextID(UID_GETStudyRootQueryRetrieveInformationModel, "");
    if (pres == 0) {
      scu.abortAssociation();
      ClearIncoming(filing);
      return R::Error(PeerLabel(peer) + ": it does not serve C-GET (set it to move)");
    }
    // The responses are tallied as they come, none kept.
    cond = scu.sendCGETRequest(pres, &keys, nullptr);
    // A cancel that came too late to break the loop still aborts here. In both cases the outcome
    // is worked out at the end, after the parts have been cleared.
    if (cond.bad() || filing.Cancelled())
      scu.abortAssociation();
    else
      scu.releaseAssociation();
  } else {
    MoveListener listener(filing, peer.ae_title);
    DcmSCPConfig& cfg = listener.getConfig();
    cfg.setPort(peer.move_port);
    // The same title is given below as the move destination. The peer looks up host and port for
    // it in its own settings, so those must lead to this machine and to move_port.
    cfg.setAETitle(peer.calling_ae_title.c_str());
    cfg.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
    // With a non-blocking wait of one second the listener comes round regularly to check `stop`; a
    // blocking one would leave the join below waiting for a connection that may never come.
    cfg.setConnectionBlockingMode(DUL_NOBLOCK);
    cfg.setConnectionTimeout(1);
    cfg.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    cfg.setDIMSETimeout(peer.timeout_seconds);
    cfg.setACSETimeout(peer.timeout_seconds);
    cfg.setHostLookupEnabled(OFFalse);
    AddStorageContexts([&](const std::string& c, const OFList<OFString>& s) {
      cfg.addPresentationContext(c.c_str(), s);
    });
    if (peer.tls.enabled()) {
      auto layer = MakeTlsLayer(peer.tls, TlsRole::kServer, true);
      if (!layer) {
        ClearIncoming(filing);
        return R::Error(PeerLabel(peer) + ": receiving a C-MOVE over TLS: " + layer.message());
      }
      listener_tls = std::move(layer.value());
      cfg.setTransportLayer(listener_tls.get());
    }
    // The port is opened on this thread and before the move is asked for, so a port in use is
    // reported at once and the peer finds it listening when it connects back.
    if (listener.openListenPort().bad()) {
      ClearIncoming(filing);
      return R::Error(PeerLabel(peer) + ": port " + std::to_string(peer.move_port) +
                      " for the C-MOVE cannot be opened (in use?)");
    }
    std::thread receiving([&] { listener.acceptAssociations(); });
    MoveScu scu(filing);
    scu.addPresentationContext(UID_MOVEStudyRootQueryRetrieveInformationModel, PlainSyntaxes());
    // From the thread's start to the join no path may return, because destroying a joinable thread
    // ends the program. Failures are therefore kept in `opened` and returned only after the join.
    Status opened = Open(scu, peer, tls);
    if (opened) {
      const T_ASC_PresentationContextID pres =
          scu.findPresentationContextID(UID_MOVEStudyRootQueryRetrieveInformationModel, "");
      if (pres == 0) {
        opened = Status::Error(PeerLabel(peer) + ": it does not serve C-MOVE (set it to get)");
        scu.abortAssociation();
      } else {
        cond = scu.sendMOVERequest(pres, peer.calling_ae_title.c_str(), &keys, nullptr);
        if (cond.bad())
          scu.abortAssociation();
        else
          scu.releaseAssociation();
      }
    }
    listener.stop = true;
    // An association still open is served to its end first. After the join nothing else writes to
    // `filing`, so the code below can clear the folder and read the results without the lock.
    receiving.join();
    if (!opened) {
      ClearIncoming(filing);
      return opened;
    }
  }

  ClearIncoming(filing);
  RetrieveOutcome outcome = std::move(filing.outcome);
  const RetrieveTally& tally = filing.tally;
  const Uint16 final_status = tally.final_status();
  const std::string done = std::to_string(outcome.files.size()) + " retrieved";
  // The order of these checks picks the real cause. A cancel or a refused object also leaves a bad
  // condition in a C-GET, so both are tested before the lost association. Files already filed stay
  // in the output folder in every case.
  if (filing.Cancelled()) return R::Error("retrieve cancelled (" + done + ")");
  if (!filing.refusal.empty())
    return R::Error(PeerLabel(peer) + ": " + filing.refusal + " (" + done + ")");
  // A good condition is not enough: without a final response from the peer the retrieve may be
  // incomplete.
  if (cond.bad() || !tally.finished())
    return R::Error(PeerLabel(peer) + ": the association was lost mid-retrieve: " +
                    std::string(cond.bad() ? cond.text() : "no final answer") + " (" + done + ")");
  if (IsFailure(final_status))
    return R::Error(PeerLabel(peer) + ": the retrieve failed (status " + StatusHex(final_status) +
                    ", " + done + ")");
  // A peer may end with success and have sent nothing, for instance when no study matches, and
  // that must not pass for a retrieve.
  if (outcome.files.empty())
    return R::Error(PeerLabel(peer) + ": nothing retrieved (status " + StatusHex(final_status) +
                    ")");
  const unsigned arrived = static_cast<unsigned>(outcome.files.size());
  // Both calls get the number of objects filed here, so the peer's own count is set against what
  // really arrived.
  outcome.warning = tally.Warning(arrived);
  outcome.failed += tally.Missing(arrived);
  return outcome;
}

Status PacsStore(const PacsPeer& peer, const std::vector<fs::path>& files) {
  Scu scu;
  TlsLayer tls;
  std::map<std::string, std::set<std::string>> contexts;
  for (const fs::path& f : files) {
    DcmFileFormat ff;
    // Reads only the meta header, which names the SOP class and transfer syntax, so large pixel
    // data is not loaded. All files go through this before connecting: one unreadable file fails
    // the call with nothing sent.
    if (ff.loadFile(f.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_metaOnly).bad())
      return Status::Error(f.string() + ": no DICOM file");
    OFString sop_class, syntax;
    ff.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sop_class);
    ff.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax);
    if (sop_class.empty() || syntax.empty())
      return Status::Error(f.string() + ": no SOP class or transfer syntax in its header");
    contexts[sop_class.c_str()].insert(syntax.c_str());
  }
  for (const auto& [sop_class, syntaxes] : contexts)
    for (const std::string& s : syntaxes) {
      // The peer picks one transfer syntax per context, so each pair gets a context of its own.
      // Offered together, the peer could choose one and leave files in the other without a match.
      // One class in two syntaxes and another in one make three contexts.
      OFList<OFString> one;
      one.push_back(s.c_str());
      scu.addPresentationContext(sop_class.c_str(), one);
    }
  if (Status s = Open(scu, peer, tls); !s) return s;
  for (const fs::path& f : files) {
    Uint16 status = 0;
    const OFCondition cond = scu.sendSTORERequest(0, f.c_str(), nullptr, status);
    // `cond` tells whether the exchange worked, `status` what the peer decided. A broken exchange
    // aborts the association; a refusal leaves it sound, so it is released normally. In both cases
    // the files sent earlier remain on the peer.
    if (cond.bad()) {
      scu.abortAssociation();
      return Status::Error(PeerLabel(peer) + ": " + f.filename().string() +
                           " not sent: " + cond.text());
    }
    // A warning means that the peer stored the object with some remark, so the loop goes on.
    if (status != STATUS_Success && !DICOM_WARNING_STATUS(status)) {
      scu.releaseAssociation();
      return Status::Error(PeerLabel(peer) + ": " + f.filename().string() + " refused (status " +
                           StatusHex(status) + ")");
    }
  }
  scu.releaseAssociation();
  return Status::Ok();
}

}  // namespace vx
