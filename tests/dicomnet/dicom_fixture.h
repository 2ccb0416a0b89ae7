// Small radiograph objects made by the tests themselves with DCMTK.
#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vx::test {

struct TestObject {
  std::string patient_id = "1042";
  std::string sop_instance_uid = "1.2.826.0.1.3680043.9.7777.1";
  std::string sop_class_uid = UID_SecondaryCaptureImageStorage;
  std::uint16_t rows = 32, columns = 48;
  unsigned seed = 1;
  E_TransferSyntax xfer = EXS_LittleEndianExplicit;
  std::size_t drop_pixel_bytes = 0;  // a truncated image when > 0
  bool ybr_422 = false;  // 8-bit colour, two colour samples shared by each pair of pixels
};

// Writes `o` as a DICOM file (meta header, 16-bit monochrome pixels that
// depend on the seed); false when DCMTK could not write it.
inline bool WriteTestObject(const std::string& path, const TestObject& o) {
  DcmFileFormat ff;
  DcmDataset* ds = ff.getDataset();
  ds->putAndInsertString(DCM_SOPClassUID, o.sop_class_uid.c_str());
  // Whole, so that a test can send a UID with a NUL in it.
  ds->putAndInsertOFStringArray(DCM_SOPInstanceUID,
                                OFString(o.sop_instance_uid.data(), o.sop_instance_uid.size()));
  ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.9.7777.100");
  ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.9.7777.200");
  ds->putAndInsertString(DCM_PatientID, o.patient_id.c_str());
  ds->putAndInsertString(DCM_PatientName, "Doe^Jane");
  ds->putAndInsertString(DCM_Modality, "DX");
  ds->putAndInsertUint16(DCM_Rows, o.rows);
  ds->putAndInsertUint16(DCM_Columns, o.columns);
  if (o.ybr_422) {
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL_422");
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Y Y Cb Cr for each pair of pixels: grey with neutral colour.
    std::vector<Uint8> ybr(std::size_t{o.rows} * o.columns * 2, 128);
    for (std::size_t k = 0; k < ybr.size(); k += 4) ybr[k] = ybr[k + 1] = static_cast<Uint8>(k);
    ds->putAndInsertUint8Array(DCM_PixelData, ybr.data(),
                               static_cast<unsigned long>(ybr.size() - o.drop_pixel_bytes));
    return ff.saveFile(path.c_str(), o.xfer).good();
  }
  ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds->putAndInsertUint16(DCM_BitsAllocated, 16);
  ds->putAndInsertUint16(DCM_BitsStored, 12);
  ds->putAndInsertUint16(DCM_HighBit, 11);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  std::vector<Uint16> pixels(std::size_t{o.rows} * o.columns);
  std::uint32_t state = o.seed * 2654435761u + 1;
  for (Uint16& p : pixels) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<Uint16>((state >> 16) & 0x0fff);
  }
  const std::size_t keep = pixels.size() - o.drop_pixel_bytes / 2;
  ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(keep));
  return ff.saveFile(path.c_str(), o.xfer).good();
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The data set's bytes of a DICOM file: everything after the 128-byte
// preamble, "DICM" and the meta group, whose length (0002,0000) gives its end.
inline std::string DatasetBytes(const std::string& path) {
  const std::string f = ReadBytes(path);
  if (f.size() < 144 || f.compare(128, 4, "DICM") != 0) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(f.data()) + 140;
  const std::size_t group = p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t{p[3]} << 24);
  const std::size_t start = 144 + group;
  return start <= f.size() ? f.substr(start) : std::string();
}

}  // namespace vx::test
