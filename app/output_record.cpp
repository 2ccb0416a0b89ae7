/*
 * Writes pictures to BMP or PNG files and prints them, with shared failure boxes. Both picture
 * writers encode first and hand the bytes or the encoding error to Write, which checks for a
 * read-only case, writes atomically and records the path. PrintPicture reads the clinic details,
 * lays out the page and passes the outcome to ReportPrintOutcome. The path of a written picture or
 * PDF ends up in LastOutput, which the state provider reports.
 */
#include "output_record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "case_report.h"
#include "image/bitmap_file.h"
#include "mem/atomic_file.h"
#include "message_texts.h"
#include "platform/drive.h"
#include "platform/file_dialogs.h"
#include "platform/script.h"
#include "platform/window.h"
#include "vorantix.h"

namespace vx::app {

namespace {

std::string& LastOutput() {
  static std::string path;
  return path;
}

const vx::platform::StateProvider kOutputState([](const vx::platform::StatePut& put) {
  put("output.last", LastOutput());
});

// A picture saved into the open case's folder writes into the case.
bool RefusedInReadOnlyCase(TWindow* owner, const std::string& path) {
  // The open case's folder is the current directory, and a relative path resolves against it. The
  // comparison is of the directories themselves, so another spelling of the folder or a link to it
  // also matches; if it fails, the path counts as outside the case.
  if (ptCaseWindow == nullptr || !ptCaseWindow->CaseIsDefined) return false;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  if (!std::filesystem::equivalent(folder, std::filesystem::current_path(ec), ec)) return false;
  return ptCaseWindow->RefuseCaseWrite(owner);
}

// Encoding has already happened, so a failed encode and a failed write end in the same box, and
// neither changes the path noted before.
bool Write(TWindow* owner, const std::string& path,
           const Result<std::vector<std::uint8_t>>& bytes) {
  if (RefusedInReadOnlyCase(owner, path)) return false;
  Status s = bytes.ok() ? WriteFileAtomically(path, *bytes) : bytes.status();
  if (!s.ok()) {
    MessageBox(owner, "Unable to write the picture file\n" + s.message(), vx::msg::kFileOpenError,
               kWarning);
    return false;
  }
  NoteOutput(path);
  return true;
}

}  // namespace

void NoteOutput(const std::string& path) { LastOutput() = path; }

std::string ChoosePictureFile(TWindow* owner, std::string_view title, const std::string& proposed) {
  return vx::platform::GetSaveFileName(owner, title, proposed,
                                       {{"Windows bitmaps", {"*.bmp"}}, {"PNG images", {"*.png"}}});
}

bool WriteIndexedPicture(TWindow* owner, const std::string& path, const OutputPicture& picture,
                         const ColourTable& colours) {
  if (HasPngSuffix(path))
    return Write(owner, path,
                 EncodeIndexedPng(picture.width, picture.height, picture.indices, colours, path));
  return Write(owner, path,
               EncodeIndexedBmp(picture.width, picture.height, picture.indices, colours));
}

bool WriteRgbPicture(TWindow* owner, const std::string& path, const platform::RgbPicture& picture) {
  // The grab comes top row first; files keep rows bottom-up.
  std::vector<std::uint8_t> bottom_up(picture.rgb.size());
  const std::size_t row = static_cast<std::size_t>(picture.width) * 3;
  // With three rows, r = 0 takes source row 2 and r = 2 takes row 0. picture.rgb must hold width *
  // height * 3 bytes.
  for (int r = 0; r < picture.height; ++r)
    std::copy_n(picture.rgb.data() + static_cast<std::size_t>(picture.height - 1 - r) * row, row,
                bottom_up.data() + static_cast<std::size_t>(r) * row);
  if (HasPngSuffix(path))
    return Write(owner, path, EncodeRgbPng(picture.width, picture.height, bottom_up, path));
  return Write(owner, path, EncodeRgbBmp(picture.width, picture.height, bottom_up));
}

platform::RgbPicture ToRgb(const OutputPicture& picture, const ColourTable& colours) {
  platform::RgbPicture out;
  out.width = picture.width;
  out.height = picture.height;
  out.rgb = IndexedToRgbTopDown(picture.width, picture.height, picture.indices, colours);
  return out;
}

// A failure shows a box, captioned for a file when a PDF path is known and for the printer
// otherwise. An outcome that is neither failed nor printed returns false without a box.
bool ReportPrintOutcome(TWindow* owner, const platform::PrintOutcome& outcome) {
  if (outcome.result == platform::PrintResult::kFailed) {
    MessageBox(owner, "Unable to print\n" + outcome.message,
               outcome.pdf_path.empty() ? "PRINTER ERROR" : vx::msg::kFileOpenError, kWarning);
    return false;
  }
  if (outcome.result == platform::PrintResult::kPrinted && !outcome.pdf_path.empty())
    NoteOutput(outcome.pdf_path);
  return outcome.result == platform::PrintResult::kPrinted;
}

ClinicDetails ClinicForPrinting(TWindow* owner) {
  const Result<ClinicDetails> clinic =
      ReadClinicFile((platform::CaseRoot() / kClinicFileName).string());
  if (clinic.ok()) return *clinic;
  MessageBox(owner,
             "The clinic details cannot be read\n" + clinic.message() +
                 "\nThe page is printed without them.",
             vx::msg::kClinicDetails, kWarning);
  // Empty details let the caller go on printing.
  return {};
}

bool PrintPicture(TWindow* owner, std::string_view title, const std::string& proposed_pdf,
                  const platform::RgbPicture& picture, const std::string& caption) {
  const ClinicDetails clinic = ClinicForPrinting(owner);
  const platform::PrintOutcome outcome =
      platform::PrintDocument(owner, title, proposed_pdf, [&](platform::PrintPage& page) {
        const platform::PageFont font{8.5};
        const double top = DrawClinicHeader(page, clinic, 0);
        // Of the extra 6, 4 separate the picture from the caption and 2 stay below it.
        const double caption_h = page.LineHeight(font) + 6;
        const double aspect = static_cast<double>(picture.width) / picture.height;
        // Full width first, then cut to the height left. On a 500 x 700 page with top 80 and
        // caption_h 20, a 1000 x 2000 picture would be 1000 high; it becomes 600 high and 300
        // wide, at x = 100.
        double w = page.Width();
        double h = w / aspect;
        if (h > page.Height() - top - caption_h) {
          h = page.Height() - top - caption_h;
          w = h * aspect;
        }
        const double x = (page.Width() - w) / 2;
        page.Picture(x, top, w, h, picture);
        page.Text(x, top + h + 4, caption, font, RGB(100, 100, 100));
      });
  return ReportPrintOutcome(owner, outcome);
}

}  // namespace vx::app
