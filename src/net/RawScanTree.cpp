// The raw scan tree model.
#include "net/RawScanTree.h"

#include <algorithm>

namespace net {

// Keeps the tree in one flat vector: a handle is an index into m_items, and items refer to each
// other by handle, with m_top holding the top level. A removed item leaves a dead slot behind, so
// the other handles stay valid and none is given out again until clear() restarts them at 0. The
// methods defined here lock m_lock once and leave recursion to the Locked helpers, because the
// mutex cannot be locked twice by one thread.
void RawScanTree::clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_items.clear();
  m_top.clear();
  m_alive = 0;
}

int RawScanTree::add(int parent, std::uint16_t nodeId, std::uint8_t state) {
  std::lock_guard<std::mutex> g(m_lock);
  // A removed or out-of-range parent is no error: the item goes to the top level.
  if (parent != kNone && !valid(parent)) parent = kNone;
  Item it;
  it.alive = true;
  it.parent = parent;
  it.nodeId = nodeId;
  it.state = state;
  m_items.push_back(std::move(it));
  // Dead slots count too: with three slots, one of them dead, the new handle is 3.
  const int h = int(m_items.size() - 1);
  if (parent == kNone) m_top.push_back(h);
  else m_items[std::size_t(parent)].children.push_back(h);
  ++m_alive;
  return h;
}

void RawScanTree::remove(int item) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!valid(item)) return;
  std::vector<int> doomed;
  // The subtree is collected first, since resetting a slot also drops its child list. If 0 has
  // children 1 and 2, and 1 has child 3, remove(1) collects 1 and 3, leaves 0 with child 2, and
  // m_alive goes from 4 to 2.
  preorderLocked(item, doomed);
  auto& siblings = m_items[std::size_t(item)].parent == kNone ? m_top : m_items[std::size_t(m_items[std::size_t(item)].parent)].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  for (int d : doomed) {
    m_items[std::size_t(d)] = Item{};
    --m_alive;
  }
}

void RawScanTree::preorderLocked(int item, std::vector<int>& out) const {
  out.push_back(item);
  for (int c : m_items[std::size_t(item)].children) preorderLocked(c, out);
}

std::vector<int> RawScanTree::preorder() const {
  std::lock_guard<std::mutex> g(m_lock);
  std::vector<int> out;
  out.reserve(m_alive);
  for (int t : m_top) preorderLocked(t, out);
  return out;
}

int RawScanTree::findLocked(int item, std::uint16_t nodeId) const {
  const Item& it = m_items[std::size_t(item)];
  if (it.nodeId == nodeId) return item;
  for (int c : it.children)
    if (const int f = findLocked(c, nodeId); f != kNone) return f;
  return kNone;
}

int RawScanTree::find(std::uint16_t nodeId) const {
  std::lock_guard<std::mutex> g(m_lock);
  for (int t : m_top)
    if (const int f = findLocked(t, nodeId); f != kNone) return f;
  return kNone;
}

int RawScanTree::parent(int item) const {
  std::lock_guard<std::mutex> g(m_lock);
  return valid(item) ? m_items[std::size_t(item)].parent : kNone;
}

// Returns a copy, so a caller can walk it while the tree changes.
std::vector<int> RawScanTree::children(int item) const {
  std::lock_guard<std::mutex> g(m_lock);
  if (item == kNone) return m_top;
  return valid(item) ? m_items[std::size_t(item)].children : std::vector<int>{};
}

std::uint16_t RawScanTree::nodeId(int item) const {
  std::lock_guard<std::mutex> g(m_lock);
  return valid(item) ? m_items[std::size_t(item)].nodeId : 0;
}

std::uint8_t RawScanTree::state(int item) const {
  std::lock_guard<std::mutex> g(m_lock);
  return valid(item) ? m_items[std::size_t(item)].state : 0;
}

void RawScanTree::setState(int item, std::uint8_t state) {
  std::lock_guard<std::mutex> g(m_lock);
  if (valid(item)) m_items[std::size_t(item)].state = state;
}

// Searches with findLocked, as calling find() here would lock m_lock a second time.
std::uint16_t RawScanTree::parentNodeId(std::uint16_t nodeId) const {
  std::lock_guard<std::mutex> g(m_lock);
  int item = kNone;
  for (int t : m_top)
    if ((item = findLocked(t, nodeId)) != kNone) break;
  if (item == kNone) return 0;
  const int p = m_items[std::size_t(item)].parent;
  return p == kNone ? 0 : m_items[std::size_t(p)].nodeId;
}

// Counts living items, not slots, so it can be smaller than the highest handle.
std::size_t RawScanTree::size() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_alive;
}

}  // namespace net
