// Dialogs on named templates (resources/), modal through
// TApplication::ExecDialog or modeless through TApplication::MakeWindow.
//
// Every control sends its command to WMCommand: buttons and radio buttons
// their id (BN_CLICKED), list boxes their id with LBN_SELCHANGE / LBN_DBLCLK
// in the high word of lParam; scroll bars send WM_VSCROLL through Respond.
// Nothing closes a dialog except its own code (EndDialog / CloseWindow /
// ShutDownWindow): Escape and the title bar's close button do nothing, and
// Enter in an edit control sends the default push button's command when the
// template has one. Radio buttons are not automatic: code checks them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

class TDialog : public TWindow {
 public:
  TDialog(TWindow* parent, const char* resource_name);
  ~TDialog() override;

  const std::string& ResourceName() const { return resource_; }
  const char* GetClassName() override { return "Dialog"; }
  // Every command; the default runs the command entries of Respond.
  void WMCommand(TMessage& msg) override { TWindow::WMCommand(msg); }

  bool IsModal() const { return modal_; }
  // Ends a modal dialog with `result` (ExecDialog returns it); for a modeless
  // dialog destroys it (deleted after the current message).
  void EndDialog(int result);
  void CloseWindow(int result);
  void CloseWindow() override { CloseWindow(IDOK); }
  void ShutDownWindow(int result);
  void ShutDownWindow() override { ShutDownWindow(IDCANCEL); }

  // Controls by id. A missing id does nothing and reads as empty / false / -1.
  bool HasControl(int id) const;
  // The control's area in client pixels as its template places it (a
  // picture area too); empty for a missing id.
  TRect GetDlgItemRect(int id) const;
  void SetDlgItemText(int id, std::string_view text);
  // At most max_chars characters (the classic buffer limit minus the NUL).
  std::string GetDlgItemText(int id, int max_chars = 255) const;
  void CheckDlgButton(int id, bool checked);
  bool IsDlgButtonChecked(int id) const;
  // Checks `check` and unchecks the other buttons first..last.
  void CheckRadioButton(int first, int last, int check);
  void EnableDlgItem(int id, bool enabled);
  bool IsDlgItemEnabled(int id) const;
  void SetFocusTo(int id);

  // List boxes. Sorted list boxes keep their lines in case-insensitive text
  // order (a new line goes after equal ones); tabs are expanded for display
  // only. Indexes are 0-based; -1 = none.
  int ListBoxAddString(int id, std::string_view text);  // returns the index
  // Adds all of `texts` at once, ending in the order that adding them one by
  // one gives; for long lists.
  void ListBoxAddStrings(int id, const std::vector<std::string>& texts);
  void ListBoxReset(int id);
  int ListBoxGetCount(int id) const;
  int ListBoxGetCurSel(int id) const;
  bool ListBoxSetCurSel(int id, int index);
  std::string ListBoxGetText(int id, int index) const;
  // Hides the lines for which `shown` is false and shows the others, in one
  // pass over the lines (indexes, order and count stay); a hidden selected
  // line is deselected. Returns the number of lines shown. Hidden lines
  // cannot be picked (PickListLine) and are left out of `dump texts`.
  int ListBoxShowOnly(int id, const std::function<bool(std::string_view)>& shown);
  bool ListBoxLineShown(int id, int index) const;

  // Vertical scroll bars, and progress bars (range and position shown).
  void SetScrollRange(int id, int min, int max);
  void SetScrollPos(int id, int pos);
  int GetScrollPos(int id) const;

  // Script and test hooks: act as the user would on control `id`.
  // False (nothing happens) when there is no such control or it is disabled.
  bool ClickControl(int id);
  bool PickListLine(int id, int index, bool double_click);
  bool ScrollControl(int id, unsigned code, int pos);
  // Enter pressed in the focused control (or anywhere): the default button.
  void PressEnter();
  void PressEscape();

  int Result() const { return result_; }
  bool Ended() const { return ended_; }

 private:
  friend class TApplication;
  friend class TWindow;
  bool BuildFromTemplate();  // Create() of a dialog
  std::string resource_;
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
};
