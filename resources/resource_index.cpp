/*
 * Finds a dialog or menu template by scanning the tables in turn; the first name that matches in
 * any letter case wins, and the pointer returned leads into a static table, so callers must not
 * free it.
 */
#include <cctype>
#include <string_view>

#include "resource_tables.h"
#include "resources/resource_types.h"

namespace vx::platform {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast is needed because tolower is undefined for negative values, which a plain char
    // above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

const DialogTemplate* FindIn(const std::vector<DialogTemplate>& table, std::string_view name) {
  for (const DialogTemplate& d : table)
    if (SameName(d.name, name)) return &d;
  return nullptr;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(std::string_view name) {
  // The list calls all four accessors before the loop starts, so the first dialog lookup builds
  // every dialog table, whichever one holds the name.
  for (const auto* table : {&resources::AboutDialogTables(), &resources::CaseDialogTables(),
                            &resources::ImageDialogTables(), &resources::ImportDialogTables()}) {
    if (const DialogTemplate* d = FindIn(*table, name)) return d;
  }
  return nullptr;
}

const MenuTemplate* FindMenuTemplate(std::string_view name) {
  for (const MenuTemplate& m : resources::MenuTables())
    if (SameName(m.name, name)) return &m;
  return nullptr;
}

}  // namespace vx::platform
