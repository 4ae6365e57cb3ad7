// The COM link's modem machine from its first tick: the modem's lines in command mode (OK, RING, CONNECT,
// NO CARRIER and whatever else the line brings), the call and its access exchange (the answer level, the proof
// the machine writes, the access result), datagrams before and after access, hang-ups, cancels and time.
// Input: a flags byte (bit 0: the modem answers ATE0, the init string and the dial by itself; bit 1: the host
// has an init string; bit 2: dial wanted at once), then steps, each an op byte:
//   0 line bytes (part), 1 a link-channel packet framed (type byte, value u16, stamp u16), 2 events from the
//   next byte (bit 0 connect, 1 hang up, 2 cancel), 3 time (u16 ms, then 1..16 ticks), 4 a packet to send (part);
// every step ends with a tick.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/comm_codec.h"
#include "net/comm_link.h"
#include "support/comm_fuzz_env.h"
#include "support/fake_modem_port.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  test::FakeModemPort port;
  if (flags & 1) {
    port.answers["ATE0\r\n"] = "\r\nOK\r\n";
    port.answers["ATX3\r\n"] = "\r\nOK\r\n";
    port.answers["ATDP1\r\n"] = "\r\nCONNECT 9600\r\n";
  }
  net::CommBlock block;
  block.password = net::CommEncryptPassword("pw");
  if (flags & 2) block.initString = "ATX3";
  net::CommEvents events;
  events.reset();
  events.connectRequest = (flags & 4) != 0;
  net::CommSendQueue queue;
  queue.setEnabled(true);
  net::ManualCommClock clock;
  std::vector<net::RxPacketPtr> delivered;
  net::CommModemMachine m(port, block, "COMLINK", fuzz::commMachineEnv(delivered), events, queue, clock);

  for (int step = 0; step < 96 && in.left(); ++step) {
    const std::uint8_t op = std::uint8_t(in.u8() % 5);
    int ticks = 1;
    if (op == 0) {
      port.feed(in.part());
    } else if (op == 1) {
      net::LchPacket l;
      l.type = in.u8();
      l.value = in.u16();
      l.stamp = in.u16();
      port.feed(net::EncodeCommFrame(net::EncodeLch(l)));
    } else if (op == 2) {
      const std::uint8_t e = in.u8();
      if (e & 1) events.connectRequest = true;
      if (e & 2) events.hangUpRequest = true;
      if (e & 4) events.connectCancelled = true;
    } else if (op == 3) {
      clock.advance(in.u16());
      ticks = 1 + in.u8() % 16;
    } else {
      if (queue.push(in.part()) == 0) events.sendQueue = true;
    }
    for (int t = 0; t < ticks; ++t) {
      const bool before = m.authorised();
      const std::size_t had = delivered.size();
      if (!m.tick()) return 0;
      // Datagrams reach queue A only with access granted; access lasts no longer than the call (state 0
      // hangs up and clears it).
      if (delivered.size() != had && !before && !m.authorised()) std::abort();
      if (m.authorised() && m.state() != 10 && m.state() != 0) std::abort();
      if (m.state() < 0 || m.state() > 11) std::abort();
    }
  }
  for (const auto& p : delivered)
    if (p->data.size() > 250 - 28 || p->linkName != "COMLINK") std::abort();
  // Every frame the machine wrote is one a receiver takes whole.
  for (const auto& w : port.writes) {
    if (w.empty() || std::uint8_t(w.front()) != net::kCommFlag) continue;
    std::vector<std::uint8_t> buf(w.begin(), w.end()), between;
    if (!net::TakeCommFrame(buf, between)) std::abort();
    const auto f = net::UnescapeCommFrame(between);
    if (!f || f->size() < net::kCommFrameMin || f->size() > net::kCommFrameMax) std::abort();
  }
  return 0;
}
