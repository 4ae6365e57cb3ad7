// Node protocol: codecs, requests with retries, chain re-open, table transfer and keep-alive.
#include "net/node_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_set>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace net {

using common::DeviceRecord;
using common::loadU16Le;
using common::loadU32Le;
using common::storeU16Le;
using common::storeU32Le;

namespace {

// Speaks a request and reply protocol with devices: each datagram is a fixed header, the route to
// the device and a payload. The free functions turn structures into bytes and back and share no
// state. A request goes through buildAndSend and sendOn to the transport, and its answer comes
// back through the reply queue, where the request id pairs the two. Single requests use the retry
// rounds of roundRequest, table transfers keep several chunks under way in slots, and both call
// ReopenChain when a transit node reports a missing id. beginScan must set up the session before
// requests go out; endScan stops the keep-alive thread and clears it.
constexpr Ip4 kBroadcastIp{255, 255, 255, 255};
constexpr Ip4 kPlaceholderIp{1, 1, 1, 1};
constexpr std::size_t kChunkBytes = 64;
constexpr std::size_t kIdentityBytes = 18;

// Byte 12 is where EncodeNodeHeader puts the command; 0 stands for a reply too short to hold it.
std::uint8_t replyCode(const rx_packet_t& p) { return p.data.size() > 12 ? p.data[12] : 0; }

// The size test comes first so that both loads stay inside the data. Ids are compared as 16 bits
// because that is all the header carries.
bool isReplyTo(const rx_packet_t& p, std::uint16_t requestId) {
  return p.data.size() >= kNodeHeaderSize && loadU16Le(p.data.data()) == kNodeMagic &&
         loadU16Le(p.data.data() + 2) == requestId;
}

std::string formatAddress(const common::Addr4& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Codes

std::uint16_t NodeErrorToCode(std::uint8_t replyCode) {
  switch (replyCode) {
    case kErrPreviousSession: return kNodePreviousSession;
    case kErrTransitWithoutId: return kNodeTransitWithoutId;
    case kErrBadRoute: return kNodeBadRoute;
    case kErrBadRequestType: return kNodeBadRequestType;
    case kErrBadParameters: return kNodeBadParameters;
    // Callers test for the expected reply first, so any other code that gets this far counts as
    // unexpected.
    default: return kNodeUnexpectedReply;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Header

void EncodeNodeHeader(const NodeHeader& h, std::span<std::uint8_t, kNodeHeaderSize> out) {
  std::uint8_t* p = out.data();
  storeU16Le(p + 0, h.magic);
  storeU16Le(p + 2, h.requestId);
  storeU32Le(p + 4, h.sessionId);
  storeU16Le(p + 8, h.holdTime);
  storeU16Le(p + 10, h.nodeId);
  p[12] = h.command;
  p[13] = h.routeLen;
  p[14] = h.reserved14;
  p[15] = h.keptRoute;
}

// Only the length is checked here; a wrong magic still decodes, and ParseNodeReply is the one to
// reject it.
std::optional<NodeHeader> DecodeNodeHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kNodeHeaderSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  NodeHeader h;
  h.magic = loadU16Le(p + 0);
  h.requestId = loadU16Le(p + 2);
  h.sessionId = loadU32Le(p + 4);
  h.holdTime = loadU16Le(p + 8);
  h.nodeId = loadU16Le(p + 10);
  h.command = p[12];
  h.routeLen = p[13];
  h.reserved14 = p[14];
  h.keptRoute = p[15];
  return h;
}

// Route and payload in the result are views into the datagram, so they are valid only as long as
// its bytes are.
std::optional<NodeReplyView> ParseNodeReply(std::span<const std::uint8_t> datagram) {
  auto h = DecodeNodeHeader(datagram);
  if (!h || h->magic != kNodeMagic) return std::nullopt;
  // The route length is the sender's claim. Once it is checked against the real size, both subspan
  // calls below stay in range; the payload may be empty.
  if (datagram.size() < kNodeHeaderSize + h->routeLen) return std::nullopt;
  NodeReplyView v;
  v.header = *h;
  v.route = datagram.subspan(kNodeHeaderSize, h->routeLen);
  v.payload = datagram.subspan(kNodeHeaderSize + h->routeLen);
  return v;
}

std::optional<std::vector<std::uint8_t>> BuildNodeDatagram(const NodeHeader& h,
                                                           std::span<const std::uint8_t> route,
                                                           std::span<const std::uint8_t> payload) {
  // A route or a total that is too long gives no datagram, which buildAndSend reports as -2.
  if (route.size() > common::devrec::kRouteMax) return std::nullopt;
  if (kNodeHeaderSize + route.size() + payload.size() > kNodeDatagramMax) return std::nullopt;
  std::vector<std::uint8_t> out(kNodeHeaderSize + route.size() + payload.size());
  EncodeNodeHeader(h, std::span<std::uint8_t, kNodeHeaderSize>(out.data(), kNodeHeaderSize));
  // Empty spans may have a null data pointer, which memcpy does not accept even for zero bytes.
  if (!route.empty()) std::memcpy(out.data() + kNodeHeaderSize, route.data(), route.size());
  if (!payload.empty()) std::memcpy(out.data() + kNodeHeaderSize + route.size(), payload.data(), payload.size());
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Payloads

std::array<std::uint8_t, 7> EncodeWriteAddress(const DeviceRecord& rec) {
  // Of the bus position only the low byte is sent: 0x0102 goes out as 02.
  return {rec.address[0], rec.address[1], rec.address[2], rec.address[3],
          rec.net_address[0], rec.net_address[1], static_cast<std::uint8_t>(rec.bus_position & 0xFF)};
}

// Table 1, offset 64 and length 64 become 01 40 00 40 00. A write request and a read reply start
// with the same five bytes, followed by the data.
std::array<std::uint8_t, 5> EncodeReadTable(std::uint8_t table, std::uint16_t offset, std::uint16_t length) {
  std::array<std::uint8_t, 5> out{};
  out[0] = table;
  storeU16Le(out.data() + 1, offset);
  storeU16Le(out.data() + 3, length);
  return out;
}

std::vector<std::uint8_t> EncodeWriteTable(std::uint8_t table, std::uint16_t offset,
                                           std::span<const std::uint8_t> bytes) {
  common::ByteBuilder b;
  b.u8(table);
  b.u16le(offset);
  b.u16le(static_cast<std::uint16_t>(bytes.size()));
  b.bytes(bytes);
  return b.take();
}

std::vector<std::uint8_t> EncodeWriteName(const DeviceRecord& rec) {
  // DecodeOpenReply takes name_size unchecked from a reply byte, so it is capped here; the length
  // byte sent is the capped one.
  const std::size_t n = std::min<std::size_t>(rec.name_size, common::devrec::kNameBytes);
  std::vector<std::uint8_t> out;
  out.reserve(1 + n);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), rec.name.begin(), rec.name.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

std::array<std::uint8_t, 2> EncodeReadHostEntry(std::uint16_t index) {
  std::array<std::uint8_t, 2> out{};
  storeU16Le(out.data(), index);
  return out;
}

// On entry port_count holds the number of units the device announced; on return it holds the
// number of ports stored. A plain entry is two bytes and one unit, a mask entry six bytes and
// three units. The return value is the units consumed: fewer than announced when the list is cut
// short, more when a mask entry starts on the last one or two units.
int DecodePortList(DeviceRecord& rec, std::span<const std::uint8_t> list) {
  const int units = rec.port_count;
  rec.port_count = 0;
  auto append = [&](std::uint8_t port, std::uint8_t type) {
    // Ports beyond the last slot are dropped, but the caller still counts their units, so the walk
    // through the list stays in step.
    if (rec.port_count < common::devrec::kPortSlots) rec.ports[rec.port_count++] = {port, type};
  };
  int consumed = 0;
  std::size_t pos = 0;
  while (consumed < units && pos < list.size()) {
    const std::uint8_t first = list[pos];
    if (first == 0x40) {
      if (list.size() - pos < 6) break;
      const std::uint8_t type = list[pos + 1];
      // The mask sits in the last two of the six bytes: 0x0005 adds ports 0x40 and 0x42, both with
      // the same type.
      const std::uint16_t mask = loadU16Le(list.data() + pos + 4);
      for (int b = 0; b < 16; ++b)
        if (mask & (1u << b)) append(static_cast<std::uint8_t>(0x40 + b), type);
      rec.has_blocks = 1;
      rec.block_kind = list[pos + 2];
      pos += 6;
      consumed += 3;
    } else if (first == 0x80) {
      if (list.size() - pos < 6) break;
      const std::uint8_t type = list[pos + 1];
      // Here the mask fills the last four bytes, so bit 0 is port 0x80 and bit 31 is port 0x9F.
      const std::uint32_t mask = loadU32Le(list.data() + pos + 2);
      for (int b = 0; b < 32; ++b)
        if (mask & (1u << b)) append(static_cast<std::uint8_t>(0x80 + b), type);
      rec.has_bus = 1;
      pos += 6;
      consumed += 3;
    } else {
      if (list.size() - pos < 2) break;
      append(first, list[pos + 1]);
      pos += 2;
      consumed += 1;
    }
  }
  return consumed;
}

// Both faults are found before the first write to rec, so a rejected reply leaves the record as it
// was.
OpenReplyFault DecodeOpenReply(std::span<const std::uint8_t> payload, DeviceRecord& rec) {
  if (payload.size() < kIdentityBytes) return OpenReplyFault::Short;
  const std::uint8_t* p = payload.data();
  if (p[13] > common::devrec::kTableWidthMax) return OpenReplyFault::TableTooWide;
  std::memcpy(rec.reported_address.data(), p, 4);
  rec.type_code = loadU16Le(p + 4);
  rec.hw_version = loadU16Le(p + 6);
  rec.sw_version = loadU16Le(p + 8);
  rec.host_port = p[10];
  rec.arrival_port = p[11];
  rec.name_size = p[12];
  rec.table_width = p[13];
  rec.tables_crc = loadU16Le(p + 14);
  rec.identity_reserved = p[16];
  // Must be set before DecodePortList, which reads it as the announced unit count and then
  // replaces it.
  rec.port_count = p[17];
  DecodePortList(rec, payload.subspan(kIdentityBytes));
  return OpenReplyFault::None;
}

std::optional<TableChunkReply> DecodeReadTableReply(std::span<const std::uint8_t> payload) {
  if (payload.size() < 5) return std::nullopt;
  TableChunkReply r;
  r.table = payload[0];
  r.offset = loadU16Le(payload.data() + 1);
  r.length = loadU16Le(payload.data() + 3);
  // The view is limited by the stated length and by the bytes that arrived, so a cut reply gives a
  // shorter view while r.length keeps the stated value.
  r.data = payload.subspan(5, std::min<std::size_t>(r.length, payload.size() - 5));
  return r;
}

// Returns the bytes stored, 0 for an unknown table or an offset past the end. The copy is clipped
// at the end of the table: 64 bytes for an offset 10 bytes before the end store 10.
std::size_t StoreTableChunk(DeviceRecord& rec, const TableChunkReply& chunk) {
  if (chunk.table > 2) return 0;
  if (chunk.offset >= common::devrec::kTableBytes) return 0;
  const std::size_t room = common::devrec::kTableBytes - chunk.offset;
  const std::size_t n = std::min({room, chunk.data.size(), std::size_t(chunk.length)});
  if (n) std::memcpy(rec.tables[chunk.table].data() + chunk.offset, chunk.data.data(), n);
  return n;
}

std::optional<std::span<const std::uint8_t>> DecodeReadNameReply(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  // The first byte is the stated length; the result is the smallest of it, the name buffer and the
  // bytes present. A stated length of 0 gives an empty name, while an empty payload gives nullopt.
  std::size_t n = std::min<std::size_t>(payload[0], common::devrec::kNameBytes);
  n = std::min(n, payload.size() - 1);
  return payload.subspan(1, n);
}

std::optional<EthernetConfig> DecodeEthernetReply(std::span<const std::uint8_t> payload) {
  // Four addresses of 4 bytes and the byte at position 4, which is skipped, make up the 17.
  if (payload.size() < 17) return std::nullopt;
  EthernetConfig c;
  std::memcpy(c.netAddress.data(), payload.data(), 4);
  std::memcpy(c.ip.data(), payload.data() + 5, 4);
  std::memcpy(c.gateway.data(), payload.data() + 9, 4);
  std::memcpy(c.mask.data(), payload.data() + 13, 4);
  return c;
}

std::optional<HostEntryReply> DecodeHostEntryReply(std::span<const std::uint8_t> payload) {
  if (payload.size() < 8) return std::nullopt;
  HostEntryReply r;
  r.status = loadU16Le(payload.data());
  r.nextIndex = loadU16Le(payload.data() + 2);
  std::memcpy(r.ip.data(), payload.data() + 4, 4);
  return r;
}

// One running CRC goes through all the tables in order, over the first width * 32 bytes of each,
// so a width of 2 covers 64 bytes per table. transfer compares it with the CRC a device reported.
// A null record gives 0.
std::uint16_t NodeTablesCrc(const DeviceRecord* rec) {
  if (!rec) return 0;
  const std::size_t width = std::min<std::size_t>(rec->table_width, common::devrec::kTableWidthMax);
  std::uint16_t crc = 0xFFFF;
  for (const auto& t : rec->tables) crc = common::Crc16Update(crc, t.data(), width * 32);
  return crc;
}

// Offset 100 and length 150 give chunks of 64 at 100, 64 at 164 and 22 at 228. Length 0 gives
// none, so an empty transfer that passes its checks succeeds without sending.
std::vector<TableChunk> SplitTableChunks(std::uint16_t offset, std::uint16_t length) {
  std::vector<TableChunk> out;
  const std::size_t full = length / kChunkBytes;
  for (std::size_t i = 0; i < full; ++i)
    out.push_back({static_cast<std::uint16_t>(offset + i * kChunkBytes), static_cast<std::uint16_t>(kChunkBytes)});
  if (const std::size_t rest = length % kChunkBytes)
    out.push_back({static_cast<std::uint16_t>(offset + full * kChunkBytes), static_cast<std::uint16_t>(rest)});
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Engine: identifiers

NodeProtocol::NodeProtocol(NodeTransport& transport, NodeReplySource& replies, NodeClock& clock,
                           NodeScanContext& scan)
    : m_transport(transport), m_replies(replies), m_clock(clock), m_scan(scan) {}

// The thread uses this object's members and must be joined first; destroying a joinable
// std::thread would end the program.
NodeProtocol::~NodeProtocol() { stopKeepAlive(); }

// Locked because the keep-alive thread draws ids from the same counter as the requests. The
// counter steps over 0 when it wraps; callers put its low 16 bits into the header.
std::uint32_t NodeProtocol::NextRequestId() {
  std::lock_guard<std::mutex> g(m_idLock);
  if (++m_requestCounter == 0) ++m_requestCounter;
  return m_requestCounter;
}

// The tick count is read once and kept across scans, as resetSession does not clear it. Its low 16
// bits become the upper half of the result: tick 0x00012345 with counter 3 gives 0x23450003.
std::uint32_t NodeProtocol::NewSessionBase() {
  if (m_tickBase == 0) m_tickBase = m_clock.tickCount();
  return (m_tickBase << 16) | m_sessionCounter.load();
}

void NodeProtocol::NextSessionCounter() {
  std::uint16_t c = static_cast<std::uint16_t>(m_sessionCounter.load() + 1);
  // The counter goes from 0xFFFF to 1, which leaves 0 as the value set by resetSession.
  if (c == 0) c = 1;
  m_sessionCounter = c;
}

// The lower half always comes from the live counter and the one stored in the base is masked off.
// A new counter value therefore shows in the next datagram, keep-alives included, without a new
// base.
std::uint32_t NodeProtocol::CurrentSessionId() const {
  return (m_sessionBase.load() & 0xFFFF0000u) | m_sessionCounter.load();
}

void NodeProtocol::resetSession() {
  m_sessionBase = 0;
  m_sessionCounter = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Engine: sending

dgram_addr_t NodeProtocol::addressesFor(const NodeLinkInfo& link, const Ip4& rootIp) const {
  // Fields that a case below does not set keep the default address. The keep-alive senders
  // overwrite the outer pair afterwards.
  dgram_addr_t a;
  a.innerDst = kBroadcastIp;
  switch (link.kind) {
    case kLinkEthernet:
    case kLinkSimulated:
      a.outerDst = rootIp;
      a.outerSrc = link.ownIp;
      a.innerSrc = kPlaceholderIp;
      break;
    case kLinkSocks5:
      a.outerDst = rootIp;
      a.innerSrc = kPlaceholderIp;
      break;
    case kLinkDialup:
      a.innerSrc = link.pppPeer;
      break;
    default:
      break;  // COM: only the inner destination
  }
  return a;
}

static dgram_ports_t nodePorts() {
  dgram_ports_t p;
  p.outerDst = kNodeOuterPort;
  p.outerSrc = kNodeOuterPort;
  p.innerDst = kNodeRequestPort;
  p.innerSrc = kNodeSourcePort;
  return p;
}

// The link is looked up again for each send, so one that disappeared between two retries gives -1.
// Every failure of the transport itself becomes -3.
int NodeProtocol::sendOn(const std::string& linkName, const Ip4& rootIp, std::span<const std::uint8_t> datagram) {
  auto link = m_transport.findLink(linkName);
  if (!link) return -1;
  if (m_transport.send(linkName, addressesFor(*link, rootIp), nodePorts(), datagram) != 0) return -3;
  return 0;
}

int NodeProtocol::buildAndSend(DeviceRecord& rec, const std::string& linkName, std::uint8_t command,
                               std::span<const std::uint8_t> payload, std::uint16_t requestId,
                               std::vector<std::uint8_t>* keep) {
  // Stored before anything can fail, because WaitNodeReply matches replies against the id in the
  // record.
  rec.request_id = requestId;
  if (linkName.empty() || !m_transport.findLink(linkName)) return -1;
  NodeHeader h;
  h.requestId = requestId;
  h.sessionId = CurrentSessionId();
  h.holdTime = holdTime();
  h.nodeId = rec.node_id;
  h.command = command;
  h.routeLen = static_cast<std::uint8_t>(rec.route_len & 0xFF);
  // Checked before the span is made, which would otherwise reach past the record's route array.
  if (rec.route_len > common::devrec::kRouteMax) return -2;
  auto dgram = BuildNodeDatagram(h, std::span<const std::uint8_t>(rec.route.data(), rec.route_len), payload);
  if (!dgram) return -2;
  const int r = sendOn(linkName, rec.root_ip, *dgram);
  // Kept even when the send failed, so that a slot can repeat exactly these bytes later.
  if (keep) *keep = std::move(*dgram);
  return r;
}

// Sends once and does not wait; the caller can wait with WaitNodeReply, which finds the id in rec.
// A null pointer or a zero length means an empty payload.
int NodeProtocol::BuildNodeRequest(DeviceRecord& rec, std::uint8_t command, const std::uint8_t* payload,
                                   std::uint16_t payloadLen, std::uint16_t requestId) {
  std::span<const std::uint8_t> body;
  if (payload && payloadLen) body = std::span<const std::uint8_t>(payload, payloadLen);
  return buildAndSend(rec, m_scan.rootLink(rec), command, body, requestId);
}

// ---------------------------------------------------------------------------------------------------------
// Engine: waiting and retries

RxPacketPtr NodeProtocol::WaitNodeReply(const DeviceRecord& rec, std::uint32_t timeoutMs) {
  // Less than one poll gives no wait and no reply. Other times are rounded down to whole polls, so
  // 255 ms waits 250.
  if (timeoutMs < 10) return nullptr;
  // t / 10 polls of 10 ms, measured in elapsed time; a push may end a poll early.
  const std::int64_t deadline = m_clock.nowMs() + std::int64_t(timeoutMs / 10) * 10;
  for (;;) {
    const std::int64_t left = deadline - m_clock.nowMs();
    // Waiting at most 10 ms at a time lets a cancel through after about one poll. The lower bound
    // of 0 still takes one look at the queue when the deadline has just passed.
    RxPacketPtr p = m_replies.pop(std::chrono::milliseconds(std::clamp<std::int64_t>(left, 0, 10)));
    if (m_scan.isCancelled()) return nullptr;
    // A popped packet that does not match is gone, so two waiters on the same queue would lose
    // each other's replies.
    if (p && isReplyTo(*p, rec.request_id)) return p;
    p.reset();  // not ours: an earlier request's reply, a truncated datagram or a stranger
    if (m_clock.nowMs() >= deadline) return nullptr;
  }
}

// Round 1 sends once and waits T. Round k sends once, then up to k times waits T / k and, without
// an answer, sends three more copies 50 ms apart. With T = 600 and lastRound = 3 the waits are
// 600, then twice 300, then three times 200 ms. All copies carry the same id, so a late answer to
// an early copy still counts. A lastRound below 1 sends nothing and returns null.
RxPacketPtr NodeProtocol::roundRequest(DeviceRecord& rec, const std::string& linkName, std::uint8_t command,
                                       std::span<const std::uint8_t> payload, int lastRound, bool log,
                                       bool handle242) {
  const std::uint32_t T = rec.timeout_ms;
  const std::uint16_t id = rec.request_id;
  RxPacketPtr reply;
  for (int k = 1; k <= lastRound && !reply; ++k) {
    buildAndSend(rec, linkName, command, payload, id);
    if (k == 1) {
      reply = WaitNodeReply(rec, T);
    } else {
      for (int j = 1; j <= k && !reply; ++j) {
        if (log) {
          char buf[160];
          std::snprintf(buf, sizeof buf, "повтор запроса N%d, узел %s ", j, formatAddress(rec.reported_address).c_str());
          m_scan.scanLog(0, buf + m_scan.modelName(rec));
        }
        reply = WaitNodeReply(rec, T / static_cast<std::uint32_t>(k));
        // Leaves only the inner loop; the cancel is tested again below to leave the outer one.
        if (reply || m_scan.isCancelled()) break;
        for (int s = 0; s < 3; ++s) {
          buildAndSend(rec, linkName, command, payload, id);
          m_clock.sleepMs(50);
        }
      }
    }
    if (m_scan.isCancelled()) break;
    // After a repaired chain the error reply is dropped and the next round asks again; in the last
    // round this leaves no reply. When the repair fails, the error reply itself is returned and
    // the reason stands in the last result.
    if (reply && handle242 && replyCode(*reply) == kErrTransitWithoutId) {
      const std::uint16_t r = ReopenChain(rec, reply->data);
      if (r != kNodeOk && r != kNodeTransitWithoutId) break;
      reply.reset();
      // ReopenChain stores its own result, which may be kNodeTransitWithoutId here and must not
      // outlive the decision to go on.
      m_scan.setLastResult(kNodeOk);
    }
  }
  return reply;
}

// Returns whatever reply carried the right id, error replies included, so the caller must still
// look at its code; null means silence or a cancel.
RxPacketPtr NodeProtocol::NodeRequestWithRetries(DeviceRecord& rec, std::uint16_t nodeId, std::uint8_t command,
                                                 const std::uint8_t* payload, std::uint16_t payloadLen) {
  const std::uint16_t savedId = rec.node_id;
  // The header takes its node id from the record, so the id is swapped for this request and put
  // back before returning. A ReopenChain started meanwhile copies the record with the swapped id.
  rec.node_id = nodeId;
  rec.request_id = static_cast<std::uint16_t>(NextRequestId());
  // Must come before the first send; clearing afterwards could throw the answer away.
  m_replies.clear();
  std::span<const std::uint8_t> body;
  if (payload && payloadLen) body = std::span<const std::uint8_t>(payload, payloadLen);
  RxPacketPtr reply = roundRequest(rec, m_scan.rootLink(rec), command, body, m_retryCount, true, true);
  rec.node_id = savedId;
  return reply;
}

// Opens again the devices between the root and rec that lost their id. It lists copies of them
// from the top down, drops the leading ones that the error reply reports as intact, and sends an
// open request to each of the others in order. The scan's own records are not changed. Once past
// the length check, every path restores the saved progress and stores the result it returns.
std::uint16_t NodeProtocol::ReopenChain(const DeviceRecord& rec, std::span<const std::uint8_t> reply) {
  if (reply.size() < kNodeHeaderSize) {
    m_scan.setLastResult(kNodeUnexpectedReply);
    return kNodeUnexpectedReply;
  }
  const std::uint8_t recs = reply[13];
  const std::uint8_t kept = reply[15];
  {
    char buf[200];
    std::snprintf(buf, sizeof buf, "reopen node %s ", formatAddress(rec.reported_address).c_str());
    char tail[64];
    std::snprintf(tail, sizeof tail, ", recs = %d, last_route = %d", recs, kept);
    m_scan.scanLog(0, buf + m_scan.modelName(rec) + tail);
  }
  const auto progress = m_scan.saveProgress();
  const std::string link = m_scan.rootLink(rec);
  std::uint16_t result = kNodeOk;
  std::deque<std::unique_ptr<DeviceRecord>> chain;

  // The copy belongs to the chain alone, so its next pointer must not lead into the list where the
  // original sits.
  auto copyOf = [](const DeviceRecord& src) {
    auto c = std::make_unique<DeviceRecord>(src);
    c->next = nullptr;
    c->plan_aux = 0;
    return c;
  };

  try {
    chain.push_back(copyOf(rec));
    // Ancestors from the scan tree; a tree that loops back is cut where it repeats a node.
    std::unordered_set<std::uint16_t> seen{rec.node_id};
    for (const DeviceRecord* p = m_scan.parentNode(rec); p; p = m_scan.parentNode(*p)) {
      if (!seen.insert(p->node_id).second) break;
      chain.push_front(copyOf(*p));
    }
    const DeviceRecord& top = *chain.front();
    // A top node whose root address is not its own is reached through another device, which the
    // walk over parents did not find. That device is looked up by address among the results and
    // has to be opened first; without it the chain is incomplete and nothing is sent.
    if (top.via_lan && top.root_ip != top.ip) {
      const common::NodeList* results = m_scan.resultList();
      const DeviceRecord* router = results ? common::NodeListFindByIp(results, top.root_ip) : nullptr;
      if (!router) {
        m_scan.setFailedNode(0);
        result = kNodeInconsistent;
      } else {
        chain.push_front(copyOf(*router));
      }
    }
  } catch (const std::bad_alloc&) {
    // Turned into a result instead of leaving the method, so that the saved progress is still
    // restored below.
    m_scan.setFailedNode(0);
    result = kNodeNoMemory;
  }

  if (result == kNodeOk) {
    // Drop the devices that still hold their id.
    std::size_t i = 0;
    // kept counts route bytes, not devices. A hop takes one byte, or five when it is 1 on a device
    // with an Ethernet interface. With route 3, 1, a, b, c, d, 2 and kept = 6, the first device
    // uses byte 0 and the second, if it has Ethernet, bytes 1 to 5; both are dropped and opening
    // starts at the third.
    while (!chain.empty() && i < kept) {
      const std::uint8_t hop = i < common::devrec::kRouteMax ? rec.route[i] : 0;
      ++i;
      if (hop == 1 && common::DeviceHasEthernetInterface(*chain.front())) i += 4;
      chain.pop_front();
    }
    // Open the rest, top down, with rounds 1..n-1 and no log lines.
    while (!chain.empty()) {
      DeviceRecord& node = *chain.front();
      // roundRequest reads the id from the record, so it has to be set before the call.
      node.request_id = static_cast<std::uint16_t>(NextRequestId());
      // The last argument keeps an error reply from starting another ReopenChain inside this one.
      RxPacketPtr r = roundRequest(node, link, kCmdOpen, {}, int(m_retryCount) - 1, false, false);
      if (m_scan.isCancelled()) {
        m_scan.setFailedNode(0);
        result = kNodeCancelled;
        break;
      }
      if (!r) {
        m_scan.setFailedNode(node.node_id);
        result = kNodeNoAnswer;
        break;
      }
      const std::uint8_t code = replyCode(*r);
      if (code != kCmdOpen + kReplyOffset) {
        m_scan.setFailedNode(node.node_id);
        // kNodeTransitWithoutId can come out here as well; both callers take it as a reason to go
        // on trying, while other failures end their work.
        result = NodeErrorToCode(code);
        break;
      }
      chain.pop_front();
    }
  }
  chain.clear();
  m_scan.restoreProgress(progress);
  m_scan.setLastResult(result);
  return result;
}

// Sends m_retryCount copies 50 ms apart without waiting for an answer. Each has a new id, so rec
// is left with the last one.
void NodeProtocol::SendRepeatedCommand9(DeviceRecord& rec) {
  const std::string link = m_scan.rootLink(rec);
  for (int i = 0; i < m_retryCount; ++i) {
    buildAndSend(rec, link, kCmdGreeting, {}, static_cast<std::uint16_t>(NextRequestId()));
    m_clock.sleepMs(50);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Engine: table transfer

void NodeProtocol::sendSlot(Slot& s) {
  // Repeats the stored bytes with their old request id, so a late answer to the first copy still
  // finds its slot. A failed send shows up later as a time-out.
  sendOn(s.rootLink, s.rootIp, s.datagram);
  s.sentAt = m_clock.nowMs();
  s.resend = false;
}

// One step of a transfer: sends the slots marked for a resend, takes in all queued replies and
// looks at time-outs only when no reply mattered. kNodeOk means go on; any other value ends the
// transfer.
std::uint16_t NodeProtocol::serviceSlots(Direction dir) {
  if (m_scan.isCancelled()) return kNodeCancelled;
  // Slots marked for a resend by an error reply go out at the next pass.
  for (Slot& s : m_slots)
    if (s.busy && s.resend) sendSlot(s);

  const std::uint8_t expected = dir == Direction::Read ? kCmdReadTable + kReplyOffset : kCmdWriteTable + kReplyOffset;
  bool consumed = false;
  auto handle = [&](RxPacketPtr p) -> std::uint16_t {
    if (p->data.size() < kNodeHeaderSize || loadU16Le(p->data.data()) != kNodeMagic) return kNodeOk;
    const std::uint16_t id = loadU16Le(p->data.data() + 2);
    Slot* slot = nullptr;
    for (Slot& s : m_slots)
      if (s.busy && s.requestId == id) slot = &s;
    if (!slot) return kNodeOk;  // a duplicate or a reply to a finished chunk
    const std::uint8_t code = replyCode(*p);
    // Marks all outstanding chunks of the node, not just the one answered, and starts their
    // attempts afresh, so only silence counts towards giving up. They go out at the next call of
    // serviceSlots.
    auto resendNode = [&](DeviceRecord* node) {
      for (Slot& s : m_slots)
        if (s.busy && s.node == node) {
          s.attempts = 0;
          s.resend = true;
        }
    };
    if (code == expected) {
      if (dir == Direction::Read) {
        auto view = ParseNodeReply(p->data);
        auto chunk = view ? DecodeReadTableReply(view->payload) : std::nullopt;
        if (!chunk) return kNodeOk;  // truncated: the chunk is asked again at its time-out
        StoreTableChunk(*slot->node, *chunk);
      }
      consumed = true;
      slot->busy = false;
      return kNodeOk;
    }
    consumed = true;
    if (code == kErrTransitWithoutId) {
      std::uint16_t r = ReopenChain(*slot->node, p->data);
      if (r == kNodeTransitWithoutId) r = kNodeOk;
      if (r != kNodeOk) return r;
      // After a repaired chain a read restarts just this slot's clock and asks again when its
      // time-out passes. A write marks all of the node's chunks for the next pass.
      if (dir == Direction::Read) {
        slot->attempts = 0;
        slot->sentAt = m_clock.nowMs();
      } else {
        resendNode(slot->node);
      }
      return kNodeOk;
    }
    // Any other error ends a read with its code, while a write sends the node's chunks again.
    if (dir == Direction::Read) return NodeErrorToCode(code);
    resendNode(slot->node);
    return kNodeOk;
  };

  // Everything queued now, else wait one poll for a reply.
  RxPacketPtr p = m_replies.pop(std::chrono::milliseconds(0));
  if (!p) p = m_replies.pop(std::chrono::milliseconds(10));
  while (p) {
    if (const std::uint16_t r = handle(std::move(p)); r != kNodeOk) return r;
    p = m_replies.pop(std::chrono::milliseconds(0));
  }
  // A pass that took in a reply leaves the time-outs to a later one, so answers already queued are
  // used before anything is sent twice.
  if (consumed) return kNodeOk;
  if (m_scan.isCancelled()) return kNodeCancelled;

  const std::int64_t now = m_clock.nowMs();
  for (Slot& s : m_slots) {
    // Rounded down to whole 10 ms, as in WaitNodeReply.
    if (!s.busy || now - s.sentAt < std::int64_t(s.timeoutMs / 10) * 10) continue;
    // The first sending counts too: with m_retryCount = 5 a chunk goes out five times and the
    // fifth time-out gives up.
    if (++s.attempts >= m_retryCount) {
      if (dir == Direction::Write) m_scan.setFailedNode(s.node->node_id);
      return kNodeNoAnswer;
    }
    sendSlot(s);
  }
  return kNodeOk;
}

// Puts each chunk into a free slot and sends it, services the slots while none is free, and at the
// end until all are answered. An error returns at once and leaves the other slots as they are. The
// slots and the reply queue are shared, so only one transfer may run at a time.
std::uint16_t NodeProtocol::transfer(Direction dir, DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                                     const std::uint8_t* source, std::uint16_t length) {
  if (table > 2) return kNodeBadParameters;
  // Added as size_t, because the sum of two 16-bit values may not fit into 16 bits.
  if (std::size_t(offset) + length > common::devrec::kTableBytes) return kNodeBadParameters;
  if (dir == Direction::Write && length && !source) return kNodeBadParameters;
  const std::string link = m_scan.rootLink(rec);
  if (link.empty() || !m_transport.findLink(link)) return kNodeInconsistent;

  // Slots left busy by a transfer that ended early would otherwise be sent again and time out in
  // this one.
  for (Slot& s : m_slots) s = Slot{};
  m_replies.clear();

  // Smart writing: chunks equal to the reference copy the device already holds are not sent.
  const DeviceRecord* ref = nullptr;
  if (dir == Direction::Write && m_smartLoading) {
    const common::NodeList* refs = m_scan.referenceList();
    ref = refs ? common::NodeListFindById(refs, rec.node_id, 0) : nullptr;
    // The reference is used only while its CRC equals the one the device reported. Otherwise the
    // device holds other data, and skipping equal chunks would leave wrong bytes in it.
    if (ref && rec.tables_crc != NodeTablesCrc(ref)) ref = nullptr;
  }

  for (const TableChunk& c : SplitTableChunks(offset, length)) {
    // Chunk offsets count from the start of the table, source from the start of the range: for a
    // range at 100, the chunk at 164 starts at source + 64.
    const std::uint8_t* bytes = source ? source + (c.offset - offset) : nullptr;
    if (ref && std::memcmp(bytes, ref->tables[table].data() + c.offset, c.length) == 0) continue;
    Slot* slot = nullptr;
    for (;;) {
      for (Slot& s : m_slots)
        if (!s.busy) { slot = &s; break; }
      if (slot) break;
      // Reached only with every slot busy. Replies free slots in any order, so chunks may finish
      // in a different order than they were sent.
      if (const std::uint16_t r = serviceSlots(dir); r != kNodeOk) return r;
    }
    std::vector<std::uint8_t> payload;
    if (dir == Direction::Read) {
      const auto p = EncodeReadTable(table, c.offset, c.length);
      payload.assign(p.begin(), p.end());
    } else {
      payload = EncodeWriteTable(table, c.offset, std::span<const std::uint8_t>(bytes, c.length));
    }
    Slot& s = *slot;
    s = Slot{};
    s.busy = true;
    // Not owned: rec must stay in place until the transfer returns, as replies are stored through
    // this pointer.
    s.node = &rec;
    s.rootLink = link;
    s.rootIp = rec.root_ip;
    s.timeoutMs = rec.timeout_ms;
    // Each chunk has its own id, and rec holds only the latest one, so replies are matched through
    // the slots and not with WaitNodeReply.
    s.requestId = static_cast<std::uint16_t>(NextRequestId());
    const std::uint8_t cmd = dir == Direction::Read ? kCmdReadTable : kCmdWriteTable;
    // A datagram the transport refused (-3) is no error here: the slot stays busy and repeats it
    // at its time-out.
    const int r = buildAndSend(rec, link, cmd, payload, s.requestId, &s.datagram);
    if (r == -2) return kNodeBadParameters;  // cannot happen for 64-byte chunks on a route of at most 64
    s.sentAt = m_clock.nowMs();
  }
  for (;;) {
    bool busy = false;
    for (const Slot& s : m_slots) busy = busy || s.busy;
    if (!busy) return kNodeOk;
    if (const std::uint16_t r = serviceSlots(dir); r != kNodeOk) return r;
  }
}

// Each reply is stored into rec.tables as it arrives, so a failed read can leave the range partly
// updated.
std::uint16_t NodeProtocol::ReadNodeTable(DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                                          std::uint16_t length) {
  return transfer(Direction::Read, rec, table, offset, nullptr, length);
}

// source points at the first byte to write, not at the start of the table, and may be null only
// for length 0. The tables in rec are not changed.
std::uint16_t NodeProtocol::WriteNodeTable(DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                                           const std::uint8_t* source, std::uint16_t length) {
  return transfer(Direction::Write, rec, table, offset, source, length);
}

// ---------------------------------------------------------------------------------------------------------
// Engine: keep-alive

std::array<std::uint8_t, kNodeHeaderSize> NodeProtocol::BuildKeepAlive() {
  NodeHeader h;
  // Takes an id of its own, so that an answer does not match the request that is waiting at the
  // time.
  h.requestId = static_cast<std::uint16_t>(NextRequestId());
  h.sessionId = CurrentSessionId();
  h.holdTime = holdTime();
  h.nodeId = kNodeAnyId;
  h.command = kCmdKeepAlive;
  std::array<std::uint8_t, kNodeHeaderSize> out{};
  EncodeNodeHeader(h, out);
  return out;
}

int NodeProtocol::SendKeepAliveBroadcast(const NodeLinkInfo& link) {
  dgram_addr_t a = addressesFor(link, kBroadcastIp);
  a.outerDst = kBroadcastIp;
  // Kinds other than Ethernet and simulated, such as the dial-up links of KeepAlivePass, send the
  // placeholder as outer source.
  a.outerSrc = (link.kind == kLinkEthernet || link.kind == kLinkSimulated) ? link.ownIp : kPlaceholderIp;
  const auto dgram = BuildKeepAlive();
  return m_transport.send(link.linkName, a, nodePorts(), dgram);
}

int NodeProtocol::SendKeepAliveToHost(const NodeLinkInfo& link, const Ip4& ip) {
  dgram_addr_t a = addressesFor(link, ip);
  a.outerDst = ip;
  a.outerSrc = link.ownIp;
  const auto dgram = BuildKeepAlive();
  return m_transport.send(link.linkName, a, nodePorts(), dgram);
}

void NodeProtocol::KeepAlivePass() {
  // Read once, so that one pass works with one set of choices even when the mask changes
  // meanwhile.
  const std::uint8_t mask = m_keepAliveMask.load();
  if (mask == 0) return;
  for (const NodeLinkInfo& l : m_transport.links()) {
    if (l.state != kStateOpen) continue;
    const bool eth = (l.kind == kLinkEthernet || l.kind == kLinkSimulated) && (mask & kKeepAliveEthernet);
    const bool ppp = l.kind == kLinkDialup && (mask & kKeepAliveDialup);
    if (eth || ppp) SendKeepAliveBroadcast(l);
  }
  if (mask & kKeepAliveHosts) {
    // One entry at a time: the lock is never held across a send.
    for (std::size_t i = 0;; ++i) {
      DiscoveredHost h;
      {
        std::lock_guard<std::mutex> g(m_hostLock);
        // The size is tested under the lock at each step, so a list cleared during the pass simply
        // ends it.
        if (i >= m_hosts.size()) break;
        h = m_hosts[i];
      }
      // A host whose link no longer exists is passed over but stays in the list.
      if (auto link = m_transport.findLink(h.linkName)) SendKeepAliveToHost(*link, h.ip);
    }
  }
}

void NodeProtocol::KeepAliveThread() {
  auto running = [&] { return !m_keepAliveStop.load() && m_scan.isRunning(); };
  while (running()) {
    // An empty mask is polled every 10 ms, so keep-alives start soon after one is set.
    if (m_keepAliveMask.load() == 0) {
      m_clock.sleepMs(10);
      continue;
    }
    KeepAlivePass();
    // The pause is m_timeUnit seconds in steps of 100 ms, 30 steps for a unit of 3, so that a stop
    // or a cleared mask ends it early.
    const int steps = int(m_timeUnit.load()) * 10;
    for (int s = 0; s < steps && running() && m_keepAliveMask.load() != 0; ++s) m_clock.sleepMs(100);
  }
}

void NodeProtocol::startKeepAlive() {
  if (m_keepAliveThread.joinable()) return;
  // Cleared before the thread starts, which would otherwise see the flag of an earlier stop and
  // leave at once.
  m_keepAliveStop = false;
  m_keepAliveThread = std::thread([this] { KeepAliveThread(); });
}

// Waits for the send or sleep in progress to end and does nothing when no thread runs. The
// keep-alive thread must not call it, as it would join itself.
void NodeProtocol::stopKeepAlive() {
  m_keepAliveStop = true;
  if (m_keepAliveThread.joinable()) m_keepAliveThread.join();
}

void NodeProtocol::beginScan() {
  m_sessionBase = NewSessionBase();
  m_keepAliveMask = 0;
  ClearDiscoveredHosts();
  // Emptied before subscribing, so that old replies are gone and none that arrives afterwards is
  // lost.
  m_replies.clear();
  m_replies.subscribe();
}

// The thread is joined first; otherwise a keep-alive could still go out with the session id
// already reset to zero.
void NodeProtocol::endScan() {
  stopKeepAlive();
  resetSession();
  m_replies.unsubscribe();
  m_keepAliveMask = 0;
  ClearDiscoveredHosts();
}

// ---------------------------------------------------------------------------------------------------------
// Discovered hosts

void NodeProtocol::AddDiscoveredHost(const std::string& linkName, const Ip4& ip, const Ip4& second,
                                     const Ip4& third) {
  // Hosts are told apart by address alone, so a second report replaces the other fields, link name
  // included. New addresses are dropped once the list is full.
  std::lock_guard<std::mutex> g(m_hostLock);
  for (DiscoveredHost& h : m_hosts)
    if (h.ip == ip) {
      h.second = second;
      h.third = third;
      h.linkName = linkName;
      return;
    }
  if (m_hosts.size() < kMaxDiscoveredHosts) m_hosts.push_back({ip, second, third, linkName});
}

void NodeProtocol::ClearDiscoveredHosts() {
  std::lock_guard<std::mutex> g(m_hostLock);
  m_hosts.clear();
}

// Returns a copy, which the caller can walk without the lock while the list changes.
std::vector<DiscoveredHost> NodeProtocol::discoveredHosts() const {
  std::lock_guard<std::mutex> g(m_hostLock);
  return m_hosts;
}

}  // namespace net
