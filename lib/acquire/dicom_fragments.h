// The fragments of a data set's encapsulated (compressed) pixel data, as the
// decoders of our own and the checks before DCMTK's read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcxfer.h"

namespace vx::acquire {

struct DicomFragment {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The Pixel Data element of `d`, or null when it has none.
DcmPixelData* PixelDataOf(DcmDataset& d);

enum class FragmentsRead { kOk, kNoSequence, kUnreadable };

// The non-empty fragments after the offset table, in order, in the
// representation `xfer`; a fragment DCMTK left unread in the file's bytes
// (dicom_memory_stream.h) points there, so the bytes must outlive `out`. kNoSequence when the pixel
// data is not encapsulated so; kUnreadable when a fragment cannot be had (`out` then incomplete).
FragmentsRead ReadFragments(DcmPixelData& pixels, E_TransferSyntax xfer,
                            std::vector<DicomFragment>& out);

}  // namespace vx::acquire
