// Menu bars of the case window and the image window.
#include "case_menu_ids.h"
#include "resource_tables.h"

namespace vx::resources {
namespace {

using platform::kMenuChecked;
using platform::kMenuGrayed;
using platform::kMenuSeparator;
using platform::MenuItemTemplate;
using platform::MenuTemplate;

// Leaves `items` empty, which is what tells a command from a popup. The default flags of 0 give an
// entry that is enabled and unchecked; states combine with |, so kMenuGrayed | kMenuChecked makes
// 3, an entry both greyed and ticked. The text pointer is stored as given, so pass a string
// literal or something else that outlives the tables.
MenuItemTemplate Item(int id, const char* text, std::uint32_t flags = 0) {
  return MenuItemTemplate{id, text, flags, {}};
}
// Only the flag makes this a dividing line. The id 0 is no command number, and the text is an
// empty string, not null.
MenuItemTemplate Separator() { return MenuItemTemplate{0, "", kMenuSeparator, {}}; }
// Takes the list by value so that callers can write the entries in braces, then moves it into the
// template, which avoids a second deep copy of the nested vectors. The popup's own id and flags
// are 0: greying is set on the entries inside it. Pass at least one entry, since an empty list
// would look like a plain command.
MenuItemTemplate Popup(const char* text, std::vector<MenuItemTemplate> items) {
  return MenuItemTemplate{0, text, 0, std::move(items)};
}

// Builds both bars afresh on each call; MenuTables keeps the one copy that is used. The order of
// popups and entries here is their order in the tables.
std::vector<MenuTemplate> BuildMenus() {
  std::vector<MenuTemplate> menus;
  // The entries of this bar carry no state flags, so all of them start enabled. Their ids are the
  // CM_ constants, while the image window's bar below uses plain numbers. Those do not follow the
  // menu order (126 stands between 123 and 124), so a new entry needs a number not yet used in
  // that bar, not just the next one after its neighbour.
  menus.push_back(MenuTemplate{
      "CaseWinMenu",
      {
          Popup("&Case",
                {Item(CM_NEW_CASE, "&New Case...\tCtrl+N"),
                 Item(CM_LOAD_CASE, "&Load Case...\tCtrl+O"), Item(CM_DELETE_CASE, "&Delete Case"),
                 Item(CM_EDIT_CASE, "&Edit Case"), Item(CM_PRINT_CASE, "&Print Case\tCtrl+P"),
                 Item(CM_ADD_NOTES, "Add &Notes"), Item(CM_CLINIC_DETAILS, "Cl&inic Details..."),
                 Separator(), Item(CM_ABOUT_VORANTIX, "&Vorantix"), Separator(),
                 Item(CM_EXIT_VORANTIX, "E&xit")}),
          // "F1" is only text: the case window loads no accelerators.
          Popup("&Help",
                {Item(CM_HELP_INDEX, "&Index\tF1"), Item(CM_HELP_KEYBOARD, "&Keyboard"),
                 Item(CM_HELP_COMMANDS, "&Commands"), Item(CM_HELP_PROCEDURES, "&Procedures"),
                 Item(CM_HELP_USING_HELP, "&Using help")}),
      }});
  // Until a phase is loaded only Load Plan and the scanner items can be chosen;
  // the check marks are state the image window reads back.
  menus.push_back(MenuTemplate{
      "ImageWinMenu",
      {
          Popup("&Scanner", {Item(121, "&Select Source..."), Item(122, "Scan &X-Ray"),
                             Item(123, "Scan &Photo"), Item(126, "Retrieve from &PACS\u2026"),
                             Separator(), Item(124, "&Delete X-Ray"), Item(135, "D&elete Photo")}),
          Popup("&Display",
                {Item(125, "&Load Plan..."), Separator(),
                 Item(141, "&X-Ray View\tCtrl+1", kMenuGrayed),
                 Item(142, "&Photo View\tCtrl+2", kMenuGrayed),
                 Item(134, "&Melded View\tCtrl+3", kMenuGrayed), Separator(),
                 Item(128, "&Toggle Markings", kMenuGrayed), Item(127, "Show Landmark &Names"),
                 Separator(), Item(129, "&Intensity Controls...\tCtrl+I", kMenuGrayed)}),
          // The loaded analyses are listed after 156 at run time.
          Popup("&Analysis", {Item(130, "Enter &New Ceph Points\tCtrl+E", kMenuGrayed),
                              Item(155, "Enter &Analysis Points\xE2\x80\xA6", kMenuGrayed),
                              Item(133, "&Suggest Ceph Points", kMenuGrayed),
                              Item(132, "&Fast Ceph Point Entry", kMenuGrayed | kMenuChecked),
                              Item(131, "&Edit Ceph Points", kMenuGrayed),
                              Item(139, "Enter &Mandibular Plane Points", kMenuGrayed), Separator(),
                              Item(138, "&Steiner Analysis", kMenuGrayed), Separator(),
                              Item(156, "Corvane D.D.S., M.S. Analysis", kMenuChecked), Separator(),
                              Item(136, "Photo &Alignment", kMenuGrayed), Separator(),
                              Item(137, "&Phase Comparison", kMenuGrayed), Separator(),
                              Item(145, "&Mandibular Projection", kMenuGrayed),
                              Item(146, "&Dental Projection", kMenuGrayed)}),
          Popup("&Measure", {Item(160, "&Distance", kMenuGrayed), Item(161, "&Angle", kMenuGrayed),
                             Item(162, "Angle &Between Two Lines", kMenuGrayed), Separator(),
                             Item(164, "&List Measurements...", kMenuGrayed),
                             Item(163, "&Clear Measurements", kMenuGrayed)}),
          Popup("&Print", {Item(140, "Print &Image to Polaroid", kMenuGrayed),
                           Item(143, "Print &Screen To Polaroid", kMenuGrayed), Separator(),
                           Item(147, "&Print Image To BMP File", kMenuGrayed),
                           Item(148, "P&rint Screen To BMP File", kMenuGrayed), Separator(),
                           Item(149, "Send to &PACS", kMenuGrayed)}),
      }});
  return menus;
}

}  // namespace

// The tables are built on the first call, which the language makes safe from several threads, and
// so do not depend on the order in which other files' globals are initialised. Later calls return
// the same const vector, so references and pointers into it hold until the program's statics are
// destroyed.
const std::vector<MenuTemplate>& MenuTables() {
  static const std::vector<MenuTemplate> menus = BuildMenus();
  return menus;
}

}  // namespace vx::resources
