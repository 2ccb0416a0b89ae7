// The program's output commands share a few steps: choosing a picture file,
// writing it atomically, printing a picture fitted to a page, and
// remembering the last file written (`dump state` key output.last).
#pragma once

#include <string>
#include <string_view>

#include "casefiles/clinic_file.h"
#include "image/output_picture.h"
#include "platform/print.h"

class TWindow;

namespace vx::app {

// Records `path` as the last file the program wrote for the user.
void NoteOutput(const std::string& path);

// The save dialog for a picture file proposing `proposed` (absolute);
// bitmap and PNG types offered. Empty when cancelled.
std::string ChoosePictureFile(TWindow* owner, std::string_view title, const std::string& proposed);

// Writes `picture` (rows bottom-up) with `colours` to `path`: an 8-bit
// bitmap file, or a PNG when the name ends in ".png"; atomically. On failure
// the "FILE OPEN ERROR" box says why and false is returned.
bool WriteIndexedPicture(TWindow* owner, const std::string& path, const OutputPicture& picture,
                         const ColourTable& colours);
// The same for an RGB picture (rows top first): a 24-bit bitmap or a PNG.
bool WriteRgbPicture(TWindow* owner, const std::string& path, const platform::RgbPicture& picture);

// Prints `picture` fitted to one portrait page through the print dialog,
// under the clinic details and over a one-line `caption`; reports
// failures. True when printed.
bool PrintPicture(TWindow* owner, std::string_view title, const std::string& proposed_pdf,
                  const platform::RgbPicture& picture, const std::string& caption);

// The indexed picture as RGB for printing.
platform::RgbPicture ToRgb(const OutputPicture& picture, const ColourTable& colours);

// The clinic details of the case root for the top of a printed page; a file
// that cannot be read is said in a box and the page goes without them.
ClinicDetails ClinicForPrinting(TWindow* owner);

// Reports the outcome of a print: failures as a box, a written PDF noted.
bool ReportPrintOutcome(TWindow* owner, const platform::PrintOutcome& outcome);

}  // namespace vx::app
