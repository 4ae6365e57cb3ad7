/*
 * Turns DS node lists into bytes and back, compares a fresh scan with an earlier tree, and draws
 * the result as a graph. Nodes refer to each other by id in peer_node and peer_port; the ids of
 * two lists need not agree, so a node is looked up in the other list with DsNodeFindSame. The
 * comparison and removal walks share record.mark as their visited sign: DsMergeSavedTree and
 * DsMarkNewNodes clear it first, DsRemoveMissingBranch needs it clear already. Their findings stay
 * in display_flags, which the drawing turns into line styles.
 */
#include "dispatch/engine/ds_tree_files.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"

namespace dispatch::engine {

// Tree blocks have a fixed size; changing a record size or a maximum stops the build here instead
// of making saved trees unreadable.
static_assert(kDsTreeBlockSize ==
              kDsHeaderBytes + kDsPortsMax * kDsPortEntrySize + 1 + kDsPhonesMax * kDsPhoneRecordSize +
                  common::devrec::kSize);

// Ids, links, ports and sets play no part, so a device still matches after a rescan has given it
// another id. A label length beyond the name array is held to the array.
int DsNodeDiffers(const DsNode& a, const DsNode& b) {
  if (a.type() != b.type() || a.record.name_size != b.record.name_size) return 1;
  const std::size_t k = std::min<std::size_t>(a.record.name_size, a.record.name.size());
  if (!std::equal(a.record.name.begin(), a.record.name.begin() + std::ptrdiff_t(k), b.record.name.begin())) return 1;
  return std::equal(a.ds_header.begin(), a.ds_header.begin() + 4, b.ds_header.begin()) ? 0 : 1;
}

DsNode* DsNodeFindSame(const DsNodeList& list, const DsNode& node) {
  // The lowest id of 1..count whose (first) node is the same device, in one pass over the list.
  DsNode* best = nullptr;
  for (const auto& n : list) {
    const std::uint16_t id = n->id();
    if (id == 0 || id > list.size() || (best && id >= best->id()) || DsNodeDiffers(*n, node) != 0) continue;
    if (dsnet_find_node(list, id) == n.get()) best = n.get();
  }
  return best;
}

std::vector<std::uint8_t> encodeDsTree(const DsNodeList& list) {
  std::vector<std::uint8_t> out(12);
  common::storeU32Le(out.data(), kDsTreeMagic);
  common::storeU32Le(out.data() + 4, 2);
  std::uint32_t blocks = 0;
  for (std::size_t id = 1; id <= list.size(); ++id) {
    const DsNode* n = dsnet_find_node(list, std::uint16_t(id));
    if (!n) continue;  // an id left free by a deletion writes no block
    ++blocks;
    out.insert(out.end(), n->ds_header.begin(), n->ds_header.end());
    for (const auto& p : n->ports) {
      std::uint8_t e[kDsPortEntrySize];
      e[0] = p.port;
      common::storeU32Le(e + 1, p.mask);
      out.insert(out.end(), e, e + kDsPortEntrySize);
    }
    out.push_back(n->phone_count);
    for (const auto& ph : n->phones) out.insert(out.end(), ph.bytes.begin(), ph.bytes.end());
    const auto rec = common::encodeDeviceRecord(n->record);
    out.insert(out.end(), rec.begin(), rec.end());
  }
  // The count is filled in last, because ids without a node write no block.
  common::storeU32Le(out.data() + 8, blocks);
  return out;
}

int dsnet_save_tree(const std::string& path, const DsNodeList& list) {
  return common::writeFileAtomic(path, encodeDsTree(list)) ? 0 : -1;
}

namespace {

// Reads in the order encodeDsTree writes and takes the unused set slots too, so that the reader
// stands at the next block afterwards.
DsNodePtr readDsTreeBlock(common::ByteReader& r) {
  auto n = std::make_unique<DsNode>();
  if (!r.readInto(n->ds_header.data(), n->ds_header.size())) return nullptr;
  for (auto& p : n->ports) {
    const auto port = r.readU8();
    const auto mask = r.readU32Le();
    if (!port || !mask) return nullptr;
    p = {*port, *mask};
  }
  const auto m = r.readU8();
  if (!m || *m > kDsPhonesMax) return nullptr;
  n->phone_count = *m;
  for (auto& ph : n->phones)
    if (!r.readInto(ph.bytes.data(), kDsPhoneRecordSize)) return nullptr;
  const auto rec = r.readBytes(common::devrec::kSize);
  if (!rec || common::decodeDeviceRecord(*rec, n->record) != common::RecordFault::None) return nullptr;
  return n;
}

}  // namespace

int decodeDsTree(std::span<const std::uint8_t> image, DsNodeList& list) {
  list.clear();
  common::ByteReader r(image);
  const auto magic = r.readU32Le();
  const auto version = r.readU32Le();
  const auto count = r.readU32Le();
  if (!magic || !version || !count || *magic != kDsTreeMagic) return -1;
  for (std::uint32_t i = 0; i < *count; ++i) {
    DsNodePtr n = readDsTreeBlock(r);
    if (!n) {
      list.clear();
      return -1;
    }
    list.push_back(std::move(n));
  }
  return 0;
}

int dsnet_load_tree(const std::string& path, DsNodeList& list) {
  const auto bytes = common::readWholeFile(path);
  if (!bytes) {
    list.clear();
    return -1;
  }
  return decodeDsTree(*bytes, list);
}

}  // namespace dispatch::engine

// ---- comparison ----

namespace dispatch::engine {

namespace {

DsNode* dsTreeById(const DsNodeList& list, std::uint16_t id) { return id ? dsnet_find_node(list, id) : nullptr; }

// The marks of the saved list steer the merge: 0 is a node not placed yet, 1 one already copied
// into `current`, 2 one the scan found. nextId starts above the highest id of `current`, so copies
// do not take ids in use there.
struct DsTreeMerge {
  DsNodeList& current;
  DsNodeList& saved;
  std::uint16_t nextId;

  DsNode& addMissing(DsNode& a, std::uint8_t pa, const DsNode& t, std::uint8_t pb) {
    auto n = std::make_unique<DsNode>();
    n->record = t.record;
    n->ds_header = t.ds_header;
    n->phones = t.phones;
    n->phone_count = t.phone_count;
    n->ports = t.ports;
    // The copied links hold ids of the saved list, which can name other nodes in `current`. They
    // are dropped and made anew through DsNodeLink.
    n->record.peer_node = {};
    n->record.peer_port = {};
    n->record.node_id = nextId++;
    n->record.mark = 1;
    n->display_flags = kDsFlagMissing;
    DsNode& b = *n;
    current.push_back(std::move(n));
    DsNodeLink(a, pa, b, pb);
    return b;
  }

  // Hangs the saved node `sid`, and what lies behind it, on port pa of A. With a saved chain 1-2-3
  // of which the scan found only 1, the call for 2 adds its copy, skips the port back to 1, which
  // addMissing has filled, and calls itself for 3.
  void branch(DsNode& a, std::uint8_t pa, std::uint16_t sid, std::uint8_t pb) {
    DsNode* t = dsTreeById(saved, sid);
    // With mark 2 both ends were found by the scan, so a link it did not report is left out.
    if (!t || t->record.mark == 2) return;
    // Two scanned nodes can lead to one missing node. The first call copied it, so now only the
    // link is added; the copy is looked up as a device because its id may differ from `sid`.
    if (t->record.mark == 1) {
      if (DsNode* copy = DsNodeFindSame(current, *t)) DsNodeLink(a, pa, *copy, pb);
      return;
    }
    DsNode& b = addMissing(a, pa, *t, pb);
    t->record.mark = 1;
    for (std::size_t q = 0; q < kDsPortsMax; ++q) {
      const std::uint16_t tid = t->record.peer_node[q];
      if (!tid || b.record.peer_node[q]) continue;
      const std::uint8_t tport = std::uint8_t(t->record.peer_port[q]);
      const DsNode* tn = dsTreeById(saved, tid);
      // A neighbour already in `current` is only joined. It stands as A in the link, so it takes
      // over the copy's port entries for q.
      if (DsNode* u = tn ? DsNodeFindSame(current, *tn) : nullptr)
        DsNodeLink(*u, tport, b, std::uint8_t(q));
      else
        branch(b, std::uint8_t(q), tid, tport);
    }
  }
};

void dsTreeMarkBranch(DsNodeList& list, std::uint16_t id) {
  DsNode* n = dsTreeById(list, id);
  if (!n || n->record.mark) return;
  n->display_flags |= kDsFlagNew;
  n->record.mark = 1;
  for (std::size_t p = 0; p < kDsPortsMax; ++p)
    if (n->record.peer_node[p]) dsTreeMarkBranch(list, n->record.peer_node[p]);
}

// The walk stops at nodes not flagged missing and at nodes with a mark. DsMergeSavedTree leaves
// marks set, so they have to be cleared before the first call.
void dsTreeRemoveBranch(DsNodeList& list, std::uint16_t id) {
  DsNode* n = dsTreeById(list, id);
  if (!n || n->record.mark || !(n->display_flags & kDsFlagMissing)) return;
  n->record.mark = 1;
  for (std::size_t p = 0; p < kDsPortsMax; ++p) {
    // Kept in a local, because a neighbour that is removed clears this link field on its way out.
    const std::uint16_t peer = n->record.peer_node[p];
    if (!peer) continue;
    dsTreeRemoveBranch(list, peer);
    // The neighbour may have gone with its branch; one that stays forgets this node.
    if (DsNode* m = dsTreeById(list, peer)) {
      const std::size_t back = n->record.peer_port[p];
      if (back < kDsPortsMax && m->record.peer_node[back] == id) {
        m->record.peer_node[back] = 0;
        m->record.peer_port[back] = 0;
      }
    }
  }
  dsnet_remove_node(list, n);
}

}  // namespace

// Ports out of range leave both nodes as they are. If B has entries for ports 2, 3 and 2, and pb
// is 2 with pa 5, A gains two entries for port 5 with the first and third mask. A full list drops
// further masks, but the link stays.
void DsNodeLink(DsNode& a, std::uint8_t pa, DsNode& b, std::uint8_t pb) {
  if (pa >= kDsPortsMax || pb >= kDsPortsMax) return;
  a.record.peer_node[pa] = b.id();
  a.record.peer_port[pa] = pb;
  b.record.peer_node[pb] = a.id();
  b.record.peer_port[pb] = pa;
  const std::size_t bCount = std::min<std::size_t>(b.portCount(), kDsPortsMax);
  for (std::size_t i = 0; i < bCount; ++i) {
    if (b.ports[i].port != pb) continue;
    const std::size_t aCount = a.portCount();
    if (aCount >= kDsPortsMax) break;
    a.ports[aCount] = {pa, b.ports[i].mask};
    a.ds_header[16] = std::uint8_t(aCount + 1);
  }
}

// Works in three steps: clear the marks, mark the saved nodes the scan found, then restore what
// hung on ports of scanned nodes that are free now. A port in use keeps what the scan reported.
void DsMergeSavedTree(DsNodeList& current, DsNodeList& saved) {
  dsnet_clear_marks(current);
  dsnet_clear_marks(saved);
  std::uint16_t maxId = 0;
  for (const auto& n : current) maxId = std::max(maxId, n->id());
  DsTreeMerge m{current, saved, std::uint16_t(maxId + 1)};
  for (auto& s : saved)
    if (DsNodeFindSame(current, *s)) s->record.mark = 2;
  const std::size_t n = current.size();
  for (std::size_t id = 1; id <= n; ++id) {
    DsNode* e = dsTreeById(current, std::uint16_t(id));
    if (!e || e->record.mark) continue;
    if (const DsNode* s = DsNodeFindSame(saved, *e))
      for (std::size_t p = 0; p < kDsPortsMax; ++p)
        if (s->record.peer_node[p] && !e->record.peer_node[p])
          m.branch(*e, std::uint8_t(p), s->record.peer_node[p], std::uint8_t(s->record.peer_port[p]));
    e->record.mark = 1;
  }
}

// Nodes are visited by rising id, and a visited one stops the flagging. Say 1 is known, with 2 and
// 3 new behind it: if the saved 1 had nothing on that port, the link from 1 flags both; otherwise
// 2 is flagged on its own turn and takes 3 with it.
void DsMarkNewNodes(DsNodeList& current, const DsNodeList& saved) {
  dsnet_clear_marks(current);
  const std::size_t n = current.size();
  for (std::size_t id = 1; id <= n; ++id) {
    DsNode* e = dsTreeById(current, std::uint16_t(id));
    if (!e || e->record.mark) continue;
    const DsNode* s = DsNodeFindSame(saved, *e);
    if (!s) {
      dsTreeMarkBranch(current, e->id());
      e->record.mark = 1;
      continue;
    }
    // Marked before its ports are walked, so the flagging that starts there does not come back to
    // this known node.
    e->record.mark = 1;
    for (std::size_t p = 0; p < kDsPortsMax; ++p)
      if (e->record.peer_node[p] && !s->record.peer_node[p]) dsTreeMarkBranch(current, e->record.peer_node[p]);
  }
}

void DsRemoveMissingBranch(DsNodeList& list, const DsNode* node) {
  if (node) dsTreeRemoveBranch(list, node->id());
}

// ---- Graphviz ----

namespace {

const char* dsDotStyle(std::uint8_t flags) {
  const bool missing = flags & kDsFlagMissing, fresh = flags & kDsFlagNew;
  if (missing && fresh) return "dotted color=\"green\"";
  if (missing) return "dotted color=\"red\"";
  if (fresh) return "bold color=\"green\"";
  return "solid";
}

// Nodes are written first, then links. The offset keeps two drawn lists apart: node 3 of the saved
// list becomes 103, while its label still says (3).
void dsDotWriteList(std::string& out, DsNodeList& list, const char* prefix, int offset) {
  out += "\n";
  const std::size_t count = list.size();
  for (std::size_t i = 1; i <= count; ++i) {
    DsNode* n = dsTreeById(list, std::uint16_t(i));
    if (!n) continue;
    if (n->record.nameText().empty()) n->record.setName(" ");
    const char* style = dsDotStyle(n->display_flags);
    const int at = int(i) + offset;
    out += " " + std::to_string(at) + " [label=\"(" + std::to_string(i) + ") " + prefix +
           common::cp1251ToUtf8(common::GetDeviceModelName(n->record)) + "\\n[" +
           common::cp1251ToUtf8(n->record.nameText()) + "]\" style=" + style + "];\n";
    for (std::size_t k = 0; k < std::min<std::size_t>(n->phone_count, kDsPhonesMax); ++k) {
      const std::string num = ds_bcd_to_number(n->phones[k].number());
      out += "   " + std::to_string(at) + "." + num + " [shape=\"house\" label=\"" + num + "\" style=" + style +
             "] ;\n";
      out += "   " + std::to_string(at) + " -- " + std::to_string(at) + "." + num + " [style=" + style + "];\n";
    }
  }
  for (std::size_t i = 1; i <= count; ++i) {
    const DsNode* n = dsTreeById(list, std::uint16_t(i));
    if (!n) continue;
    for (std::size_t p = 0; p < kDsPortsMax; ++p) {
      const std::uint16_t j = n->record.peer_node[p];
      // A link is stored at both ends but drawn from the lower id: 2 to 5 is written at 2 and
      // skipped at 5. Free ports drop out too, as j is 0.
      if (j <= i) continue;
      const DsNode* m = dsTreeById(list, j);
      const std::uint8_t flags = std::uint8_t(n->display_flags | (m ? m->display_flags : 0));
      out += " " + std::to_string(int(i) + offset) + " -- " + std::to_string(int(j) + offset) + " [label=\" " +
             std::to_string(p) + "  -  " + std::to_string(n->record.peer_port[p]) + " \" style=" +
             dsDotStyle(flags) + "];\n";
    }
  }
}

}  // namespace

std::string DsDotText(DsNodeList* saved, DsNodeList& current) {
  std::string out = "graph G{\n rankdir=LR;\n";
  if (saved) dsDotWriteList(out, *saved, "x", 100);
  dsDotWriteList(out, current, " ", 0);
  out += "}\n";
  return out;
}

void DsDotExport(const std::string& folder, DsNodeList* saved, DsNodeList& current, const std::string& name) {
  common::writeFileAtomic(folder + "/" + name + ".dot", DsDotText(saved, current));
}

// ---- .dsc ----

std::vector<std::uint8_t> encodeDsc(const DsNodeList& list) {
  // Only ports and sets in use are written, each list behind its count byte, so blocks differ in
  // length. No block count is stored; the end of the data ends the list.
  std::vector<std::uint8_t> out(8);
  common::storeU32Le(out.data(), kDscMagic);
  common::storeU32Le(out.data() + 4, 1);
  for (std::size_t id = 1; id <= list.size(); ++id) {
    const DsNode* n = dsTreeById(list, std::uint16_t(id));
    if (!n) continue;
    out.insert(out.end(), n->ds_header.begin(), n->ds_header.end());
    const std::size_t p = std::min<std::size_t>(n->portCount(), kDsPortsMax);
    out.push_back(std::uint8_t(p));
    for (std::size_t i = 0; i < p; ++i) {
      std::uint8_t e[kDsPortEntrySize];
      e[0] = n->ports[i].port;
      common::storeU32Le(e + 1, n->ports[i].mask);
      out.insert(out.end(), e, e + kDsPortEntrySize);
    }
    const std::size_t m = std::min<std::size_t>(n->phone_count, kDsPhonesMax);
    out.push_back(std::uint8_t(m));
    for (std::size_t i = 0; i < m; ++i) out.insert(out.end(), n->phones[i].bytes.begin(), n->phones[i].bytes.end());
    out.insert(out.end(), n->record.name.begin(), n->record.name.end());
  }
  return out;
}

DscLoad dscCheckHead(std::span<const std::uint8_t> image) {
  if (image.size() < 4) return DscLoad::Mismatch;
  if (common::loadU32Le(image.data()) != kDscMagic) return DscLoad::BadMagic;
  return image.size() < 8 ? DscLoad::Mismatch : DscLoad::Ok;
}

// Blocks are matched to nodes by their place in the list, so the list has to stand in the id order
// encodeDsc uses. Sets are replaced while reading: after a Mismatch in the third block the first
// two nodes may already be changed. Fewer blocks than nodes still give Ok, and the remaining nodes
// stay untouched.
DscLoad applyDsc(std::span<const std::uint8_t> image, DsNodeList& list) {
  if (const DscLoad head = dscCheckHead(image); head != DscLoad::Ok) return head;
  common::ByteReader r(image.subspan(8));
  std::size_t index = 0;
  while (r.remaining() > 0) {
    std::array<std::uint8_t, kDsHeaderBytes> header{};
    if (!r.readInto(header.data(), header.size())) return DscLoad::Mismatch;  // a block cut short
    if (index >= list.size()) return DscLoad::Mismatch;
    DsNode& n = *list[index++];
    if (header[4] != n.ds_header[4] || header[5] != n.ds_header[5] || header[10] != n.ds_header[10] ||
        header[15] != n.ds_header[15])
      return DscLoad::Mismatch;
    const auto p = r.readU8();
    // Read only to step over the entries; the node keeps its own ports, and likewise its label
    // further down.
    if (!p || !r.readBytes(std::size_t(*p) * kDsPortEntrySize)) return DscLoad::Mismatch;
    const auto m = r.readU8();
    if (!m || *m != n.phone_count || *m > kDsPhonesMax) return DscLoad::Mismatch;
    for (std::size_t i = 0; i < *m; ++i) {
      DsPhoneRecord rec;
      if (!r.readInto(rec.bytes.data(), kDsPhoneRecordSize)) return DscLoad::Mismatch;
      if (rec.bytes[0] != n.phones[i].bytes[0] || rec.bytes[1] != n.phones[i].bytes[1]) return DscLoad::Mismatch;
      if (rec != n.phones[i]) {
        n.phones[i] = rec;
        n.phones_to_write = 255;
      }
    }
    if (!r.readBytes(common::devrec::kNameBytes)) return DscLoad::Mismatch;
  }
  return DscLoad::Ok;
}

}  // namespace dispatch::engine
