// RawScanTree: the raw scan tree as plain data: which node was found behind which. Every item carries a
// node id and an item state (0 new in this step, 1 answered, 2 loaded not asked, 3 no answer, 5 errors,
// 6 address check failed); the scan window draws it, the scanner reads parents from it when it re-opens a
// chain of nodes. Guarded by its own lock: the dispatcher reads parents while the window thread waits.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace net {

enum RawItemState : std::uint8_t {
  kItemNew = 0,
  kItemAnswered = 1,
  kItemLoaded = 2,
  kItemNoAnswer = 3,
  kItemErrors = 5,
  kItemBadAddress = 6,
};

class RawScanTree {
 public:
  static constexpr int kNone = -1;

  void clear();
  // Appends an item as the last child of `parent` (kNone: a top-level item); returns its handle.
  int add(int parent, std::uint16_t nodeId, std::uint8_t state);
  // Removes the item with all its descendants.
  void remove(int item);
  // The first item, depth first over the whole tree, that carries this node id; kNone when none.
  int find(std::uint16_t nodeId) const;
  int parent(int item) const;
  std::vector<int> children(int item) const;  // kNone: the top-level items
  std::uint16_t nodeId(int item) const;
  std::uint8_t state(int item) const;
  void setState(int item, std::uint8_t state);
  // Node id of the item's parent; 0 when the node has no item or the item no parent.
  std::uint16_t parentNodeId(std::uint16_t nodeId) const;
  // Every item in depth-first order (handles).
  std::vector<int> preorder() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }

 private:
  struct Item {
    bool alive = false;
    int parent = kNone;
    std::uint16_t nodeId = 0;
    std::uint8_t state = 0;
    std::vector<int> children;
  };
  bool valid(int item) const { return item >= 0 && std::size_t(item) < m_items.size() && m_items[std::size_t(item)].alive; }
  void preorderLocked(int item, std::vector<int>& out) const;
  int findLocked(int item, std::uint16_t nodeId) const;

  mutable std::mutex m_lock;
  std::vector<Item> m_items;
  std::vector<int> m_top;
  std::size_t m_alive = 0;
};

}  // namespace net
