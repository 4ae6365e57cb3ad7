// The byte-moving link interface under the transport, one implementation per link kind, made by one factory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "net/ConnectionRecord.h"

namespace net {

struct dgram_addr_t;
struct dgram_ports_t;

// A link's run-time side. The network system keeps one per link name; open and close run under the connection
// lock and keep the record's state (0 closed, 1 opening, 2 open, 3 closing).
class Link {
 public:
  virtual ~Link() = default;
  // The kind's open: result as the kind defines it (0 opened or already opening/open).
  virtual int open(ConnectionRecord& rec) = 0;
  // The kind's close; ends the link's threads before it returns.
  virtual int close(ConnectionRecord& rec) = 0;
  // One pass of the link manager over this link (under the connection lock): a dial-up link finishes its connect
  // here once the dial status reports it connected.
  virtual void managerPass(ConnectionRecord& /*rec*/) {}
  // True while the next managerPass has work that nothing announces (the link manager then keeps passing every
  // 10 ms). A link whose own thread changes what its pass copies calls WakeLinkManager instead.
  virtual bool managerPassDue(const ConnectionRecord& /*rec*/) const { return false; }
  // True for kinds that carry whole Ethernet frames (capture Ethernet, simulated Ethernet).
  virtual bool carriesFrames() const { return false; }
  // Frame links: sends one complete frame; 0 sent, non-zero failed.
  virtual int sendFrame(std::span<const std::uint8_t> /*frame*/) { return -1; }
  // Other kinds: sends the datagram with SendDatagram's result codes.
  virtual int sendDatagram(const dgram_addr_t& /*addr*/, const dgram_ports_t& /*ports*/,
                           std::span<const std::uint8_t> /*payload*/) {
    return -4;
  }
};

// Makes the run-time link for a record of one kind.
using LinkFactory = std::function<std::unique_ptr<Link>(const ConnectionRecord&)>;
// Registers (or with an empty factory removes) the maker of a kind. Kinds 1 and 2 (dial-up, pcap) are registered by
// the network system itself; the simulator layer registers kind 5. Kinds without a maker are refused with -3.
void RegisterLinkKind(std::uint8_t kind, LinkFactory factory);
// Work that a kind's layer keeps running beside its links and that ends with NetStop (the simulator's worker).
// One hook per kind; an empty hook removes it.
void SetNetStopHook(std::uint8_t kind, std::function<void()> hook);
// Work a kind runs for the whole run of the network system: started at the end of NetStart, stopped at the
// start of NetStop before any link closes (the COM poll scheduler).
void SetNetStartHook(std::uint8_t kind, std::function<void()> hook);
void SetNetEarlyStopHook(std::uint8_t kind, std::function<void()> hook);
LinkFactory FindLinkKind(std::uint8_t kind);
// Work of a kind that reads the port-5457 socket: NetStop runs the hook (which must end that reading) just
// before it closes the socket. One hook per kind; an empty hook removes it.
void SetTunnelSocketCloseHook(std::uint8_t kind, std::function<void()> hook);

// Base of the frame links (kinds 2 and 5): the open and close sequence of an Ethernet link, a copy of the
// addresses the receive path needs (taken when the link opens) and the entry for received frames.
class FrameLink : public Link {
 public:
  int open(ConnectionRecord& rec) override;
  int close(ConnectionRecord& rec) override;
  bool carriesFrames() const override { return true; }

  const std::string& name() const { return m_name; }
  const Mac& mac() const { return m_mac; }
  const Ip4& ip() const { return m_ip; }
  bool isOpen() const { return m_open.load(std::memory_order_acquire); }
  // Maintenance ticks since the last periodic hello (maintenance thread, under the connection lock).
  std::uint16_t& helloTicks() { return m_helloTicks; }

  // Called by the receiver for every frame, on its own thread.
  void deliver(std::span<const std::uint8_t> frame);

 protected:
  // Opens the capture and starts the receiver: 0, -3 the capture could not be opened (with `error` saying why),
  // -4 the receiver thread could not be started (the capture closed again).
  virtual int startCapture(const ConnectionRecord& rec, std::string& error) = 0;
  // Stops the receiver, waits for its thread and closes the capture; safe when nothing was started.
  virtual void stopCapture() = 0;

 private:
  std::string m_name;
  Mac m_mac{};
  Ip4 m_ip{};
  std::atomic<bool> m_open{false};
  std::uint16_t m_helloTicks = 0;
};

// The receive path of a frame link, on its receiver's thread: ARP replies to the ARP table, device replies
// (inner port 5121, after the internal-address rewrite) to queue A, node-protocol replies (5377) to queue B,
// host discovery (5457) and echo replies to the discovery hooks; everything else is dropped.
void OnCapturedFrame(const FrameLink& link, std::span<const std::uint8_t> frame);

}  // namespace net
