// The SOCKS5 link against a real SOCKS5 server: Debian's danted with user name authentication, in the program's
// network namespace on a loopback port, relaying the tunnel to a gateway peer on UDP 5457 in a second namespace:
// a scripted echo peer, and the simulated network behind tools/sim_gateway as an operator would run it, polled
// and scanned through the relay.
// danted checks the system password database, so it runs in a mount namespace of its own over private copies
// of the password and shadow files with a test user; the machine stays unchanged. Skipped without root or
// without danted.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/DeviceRecord.h"
#include "net/NetworkScanner.h"
#include "net/ScanDriver.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/scan_log.h"
#include "net/send_to_node.h"
#include "net/socks5.h"
#include "support/netns.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

using common::DeviceRecord;
using net::Ip4;
using testsupport::runCommand;
using testsupport::runInNamespace;

constexpr const char* kDanted = "/usr/sbin/danted";
constexpr const char* kUser = "linkotest";
constexpr const char* kPassword = "Secret-42";
const Ip4 kProgramSide{10, 77, 0, 1};
const Ip4 kGateway{10, 77, 0, 2};
const Ip4 kInternal{10, 20, 5, 9};
const Ip4 kLoopback{127, 0, 0, 1};

std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

template <typename F>
bool waitForSocks5Dante(F done, int ms = 10000) {
  for (int i = 0; i < ms / 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

int udpSocket(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendTo(int fd, const std::vector<std::uint8_t>& d, const Ip4& ip, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  std::memcpy(&to.sin_addr, ip.data(), 4);
  ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The gateway behind the proxy: receives the inner IPv4/UDP datagram the relay forwards, answers an ASK with
// its internal address and echoes anything else back to inner port 5121 from the port it was sent to.
void gatewayPeer(std::atomic<bool>& stop, std::atomic<bool>& ready) {
  const int fd = udpSocket(net::kTunnelPort);
  if (fd < 0) return;
  ready = true;
  std::uint8_t b[2048];
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = ::recvfrom(fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 28 || b[0] != 0x45) continue;
    const Ip4 src{b[12], b[13], b[14], b[15]}, dst{b[16], b[17], b[18], b[19]};
    const std::uint16_t sport = common::loadU16Be(b + 20), dport = common::loadU16Be(b + 22);
    const std::vector<std::uint8_t> payload(b + 28, b + n);
    net::dgram_addr_t a;
    net::dgram_ports_t ports{net::kTunnelPort, net::kTunnelPort, sport, dport};
    std::vector<std::uint8_t> answer = payload;
    if (dport == net::kTunnelPort && !payload.empty() && payload[0] == net::kSocks5Ask) {
      answer = {net::kSocks5AskAnswer, kInternal[0], kInternal[1], kInternal[2], kInternal[3]};
      a.innerSrc = Ip4{1, 1, 1, 1};
      a.innerDst = src;
    } else {
      a.innerSrc = dst;
      a.innerDst = src;
    }
    auto relayed = net::BuildSocks5Datagram(a, ports, answer);
    relayed.erase(relayed.begin(), relayed.begin() + 10);  // the relay sends the inner datagram alone
    ::sendto(fd, relayed.data(), relayed.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  }
  ::close(fd);
}

class Socks5DanteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "real SOCKS5 server test skipped: needs root (namespaces, danted)";
    if (::access(kDanted, X_OK) != 0)
      GTEST_SKIP() << "real SOCKS5 server test skipped: " << kDanted << " not installed (Debian dante-server)";
    ASSERT_TRUE(dir.isValid());
    std::string why;
    if (!pair.setUp("10.77.0.1/24", "02:00:00:77:00:01", "02:00:00:77:00:02", why))
      GTEST_SKIP() << "real SOCKS5 server test skipped: " << why;
    ASSERT_TRUE(runCommand("ip -n " + pair.nsB() + " addr add 10.77.0.2/24 dev " + pair.ifB()));
    ASSERT_TRUE(runCommand("ip -n " + pair.nsB() + " link set lo up"));
  }
  void TearDown() override {
    if (gatewayPid > 0) ::kill(gatewayPid, SIGTERM);
    stopDanted();
  }

  std::string file(const char* name) const { return dir.filePath(name).toStdString(); }

  // danted on 127.0.0.1:`port` in the program's namespace, over private password files.
  void startDanted(std::uint16_t port) {
    std::string hash;
    ASSERT_TRUE(runCommand(std::string("openssl passwd -6 ") + kPassword, &hash));
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    {
      std::ofstream pw(file("passwd"));
      pw << readText("/etc/passwd") << kUser << ":x:4242:4242::/nonexistent:/usr/sbin/nologin\n";
      std::ofstream sh(file("shadow"));
      sh << readText("/etc/shadow") << kUser << ":" << hash << ":19000:0:99999:7:::\n";
    }
    ::chmod(file("shadow").c_str(), 0600);
    std::ofstream conf(file("danted.conf"));
    conf << "logoutput: " << file("danted.log") << "\n"
         << "internal: 127.0.0.1 port = " << port << "\n"
         << "external: 10.77.0.1\n"
         << "socksmethod: username\n"
         << "clientmethod: none\n"
         << "user.privileged: root\n"
         << "user.unprivileged: nobody\n"
         << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
         << "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 command: udpassociate udpreply }\n";
    conf.close();
    std::string out;
    ASSERT_TRUE(runCommand("ip netns exec " + pair.nsA() + " " + kDanted + " -V -f " + file("danted.conf"), &out)) << out;
    const std::string cmd = "ip netns exec " + pair.nsA() + " unshare -m sh -c 'mount --bind " + file("passwd") +
                            " /etc/passwd && mount --bind " + file("shadow") + " /etc/shadow && exec " + kDanted +
                            " -f " + file("danted.conf") + " -p " + file("danted.pid") + "' >" +
                            file("danted.out") + " 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(waitForSocks5Dante([&] {
      std::ifstream p(file("danted.pid"));
      return bool(p >> dantedPid) && dantedPid > 0;
    })) << readText(file("danted.out"));
  }
  // Ends danted: its main process and its children (an io child keeps serving its sessions when only the main
  // process ends).
  void stopDanted() {
    if (dantedPid <= 0) return;
    std::string children;
    runCommand("pgrep -P " + std::to_string(dantedPid), &children);
    ::kill(dantedPid, SIGTERM);
    std::istringstream in(children);
    for (long c; in >> c;)
      if (c > 1) ::kill(pid_t(c), SIGTERM);
    dantedPid = 0;
  }

  // The generated sample network behind tools/sim_gateway in the gateway's namespace, danted on `port`; `board`
  // is the board whose "SIM" port the gateway serves (the first with an address).
  void startSimGateway(std::uint16_t port) {
    const std::string gateway = std::string(LINKO_TEST_BINARY_DIR) + "/sim_gateway";
    if (::access(gateway.c_str(), X_OK) != 0) GTEST_SKIP() << gateway << " not built";
    simNet = app::makeSimNetwork(app::SimNetworkLayout{});
    const std::string folder = file("simnet");
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(simNet, folder, &error)) << error;
    for (const auto& d : simNet.table.devices)
      if (!board && d.root && d.ip != common::Addr4{}) board = &d;
    ASSERT_TRUE(board);
    startDanted(port);
    const std::string cmd = "ip netns exec " + pair.nsB() + " " + gateway + " " + folder + " 10.77.0.2 >" +
                            file("gateway.out") + " 2>&1 & echo $! >" + file("gateway.pid");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(waitForSocks5Dante([&] {
      std::ifstream p(file("gateway.pid"));
      return bool(p >> gatewayPid) && gatewayPid > 0 &&
             readText(file("gateway.out")).find("sim_gateway:") != std::string::npos;
    })) << readText(file("gateway.out"));
  }

  // The network system of the program's namespace with the SOCKS5 link to danted open and the gateway as its
  // one host, whose ASK has been answered. The destructor stops it all.
  struct SocksLinkRun {
    net::ConnectionTable table;  // the network system's table, in place while it runs
    net::ConnectionRecord rec;
    bool started = false;
    ~SocksLinkRun() {
      if (!started) return;
      net::NetStop();
      net::Socks5SetTiming({});
      net::Socks5ClearHosts();
      net::Socks5ClearServers();
    }
  };
  void openSocksLink(std::uint16_t port, SocksLinkRun& run) {
    net::RegisterSocks5Link();
    net::Socks5Timing timing;
    timing.askPeriodMs = 500;
    net::Socks5SetTiming(timing);
    net::Socks5SetFolder(dir.path().toStdString());
    net::Socks5LogRestart();
    net::Socks5ClearHosts();
    net::NetStartOptions o;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(run.table, o), 0);
    run.started = true;
    net::SubscribeDeviceReplies();
    net::ConnectionRecord& rec = run.rec;
    rec.kind = net::kLinkSocks5;
    rec.text = "dante";
    rec.linkName = net::Socks5LinkName(kLoopback, port);
    net::Socks5SetRecordServer(rec, kLoopback, port);
    net::Socks5SetServer(rec.linkName, net::MakeSocks5Server(kUser, kPassword, kLoopback, port));
    ASSERT_EQ(net::AddConnection(rec), 0);
    net::socks5_host_t h;
    h.name = "sim_gateway";
    h.deviceIp = kGateway;
    h.proxy = kLoopback;
    h.port = port;
    ASSERT_EQ(net::Socks5AddHost(h), 0);
    auto state = [&] {
      net::ConnectionLock lock;
      return net::FindConnection(rec.linkName)->state;
    };
    // The server may still be starting: a refused connect ends in state 0, so try again a few times.
    bool opened = false;
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
      {
        net::ConnectionLock lock;
        net::ConnectionRecord* r = net::FindConnection(rec.linkName);
        r->enabled = 1;
        ASSERT_EQ(net::OpenConnection(*r), 0);
      }
      waitForSocks5Dante([&] { return state() != net::kStateOpening; }, 20000);
      opened = state() == net::kStateOpen;
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(opened) << common::cp1251ToUtf8(readText(file("socks5.log")));
    // The simulated gateway answers the ASK with the program's address in its subnet.
    net::Socks5MarkAskDue(0);
    ASSERT_TRUE(waitForSocks5Dante([&] { return net::Socks5GetHostRun(0)->internal != Ip4{}; }))
        << readText(file("danted.log")) << readText(file("gateway.out"));
  }

  QTemporaryDir dir;
  testsupport::VethPair pair{"lks5d"};
  pid_t dantedPid = 0;
  pid_t gatewayPid = 0;
  app::SimNetworkFiles simNet;
  const app::SampleDevice* board = nullptr;
};

TEST_F(Socks5DanteTest, RelaysTheTunnelThroughDanteAndClosesWithIt) {
  const std::uint16_t port = 10800 + std::uint16_t(::getpid() % 1000);
  startDanted(port);
  std::atomic<bool> stopPeer{false}, peerReady{false};
  std::thread peer([&] { runInNamespace(pair.nsB(), [&] { gatewayPeer(stopPeer, peerReady); }); });
  struct PeerStop {
    std::atomic<bool>& stop;
    std::thread& t;
    ~PeerStop() {
      stop = true;
      t.join();
    }
  } peerStop{stopPeer, peer};
  ASSERT_TRUE(waitForSocks5Dante([&] { return peerReady.load(); }));

  bool ran = runInNamespace(pair.nsA(), [&] {
    SocksLinkRun run;
    openSocksLink(port, run);
    if (HasFatalFailure()) return;
    ASSERT_GE(net::TunnelSocket(), 0);
    const net::ConnectionRecord& rec = run.rec;
    const int hostIndex = 0;
    auto state = [&] {
      net::ConnectionLock lock;
      return net::FindConnection(rec.linkName)->state;
    };
    auto open = [&] {
      net::ConnectionLock lock;
      net::ConnectionRecord* r = net::FindConnection(rec.linkName);
      r->enabled = 1;
      return net::OpenConnection(*r);
    };
    auto log = [&] { return common::cp1251ToUtf8(readText(file("socks5.log"))); };

    // The ASK through the relay gave the internal address.
    EXPECT_EQ(net::Socks5GetHostRun(hostIndex)->internal, kInternal);

    // A request to a device behind the gateway and its reply.
    net::dgram_addr_t a;
    a.outerDst = kGateway;
    a.innerDst = {1, 1, 3, 7};
    a.innerSrc = {1, 1, 5, 9};
    net::dgram_ports_t p{net::kTunnelPort, net::kTunnelPort, 0x2001, net::kDeviceReplyPort};
    const std::vector<std::uint8_t> payload(300, 0x5A);
    EXPECT_EQ(net::SendDatagram(rec.linkName, a, p, payload), 0);
    net::RxPacketPtr rx;
    ASSERT_TRUE(waitForSocks5Dante([&] { return bool(rx = net::PopDeviceReply()); }));
    EXPECT_EQ(rx->linkName, rec.linkName);
    EXPECT_EQ(rx->data, payload);
    EXPECT_EQ(rx->outerSrc, kGateway);
    EXPECT_EQ(rx->innerSrc, (Ip4{10, 20, 3, 7})) << "the source rewritten with the internal address";
    EXPECT_EQ(rx->innerSrcPort, 0x2001);

    // A datagram to 5457 that does not come from the relay is dropped.
    const auto before = net::Socks5GetCounters();
    const int spoof = udpSocket(0);
    net::dgram_addr_t sa;
    sa.outerDst = kGateway;
    const std::vector<std::uint8_t> fake = {net::kSocks5AskAnswer, 9, 9, 9, 9};
    sendTo(spoof, net::BuildSocks5Datagram(sa, {5457, 5457, 5457, 5457}, fake), kLoopback, net::kTunnelPort);
    EXPECT_TRUE(waitForSocks5Dante([&] { return net::Socks5GetCounters().dropped > before.dropped; }));
    EXPECT_EQ(net::Socks5GetCounters().lastDrop, net::Socks5Drop::WrongSource);
    EXPECT_EQ(net::Socks5GetHostRun(hostIndex)->internal, kInternal);
    ::close(spoof);

    // A wrong password ends in state 0 with the server's refusal in socks5.log.
    {
      net::ConnectionLock lock;
      EXPECT_EQ(net::CloseConnection(*net::FindConnection(rec.linkName)), 0);
    }
    net::Socks5SetServer(rec.linkName, net::MakeSocks5Server(kUser, "wrong", kLoopback, port));
    ASSERT_EQ(open(), 0);
    EXPECT_TRUE(waitForSocks5Dante([&] { return state() == net::kStateClosed; }, 20000));
    EXPECT_NE(log().find("Ошибка авторизации на сервере SOCKS5"), std::string::npos) << log();
    EXPECT_EQ(log().find(kPassword), std::string::npos);

    // Open again, then stop the server: the link closes within one ASK pass.
    net::Socks5SetServer(rec.linkName, net::MakeSocks5Server(kUser, kPassword, kLoopback, port));
    ASSERT_EQ(open(), 0);
    ASSERT_TRUE(waitForSocks5Dante([&] { return state() == net::kStateOpen; }, 20000)) << log();
    stopDanted();
    EXPECT_TRUE(waitForSocks5Dante([&] { return state() == net::kStateClosed; }, 3000)) << log();
    EXPECT_NE(log().find("Сервер SOCKS5 закрыл соединение хоста 10.77.0.2"), std::string::npos) << log();

  });
  ASSERT_TRUE(ran) << "could not enter the program's namespace";
}

// The simulated network behind tools/sim_gateway in the gateway's namespace: the program learns its address
// by the ASK through the relay, and the gateway and a board behind it answer their identity and status
// requests (both in norm).
TEST_F(Socks5DanteTest, SimulatedNetworkBehindSimGatewayAnswersThroughDante) {
  const std::uint16_t port = 11800 + std::uint16_t(::getpid() % 1000);
  startSimGateway(port);
  if (IsSkipped() || HasFatalFailure()) return;
  // A board behind the gateway.
  const app::SampleDevice* behind = nullptr;
  for (const auto& d : simNet.table.devices)
    if (!behind && !d.root && d.type_code == 4 && d.group == board->group) behind = &d;
  ASSERT_TRUE(behind);

  bool ran = runInNamespace(pair.nsA(), [&] {
    SocksLinkRun run;
    openSocksLink(port, run);
    if (HasFatalFailure()) return;
    const net::ConnectionRecord& rec = run.rec;
    const Ip4 internal = net::Socks5GetHostRun(0)->internal;
    EXPECT_EQ(internal[0], board->net_address[0]);
    EXPECT_EQ(internal[1], board->net_address[1]);

    auto ask = [&](const common::Addr4& node, std::uint16_t service) {
      net::dgram_addr_t a;
      a.outerDst = kGateway;
      a.innerDst = {node[0], node[1], node[2], node[3]};
      a.innerSrc = internal;
      net::dgram_ports_t p{net::kTunnelPort, net::kTunnelPort, service, net::kDeviceReplyPort};
      net::RxPacketPtr rx;
      for (int attempt = 0; attempt < 5 && !rx; ++attempt) {
        EXPECT_EQ(net::SendDatagram(rec.linkName, a, p, {}), 0);
        waitForSocks5Dante([&] { return bool(rx = net::PopDeviceReply()); }, 2000);
      }
      return rx;
    };
    for (const app::SampleDevice* d : {board, behind}) {
      SCOPED_TRACE(d->name);
      net::RxPacketPtr id = ask(d->net_address, 0x2001);
      ASSERT_TRUE(id);
      EXPECT_EQ(id->linkName, rec.linkName);
      EXPECT_EQ(id->outerSrc, kGateway);
      EXPECT_EQ(id->innerSrc, (Ip4{d->net_address[0], d->net_address[1], d->net_address[2], d->net_address[3]}));
      ASSERT_GE(id->data.size(), 2u);
      EXPECT_EQ(id->data[1], d->type_code);
      net::RxPacketPtr st = ask(d->net_address, 0x2002);
      ASSERT_TRUE(st);
      ASSERT_FALSE(st->data.empty());
      EXPECT_EQ(st->data[0], 0) << "in norm";
    }
  });
  ASSERT_TRUE(ran) << "could not enter the program's namespace";
}

// The scanner over the SOCKS5 link: the root scan asks the SOCKS5 host behind the server (the gateway) as a
// remote root, its Ethernet configuration through the relay, and the node scan of that root finds the boards
// behind its ports; every node found keeps the SOCKS5 link as its root link and the gateway as its root.
TEST_F(Socks5DanteTest, ScannerFindsTheGatewayAndItsBoardsThroughDante) {
  const std::uint16_t port = 12800 + std::uint16_t(::getpid() % 1000);
  startSimGateway(port);
  if (IsSkipped() || HasFatalFailure()) return;
  const DeviceRecord* saved = nullptr;  // the board's record as a scan of the wiring gives it
  for (const auto& d : simNet.scanned)
    if (d.reported_address == board->net_address) saved = &d;
  ASSERT_TRUE(saved);

  bool ran = runInNamespace(pair.nsA(), [&] {
    SocksLinkRun run;
    openSocksLink(port, run);
    if (HasFatalFailure()) return;
    // A SOCKS5 record has no address of its own: with NAT off every address counts as local while it is open,
    // and the SOCKS5 hosts are asked only with NAT on.
    net::SetKnetUseNat(true);
    struct NatOff {
      ~NatOff() { net::SetKnetUseNat(false); }
    } natOff;
    net::NetworkScanner& scanner = net::networkScanner();
    scanner.clearResults();
    ASSERT_EQ(scanner.ScanStart(), 0);
    struct ScanStop {
      net::NetworkScanner& s;
      ~ScanStop() {
        s.ScanStop();
        s.clearResults();
      }
    } scanStop{scanner};
    net::scanLog().setFolder(dir.path().toStdString());
    net::ScanDriverHooks hooks;
    hooks.settings = [] { return net::ScanSettings{2, 26}; };
    net::ScanDriver driver(scanner, hooks);

    ASSERT_EQ(driver.ScanRootNodes(), 0) << readText(dir.filePath("knet_scan_log.000").toStdString());
    const DeviceRecord* root = nullptr;
    for (const DeviceRecord* r = scanner.results()->first; r; r = r->next)
      if (r->reported_address == board->net_address) root = r;
    ASSERT_NE(root, nullptr) << readText(dir.filePath("knet_scan_log.000").toStdString());
    EXPECT_EQ(root->root_ip, kGateway);
    EXPECT_EQ(root->route_len, 0);
    EXPECT_EQ(root->via_lan, 1);
    EXPECT_EQ(root->eth_known, 1);
    EXPECT_EQ(root->ip, saved->ip);  // from its Ethernet configuration
    EXPECT_EQ(root->netmask, saved->netmask);
    EXPECT_EQ(root->type_code, saved->type_code);
    EXPECT_EQ(root->port_count, saved->port_count);
    EXPECT_EQ(root->ports, saved->ports);
    EXPECT_EQ(scanner.rootLinkOf(root), run.rec.linkName);

    const int roots = common::NodeListCount(scanner.results());
    ASSERT_EQ(driver.ScanOneNode(root->node_id), 0) << readText(dir.filePath("knet_scan_log.000").toStdString());
    EXPECT_GT(common::NodeListCount(scanner.results()), roots);
    int behind = 0;
    for (const DeviceRecord* r = scanner.results()->first; r; r = r->next) {
      EXPECT_EQ(scanner.rootLinkOf(r), run.rec.linkName);
      EXPECT_EQ(r->root_ip, kGateway);
      if (r->route_len == 1 && r->route[0] != 1) {
        ++behind;
        // Its record as the generator's scan of the wiring gives it.
        for (const auto& d : simNet.scanned)
          if (d.reported_address == r->reported_address) {
            EXPECT_EQ(r->type_code, d.type_code);
            EXPECT_EQ(r->arrival_port, d.arrival_port);
          }
      }
    }
    EXPECT_GT(behind, 0);
  });
  ASSERT_TRUE(ran) << "could not enter the program's namespace";
}

}  // namespace
