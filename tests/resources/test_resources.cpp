/*
 * Checks dialog and menu templates, found by name, against tables of literal values. The tests
 * chain small helpers: Dialog fetches a template, Control or LabelWithText picks one entry out of
 * it, and the test compares that entry's fields. Menus take a second path, in which Layout turns a
 * popup into one string that fixes order, separators and flags together, while MenuItem finds
 * single items so that their texts can be compared. The tests pass no state to one another, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resources/resource_types.h"

namespace vx::platform {
namespace {

// Returns the first control with this id, or null when the dialog has none. The pointer leads into
// d.controls, so it is good only as long as the template is. Asking for -1 would give whichever
// control without an id of its own comes first; LabelWithText is the way to those.
const ControlTemplate* Control(const DialogTemplate& d, int id) {
  for (const ControlTemplate& c : d.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Finds a control without an id of its own by its exact text, case and runs of spaces included. A
// control with a real id is passed over even when its text matches.
const ControlTemplate* LabelWithText(const DialogTemplate& d, const std::string& text) {
  for (const ControlTemplate& c : d.controls)
    if (c.id == -1 && text == c.text) return &c;
  return nullptr;
}

// A missing template is reported as a failure, but EXPECT_NE does not end the test, so the caller
// still needs something it can read. The empty dialog is static to keep the returned reference
// valid after the call, and as it has no controls, any Control lookup on it gives null.
const DialogTemplate& Dialog(const char* name) {
  const DialogTemplate* d = FindDialogTemplate(name);
  EXPECT_NE(d, nullptr) << name;
  static const DialogTemplate empty{"", "", 0, 0, 0, 0, 0, {}};
  return d ? *d : empty;
}

// Lookup has to ignore case and yet match the whole name. The lowered and raised spellings must
// give the very same pointer, not just an equal template.
TEST(ResourceLookup, NamesCompareWithoutCase) {
  for (const char* name : {"About_VX", "CASENEW", "CaseEdit", "CaseLoad", "PhaseSel", "PlacePt",
                           "PlacePtF", "Intnsity", "AlignPho", "PacsPeer"}) {
    const DialogTemplate* d = FindDialogTemplate(name);
    ASSERT_NE(d, nullptr) << name;
    // This comparison does respect case: the template keeps the spelling listed here, however it
    // was asked for.
    EXPECT_STREQ(d->name, name);
    std::string lower(name), upper(name);
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the detour through unsigned char.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(FindDialogTemplate(lower), d) << lower;
    EXPECT_EQ(FindDialogTemplate(upper), d) << upper;
  }
  // One letter short, one letter too many and no letters at all must each miss, which rules out
  // matching by prefix in either direction.
  EXPECT_EQ(FindDialogTemplate("CaseLoa"), nullptr);
  EXPECT_EQ(FindDialogTemplate("CaseLoadX"), nullptr);
  EXPECT_EQ(FindDialogTemplate(""), nullptr);
  EXPECT_NE(FindMenuTemplate("casewinmenu"), nullptr);
  EXPECT_EQ(FindMenuTemplate("imagewinmenu"), FindMenuTemplate("ImageWinMenu"));
  // Dialogs and menus are looked up separately: a dialog's name finds no menu, and a menu's name
  // finds no dialog.
  EXPECT_EQ(FindMenuTemplate("CASENEW"), nullptr);
  EXPECT_EQ(FindDialogTemplate("CaseWinMenu"), nullptr);
}

// Captions are compared byte for byte, so the double spaces in PhaseSel's caption count.
TEST(DialogTemplates, CaptionsSizesAndFrames) {
  struct Row {
    const char* name;
    const char* caption;
    int cx, cy;
    bool system_modal;
  };
  const Row rows[] = {
      {"About_VX", "About Vorantix (tm)", 255, 188, false},
      {"CASENEW", "ENTER NEW CASE", 169, 150, false},
      {"CaseEdit", "EDIT CASE", 169, 179, false},
      {"CaseLoad", "LOAD CASE", 167, 124, false},
      {"PhaseSel", "SELECT  TREATMENT  PHASE", 150, 121, true},
      // Taller than first drawn by the line saying where the landmark lies.
      {"PlacePt", "PLACE CEPHALOMETRIC POINT", 124, 107, false},
      {"PlacePtF", "PLACE CEPHALOMETRIC POINT", 116, 103, false},
      {"Intnsity", "IMAGE INTENSITY CONTROLS", 149, 167, false},
      {"AlignPho", "PHOTO ALIGNMENT", 98, 101, false},
      {"PacsPeer", "CHOOSE PACS", 200, 110, true},
  };
  for (const Row& r : rows) {
    const DialogTemplate& d = Dialog(r.name);
    EXPECT_STREQ(d.caption, r.caption) << r.name;
    EXPECT_EQ(d.cx, r.cx) << r.name;
    EXPECT_EQ(d.cy, r.cy) << r.name;
    EXPECT_TRUE(d.style & kStylePopup) << r.name;
    EXPECT_TRUE(d.style & kStyleCaption) << r.name;
    EXPECT_TRUE(d.style & kStyleModalFrame) << r.name;
    EXPECT_FALSE(d.style & kStyleSysMenu) << r.name;  // no close box: only the buttons end them
    // The masked bits are turned into a bool before the comparison. Compared raw, a set bit would
    // equal true only if its value happened to be 1.
    EXPECT_EQ((d.style & kStyleSystemModal) != 0, r.system_modal) << r.name;
  }
  // The table has no position columns because just these three dialogs have theirs pinned.
  // Intnsity shows that a coordinate may be negative, so x has to stay a signed type.
  const DialogTemplate& pt = Dialog("PlacePt");
  EXPECT_EQ(pt.x, 10);
  EXPECT_EQ(pt.y, 698);
  const DialogTemplate& ptf = Dialog("PlacePtF");
  EXPECT_EQ(ptf.x, 12);
  EXPECT_EQ(ptf.y, 700);
  const DialogTemplate& in = Dialog("Intnsity");
  EXPECT_EQ(in.x, -251);
  EXPECT_EQ(in.y, 90);
}

// Every addressed control is unique in its dialog and every control lies
// inside the dialog, so no id lookup or layout is ambiguous.
TEST(DialogTemplates, IdsUniqueAndControlsInside) {
  for (const char* name : {"About_VX", "CASENEW", "CaseEdit", "CaseLoad", "PhaseSel", "PlacePt",
                           "PlacePtF", "Intnsity", "AlignPho", "PacsPeer"}) {
    const DialogTemplate& d = Dialog(name);
    std::set<int> ids;
    for (const ControlTemplate& c : d.controls) {
      // Several controls of one dialog may carry -1, so it is kept out of the uniqueness check.
      // For the others, insert(...).second is false when the id is already in the set.
      if (c.id != -1) {
        EXPECT_TRUE(ids.insert(c.id).second) << name << " id " << c.id;
      }
      EXPECT_GE(c.x, 0) << name << " " << c.text;
      EXPECT_GE(c.y, 0) << name << " " << c.text;
      // A control may touch the edge but not cross it. CaseLoad's list starts at x 7 and is 153
      // wide, so it ends at 160, within the dialog's 167.
      EXPECT_LE(c.x + c.cx, d.cx) << name << " " << c.text;
      EXPECT_LE(c.y + c.cy, d.cy) << name << " " << c.text;
    }
  }
}

// Each row fixes the kind and text of one control and, where given, its place and size. A -1 in x
// leaves the place unchecked and a -1 in cx the size: the PhaseSel radio buttons are held to their
// place only, the PlacePt and PlacePtF buttons to neither.
TEST(DialogTemplates, ControlsOfTheCaseDialogs) {
  struct Row {
    const char* dialog;
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
  };
  const Row rows[] = {
      {"CASENEW", 103, ControlKind::kEdit, "", 34, 6, 124, 12},
      {"CASENEW", 104, ControlKind::kEdit, "", 64, 26, 31, 12},
      {"CASENEW", 105, ControlKind::kEdit, "", 64, 46, 12, 12},
      {"CASENEW", 106, ControlKind::kEdit, "", 64, 66, 16, 12},
      {"CASENEW", 107, ControlKind::kEdit, "", 64, 81, 16, 12},
      {"CASENEW", 108, ControlKind::kEdit, "", 64, 101, 43, 12},
      {"CASENEW", 101, ControlKind::kDefaultPushButton, "ACCEPT", 25, 130, 50, 14},
      {"CASENEW", 102, ControlKind::kPushButton, "CANCEL", 100, 130, 47, 14},
      {"CaseEdit", 104, ControlKind::kEdit, "", 64, 26, 31, 12},
      {"CaseEdit", 109, ControlKind::kPushButton, "Notes...", 49, 129, 72, 14},
      {"CaseEdit", 101, ControlKind::kDefaultPushButton, "ACCEPT", 24, 160, 50, 14},
      {"CaseEdit", 102, ControlKind::kPushButton, "CANCEL", 97, 160, 51, 14},
      {"CaseLoad", 104, ControlKind::kEdit, "", 30, 6, 130, 12},
      {"CaseLoad", 103, ControlKind::kListBox, "", 7, 32, 153, 66},
      {"CaseLoad", 101, ControlKind::kPushButton, "OK", 22, 105, 49, 14},
      {"CaseLoad", 102, ControlKind::kPushButton, "CANCEL", 95, 105, 50, 14},
      {"PhaseSel", 101, ControlKind::kPushButton, "OK", 15, 101, 50, 14},
      {"PhaseSel", 102, ControlKind::kPushButton, "CANCEL", 85, 101, 50, 14},
      {"PhaseSel", 103, ControlKind::kRadioButton, "Pre-Treatment", 5, 7, -1, -1},
      {"PhaseSel", 107, ControlKind::kRadioButton, "Intermediate # 4", 5, 79, -1, -1},
      {"PhaseSel", 108, ControlKind::kRadioButton, "Intermediate # 5", 80, 7, -1, -1},
      {"PhaseSel", 111, ControlKind::kRadioButton, "Intermediate # 8", 80, 61, -1, -1},
      {"PhaseSel", 112, ControlKind::kRadioButton, "Final", 80, 79, -1, -1},
      {"About_VX", 101, ControlKind::kPushButton, "OK", 33, 170, 75, 14},
      {"AlignPho", 164, ControlKind::kLabel, "", 9, 21, 79, 28},
      {"AlignPho", 161, ControlKind::kPushButton, "ALIGN", 10, 79, 33, 14},
      {"Intnsity", 112, ControlKind::kVScrollBar, "", 50, 49, 8, 80},
      {"Intnsity", 125, ControlKind::kCenteredLabel, "", 81, 151, 18, 10},
      {"PlacePt", 151, ControlKind::kPushButton, "ACCEPT POINT", -1, -1, -1, -1},
      {"PlacePtF", 153, ControlKind::kPushButton, "PREVIOUS POINT", -1, -1, -1, -1},
  };
  for (const Row& r : rows) {
    // A missing id gives null, and the checks below read through the pointer, so the assertion
    // must come first. It ends the whole test, leaving the later rows unchecked.
    const ControlTemplate* c = Control(Dialog(r.dialog), r.id);
    ASSERT_NE(c, nullptr) << r.dialog << " " << r.id;
    // Default and plain push buttons are different kinds, so this also fixes which button is the
    // default: ACCEPT is in CASENEW and CaseEdit, while OK in CaseLoad is not.
    EXPECT_EQ(c->kind, r.kind) << r.dialog << " " << r.id;
    EXPECT_STREQ(c->text, r.text) << r.dialog << " " << r.id;
    // Zero is a valid coordinate, so only negative values mean "not given". x decides for y as
    // well, and cx for cy below.
    if (r.x >= 0) {
      EXPECT_EQ(c->x, r.x) << r.dialog << " " << r.id;
      EXPECT_EQ(c->y, r.y) << r.dialog << " " << r.id;
    }
    if (r.cx >= 0) {
      EXPECT_EQ(c->cx, r.cx) << r.dialog << " " << r.id;
      EXPECT_EQ(c->cy, r.cy) << r.dialog << " " << r.id;
    }
  }
  EXPECT_EQ(Control(Dialog("PlacePtF"), 151), nullptr);  // fast entry has no ACCEPT POINT
}

TEST(DialogTemplates, StylesThatBehaviourDependsOn) {
  // The edit width is the input limit, except for the name and the date:
  // those scroll, and ACCEPT refuses them whole rather than the box cutting them.
  for (const char* name : {"CASENEW", "CaseEdit"}) {
    for (int id = 103; id <= 108; ++id) {
      const ControlTemplate* c = Control(Dialog(name), id);
      ASSERT_NE(c, nullptr) << name << " " << id;
      // Comparing two bools tests both directions: the bit must be present on 103 and 108 and
      // absent on 104 to 107.
      EXPECT_EQ((c->style & kStyleAutoHScroll) != 0, id == 103 || id == 108) << name << " " << id;
      EXPECT_TRUE(c->style & kStyleBorder) << name << " " << id;
      // Box 104 is locked in CaseEdit but takes input in CASENEW, and locking means both the
      // read-only and the disabled bit. The std::string makes == compare characters instead of
      // pointers.
      const bool locked = std::string(name) == "CaseEdit" && id == 104;
      EXPECT_EQ((c->style & kStyleReadOnly) != 0, locked) << name << " " << id;
      EXPECT_EQ((c->style & kStyleDisabled) != 0, locked) << name << " " << id;
    }
  }
  // The "ID #" label carries the disabled bit in CaseEdit alone, just as box 104 does.
  const ControlTemplate* id_label = LabelWithText(Dialog("CaseEdit"), "ID #");
  ASSERT_NE(id_label, nullptr);
  EXPECT_TRUE(id_label->style & kStyleDisabled);
  // The next line repeats this lookup and reads through the result, so null has to be ruled out
  // here.
  ASSERT_NE(LabelWithText(Dialog("CASENEW"), "ID #"), nullptr);
  EXPECT_FALSE(LabelWithText(Dialog("CASENEW"), "ID #")->style & kStyleDisabled);
  ASSERT_NE(LabelWithText(Dialog("CASENEW"), "'M' or 'F'"), nullptr);

  const ControlTemplate* list = Control(Dialog("CaseLoad"), 103);
  ASSERT_NE(list, nullptr);
  // The bits are tested one at a time. A single test against all four joined together would pass
  // with any one of them set.
  for (std::uint32_t bit : {kStyleSort, kStyleNotify, kStyleUseTabStops, kStyleVScroll})
    EXPECT_TRUE(list->style & bit) << bit;
  // The 33 spaces are part of the text to be matched; one more or one fewer and the lookup gives
  // null.
  const ControlTemplate* header =
      LabelWithText(Dialog("CaseLoad"), "Patient #" + std::string(33, ' ') + "Name");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->x, 8);
  EXPECT_EQ(header->cx, 101);

  // Ten radio buttons, 103 to 112, are disabled in the template, so none can be chosen until
  // running code enables it.
  for (int id = 103; id <= 112; ++id) {
    const ControlTemplate* r = Control(Dialog("PhaseSel"), id);
    ASSERT_NE(r, nullptr) << id;
    EXPECT_TRUE(r->style & kStyleDisabled) << id;
  }
}

TEST(DialogTemplates, AboutBoxTexts) {
  const DialogTemplate& d = Dialog("About_VX");
  // The dash in the last text is written as its UTF-8 bytes, so the match does not depend on the
  // character set the compiler uses for literals.
  for (const char* text : {"Cephalometric Analysis Program with Image Processing",
                           "Copyright (c) Vorantix. All rights reserved.",
                           "Vorantix for Windows 3.x \xE2\x80\x94 Release 1.0"})
    EXPECT_NE(LabelWithText(d, text), nullptr) << text;
  // Counting, instead of stopping at the first picture, lets the test fail on two as well as on
  // none.
  int picture = 0;
  for (const ControlTemplate& c : d.controls) {
    if (c.kind != ControlKind::kPicture) continue;
    ++picture;
  }
  EXPECT_EQ(picture, 1);
}

// Flattens a popup into "id" / "-" (separator) tokens with their flags.
std::string Layout(const MenuItemTemplate& popup) {
  std::string out;
  for (const MenuItemTemplate& it : popup.items) {
    // The space goes before each token but the first, so an empty popup gives an empty string and
    // no layout ends in a space.
    if (!out.empty()) out += ' ';
    // A separator adds only its dash: its id and other flags are dropped, so the expected strings
    // need not know them.
    if (it.flags & kMenuSeparator) {
      out += '-';
      continue;
    }
    out += std::to_string(it.id);
    // The order of the letters is fixed, so an item that is both grayed and checked reads "132gc",
    // never "132cg".
    if (it.flags & kMenuGrayed) out += 'g';
    if (it.flags & kMenuChecked) out += 'c';
  }
  return out;
}

// Looks only at the items directly inside each popup and returns the first match, or null.
// Separators are skipped because one could hold the id that is wanted.
const MenuItemTemplate* MenuItem(const MenuTemplate& m, int id) {
  for (const MenuItemTemplate& p : m.popups)
    for (const MenuItemTemplate& it : p.items)
      if (it.id == id && !(it.flags & kMenuSeparator)) return &it;
  return nullptr;
}

// Neither layout string has a g or a c, so every item of this menu starts enabled and unchecked.
TEST(MenuTemplates, CaseWindowMenu) {
  const MenuTemplate* m = FindMenuTemplate("CaseWinMenu");
  ASSERT_NE(m, nullptr);
  // The count is asserted before popups[0] and popups[1] are read, as indexing does not check the
  // range.
  ASSERT_EQ(m->popups.size(), 2u);
  EXPECT_STREQ(m->popups[0].text, "&Case");
  EXPECT_EQ(Layout(m->popups[0]), "101 102 104 108 105 109 110 - 106 - 107");
  EXPECT_STREQ(m->popups[1].text, "&Help");
  EXPECT_EQ(Layout(m->popups[1]), "901 902 903 904 905");
  // The texts include the & that marks the access key and, after a tab, the shortcut shown beside
  // the item, so changing either fails here. Items are found by id, so the order of these rows is
  // free; Layout has already checked the order in the menu.
  const std::pair<int, const char*> texts[] = {{101, "&New Case...\tCtrl+N"},
                                               {102, "&Load Case...\tCtrl+O"},
                                               {104, "&Delete Case"},
                                               {108, "&Edit Case"},
                                               {105, "&Print Case\tCtrl+P"},
                                               {109, "Add &Notes"},
                                               {110, "Cl&inic Details..."},
                                               {106, "&Vorantix"},
                                               {107, "E&xit"},
                                               {901, "&Index\tF1"},
                                               {902, "&Keyboard"},
                                               {903, "&Commands"},
                                               {904, "&Procedures"},
                                               {905, "&Using help"}};
  for (const auto& [id, text] : texts) {
    const MenuItemTemplate* it = MenuItem(*m, id);
    ASSERT_NE(it, nullptr) << id;
    EXPECT_STREQ(it->text, text) << id;
  }
}

// The layouts also pin the starting state: 132 is grayed and checked at once, while 156 is checked
// but enabled.
TEST(MenuTemplates, ImageWindowMenuStatesAndSeparators) {
  const MenuTemplate* m = FindMenuTemplate("ImageWinMenu");
  ASSERT_NE(m, nullptr);
  struct Row {
    const char* popup;
    const char* layout;
  };
  const Row rows[] = {
      {"&Scanner", "121 122 123 126 - 124 135"},
      {"&Display", "125 - 141g 142g 134g - 128g 127 - 129g"},
      {"&Analysis", "130g 155g 133g 132gc 131g 139g - 138g - 156c - 136g - 137g - 145g 146g"},
      {"&Measure", "160g 161g 162g - 164g 163g"},
      {"&Print", "140g 143g - 147g 148g - 149g"},
  };
  // The loop uses one index for both lists, so their lengths must agree first.
  ASSERT_EQ(m->popups.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_STREQ(m->popups[i].text, rows[i].popup);
    EXPECT_EQ(Layout(m->popups[i]), rows[i].layout) << rows[i].popup;
  }
  // Only these ids have their texts checked; others, such as 122 or 128, are pinned by the layout
  // alone. Items 126 and 155 spell the same ellipsis in two ways, as a code point and as UTF-8
  // bytes, which come out equal only when literals are encoded in UTF-8.
  const std::pair<int, const char*> texts[] = {{121, "&Select Source..."},
                                               {135, "D&elete Photo"},
                                               {126, "Retrieve from &PACS\u2026"},
                                               {125, "&Load Plan..."},
                                               {141, "&X-Ray View\tCtrl+1"},
                                               {142, "&Photo View\tCtrl+2"},
                                               {134, "&Melded View\tCtrl+3"},
                                               {129, "&Intensity Controls...\tCtrl+I"},
                                               {127, "Show Landmark &Names"},
                                               {130, "Enter &New Ceph Points\tCtrl+E"},
                                               {133, "&Suggest Ceph Points"},
                                               {132, "&Fast Ceph Point Entry"},
                                               {139, "Enter &Mandibular Plane Points"},
                                               {138, "&Steiner Analysis"},
                                               {155, "Enter &Analysis Points\xE2\x80\xA6"},
                                               {156, "Corvane D.D.S., M.S. Analysis"},
                                               {136, "Photo &Alignment"},
                                               {145, "&Mandibular Projection"},
                                               {140, "Print &Image to Polaroid"},
                                               {143, "Print &Screen To Polaroid"},
                                               {148, "P&rint Screen To BMP File"},
                                               {160, "&Distance"},
                                               {161, "&Angle"},
                                               {162, "Angle &Between Two Lines"},
                                               {164, "&List Measurements..."},
                                               {163, "&Clear Measurements"},
                                               {149, "Send to &PACS"}};
  for (const auto& [id, text] : texts) {
    const MenuItemTemplate* it = MenuItem(*m, id);
    ASSERT_NE(it, nullptr) << id;
    EXPECT_STREQ(it->text, text) << id;
  }
}

}  // namespace
}  // namespace vx::platform
