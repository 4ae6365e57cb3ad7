// Fakes for the node-protocol engine: a driven clock, queue B with timed arrivals, a recording transport,
// the scanner's state, and a scripted peer that answers node requests (with drops, duplicates and reordering).
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "common/DeviceRecord.h"
#include "common/NodeList.h"
#include "net/node_protocol.h"

namespace nodefake {

// Runs a node-protocol engine on simulated time: sleepMs and the queue's pop advance the clock, so
// timeouts and retries need no real waiting. A request passes through FakeTransport::send, which
// records it and then calls onSend. ScriptedPeer hooks that callback, builds the reply and pushes
// it into FakeQueueB, where a later pop finds it. Queue and transport hold references to one
// FakeClock, so due times, waits and send times share a scale. NodeBench wires everything except
// the peer, which a test attaches itself.
class FakeClock : public net::NodeClock {
 public:
  std::int64_t now = 1000;
  std::uint32_t ticks = 0x12345678;
  std::vector<std::int64_t> sleeps;
  std::int64_t nowMs() override { return now; }
  void sleepMs(std::int64_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  std::uint32_t tickCount() override { return ticks; }
};

// Queue B whose records become visible at their due time on the fake clock.
class FakeQueueB : public net::NodeReplySource {
 public:
  explicit FakeQueueB(FakeClock& c) : m_clock(c) {}
  int subscribers = 0;
  int clears = 0;
  std::vector<std::int64_t> pops;  // wait of every pop, ms

  void push(std::vector<std::uint8_t> data, std::int64_t delayMs = 0) {
    auto p = net::MakeRxPacket();
    p->data = std::move(data);
    p->innerDstPort = 5377;
    const std::int64_t due = m_clock.now + delayMs;
    // upper_bound inserts behind records with an equal due time, so the deque stays sorted by due
    // time and equal ones leave in push order. With the clock at 1000, delays 50, 0, 50 give dues
    // 1000, 1050, 1050.
    auto it = std::upper_bound(m_items.begin(), m_items.end(), due,
                               [](std::int64_t d, const Item& i) { return d < i.due; });
    m_items.insert(it, Item{due, std::move(p)});
  }
  net::RxPacketPtr pop(std::chrono::milliseconds wait) override {
    pops.push_back(wait.count());
    // The window includes its end. At 1000 with a record due at 1050, a wait of 50 returns it and
    // leaves the clock at 1050; a wait of 40 returns null and leaves it at 1040.
    if (!m_items.empty() && m_items.front().due <= m_clock.now + wait.count()) {
      // max keeps time from running backwards when the record was already overdue.
      m_clock.now = std::max(m_clock.now, m_items.front().due);
      auto p = std::move(m_items.front().p);
      m_items.pop_front();
      return p;
    }
    m_clock.now += wait.count();
    return nullptr;
  }
  // Drops only records already due; one due later survives and can still arrive as a stale reply
  // after the clear. Checking the front is enough because the deque is sorted.
  void clear() override {
    ++clears;
    while (!m_items.empty() && m_items.front().due <= m_clock.now) m_items.pop_front();
  }
  void subscribe() override { ++subscribers; }
  void unsubscribe() override { if (subscribers) --subscribers; }
  std::size_t size() const { return m_items.size(); }

 private:
  struct Item {
    std::int64_t due;
    net::RxPacketPtr p;
  };
  FakeClock& m_clock;
  std::deque<Item> m_items;
};

struct SentDatagram {
  std::string link;
  net::dgram_addr_t addr;
  net::dgram_ports_t ports;
  std::vector<std::uint8_t> bytes;
  std::int64_t at = 0;
  std::uint8_t command() const { return bytes.size() > 12 ? bytes[12] : 0; }
  // Bytes 2 and 3, low byte first: 34 12 reads as 0x1234. A datagram shorter than four bytes gives
  // 0.
  std::uint16_t requestId() const { return bytes.size() > 3 ? common::loadU16Le(bytes.data() + 2) : 0; }
};

class FakeTransport : public net::NodeTransport {
 public:
  explicit FakeTransport(FakeClock& c) : m_clock(c) {
    net::NodeLinkInfo eth;
    eth.linkName = "eth0";
    eth.kind = net::kLinkEthernet;
    eth.state = net::kStateOpen;
    eth.ownIp = {192, 168, 1, 10};
    linkTable.push_back(eth);
  }
  std::vector<net::NodeLinkInfo> linkTable;
  std::vector<SentDatagram> sent;
  int sendResult = 0;
  std::function<void(const SentDatagram&)> onSend;

  std::optional<net::NodeLinkInfo> findLink(const std::string& name) override {
    for (const auto& l : linkTable)
      if (l.linkName == name) return l;
    return std::nullopt;
  }
  std::vector<net::NodeLinkInfo> links() override { return linkTable; }
  int send(const std::string& name, const net::dgram_addr_t& a, const net::dgram_ports_t& p,
           std::span<const std::uint8_t> d) override {
    // Recorded before the callback runs, so a handler already sees this datagram in `sent`. The
    // reference it gets lasts only until the next push_back, so a handler that sends again must
    // not use it afterwards.
    sent.push_back({name, a, p, std::vector<std::uint8_t>(d.begin(), d.end()), m_clock.now});
    if (onSend) onSend(sent.back());
    // Returned after onSend has run, so a nonzero sendResult does not stop an attached peer from
    // answering.
    return sendResult;
  }
  std::size_t count(std::uint8_t cmd) const {
    return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const SentDatagram& s) {
      return s.command() == cmd;
    }));
  }

 private:
  FakeClock& m_clock;
};

class FakeScan : public net::NodeScanContext {
 public:
  bool cancelled = false;
  bool running = true;
  std::uint16_t lastResult = 0xEEEE;
  std::uint16_t failedNode = 0xEEEE;
  std::array<std::uint16_t, 4> progress{1, 2, 3, 4};
  common::NodeListOwner results;
  common::NodeListOwner references;
  std::vector<std::string> log;
  std::map<std::uint16_t, std::uint16_t> parentOf;  // node id -> parent node id (in `results`)
  // Matches the name of the one link FakeTransport sets up, so findLink succeeds by default.
  std::string link = "eth0";

  bool isCancelled() override { return cancelled; }
  bool isRunning() override { return running; }
  void setLastResult(std::uint16_t c) override { lastResult = c; }
  void setFailedNode(std::uint16_t id) override { failedNode = id; }
  std::array<std::uint16_t, 4> saveProgress() override { return progress; }
  void restoreProgress(const std::array<std::uint16_t, 4>& p) override { progress = p; }
  const common::NodeList* resultList() override { return results.get(); }
  const common::NodeList* referenceList() override { return references.get(); }
  void scanLog(int, const std::string& line) override { log.push_back(line); }
  // A node without an entry in parentOf has no parent and gives null; otherwise the parent id is
  // looked up in `results`, so the parent has to be added there too.
  const common::DeviceRecord* parentNode(const common::DeviceRecord& r) override {
    auto it = parentOf.find(r.node_id);
    if (it == parentOf.end()) return nullptr;
    return common::NodeListFindById(results.get(), it->second, 0);
  }
  std::string rootLink(const common::DeviceRecord&) override { return link; }
  std::string modelName(const common::DeviceRecord&) override { return "MODEL"; }

  common::DeviceRecord* addResult(std::uint16_t id) {
    auto* r = new common::DeviceRecord();
    r->node_id = id;
    r->timeout_ms = 1000;
    common::NodeListAppend(results.get(), r);
    return r;
  }
};

// A reply datagram: the request's header with the reply code, its route, then the payload.
inline std::vector<std::uint8_t> makeReply(std::span<const std::uint8_t> request, std::uint8_t code,
                                           std::span<const std::uint8_t> payload = {}, std::uint8_t byte15 = 0) {
  // Byte 13 is the route length, so a value of 4 copies 20 bytes and the payload starts at offset
  // 20. The request must really hold 16 bytes plus its route.
  const std::size_t routeLen = request.size() > 13 ? request[13] : 0;
  std::vector<std::uint8_t> out(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(16 + routeLen));
  out[12] = code;
  out[15] = byte15;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A node that answers commands 1, 3, 4, 5 from its own three tables. Fault plan per reply, by the reply's
// sequence number (0-based): drop, duplicate, or hold back until the next reply has gone (reorder).
class ScriptedPeer {
 public:
  ScriptedPeer(FakeTransport& t, FakeQueueB& q) : m_queue(q) {
    // Replaces any earlier onSend and captures this, so the peer must stay in place and alive
    // while the transport can still send.
    t.onSend = [this](const SentDatagram& s) { onRequest(s); };
  }
  std::array<std::array<std::uint8_t, 512>, 3> tables{};
  std::int64_t latencyMs = 0;
  std::function<bool(int seq)> drop = [](int) { return false; };
  std::function<bool(int seq)> duplicate = [](int) { return false; };
  std::function<bool(int seq)> holdBack = [](int) { return false; };
  std::function<std::optional<std::uint8_t>(const SentDatagram&)> overrideCode;  // e.g. an error reply
  int writes = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> writtenChunks;  // offset, length

  void onRequest(const SentDatagram& s) {
    // A datagram that does not parse gets no reply and uses up no sequence number.
    auto view = net::ParseNodeReply(s.bytes);
    if (!view) return;
    const std::uint8_t cmd = view->header.command;
    std::vector<std::uint8_t> payload;
    std::uint8_t code = static_cast<std::uint8_t>(cmd + 16);
    if (cmd == net::kCmdReadTable && view->payload.size() >= 5) {
      const std::uint8_t t = view->payload[0];
      const std::uint16_t off = common::loadU16Le(view->payload.data() + 1);
      const std::uint16_t len = common::loadU16Le(view->payload.data() + 3);
      // The reply repeats the five request bytes (table, offset, length) ahead of the data.
      payload.assign(view->payload.begin(), view->payload.begin() + 5);
      // The sum is computed as int and cannot wrap: offset 500 with length 12 fits, length 13 does
      // not. Out of range, the reply carries the five bytes alone.
      if (t < 3 && off + len <= 512) payload.insert(payload.end(), tables[t].begin() + off, tables[t].begin() + off + len);
    } else if (cmd == net::kCmdWriteTable && view->payload.size() >= 5) {
      const std::uint8_t t = view->payload[0];
      const std::uint16_t off = common::loadU16Le(view->payload.data() + 1);
      const std::uint16_t len = common::loadU16Le(view->payload.data() + 3);
      // A write that fails this check changes no table and is not counted, yet a reply still goes
      // out.
      if (t < 3 && off + len <= 512 && view->payload.size() >= 5u + len) {
        std::memcpy(tables[t].data() + off, view->payload.data() + 5, len);
        ++writes;
        writtenChunks.emplace_back(off, len);
      }
    } else if (cmd != net::kCmdOpen && cmd != net::kCmdApplyTables) {
      return;
    }
    // Applied after the tables were updated, so an error code can accompany a write that took
    // effect.
    if (overrideCode)
      if (auto c = overrideCode(s)) code = *c;
    // Dropped and held replies consume a number too, so dropping only 0 lets the retry through as
    // 1.
    const int seq = m_seq++;
    auto reply = makeReply(s.bytes, code, payload);
    if (drop(seq)) return;
    // Held until a later reply is actually queued: holding 0 delivers 1, then 0. If none follows,
    // it never arrives.
    if (holdBack(seq)) {
      m_held.push_back(reply);
      return;
    }
    m_queue.push(reply, latencyMs);
    if (duplicate(seq)) m_queue.push(reply, latencyMs);
    for (auto& h : m_held) m_queue.push(h, latencyMs);
    m_held.clear();
  }

 private:
  FakeQueueB& m_queue;
  int m_seq = 0;
  std::vector<std::vector<std::uint8_t>> m_held;
};

// The engine with its fakes.
struct NodeBench {
  // Declaration order matters: members are constructed top to bottom, and the later ones take
  // references to the earlier.
  FakeClock clock;
  FakeQueueB queue{clock};
  FakeTransport transport{clock};
  FakeScan scan;
  net::NodeProtocol proto{transport, queue, clock, scan};
};

}  // namespace nodefake
