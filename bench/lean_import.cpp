// The yardstick of bench_import's whole import: the plainest program that
// does the same conversion. DCMTK reads the file and its pixels (JPEG 2000
// through OpenJPEG on 4 threads, DCMTK having no codec), the same percentile
// window, the field cut out at the stated Pixel Spacing, cv::resize with
// INTER_AREA to 1272 x 1328 and the 64 levels, written raw to OUT.
//
//   lean_import IN OUT
//
// Only uncompressed and JPEG 2000 lossless 16-bit MONOCHROME2 files with a
// Pixel Spacing, as the benchmark writes them; exit 1 on anything else.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

namespace {

int Fail(const char* why) {
  std::fprintf(stderr, "lean_import: %s\n", why);
  return 1;
}

struct Memory {
  const std::uint8_t* data;
  std::size_t size, at;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (m->at >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  n = std::min<OPJ_SIZE_T>(n, m->size - m->at);
  std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return n;
}
OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  n = std::min<OPJ_OFF_T>(n, static_cast<OPJ_OFF_T>(m->size - m->at));
  m->at += static_cast<std::size_t>(n);
  return n;
}
OPJ_BOOL Seek(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<Memory*>(user);
  m->at = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

// The decoded codestream of the (single) frame's fragments as 16-bit samples.
bool DecodeJpeg2000(DcmPixelData& pixels, E_TransferSyntax xfer, std::vector<std::uint16_t>& out) {
  DcmPixelSequence* seq = nullptr;
  if (pixels.getEncapsulatedRepresentation(xfer, nullptr, seq).bad() || seq == nullptr)
    return false;
  std::vector<std::uint8_t> code;
  for (unsigned long i = 1; i < seq->card(); ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* b = nullptr;
    if (seq->getItem(item, i).bad() || item->getUint8Array(b).bad()) return false;
    code.insert(code.end(), b, b + item->getLength());
  }
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_setup_decoder(codec, &p);
  opj_codec_set_threads(codec, 4);
  Memory m{code.data(), code.size(), 0};
  opj_stream_t* s = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  opj_stream_set_user_data(s, &m, nullptr);
  opj_stream_set_user_data_length(s, code.size());
  opj_stream_set_read_function(s, Read);
  opj_stream_set_skip_function(s, Skip);
  opj_stream_set_seek_function(s, Seek);
  opj_image_t* image = nullptr;
  bool ok = opj_read_header(s, codec, &image) && opj_decode(codec, s, image) &&
            opj_end_decompress(codec, s);
  if (ok) {
    const std::size_t n = std::size_t{image->comps[0].w} * image->comps[0].h;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<std::uint16_t>(image->comps[0].data[i]);
  }
  opj_image_destroy(image);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: lean_import IN OUT");
  DcmFileFormat file;
  if (file.loadFile(argv[1]).bad()) return Fail("cannot read the file");
  DcmDataset* d = file.getDataset();
  Uint16 rows = 0, columns = 0;
  Float64 spacing = 0;
  d->findAndGetUint16(DCM_Rows, rows);
  d->findAndGetUint16(DCM_Columns, columns);
  if (d->findAndGetFloat64(DCM_PixelSpacing, spacing).bad() || !(spacing > 0))
    return Fail("no pixel spacing");
  std::vector<std::uint16_t> decoded;
  const Uint16* pixels = nullptr;
  const E_TransferSyntax xfer = d->getOriginalXfer();
  if (xfer == EXS_JPEG2000LosslessOnly) {
    DcmElement* e = nullptr;
    if (d->findAndGetElement(DCM_PixelData, e).bad() ||
        !DecodeJpeg2000(*static_cast<DcmPixelData*>(e), xfer, decoded) ||
        decoded.size() != std::size_t{rows} * columns)
      return Fail("cannot decode the JPEG 2000 pixel data");
    pixels = decoded.data();
  } else if (d->findAndGetUint16Array(DCM_PixelData, pixels).bad() || pixels == nullptr) {
    return Fail("no pixel data");
  }
  const cv::Mat source(rows, columns, CV_16U, const_cast<Uint16*>(pixels));

  // The 0.5th to 99.5th percentile, as the program windows.
  std::vector<std::uint32_t> histogram(65536, 0);
  const std::size_t n = std::size_t{rows} * columns;
  for (std::size_t i = 0; i < n; ++i) ++histogram[pixels[i]];
  double seen = 0;
  int low = -1, high = 65535;
  for (int v = 0; v < 65536; ++v) {
    seen += histogram[static_cast<std::size_t>(v)];
    if (low < 0 && seen > 0.005 * static_cast<double>(n)) low = v;
    if (seen >= 0.995 * static_cast<double>(n)) {
      high = v;
      break;
    }
  }
  const double span = high + 1.0 - low;

  // The 186.563 mm field about the centre, within the source.
  const double field = 25.4 * 7.345 / spacing;
  const int x0 = std::max(0, static_cast<int>(std::lround(columns / 2.0 - field / 2)));
  const int y0 = std::max(0, static_cast<int>(std::lround(rows / 2.0 - field / 2)));
  const int fw = std::min(static_cast<int>(std::lround(field)), columns - x0);
  const int fh = std::min(static_cast<int>(std::lround(field)), rows - y0);
  cv::Mat resized;
  cv::resize(source(cv::Rect(x0, y0, fw, fh)), resized, cv::Size(1272, 1328), 0, 0, cv::INTER_AREA);
  cv::Mat levels;
  resized.convertTo(levels, CV_32F);
  levels = (levels - low) * (64.0 / span);
  cv::Mat out;
  levels.convertTo(out, CV_8U);  // rounds; the program floors: within one level
  cv::min(out, 63, out);

  FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr) return Fail("cannot write the output");
  const bool written = std::fwrite(out.data, 1, out.total(), f) == out.total();
  if (std::fclose(f) != 0 || !written) return Fail("cannot write the output");
  return 0;
}
