/*
 * Decides whether a received radiograph may enter the inbox and under which path it is filed.
 * CheckReceivedObject parses the file, then tests identity, image size, pixel data and patient ID
 * in turn; the first failure fills the refusal and ends the check. On success the InboxObject
 * holds what InboxObjectPath needs: a patient ID, which InboxPatientFolder turns into a folder
 * name, and a UID that IsValidUid has accepted.
 */
#include "dicomnet/dicom_inbox.h"

#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdio>

#include "acquire/dicom_prescan.h"

namespace vx {

namespace {

// DICOM pads values to even length with a space or, for UIDs, a NUL, so both are dropped. The
// result points into the caller's bytes and must not outlive them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Gives the first value only, trimmed. A missing element and an empty one both come back as an
// empty string.
std::string Text(DcmDataset& ds, const DcmTagKey& tag) {
  OFString value;
  if (ds.findAndGetOFString(tag, value).bad()) return {};
  return std::string(Trim(std::string_view(value.c_str(), value.length())));
}

bool Refuse(InboxRefusal& refusal, std::uint16_t status, std::string reason) {
  refusal.status = status;
  refusal.reason = std::move(reason);
  return false;
}

}  // namespace

const std::vector<std::string>& AcceptedStorageClasses() {
  static const std::vector<std::string> classes = {
      UID_DigitalXRayImageStorageForPresentation,
      UID_DigitalXRayImageStorageForProcessing,
      UID_ComputedRadiographyImageStorage,
      UID_SecondaryCaptureImageStorage,
  };
  return classes;
}

const std::vector<std::string>& AcceptedTransferSyntaxes() {
  static const std::vector<std::string> syntaxes = {
      UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax,
      UID_BigEndianExplicitTransferSyntax,    UID_JPEGProcess14SV1TransferSyntax,
      UID_JPEGProcess14TransferSyntax,        UID_JPEGLSLosslessTransferSyntax,
      UID_RLELosslessTransferSyntax,          UID_JPEGProcess1TransferSyntax,
      UID_JPEGProcess2_4TransferSyntax,       UID_JPEGLSLossyTransferSyntax,
      UID_JPEG2000LosslessOnlyTransferSyntax, UID_JPEG2000TransferSyntax,
  };
  return syntaxes;
}

std::string InboxPatientFolder(std::string_view patient_id) {
  const std::string_view id = Trim(patient_id);
  bool plain = !id.empty() && id.size() <= 64;
  for (char c : id) plain = plain && IsAsciiAlnum(c);
  // A plain id holds no hyphen, so it cannot equal a hashed name: "P123" stays "P123", while
  // "12/34" gets the "id-" form.
  if (plain) return std::string(id);
  // FNV-1a, 64 bits: stable across runs and machines, so one patient keeps one folder.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The trimmed bytes are hashed, so padding does not change the folder. An empty id skips the
  // loop and gives "id-cbf29ce484222325", shared by all objects without a patient ID.
  for (char c : id) {
    // Without the cast, a byte above 0x7f would be sign-extended where char is signed, and the
    // same id would get another folder there.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  char text[24];
  std::snprintf(text, sizeof text, "id-%016llx", static_cast<unsigned long long>(h));
  return text;
}

bool IsValidUid(std::string_view uid) {
  if (uid.empty() || uid.size() > 64) return false;
  // True once the current part has a digit; a dot and the end of the text both need that. "1..2"
  // fails at the second dot, "1.2." at the final return. Leading zeros, as in "1.02", pass.
  bool part_has_digit = false;
  for (char c : uid) {
    if (c == '.') {
      if (!part_has_digit) return false;
      part_has_digit = false;
    } else if (c >= '0' && c <= '9') {
      part_has_digit = true;
    } else {
      return false;
    }
  }
  return part_has_digit;
}

// Puts the UID into the file name as it is, so it must have passed IsValidUid, which admits no
// slash; the patient ID may hold anything.
std::filesystem::path InboxObjectPath(const std::filesystem::path& root,
                                      std::string_view patient_id,
                                      std::string_view sop_instance_uid) {
  return root / kInboxFolderName / InboxPatientFolder(patient_id) /
         (std::string(sop_instance_uid) + ".dcm");
}

bool CheckReceivedObject(const std::filesystem::path& file, std::string_view affected_sop_class,
                         std::string_view affected_sop_instance, InboxObject& object,
                         InboxRefusal& refusal) {
  // A peer's object nested deep enough would overflow the stack of DCMTK's
  // recursive parse and end the node.
  if (Status s = acquire::PrescanDicomFile(file); !s)
    return Refuse(refusal, kStatusCannotUnderstand,
                  "the data set cannot be parsed: " + s.message());
  DcmFileFormat ff;
  // Values longer than this stay on disk: a 6 MB X-ray is checked, not read.
  const OFCondition loaded =
      ff.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  if (loaded.bad())
    return Refuse(refusal, kStatusCannotUnderstand,
                  std::string("the data set cannot be parsed: ") + loaded.text());
  DcmDataset& ds = *ff.getDataset();

  const std::string instance = Text(ds, DCM_SOPInstanceUID);
  const std::string sop_class = Text(ds, DCM_SOPClassUID);
  // Tested before the comparison, since a request carrying the same malformed UID would match it,
  // and this UID becomes the file name.
  if (!IsValidUid(instance))
    return Refuse(refusal, kStatusDataSetDoesNotMatchSopClass,
                  "SOP instance UID '" + instance + "' is not a valid UID");
  if (instance != Trim(affected_sop_instance))
    return Refuse(refusal, kStatusDataSetDoesNotMatchSopClass,
                  "SOP instance UID " + instance + " differs from the request's");
  if (sop_class != Trim(affected_sop_class))
    return Refuse(refusal, kStatusDataSetDoesNotMatchSopClass,
                  "SOP class " + sop_class + " differs from the request's");
  bool accepted = false;
  for (const std::string& c : AcceptedStorageClasses()) accepted = accepted || c == sop_class;
  if (!accepted)
    return Refuse(refusal, kStatusDataSetDoesNotMatchSopClass,
                  "SOP class " + sop_class + " is not a radiograph class");

  // A missing attribute leaves a zero, which the test below refuses, so the results of these calls
  // are not checked.
  Uint16 rows = 0, columns = 0, samples = 0, bits = 0;
  ds.findAndGetUint16(DCM_Rows, rows);
  ds.findAndGetUint16(DCM_Columns, columns);
  ds.findAndGetUint16(DCM_SamplesPerPixel, samples);
  ds.findAndGetUint16(DCM_BitsAllocated, bits);
  if (rows == 0 || columns == 0 || samples == 0 || (bits != 8 && bits != 16))
    return Refuse(refusal, kStatusDataSetDoesNotMatchSopClass,
                  "image size " + std::to_string(columns) + " x " + std::to_string(rows) + ", " +
                      std::to_string(samples) + " samples of " + std::to_string(bits) +
                      " bits is not an image");
  DcmElement* pixels = nullptr;
  if (ds.findAndGetElement(DCM_PixelData, pixels).bad() || pixels == nullptr)
    return Refuse(refusal, kStatusDataSetDoesNotMatchSopClass, "the object has no pixel data");
  const DcmXfer xfer(ds.getOriginalXfer());
  // The length of compressed data does not follow from the image size, so only uncompressed data
  // is measured.
  if (!xfer.isEncapsulated()) {
    Sint32 frames = 1;
    if (ds.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    const std::uint64_t per_pixel =
        acquire::StoredSamplesPerPixel(samples, Text(ds, DCM_PhotometricInterpretation));
    // The first factor makes the product 64 bits wide. For example, 3000 rows x 2500 columns of
    // one 16-bit sample in one frame need 15,000,000 bytes.
    const std::uint64_t expected =
        std::uint64_t{rows} * columns * per_pixel * (bits / 8) * static_cast<std::uint64_t>(frames);
    const std::uint64_t length = pixels->getLength();
    // A longer value passes, as DICOM pads to even length: a 3 x 3 image of one 8-bit sample needs
    // 9 bytes and is stored in 10.
    if (length < expected)
      return Refuse(refusal, kStatusDataSetDoesNotMatchSopClass,
                    "pixel data holds " + std::to_string(length) + " bytes of the " +
                        std::to_string(expected) + " the image needs");
  }

  // The whole value: a backslash separates values, and the first alone
  // would file the object under another patient's folder.
  OFString patient;
  ds.findAndGetOFStringArray(DCM_PatientID, patient);
  if (std::string_view(patient.c_str(), patient.length()).find('\\') != std::string_view::npos)
    return Refuse(
        refusal, kStatusDataSetDoesNotMatchSopClass,
        "patient ID '" + std::string(patient.c_str(), patient.length()) + "' holds several values");
  // Filled only after the last check, so a refusal leaves the caller's struct as it was. A missing
  // patient ID is no refusal and arrives here as an empty string.
  object.patient_id = Text(ds, DCM_PatientID);
  object.sop_class_uid = sop_class;
  object.sop_instance_uid = instance;
  return true;
}

}  // namespace vx
