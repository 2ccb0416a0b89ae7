// The objects sent back to the PACS: the traced X-ray as a Secondary Capture
// image and the case report as an Encapsulated PDF, both in the study of the
// radiograph they came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mem/result.h"

namespace vx {

// Who and which study the objects belong to.
struct DicomIdentity {
  std::string patient_id, patient_name, birth_date, sex;
  std::string study_uid, study_date, study_time, study_id, accession_number;
  std::string referring_physician, study_description;
};

// The patient and study of a DICOM file (the X-ray's original). Fails with
// a message naming the file when it is no DICOM file or has no study UID.
Result<DicomIdentity> ReadDicomIdentity(const std::filesystem::path& file);

// A new UID under this program's root, unique per call.
std::string NewDicomUid();

struct SeriesOf {
  std::string series_uid, instance_uid;
  int series_number = 0;
  std::string description;  // what the series is, e.g. "Vorantix traced X-ray start"
};

// An RGB picture, rows top first, three bytes a pixel; `spacing_*_mm` are
// millimetres per pixel down and across (0: not known, not written).
struct CapturedImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  double spacing_row_mm = 0, spacing_column_mm = 0;
};

// Writes a Secondary Capture image (explicit little endian) to `path`.
Status WriteSecondaryCapture(const std::filesystem::path& path, const DicomIdentity& who,
                             const SeriesOf& series, const CapturedImage& image);

// Writes an Encapsulated PDF document of `pdf` (the file's bytes, which must
// begin "%PDF-") to `path`.
Status WriteEncapsulatedPdf(const std::filesystem::path& path, const DicomIdentity& who,
                            const SeriesOf& series, const std::string& title,
                            const std::vector<std::uint8_t>& pdf);

}  // namespace vx
