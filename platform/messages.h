// Window messages, command notifications, message-box styles and the small
// value types (points, rectangles, colours) that windows and dialogs share.
// Numbers follow the classic windowing conventions so that handlers read the
// same as the design they implement.
#pragma once

#include <cstdint>

// Messages delivered through response tables (TWindow::Respond).
inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_SIZE = 0x0005;  // wParam size type; lParam lo/hi client width/height
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_INITDIALOG = 0x0110;  // sent to a dialog once its controls exist
inline constexpr unsigned WM_COMMAND = 0x0111;     // wParam command id; lParam hi notification code
// wParam SB_ code; lParam lo thumb position, hi control id (0 for a window's
// own scroll bar).
inline constexpr unsigned WM_HSCROLL = 0x0114;
inline constexpr unsigned WM_VSCROLL = 0x0115;
inline constexpr unsigned WM_MOUSEMOVE = 0x0200;  // lParam lo/hi client x/y
inline constexpr unsigned WM_LBUTTONDOWN = 0x0201;
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_RBUTTONDOWN = 0x0204;
inline constexpr unsigned WM_MBUTTONDOWN = 0x0207;
inline constexpr unsigned WM_MBUTTONUP = 0x0208;
// Buttons held during WM_MOUSEMOVE (its wParam).
inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_MBUTTON = 0x0010;
// wParam high word: signed wheel travel, WHEEL_DELTA per notch, positive away
// from the user; lParam lo/hi: client x/y of the pointer.
inline constexpr unsigned WM_MOUSEWHEEL = 0x020A;
inline constexpr int WHEEL_DELTA = 120;
// A typed character: wParam its code; Ctrl+letter gives 1-26 (Ctrl+Z 0x1A),
// Escape 27.
inline constexpr unsigned WM_CHAR = 0x0102;
// A key without a character (arrows, Home, page keys): wParam its VK_ code.
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t VK_PRIOR = 0x21;  // Page Up
inline constexpr std::uint32_t VK_NEXT = 0x22;   // Page Down
inline constexpr std::uint32_t VK_END = 0x23;
inline constexpr std::uint32_t VK_HOME = 0x24;
inline constexpr std::uint32_t VK_LEFT = 0x25;
inline constexpr std::uint32_t VK_UP = 0x26;
inline constexpr std::uint32_t VK_RIGHT = 0x27;
inline constexpr std::uint32_t VK_DOWN = 0x28;
// Private messages of the program are numbered below this (e.g. 400).
inline constexpr unsigned WM_USER = 0x0400;

// WM_SIZE size types.
inline constexpr unsigned SIZE_RESTORED = 0;
inline constexpr unsigned SIZE_MINIMIZED = 1;
inline constexpr unsigned SIZE_MAXIMIZED = 2;

// List box notifications (high word of a WM_COMMAND's lParam).
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
// Button notification (clicked).
inline constexpr int BN_CLICKED = 0;
// Edit notification: the text changed (typed, or set by the program); sent
// only by edits whose template asks with kStyleNotify.
inline constexpr int EN_CHANGE = 0x0300;

// Scroll codes (wParam of WM_VSCROLL).
inline constexpr unsigned SB_LINEUP = 0;
inline constexpr unsigned SB_LINEDOWN = 1;
inline constexpr unsigned SB_PAGEUP = 2;
inline constexpr unsigned SB_PAGEDOWN = 3;
inline constexpr unsigned SB_THUMBPOSITION = 4;
inline constexpr unsigned SB_THUMBTRACK = 5;
inline constexpr unsigned SB_TOP = 6;
inline constexpr unsigned SB_BOTTOM = 7;
inline constexpr unsigned SB_ENDSCROLL = 8;
// A window's own scroll bars (TWindow::SetScrollBar).
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

// Message box styles and answers.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_YESNO = 0x0004;
inline constexpr unsigned MB_ICONQUESTION = 0x0020;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
inline constexpr unsigned MB_ICONINFORMATION = 0x0040;
inline constexpr unsigned MB_APPLMODAL = 0x0000;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;  // accepted; boxes are application-modal
inline constexpr unsigned MB_DEFBUTTON2 = 0x0100;   // No is the default (Enter) of a yes/no box
// The program's three boxes: an error, a notice, a yes/no question.
inline constexpr unsigned kWarning = MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL;
inline constexpr unsigned kInformation = MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL;
inline constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL;
// A question whose Yes destroys or removes something: Enter answers No.
inline constexpr unsigned kQuestionDefaultNo = kQuestion | MB_DEFBUTTON2;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_RESTORE = 9;

// Menu item states (TMenu).
inline constexpr unsigned MF_ENABLED = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned MF_UNCHECKED = 0x0000;
inline constexpr unsigned MF_CHECKED = 0x0008;
inline constexpr unsigned MF_NOTFOUND = 0xFFFFFFFFu;

// Brush values of window classes: a system colour index plus 1.
inline constexpr int COLOR_WINDOW = 5;     // white
inline constexpr int COLOR_BTNFACE = 15;   // light grey
inline constexpr int COLOR_GRAYTEXT = 17;  // mid grey

struct TPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Right and bottom are exclusive, as everywhere in the drawing calls.
struct TRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const TColor&, const TColor&) = default;
};

constexpr TColor RGB(int r, int g, int b) {
  return TColor{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                static_cast<std::uint8_t>(b)};
}

// The colour a class brush value (system colour index + 1) paints with.
TColor SysColorBrush(int brush_value);

// One message as a handler sees it. Positions in lParam are client pixels.
struct TMessage {
  unsigned message = 0;
  std::uint32_t wParam = 0;
  std::int32_t lParam = 0;
  long result = 0;

  std::int16_t LPLo() const { return static_cast<std::int16_t>(lParam & 0xFFFF); }
  std::int16_t LPHi() const { return static_cast<std::int16_t>((lParam >> 16) & 0xFFFF); }
  int CommandId() const { return static_cast<int>(wParam & 0xFFFF); }
  int Notification() const { return LPHi(); }
};

constexpr std::int32_t MAKELONG(int lo, int hi) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(hi & 0xFFFF) << 16) |
                                   static_cast<std::uint32_t>(lo & 0xFFFF));
}
