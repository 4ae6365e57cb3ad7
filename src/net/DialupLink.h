// The dial-up link (kind 1): a PPP call of a phone-book entry through the dial-up service, and once it is up three
// UDP sockets on the PPP local address that carry the inner datagrams without the 5457 tunnel: 5121 (device
// replies, to queue A), 5377 (node-protocol replies, to queue B) and 5378 (broadcasts out).
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "net/Link.h"
#include "net/rx_queues.h"
#include "platform/DialUp.h"

namespace net {

class DialupLink : public Link {
 public:
  ~DialupLink() override;
  // OpenDialupLink: 0 dialling started or already opening/open; -1 not a dial-up record; -2 closing; -3 the dial
  // could not be started (the reason in the record's error text and the network log).
  int open(ConnectionRecord& rec) override;
  // CloseDialupLink: 0; -1 not a dial-up record. Joins both receive threads and hangs up.
  int close(ConnectionRecord& rec) override;
  // The completion pass: once the call is connected, the PPP addresses, the sockets and the receive threads.
  void managerPass(ConnectionRecord& rec) override;
  // The call's status is looked at on every pass while the link is opening.
  bool managerPassDue(const ConnectionRecord& rec) const override { return rec.state == kStateOpening && m_call; }
  // The payload alone to the inner destination and port: from the 5378 socket for 255.255.255.255, else from
  // the 5121 socket. 0, or -5 when the send fails or the link has no socket.
  int sendDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                   std::span<const std::uint8_t> payload) override;

 private:
  struct Receiver {
    std::unique_ptr<platform::DialSocket> socket;
    std::thread thread;
    std::atomic<bool> stop{false};
  };
  void connected(ConnectionRecord& rec);
  void startReceiver(Receiver& r, std::uint16_t port, bool nodeReplies);
  void stopReceiver(Receiver& r);
  void receiveLoop(Receiver& r, bool nodeReplies);

  std::unique_ptr<platform::DialCall> m_call;
  std::string m_name;
  Ip4 m_local{};
  std::atomic<bool> m_open{false};
  bool m_failureLogged = false;
  Receiver m_replies, m_nodeReplies;
  std::unique_ptr<platform::DialSocket> m_broadcast;
};

// Builds the record of a received datagram as the dial-up receive threads queue it: `nodeReplies` for the 5377
// socket (sources unchanged), else the 5121 rewrite (1.1.1.1 is the peer itself; a first and second byte of 1
// take the PPP local address's).
void FillDialupRxPacket(rx_packet_t& rx, const Ip4& pppLocal, const Ip4& sender, std::uint16_t senderPort,
                        bool nodeReplies);

}  // namespace net
