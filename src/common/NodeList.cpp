// NodeList operations over DeviceRecord::next.
#include "common/NodeList.h"

namespace common {

void NodeListInit(NodeList* list) {
  list->first = nullptr;
  list->last = nullptr;
}

// A null record is ignored. The record must not already be in a list, because its next pointer is
// overwritten here.
void NodeListAppend(NodeList* list, DeviceRecord* rec) {
  if (!rec) return;
  rec->next = nullptr;
  if (list->last)
    list->last->next = rec;
  else
    list->first = rec;
  list->last = rec;
}

DeviceRecord* NodeListPopFront(NodeList* list) {
  DeviceRecord* r = list->first;
  if (!r) return nullptr;
  list->first = r->next;
  // When the last record leaves, last must be cleared too, or the next append would link to a
  // record the list no longer owns.
  if (!list->first) list->last = nullptr;
  return r;
}

DeviceRecord* NodeListFindById(const NodeList* list, std::uint16_t id, std::uint8_t index) {
  for (DeviceRecord* r = list->first; r; r = r->next)
    if (r->node_id == id && (index == 0 || r->link_index == index)) return r;
  return nullptr;
}

DeviceRecord* NodeListFindByIp(const NodeList* list, const std::array<std::uint8_t, 4>& ip) {
  for (DeviceRecord* r = list->first; r; r = r->next)
    if (r->ip == ip) return r;
  return nullptr;
}

// Matches by pointer, not by id, and needs the walk to learn the predecessor. The removed record
// keeps its old next pointer.
int NodeListUnlink(NodeList* list, DeviceRecord* rec) {
  DeviceRecord* prev = nullptr;
  for (DeviceRecord* r = list->first; r; prev = r, r = r->next) {
    if (r != rec) continue;
    if (prev)
      prev->next = r->next;
    else
      list->first = r->next;
    // If the tail was removed, its predecessor becomes the tail, or null when it was the only
    // record.
    if (list->last == r) list->last = prev;
    return 1;
  }
  return 0;
}

void NodeListFree(NodeList* list) {
  DeviceRecord* r = list->first;
  while (r) {
    // The link is read before the record is deleted, since it lives inside it.
    DeviceRecord* n = r->next;
    delete r;
    r = n;
  }
  NodeListInit(list);
}

void NodeListClearMarks(NodeList* list) {
  for (DeviceRecord* r = list->first; r; r = r->next) r->mark = 0;
}

int NodeListCount(const NodeList* list) {
  int n = 0;
  for (DeviceRecord* r = list->first; r; r = r->next) ++n;
  return n;
}

// Clears the references held by the neighbours first, then unlinks and deletes the node, so
// pointers to it are invalid after a successful removal.
int NodeListRemoveNode(NodeList* list, std::uint16_t id) {
  DeviceRecord* node = NodeListFindById(list, id, 0);
  if (!node) return 0;
  const std::size_t pairs = node->port_count < devrec::kPortSlots ? node->port_count : devrec::kPortSlots;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::uint8_t port = node->ports[k].port;
    if (port >= devrec::kPortSlots) continue;  // port 255 has no peer slot
    const std::uint16_t peerId = node->peer_node[port];
    // Zero means nothing is linked at this port, and a link to the node itself needs no cleaning
    // because the node goes away.
    if (peerId == 0 || peerId == id) continue;
    DeviceRecord* peer = NodeListFindById(list, peerId, 0);
    if (!peer) return 3;
    // The peer arrays are indexed by port number, while ports is a packed list searched by its
    // port field. All slots are scanned, so several links between the same two nodes are cleared
    // at once.
    for (std::size_t q = 0; q < devrec::kPortSlots; ++q) {
      if (peer->peer_node[q] != id) continue;
      peer->peer_node[q] = 0;
      peer->peer_port[q] = 0;
      const std::size_t n = peer->port_count < devrec::kPortSlots ? peer->port_count : devrec::kPortSlots;
      for (std::size_t j = 0; j < n; ++j) {
        if (peer->ports[j].port != q) continue;
        // Closes the gap to keep the list packed: with n = 3 and j = 0, entries 1 and 2 move to 0
        // and 1, entry 2 is cleared and port_count becomes 2.
        for (std::size_t m = j; m + 1 < n; ++m) peer->ports[m] = peer->ports[m + 1];
        peer->ports[n - 1] = PortPair{};
        --peer->port_count;
        break;
      }
    }
  }
  NodeListUnlink(list, node);
  delete node;
  return 0;
}

}  // namespace common
