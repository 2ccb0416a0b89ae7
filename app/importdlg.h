// X-RAY IMPORT: the source radiograph scaled to fit, the 186.563 mm field
// drawn over it at the current spacing, and the spacing (typed, from the
// file or measured with the ruler), flip, rotation and film scale. Ends only
// through OK (with a spacing or film scale) and CANCEL.
//
// Frames: the field's centre and the ruler points are turned-source pixels
// (after flip and rotation); clicks arrive in client pixels of the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "acquire/grey_image.h"
#include "acquire/xray_import.h"
#include "platform/dc.h"
#include "platform/dialog.h"
#include "platform/script.h"

enum ImportDlgId : int {
  kImportOk = 101,
  kImportCancel = 102,
  kImportPreview = 201,
  kImportSourceText = 202,
  kImportSpacing = 203,
  kImportSpacingFrom = 204,
  kImportRuler = 205,
  kImportRulerLength = 207,
  kImportFlip = 208,
  kImportRotateLeft = 209,
  kImportRotateRight = 210,
  kImportFilm = 211,
  kImportStatus = 212,
  kImportLeftOut = 213,
};

class TXRayImportDlg : public TDialog {
 public:
  // `source` (not owned) is the decoded radiograph named `name`; `settings`
  // (not owned) holds the spacing the file states on entry and receives the
  // user's choice when the dialog ends with OK.
  TXRayImportDlg(TWindow* parent, const char* resource_name, const vx::acquire::Radiograph* source,
                 std::string name, vx::acquire::ImportSettings* settings);
  ~TXRayImportDlg() override;

  void WMInitDialog(TMessage& msg);
  void WMCommand(TMessage& msg) override;
  void WMLButtonDown(TMessage& msg);
  void WMPaint(TMessage& msg);
  bool Respond(TMessage& msg) override;

 private:
  // The thumbnail turned as the settings say, fitted into the preview area.
  void BuildPreview();
  void ShowSpacing();
  void Status(const std::string& text);
  // Reads the spacing box; false (after telling the user) when it holds
  // something other than one or two spacings.
  bool TakeTypedSpacing();
  // The spacing box changed: the line under it says what the typed text is,
  // and the field is drawn at a typed spacing OK would take.
  void SpacingTyped();
  // The settings as drawn: st_ with a valid typed spacing not taken yet.
  vx::acquire::ImportSettings Drawn() const;
  // The line naming what the field leaves out of the radiograph.
  void ShowLeftOut();
  void Turned();  // flip or rotation changed: field centred, ruler forgotten

  const vx::acquire::Radiograph* source_;
  std::string name_;
  vx::acquire::ImportSettings* out_;
  vx::acquire::ImportSettings st_;
  std::string spacing_from_;   // what the box under the spacing says
  std::string shown_spacing_;  // the text this dialog put in the spacing box
  bool typed_valid_ = false;   // the box holds another valid spacing, not taken yet
  double typed_x_ = 0, typed_y_ = 0;
  vx::acquire::GreyImage thumb_;  // file frame, levels 0..63
  double thumb_scale_ = 1;        // thumbnail pixels per file pixel
  std::unique_ptr<TBitmap> preview_;
  // Where turned (0, 0) lies, and client pixels per turned-source pixel.
  int preview_left_ = 0, preview_top_ = 0;
  double preview_scale_ = 1;
  int ruler_stage_ = 0;       // 0 off, 1 awaiting the first end, 2 the second
  double ruler_[4] = {};      // x0, y0, x1, y1
  bool ruler_shown_ = false;  // the last measured ruler is drawn
  vx::platform::StateProvider state_;
};
