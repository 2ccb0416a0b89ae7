// MEASUREMENTS: the modeless list of the image window's measurements, with
// their values, and a button that copies the list to the clipboard.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

// Controls of the "Measures" template.
inline constexpr int kMeasureScaleLine = 170;  // the scale the values use
inline constexpr int kMeasureList = 171;
inline constexpr int kMeasureCopy = 172;
inline constexpr int kMeasureClose = 173;

class TMeasureListDlg : public TDialog {
 public:
  // Shown with GetApplication()->MakeWindow; the image window keeps the
  // pointer in MeasureDlg, which the destructor clears.
  TMeasureListDlg(TWindow* parent, const char* resource_name);
  ~TMeasureListDlg() override;

  // The scale line and one list line per measurement.
  void ShowMeasurements(const std::string& scale, const std::vector<std::string>& lines);

  void WMInitDialog(TMessage& msg);
  // COPY puts the scale line and the list (tabs between the fields) on the
  // clipboard; CLOSE closes. Everything else is taken and ignored.
  void WMCommand(TMessage& msg) override;
  bool Respond(TMessage& msg) override;
};
