/*
 * Builds a tree of menu items from templates and keeps their checked and grayed state. Callers
 * address items by id through a depth-first search, in which an item that has children is searched
 * but never matched itself. State changes are reported through on_change and list changes through
 * on_rebuild, if set, after the tree is updated.
 */
#include "platform/menu.h"

namespace {

TMenu::Item Build(const vx::platform::MenuItemTemplate& t) {
  TMenu::Item item;
  item.id = t.id;
  // A null text becomes an empty string, because std::string must not be built from a null
  // pointer.
  item.text = t.text != nullptr ? t.text : "";
  item.checked = (t.flags & vx::platform::kMenuChecked) != 0;
  item.grayed = (t.flags & vx::platform::kMenuGrayed) != 0;
  item.separator = (t.flags & vx::platform::kMenuSeparator) != 0;
  for (const auto& sub : t.items) item.items.push_back(Build(sub));
  return item;
}

// The result points into a vector, so a later insert or removal in that list can invalidate it.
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

// The list holding item `id` (a popup's items), and its place there.
std::pair<std::vector<TMenu::Item>*, std::size_t> PlaceIn(std::vector<TMenu::Item>& items, int id) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    TMenu::Item& item = items[i];
    if (!item.items.empty()) {
      auto found = PlaceIn(item.items, id);
      if (found.first != nullptr) return found;
    } else if (!item.separator && item.id == id) {
      return {&items, i};
    }
  }
  return {nullptr, 0};
}

}  // namespace

TMenu::TMenu(const vx::platform::MenuTemplate& tmpl)
    : name_(tmpl.name != nullptr ? tmpl.name : "") {
  for (const auto& p : tmpl.popups) popups_.push_back(Build(p));
}

TMenu::~TMenu() = default;

TMenu::Item* TMenu::Find(int id) { return FindIn(popups_, id); }
const TMenu::Item* TMenu::Find(int id) const {
  // The cast only lets both overloads share FindIn, which modifies nothing; the return type puts
  // const back.
  return FindIn(const_cast<std::vector<Item>&>(popups_), id);
}

unsigned TMenu::CheckMenuItem(int id, unsigned check) {
  Item* item = Find(id);
  if (item == nullptr) return MF_NOTFOUND;
  unsigned previous = item->checked ? MF_CHECKED : MF_UNCHECKED;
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
  return (item->checked ? MF_CHECKED : 0u) | (item->grayed ? MF_GRAYED : 0u);
}

bool TMenu::InsertItem(int after_id, Item item) {
  // Searches stop at the first match, so a duplicate id would hide one of the two items.
  if (Find(item.id) != nullptr) return false;
  auto [list, at] = PlaceIn(popups_, after_id);
  if (list == nullptr) return false;
  // With the anchor at index 2 the item lands at index 3; after the last entry the position is
  // end(), which insert accepts.
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(item));
  if (on_rebuild) on_rebuild();
  return true;
}

bool TMenu::RemoveItem(int id) {
  auto [list, at] = PlaceIn(popups_, id);
  if (list == nullptr) return false;
  list->erase(list->begin() + static_cast<std::ptrdiff_t>(at));
  if (on_rebuild) on_rebuild();
  return true;
}
