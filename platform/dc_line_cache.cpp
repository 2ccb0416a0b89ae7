// DrawLines: a line set drawn again unchanged, as the overlay is at every
// paint, is stamped from a record of the pixels it set rather than stroked
// once more.
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/dc.h"
#include "platform/dc_internal.h"

namespace vp = vx::platform;

namespace {

using vp::DrawLineInto;

// The pixels a line set sets, as rows of runs of one colour.
struct StampRun {
  int y, x, n;
  QRgb colour;
};

// A line set drawn lately: after its first drawing only the set is kept (a
// set that changes at every paint costs no more than before); drawn again,
// what it sets is recorded and put back from then on.
struct LineSetMemo {
  std::vector<TLine> lines;
  std::optional<TRect> clip;
  QSize size;
  QImage::Format format;
  bool recorded = false;
  std::vector<StampRun> runs;
};

constexpr std::size_t kLineSetMemos = 8;

std::vector<LineSetMemo>& LineSetMemos() {
  static std::vector<LineSetMemo> memos;
  return memos;
}

// Draws the set onto a picture of `like`'s size and format filled with a
// colour none of its pens has, and reads back every pixel that differs: with
// opaque pens and no smoothing a stroke leaves exactly its pen's colour.
std::vector<StampRun> RecordLineSet(const QImage& like, const std::optional<TRect>& clip,
                                    std::span<const TLine> lines) {
  std::vector<QRgb> pens;
  for (const TLine& l : lines)
    if (!l.pen.null) pens.push_back(qRgb(l.pen.color.r, l.pen.color.g, l.pen.color.b));
  std::sort(pens.begin(), pens.end());
  QRgb key = 0;
  for (std::uint32_t k = 1;; ++k) {
    key = qRgb(static_cast<int>(k & 0xFF), static_cast<int>((k >> 8) & 0xFF),
               static_cast<int>((k >> 16) & 0xFF));
    if (!std::binary_search(pens.begin(), pens.end(), key)) break;
  }
  QImage scratch(like.size(), like.format());
  scratch.setDevicePixelRatio(like.devicePixelRatio());
  scratch.fill(key);
  // Only where some stroke can reach: its ends, widened by well over half
  // the pen and a round cap.
  int left = scratch.width(), top = scratch.height(), right = 0, bottom = 0;
  for (const TLine& l : lines) {
    if (l.pen.null) continue;
    DrawLineInto(&scratch, clip, l.x1, l.y1, l.x2, l.y2, l.pen);
    const int reach = std::max(l.pen.width, 1) + 4;
    left = std::min({left, l.x1 - reach, l.x2 - reach});
    top = std::min({top, l.y1 - reach, l.y2 - reach});
    right = std::max({right, l.x1 + reach + 1, l.x2 + reach + 1});
    bottom = std::max({bottom, l.y1 + reach + 1, l.y2 + reach + 1});
  }
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, scratch.width());
  bottom = std::min(bottom, scratch.height());
  std::vector<StampRun> runs;
  for (int y = top; y < bottom; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    for (int x = left; x < right;) {
      if (row[x] == key) {
        ++x;
        continue;
      }
      const QRgb c = row[x];
      int end = x + 1;
      while (end < right && row[end] == c) ++end;
      runs.push_back(StampRun{y, x, end - x, c});
      x = end;
    }
  }
  return runs;
}

void Stamp(QImage* img, const std::vector<StampRun>& runs) {
  if (runs.empty()) return;
  std::uint8_t* bits = img->bits();  // detached once, not once a run
  const qsizetype stride = img->bytesPerLine();
  for (const StampRun& r : runs) {
    QRgb* out = reinterpret_cast<QRgb*>(bits + r.y * stride) + r.x;
    for (int k = 0; k < r.n; ++k) out[k] = r.colour;
  }
}

}  // namespace

void TDC::DrawLines(std::span<const TLine> lines) {
  if (lines.empty()) return;
  pos_ = TPoint{lines.back().x2, lines.back().y2};
  QImage* img = vp::Surface(target_);
  if (img == nullptr) return;
  std::vector<LineSetMemo>& memos = LineSetMemos();
  auto same = [&](const LineSetMemo& m) {
    return m.size == img->size() && m.format == img->format() && m.clip == clip_ &&
           std::equal(m.lines.begin(), m.lines.end(), lines.begin(), lines.end());
  };
  const auto hit = std::find_if(memos.begin(), memos.end(), same);
  if (hit == memos.end()) {
    for (const TLine& l : lines) DrawLineInto(img, clip_, l.x1, l.y1, l.x2, l.y2, l.pen);
    memos.insert(
        memos.begin(),
        LineSetMemo{{lines.begin(), lines.end()}, clip_, img->size(), img->format(), false, {}});
    if (memos.size() > kLineSetMemos) memos.pop_back();
    return;
  }
  std::rotate(memos.begin(), hit, hit + 1);  // the latest first
  LineSetMemo& memo = memos.front();
  if (!memo.recorded) {
    memo.runs = RecordLineSet(*img, clip_, lines);
    memo.recorded = true;
  }
  Stamp(img, memo.runs);
}
