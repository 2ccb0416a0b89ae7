/*
 * Copies the patient and study attributes out of an existing DICOM file and writes new DICOM files
 * that carry them, either an RGB picture or a wrapped PDF. An identity from ReadDicomIdentity, or
 * one the caller fills in, goes with a SeriesOf into one of the two writers. A writer checks its
 * payload, has PutCommon set the attributes both kinds share, adds its own and hands the dataset
 * to Save. The series and instance UIDs are written as given, so the caller must make them first,
 * for example with NewDicomUid.
 */
#include "dicomnet/pacs_objects.h"

#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <ctime>

#include "acquire/dicom_prescan.h"
#include "dicomnet/dicom_inbox.h"
#include "dicomnet/pacs_answers.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// A missing element and an empty one both come back as an empty string, so callers test for
// emptiness alone. Multiple values arrive joined by backslashes.
std::string Get(DcmDataset& d, const DcmTagKey& tag) {
  OFString v;
  if (d.findAndGetOFStringArray(tag, v).bad()) return {};
  return v.c_str();
}

// Without the cast, a platform with signed char would see bytes from 0x80 up as negative numbers
// and take them for ASCII.
bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The modules both objects share: patient, study, series, equipment,
// SOP common.
void PutCommon(DcmDataset& d, const DicomIdentity& who, const SeriesOf& series,
               const char* sop_class, const char* modality) {
  // One non-ASCII byte in any of these four texts is enough to declare UTF-8, which DICOM calls
  // ISO_IR 192. Plain ASCII needs no declaration.
  const bool utf8 = !IsAscii(who.patient_name) || !IsAscii(series.description) ||
                    !IsAscii(who.study_description) || !IsAscii(who.referring_physician);
  if (utf8) d.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
  d.putAndInsertString(DCM_SOPClassUID, sop_class);
  d.putAndInsertString(DCM_SOPInstanceUID, series.instance_uid.c_str());
  d.putAndInsertString(DCM_PatientID, who.patient_id.c_str());
  d.putAndInsertString(DCM_PatientName, who.patient_name.c_str());
  d.putAndInsertString(DCM_PatientBirthDate, who.birth_date.c_str());
  d.putAndInsertString(DCM_PatientSex, who.sex.c_str());
  d.putAndInsertString(DCM_StudyInstanceUID, who.study_uid.c_str());
  d.putAndInsertString(DCM_StudyDate, who.study_date.c_str());
  d.putAndInsertString(DCM_StudyTime, who.study_time.c_str());
  d.putAndInsertString(DCM_StudyID, who.study_id.c_str());
  d.putAndInsertString(DCM_AccessionNumber, who.accession_number.c_str());
  d.putAndInsertString(DCM_ReferringPhysicianName, who.referring_physician.c_str());
  // DICOM lets the study description be absent, so an empty one is left out. Attributes such as
  // the birth date or accession number must be present even without a value and are put in
  // regardless.
  if (!who.study_description.empty())
    d.putAndInsertString(DCM_StudyDescription, who.study_description.c_str());
  d.putAndInsertString(DCM_Modality, modality);
  d.putAndInsertString(DCM_SeriesInstanceUID, series.series_uid.c_str());
  d.putAndInsertString(DCM_SeriesNumber, std::to_string(series.series_number).c_str());
  d.putAndInsertString(DCM_SeriesDescription, series.description.c_str());
  // SeriesOf holds a single instance UID, so the object is numbered as the first of its series.
  d.putAndInsertString(DCM_InstanceNumber, "1");
  d.putAndInsertString(DCM_Manufacturer, "Vorantix");
  char date[16], time_of_day[16];
  // The clock is read once, so the content and creation stamps agree even if a second passes
  // meanwhile.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y%m%d", &local);
  std::strftime(time_of_day, sizeof time_of_day, "%H%M%S", &local);
  d.putAndInsertString(DCM_ContentDate, date);
  d.putAndInsertString(DCM_ContentTime, time_of_day);
  d.putAndInsertString(DCM_InstanceCreationDate, date);
  d.putAndInsertString(DCM_InstanceCreationTime, time_of_day);
}

// Six significant digits keep the text within the 16 characters DICOM allows a decimal string:
// 25.4 / 300 becomes "0.0846667".
std::string Decimal(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

Status Save(DcmFileFormat& ff, const fs::path& path) {
  const OFCondition c = ff.saveFile(path.c_str(), EXS_LittleEndianExplicit);
  if (c.bad()) return Status::Error(path.string() + ": cannot be written: " + c.text());
  return Status::Ok();
}

}  // namespace

Result<DicomIdentity> ReadDicomIdentity(const fs::path& file) {
  // An original nested deep enough would overflow the stack of DCMTK's
  // recursive parse: whoever made the file, it is looked at first.
  if (Status s = acquire::PrescanDicomFile(file); !s)
    return Result<DicomIdentity>::Error(file.string() + ": no DICOM file (" + s.message() + ")");
  DcmFileFormat ff;
  // Only the header: the pixel data is left on disk.
  if (ff.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, 4096).bad())
    return Result<DicomIdentity>::Error(file.string() + ": no DICOM file");
  DcmDataset& d = *ff.getDataset();
  // The fields are filled by position and are all strings, so a changed order here or in
  // DicomIdentity would still compile and put values under the wrong attributes.
  DicomIdentity who{Get(d, DCM_PatientID),        Get(d, DCM_PatientName),
                    Get(d, DCM_PatientBirthDate), Get(d, DCM_PatientSex),
                    Get(d, DCM_StudyInstanceUID), Get(d, DCM_StudyDate),
                    Get(d, DCM_StudyTime),        Get(d, DCM_StudyID),
                    Get(d, DCM_AccessionNumber),  Get(d, DCM_ReferringPhysicianName),
                    Get(d, DCM_StudyDescription)};
  // The study UID is the one attribute demanded here; the others may be missing and stay empty.
  if (who.study_uid.empty())
    return Result<DicomIdentity>::Error(file.string() + ": no study instance UID");
  // Objects put into a study that cannot be named would be refused by the
  // PACS, or land in another study.
  if (!IsValidUid(who.study_uid))
    return Result<DicomIdentity>::Error(file.string() + ": study instance UID '" +
                                        ShownPeerValue(who.study_uid) + "' is not a valid UID");
  return who;
}

// The buffer leaves ample room for the 64 characters a UID may have, and the text is copied into
// the returned string before the buffer goes away.
std::string NewDicomUid() {
  char uid[100];
  return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

Status WriteSecondaryCapture(const fs::path& path, const DicomIdentity& who, const SeriesOf& series,
                             const CapturedImage& image) {
  // Widened before multiplying, because the largest picture accepted, 65535 by 65535, needs
  // 12884508675 bytes, more than 32 bits hold. A negative side gives a meaningless number here but
  // is refused by the tests that follow.
  const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 3;
  // Rows and Columns are 16-bit attributes, hence the limit of 65535. The byte count must match
  // exactly: a 2 by 2 picture brings 12 bytes.
  if (image.width <= 0 || image.height <= 0 || image.width > 65535 || image.height > 65535 ||
      image.rgb.size() != bytes)
    return Status::Error(path.string() + ": no picture to write");
  DcmFileFormat ff;
  DcmDataset& d = *ff.getDataset();
  PutCommon(d, who, series, UID_SecondaryCaptureImageStorage, "OT");
  d.putAndInsertString(DCM_ConversionType, "WSD");
  d.putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY");
  d.putAndInsertString(DCM_DerivationDescription, "X-ray with cephalometric landmarks and lines");
  d.putAndInsertUint16(DCM_SamplesPerPixel, 3);
  d.putAndInsertString(DCM_PhotometricInterpretation, "RGB");
  // 0 means the colours are interleaved pixel by pixel (RGBRGB), which is how CapturedImage holds
  // them.
  d.putAndInsertUint16(DCM_PlanarConfiguration, 0);
  d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.height));
  d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.width));
  d.putAndInsertUint16(DCM_BitsAllocated, 8);
  d.putAndInsertUint16(DCM_BitsStored, 8);
  d.putAndInsertUint16(DCM_HighBit, 7);
  d.putAndInsertUint16(DCM_PixelRepresentation, 0);
  // Both spacings must be known or neither is written. DICOM puts the distance between rows first,
  // so 0.1 down and 0.2 across gives "0.1\0.2"; swapped, measurements would be wrong on pixels
  // that are not square.
  if (image.spacing_row_mm > 0 && image.spacing_column_mm > 0) {
    const std::string spacing =
        Decimal(image.spacing_row_mm) + "\\" + Decimal(image.spacing_column_mm);
    d.putAndInsertString(DCM_PixelSpacing, spacing.c_str());
    d.putAndInsertString(DCM_NominalScannedPixelSpacing, spacing.c_str());
  }
  d.putAndInsertUint8Array(DCM_PixelData, image.rgb.data(), static_cast<unsigned long>(bytes));
  return Save(ff, path);
}

Status WriteEncapsulatedPdf(const fs::path& path, const DicomIdentity& who, const SeriesOf& series,
                            const std::string& title, const std::vector<std::uint8_t>& pdf) {
  // The size is tested first because begin() + 5 would run past the end of a shorter vector.
  if (pdf.size() < 5 || std::string(pdf.begin(), pdf.begin() + 5) != "%PDF-")
    return Status::Error(path.string() + ": the report is no PDF");
  // DICOM lengths are 32-bit, with 0xFFFFFFFF reserved for an undefined length. This limit stays
  // below that even with a pad byte, and the casts to Uint32 further down lose nothing.
  if (pdf.size() > 0xFFFFFFF0u) return Status::Error(path.string() + ": the report is too large");
  DcmFileFormat ff;
  DcmDataset& d = *ff.getDataset();
  PutCommon(d, who, series, UID_EncapsulatedPDFStorage, "DOC");
  d.putAndInsertString(DCM_ConversionType, "WSD");
  d.putAndInsertString(DCM_DocumentTitle, title.c_str());
  d.putAndInsertString(DCM_MIMETypeOfEncapsulatedDocument, "application/pdf");
  d.putAndInsertString(DCM_BurnedInAnnotation, "YES");
  // The attribute has to be present in this kind of object but may be empty; the document's name
  // is given by its title.
  d.insertEmptyElement(DCM_ConceptNameCodeSequence);
  // An odd length is padded by the writer; the true length is recorded.
  d.putAndInsertUint32(DCM_EncapsulatedDocumentLength, static_cast<Uint32>(pdf.size()));
  d.putAndInsertUint8Array(DCM_EncapsulatedDocument, pdf.data(),
                           static_cast<unsigned long>(pdf.size()));
  return Save(ff, path);
}

}  // namespace vx
