// REFERENCE: the modeless inset beside the point-entry dialog that shows the
// awaited landmark on the most similar traced case, a crop of that film
// around it with a red cross on it. The image window opens and closes it
// with the point-entry dialog; it has no buttons and takes no command.
#pragma once

#include <memory>

#include "platform/dc.h"
#include "platform/dialog.h"
#include "suggest/suggest.h"

inline constexpr int kRefPointPicture = 157;

class TRefPointDlg : public TDialog {
 public:
  explicit TRefPointDlg(TWindow* parent);
  ~TRefPointDlg() override;

  // Shows `picture` (greys 0..63) with its cross; an empty one shows black.
  void Show(const vx::suggest::LandmarkPicture& picture);

  bool Respond(TMessage& msg) override;
  void WMCommand(TMessage& msg) override;

 private:
  void WMPaint(TMessage& msg);
  std::unique_ptr<TBitmap> bitmap_;
  double mark_x_ = 0, mark_y_ = 0;
};
