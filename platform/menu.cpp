/*
 * Copies a menu template into a tree of items and keeps their check and gray state, looked up by
 * command id. Each setter finds its item in the tree, changes it and then tells the on_change
 * listener, if one is attached.
 */
#include "platform/menu.h"

namespace {

TMenu::Item Build(const vx::platform::MenuItemTemplate& t) {
  TMenu::Item item;
  item.id = t.id;
  item.text = t.text != nullptr ? t.text : "";
  item.checked = (t.flags & vx::platform::kMenuChecked) != 0;
  item.grayed = (t.flags & vx::platform::kMenuGrayed) != 0;
  item.separator = (t.flags & vx::platform::kMenuSeparator) != 0;
  for (const auto& sub : t.items) item.items.push_back(Build(sub));
  return item;
}

// Depth-first search in which only leaves can match: the id of an item with a submenu is not
// compared, and separators are passed over. With duplicate ids the first one found wins.
TMenu::Item* FindIn(std::vector<TMenu::Item>& items, int id) {
  for (auto& item : items) {
    if (!item.items.empty()) {
      if (TMenu::Item* found = FindIn(item.items, id)) return found;
    } else if (!item.separator && item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

TMenu::TMenu(const vx::platform::MenuTemplate& tmpl)
    : name_(tmpl.name != nullptr ? tmpl.name : "") {
  for (const auto& p : tmpl.popups) popups_.push_back(Build(p));
}

TMenu::~TMenu() = default;

TMenu::Item* TMenu::Find(int id) { return FindIn(popups_, id); }
const TMenu::Item* TMenu::Find(int id) const {
  return FindIn(const_cast<std::vector<Item>&>(popups_), id);
}

unsigned TMenu::CheckMenuItem(int id, unsigned check) {
  Item* item = Find(id);
  if (item == nullptr) return MF_NOTFOUND;
  unsigned previous = item->checked ? MF_CHECKED : MF_UNCHECKED;
  // Only the MF_CHECKED bit counts. The listener runs even if the state stays the same.
  item->checked = (check & MF_CHECKED) != 0;
  if (on_change) on_change(*item);
  return previous;
}

unsigned TMenu::EnableMenuItem(int id, unsigned enable) {
  Item* item = Find(id);
  if (item == nullptr) return MF_NOTFOUND;
  unsigned previous = item->grayed ? MF_GRAYED : MF_ENABLED;
  item->grayed = (enable & MF_GRAYED) != 0;
  if (on_change) on_change(*item);
  return previous;
}

unsigned TMenu::GetMenuState(int id) const {
  const Item* item = Find(id);
  if (item == nullptr) return MF_NOTFOUND;
  // Checked and grayed together give 0x0008 | 0x0001 = 0x0009. MF_NOTFOUND has both bits set too,
  // so test for it first.
  return (item->checked ? MF_CHECKED : 0u) | (item->grayed ? MF_GRAYED : 0u);
}
