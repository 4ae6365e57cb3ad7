// Operations 2 and 3: reading and writing the telephone-set tables of the nodes.
#include "common/ByteReader.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::engine {

namespace {

// Moves telephone-set tables between the nodes and their DsNode copies in two wire formats. Nodes
// of version 1 carry the whole table in one frame; the others are read by count and pages and
// written one record per request. The two public operations walk the nodes, choose the format by
// version and hand the first error from a helper to setResult, which ends the run. Progress is
// counted in records, and the read adds one more for each node.
constexpr std::size_t kDsV1PhonesMax = 11;  // 2 + 22 × 11 bytes fill the one-byte payload length

// The count answer needs one byte, the one readPhonesNew takes as the number of records.
bool phonesCountComplete(const DsFrameView& v) { return !v.payload.empty(); }
// Byte 2 is the record count of the page and the records start at 4. The first size test guards
// the reading of byte 2.
bool phonesPageComplete(const DsFrameView& v) {
  return v.payload.size() >= 4 && v.payload.size() >= 4 + kDsPhoneRecordSize * std::size_t(v.payload[2]);
}
// Byte 0 is the record count; three sets need 2 + 22 × 3 = 68 bytes.
bool phonesOldComplete(const DsFrameView& v) {
  return v.payload.size() >= 2 && v.payload.size() >= 2 + kDsPhoneWireSize * std::size_t(v.payload[0]);
}

}  // namespace

std::uint16_t DsNet::readPhonesOld(const common::DeviceRecord& gate, DsNode& node) {
  Reply r = dsnet_request(&gate, node, node.id(), kDsCmdReadPhones, {}, phonesOldComplete);
  if (!r) return failedRequestResult();
  if (r.frame.command != dsSuccessStatus(kDsCmdReadPhones)) return dsnet_error_from_reply(r.frame.command);
  // The reads from the payload rely on phonesOldComplete for their length. The limit protects
  // node.phones, and surplus records are ignored.
  const std::size_t n = std::min<std::size_t>(r.frame.payload[0], kDsPhonesMax);
  for (std::size_t i = 0; i < n; ++i)
    ds_phone_from_wire(std::span<const std::uint8_t, kDsPhoneWireSize>(r.frame.payload.data() + 2 + kDsPhoneWireSize * i,
                                                                        kDsPhoneWireSize),
                       node.phones[i]);
  node.phone_count = std::uint8_t(n);
  return kDsOk;
}

// The first request byte selects the kind: 0 asks for the count, 1 for a page beginning at the
// index in the second byte. From here n is the number of records still due.
std::uint16_t DsNet::readPhonesNew(const common::DeviceRecord& gate, DsNode& node) {
  const std::uint8_t countReq[2] = {0, 0};
  Reply r = dsnet_request(&gate, node, node.id(), kDsCmdReadPhones, countReq, phonesCountComplete);
  if (!r) return failedRequestResult();
  if (r.frame.command != dsSuccessStatus(kDsCmdReadPhones)) return dsnet_error_from_reply(r.frame.command);
  std::size_t n = r.frame.payload[0];
  r = {};
  // The total starts as the number of nodes and grows as counts arrive. Two nodes with 5 and 7
  // sets go from 2 to 7 to 14.
  setProgress([&](dsnet_progress_t& p) {
    p.total = std::uint16_t(p.total + n);
    p.remaining = std::uint16_t(p.remaining + n);
  });
  std::size_t next = 0, stored = 0;
  unsigned emptyPages = 0;
  while (n > 0) {
    const std::uint8_t pageReq[2] = {1, std::uint8_t(next)};
    Reply page = dsnet_request(&gate, node, node.id(), kDsCmdReadPhones, pageReq, phonesPageComplete);
    if (!page) return failedRequestResult();
    if (page.frame.command != dsSuccessStatus(kDsCmdReadPhones)) return dsnet_error_from_reply(page.frame.command);
    // A page may hold more than is still due; without the limit n would wrap below zero.
    const std::size_t k = std::min<std::size_t>(page.frame.payload[2], n);
    if (k == 0) {
      // A node that keeps answering empty pages is no answer.
      if (++emptyPages >= m_retries) return kDsNoAnswer;
      continue;
    }
    for (std::size_t i = 0; i < k; ++i, ++next, --n) {
      // Records beyond the table's room still advance next and n, which lets the loop reach its
      // end without storing them.
      if (next < kDsPhonesMax) {
        std::copy_n(page.frame.payload.data() + 4 + kDsPhoneRecordSize * i, kDsPhoneRecordSize,
                    node.phones[next].bytes.begin());
        ++stored;
      }
      setProgress([](dsnet_progress_t& p) {
        ++p.done;
        if (p.remaining) --p.remaining;
      });
    }
  }
  // Set after the last page, so a read that fails midway keeps the old count although some records
  // may already be replaced.
  node.phone_count = std::uint8_t(std::min(stored, kDsPhonesMax));
  return kDsOk;
}

// Nodes read before a failure keep their new tables; those after it are not asked.
void DsNet::dsnet_read_phones() {
  const auto gate = this->gate();
  if (!gate) return;
  setProgress([&](dsnet_progress_t& p) {
    p = {};
    p.total = p.remaining = std::uint16_t(m_nodes.size());
  });
  for (auto& node : m_nodes) {
    const std::uint16_t rc = node->dsVersion() == 1 ? readPhonesOld(*gate, *node) : readPhonesNew(*gate, *node);
    if (rc != kDsOk) return setResult(rc);
    setProgress([&](dsnet_progress_t& p) {
      ++p.done;
      if (p.remaining) --p.remaining;
      p.devType = node->record.type_code;
    });
  }
  setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
  setResult(kDsOk);
}

std::uint16_t DsNet::writePhonesOld(const common::DeviceRecord& gate, DsNode& node) {
  const std::size_t n = node.phone_count;
  // Checked before the payload is built, so nothing is sent. Eleven sets take 244 bytes, while
  // twelve would take 266 and pass 255.
  if (n > kDsV1PhonesMax) return kDsStatus245;  // the table does not fit one frame: "Ошибка в параметрах вызова"
  std::vector<std::uint8_t> payload(2 + kDsPhoneWireSize * n);
  payload[0] = std::uint8_t(n);
  payload[1] = dsNumDigits();
  for (std::size_t i = 0; i < n; ++i)
    ds_phone_to_wire(node.phones[i],
                     std::span<std::uint8_t, kDsPhoneWireSize>(payload.data() + 2 + kDsPhoneWireSize * i, kDsPhoneWireSize));
  Reply r = dsnet_request(&gate, node, node.id(), kDsCmdWritePhones, payload);
  if (!r) return failedRequestResult();
  if (r.frame.command != dsSuccessStatus(kDsCmdWritePhones)) return dsnet_error_from_reply(r.frame.command);
  setProgress([&](dsnet_progress_t& p) {
    p.done = std::uint16_t(p.done + n);
    // The whole table goes out here even when one record was requested, so n can exceed what was
    // counted; the clamp keeps the unsigned value from wrapping.
    p.remaining = std::uint16_t(p.remaining > n ? p.remaining - n : 0);
    p.devType = node.record.type_code;
  });
  return kDsOk;
}

std::uint16_t DsNet::writePhonesNew(const common::DeviceRecord& gate, DsNode& node) {
  std::size_t first = 0, last = std::min<std::size_t>(node.phone_count, kDsPhonesMax);
  // The value 255 means the whole table, another value is a record number from 1: 3 writes index 2
  // alone, without regard to phone_count. Zero must not reach this point, and the caller skips it.
  if (node.phones_to_write != 255) {
    first = std::size_t(node.phones_to_write - 1);
    last = first + 1;
  }
  for (std::size_t i = first; i < last && i < kDsPhonesMax; ++i) {
    std::uint8_t payload[2 + kDsPhoneRecordSize];
    payload[0] = 1;
    payload[1] = std::uint8_t(i);
    std::copy(node.phones[i].bytes.begin(), node.phones[i].bytes.end(), payload + 2);
    Reply r = dsnet_request(&gate, node, node.id(), kDsCmdWritePhones, payload);
    if (!r) return failedRequestResult();
    if (r.frame.command != dsSuccessStatus(kDsCmdWritePhones)) return dsnet_error_from_reply(r.frame.command);
    setProgress([&](dsnet_progress_t& p) {
      ++p.done;
      if (p.remaining) --p.remaining;
      p.devType = node.record.type_code;
    });
  }
  return kDsOk;
}

void DsNet::dsnet_write_phones() {
  const auto gate = this->gate();
  if (!gate || m_nodes.empty()) return;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  if (m_ports.clear) m_ports.clear();
  std::size_t total = 0;
  if (!countNodeWork([](DsNode& n) { return std::size_t(n.phones_to_write == 255 ? n.phone_count : 1); }, total)) return;
  if (total == 0) return setResult(kDsOk);
  for (std::size_t id = 1; id <= m_nodes.size(); ++id) {
    DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
    // Numbers are expected to run from 1 without gaps; a missing one ends the operation.
    if (!n) return setResult(kDsNodeMissing);
    if (n->phones_to_write == 0) continue;
    const std::uint16_t rc = n->dsVersion() == 1 ? writePhonesOld(*gate, *n) : writePhonesNew(*gate, *n);
    if (rc != kDsOk) return setResult(rc);
    // Cleared only after the node's write succeeded, so a new run after a failure takes up the
    // nodes still flagged, each from its beginning.
    n->phones_to_write = 0;
  }
  setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
  setResult(kDsOk);
}

}  // namespace dispatch::engine
