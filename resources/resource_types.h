// Menus and dialog templates are data, loaded by name as the windows ask for
// them. The tables beside this file fill them in; the platform layer builds Qt
// widgets from them, so the types stay in the window layer's namespace.
// Positions and sizes of dialogs and controls are dialog units.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vx::platform {

// Window and control style bits (our own values; only their meaning matters).
enum StyleBits : std::uint32_t {
  kStylePopup = 1u << 0,
  kStyleChild = 1u << 1,
  kStyleVisible = 1u << 2,
  kStyleCaption = 1u << 3,  // title bar
  kStyleSysMenu = 1u << 4,  // system menu (close box)
  kStyleMaximizeBox = 1u << 5,
  kStyleModalFrame = 1u << 6,  // dialog frame
  kStyleSystemModal = 1u << 7,
  kStyleDisabled = 1u << 8,
  kStyleBorder = 1u << 9,
  kStyleReadOnly = 1u << 10,     // edit controls
  kStyleAutoHScroll = 1u << 11,  // edit controls: without it, text is limited to the visible width
  kStyleSort = 1u << 12,         // list boxes keep their lines sorted as text
  kStyleNotify = 1u << 13,       // list boxes report double clicks, edits changes
  kStyleUseTabStops = 1u << 14,  // list boxes expand tabs
  kStyleVScroll = 1u << 15,      // list boxes: vertical scroll bar
  kStyleTabStop = 1u << 16,
  kStyleGroup = 1u << 17,
  kStyleMultiLine = 1u << 18,
  // Top-level windows: W x H is the client area (below the menu bar), and the
  // frame is kept on the screen's available area, moved up or left first and
  // made smaller only when it cannot fit otherwise.
  kStyleClientSize = 1u << 19,
};

// Each kind has its widget builder in the platform's dialog table.
enum class ControlKind {
  kPushButton,
  kDefaultPushButton,
  kRadioButton,  // not automatic: the dialog checks it in code
  kCheckBox,
  kEdit,
  kLabel,          // left-aligned static text
  kCenteredLabel,  // centred static text
  kFramedLabel,    // static text inside a black frame
  kPicture,        // static area drawn by the dialog itself
  kListBox,
  kVScrollBar,
  kGroupBox,
  kProgressBar,  // range and position through TDialog::SetScrollRange / SetScrollPos
};

struct ControlTemplate {
  int id;  // -1 for labels nobody addresses
  ControlKind kind;
  const char* text;
  int x, y, cx, cy;     // dialog units
  std::uint32_t style;  // StyleBits
};

struct DialogTemplate {
  const char* name;  // resource name, e.g. "CASENEW"
  const char* caption;
  int x, y, cx, cy;  // dialog units; x, y relative to the owner's client origin
  std::uint32_t style;
  std::vector<ControlTemplate> controls;
};

enum MenuItemFlags : std::uint32_t {
  kMenuGrayed = 1u << 0,
  kMenuChecked = 1u << 1,
  kMenuSeparator = 1u << 2,
};

struct MenuItemTemplate {
  int id;                               // command number; 0 for popups and separators
  const char* text;                     // "&Load Plan...", may hold "\t" and an accelerator text
  std::uint32_t flags;                  // MenuItemFlags
  std::vector<MenuItemTemplate> items;  // non-empty for a popup
};

struct MenuTemplate {
  const char* name;  // e.g. "CaseWinMenu"
  std::vector<MenuItemTemplate> popups;
};

// Lookups over every table of this folder (target vx_resources); null when
// no resource has the name. Names compare case-insensitively, as resource
// names always have.
const DialogTemplate* FindDialogTemplate(std::string_view name);
const MenuTemplate* FindMenuTemplate(std::string_view name);

}  // namespace vx::platform
