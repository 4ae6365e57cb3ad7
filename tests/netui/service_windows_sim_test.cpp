// The remote file browser and the remote shell against a simulated device: folders listed and walked, files
// saved byte for byte into a PC folder (and nothing left by a cancelled save), and a command's output line by line.
// The browser's transfer goes through its binding: opened for another device, or the profile's session closed,
// nothing more reaches the device it was opened for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <random>

#include "app/session/device_binding.h"
#include "common/file_util.h"
#include "net/fftp_engine.h"
#include "netui/Twnd_rsh.h"
#include "netui/TfrmNMfftp.h"
#include "netui/TwndNmFs.h"
#include "support/sim_fftp_services.h"
#include "support/sim_fixture.h"

using namespace net;
using namespace net::sim;
using simtest::SimProgram;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kServiceWindowsSimIni = simtest::kSimServicesIniHead;
const Ip4 kHost{1, 1, 2, 1};

using SimServices = simtest::SimFftpServices;

Bytes pattern(std::size_t n, unsigned seed) { return simtest::patternBytes(n, seed); }

class ServiceWindowsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("svc_windows_" + std::to_string(::getpid()));
    fs::remove_all(root);
    files = root / "Simulate" / "Files" / "host";
    pc = root / "pc";
    fs::create_directories(files / "sub");
    fs::create_directories(pc);
    a = pattern(1500, 1);
    b = pattern(40000, 2);
    big = pattern(200000, 3);
    common::writeFileAtomic((files / "a.txt").string(), a);
    common::writeFileAtomic((files / "b.bin").string(), b);
    common::writeFileAtomic((files / "sub" / "big.bin").string(), big);
    ASSERT_TRUE(net.start(kServiceWindowsSimIni.c_str()));
    net.sim.setProfileFolder(root.string());
    net.helloAndAsk();
  }
  void TearDown() override { fs::remove_all(root); }

  // Ticks the simulator and hands the device's replies on port `port` to the window, with the engine's 200 ms
  // timer, while `busy` holds (at most `ticks` simulator ticks).
  template <class Busy>
  void pump(app::TNetDevice& w, std::uint16_t port, Busy busy, int ticks = 300000) {
    for (int t = 0; t < ticks && busy(); ++t) {
      net.tick();
      auto got = std::move(net.received);
      net.received.clear();
      for (const auto& d : got)
        if (d.srcPort == port) {
          w.LastPacketLength = std::uint32_t(d.payload.size());
          w.HandlePacket(d.payload.data(), port, d.src.data());
        }
      if (t % 20 == 19 && svc.enabled && svc.tick) svc.tick();
    }
  }
  void pumpBrowser(netui::TwndNmFs& w) {
    pump(w, kFftpPort, [&] { return w.mode() != 0 || w.engine().timer; });
  }
  std::vector<std::string> shown(netui::TwndNmFs& w) {
    std::vector<std::string> out;
    auto* lv = w.findChild<QTreeWidget*>("lv1");
    for (int i = 0; i < lv->topLevelItemCount(); ++i) out.push_back(lv->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  void select(netui::TwndNmFs& w, std::initializer_list<const char*> captions) {
    auto* lv = w.findChild<QTreeWidget*>("lv1");
    lv->clearSelection();
    for (const char* c : captions)
      for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (lv->topLevelItem(i)->text(0) == QString::fromUtf8(c)) {
          lv->topLevelItem(i)->setSelected(true);
          lv->setCurrentItem(lv->topLevelItem(i), 0, QItemSelectionModel::Select);
        }
  }

  fs::path root, files, pc;
  Bytes a, b, big;
  SimProgram net;
  SimServices svc{net};
};

TEST_F(ServiceWindowsSim, BrowserListsWalksAndSavesFiles) {
  netui::TwndNmFs w;
  QStringList errors, infos;
  w.showError = [&](const QString&, const QString& t) { errors << t; };
  w.showInfo = [&](const QString&, const QString& t) { infos << t; };
  w.chooseFolder = [&](const QString&) { return QString::fromStdString(pc.string()); };
  w.engine().services = &svc;
  w.setDeviceAddress(kHost);
  w.show();  // lists "\*.*"
  pumpBrowser(w);
  EXPECT_EQ(w.currentPath(), "\\");
  EXPECT_EQ(shown(w), (std::vector<std::string>{"[sub]", "a.txt", "b.bin"}));

  select(w, {"[sub]"});
  w.lv1DblClick();
  pumpBrowser(w);
  EXPECT_EQ(w.currentPath(), "\\sub\\");
  EXPECT_EQ(shown(w), (std::vector<std::string>{"[..]", "big.bin"}));
  select(w, {"[..]"});
  w.lv1DblClick();
  pumpBrowser(w);
  EXPECT_EQ(w.currentPath(), "\\");

  // Two files with one flow, into the PC folder, byte for byte; no temporary file stays.
  w.findChild<QSpinBox*>("udNumFlow")->setValue(1);
  select(w, {"a.txt", "b.bin"});
  w.mniSaveAsClick();
  EXPECT_EQ(w.mode(), 2);
  pumpBrowser(w);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  // The save says where it wrote which files.
  EXPECT_EQ(infos, QStringList{QStringLiteral(" Файлы сохранены в каталог %1: a.txt, b.bin ")
                                   .arg(QString::fromStdString(pc.string()))});
  EXPECT_EQ(common::readWholeFile((pc / "a.txt").string()), a);
  EXPECT_EQ(common::readWholeFile((pc / "b.bin").string()), b);
  EXPECT_EQ(std::distance(fs::directory_iterator(pc), fs::directory_iterator{}), 2);

  // A save cancelled half way leaves no file at all.
  select(w, {"[sub]"});
  w.lv1DblClick();
  pumpBrowser(w);
  select(w, {"big.bin"});
  w.mniSaveAsClick();
  int blocks = 0;
  pump(w, kFftpPort, [&] { return ++blocks < 3000; });
  ASSERT_GT(w.engine().done_bytes, 0u);
  w.btn1Click();
  EXPECT_EQ(w.mode(), 0);
  EXPECT_EQ(infos.size(), 1);  // nothing said saved
  EXPECT_FALSE(fs::exists(pc / "big.bin"));
  EXPECT_EQ(std::distance(fs::directory_iterator(pc), fs::directory_iterator{}), 2);
}

TEST_F(ServiceWindowsSim, BrowserRefusesNamesThatWouldLeaveTheFolder) {
  common::writeFileAtomic((files / "bad\x01name").string(), std::string("x"));
  netui::TwndNmFs w;
  QStringList errors;
  w.showError = [&](const QString&, const QString& t) { errors << t; };
  bool asked = false;
  w.chooseFolder = [&](const QString&) {
    asked = true;
    return QString::fromStdString(pc.string());
  };
  w.engine().services = &svc;
  w.setDeviceAddress(kHost);
  w.show();
  pumpBrowser(w);
  select(w, {"bad\x01name", "a.txt"});
  w.mniSaveAsClick();
  EXPECT_FALSE(asked);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QString::fromUtf8("bad\x01name"))) << errors[0].toStdString();
  EXPECT_TRUE(fs::is_empty(pc));
}

TEST_F(ServiceWindowsSim, ShellShowsACommandsOutputLineByLine) {
  netui::Twnd_rsh w;
  std::vector<Bytes> sent;
  w.send = [&](const app::Addr4& dst, std::uint16_t port, std::span<const std::uint8_t> d) {
    sent.emplace_back(d.begin(), d.end());
    net.send(dst, port, d);
  };
  w.setDeviceAddress(kHost);
  w.show();
  auto* cmd = w.findChild<QComboBox*>("cbbCmd");
  // Empty user and password: 8 bytes for a two-letter command; the device refuses the account.
  cmd->setEditText("ls");
  w.btnSubmitClick();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 8u);
  pump(w, kRemoteShellPort, [] { return true; }, 50);
  EXPECT_EQ(w.lines(), (QStringList{"", "", "Ошибка прав доступа"}));

  w.findChild<QLineEdit*>("edtUser")->setText("admin");
  w.findChild<QLineEdit*>("edtPasswd")->setText("secret");
  cmd->setEditText("seq 120");
  w.btnSubmitClick();
  pump(w, kRemoteShellPort, [] { return true; }, 300);
  const QStringList lines = w.lines();
  const int at = int(lines.indexOf("seq 120"));
  ASSERT_GE(at, 0);
  ASSERT_EQ(lines.size(), at + 1 + 121);
  for (int i = 1; i <= 120; ++i) EXPECT_EQ(lines[at + i], QString::number(i));
  EXPECT_EQ(w.transferMode(), 2u);  // output longer than 255 bytes: long acknowledgements
  EXPECT_EQ(w.receivedCount(), 3u * 9 + 4u * 90 + 5u * 21);

  cmd->setEditText("frobnicate");
  w.btnSubmitClick();
  w.btnSubmitClick();  // the same command twice is kept once in the history
  pump(w, kRemoteShellPort, [] { return true; }, 100);
  EXPECT_TRUE(w.lines().endsWith(": команда не найдена"));
  EXPECT_EQ(w.history(), (QStringList{"ls", "seq 120", "frobnicate"}));
  // The password is shown as stars only and never lands in the output.
  EXPECT_EQ(w.findChild<QLineEdit*>("edtPasswd")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(w.lines().join("\n").contains("secret"));
}

// The browser as the device menu opens it (its caption, then the device): the listing of device A is under
// way, unanswered, when the menu opens it for device B. The listing goes to B under B's caption and is resent
// to B only; the profile's session closing closes the window and ends the transfer, nothing resent.
TEST(ServiceWindowsBinding, BrowserListingFollowsItsDeviceAndEndsWithTheProfile) {
  struct Frame {
    Ip4 to;
    std::uint16_t port;
  };
  std::vector<Frame> sent;
  app::bindings().setSink([&](const common::Addr4& to, std::uint16_t port, std::span<const std::uint8_t> d,
                              const app::DeviceBinding&) {
    sent.push_back({to, port});
    return std::uint32_t(d.size());
  });
  const auto sentTo = [&](const Ip4& to) {
    return std::count_if(sent.begin(), sent.end(), [&](const Frame& f) { return f.to == to && f.port == kFftpPort; });
  };
  netui::TwndNmFs w;
  QStringList errors;
  w.showError = [&](const QString&, const QString& t) { errors << t; };
  w.findChild<QSpinBox*>("udTout")->setValue(1);  // resent after a second without an answer
  const auto openFor = [&](const Ip4& address, const char* name) {
    common::DeviceRecord r;
    r.net_address = address;
    r.setName(name);
    w.setWindowTitle(QStringLiteral("Файловая система: ") + QString::fromLatin1(name));  // the menu's caption
    w.openForDevice(r);
  };
  const Ip4 a{1, 1, 2, 2}, b{1, 1, 2, 3};
  openFor(a, "A");
  ASSERT_TRUE(w.isVisible());
  ASSERT_EQ(w.mode(), 1);
  EXPECT_GE(sentTo(a), 1);  // the listing request, through the window's binding

  openFor(b, "B");
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Файловая система: B"));
  EXPECT_GE(sentTo(b), 1);
  sent.clear();
  // B's request is resent when its time is up; A has nothing sent meanwhile.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sentTo(b) >= 1; }, 10000));
  EXPECT_EQ(sentTo(a), 0);

  app::bindings().endAll(app::BindingEnd::ProfileClosed);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.mode(), 0);
  EXPECT_FALSE(w.engine().timer);  // no resend to come
  sent.clear();
  // The window's binding has ended: even a transfer started on it sends nothing.
  w.NmFsStartTransfer("\\");
  EXPECT_TRUE(sent.empty());
  FftpStop(w.engine());
  app::bindings().setSink({});
}

// The transfer window that the dispatcher archives and the gateway configuration use: its engine sends through
// the window's binding, so that once the binding ends (here the profile's close) no request reaches the device.
TEST(ServiceWindowsBinding, TransferWindowSendsThroughItsBindingAndNothingOnceItEnds) {
  std::vector<Ip4> sent;
  std::vector<QObject*> by;
  app::bindings().setSink([&](const common::Addr4& to, std::uint16_t, std::span<const std::uint8_t> d,
                              const app::DeviceBinding& b) {
    sent.push_back(to);
    by.push_back(b.holder());
    return std::uint32_t(d.size());
  });
  const Ip4 a{1, 1, 2, 2};
  netui::TfrmNMfftp w;
  netui::fftp_setup_t setup;
  setup.caption = QStringLiteral("Чтение конфигурации");
  setup.params.destination = a;
  setup.params.timeout = 1;
  ASSERT_EQ(netui::NmFftpSetup(w, setup), 0);
  const auto noData = [](void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t) {
    return std::uint32_t(0);
  };
  ASSERT_GE(FftpAddJob(w.engine, 1, "cfg.bin", 0, noData, nullptr, net::kFftpRead), 0);
  w.show();
  ASSERT_FALSE(sent.empty()) << "the first request, through the window's binding";
  EXPECT_EQ(sent.front(), a);
  EXPECT_EQ(by.front(), &w);
  app::bindings().endAll(app::BindingEnd::ProfileClosed);
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.engine.timer);  // no resend to come
  // The window's binding has ended: a transfer started on it again sends nothing.
  sent.clear();
  FftpStart(w.engine);
  EXPECT_TRUE(sent.empty());
  FftpStop(w.engine);
  app::bindings().setSink({});
}

}  // namespace
