// The image window's `dump state` keys and its two picture dumps: read by
// the tests and scripts only, never by the window itself.
#include <fstream>
#include <string>

#include "display/display_mapping.h"
#include "display/measurement.h"
#include "imagewin.h"
#include "plandlg.h"
#include "platform/user_settings.h"
#include "transdlg.h"

namespace {

// Reports the window's current state as text and exports the bitmap it shows. PutState passes key
// and value strings one after another to the caller's callback, turning numbers, flags and point
// lists into text as it goes. The two picture dumps both start from ShownBitmap, so they describe
// the same bitmap, one through the indexed PNG writer and the other as raw bytes. All of these are
// const reads of the window's members.
std::string Digits01(bool a, bool b) { return std::string(a ? "1" : "0") + "," + (b ? "1" : "0"); }

// Unplaced points are written too, so a point's position in the text is its landmark index. Two
// points {10,20,1} and {0,0,0} give "10,20,1 0,0,0".
std::string PointsText(const vx::CephPointSet& set) {
  std::string s;
  for (const vx::CephMarkPoint& p : set) {
    if (!s.empty()) s += ' ';
    s += std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Valid);
  }
  return s;
}

}  // namespace

void TImageWindow::PutState(const vx::platform::StatePut& put) const {
  put("image.title", GetWindowText());
  put("image.view", std::to_string(ViewNumber(Display.ViewMode)));
  put("image.zoom", std::to_string(Display.ZoomStep));
  put("image.origin", std::to_string(Display.OriginX) + "," + std::to_string(Display.OriginY));
  put("image.zoomlevel", vx::display::ZoomLevelName(CurrentZoomLevel()));
  // A hidden scroll bar gives an empty value, which keeps it distinct from a visible bar standing
  // at 0.
  const auto bar = [this](int which) {
    return ScrollBarShown(which) ? std::to_string(GetScrollPos(which)) : std::string();
  };
  put("image.hscroll", bar(SB_HORZ));
  put("image.vscroll", bar(SB_VERT));
  put("image.size", std::to_string(ImageWidth) + "x" + std::to_string(ImageHeight));
  put("image.scan", std::to_string(ScanWidth) + "x" + std::to_string(ScanHeight));
  put("image.display",
      std::to_string(Display.DisplayWidth) + "x" + std::to_string(Display.DisplayHeight));
  if (TMenu* m = GetMenu()) {
    // An id without a menu item gets no key at all. The value is checked, then grayed, so a
    // checked item that is enabled reads "1,0".
    for (int id = kFirstImageCommand; id <= kLastImageCommand; ++id)
      if (m->HasItem(id))
        put("image.menu." + std::to_string(id), Digits01(m->IsChecked(id), m->IsGrayed(id)));
    // The loaded analyses' items: the checked one's place, -1 for none.
    int items = 0, checked = -1;
    // The walk ends at the first id that has no item, so the analysis items must have consecutive
    // ids. Three items with the second one checked give "3,1".
    for (int id = kFirstAnalysisCommand; m->HasItem(id); ++id, ++items)
      if (m->IsChecked(id)) checked = items;
    put("image.analysisitems", std::to_string(items) + "," + std::to_string(checked));
  }
  put("image.points0", PointsText(CephPoints[0]));
  put("image.points1", PointsText(CephPoints[1]));
  std::string extra;
  for (int i = 0; i < vx::kExtraLandmarkCount; ++i) {
    const vx::CephMarkPoint& p = ExtraPoints[static_cast<std::size_t>(i)];
    // Unplaced landmarks are left out here, so a reader must go by the short name and not by the
    // position in the text.
    if (p.Valid == 0) continue;
    // The extra landmarks follow the main ones in the table, so extra i has its name at
    // kLandmarkCount + i.
    extra += (extra.empty() ? "" : " ") +
             std::string(
                 vx::kLandmarkTable[static_cast<std::size_t>(vx::kLandmarkCount + i)].short_name) +
             ":" + std::to_string(p.X) + "," + std::to_string(p.Y);
  }
  put("image.extra", extra);
  put("image.analysis", std::to_string(CephAnalysisComputed));
  put("image.intensity",
      std::to_string(Intensities.XRayScale) + "," + std::to_string(Intensities.XRayOffset) + "," +
          std::to_string(Intensities.XRayLimit) + "," + std::to_string(Intensities.PhotoScale) +
          "," + std::to_string(Intensities.PhotoOffset) + "," +
          std::to_string(Intensities.PhotoLimit));
  std::string dialogs;
  auto add = [&dialogs](bool open, const char* name) {
    if (open) dialogs += (dialogs.empty() ? "" : " ") + std::string(name);
  };
  add(IntensityDlg != nullptr, "intensity");
  add(PlanDlg != nullptr, "plan");
  add(RefDlg != nullptr, "reference");
  add(AlignDlg != nullptr, "align");
  add(MeasureDlg != nullptr, "measure");
  put("image.dialogs", dialogs);
  put("image.current", std::to_string(Entry.CurrentPoint));
  put("image.editpoint", std::to_string(Entry.EditPoint));
  put("image.undo", std::to_string(landmark_drops_.size()));
  put("image.click", std::to_string(Entry.ClickX) + "," + std::to_string(Entry.ClickY));
  put("image.fopline",
      std::to_string(Entry.FopLineShown) + "," + std::to_string(Entry.FopLineStartX) + "," +
          std::to_string(Entry.FopLineStartY) + "," + std::to_string(Entry.FopLineEndX) + "," +
          std::to_string(Entry.FopLineEndY));
  std::string point_name;
  // Line breaks in the prompt become a backslash and an n, which keeps the value on one line.
  // Without the dialog the value stays empty.
  if (PlanDlg != nullptr) {
    for (char c : PlanDlg->GetDlgItemText(kPlanPointName))
      point_name += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  put("image.pointname", point_name);
  put("image.pointwhere",
      PlanDlg != nullptr ? PlanDlg->GetDlgItemText(kPlanPointWhere) : std::string());
  // The name is reported only while the inset is open, because Inset.ReferenceName can hold a
  // value without it.
  put("image.reference", RefDlg != nullptr ? Inset.ReferenceName : "");
  std::string align;
  for (const vx::CephMarkPoint& p : AlignPoints) {
    if (!align.empty()) align += ' ';
    align += std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Valid);
  }
  put("image.align", align);
  put("image.alignpoint", AlignDlg != nullptr ? std::to_string(AlignDlg->CurrentPoint) : "-1");
  std::string prompt;
  if (AlignDlg != nullptr) {
    for (char c : AlignDlg->GetDlgItemText(kAlignPointName)) {
      if (c == '\n') {
        prompt += "\\n";
      } else {
        prompt += c;
      }
    }
  }
  put("image.alignprompt", prompt);
  put("image.importsource", vx::platform::ImportSourceFolder());
  std::string measures;
  for (const std::string& line : MeasurementLines()) {
    if (!measures.empty()) measures += " | ";
    measures += line;
  }
  put("image.measurements", measures);
  // The kind's name and the number of points clicked so far, or an empty value when no measurement
  // is under way.
  put("image.measuring",
      Measure.MeasureInProgress
          ? std::string(vx::display::MeasureKindName(Measure.MeasureInProgress->kind)) + " " +
                std::to_string(Measure.MeasureInProgress->points.size())
          : std::string());
}

// The bitmap selected into the memory DC comes first, and the window's own display bitmap is the
// fallback. The window keeps ownership, so the pointer must not be held across a change of the
// display.
const TBitmap* TImageWindow::ShownBitmap() const {
  if (!Display.DisplayBitmap) return nullptr;
  const TBitmap* selected = Display.MemoryDC ? Display.MemoryDC->Bitmap() : nullptr;
  return selected != nullptr ? selected : Display.DisplayBitmap.get();
}

std::string TImageWindow::DumpDisplay(const std::string& path) const {
  const TBitmap* shown = ShownBitmap();
  if (shown == nullptr) return "the image window has no display bitmap";
  return vx::platform::SaveDeviceIndexedPng(shown->Bits().data(), shown->Width(), shown->Height(),
                                            path);
}

std::string TImageWindow::DumpDisplayBits(const std::string& path) const {
  // Binary mode keeps bytes that happen to equal a line feed from being translated on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (const TBitmap* shown = ShownBitmap()) {
    out.write(reinterpret_cast<const char*>(shown->Bits().data()),
              static_cast<std::streamsize>(shown->Bits().size()));
  }
  // A failed open also ends up here, since writing to a failed stream does nothing and leaves the
  // failure set.
  return out ? std::string() : "cannot write " + path;
}
