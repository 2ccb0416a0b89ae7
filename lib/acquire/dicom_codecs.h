// DCMTK's JPEG and JPEG-LS decoders and its colour rendering, with what they
// bring (dcmjpeg, dcmjpls, dcmimage; the IJG, CharLS and TIFF libraries):
// only compressed and colour files need them, so the decoding library does
// not link them. A program that links them hands this to SetDicomCodecs
// (dicom_reader.h); one that loads them on demand hands its loader.
#pragma once

#include <string>

namespace vx::acquire {

// Registers those decoders with DCMTK, once per process (taken back at its
// exit); "" when they are there.
std::string RegisterLinkedDicomCodecs();

}  // namespace vx::acquire
