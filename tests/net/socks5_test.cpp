// The SOCKS5 link: records and files, the relayed datagram and its drops, the handshake against a scripted
// proxy, and the link's association, receive path, route and loss of its control connection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/frame_codec.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "net/socks5.h"
#include "net/host_test_fakes.h"
#include "support/ScriptedSocks5Proxy.h"

namespace {

using net::Ip4;
using net::Socks5Drop;
using testsupport::ScriptedSocks5Proxy;
using Act = ScriptedSocks5Proxy::Act;
using hostfake::HostFakeDevice;
using hostfake::HostFakeDirectory;

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Stream buffer iterators copy raw bytes without skipping whitespace, which binary records need.
  // A file that cannot be opened gives an empty vector, so callers check the size before they
  // index into it.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The defaults let a test vary only the device address. Flags and run-time fields keep their
// default values, so a test that needs a flag sets it itself.
net::socks5_host_t host(const Ip4& ip, const Ip4& proxy = {127, 0, 0, 1}, std::uint16_t port = 1080,
                        const std::string& name = "gw") {
  net::socks5_host_t h;
  h.name = name;
  h.deviceIp = ip;
  h.proxy = proxy;
  h.port = port;
  return h;
}

// The folder, host table and server table are reached through free functions and outlive a single
// test, so both ends of each test clear them. Without that, entries left by one test would shift
// the slot numbers the next one expects.
class Socks5Files : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The folder is set first, so whatever a test saves, loads or logs lands in its own temporary
    // directory.
    net::Socks5SetFolder(dir.path().toStdString());
    net::Socks5ClearHosts();
    net::Socks5ClearServers();
  }
  void TearDown() override {
    net::Socks5ClearHosts();
    net::Socks5ClearServers();
    net::Socks5SetFolder("");
  }
  std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
  // gtest builds a new fixture object for each test, so each gets a fresh directory, which Qt
  // removes when the object is destroyed after TearDown.
  QTemporaryDir dir;
};

TEST_F(Socks5Files, HostRecordFieldsAtTheirOffsetsRunTimeFieldsZero) {
  // The two bytes of port 0x1234 differ, so a swapped byte order would show at offset 114, where
  // 0x34 must come before 0x12.
  net::socks5_host_t h = host({10, 1, 2, 3}, {192, 168, 5, 6}, 0x1234, "Шлюз");
  h.flags = net::kSocks5HostUsed | net::kSocks5HostAskDue;
  // Records hold CP1251 text: the four letters take 8 bytes in UTF-8 but 4 here. This replaces the
  // UTF-8 name passed above.
  h.name = common::utf8ToCp1251("Шлюз");
  const auto b = net::EncodeSocks5Host(h);
  // Both flag bits together make 3. Encoding keeps the ask-due bit; dropping it is the job of the
  // load, not of the record codec.
  EXPECT_EQ(common::loadU16Le(b.data()), 3);
  // The string is built up to the first zero byte, so this also checks that the name is terminated
  // inside its field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 2)), h.name);
  EXPECT_EQ((Ip4{b[102], b[103], b[104], b[105]}), h.deviceIp);
  EXPECT_EQ((Ip4{b[110], b[111], b[112], b[113]}), h.proxy);
  EXPECT_EQ(common::loadU16Le(b.data() + 114), 0x1234);
  // Spot checks in the run-time part of the record; 143 is the last byte of the 144.
  for (std::size_t i : {106u, 116u, 120u, 124u, 128u, 143u}) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(*net::DecodeSocks5Host(b), h);

  const net::socks5_server_t s = net::MakeSocks5Server("oper", "пароль", {10, 9, 8, 7}, 1080);
  const auto sb = net::EncodeSocks5Server(s);
  EXPECT_EQ((Ip4{sb[512], sb[513], sb[514], sb[515]}), (Ip4{10, 9, 8, 7}));
  EXPECT_EQ(common::loadU16Le(sb.data() + 516), 1080);
  // The address and port end at byte 517; the rest of the 532-byte block must be zero.
  for (std::size_t i = 518; i < 532; ++i) EXPECT_EQ(sb[i], 0) << i;
  EXPECT_NE(std::string(reinterpret_cast<const char*>(sb.data())), "oper") << "the user name is stored encrypted";
  EXPECT_EQ(*net::DecodeSocks5Server(sb), s);
}

TEST_F(Socks5Files, SavedWithHolesUpToTheLastUsedEntryAndLoadedBack) {
  // The return value is the slot taken, so a fresh table fills as 0 to 4. Later calls address
  // hosts by this number.
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_EQ(net::Socks5AddHost(host({10, 0, 0, i})), i);
  // Slots 0, 2 and 4 stay used. The last used one is 4, so five records are written: 20 + 5 * 144
  // = 740 bytes.
  net::Socks5DeleteHost(1);
  net::Socks5DeleteHost(3);
  // Set before the save so that the flag check after the load has a bit to see disappear.
  net::Socks5MarkAskDue(4);
  ASSERT_TRUE(net::Socks5SaveHosts());
  const auto bytes = readFile(path("socks5_hosts.sav"));
  ASSERT_EQ(bytes.size(), 20u + 5 * 144);
  EXPECT_EQ(common::loadU32Le(bytes.data()), net::kSocks5HostsMagic);
  // The header counts slots, holes included: 5 here, though only three hosts are in use. That
  // keeps slot numbers the same across a save and load.
  EXPECT_EQ(common::loadU32Le(bytes.data() + 4), 5u);
  for (std::size_t i = 8; i < 20; ++i) EXPECT_EQ(bytes[i], 0);
  for (std::size_t i = 0; i < 144; ++i) ASSERT_EQ(bytes[20 + 144 + i], 0) << "a hole is zeros";
  struct stat st{};
  ASSERT_EQ(::stat(path("socks5_hosts.sav").c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The table is not cleared before the load. The count stays at 3 and slot 4 loses its ask-due
  // bit, so the load replaces the entries instead of adding to them.
  EXPECT_EQ(net::Socks5LoadHosts(), "");
  EXPECT_EQ(net::Socks5HostCount(), 3);
  EXPECT_FALSE(net::Socks5GetHost(1));
  ASSERT_TRUE(net::Socks5GetHost(4));
  EXPECT_EQ(net::Socks5GetHost(4)->flags, net::kSocks5HostUsed) << "only the used bit survives a load";
  // Slots 1 and 3 are both free, and the lower one is reused.
  EXPECT_EQ(net::Socks5AddHost(host({10, 0, 0, 9})), 1) << "the first hole is taken";
  EXPECT_EQ(net::Socks5AddHost(host({10, 0, 0, 9})), -1) << "a duplicate triple";
}

TEST_F(Socks5Files, BadFilesKeepWhatIsWholeAndSaySo) {
  for (std::uint8_t i = 0; i < 3; ++i) net::Socks5AddHost(host({10, 0, 0, i}));
  ASSERT_TRUE(net::Socks5SaveHosts());
  auto bytes = readFile(path("socks5_hosts.sav"));

  // A gtest ASSERT needs a function returning void, which this lambda is; a failed write leaves
  // the lambda only.
  auto write = [&](const std::vector<std::uint8_t>& b) { ASSERT_TRUE(common::writeFileAtomic(path("socks5_hosts.sav"), b)); };
  auto cut = bytes;
  // This leaves 20 + 288 + 50 = 358 bytes: the header still announces three records, but only two
  // are whole and the third stops after 50 bytes.
  cut.resize(20 + 2 * 144 + 50);
  write(cut);
  std::string msg = net::Socks5LoadHosts();
  EXPECT_NE(msg.find("socks5_hosts.sav"), std::string::npos) << msg;
  EXPECT_EQ(net::Socks5HostCount(), 2);

  auto bad = bytes;
  // One flipped bit in the magic. All three records behind it are intact, yet none may be
  // accepted.
  bad[0] ^= 1;
  write(bad);
  msg = net::Socks5LoadHosts();
  EXPECT_NE(msg.find("socks5_hosts.sav"), std::string::npos);
  // Two hosts were loaded just before, so zero also shows that a rejected file empties the table.
  EXPECT_EQ(net::Socks5HostCount(), 0);

  std::remove(path("socks5_hosts.sav").c_str());
  EXPECT_EQ(net::Socks5LoadHosts(), "") << "no file: no hosts, no complaint";
}

TEST_F(Socks5Files, ServerBlocksFollowTheirRecordsInTableOrder) {
  net::ConnectionRecord a, b, eth;
  a.kind = b.kind = net::kLinkSocks5;
  eth.kind = net::kLinkEthernet;
  a.linkName = net::Socks5LinkName({10, 0, 0, 1}, 1080);
  b.linkName = net::Socks5LinkName({10, 0, 0, 2}, 1081);
  EXPECT_EQ(a.linkName, "SOCKS5 10.0.0.1 : 1080");
  net::Socks5SetRecordServer(a, {10, 0, 0, 1}, 1080);
  net::Socks5SetRecordServer(b, {10, 0, 0, 2}, 1081);
  // The record's mac field carries the server: four address bytes, then the port low byte first.
  // 1080 is 0x0438, hence 0x38, 0x04.
  EXPECT_EQ(a.mac, (net::Mac{10, 0, 0, 1, 0x38, 0x04}));
  const auto sa = net::MakeSocks5Server("u1", "p1", {10, 0, 0, 1}, 1080);
  const auto sb = net::MakeSocks5Server("u2", "p2", {10, 0, 0, 2}, 1081);
  net::Socks5SetServer(a.linkName, sa);
  net::Socks5SetServer(b.linkName, sb);
  // The Ethernet record sits between the two SOCKS5 ones and adds no block, so the file is 20 + 2
  // * 532 = 1084 bytes.
  const std::vector<net::ConnectionRecord> table = {b, eth, a};
  ASSERT_TRUE(net::Socks5SaveServers(table));
  const auto bytes = readFile(path("socks5_srvs.sav"));
  ASSERT_EQ(bytes.size(), 20u + 2 * 532);
  EXPECT_EQ(common::loadU32Le(bytes.data()), net::kSocks5ServersMagic);
  // The port of the first block lies at 20 + 516. It is 1081, so b was written first although a
  // was registered first.
  EXPECT_EQ(common::loadU16Le(bytes.data() + 20 + 516), 1081) << "in table order";

  net::ConnectionRecord c = b;  // a record without a block in the file
  c.linkName = "other";
  net::Socks5SetRecordServer(c, {10, 0, 0, 3}, 1080);
  // The records come in another order than at the save, where b stood before a. Each must still
  // end up with its own server, so the position in the file may not decide the pairing.
  EXPECT_EQ(net::Socks5LoadServers(std::vector<net::ConnectionRecord>{a, b, c}), "");
  EXPECT_EQ(net::Socks5GetServer(a.linkName), sa);
  EXPECT_EQ(net::Socks5GetServer(b.linkName), sb);
  EXPECT_FALSE(net::Socks5HasServer("other"));
}

TEST_F(Socks5Files, LogLinesFormatAndFirstLineOfARunTruncates) {
  std::tm t{};
  // tm counts months from zero, so 2 prints as 03, and years from 1900.
  t.tm_mday = 5;
  t.tm_mon = 2;
  t.tm_year = 2026 - 1900;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  EXPECT_EQ(net::Socks5LogLine("Ошибка", t), "05.03.2026, 07:08:09: " + common::utf8ToCp1251("Ошибка") + "\r");
  { std::ofstream(path("socks5.log")) << "old run"; }
  // Marks the start of a run: the next write truncates the file and the one after it appends. That
  // is why the old text is gone while both new lines are present.
  net::Socks5LogRestart();
  net::Socks5LogWrite("один");
  net::Socks5LogWrite("два");
  const auto b = readFile(path("socks5.log"));
  const std::string text(b.begin(), b.end());
  EXPECT_EQ(text.find("old run"), std::string::npos);
  EXPECT_NE(text.find(common::utf8ToCp1251("один") + "\r"), std::string::npos);
  EXPECT_NE(text.find(common::utf8ToCp1251("два") + "\r"), std::string::npos);
}

// ---- the relayed datagram ----

std::vector<std::uint8_t> relayed(std::size_t n, std::uint16_t innerDstSocks5 = 5121, const Ip4& device = {10, 0, 0, 5},
                                  const Ip4& innerSrc = {1, 1, 7, 9}) {
  // Only the outer destination is set on the outer side, because the SOCKS5 header has room for a
  // single address, that of the device.
  net::dgram_addr_t a;
  a.outerDst = device;
  a.innerSrc = innerSrc;
  a.innerDst = {1, 1, 1, 1};
  // The last two values are the inner destination and the inner source port, in that order; on the
  // wire the source comes first, at byte 30.
  net::dgram_ports_t p{5457, 5457, innerDstSocks5, 0x2001};
  return net::BuildSocks5Datagram(a, p, std::vector<std::uint8_t>(n, 0xA5));
}

TEST(Socks5Datagram, RelayedLayoutAndTheLongestPayload) {
  const auto d = relayed(300);
  // 10 bytes of SOCKS5 header, 20 of IPv4, 8 of UDP and 300 of payload make 338.
  ASSERT_EQ(d.size(), 338u);
  // Two reserved bytes, fragment 0, address type 1 for IPv4, the device address and the port high
  // byte first: 5457 is 0x1551.
  EXPECT_EQ((std::vector<std::uint8_t>(d.begin(), d.begin() + 10)),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 10, 0, 0, 5, 0x15, 0x51}));
  EXPECT_EQ(d[10], 0x45);
  // The IPv4 total length leaves out the SOCKS5 header: 20 + 8 + 300 = 328. The UDP length at byte
  // 34 counts from its own header, 308.
  EXPECT_EQ(common::loadU16Be(d.data() + 12), 328);
  EXPECT_EQ(d[18], 255);
  EXPECT_EQ(d[19], 17);
  // A correct sum folds to all ones.
  EXPECT_EQ(net::InetChecksum(std::span<const std::uint8_t>(d.data() + 10, 20)), 0xFFFF) << "header checksum";
  EXPECT_EQ(common::loadU16Be(d.data() + 30), 0x2001);
  EXPECT_EQ(common::loadU16Be(d.data() + 32), 5121);
  EXPECT_EQ(common::loadU16Be(d.data() + 34), 308);
  // The UDP sum also covers the inner addresses, so they must be the ones given to the builder.
  EXPECT_EQ(net::UdpChecksum({1, 1, 7, 9}, {1, 1, 1, 1}, std::span<const std::uint8_t>(d.data() + 30, 308)), 0xFFFF);
  EXPECT_EQ(relayed(1014).size(), 1052u);
  EXPECT_TRUE(relayed(1015).empty()) << "a payload past 1014 bytes is not sent";
}

TEST(Socks5Datagram, HeaderDropsAndTheSourceRewrite) {
  // Each case spoils one byte of a valid datagram. The inner UDP length at 34 and 35 is 28, or
  // 0x001C, for 20 payload bytes: a high byte of 0x7F claims 32540 bytes, and a low byte of 7 is
  // less than the UDP header itself.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    Socks5Drop why;
  } cases[] = {
      {"reserved", 1, 1, Socks5Drop::Header},      {"fragment", 2, 1, Socks5Drop::Header},
      {"address type", 3, 3, Socks5Drop::AddressType}, {"byte 10", 10, 0x46, Socks5Drop::NotIpv4},
      {"inner UDP length", 34, 0x7F, Socks5Drop::InnerPastEnd}, {"inner UDP length below 8", 35, 7, Socks5Drop::InnerPastEnd},
  };
  for (const Case& c : cases) {
    auto d = relayed(20);
    if (c.at == 35) d[34] = 0;
    d[c.at] = c.value;
    Socks5Drop why;
    EXPECT_FALSE(net::ParseSocks5Datagram(d, why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
  Socks5Drop why;
  auto d = relayed(20);
  // 37 is one byte less than the three headers together, 10 + 20 + 8, so nothing inside can be
  // read yet.
  EXPECT_FALSE(net::ParseSocks5Datagram(std::span<const std::uint8_t>(d.data(), 37), why));
  EXPECT_EQ(why, Socks5Drop::Short);
  d.resize(50);  // the inner datagram says 20 bytes, 12 arrived
  EXPECT_FALSE(net::ParseSocks5Datagram(d, why));
  EXPECT_EQ(why, Socks5Drop::InnerPastEnd);
  const auto ok = net::ParseSocks5Datagram(relayed(20), why);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->payload.size(), 20u);
  // The parsed address comes from the SOCKS5 header and names the device; it is not the inner
  // source 1.1.7.9.
  EXPECT_EQ(ok->address, (Ip4{10, 0, 0, 5}));

  struct Rewrite {
    Ip4 src, internal, out;
  } rewrites[] = {
      {{1, 1, 7, 9}, {1, 2, 3, 4}, {1, 2, 7, 9}},
      {{1, 1, 7, 9}, {10, 20, 3, 4}, {10, 20, 7, 9}},
      {{1, 1, 7, 9}, {0, 0, 0, 0}, {1, 1, 7, 9}},
      {{5, 1, 7, 9}, {10, 20, 3, 4}, {5, 20, 7, 9}},
      {{5, 6, 7, 9}, {10, 20, 3, 4}, {5, 6, 7, 9}},
  };
  for (const auto& r : rewrites) EXPECT_EQ(net::Socks5RewriteSource(r.src, r.internal), r.out);
}

// ---- the handshake against a scripted proxy ----

TEST(Socks5Handshake, EachFailureTextAgainstAScriptedProxy) {
  using S = ScriptedSocks5Proxy::Stage;
  const S ok1 = ScriptedSocks5Proxy::greetingOk(), ok2 = ScriptedSocks5Proxy::authOk(),
          ok3 = ScriptedSocks5Proxy::associateOk(40000);
  // A closed connection and a silent one must give the same failure code; the silent one gets
  // there by running into a deadline.
  const S close{Act::Close, {}}, silent{Act::Silent, {}};
  // g, a and u script the proxy's answers to the greeting, the authentication and the association.
  // Once a stage fails the later ones are not reached, so they hold valid answers. Method 0 counts
  // as refused because the client insists on a user name and password, and an association reply
  // with status 0 is still refused if it is cut short or carries a domain name.
  struct Case {
    const char* what;
    S g, a, u;
    int failure;
  } cases[] = {
      {"greeting closed", close, ok2, ok3, net::kSocks5GreetingNoReply},
      {"greeting silent", silent, ok2, ok3, net::kSocks5GreetingNoReply},
      {"no authentication offered", {Act::Reply, {5, 0}}, ok2, ok3, net::kSocks5MethodRefused},
      {"methods refused", {Act::Reply, {5, 0xFF}}, ok2, ok3, net::kSocks5MethodRefused},
      {"authentication closed", ok1, close, ok3, net::kSocks5AuthNoReply},
      {"authentication silent", ok1, silent, ok3, net::kSocks5AuthNoReply},
      {"wrong password", ok1, {Act::Reply, {1, 1}}, ok3, net::kSocks5AuthRefused},
      {"association closed", ok1, ok2, close, net::kSocks5AssociateNoReply},
      {"association silent", ok1, ok2, silent, net::kSocks5AssociateNoReply},
      {"association refused", ok1, ok2, {Act::Reply, {5, 1, 0, 1, 0, 0, 0, 0, 0, 0}}, net::kSocks5AssociateRefused},
      {"association cut short", ok1, ok2, {Act::Reply, {5, 0, 0, 1, 127}}, net::kSocks5AssociateRefused},
      {"association with a domain name", ok1, ok2, {Act::Reply, {5, 0, 0, 3, 1, 'a', 0, 0, 0, 0}},
       net::kSocks5AssociateRefused},
      {"success", ok1, ok2, ok3, net::kSocks5Ok},
  };
  // Short deadlines keep the silent cases well inside the 3 second bound checked below.
  const net::Socks5Deadlines fast{300, 400};
  for (const Case& c : cases) {
    ScriptedSocks5Proxy proxy(c.g, c.a, c.u);
    int sock = -1;
    Ip4 relay{};
    std::uint16_t relayPort = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(net::Socks5Handshake({127, 0, 0, 1}, proxy.port(), "oper", "secret", -1, fast, sock, relay, relayPort),
              c.failure)
        << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << c.what;
    if (c.failure == net::kSocks5Ok) {
      // On success the control socket passes to the caller, who must close it. It has to stay open
      // as long as the relay is used, since a UDP association ends with its TCP connection.
      EXPECT_GE(sock, 0);
      EXPECT_EQ(relay, (Ip4{127, 0, 0, 1}));
      EXPECT_EQ(relayPort, 40000);
      EXPECT_EQ(proxy.user(), "oper");
      EXPECT_EQ(proxy.password(), "secret");
      ::close(sock);
    } else {
      // After a failure there is no socket for the caller to close.
      EXPECT_EQ(sock, -1) << c.what;
    }
  }
  // Nobody listening.
  std::uint16_t unused;
  {
    ScriptedSocks5Proxy gone(ok1, ok2, ok3);
    // The proxy lives just long enough to supply a port number; the end of the block destroys it,
    // so the next connect finds no listener.
    unused = gone.port();
  }
  int sock = -1;
  Ip4 relay{};
  std::uint16_t relayPort = 0;
  EXPECT_EQ(net::Socks5Handshake({127, 0, 0, 1}, unused, "u", "p", -1, fast, sock, relay, relayPort),
            net::kSocks5NoConnect);
  EXPECT_STREQ(net::Socks5FailureText(net::kSocks5AuthRefused), "Ошибка авторизации на сервере SOCKS5");
  EXPECT_STREQ(net::Socks5FailureText(net::kSocks5AssociateNoReply), "Cервер не ответил на запрос UDP ассоциации");
}

// ---- the link ----

class Socks5LinkTest : public Socks5Files {
 protected:
  void SetUp() override {
    // The base goes first: the temporary folder must be in place before the link can write to its
    // log.
    Socks5Files::SetUp();
    net::RegisterSocks5Link();
    net::Socks5Timing t;
    t.deadlines = {500, 800};
    t.askPeriodMs = 100;
    t.askGapMs = 10;
    net::Socks5SetTiming(t);
    net::Socks5LogRestart();
    net::NetStartOptions o;
    // Without the network threads, a record's state moves only when a test calls LinkManagerPass.
    // The handshake still runs in the background once a link is opened.
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    // The network code works on this very table, so the member must stay alive until NetStop.
    ASSERT_EQ(net::NetStart(table, o), 0);
    net::SetHostTransport(&net::NetSystemHostTransport());
    net::SetDeviceDirectory(&devices);
    net::SubscribeDeviceReplies();
    net::SubscribeNodeReplies();
  }
  void TearDown() override {
    // Stopping comes before the transport and the directory are detached, so nothing still running
    // can reach devices, which dies with the fixture.
    net::NetStop();
    net::SetHostTransport(nullptr);
    net::SetDeviceDirectory(nullptr);
    // The timing is shared by the whole process; without the reset, one test's deadlines would
    // carry over into the next.
    net::Socks5SetTiming({});
    Socks5Files::TearDown();
  }
  net::ConnectionRecord& addLink(std::uint16_t port) {
    net::ConnectionRecord r;
    r.kind = net::kLinkSocks5;
    r.enabled = 1;
    r.linkName = net::Socks5LinkName({127, 0, 0, 1}, port);
    net::Socks5SetRecordServer(r, {127, 0, 0, 1}, port);
    // The server block is stored under the link name before the connection is added; opening a
    // SOCKS5 record without one returns -3.
    net::Socks5SetServer(r.linkName, net::MakeSocks5Server("oper", "secret", {127, 0, 0, 1}, port));
    const int i = net::AddConnection(r);
    // Returns the entry in the live table, not the local r, so the caller sees the state change.
    return table.records[std::size_t(i)];
  }
  // Lets the link manager copy the link's state until it is `state` (false after 5 s).
  bool waitState(net::ConnectionRecord& r, std::uint8_t state) {
    for (int i = 0; i < 500; ++i) {
      net::LinkManagerPass();
      if (r.state == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Converts the log to UTF-8 so that the literals in the tests can be searched for directly.
  std::string log() {
    const auto b = readFile(path("socks5.log"));
    return common::cp1251ToUtf8(std::string(b.begin(), b.end()));
  }

  net::ConnectionTable table;
  HostFakeDirectory devices;
};

TEST_F(Socks5LinkTest, AssociatesRoutesAndReceivesThroughTheRelayOnly) {
  ScriptedSocks5Proxy proxy(ScriptedSocks5Proxy::greetingOk(), ScriptedSocks5Proxy::authOk(),
                            ScriptedSocks5Proxy::associateOk(40000));
  // Host and link are tied together by the proxy address and port, so both must use this proxy's
  // port.
  const int h = net::Socks5AddHost(host({10, 0, 0, 5}, {127, 0, 0, 1}, proxy.port()));
  net::ConnectionRecord& r = addLink(proxy.port());
  // Zero means only that the start was accepted; the association is complete when waitState sees
  // the open state.
  ASSERT_EQ(net::OpenConnection(r), 0);
  ASSERT_TRUE(waitState(r, net::kStateOpen));
  EXPECT_EQ(proxy.user(), "oper");
  EXPECT_EQ(proxy.password(), "secret");
  EXPECT_EQ(net::Socks5FindConnection({127, 0, 0, 1}, proxy.port()), r.linkName);
  const auto run = *net::Socks5GetHostRun(h);
  EXPECT_EQ(run.relay, (Ip4{127, 0, 0, 1}));
  EXPECT_EQ(run.relayPort, 40000);

  // The route meets the host without internal address: nothing is sent, an ASK is due.
  HostFakeDevice gw{{10, 20, 1, 1}, {10, 0, 0, 5}};
  // The target has no outer address of its own and can be reached only through the gateway, whose
  // outer address is the host's device address.
  HostFakeDevice target{{10, 20, 3, 7}, {}};
  gw.setRoute(2, 3, 5);
  devices.devices = {gw, target};
  const std::vector<std::uint8_t> payload = {1, 2, 3};
  EXPECT_EQ(net::SendToNode({10, 20, 3, 7}, 0x2001, payload), 0u);
  EXPECT_TRUE(net::Socks5GetHost(h)->flags & net::kSocks5HostAskDue);

  const Ip4 relay{127, 0, 0, 1};
  auto ask = relayed(0, 5457);
  {  // the ASK answer: 0x11 and the internal address
    net::dgram_addr_t a;
    a.outerDst = {10, 0, 0, 5};
    net::dgram_ports_t p{5457, 5457, 5457, 5457};
    // An answer needs five bytes, 0x11 and four octets. This one has three octets and must not set
    // an internal address.
    const std::vector<std::uint8_t> shortAnswer = {0x11, 10, 20, 5};
    EXPECT_EQ(net::Socks5HandleDatagram(net::BuildSocks5Datagram(a, p, shortAnswer), relay, 40000),
              Socks5Drop::ShortAsk);
    const std::vector<std::uint8_t> answer = {0x11, 10, 20, 5, 9};
    ask = net::BuildSocks5Datagram(a, p, answer);
  }
  // The same datagram is accepted further down. Here it is refused for its sender alone: both the
  // address and the port must be those the proxy named in its association reply.
  EXPECT_EQ(net::Socks5HandleDatagram(ask, relay, 40001), Socks5Drop::WrongSource) << "another port";
  EXPECT_EQ(net::Socks5HandleDatagram(ask, {127, 0, 0, 2}, 40000), Socks5Drop::WrongSource) << "another address";
  EXPECT_EQ(net::Socks5HandleDatagram(relayed(4, 5121, {10, 0, 0, 6}), relay, 40000), Socks5Drop::UnknownHost);
  // Accepting the answer stores the internal address and clears the ask-due flag, which opens the
  // route that gave 0 bytes before.
  EXPECT_EQ(net::Socks5HandleDatagram(ask, relay, 40000), Socks5Drop::None);
  EXPECT_EQ(net::Socks5GetHostRun(h)->internal, (Ip4{10, 20, 5, 9}));
  EXPECT_FALSE(net::Socks5GetHost(h)->flags & net::kSocks5HostAskDue);

  // Now the route is taken: outer to the gateway, inner 1.1.3.7 from 1.1.5.9.
  EXPECT_EQ(net::SendToNode({10, 20, 3, 7}, 0x2001, payload), 3u);
  EXPECT_EQ(net::LastRouteChoice().family, net::RouteFamily::Socks5);

  // The inner destination port picks the queue: 5121 goes to the device replies, 5377 to the node
  // replies, and 5170 is dropped. The call fills the queue before it returns, so the reply can be
  // popped at once.
  EXPECT_EQ(net::Socks5HandleDatagram(relayed(7, 5121), relay, 40000), Socks5Drop::None);
  auto rx = net::PopDeviceReply();
  ASSERT_TRUE(rx);
  EXPECT_EQ(rx->linkName, r.linkName);
  EXPECT_EQ(rx->data.size(), 7u);
  // The outer source is the device named in the SOCKS5 header, not the relay that delivered the
  // datagram.
  EXPECT_EQ(rx->outerSrc, (Ip4{10, 0, 0, 5}));
  EXPECT_EQ(rx->outerDst, (Ip4{0, 0, 0, 0}));
  EXPECT_EQ(rx->innerSrc, (Ip4{10, 20, 7, 9})) << "rewritten with the internal address";
  EXPECT_EQ(rx->innerSrcPort, 0x2001);
  EXPECT_EQ(rx->outerSrcPort, 5457);
  EXPECT_EQ(net::Socks5HandleDatagram(relayed(2, 5377), relay, 40000), Socks5Drop::None);
  rx = net::PopNodeReply();
  ASSERT_TRUE(rx);
  EXPECT_EQ(rx->innerSrc, (Ip4{1, 1, 7, 9})) << "node replies keep their source";
  EXPECT_EQ(net::Socks5HandleDatagram(relayed(2, 5170), relay, 40000), Socks5Drop::OtherPort);

  // The proxy ends the control connection: the association goes, and with it the link.
  proxy.dropConnections();
  ASSERT_TRUE(waitState(r, net::kStateClosed));
  EXPECT_NE(log().find("Сервер SOCKS5 закрыл соединение хоста 10.0.0.5"), std::string::npos) << log();
  // This datagram was accepted while the association stood. The host is still in the table, but
  // without an association the receive path no longer knows it.
  EXPECT_EQ(net::Socks5HandleDatagram(ask, relay, 40000), Socks5Drop::UnknownHost);
  // Closing a link that has already closed by itself still succeeds.
  EXPECT_EQ(net::CloseConnection(r), 0);
}

TEST_F(Socks5LinkTest, FailuresAndServersWithoutHostsEndInStateZero) {
  {
    ScriptedSocks5Proxy proxy(ScriptedSocks5Proxy::greetingOk(), {Act::Reply, {1, 1}}, {});
    // Two hosts behind one proxy would mean two handshakes; the connection count below shows that
    // the second is not tried.
    net::Socks5AddHost(host({10, 0, 0, 5}, {127, 0, 0, 1}, proxy.port()));
    net::Socks5AddHost(host({10, 0, 0, 6}, {127, 0, 0, 1}, proxy.port()));
    net::ConnectionRecord& r = addLink(proxy.port());
    ASSERT_EQ(net::OpenConnection(r), 0);
    // No manager pass has run since the open, so the state cannot have moved on, however quickly
    // the proxy answers.
    EXPECT_EQ(r.state, net::kStateOpening);
    EXPECT_EQ(net::OpenConnection(r), 0) << "already opening";
    ASSERT_TRUE(waitState(r, net::kStateClosed));
    EXPECT_NE(log().find("Ошибка авторизации на сервере SOCKS5"), std::string::npos);
    EXPECT_EQ(log().find("secret"), std::string::npos) << "never a password";
    EXPECT_EQ(proxy.connections(), 1) << "the first failure stops the handshakes of that server";
    EXPECT_EQ(net::CloseConnection(r), 0);
  }
  ScriptedSocks5Proxy idle(ScriptedSocks5Proxy::greetingOk(), ScriptedSocks5Proxy::authOk(),
                           ScriptedSocks5Proxy::associateOk(1));
  // The hosts added above point to the other proxy's port, so this server has none and no
  // handshake is even attempted.
  net::ConnectionRecord& empty = addLink(idle.port());
  ASSERT_EQ(net::OpenConnection(empty), 0);
  ASSERT_TRUE(waitState(empty, net::kStateClosed)) << "a server with no hosts never opens";
  EXPECT_EQ(idle.connections(), 0);

  net::ConnectionRecord noBlock;
  noBlock.kind = net::kLinkSocks5;
  noBlock.enabled = 1;
  noBlock.linkName = "SOCKS5 no block";
  net::ConnectionRecord& nb = table.records[std::size_t(net::AddConnection(noBlock))];
  EXPECT_EQ(net::OpenConnection(nb), -3);
  net::ConnectionRecord eth;
  eth.kind = net::kLinkEthernet;
  // Start and Stop are called directly here to check that they refuse a record of another kind.
  EXPECT_EQ(net::Socks5Start(eth), -1);
  EXPECT_EQ(net::Socks5Stop(eth), -1);
}

// A link whose handshake failed closes by itself; removing its connection then (or after a close) leaves no
// trace the receive path, the route or the lookup could meet.
TEST_F(Socks5LinkTest, RemovingALinkThatClosedByItselfLeavesNothingBehind) {
  for (const bool closeFirst : {false, true}) {
    ScriptedSocks5Proxy proxy(ScriptedSocks5Proxy::greetingOk(), {Act::Reply, {1, 1}}, {});
    net::Socks5AddHost(host({10, 0, 0, 5}, {127, 0, 0, 1}, proxy.port()));
    net::ConnectionRecord& r = addLink(proxy.port());
    // Copied because the removal takes away the entry r refers to, while the name is still needed
    // for that call.
    const std::string name = r.linkName;
    ASSERT_EQ(net::OpenConnection(r), 0);
    ASSERT_TRUE(waitState(r, net::kStateClosed));
    if (closeFirst) EXPECT_EQ(net::CloseConnection(r), 0);
    EXPECT_EQ(net::RemoveConnection(name), 1);
    EXPECT_EQ(net::Socks5FindConnection({127, 0, 0, 1}, proxy.port()), "");
    // The host record still exists at this point, so the drop comes from the missing association.
    EXPECT_EQ(net::Socks5HandleDatagram(relayed(4, 5121), {127, 0, 0, 1}, 40000), Socks5Drop::UnknownHost);
    // The next round adds the same device address with a new proxy port and must not find the old
    // host.
    net::Socks5ClearHosts();
  }
}

TEST_F(Socks5LinkTest, StopDuringASilentHandshakeReturnsAtOnce) {
  // Greeting and authentication succeed and the association request gets no answer, so the
  // handshake hangs in its last stage.
  ScriptedSocks5Proxy proxy(ScriptedSocks5Proxy::greetingOk(), ScriptedSocks5Proxy::authOk(), {Act::Silent, {}});
  net::Socks5Timing t;
  // Deadlines far above the 2 seconds allowed for the close, so the test passes only if the stop
  // interrupts the wait instead of sitting it out.
  t.deadlines = {5000, 15000};
  net::Socks5SetTiming(t);
  net::Socks5AddHost(host({10, 0, 0, 5}, {127, 0, 0, 1}, proxy.port()));
  net::ConnectionRecord& r = addLink(proxy.port());
  ASSERT_EQ(net::OpenConnection(r), 0);
  // Waits up to 2 seconds for the proxy to see the connection; the further 100 ms let the
  // handshake get through to the silent stage.
  for (int i = 0; i < 200 && proxy.connections() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(net::CloseConnection(r), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(r.state, net::kStateClosed);
  // The text belongs to the association timeout; finding it would mean the stop had been logged as
  // an unanswered request.
  EXPECT_EQ(log().find("UDP ассоциации"), std::string::npos) << "a stop is no failure";
}

}  // namespace
