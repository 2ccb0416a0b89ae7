/*
 * Finds a data set's Pixel Data element and lists its compressed pieces as pointer and length,
 * copying nothing itself. The list points into the source bytes or into DCMTK's own items, so both
 * must outlive it.
 */
#include "acquire/dicom_fragments.h"

#include "acquire/dicom_memory_stream.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

namespace vx::acquire {

DcmPixelData* PixelDataOf(DcmDataset& d) {
  DcmElement* element = nullptr;
  // The tag alone does not prove the class; the downcast below rests on ident().
  if (d.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr ||
      element->ident() != EVR_PixelData)
    return nullptr;
  return static_cast<DcmPixelData*>(element);
}

FragmentsRead ReadFragments(DcmPixelData& pixels, E_TransferSyntax xfer,
                            std::vector<DicomFragment>& out) {
  DcmPixelSequence* sequence = nullptr;
  if (pixels.getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || sequence == nullptr)
    return FragmentsRead::kNoSequence;
  // Item 0 is the offset table, so a sequence holding nothing else gives kOk and adds nothing.
  for (unsigned long i = 1; i < sequence->card(); ++i) {
    DcmPixelItem* fragment = nullptr;
    Uint8* bytes = nullptr;
    if (sequence->getItem(fragment, i).bad() || fragment == nullptr)
      return FragmentsRead::kUnreadable;
    const Uint32 length = fragment->getLength();
    if (length == 0) continue;
    // Where DCMTK left a long value unread in the file's bytes, it is read
    // there rather than copied out first.
    std::size_t available = 0;
    // `available` runs to the end of the whole buffer, not of this fragment; a length beyond it is
    // left to DCMTK.
    if (const std::uint8_t* at = UnreadValueIn(*fragment, available);
        at != nullptr && available >= length) {
      out.push_back({at, length});
      continue;
    }
    if (fragment->getUint8Array(bytes).bad() || bytes == nullptr) return FragmentsRead::kUnreadable;
    out.push_back({bytes, length});
  }
  return FragmentsRead::kOk;
}

}  // namespace vx::acquire
