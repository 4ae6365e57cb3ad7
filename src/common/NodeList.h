// NodeList: the owning singly linked list of DeviceRecords used by the scanner, the scan window, the
// routing planner and the polling controller's windows. No operation locks anything: callers serialise.
#pragma once

#include <array>
#include <cstdint>

#include "common/DeviceRecord.h"

namespace common {

struct NodeList {
  DeviceRecord* first = nullptr;
  DeviceRecord* last = nullptr;
};

// Sets both pointers to null without freeing anything.
void NodeListInit(NodeList* list);
// Appends the record (allocated with `new`) and sets its `next` to null; the list owns it afterwards.
void NodeListAppend(NodeList* list, DeviceRecord* rec);
// Unlinks and returns the first record (the caller owns it; its `next` is left as it was); null when empty.
DeviceRecord* NodeListPopFront(NodeList* list);
// First record with node_id == id and, when index != 0, link_index == index.
DeviceRecord* NodeListFindById(const NodeList* list, std::uint16_t id, std::uint8_t index);
// First record whose `ip` equals the four bytes.
DeviceRecord* NodeListFindByIp(const NodeList* list, const std::array<std::uint8_t, 4>& ip);
// 1 when the record was in the list and has been unlinked (not freed), else 0.
int NodeListUnlink(NodeList* list, DeviceRecord* rec);
// Frees every record and empties the list.
void NodeListFree(NodeList* list);
void NodeListClearMarks(NodeList* list);
int NodeListCount(const NodeList* list);
// Removes the node with that id (any link_index) and every reference to it in its neighbours.
// 0 done (also when no such node), 3 when a port link names a node that is not in the list.
int NodeListRemoveNode(NodeList* list, std::uint16_t id);

// RAII owner for a local list; frees its records when it goes out of scope.
class NodeListOwner {
 public:
  NodeListOwner() = default;
  ~NodeListOwner() { NodeListFree(&m_list); }
  NodeListOwner(const NodeListOwner&) = delete;
  NodeListOwner& operator=(const NodeListOwner&) = delete;
  NodeList* get() { return &m_list; }
  const NodeList* get() const { return &m_list; }

 private:
  NodeList m_list;
};

}  // namespace common
