// The tables behind FindDialogTemplate / FindMenuTemplate, one accessor per
// topic file. Internal to vx_resources.
#pragma once

#include <vector>

#include "resources/resource_types.h"

namespace vx::resources {

const std::vector<platform::MenuTemplate>& MenuTables();            // menus.cpp
const std::vector<platform::DialogTemplate>& AboutDialogTables();   // about_dialog.cpp
const std::vector<platform::DialogTemplate>& CaseDialogTables();    // case_dialogs.cpp
const std::vector<platform::DialogTemplate>& ImageDialogTables();   // image_dialogs.cpp
const std::vector<platform::DialogTemplate>& ImportDialogTables();  // import_dialog.cpp

}  // namespace vx::resources
