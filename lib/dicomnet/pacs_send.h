// Sending a phase back to the PACS: its traced X-ray and its report, in the
// study of the original radiograph when the X-ray came from DICOM, each send
// a new series, recorded in the case folder. The caller holds the case lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dicomnet/pacs_objects.h"
#include "dicomnet/pacs_peers.h"
#include "mem/result.h"

namespace vx {

// The record of sends in a case folder, one line a send: time, stem, peer,
// study UID, the image's series UID, the report's series UID (tabs between).
inline constexpr const char* kPacsSentFileName = "pacs-sent.txt";

struct PhaseSend {
  std::filesystem::path case_dir;
  std::string stem;
  // The X-ray with its overlay as the program prints it (rows top first);
  // its spacing is filled from the phase's calibration.
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> pdf;  // the case report
};

struct SentBefore {
  std::string time, study_uid, image_series, report_series;
};

struct PhaseSent {
  DicomIdentity who;
  bool from_dicom = false;  // patient and study are those of the original radiograph
  SeriesOf image, report;
  std::optional<SentBefore> before;  // the last send of this phase, kept on the PACS
  std::string warning;               // sent, but the record could not be written
};

// Builds both objects (in a temporary folder, removed after), sends them in
// one association and appends the send to the record. Fails with a message
// (nothing recorded) when the case cannot be read, an object cannot be made
// or the peer does not take both.
Result<PhaseSent> SendPhase(const PacsPeer& peer, const PhaseSend& what);

}  // namespace vx
