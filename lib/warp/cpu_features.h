// What the processor offers beyond the x86-64 baseline, asked once.
#pragma once

namespace vx {

// True where AVX2 can be used. VX_NO_AVX2 set to anything non-empty says no,
// so that the baseline paths can be checked on any machine.
bool HasAvx2();

}  // namespace vx
