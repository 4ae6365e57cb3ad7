// The line path kit's exchange: the program-long receive ring the session receive thread fills, the
// chain and the exchange log set up with the window, the answer dispatch of the 400 ms timer, the poll
// tick of the 1000 ms timer and the traffic counters of the status bar. Sends go through an injected
// function that returns the bytes sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "common/DeviceRecord.h"
#include "devices/line_kit/kit_chain.h"
#include "devices/line_kit/kit_log.h"
#include "devices/line_kit/kit_ring.h"

namespace devices::kit {

using KitSend = std::function<std::uint32_t(const common::Addr4& node, std::uint16_t port,
                                            std::span<const std::uint8_t> data)>;

// The window's side of the exchange (boxes and layout); every member may be left empty.
struct KitUi {
  // A warning over the device's info window.
  std::function<void(TDevice&, const std::string&)> warn;
  // The new-device message: true to go on, false to close the module.
  std::function<bool()> newDevice;
  std::function<void(TDevice&)> released;
  std::function<void()> layout;
};

std::uint32_t kitNodeValue(const common::Addr4& a);

class KitExchange : public KitContext {
 public:
  explicit KitExchange(KitSend send) : m_send(std::move(send)) {}
  ~KitExchange() override;

  // Session receive thread: one datagram of ports 0x2700-0x27FE (LineKitRxPut); dropped unless accepting.
  void rxPut(std::uint16_t port, const common::Addr4& source, std::size_t length, const std::uint8_t* data);
  void setAccepting(bool on) { m_accepting.store(on, std::memory_order_release); }

  // Exchange state for the board at `board`: the log (when `logPath` is not empty) created anew, a new
  // chain, the record and the ring cleared. A state that exists is released first.
  void setup(const common::Addr4& board, const std::string& logPath);
  // Releases chain, ring contents and log; while an answer is being handled it happens when it is done.
  void release();
  KitChain* chain() { return m_chain.get(); }
  const common::Addr4& board() const { return m_board; }

  // The 400 ms timer's body: every record of the ring. False when the module is to close (the
  // new-device message's second button) or the state was released meanwhile: the timer stays off.
  bool DispatchAnswers();
  // The 1000 ms timer's body (counters, poll tick, removal of lost devices); returns the status text.
  std::string Tick(bool tiling);

  // KitContext
  void sendKit(std::span<const std::uint8_t> payload) override;
  std::uint32_t& kitFlags() override { return m_flags; }
  KitLog& kitLog() override { return m_log; }
  void warnBox(TDevice& device, const std::string& text) override;
  std::string mapperDumpPath() override { return mapperDump; }

  // A direct request on port 0x2702 to a modem's node address.
  void sendDirect(std::uint32_t node, std::span<const std::uint8_t> data) override;

  KitRing& ring() { return m_ring; }
  KitUi ui;
  std::string KitStartDir;  // the current directory when the window set up its exchange
  std::string mapperDump = "mapper.dmp";  // the mapper dump of reads and writes (current directory)
  bool suppressNewDevice = false;  // "Не выводить это сообщение" (until the program ends)
  std::uint32_t totalSent = 0, totalReceived = 0;
  std::atomic<std::uint32_t> sentThisSecond{0}, receivedThisSecond{0};

 private:
  void handleKitAnswer(KitRecord& rec, std::size_t length);
  void releaseNow();
  KitSend m_send;
  KitRing m_ring;
  KitLog m_log;
  std::unique_ptr<KitChain> m_chain;
  common::Addr4 m_board{};
  std::uint32_t m_flags = 0;
  std::atomic<bool> m_accepting{false};
  int m_busy = 0;            // answers being handled (a modal box may run the event loop)
  bool m_releaseWanted = false;
  bool m_closeWanted = false;
  bool m_newDeviceShowing = false;
};

}  // namespace devices::kit
