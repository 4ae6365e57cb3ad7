// The gateway against its simulated device: state, link table and status on the service port, and the whole
// configuration read, edit, write with the apply command and read again over the real file-transfer engine.
#include <gtest/gtest.h>

#include <QPointer>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHeaderView>
#include <QLineSeries>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include "devices/common/device_send.h"
#include "devices/common/device_dialogs.h"
#include "devices/e1_block/Tfrm_QY51_APPLY_FORM.h"
#include "devices/tdm_gateway/TwndHN45_config.h"
#include "devices/tdm_gateway/TwndHN45_main.h"
#include "devices/tdm_gateway/TwndHN45_recvcfg.h"
#include "devices/tdm_gateway/gw_cfg_frames.h"
#include "devices/tdm_gateway/gw_stats_windows.h"
#include "devices/tdm_gateway/gw_block_transfer.h"
#include "devices/tdm_gateway/gw_engine_transfer.h"
#include "devices/tdm_gateway/gw_state_codec.h"
#include "support/sim_fftp_services.h"
#include "app/session/device_binding.h"
#include "support/modal_end.h"
#include "app/main/startup_windows.h"
#include "app/session/fftp_session_services.h"
#include "net/fftp_engine.h"
#include "netui/TfrmNMfftp.h"
#include <QApplication>
#include <QTest>
#include <algorithm>

using namespace devices::gw;
namespace fs = std::filesystem;

namespace {

const char* kGwSimIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 gw
  PORT 65 old
  PORT 66 bad
DEVICE gw ID 0x24 HARD 0x1 SOFT 0x103
  PORT 1 host
DEVICE old ID 0x24 HARD 0x1 SOFT 0x102
  PORT 1 host
DEVICE bad ID 0x24 HARD 0x1 SOFT 0x102 APPLY_REFUSE
  PORT 1 host
)";
const net::Ip4 kGwSimDevice{1, 1, 2, 2}, kGwSimOld{1, 1, 2, 3}, kGwSimRefusing{1, 1, 2, 4};

// Shows the editor; its read on opening, which runs from the event loop, runs here.
void showAndRead(TwndHN45_config& w) {
  w.show();
  QCoreApplication::sendPostedEvents(&w, QEvent::MetaCall);
}

struct GwSim : ::testing::Test {
  fs::path root;
  simtest::SimProgram net;
  simtest::SimFftpServices svc{net};
  GwTransferState st;
  std::vector<std::string> errors;
  GwTransferHost host{{}, {}, [] { return true; },
                      [this](const std::string& t, const std::string&) { errors.push_back(t); }, {}};

  void SetUp() override {
    root = fs::temp_directory_path() / ("gw_sim_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The device's stamped default files, one link in them.
    GwModel m;
    m.setDefaults();
    m.linkAt(0)[link::kState] = link::kStateOn;
    common::storeU16Le(m.linkAt(0) + link::kId, 2000);
    common::storeU32Le(m.linkAt(0) + link::kTsMask, 0xFFFE);
    const GwWire w = gwToWire(m, kTypeHN45);
    for (const char* dev : {"gw", "old", "bad"}) {
      fs::create_directories(root / "Simulate" / "Files" / dev);
      for (int f = 1; f <= 6; ++f)
        common::writeFileAtomic((root / "Simulate" / "Files" / dev / std::to_string(f)).string(), w.file(f));
    }
    ASSERT_TRUE(net.start(kGwSimIni, [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kGwSimDevice;
      c.devices[2].nodeAddr = kGwSimOld;
      c.devices[3].nodeAddr = kGwSimRefusing;
    }));
    net.sim.setProfileFolder(root.string());
    net.helloAndAsk();
  }
  void TearDown() override { fs::remove_all(root); }

  GwTransferResult transfer(GwModel& model, bool write) {
    net::fftp_engine_t e;
    e.services = &svc;
    GwFftpEngine engine(e, kGwSimDevice, [&] {
      if (net::FftpStart(e) != 0) return 3;
      return simtest::runFftpOverSim(e, net, svc) == net::kFftpDone ? 1 : 3;
    }, [&](const std::string&, const std::string&, net::fftp_params_t& p) { net::FftpInit(e, p); });
    return write ? gwEngineWrite(model, kTypeHN45, st, engine, host) : gwEngineRead(model, kTypeHN45, st, engine, host);
  }
};

TEST_F(GwSim, StateTableAndStatusOfTheSimulatedDevice) {
  GwStatePoll poll(kTypeHN45, 259);
  for (int i = 0; i < 40 && poll.phase() != GwStatePoll::kStatus; ++i)
    for (const auto& q : poll.tick())
      if (auto r = net.request(kGwSimDevice, kPortHN45, q)) poll.handle(*r);
  ASSERT_TRUE(poll.haveState());
  EXPECT_EQ(poll.storedCounter(), 1);
  EXPECT_EQ(poll.linkCount(), 1u);
  EXPECT_EQ(common::loadU16Le(&poll.link(0)[link::kId]), 2000);
  EXPECT_EQ(common::loadU32Le(&poll.link(0)[link::kTsMask]), 0xFFFEu);
  for (int i = 0; i < 3; ++i)
    for (const auto& q : poll.tick())
      if (auto r = net.request(kGwSimDevice, kPortHN45, q)) poll.handle(*r);
  EXPECT_EQ(poll.status(0).state, 5);
  EXPECT_EQ(poll.activeLinks(), 1);
  EXPECT_FALSE(poll.transportAlarm());
  EXPECT_EQ(poll.state().portLinkMask(), 0x0600000Fu);
}

TEST_F(GwSim, ReadEditWriteWithApplyAndReadBack) {
  GwModel model;
  model.setDefaults();
  ASSERT_EQ(transfer(model, false), GwTransferResult::Done);
  EXPECT_EQ(common::loadU16Le(model.linkAt(0) + link::kId), 2000);
  net.runSeconds(2);  // the device has looked at its link table
  // One more link; the rest stays.
  std::uint8_t* r = model.linkAt(1);
  r[link::kState] = link::kStateOn;
  r[link::kType] = link::kSatop;
  r[link::kIface] = 1;
  common::storeU16Le(r + link::kId, 2001);
  common::storeU32Le(r + link::kTsMask, 0xFFFFFFFF);
  ASSERT_EQ(transfer(model, true), GwTransferResult::Done);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(st.unchangedMask(), kUnchangedFile5 | kUnchangedFile4 | kUnchangedFile2 | kUnchangedFile3);

  GwModel again;
  again.setDefaults();
  ASSERT_EQ(transfer(again, false), GwTransferResult::Done);
  EXPECT_EQ(common::loadU16Le(again.linkAt(1) + link::kId), 2001);
  EXPECT_EQ(common::loadU16Le(again.linkAt(1) + link::kPacketSize), 965);
  EXPECT_EQ(again, model);

  // The device's counter moved with the new link table.
  GwStatePoll poll(kTypeHN45, 259);
  if (auto s = net.request(kGwSimDevice, kPortHN45, poll.tick().front())) poll.handle(*s);
  EXPECT_EQ(poll.storedCounter(), 2);
  EXPECT_EQ(poll.linkCount(), 2u);
}

TEST_F(GwSim, OlderFirmwareSpeaksTheBlockProtocol) {
  GwModel m;
  m.setDefaults();
  GwWire wire = gwToWire(m, kTypeHN45);
  GwBlockTransfer t(wire, kTypeHN45, {[&](std::span<const std::uint8_t> d) { net.send(kGwSimOld, kPortHN45, d); },
                                      [] { return true; }, [] {}, {}});
  t.start(false);
  for (int i = 0; i < 100000 && t.result() == GwBlockTransfer::kRunning; ++i) {
    net.tick();
    auto got = net.received;
    net.received.clear();
    for (const auto& d : got)
      if (d.src == kGwSimOld && d.srcPort == kPortHN45) t.handleReply(d.payload);
    if (i % 100 == 99) t.tick();
  }
  ASSERT_EQ(t.result(), GwBlockTransfer::kDone);
  const auto onDisk = common::readWholeFile((root / "Simulate" / "Files" / "old" / "1").string());
  ASSERT_TRUE(onDisk);
  EXPECT_TRUE(std::ranges::equal(*onDisk, wire.f1));
}

struct GwWindowSim : GwSim {
  void SetUp() override {
    GwSim::SetUp();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      net.send(node, port, d);
    });
  }
  void TearDown() override {
    devices::setDeviceSender({});
    GwSim::TearDown();
  }
  void pump(TwndHN45_main& w, int ticks = 5) {
    for (int i = 0; i < ticks; ++i) {
      net.tick();
      auto replies = std::move(net.received);
      net.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        w.LastPacketLength = std::uint32_t(r.payload.size());
        w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
  }
};

TEST_F(GwWindowSim, StateWindowShowsPortsE1AndLinks) {
  TwndHN45_main w;
  common::DeviceRecord rec;
  rec.net_address = kGwSimDevice;
  rec.type_code = kTypeHN45;
  std::memcpy(rec.name.data(), "GW", 2);
  w.openFromTree(rec, kTypeHN45, 1, 259);
  auto* links = w.findChild<QTableWidget*>("sgLinks");
  ASSERT_NE(links, nullptr);
  auto cell = [](QTableWidget* g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); };
  for (int i = 0; i < 400 && cell(links, 0, 5).isEmpty(); ++i) {
    w.tmrMainTimer();
    pump(w);
  }
  EXPECT_EQ(cell(links, 0, 2), "2000");
  EXPECT_EQ(cell(links, 0, 4), "1-15");
  EXPECT_EQ(cell(links, 0, 5), "активно");
  // No column title is cut.
  for (int c = 0; c < links->columnCount(); ++c) {
    const QString title = links->horizontalHeaderItem(c)->text();
    EXPECT_GE(links->horizontalHeader()->sectionSize(c), links->horizontalHeader()->fontMetrics().horizontalAdvance(title))
        << title.toStdString();
  }
  EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("ХН-45 [GW], адрес: [1.1.2.2]")));
  EXPECT_TRUE(w.findChild<QLabel*>("lbPort0")->styleSheet().contains("#008000"));
  EXPECT_TRUE(w.findChild<QLabel*>("lbPort5")->styleSheet().contains("#808080"));
  EXPECT_EQ(w.findChild<QLabel*>("lbLinksTotal")->text(), "1");
  EXPECT_EQ(w.findChild<QLabel*>("lbTransportState")->text(), "Работа");
  // The gateway reports the norm state, so no E1 port shows an alarm (the fourth once reported LOS and the
  // overview read "Стыки: Авария" while the tree showed norm).
  auto* e1 = w.findChild<QTableWidget*>("sgE1");
  for (int row = 0; row < 4; ++row) EXPECT_EQ(cell(e1, row, 5).trimmed(), "") << row;
  EXPECT_EQ(w.findChild<QLabel*>("lbE1State")->text(), "Работа");
  EXPECT_EQ(w.findChild<QLabel*>("lbSyncState")->text(), "Работа");
  EXPECT_FALSE(w.findChild<QPushButton*>("btnConfig")->isEnabled());  // no editor installed
}

// The editor over the simulated gateway, through its menus and grids: read on show, one new link typed into the
// link grid, written with "Применить", read again.
struct GwEditorSim : GwWindowSim {
  TwndHN45_main main;
  std::unique_ptr<net::fftp_engine_t> engineRecord;
  std::vector<QString> boxes;
  int applyAsked = 0;
  QStringList applyCaptions;  // the caption of each apply question

  void SetUp() override {
    GwWindowSim::SetUp();
    if (HasFatalFailure()) return;
    TwndHN45_config::setEngineFactory([this](const common::Addr4& device) -> std::unique_ptr<GwEngine> {
      engineRecord = std::make_unique<net::fftp_engine_t>();
      net::fftp_engine_t& e = *engineRecord;
      e.services = &svc;
      return std::make_unique<GwFftpEngine>(e, device, [this, &e] {
        if (net::FftpStart(e) != 0) return 3;
        return simtest::runFftpOverSim(e, net, svc) == net::kFftpDone ? 1 : 3;
      }, [&e](const std::string&, const std::string&, net::fftp_params_t& p) { net::FftpInit(e, p); });
    });
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { boxes.push_back(t); },
                            [](const QString&, const QString&) { return true; }});
    devices::qy51::Tfrm_QY51_APPLY_FORM::setFormAnswerForTests([this](devices::qy51::Tfrm_QY51_APPLY_FORM& f) {
      ++applyAsked;
      applyCaptions << f.windowTitle();
      return true;
    });
    common::DeviceRecord rec;
    rec.net_address = kGwSimDevice;
    rec.type_code = kTypeHN45;
    std::memcpy(rec.name.data(), "GW", 2);
    main.openFromTree(rec, kTypeHN45, 1, 259);
  }
  void TearDown() override {
    TwndHN45_config::setEngineFactory({});
    devices::setDialogSink({});
    devices::qy51::Tfrm_QY51_APPLY_FORM::setFormAnswerForTests({});
    GwWindowSim::TearDown();
  }
  static QString cell(GwCfgGridFrame* f, int r, int c) { return f->text(r, c); }
  // Picks an item of the open list editor, as the operator does.
  static void pick(GwCfgGridFrame* f, const QString& item) {
    auto* cb = f->findChild<QComboBox*>("cbEdit");
    const int i = cb->findText(item);
    ASSERT_GE(i, 0) << item.toStdString();
    cb->setCurrentIndex(i);
    emit cb->activated(i);
  }
  static void type(GwCfgGridFrame* f, const char* editor, const QString& text) {
    if (QString(editor) == "cbText") {
      f->findChild<QComboBox*>("cbText")->setEditText(text);
    } else {
      auto* e = f->findChild<QLineEdit*>("edEdit");
      e->setText(text);
      emit e->textEdited(text);
    }
  }
};

TEST_F(GwEditorSim, ReadOnShowEditLinkWriteWithApplyAndReadBack) {
  TwndHN45_config w;
  w.takeDevice(main, nullptr);
  showAndRead(w);
  EXPECT_EQ(w.windowHandle()->transientParent(), main.windowHandle());  // kept above the gateway's window
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Конфигурация ХН-45 [GW], адрес: [1.1.2.2]"));
  auto* links = w.findChild<TfrmTDMoP_cfg_links*>("TfrmTDMoP_cfg_links");
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(w.lastResult(), GwTransferResult::Done);
  EXPECT_EQ(cell(links, 1, 4), "2000");
  EXPECT_EQ(cell(links, 1, 8), "1-15");
  ASSERT_EQ(links->grid()->rowCount(), 3);  // titles, the link, the blank row
  net.runSeconds(2);

  // A second link typed into the blank row.
  links->openEditor(2, 1);
  pick(links, "Вкл.");
  EXPECT_EQ(links->grid()->rowCount(), 4);
  links->openEditor(2, 2);
  type(links, "cbText", "10.1.1.7");
  links->openEditor(2, 4);
  type(links, "edEdit", "2001");
  links->openEditor(2, 5);
  pick(links, "2");
  links->openEditor(2, 8);
  type(links, "edEdit", "1-3,5");
  links->hideEditors();
  EXPECT_EQ(cell(links, 2, 8), "1-3,5");
  EXPECT_EQ(links->value(2, 8), 0x2E);

  ASSERT_TRUE(w.miWriteClick());
  EXPECT_EQ(applyAsked, 1);
  EXPECT_EQ(applyCaptions, QStringList{QStringLiteral("ХН-45")});  // the gateway's own question
  EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
  // The link table was written; the pre-check found the E1 and transport files equal on the device.
  EXPECT_EQ(w.transferState().unchangedMask() & (kUnchangedFile1 | kUnchangedFile4 | kUnchangedFile5),
            kUnchangedFile4 | kUnchangedFile5);
  // The state window polls again after the transfer.
  EXPECT_TRUE(main.findChild<QTimer*>("tmrMain")->isActive());

  w.miNewClick();
  EXPECT_EQ(links->grid()->rowCount(), 2);
  w.miReadClick();
  ASSERT_EQ(w.lastResult(), GwTransferResult::Done);
  EXPECT_EQ(cell(links, 2, 2), "10.1.1.7");
  EXPECT_EQ(cell(links, 2, 4), "2001");
  EXPECT_EQ(cell(links, 2, 5), "2");
  EXPECT_EQ(cell(links, 2, 8), "1-3,5");
  // The transfer gave the new CES link its packet size.
  EXPECT_EQ(common::loadU16Le(w.model().linkAt(1) + link::kPacketSize), 16);
}

TEST_F(GwEditorSim, OlderFirmwareReadsThroughTheBlockWindow) {
  TwndHN45_recvcfg block;
  block.setTarget(kGwSimOld, kPortHN45, kTypeHN45);
  GwModel m;
  m.setDefaults();
  GwWire wire = gwToWire(m, kTypeHN45);
  block.begin(wire, false);
  EXPECT_EQ(block.windowTitle(), QStringLiteral("Чтение конфигурации"));
  for (int i = 0; i < 100000 && block.result() == GwBlockTransfer::kRunning; ++i) {
    net.tick();
    auto got = std::move(net.received);
    net.received.clear();
    for (const auto& d : got)
      if (d.src == kGwSimOld && d.srcPort == kPortHN45) block.handleReply(d.payload);
    if (i % 100 == 99) block.tmrTimer();
  }
  ASSERT_EQ(block.result(), GwBlockTransfer::kDone);
  EXPECT_FALSE(block.isVisible());
  EXPECT_EQ(common::loadU16Le(gwFromWire(wire, true).linkAt(0) + link::kId), 2000);
}

// The editor over older firmware (ХН-45 at 258) and its state window. The block window is modal, so a timer
// drives the simulated network while it runs: ten simulator ticks (100 ms) per pass and the window's 1000 ms tick
// every ten passes; its replies come through the state window's packet handler, as in the program.
struct GwBlockEditorSim : GwEditorSim {
  TwndHN45_main old;
  TwndHN45_recvcfg block;
  TwndHN45_config editor;
  QTimer drive;
  int blockReplies = 0;

  void open(const net::Ip4& address) {
    common::DeviceRecord rec;
    rec.net_address = address;
    rec.type_code = kTypeHN45;
    std::memcpy(rec.name.data(), "OLD", 3);
    old.openFromTree(rec, kTypeHN45, 1, 258);
    TwndHN45_main::setConfigHook([](TwndHN45_main&) {}, [this](std::span<const std::uint8_t> r) {
      ++blockReplies;
      block.handleReply(r);
    });
    int passes = 0;
    QObject::connect(&drive, &QTimer::timeout, [this, passes]() mutable {
      pump(old, 10);
      if (++passes % 10 == 0) block.tmrTimer();
    });
    drive.start(0);
    editor.takeDevice(old, &block);
    showAndRead(editor);  // reads the device
  }
  void TearDown() override {
    drive.stop();
    TwndHN45_main::setConfigHook({}, {});
    GwEditorSim::TearDown();
  }
  // One more link typed into the link grid's blank row (row 2: the titles, the device's link, the blank row), on
// the second E1 interface.
  void addLink(const char* ip, const char* id, const char* timeslots) {
    auto* links = editor.findChild<TfrmTDMoP_cfg_links*>("TfrmTDMoP_cfg_links");
    links->openEditor(2, 1);
    pick(links, "Вкл.");
    links->openEditor(2, 2);
    type(links, "cbText", ip);
    links->openEditor(2, 4);
    type(links, "edEdit", id);
    links->openEditor(2, 5);
    pick(links, "2");  // the device's link holds timeslots 1-15 of interface 1
    links->openEditor(2, 8);
    type(links, "edEdit", timeslots);
    links->hideEditors();
    EXPECT_EQ(cell(links, 2, 8), QString::fromUtf8(timeslots));
  }
};

// Read on show, one link typed in, written with "Применить", read again: the link is on the device and back in
// the grid.
TEST_F(GwBlockEditorSim, ReadEditWriteWithApplyAndReadBackThroughTheEditor) {
  open(kGwSimOld);
  ASSERT_EQ(editor.lastResult(), GwTransferResult::Done);
  EXPECT_GT(blockReplies, 30);  // the start and every block of files 1 to 6
  EXPECT_FALSE(block.isVisible());
  auto* links = editor.findChild<TfrmTDMoP_cfg_links*>("TfrmTDMoP_cfg_links");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(cell(links, 1, 4), "2000");
  ASSERT_EQ(links->grid()->rowCount(), 3);

  addLink("10.1.1.9", "2002", "4-6");
  ASSERT_TRUE(editor.miWriteClick());
  EXPECT_EQ(editor.lastResult(), GwTransferResult::Done);
  EXPECT_EQ(applyAsked, 1);
  EXPECT_EQ(applyCaptions, QStringList{QStringLiteral("ХН-45")});
  EXPECT_TRUE(boxes.empty()) << boxes.front().toStdString();
  EXPECT_TRUE(old.findChild<QTimer*>("tmrMain")->isActive());  // the poll runs again
  // On the device: file 1 holds the second link (wire form: big-endian).
  const auto onDisk = common::readWholeFile((root / "Simulate" / "Files" / "old" / "1").string());
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->size(), kFile1Size);
  EXPECT_EQ(common::loadU16Be(&(*onDisk)[6 + kLinkSize + link::kId]), 2002);

  editor.miNewClick();
  EXPECT_EQ(links->grid()->rowCount(), 2);
  editor.miReadClick();
  ASSERT_EQ(editor.lastResult(), GwTransferResult::Done);
  EXPECT_EQ(cell(links, 1, 4), "2000");
  EXPECT_EQ(cell(links, 2, 2), "10.1.1.9");
  EXPECT_EQ(cell(links, 2, 4), "2002");
  EXPECT_EQ(cell(links, 2, 8), "4-6");
}

// A device that refuses the summary: the box " Ошибка записи конфигурации ! ", and the editor does not count the
// write as done.
TEST_F(GwBlockEditorSim, RefusedSummaryIsNotAWrite) {
  open(kGwSimRefusing);
  ASSERT_EQ(editor.lastResult(), GwTransferResult::Done);
  addLink("10.1.1.9", "2002", "4-6");
  EXPECT_FALSE(editor.miWriteClick());
  EXPECT_EQ(editor.lastResult(), GwTransferResult::Refused);
  EXPECT_EQ(applyAsked, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], QStringLiteral(" Ошибка записи конфигурации ! "));
  EXPECT_TRUE(old.findChild<QTimer*>("tmrMain")->isActive());
}

// The link statistics window has no owner on screen: once the state window turns to gateway B it closes
// (else it stayed up captioned for A); the graph ends with the profile's session.
TEST_F(GwEditorSim, LinkStatisticsOfAClosesWhenTheStateWindowTurnsToB) {
  main.openLinkStats(0);
  QPointer<TwndHN45_Link_ext> st = main.linkStatsWindow();
  ASSERT_TRUE(st && st->isVisible());
  main.addGraphTrace(0, 1, 0, false);
  QPointer<TwndHNAdaptGraph> g = main.graph();
  ASSERT_TRUE(g && g->isVisible());
  main.setDeviceAddress({10, 99, 99, 1});  // what the registry's open does for B
  EXPECT_TRUE(!st || !st->isVisible());
  // A's traces go with A: the graph closes and asks A for nothing more.
  EXPECT_TRUE(!g || !g->isVisible());
  EXPECT_TRUE(!g || g->traces().traces().empty());
  // B's trace opens it again, for B, until the profile's close.
  main.addGraphTrace(0, 1, 0, false);
  ASSERT_TRUE(g && g->isVisible());
  EXPECT_EQ(app::bindings().of(g).address(), (common::Addr4{10, 99, 99, 1}));
  app::bindings().endAll(app::BindingEnd::ProfileClosed);
  EXPECT_TRUE(!g || !g->isVisible());
}

TEST_F(GwEditorSim, LinkStatisticsAndGraphFromTheStateWindow) {
  auto cell = [](QTableWidget* g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); };
  auto* links = main.findChild<QTableWidget*>("sgLinks");
  for (int i = 0; i < 400 && cell(links, 0, 5).isEmpty(); ++i) {
    main.tmrMainTimer();
    pump(main);
  }
  main.openLinkStats(0);
  TwndHN45_Link_ext* st = main.linkStatsWindow();
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->windowTitle().endsWith(QStringLiteral(". Статистика соединения #1")));
  // Kept above the state window that opened it, and so placed beside it rather than beside the main window.
  ASSERT_NE(st->windowHandle(), nullptr);
  EXPECT_EQ(st->windowHandle()->transientParent(), main.window()->windowHandle());
  for (int i = 0; i < 400 && st->text().isEmpty(); ++i) {
    main.tmrMainTimer();
    pump(main);
  }
  EXPECT_TRUE(st->text().startsWith(QStringLiteral("Уровень джиттер-буфера (мсек):"))) << st->text().toStdString();
  EXPECT_TRUE(st->text().contains(QStringLiteral("  средний: --")));  // fewer than 25 samples

  // The same trace twice is one trace; the graph polls it itself.
  main.addGraphTrace(0, 1, 0, false);
  main.addGraphTrace(0, 1, 0, false);
  TwndHNAdaptGraph* g = main.graph();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->traces().traces().size(), 1u);
  EXPECT_EQ(g->series(0)->name(), QStringLiteral("1 буфер"));
  // Captioned as the state window's other windows are; its legend names the traces and nothing else.
  EXPECT_EQ(g->windowTitle(), main.windowTitle() + QStringLiteral(". График"));
  EXPECT_TRUE(g->windowTitle().startsWith(QStringLiteral("ХН-45 [GW], адрес: [1.1.2.2]")));
  main.addGraphTrace(0, 0, 0, false);
  QStringList legend;
  for (QLegendMarker* m : g->findChild<QChartView*>("chtView")->chart()->legend()->markers())
    if (m->isVisible()) legend << m->label();
  EXPECT_EQ(legend, (QStringList{QStringLiteral("1 буфер"), QStringLiteral("1 DPLL")}));
  for (int i = 0; i < 50 && g->series(0)->count() == 0; ++i) {
    g->tmrGraphTimer();
    pump(main);
  }
  EXPECT_GT(g->series(0)->count(), 0);
  g->close();
  EXPECT_TRUE(g->traces().traces().empty());
  EXPECT_EQ(g->series(0)->count(), 0);
}

}  // namespace

// The editor reads the gateway on opening, from its own modal loop, through the progress window (or the block
// window below firmware 1.03). Ended while that read waits on a gateway that does not answer (the editor
// closed, the block window's Escape, its binding ended with the state window's or with the profile), the
// editor ends at once and its read with it: the state window's call comes back, nothing modal is left up,
// the read sends nothing more, nothing read is taken, and the state window polls again.
TEST(GwEditorEnds, EndedWhileItReadsOnOpeningItEndsAndItsReadWithIt) {
  // The program's progress window, its transfer's frames counted (and sent nowhere).
  std::size_t sent = 0;
  struct Counted : net::FftpServices {
    explicit Counted(std::size_t& n) : count(n) {}
    std::unique_ptr<net::FftpTimer> createTimer(unsigned ms, std::function<void()> tick) override {
      return app::SessionFftpServices().createTimer(ms, std::move(tick));
    }
    std::uint32_t nowSeconds() override { return app::SessionFftpServices().nowSeconds(); }
    void send(const net::Ip4&, std::uint16_t, std::span<const std::uint8_t>) override { ++count; }
    int registerForward(net::fftp_engine_t& e) override { return app::SessionFftpServices().registerForward(e); }
    int unregisterForward(net::fftp_engine_t& e) override { return app::SessionFftpServices().unregisterForward(e); }
    std::size_t& count;
  } counted(sent);
  app::startupWindows().provide("TfrmNMfftp", [&] {
    auto* w = new netui::TfrmNMfftp();
    w->engine.services = &counted;
    return static_cast<QWidget*>(w);
  });
  app::startupWindows().createAll();
  installGatewayConfigEditor();
  const auto shown = [](const char* name) -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String(name) && w->isVisible()) return w;
    return nullptr;
  };
  const auto held = [](const char* name) -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String(name)) return w;
    return nullptr;
  };
  struct Case {
    const char* name;
    std::uint16_t software;
    const char* reader;  // the window the read shows
    std::function<void(TwndHN45_main&)> end;
    bool stateWindowLives;  // the state window stays on its gateway
  };
  bool editorAfterEscape = false;  // the editor up and usable once the block window's Escape ended its read
  const auto closeEditor = [&](TwndHN45_main&) { held("TwndHN45_config")->close(); };
  const auto otherDevice = [](TwndHN45_main& m) { app::bindings().endHeldBy(&m, app::BindingEnd::OtherDevice); };
  const auto profileClosed = [](TwndHN45_main&) { app::bindings().endAll(app::BindingEnd::ProfileClosed); };
  const Case cases[] = {
      {"editor closed", 259, "TfrmNMfftp", closeEditor, true},
      {"another gateway opened in the state window", 259, "TfrmNMfftp", otherDevice, false},
      {"profile closed", 259, "TfrmNMfftp", profileClosed, false},
      {"editor closed, block window", 258, "TwndHN45_recvcfg", closeEditor, true},
      // Escape on the block window ends the read alone; the editor, left with what it held, is closed later.
      {"Escape on the block window", 258, "TwndHN45_recvcfg",
       [&](TwndHN45_main&) {
         static_cast<QDialog*>(held("TwndHN45_recvcfg"))->reject();
         QTimer::singleShot(200, [&] {
           QWidget* editor = held("TwndHN45_config");
           editorAfterEscape = editor->isVisible() && QApplication::activeModalWidget() == editor;
           editor->close();
         });
       },
       true},
      {"another gateway opened in the state window, block window", 258, "TwndHN45_recvcfg", otherDevice, false},
      {"profile closed, block window", 258, "TwndHN45_recvcfg", profileClosed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwndHN45_main main;
    sent = 0;
    app::bindings().setSink([&](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d,
                                const app::DeviceBinding& by) {
      if (by.holder() != &main) ++sent;
      return std::uint32_t(d.size());
    });
    common::DeviceRecord rec;
    rec.net_address = {10, 0, 0, 45};
    rec.type_code = kTypeHN45;
    std::memcpy(rec.name.data(), "GW", 2);
    main.openFromTree(rec, kTypeHN45, 1, c.software);
    auto* button = main.findChild<QPushButton*>("btnConfig");
    ASSERT_TRUE(button && button->isEnabled());
    std::size_t atEnd = 0;
    const testsupport::ModalEnd r = testsupport::openThenEnd(
        [&] { button->click(); }, [&] { return shown("TwndHN45_config") && shown(c.reader) && sent > 0; },
        [&] {
          atEnd = sent;
          c.end(main);
        });
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(r.returned) << "the state window's call waits on a hidden window";
    auto* editor = qobject_cast<TwndHN45_config*>(held("TwndHN45_config"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(editor->windowHandle() && editor->windowHandle()->isVisible());  // nothing of it on the screen
    EXPECT_EQ(shown(c.reader), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    EXPECT_NE(editor->lastResult(), GwTransferResult::Done);
    // Nothing read is taken: the editor holds the defaults it started from.
    GwModel defaults;
    defaults.setDefaults();
    EXPECT_TRUE(std::equal(editor->model().linkAt(0), editor->model().linkAt(0) + 8, defaults.linkAt(0)));
    QTest::qWait(50);
    const std::size_t after = sent;
    QTest::qWait(c.software == 258 ? 1100 : 300);  // past the block window's one-second resend
    if (auto* block = held("TwndHN45_recvcfg")) EXPECT_FALSE(block->findChild<QTimer*>("tmr")->isActive());
    EXPECT_FALSE(held("TfrmNMfftp")->findChild<QTimer*>("tmr1")->isActive());
    EXPECT_EQ(sent, after);
    EXPECT_LE(after, atEnd + 1);
    if (std::string(c.name).rfind("Escape", 0) == 0) EXPECT_TRUE(editorAfterEscape);
    if (c.stateWindowLives) EXPECT_TRUE(main.findChild<QTimer*>("tmrMain")->isActive());  // the state window polls again
    main.close();
    app::bindings().setSink({});
  }
  TwndHN45_main::setConfigHook({}, {});
  app::startupWindows().destroyAll();
}
