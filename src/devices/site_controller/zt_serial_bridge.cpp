// The serial bridge's port records and data paths.
#include "devices/site_controller/zt_serial_bridge.h"

#include <algorithm>

#include "common/ByteReader.h"

namespace devices::zt {

// The module number goes out low byte first, so module 0x0102 starts the frame with 00 33 1A 02
// 01, followed by the 1 that marks data.
Frame serialDataFrame(std::uint16_t module, std::span<const std::uint8_t> data) {
  Frame f{0x00, '3', 26, std::uint8_t(module), std::uint8_t(module >> 8), 1};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

Frame serialKeepAliveFrame(std::uint16_t module) {
  return {0x00, '3', 26, std::uint8_t(module), std::uint8_t(module >> 8), 0};
}

// Only the handle is dropped; module, port and kind stay, so a later attach with the same port
// finds the record and opens it again.
void ZtSerialBridge::closeRecord(ZtPortRecord& r) {
  if (r.handle >= 0 && m_driver) m_driver->close(r.handle);
  r.handle = -1;
}

void ZtSerialBridge::reset() {
  // Closing comes first, because overwriting the records would lose the handles still open in the
  // driver.
  closeAll();
  m_records.fill(ZtPortRecord{});
  m_keepAlive.fill(0);
}

void ZtSerialBridge::closeAll() {
  for (ZtPortRecord& r : m_records) closeRecord(r);
}

// Free records carry kFree as their module, so a search for 0xFFFF would match the first free one;
// attach and tick therefore turn that number away.
ZtPortRecord* ZtSerialBridge::find(std::uint16_t module) {
  for (ZtPortRecord& r : m_records)
    if (r.module == module) return &r;
  return nullptr;
}

const ZtPortRecord* ZtSerialBridge::recordFor(std::uint16_t module) const {
  for (const ZtPortRecord& r : m_records)
    if (r.module == module) return &r;
  return nullptr;
}

std::uint8_t ZtSerialBridge::kindOf(std::uint8_t port) {
  if (!m_driver) return platform::kVirtualPortNone;
  for (const platform::VirtualPortKind& k : m_driver->ports())
    if (k.port == port) return k.kind;
  return 0;
}

const ZtPortRecord* ZtSerialBridge::attach(std::uint16_t module, std::optional<std::uint8_t> port, bool present) {
  if (module == ZtPortRecord::kFree) return nullptr;
  ZtPortRecord* r = find(module);
  if (!present) return r;
  if (!port) return r;
  // A failed open leaves handle -1 and kind 0 but keeps the record, so the next attach with the
  // same port tries again.
  auto open = [&](ZtPortRecord& rec) {
    rec.handle = m_driver ? m_driver->open(rec.port) : -1;
    rec.kind = rec.handle >= 0 ? kindOf(rec.port) : 0;
  };
  if (!r) {
    auto it = std::find_if(m_records.begin(), m_records.end(),
                           [](const ZtPortRecord& x) { return x.module == ZtPortRecord::kFree; });
    if (it == m_records.end()) return nullptr;
    *it = ZtPortRecord{};
    it->module = module;
    it->port = *port;
    open(*it);
    return &*it;
  }
  if (r->port == *port) {
    if (r->handle < 0) open(*r);
  } else {
    // The handle belongs to the old port, so it is closed before the port number changes.
    closeRecord(*r);
    r->port = *port;
    open(*r);
  }
  return r;
}

// The keep-alive counter is indexed by `entry`, while the record is found by module number; the
// two positions need not agree.
ZtLink ZtSerialBridge::tick(std::size_t entry, std::uint16_t module, bool ready, std::vector<Frame>& out) {
  if (entry >= kRecords) return ZtLink::Unchanged;
  ZtPortRecord* r = find(module);
  if (!r || module == ZtPortRecord::kFree) return ZtLink::Unchanged;
  if (!ready) {
    m_keepAlive[entry] = 0;
    return ZtLink::Unchanged;
  }
  if (r->handle >= 0 && m_driver) {
    const auto data = m_driver->read(r->handle, 511);
    if (data && !data->empty()) {
      // Each new batch of data restarts the count that timeoutTick advances.
      if (r->kind == platform::kVirtualPortDriver) r->waiting = 1;
      // A read of 120 bytes leaves as frames of 50, 50 and 20.
      for (std::size_t at = 0; at < data->size(); at += kChunk)
        out.push_back(serialDataFrame(module, std::span(*data).subspan(at, std::min(kChunk, data->size() - at))));
    }
  }
  ZtLink link = ZtLink::Unchanged;
  if (++m_keepAlive[entry] >= kKeepAliveTicks) {
    // The link is judged on the period just ended, before the next keep-alive clears `answered`.
    // The first two misses return Unchanged and the third gives Red; the counter stops at 255
    // because wrapping to 0 would hide a dead link.
    if (r->answered) {
      link = ZtLink::Green;
      r->errors = 0;
    } else {
      if (r->errors < 255) ++r->errors;
      if (r->errors >= 3) link = ZtLink::Red;
    }
    out.push_back(serialKeepAliveFrame(module));
    m_keepAlive[entry] = 0;
    r->answered = false;
  }
  return link;
}

bool ZtSerialBridge::onReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 6 || reply[0] != 0 || reply[1] != '3' || reply[2] != 26) return false;
  ZtPortRecord* r = find(common::loadU16Le(&reply[3]));
  if (!r) return false;
  const std::size_t length = reply[5];
  if (length == 0) {
    r->answered = true;
    return true;
  }
  r->waiting = 0;
  // A length byte of 20 with only 10 bytes following writes 10.
  const std::size_t have = std::min(length, reply.size() - 6);  // never past the datagram
  if (r->handle >= 0 && m_driver && have) m_driver->write(r->handle, reply.subspan(6, have));
  return true;
}

void ZtSerialBridge::timeoutTick() {
  for (ZtPortRecord& r : m_records) {
    if (r.kind != platform::kVirtualPortDriver || r.waiting == 0) continue;
    // Counting starts at 1, so the driver is told on the ninth tick after the data.
    if (++r.waiting >= kNoAnswerTicks) {
      if (r.handle >= 0 && m_driver) m_driver->noAnswer(r.handle);
      r.waiting = 0;
    }
  }
}

void ZtSerialBridge::release(std::uint16_t module) {
  if (ZtPortRecord* r = find(module)) {
    closeRecord(*r);
    *r = ZtPortRecord{};
  }
}

}  // namespace devices::zt
