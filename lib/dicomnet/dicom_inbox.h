// The inbox of radiographs received over the network: which objects it takes,
// where each one goes ("ROOT/inbox/PATIENTID/SOPINSTANCEUID.dcm"), and the
// check a received object passes before it is filed there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "casefiles/phase_files.h"  // kInboxFolderName
#include "mem/result.h"

namespace vx {

// Objects being received, below the inbox (same file system, so the final
// rename is atomic); never listed as patients.
inline constexpr const char* kInboxIncomingFolderName = ".incoming";

// The storage classes taken: Digital X-Ray (for presentation and for
// processing), Computed Radiography, Secondary Capture.
const std::vector<std::string>& AcceptedStorageClasses();
// The transfer syntaxes taken for them, preferred first: the uncompressed
// ones and the compressed ones the X-ray import decodes (JPEG baseline,
// extended and lossless, JPEG-LS, RLE), lossless before lossy.
const std::vector<std::string>& AcceptedTransferSyntaxes();

// The folder name of a patient id: the id itself (leading and trailing
// spaces dropped) when it is 1 to 64 ASCII letters and digits; otherwise,
// an empty id included, "id-" and 16 hex digits of a hash of its bytes, so
// that no id can name a path outside the inbox.
std::string InboxPatientFolder(std::string_view patient_id);

// A DICOM UID: 1 to 64 characters, digits in dot-separated non-empty parts.
bool IsValidUid(std::string_view uid);

// Where a received object goes below `root`.
std::filesystem::path InboxObjectPath(const std::filesystem::path& root,
                                      std::string_view patient_id,
                                      std::string_view sop_instance_uid);

// What the inbox needs to know of a received object.
struct InboxObject {
  std::string patient_id;
  std::string sop_class_uid;
  std::string sop_instance_uid;
};

// Why a received object is refused, with the DIMSE status to answer.
struct InboxRefusal {
  std::uint16_t status = 0;
  std::string reason;
};

inline constexpr std::uint16_t kStatusSuccess = 0x0000;
inline constexpr std::uint16_t kStatusOutOfResources = 0xA700;
inline constexpr std::uint16_t kStatusDataSetDoesNotMatchSopClass = 0xA900;
inline constexpr std::uint16_t kStatusCannotUnderstand = 0xC000;

// Checks a received DICOM file (meta header and data set) against the C-STORE
// request's affected SOP class and instance: it must parse, carry the same
// valid SOP instance UID and an accepted SOP class, and be an image whose
// pixel data is all there (uncompressed data at least rows x columns x
// samples as stored (two for 4:2:2) x bytes per sample x frames), with
// one patient ID at most (no backslash). Large values are not read into
// memory. On failure `refusal` says why and with which status; the file is untouched.
bool CheckReceivedObject(const std::filesystem::path& file, std::string_view affected_sop_class,
                         std::string_view affected_sop_instance, InboxObject& object,
                         InboxRefusal& refusal);

}  // namespace vx
