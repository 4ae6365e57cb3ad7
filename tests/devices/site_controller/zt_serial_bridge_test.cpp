// The serial bridge over the driver's stand-in, and the pseudo-terminal channels a program talks through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>

#include "common/ByteReader.h"
#include "devices/site_controller/zt_serial_bridge.h"
#include "platform/VirtualSerial.h"
#include "support/FakeVirtualSerial.h"

using namespace devices::zt;

namespace {

Frame dataReply(std::uint16_t module, std::vector<std::uint8_t> data) {
  Frame f{0x00, '3', 26, std::uint8_t(module), std::uint8_t(module >> 8), std::uint8_t(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

}  // namespace

TEST(ZtSerialBridge, OutboundChunksAndKeepAlive) {
  test::FakeVirtualSerial drv;
  drv.kinds = {{5, 1}, {6, 1}};
  ZtSerialBridge b(&drv);
  b.reset();
  ASSERT_TRUE(b.attach(40, std::uint8_t(5), true));
  std::vector<std::uint8_t> bytes(120);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i);
  drv.byPort(5)->fromProgram = bytes;
  std::vector<Frame> out;
  b.tick(0, 40, true, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].size(), 6u + 50);
  EXPECT_EQ(out[1].size(), 6u + 50);
  EXPECT_EQ(out[2].size(), 6u + 20);
  EXPECT_EQ(out[2][6], 100);
  EXPECT_EQ(out[0][5], 1);
  EXPECT_EQ(b.recordFor(40)->waiting, 1);
  // A module without a record of its own is skipped.
  out.clear();
  EXPECT_EQ(b.tick(1, 41, true, out), ZtLink::Unchanged);
  EXPECT_TRUE(out.empty());

  // Three keep-alive periods without an empty answer turn the link red; an answer turns it green.
  std::vector<ZtLink> links;
  for (int period = 0; period < 3; ++period) {
    out.clear();
    ZtLink l = ZtLink::Unchanged;
    for (std::uint32_t t = 0; t < ZtSerialBridge::kKeepAliveTicks; ++t)
      if (const ZtLink now = b.tick(0, 40, true, out); now != ZtLink::Unchanged) l = now;
    links.push_back(l);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), serialKeepAliveFrame(40));
  }
  EXPECT_EQ(links, (std::vector<ZtLink>{ZtLink::Unchanged, ZtLink::Unchanged, ZtLink::Red}));
  EXPECT_TRUE(b.onReply(dataReply(40, {})));
  ZtLink l = ZtLink::Unchanged;
  for (std::uint32_t t = 0; t < ZtSerialBridge::kKeepAliveTicks; ++t)
    if (const ZtLink now = b.tick(0, 40, true, out); now != ZtLink::Unchanged) l = now;
  EXPECT_EQ(l, ZtLink::Green);
  // Not ready (absent or no configuration): the keep-alive count starts again.
  for (std::uint32_t t = 0; t < ZtSerialBridge::kKeepAliveTicks - 1; ++t) b.tick(0, 40, true, out);
  b.tick(0, 40, false, out);
  out.clear();
  b.tick(0, 40, true, out);
  EXPECT_TRUE(out.empty());
}

TEST(ZtSerialBridge, InboundTimeoutsAndReopening) {
  test::FakeVirtualSerial drv;
  drv.kinds = {{5, 1}, {6, 1}, {7, 2}};
  ZtSerialBridge b(&drv);
  b.reset();
  b.attach(40, std::uint8_t(5), true);
  b.attach(41, std::uint8_t(7), true);
  EXPECT_EQ(b.recordFor(41)->kind, 2);
  // Data back from the module reaches the program; the length never reads past the datagram.
  EXPECT_TRUE(b.onReply(dataReply(40, {'o', 'k'})));
  Frame lying = dataReply(40, {'x'});
  lying[5] = 50;
  EXPECT_TRUE(b.onReply(lying));
  EXPECT_EQ(drv.byPort(5)->toProgram, (std::vector<std::uint8_t>{'o', 'k', 'x'}));
  EXPECT_FALSE(b.onReply(dataReply(99, {'z'})));  // an unknown module is dropped

  // Data sent and no answer within 10 ticks: the kind-1 port gets the notice, the kind-2 port never.
  drv.byPort(5)->fromProgram = {1};
  drv.byPort(7)->fromProgram = {2};
  std::vector<Frame> out;
  b.tick(0, 40, true, out);
  b.tick(1, 41, true, out);
  for (int i = 0; i < 9; ++i) b.timeoutTick();
  EXPECT_EQ(drv.byPort(5)->notices, 1);
  EXPECT_EQ(drv.byPort(7)->notices, 0);
  EXPECT_EQ(b.recordFor(41)->waiting, 0);

  // The configured port moves from 5 to 6: COM5 closes, COM6 opens.
  const ZtPortRecord* r = b.attach(40, std::uint8_t(6), true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->port, 6);
  EXPECT_EQ(drv.closed, (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(drv.opened.back(), 6);
  EXPECT_GE(r->handle, 0);
  // The same port again opens nothing; a missing port stays invalid and is tried at the next attach.
  b.attach(40, std::uint8_t(6), true);
  EXPECT_EQ(drv.opened.size(), 3u);
  EXPECT_LT(b.attach(42, std::uint8_t(9), true)->handle, 0);
  drv.kinds.push_back({9, 1});
  EXPECT_GE(b.attach(42, std::uint8_t(9), true)->handle, 0);
  // An absent module gets no record.
  EXPECT_FALSE(b.attach(43, std::uint8_t(5), false));
  b.release(40);
  EXPECT_FALSE(b.recordFor(40));
  EXPECT_EQ(drv.closed.back(), 6);
}

TEST(VirtualSerial, ProgramTalksThroughTheLink) {
  char tmpl[] = "/tmp/zt_vserial_XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const std::string dir = tmpl;
  {
    platform::PtyVirtualSerial drv(dir + "/ports");
    const int h = drv.open(5);
    ASSERT_GE(h, 0) << drv.lastError();
    EXPECT_EQ(drv.open(5), h);
    EXPECT_EQ(drv.ports().size(), 1u);
    EXPECT_EQ(drv.ports()[0].kind, 1);
    ASSERT_TRUE(std::filesystem::is_symlink(drv.linkPath(5)));
    EXPECT_EQ(drv.open(0), -1);

    const int app = ::open(drv.linkPath(5).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(app, 0);
    ASSERT_EQ(::write(app, "hello", 5), 5);
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 100 && got.size() < 5; ++i) {
      auto r = drv.read(h, 256);
      ASSERT_TRUE(r);
      got.insert(got.end(), r->begin(), r->end());
      if (got.size() < 5) ::usleep(2000);
    }
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    const std::uint8_t back[3] = {'a', 0, 'b'};
    ASSERT_TRUE(drv.write(h, back));
    pollfd p{app, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char buf[8];
    EXPECT_EQ(::read(app, buf, sizeof buf), 3);
    EXPECT_EQ(buf[1], 0);
    ::close(app);
    EXPECT_EQ(drv.read(h, 256).value_or(std::vector<std::uint8_t>{1}).size(), 0u);  // program gone: nothing
    drv.close(h);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(drv.linkPath(5))));
  }
  std::filesystem::remove_all(dir);
}
