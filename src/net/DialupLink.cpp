// The dial-up link: dialling, the completion pass, the two receive threads and the send.
#include "net/DialupLink.h"

#include <chrono>
#include <new>
#include <vector>

#include "net/net_system.h"
#include "net/netlog.h"

namespace net {

namespace {

constexpr std::uint16_t kBroadcastPort = 5378;
// Larger than the biggest UDP payload over IPv4 (65507 bytes), so a datagram is not cut short.
constexpr std::size_t kReceiveBuffer = 65535;

void logLine(const std::string& name, const std::string& text) { NetLogWrite("Link " + name + ": " + text); }

}  // namespace

void FillDialupRxPacket(rx_packet_t& rx, const Ip4& pppLocal, const Ip4& sender, std::uint16_t senderPort,
                        bool nodeReplies) {
  rx.outerDst = pppLocal;
  rx.innerDst = pppLocal;
  if (nodeReplies) {
    rx.outerSrc = sender;
    rx.innerSrc = sender;
  } else if (sender == Ip4{1, 1, 1, 1}) {
    Ip4 peer = pppLocal;
    peer[3] = static_cast<std::uint8_t>(peer[3] & 0x1F);
    rx.outerSrc = peer;
    rx.innerSrc = peer;
  } else {
    rx.outerSrc = pppLocal;
    Ip4 s = sender;
    if (s[0] == 1) s[0] = pppLocal[0];
    if (s[1] == 1) s[1] = pppLocal[1];
    rx.innerSrc = s;
  }
  const std::uint16_t port = nodeReplies ? kNodeReplyPort : kDeviceReplyPort;
  rx.outerDstPort = port;
  rx.innerDstPort = port;
  rx.outerSrcPort = senderPort;
  rx.innerSrcPort = senderPort;
}

// The receive threads use this object's members, so they are joined before anything is destroyed;
// destroying a std::thread that is still joinable would end the program.
DialupLink::~DialupLink() {
  stopReceiver(m_replies);
  stopReceiver(m_nodeReplies);
  m_broadcast.reset();
  if (m_call) m_call->hangUp();
}

int DialupLink::open(ConnectionRecord& rec) {
  if (rec.kind != kLinkDialup) return -1;
  if (rec.state == kStateClosing) return -2;
  if (rec.state == kStateOpening || rec.state == kStateOpen) return 0;
  // Kept as a member because the receive threads stamp it on their packets without access to the
  // record.
  m_name = rec.linkName;
  rec.captureError.clear();
  std::string error;
  // The phone-book entry is dialled with the user name "User" and an empty password.
  m_call = platform::DialPhoneBookEntry(rec.linkName, "User", "", error);
  if (!m_call) {
    // Cut to 255 bytes so that the text fits its record field with the terminating zero.
    if (error.size() >= kTextFieldSize) error.resize(kTextFieldSize - 1);
    rec.captureError = error;
    logLine(rec.linkName, "the dial could not be started: " + error);
    return -3;
  }
  // Reset for each new call, so that its failure is reported once and not on every manager pass.
  m_failureLogged = false;
  rec.state = kStateOpening;
  rec.watchdogCount = 0;
  logLine(rec.linkName, "dialling");
  return 0;
}

void DialupLink::managerPass(ConnectionRecord& rec) {
  // Once the state leaves opening this returns at once, so connected runs a single time per call.
  if (rec.state != kStateOpening || !m_call) return;
  switch (m_call->status()) {
    case platform::DialCall::Status::Connected:
      connected(rec);
      break;
    case platform::DialCall::Status::Failed:
      // The link stays opening until the open watchdog closes it; the reason is kept for the operator.
      if (!m_failureLogged) {
        m_failureLogged = true;
        std::string why = m_call->errorText();
        if (why.size() >= kTextFieldSize) why.resize(kTextFieldSize - 1);
        rec.captureError = why;
        logLine(rec.linkName, "the call failed: " + why);
      }
      break;
    case platform::DialCall::Status::Dialling:
      break;
  }
}

void DialupLink::connected(ConnectionRecord& rec) {
  // Set before the addresses are read: if that fails the link still counts as open, but m_open
  // stays false and sends return -5.
  rec.state = kStateOpen;
  platform::DialIp4 local{}, server{};
  std::string ifname;
  if (!m_call->projection(local, server, ifname)) {
    logLine(rec.linkName, "connected, but the PPP addresses could not be read: nothing is sent or received");
    return;
  }
  rec.pppLocal = local;
  rec.pppServer = server;
  // Must be set before the receivers start, since their threads read it without a lock.
  m_local = local;
  char text[160];
  std::snprintf(text, sizeof text, "connected on %s: local %d.%d.%d.%d, server %d.%d.%d.%d", ifname.c_str(),
                local[0], local[1], local[2], local[3], server[0], server[1], server[2], server[3]);
  logLine(rec.linkName, text);
  // Replies come from internal addresses 1.1.x.y, for which the routing table has no route over the PPP link.
  if (platform::ReversePathFilterMode(ifname) == 1)
    logLine(rec.linkName, "strict reverse-path filtering (rp_filter 1) on " + ifname +
                              " drops the devices' replies from 1.1.x.y; set net.ipv4.conf.all.rp_filter and "
                              "net.ipv4.conf." + ifname + ".rp_filter to 0 or 2");
  // Raised before the threads start, because receiveLoop discards datagrams while it is false. The
  // release store pairs with the acquire loads there and in sendDatagram.
  m_open.store(true, std::memory_order_release);
  startReceiver(m_replies, kDeviceReplyPort, false);
  startReceiver(m_nodeReplies, kNodeReplyPort, true);
  std::string error;
  m_broadcast = m_call->openSocket(local, kBroadcastPort, true, error);
  // A missing broadcast socket is only logged; unicast traffic goes on without it.
  if (!m_broadcast) logLine(rec.linkName, "no broadcast socket: " + error);
}

void DialupLink::startReceiver(Receiver& r, std::uint16_t port, bool nodeReplies) {
  std::string error;
  // The socket must be in place before the thread starts, as receiveLoop uses it without a null
  // check.
  r.socket = m_call->openSocket(m_local, port, false, error);
  if (!r.socket) {
    logLine(m_name, "no socket on port " + std::to_string(port) + ": " + error);
    return;
  }
  // stopReceiver leaves the flag set, so without this a reopened link's thread would end at once.
  r.stop.store(false);
  try {
    r.thread = std::thread([this, &r, nodeReplies] { receiveLoop(r, nodeReplies); });
  } catch (const std::system_error&) {
    // For m_replies this also ends ordinary sending, which uses the same socket.
    r.socket.reset();
    logLine(m_name, "no receive thread for port " + std::to_string(port));
  }
}

// Also works on a receiver that was not started: the socket is null and the thread not joinable.
void DialupLink::stopReceiver(Receiver& r) {
  // Closing a socket does not wake a receive that waits on it: stop flag, shut down, join, then close.
  r.stop.store(true);
  if (r.socket) r.socket->shutdown();
  if (r.thread.joinable()) r.thread.join();
  r.socket.reset();
}

void DialupLink::receiveLoop(Receiver& r, bool nodeReplies) {
  std::vector<std::uint8_t> buf;
  while (!r.stop.load()) {
    try {
      // Allocates on the first round only; later rounds find the size unchanged.
      buf.resize(kReceiveBuffer);
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    platform::DialIp4 src{};
    std::uint16_t sport = 0;
    const long n = r.socket->receive(buf, src, sport);
    if (n < 0) {
      // The pause keeps a socket that fails repeatedly from spinning the thread; when stopping it
      // is skipped so that the join is quick.
      if (!r.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!m_open.load(std::memory_order_acquire)) continue;
    RxPacketPtr rx;
    try {
      rx = MakeRxPacket();
      rx->linkName = m_name;
      // Copies just the bytes received, leaving the large buffer for the next round. If memory
      // runs out, this datagram is dropped and the thread carries on.
      rx->data.assign(buf.begin(), buf.begin() + n);
    } catch (const std::bad_alloc&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    FillDialupRxPacket(*rx, m_local, src, sport, nodeReplies);
    if (nodeReplies)
      PushNodeReply(std::move(rx));
    else
      PushDeviceReply(std::move(rx));
  }
}

int DialupLink::close(ConnectionRecord& rec) {
  if (rec.kind != kLinkDialup) return -1;
  if (rec.state == kStateClosed || rec.state == kStateClosing) return 0;
  rec.state = kStateClosing;
  // Lowered first, so that sends are refused and late datagrams dropped while the sockets are
  // taken down. The call is released only after both threads have been joined.
  m_open.store(false, std::memory_order_release);
  stopReceiver(m_replies);
  stopReceiver(m_nodeReplies);
  m_broadcast.reset();
  if (m_call) {
    m_call->hangUp();
    m_call.reset();
  }
  // The error text is not cleared here, so the reason for a failed call stays readable until the
  // next open.
  rec.pppLocal = {};
  rec.pppServer = {};
  rec.state = kStateClosed;
  logLine(rec.linkName, "hung up");
  return 0;
}

int DialupLink::sendDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                             std::span<const std::uint8_t> payload) {
  // Ordinary sends share the receiving socket, so their source port is 5121, the port on which
  // m_replies listens for answers.
  platform::DialSocket* s = addr.innerDst == Ip4{255, 255, 255, 255} ? m_broadcast.get() : m_replies.socket.get();
  if (!s || !m_open.load(std::memory_order_acquire)) return -5;
  return s->sendTo(addr.innerDst, ports.innerDst, payload) == 0 ? 0 : -5;
}

}  // namespace net
