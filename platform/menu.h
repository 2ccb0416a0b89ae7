// A window's menu bar, built from a named menu template. Check marks and gray
// state are data the program reads back by command id.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "resources/resource_types.h"

class TMenu {
 public:
  explicit TMenu(const vx::platform::MenuTemplate& tmpl);
  ~TMenu();
  TMenu(const TMenu&) = delete;
  TMenu& operator=(const TMenu&) = delete;

  const std::string& Name() const { return name_; }
  // MF_CHECKED / MF_UNCHECKED; returns the previous check state, or
  // MF_NOTFOUND when no item has the id.
  unsigned CheckMenuItem(int id, unsigned check);
  // MF_ENABLED / MF_GRAYED; returns the previous state or MF_NOTFOUND.
  unsigned EnableMenuItem(int id, unsigned enable);
  // MF_CHECKED | MF_GRAYED bits of item `id`, or MF_NOTFOUND.
  unsigned GetMenuState(int id) const;
  bool HasItem(int id) const { return Find(id) != nullptr; }
  bool IsChecked(int id) const { return (GetMenuState(id) & MF_CHECKED) != 0 && HasItem(id); }
  bool IsGrayed(int id) const { return (GetMenuState(id) & MF_GRAYED) != 0 && HasItem(id); }

  struct Item {
    int id = 0;
    std::string text;
    bool checked = false;
    bool grayed = false;
    bool separator = false;
    std::vector<Item> items;  // popups
  };
  const std::vector<Item>& Popups() const { return popups_; }

  // Items added while the program runs (a list that depends on files):
  // `item` goes right after item `after_id`, in its popup. False when there
  // is no item `after_id` or one with the new id already.
  bool InsertItem(int after_id, Item item);
  // Removes item `id`; false when there is none.
  bool RemoveItem(int id);

  // The platform attaches listeners to mirror state onto the visible menu:
  // one item's state, or the items themselves (InsertItem, RemoveItem).
  std::function<void(const Item&)> on_change;
  std::function<void()> on_rebuild;

 private:
  Item* Find(int id);
  const Item* Find(int id) const;
  std::string name_;
  std::vector<Item> popups_;
};
