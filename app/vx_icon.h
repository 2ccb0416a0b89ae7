// The program's icon "VX_Icon".
#pragma once

#include "platform/icons.h"

namespace vx::app {
const vx::platform::IconTemplate& VxIcon();
}
