// The device window's receive ring and the TNetDevice drain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/session/TNetDevice.h"
#include "app/session/packet_routing.h"
#include "app/session/packet_ring.h"

using app::Addr4;
using app::PacketRing;

namespace {

// Byte i is seed + 7i, modulo 256: seed 1 gives 1, 8, 15. A copy shifted by a few bytes, or one
// mixed with a record of another seed, therefore does not compare equal.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(seed + i * 7);
  return v;
}

struct Got {
  std::uint16_t port = 0;
  Addr4 src{};
  std::vector<std::uint8_t> data;
};

// The buffer is as large as the whole ring, so a record of any length that was accepted fits. An
// empty ring gives nullopt, which keeps it apart from a record with no payload.
std::optional<Got> take(PacketRing& r) {
  std::uint8_t buf[PacketRing::kSize];
  Got g;
  std::uint16_t len = 0;
  if (!r.get(g.port, g.src, len, buf)) return std::nullopt;
  g.data.assign(buf, buf + len);
  return g;
}

}  // namespace

// A record is accepted while length + fill + 8 stays below 4095. 4086 bytes in an empty ring make
// 4094 and pass; 4087 make 4095 and are refused. With 4094 in use even an empty record would need
// 4102.
TEST(PacketRing, FitLimitIsLengthPlusFillPlusHeaderBelow4095) {
  PacketRing r;
  auto big = pattern(4086, 1);
  EXPECT_TRUE(r.put(0x2C04, {1, 2, 3, 4}, 4086, big.data()));  // 4086 + 0 + 8 = 4094
  EXPECT_EQ(r.fill(), 4094u);
  EXPECT_FALSE(r.put(1, {}, 0, nullptr)) << "no room even for an empty record";
  auto g = take(r);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->data, big);
  EXPECT_EQ(g->port, 0x2C04);
  EXPECT_EQ(g->src, (Addr4{1, 2, 3, 4}));

  PacketRing r2;
  auto tooBig = pattern(4087, 2);
  EXPECT_FALSE(r2.put(1, {}, 4087, tooBig.data()));
  // A refused record leaves no trace: neither its header nor part of its data may stay in the
  // ring.
  EXPECT_EQ(r2.fill(), 0u);
  EXPECT_FALSE(take(r2));
}

TEST(PacketRing, RecordsWrapAroundTheEndAndComeBackWholeInOrder) {
  PacketRing r;
  // Walk the write position around the ring several times with records of awkward sizes.
  std::uint32_t seq = 0, expect = 0;
  // Each round puts three records and takes three, so the ring is empty between rounds. The
  // largest payload is 999 bytes, and three such records with headers take 3021, so no put is
  // refused while the write position moves on.
  for (int round = 0; round < 200; ++round) {
    for (int k = 0; k < 3; ++k) {
      auto d = pattern(100 + (seq * 37) % 900, std::uint8_t(seq));
      ASSERT_TRUE(r.put(std::uint16_t(seq), {std::uint8_t(seq), 0, 0, 1}, std::uint16_t(d.size()), d.data()));
      ++seq;
    }
    for (int k = 0; k < 3; ++k) {
      auto g = take(r);
      ASSERT_TRUE(g);
      EXPECT_EQ(g->port, std::uint16_t(expect));
      // The address byte wraps at 256, so record 300 carries 44; the port holds the full number
      // for all 600 records.
      EXPECT_EQ(g->src[0], std::uint8_t(expect));
      EXPECT_EQ(g->data, pattern(100 + (expect * 37) % 900, std::uint8_t(expect)));
      ++expect;
    }
  }
  EXPECT_EQ(r.fill(), 0u);
  EXPECT_FALSE(take(r));
}

TEST(PacketRing, HeaderBytesAreLittleEndianAndAnEmptyPayloadIsARecord) {
  PacketRing r;
  EXPECT_TRUE(r.put(0x1234, {9, 8, 7, 6}, 0, nullptr));
  // The fill counts the header alone: two bytes of port, four of address and two of length.
  EXPECT_EQ(r.fill(), 8u);
  auto g = take(r);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->port, 0x1234);
  EXPECT_TRUE(g->data.empty());
}

TEST(PacketRing, ConcurrentPutAndGetDeliverEveryRecordInOrder) {
  PacketRing r;
  // At 24 bytes a record, 480000 bytes pass through a ring that holds 170 records at once, so both
  // threads meet the full ring, the empty one and the wrap many times.
  constexpr int kCount = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) {
      std::uint8_t payload[16];
      for (auto& b : payload) b = std::uint8_t(i);
      // A full ring refuses the record; the test retries so that every record gets through.
      while (!r.put(std::uint16_t(i), {}, sizeof payload, payload)) std::this_thread::yield();
    }
  });
  std::uint8_t buf[PacketRing::kSize];
  int next = 0;
  while (next < kCount) {
    std::uint16_t port, len;
    Addr4 src;
    if (!r.get(port, src, len, buf)) {
      std::this_thread::yield();
      continue;
    }
    // The port numbers the records without wrapping, as 20000 fits in 16 bits. The last payload
    // byte shows that the end of the record was written before the reader saw it.
    if (len != 16 || port != std::uint16_t(next) || buf[15] != std::uint8_t(next)) break;
    ++next;
  }
  producer.join();
  EXPECT_EQ(next, kCount) << "records lost, reordered or torn";
  EXPECT_EQ(r.fill(), 0u);
}

// ---- TNetDevice -----------------------------------------------------------------------------------

namespace {

// Keeps a copy of each packet the drain hands over, since the data pointer is not relied on after
// the call, along with the state of the drain timer at that moment.
class RecordingWindow : public app::TNetDevice {
 public:
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override {
    Got g;
    g.port = port;
    std::copy(source, source + 4, g.src.begin());
    // The length is not an argument: the drain has to set LastPacketLength before it calls the
    // handler.
    g.data.assign(data, data + LastPacketLength);
    handled.push_back(g);
    timerActiveInside.push_back(TimerBufGet->isActive());
    // Gives a timer that was left running the chance to fire inside the handler.
    if (pumpInside) QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
  }
  std::vector<Got> handled;
  std::vector<bool> timerActiveInside;
  bool pumpInside = false;
};

// Running out of time is not reported here, so the caller has to check its condition again
// afterwards.
void pumpUntil(const std::function<bool()>& done, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(TNetDevice, HiddenWindowTakesNothingAndDrainRunsOnlyWhileShown) {
  RecordingWindow w;
  std::uint8_t p[3] = {1, 2, 3};
  // A window that is not shown drops the packet instead of storing it, so nothing old is waiting
  // when it opens.
  w.PutPacket(0x2C04, {1, 1, 1, 1}, 3, p);
  EXPECT_EQ(w.ringFill(), 0u);
  EXPECT_FALSE(w.TimerBufGet->isActive());

  w.setDeviceAddress({1, 1, 1, 1});
  w.show();
  EXPECT_TRUE(w.isShownForPackets());
  EXPECT_TRUE(w.TimerBufGet->isActive());
  // Two records between two ticks are handled in order within one tick.
  std::uint8_t q[2] = {9, 9};
  w.PutPacket(0x2C04, {1, 1, 1, 1}, 3, p);
  w.PutPacket(0x2C05, {1, 1, 1, 1}, 2, q);
  // The tick is called directly, without the event loop, so both records must be handled in this
  // one call.
  w.TimerBufGetTimer();
  ASSERT_EQ(w.handled.size(), 2u);
  EXPECT_EQ(w.handled[0].port, 0x2C04);
  EXPECT_EQ(w.handled[0].data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(w.handled[1].port, 0x2C05);
  EXPECT_EQ(w.handled[1].data, (std::vector<std::uint8_t>{9, 9}));

  w.hide();
  EXPECT_FALSE(w.isShownForPackets());
  EXPECT_FALSE(w.TimerBufGet->isActive());
  w.PutPacket(0x2C04, {1, 1, 1, 1}, 3, p);
  EXPECT_EQ(w.ringFill(), 0u);
}

TEST(TNetDevice, TimerDrainsOnItsOwnAndIsStoppedWhileTheHandlerRuns) {
  RecordingWindow w;
  w.pumpInside = true;  // a handler that pumps events must not be re-entered by the drain timer
  w.show();
  std::uint8_t p[1] = {7};
  for (int i = 0; i < 3; ++i) w.PutPacket(std::uint16_t(0x2100 + i), {}, 1, p);
  pumpUntil([&] { return w.handled.size() >= 3; });
  ASSERT_EQ(w.handled.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.handled[std::size_t(i)].port, 0x2100 + i);
  // The timer is stopped around each handler call and runs again once the drain is over, as the
  // next check shows.
  for (bool active : w.timerActiveInside) EXPECT_FALSE(active);
  EXPECT_TRUE(w.TimerBufGet->isActive());
}

TEST(TNetDeviceOnDemand, DrainRunsOnlyWhilePacketsWait) {
  // A window kept shown only to receive: idle, its drain timer is stopped; packets put from another thread
  // start it, every one of them is handled in order, and it stops again once the ring is empty.
  RecordingWindow w;
  w.setDrainOnDemand(true);
  w.show();
  EXPECT_FALSE(w.TimerBufGet->isActive());
  // 200 records of 9 bytes take 1800, so the ring has room for all of them even if no drain runs,
  // and no put is refused.
  constexpr int kCount = 200;
  std::thread receiver([&] {
    for (int i = 0; i < kCount; ++i) {
      // This byte lives for one pass only, so the ring has to copy it before PutPacket returns.
      const std::uint8_t b = std::uint8_t(i);
      w.PutPacket(std::uint16_t(i), {}, 1, &b);
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));  // some arrive after a drain
    }
  });
  pumpUntil([&] { return w.handled.size() >= std::size_t(kCount); }, 10000);
  receiver.join();
  // The last packet may be handled before the timer is stopped, so the loop is pumped on until
  // both hold.
  pumpUntil([&] { return w.handled.size() >= std::size_t(kCount) && !w.TimerBufGet->isActive(); }, 10000);
  ASSERT_EQ(w.handled.size(), std::size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(w.handled[std::size_t(i)].port, i);
  EXPECT_FALSE(w.TimerBufGet->isActive());
  EXPECT_EQ(w.ringFill(), 0u);

  // Hidden and shown again: still idle; back to the plain mode, the drain runs all the time while shown.
  w.hide();
  w.show();
  EXPECT_FALSE(w.TimerBufGet->isActive());
  // The change of mode acts at once on a window already shown, without another show.
  w.setDrainOnDemand(false);
  EXPECT_TRUE(w.TimerBufGet->isActive());
}

// Waiting packets belong to the device they came from: turning to another address empties the
// ring, so the handler never gets A's packets while the window shows B.
TEST(TNetDevice, ReopenedForAnotherDeviceStartsWithAnEmptyRing) {
  RecordingWindow w;
  common::DeviceRecord a, b;
  a.net_address = {1, 1, 2, 3};
  a.setName("A");
  b.net_address = {1, 1, 2, 4};
  b.setName("B");
  w.openForDevice(a);
  std::uint8_t p[1] = {1};
  w.PutPacket(0x2C04, a.net_address, 1, p);
  w.hide();  // records stay while hidden ...
  // Eight header bytes and one of payload.
  EXPECT_EQ(w.ringFill(), 9u);
  w.openForDevice(b);  // ... but not across a change of device
  EXPECT_EQ(w.ringFill(), 0u);
  EXPECT_EQ(w.DeviceAddress(), b.net_address);
  EXPECT_EQ(w.DeviceName, "B");
  w.TimerBufGetTimer();
  EXPECT_TRUE(w.handled.empty());

  // The same device again keeps what is waiting.
  w.PutPacket(0x2C04, b.net_address, 1, p);
  w.openForDevice(b);
  EXPECT_EQ(w.ringFill(), 9u);
}

TEST(TNetDevice, RegisteredWindowGetsItsRoutedPortsOnlyWhileShownAndLeavesWhenDestroyed) {
  // The router looks windows up in the shared registry, the same one registerForPackets enters the
  // window in, so no direct link between router and window is needed.
  app::PacketRouter router(app::packetWindows());
  std::uint8_t p[1] = {4};
  {
    RecordingWindow w;
    w.registerForPackets("TYW_wndMain");
    w.setDeviceAddress({1, 1, 1, 1});
    router.route(0x2C04, {1, 1, 1, 1}, p, 1);
    EXPECT_EQ(w.ringFill(), 0u) << "hidden";
    w.show();
    router.route(0x2C04, {1, 1, 1, 1}, p, 1);
    // Routing only stores the packet in the window's ring; the handler runs at the tick.
    w.TimerBufGetTimer();
    ASSERT_EQ(w.handled.size(), 1u);
    EXPECT_EQ(w.handled[0].port, 0x2C04);
  }
  // The destroyed window has taken itself out of the registry, so the lookup returns false and the
  // router is left with no dangling pointer to call.
  EXPECT_FALSE(app::packetWindows().with("TYW_wndMain", [](app::PacketSink&) {}));
  router.route(0x2C04, {1, 1, 1, 1}, p, 1);  // no window: nothing happens
}
