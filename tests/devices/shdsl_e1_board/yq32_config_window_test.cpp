// The ЯЧ-32 configuration windows offscreen against the simulated board: read, pair edit, cross-connect edit,
// write with the Ethernet lock, read back equal; ".yq2" save and open; the clock; and the cross-connect
// editor's popups, pairing, drops, conference seam and export.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>

#include "app/main/Tfrm_SetDateTime.h"
#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_CONFIG.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_E1_CONFIG.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_E1Label.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_PairCfg.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_RxTxCfg.h"
#include "devices/shdsl_e1_board/shdsl_e1_windows.h"
#include "devices/shdsl_e1_board/yq32_config_image.h"
#include "app/main/startup_windows.h"
#include "sim/models/model_common.h"
#include "support/device_sim_peer.h"
#include "support/modal_end.h"
#include "app/session/device_binding.h"
#include <QTest>

using namespace devices::yq32;
using simtest::kBoardAddr;

namespace {

QString text(QWidget& w, const char* name) {
  auto* l = w.findChild<QLabel*>(name);
  return l ? l->text() : QString("<no %1>").arg(name);
}

// Shows the configuration window; its read on opening, which runs from the event loop, runs here.
void showAndRead(Tfrm_YQ32_CONFIG& cfg) {
  cfg.show();
  QCoreApplication::sendPostedEvents(&cfg, QEvent::MetaCall);
}

struct Message {
  QString caption, text;
};

// The simulated board, its window opened and answered, and the transfer window keeping its cache in `dir`.
struct BoardOnSim {
  BoardOnSim(const common::DeviceRecord& record, const std::filesystem::path& dir) : started(peer.start()) {
    board.openFromTree(record, 1);
    peer.pump(board, 10);
    t.DevCfgDir = dir.string();
  }
  simtest::DeviceSimPeer peer;
  Tfrm_YQ32 board;
  Tfrm_YQ32_RxTxCfg t;
  bool started;
};

class Yq32Config : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetCurrentUser("operator", app::kAccessOperator);
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString& t) { messages.push_back({c, t}); },
                            [this](const QString&, const QString& t) {
                              questions.push_back(t);
                              return true;
                            }});
    record.node_id = 17;
    record.type_code = 35;
    record.hw_version = 0x0102;
    record.sw_version = 0x0105;
    record.net_address = kBoardAddr;
    std::memcpy(record.name.data(), "YQ", 2);
    dir = std::filesystem::temp_directory_path() / ("yq32cfg_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    devices::setDialogSink({});
    Tfrm_YQ32_CONFIG::setModalRunner({});
    app::Tfrm_SetDateTime::setRunner({});
    Tfrm_YQ32_E1_CONFIG::setConferenceHook({});
    std::filesystem::remove_all(dir);
  }
  std::string path(const char* name) const { return (dir / name).string(); }

  common::DeviceRecord record;
  std::filesystem::path dir;
  std::vector<Message> messages;
  std::vector<QString> questions;
};

TEST_F(Yq32Config, ReadEditWriteReadBackFilesAndClock) {
  BoardOnSim sim(record, dir);
  ASSERT_TRUE(sim.started);
  auto& peer = sim.peer;
  auto& board = sim.board;
  auto& t = sim.t;
  Tfrm_YQ32_CONFIG cfg;
  ASSERT_EQ(Tfrm_YQ32_CONFIG::instance(), &cfg);
  std::function<int(Tfrm_YQ32_PairCfg&)> pairScript;
  std::function<void(Tfrm_YQ32_E1_CONFIG&)> e1Script;
  Tfrm_YQ32_CONFIG::setModalRunner([&](QDialog& d) -> int {
    d.show();
    if (&d == &t) {
      for (int i = 0; i < 20000 && t.isVisible(); ++i) {
        t.tmrSendTimer();
        peer.pump(board, 1);
      }
      return t.result();
    }
    int r = 1;
    if (auto* p = qobject_cast<Tfrm_YQ32_PairCfg*>(&d)) r = pairScript(*p);
    if (auto* e = qobject_cast<Tfrm_YQ32_E1_CONFIG*>(&d)) e1Script(*e);
    d.hide();
    return r;
  });
  cfg.openFor(board);
  showAndRead(cfg);  // reads at once
  EXPECT_EQ(peer.count(0x2C15, 0x20), 1u);
  EXPECT_TRUE(cfg.windowTitle().endsWith(", адрес [1.1.2.2]"));
  EXPECT_EQ(text(cfg, "lbMode1"), "Режим: NT");
  EXPECT_EQ(text(cfg, "lbSpeed_8"), "Количество каналов: определяется LT");
  EXPECT_EQ(text(cfg, "lbComp_1"), "Совместимость  с ЯЧ-29(2Е1Eth): Выкл");  // the board's default

  // Pairs 3 and 4: LT at 20 channels carrying stream 5 and Ethernet on line 1.
  pairScript = [&](Tfrm_YQ32_PairCfg& p) {
    EXPECT_EQ(p.Tag, 5);
    EXPECT_EQ(text(p, "Label15"), "Линия 3");
    EXPECT_EQ(text(p, "Label23"), "Линия 4");
    EXPECT_EQ(text(p, "Label10"), "5");
    EXPECT_TRUE(p.windowTitle().startsWith("Конфигурация пар платы "));
    p.findChild<QRadioButton*>("LT_A")->click();
    EXPECT_TRUE(p.findChild<QRadioButton*>("LT_B")->isChecked());
    p.findChild<QScrollBar*>("Speed_A")->setValue(20);
    EXPECT_EQ(p.findChild<QScrollBar*>("Speed_B")->value(), 20);
    EXPECT_EQ(text(p, "Line_B_speed"), "1280");
    p.findChild<QCheckBox*>("LineA_E1_1")->click();
    p.findChild<QCheckBox*>("LineA_Eth")->click();
    EXPECT_EQ(text(p, "LineA_1E1_chans"), "1");
    EXPECT_EQ(text(p, "LineA_Eth_chans"), "19");
    EXPECT_FALSE(p.findChild<QWidget*>("pnEth1")->isHidden());
    p.findChild<QPushButton*>("Button1")->click();
    return p.result();
  };
  cfg.findChild<QPushButton*>("btnCfg4")->click();
  EXPECT_EQ(text(cfg, "lbMode3"), "Режим: LT");
  EXPECT_EQ(text(cfg, "lbMode4"), "Режим: LT");
  EXPECT_EQ(text(cfg, "lbSpeed_3"), "Количество каналов: 20 (1280Кбит/с)");
  EXPECT_EQ(text(cfg, "lbPAM_3"), "Линейный код: TCPAM-16");
  PairRecord r5 = pairRecord(cfg.image(), 5);
  EXPECT_EQ(r5.sources, 0x11);
  EXPECT_EQ(r5.e1Channels[0], 1);
  EXPECT_EQ(r5.ethChannels, 19);
  // Cancel keeps both records.
  pairScript = [&](Tfrm_YQ32_PairCfg& p) {
    p.findChild<QRadioButton*>("NT_A")->click();
    p.findChild<QPushButton*>("Button2")->click();
    return p.result();
  };
  cfg.findChild<QPushButton*>("btnCfg3")->click();
  EXPECT_EQ(text(cfg, "lbMode3"), "Режим: LT");

  // The cross-connect: 3/1 dragged onto 18/1; stream 5 gets 6 timeslots, so pair 3's share grows.
  e1Script = [&](Tfrm_YQ32_E1_CONFIG& e) {
    EXPECT_TRUE(e.windowTitle().startsWith("Конфигурация потоков E1 платы "));
    EXPECT_FALSE(e.findChild<QAction*>("mniN7")->isEnabled());  // no conference windows yet
    e.cellClick(3, 2, Qt::LeftButton, {});
    e.dropOn(18, 2);
    EXPECT_EQ(e.grid()->item(2, 3)->text(), "18/1");
    e.cellClick(5, 2, Qt::LeftButton, {});
    e.dropOn(6, 2);
    e.cellClick(5, 0, Qt::LeftButton, {});
    e.dropOn(7, 0);  // the whole of stream 5 onto stream 7
    EXPECT_EQ(e.grid()->item(2, 6)->text(), "");
    EXPECT_EQ(e.grid()->item(31, 5)->text(), " 7/30");
  };
  cfg.findChild<QPushButton*>("Button1")->click();
  const auto& img = cfg.image();
  auto secByte = [&](int s, std::size_t off) { return img[kE1Base + std::size_t(s - 1) * kE1SectionSize + off]; };
  EXPECT_EQ(common::loadU16Le(&img[kE1Base + 2 * kE1SectionSize + 26 + 16 + 2]), sourceWord(18, 1));
  EXPECT_EQ(secByte(3, 20), 2);
  EXPECT_EQ(secByte(5, 20), 32);
  EXPECT_EQ(pairRecord(img, 5).e1Channels[0], 32);
  EXPECT_EQ(pairRecord(img, 5).masks[0], 0xFFFFFFFFu);
  EXPECT_EQ(pairRecord(img, 5).ethChannels, 0);

  // Write with the Ethernet port locked; the board holds it after apply; a read without cache returns it.
  cfg.findChild<QCheckBox*>("chkEthExt_Lock")->setChecked(true);
  peer.sent.clear();
  cfg.mniWriteConfigClick();
  EXPECT_EQ(peer.count(0x2C15, 0x50), 1u);
  ASSERT_FALSE(questions.empty());
  const ConfigImage written = cfg.image();
  EXPECT_TRUE(ethernetLocked(written));
  std::vector<std::uint8_t> simContainer;
  peer.program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
    simContainer = *net::sim::SimShdslE1BoardContainer(ds[1]);
  });
  EXPECT_EQ(simContainer, encodeContainer(written));
  std::filesystem::remove(dir / "17.cfg");
  cfg.hide();
  showAndRead(cfg);  // a fresh read
  EXPECT_EQ(cfg.image(), written);
  EXPECT_TRUE(cfg.findChild<QCheckBox*>("chkEthExt_Lock")->isChecked());

  // Save (the extension added), save again over it (asked), open it back; a file of another format is refused.
  const int nQuestions = int(questions.size());
  cfg.chooseFile = [&](const QString&, bool) { return QString::fromStdString(path("board")); };
  cfg.N3Click();
  ASSERT_TRUE(std::filesystem::exists(path("board.yq2")));
  EXPECT_EQ(std::filesystem::file_size(path("board.yq2")), 26606u);
  EXPECT_EQ(messages.back().caption, " Конфигурация успешно записана в файл ");
  cfg.N3Click();
  ASSERT_EQ(int(questions.size()), nQuestions + 1);
  EXPECT_TRUE(questions.back().contains("уже существует, перезаписать ?"));
  auto bytes = *common::readWholeFile(path("board.yq2"));
  bytes[0] ^= 0xFF;
  ASSERT_TRUE(common::writeFileAtomic(path("bad.yq2"), bytes));
  cfg.chooseFile = [&](const QString&, bool) { return QString::fromStdString(path("bad.yq2")); };
  cfg.N2Click();
  EXPECT_EQ(messages.back().caption, " Неверный формат файла ");
  EXPECT_EQ(cfg.image(), written);
  cfg.chooseFile = [&](const QString&, bool) { return QString::fromStdString(path("board.yq2")); };
  cfg.N2Click();
  EXPECT_EQ(messages.back().caption, " Конфигурация успешно считана из файла ");
  EXPECT_EQ(cfg.image(), written);
  cfg.chooseFile = [&](const QString&, bool) { return QString::fromStdString(path("none.yq2")); };
  cfg.N2Click();
  EXPECT_EQ(messages.back().caption, " Ошибка открытия файла: ");

  // The clock, a leap day: three requests, the board records it.
  QString dialogCaption;
  app::Tfrm_SetDateTime::setRunner([&](app::Tfrm_SetDateTime& d) {
    dialogCaption = d.windowTitle();
    EXPECT_EQ(d.DateTimePicker1->date(), QDate::currentDate());
    d.DateTimePicker1->setDate(QDate(2024, 2, 29));
    d.spin_Hours->setValue(23);
    d.spin_Mins->setValue(59);
    d.spin_Secs->setValue(58);
    return 1;
  });
  peer.sent.clear();
  cfg.mnSetDateTimeClick();
  peer.pump(board, 5);
  EXPECT_EQ(dialogCaption, "Установка времени и даты в плате ЯЧ-32");
  EXPECT_EQ(peer.count(0x2C15, 0x60), 3u);
  std::vector<std::uint8_t> clock;
  peer.program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
    clock = *net::sim::SimShdslE1BoardLastClock(ds[1]);
  });
  EXPECT_EQ(clock, (std::vector<std::uint8_t>{0x60, 0x01, 0xE8, 0x07, 0x02, 0x05, 0x1D, 0x17, 0x3B, 0x3A}));
  // A viewer may not set the clock.
  app::SetCurrentUser("viewer", 0);
  int refusals = 0;
  app::SetAccessRefusalPresenter([&](const QString&) { ++refusals; });
  peer.sent.clear();
  cfg.mnSetDateTimeClick();
  cfg.N3Click();
  app::SetAccessRefusalPresenter({});
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(peer.count(0x2C15, 0x60), 0u);
  cfg.hide();
}

// "Прочитать конфигурацию" of the menu: the transfer window shows the read and its progress, and the end is said:
// a completed read in a box (the data may well look as before), a silent board in an error box.
TEST_F(Yq32Config, AMenuReadShowsItsProgressAndSaysHowItEnded) {
  BoardOnSim sim(record, dir);
  ASSERT_TRUE(sim.started);
  Tfrm_YQ32_CONFIG cfg;
  bool answering = true;
  QString operation;
  int progressMax = 0, progressPeak = 0;
  Tfrm_YQ32_CONFIG::setModalRunner([&](QDialog& d) -> int {
    d.show();
    operation = sim.t.findChild<QLabel*>("lblCurOp")->text();
    auto* bar = sim.t.findChild<QProgressBar*>("pbConf");
    for (int i = 0; i < 20000 && sim.t.isVisible(); ++i) {
      sim.t.tmrSendTimer();
      if (answering) sim.peer.pump(sim.board, 1);
      progressMax = std::max(progressMax, bar->maximum());
      progressPeak = std::max(progressPeak, bar->value());
    }
    return sim.t.result();
  });
  cfg.openFor(sim.board);
  showAndRead(cfg);  // the read on opening shows its data
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(text(cfg, "lbMode1"), "Режим: NT");

  auto* read = cfg.findChild<QAction*>("mniReadConfig");
  read->trigger();
  EXPECT_EQ(operation, "Производится чтение конфигурации");
  EXPECT_EQ(progressMax, 27005);
  EXPECT_GT(progressPeak, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, " Чтение конфигурации завершено! ");

  answering = false;
  messages.clear();
  read->trigger();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Ошибка");
  EXPECT_EQ(messages[0].text, "Нет ответа от устройства");
  cfg.hide();
}

TEST_F(Yq32Config, TheBoardWindowOpensItWithItsPollingAtRest) {
  simtest::DeviceSimPeer peer;
  ASSERT_TRUE(peer.start());
  ProvideShdslE1BoardWindows();
  std::vector<QWidget*> made;
  for (const auto& e : app::startupWindows().entries())
    if (e.className == "Tfrm_YQ32_RxTxCfg" || e.className == "Tfrm_YQ32_CONFIG") made.push_back(e.create());
  ASSERT_EQ(made.size(), 2u);
  {
    Tfrm_YQ32 board;
    board.openFromTree(record, 1);
    peer.pump(board, 10);
    auto* item = board.findChild<QAction*>("mniConfig");
    EXPECT_TRUE(item->isEnabled());
    bool opened = false, pollingRested = false;
    Tfrm_YQ32_CONFIG::setModalRunner([&](QDialog& d) {
      if (qobject_cast<Tfrm_YQ32_CONFIG*>(&d)) {
        opened = true;
        pollingRested = !board.findChild<QTimer*>("Timer1")->isActive();
        EXPECT_EQ(d.windowHandle()->transientParent(), board.windowHandle());  // kept above the board window
      }
      return 2;
    });
    item->trigger();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(pollingRested);
    EXPECT_TRUE(board.findChild<QTimer*>("Timer1")->isActive());
    board.close();
  }
  Tfrm_YQ32::setConfigWindowHook({});
  for (QWidget* w : made) delete w;
}

TEST_F(Yq32Config, ACancelledReadShowsEveryPairAsNt) {
  Tfrm_YQ32_CONFIG cfg;
  Tfrm_YQ32_CONFIG::setModalRunner([](QDialog&) { return 2; });
  cfg.setBoard(kBoardAddr, record);
  showAndRead(cfg);
  // Without the transfer window the read cannot run, and says so.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Окно передачи конфигурации не создано");
  for (int p = 1; p <= 8; ++p) {
    EXPECT_EQ(text(cfg, QString("lbMode%1").arg(p).toUtf8()), "Режим: NT");
    EXPECT_EQ(text(cfg, QString("lbPAM_%1").arg(p).toUtf8()), "Линейный код:");
    EXPECT_EQ(text(cfg, QString("lbComp_%1").arg(p).toUtf8()), "Совместимость  с ЯЧ-29(2Е1Eth): Вкл");
    EXPECT_TRUE(cfg.findChild<QLabel*>(QString("lbLock_%1").arg(p))->isHidden());
  }
  EXPECT_EQ(cfg.findChild<QPushButton*>("btnCfg3")->toolTip(), "Настройка параметров пары C");
  cfg.hide();
}

TEST_F(Yq32Config, DragOverFollowsThePointerAndTellsWhereADropIsTaken) {
  Tfrm_YQ32_E1_CONFIG e;
  e.Board = record;
  e.BoardAddress = kBoardAddr;
  e.show();
  e.model().map.cell(7, 4)[0] = 1;      // 7/4 a conference member
  e.model().stream(8).dsMask = 1u << 4;  // 8/4 reserved for the dispatcher network
  e.model().stream(9).phoneMask = 1u << 4;
  e.cellClick(3, 5, Qt::LeftButton, {});  // drag 3/4
  struct Case {
    int col, row;
    bool taken;
  };
  const Case cases[] = {{3, 5, false},  {7, 5, false}, {8, 5, false}, {9, 5, false}, {5, 1, false},
                        {5, 0, false},  {0, 5, false}, {21, 5, false}, {18, 1, false}, {18, 33, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(e.sgE1DragOver(c.col, c.row), c.taken) << c.col << "/" << c.row;
    EXPECT_EQ(e.grid()->currentRow(), c.row);
    EXPECT_EQ(e.grid()->currentColumn(), c.col);
    EXPECT_EQ(e.mark(3, 5), 0) << c.col << "/" << c.row;
  }
  // A free target takes the drop; the dragged cell is marked as it goes.
  EXPECT_TRUE(e.sgE1DragOver(18, 2));
  EXPECT_EQ(e.mark(3, 5), 126);
  EXPECT_EQ(e.grid()->item(5, 3)->background().color(), QColor(128, 255, 255));
  EXPECT_EQ(e.currentStream(), 3);  // the drag's source stays the editor's current cell
  EXPECT_EQ(e.currentTimeslot(), 4);
  e.dropOn(18, 2);
  EXPECT_EQ(e.grid()->item(5, 3)->text(), "18/1");
  // A stream header goes onto another stream's header only.
  e.cellClick(5, 0, Qt::LeftButton, {});
  EXPECT_FALSE(e.sgE1DragOver(5, 33));
  EXPECT_FALSE(e.sgE1DragOver(6, 4));
  EXPECT_TRUE(e.sgE1DragOver(6, 33));
  EXPECT_NE(e.mark(5, 0), 126);
  // A conference member does not drag at all.
  e.cellClick(7, 5, Qt::LeftButton, {});
  EXPECT_FALSE(e.sgE1DragOver(10, 5));
}

TEST_F(Yq32Config, CrossConnectEditorPopupsPairingAndExport) {
  Tfrm_YQ32_E1_CONFIG e;
  e.Board = record;
  e.BoardAddress = kBoardAddr;
  e.show();
  // Streams 17 to 20 alone offer CRC-4 receive and the line code.
  QMenu* m = e.streamPopup(3);
  EXPECT_FALSE(m->findChild<QAction*>("mniE1_CRC4_in")->isVisible());
  EXPECT_TRUE(m->findChild<QAction*>("G704_E1_Off")->isChecked());
  EXPECT_FALSE(m->findChild<QAction*>("N3E11")->isEnabled());
  m = e.streamPopup(18);
  EXPECT_TRUE(m->findChild<QAction*>("mniE1_CRC4_in")->isVisible());
  // Pair 3 with 18 (unstructured), then a channel action in stream 3 dissolves it; the connections stay.
  e.streamPopup(3);
  e.pairWith(18, 1);
  EXPECT_EQ(e.model().stream(3).paired, 18);
  EXPECT_EQ(e.grid()->item(2, 3)->foreground().color(), QColor(0, 0, 255));
  EXPECT_TRUE(e.streamPopup(3)->findChild<QAction*>("N18E11")->isChecked());
  e.channelPopup(3, 6);
  e.channelAction(Tfrm_YQ32_E1_CONFIG::ChannelAction::Loop);
  EXPECT_EQ(e.model().stream(3).paired, 0);
  EXPECT_EQ(e.model().stream(18).paired, 0);
  EXPECT_EQ(e.grid()->item(6, 3)->text(), "Шлейф");
  EXPECT_EQ(e.grid()->item(2, 3)->text(), "18/1");
  // The channel popup of a looped cell; of the ВСК row.
  QMenu* c = e.channelPopup(3, 6);
  EXPECT_TRUE(c->findChild<QAction*>("mniChLoop")->isChecked());
  EXPECT_FALSE(c->findChild<QAction*>("mniSetDS")->isVisible());
  EXPECT_FALSE(c->findChild<QAction*>("mniVSK")->isVisible());
  c = e.channelPopup(4, 17);
  EXPECT_TRUE(c->findChild<QAction*>("mniVSK")->isVisible());
  e.channelAction(Tfrm_YQ32_E1_CONFIG::ChannelAction::Vsk);
  EXPECT_EQ(e.grid()->item(17, 4)->text(), " ВСК");
  // A range selection (shift) reserved at once.
  e.cellClick(9, 3, Qt::LeftButton, {});
  e.cellClick(9, 6, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(e.mark(9, 4), 126);
  e.channelPopup(9, 3);
  e.channelAction(Tfrm_YQ32_E1_CONFIG::ChannelAction::Reserve);
  for (int r = 3; r <= 6; ++r) EXPECT_EQ(e.grid()->item(r, 9)->text(), " Рез") << r;
  // Labels: bounded to 15 bytes for a timeslot.
  Tfrm_YQ32_E1Label::setRunner([](Tfrm_YQ32_E1Label& l) {
    l.edtE1Label->setText("метка длиннее пятнадцати");
    return 1;
  });
  e.channelPopup(9, 3);
  e.channelAction(Tfrm_YQ32_E1_CONFIG::ChannelAction::Label);
  Tfrm_YQ32_E1Label::setRunner({});
  EXPECT_EQ(e.model().slotLabel(9, 2), "метка длиннее п");
  // The telephone-set limit.
  e.model().phoneCount = kMaxPhoneSets;
  e.channelPopup(10, 5);
  e.channelAction(Tfrm_YQ32_E1_CONFIG::ChannelAction::Phone);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, "Поддерживается не больше 120 телефонных аппаратов");
  EXPECT_TRUE(messages.back().caption.endsWith(". Ошибка"));
  e.model().phoneCount = 0;
  // The conference seam: with a hook the items work and a new channel gets the lowest free number.
  std::vector<std::pair<Tfrm_YQ32_E1_CONFIG::ConferenceCall, int>> calls;
  Tfrm_YQ32_E1_CONFIG::setConferenceHook([&](Tfrm_YQ32_E1_CONFIG::ConferenceCall k, Tfrm_YQ32_E1_CONFIG&, int n) {
    calls.emplace_back(k, n);
  });
  e.hide();
  e.show();
  EXPECT_TRUE(e.findChild<QAction*>("mniN7")->isEnabled());
  e.model().map.cell(1, 5)[0] = 1;
  e.mniN7Click();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, Tfrm_YQ32_E1_CONFIG::ConferenceCall::NewChannel);
  EXPECT_EQ(calls.back().second, 2);
  // "Отключить канал" on a cell of no conference still refills the conference windows.
  calls.clear();
  e.channelPopup(12, 3);
  e.channelAction(Tfrm_YQ32_E1_CONFIG::ChannelAction::Disable);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().first, Tfrm_YQ32_E1_CONFIG::ConferenceCall::Refill);
  // Export.
  e.chooseFile = [&](const QString&) { return QString::fromStdString(path("tables")); };
  e.mniN6Click();
  const auto txt = common::readWholeFile(path("tables.txt"));
  ASSERT_TRUE(txt);
  EXPECT_EQ(std::string(txt->begin(), txt->begin() + 5), "\xDF\xD7-32");  // "ЯЧ-32" in Windows-1251
  e.hide();
  // Closing wrote the sections back.
  EXPECT_EQ(e.GetE1Section(8)[21] & 0x10, 0);
  EXPECT_EQ(e.GetE1Section(3)[570], 16);
}

}  // namespace

// The configuration window reads the board on opening, from its own modal loop. Ended while that read waits
// on the board (the operator's Escape or close, its binding ended with the board window's or with the
// profile), the window ends at once and its read with it: the board window's call comes back, nothing of
// the window is left up, the read sends nothing more, and the board window polls again.
// The simulated board's peer runs threads: a suite of its own.
class Yq32ConfigOnPeer : public Yq32Config {};

TEST_F(Yq32ConfigOnPeer, EndedWhileItReadsOnOpeningItEndsAndItsReadWithIt) {
  ProvideShdslE1BoardWindows();
  std::vector<QWidget*> made;
  for (const auto& e : app::startupWindows().entries())
    if (e.className == "Tfrm_YQ32_RxTxCfg" || e.className == "Tfrm_YQ32_CONFIG") made.push_back(e.create());
  ASSERT_EQ(made.size(), 2u);
  Tfrm_YQ32_CONFIG* cfg = Tfrm_YQ32_CONFIG::instance();
  Tfrm_YQ32_RxTxCfg* t = Tfrm_YQ32_RxTxCfg::instance();
  ASSERT_TRUE(cfg && t);
  t->DevCfgDir = dir.string();
  std::size_t sent = 0;
  const auto silentBoard = [&] {
    // The board answers no more: the read waits as long as it is let.
    app::bindings().setSink([&](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d,
                                const app::DeviceBinding& by) {
      if (by.holder() == t) ++sent;
      return std::uint32_t(d.size());
    });
  };
  struct End {
    const char* name;
    std::function<void(Tfrm_YQ32&)> end;
  };
  const End ends[] = {
      {"rejected", [&](Tfrm_YQ32&) { cfg->reject(); }},
      {"closed", [&](Tfrm_YQ32&) { cfg->close(); }},
      {"another board opened in the board window",
       [&](Tfrm_YQ32& board) { app::bindings().endHeldBy(&board, app::BindingEnd::OtherDevice); }},
      {"profile closed", [&](Tfrm_YQ32&) { app::bindings().endAll(app::BindingEnd::ProfileClosed); }},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.name);
    simtest::DeviceSimPeer peer;
    ASSERT_TRUE(peer.start());
    Tfrm_YQ32 board;
    board.openFromTree(record, 1);
    peer.pump(board, 10);
    auto* item = board.findChild<QAction*>("mniConfig");
    ASSERT_TRUE(item && item->isEnabled());
    silentBoard();
    std::size_t atEnd = 0;
    const testsupport::ModalEnd r = testsupport::openThenEnd(
        [&] { item->trigger(); }, [&] { return cfg->isVisible() && t->isVisible() && sent > 0; },
        [&] {
          atEnd = sent;
          e.end(board);
        });
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(r.returned) << "the board window's call waits on a hidden window";
    EXPECT_EQ(cfg->result(), QDialog::Rejected);
    EXPECT_FALSE(cfg->isVisible());
    EXPECT_FALSE(cfg->windowHandle() && cfg->windowHandle()->isVisible());  // nothing of it left on the screen
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(t->findChild<QTimer*>("tmrSend")->isActive());
    // Frames the event loop still held at the end may go; the read does not resend after them.
    QTest::qWait(50);
    const std::size_t after = sent;
    QTest::qWait(200);
    EXPECT_EQ(sent, after);
    EXPECT_LE(after, atEnd + 1);
    if (std::string(e.name) == "rejected" || std::string(e.name) == "closed")
      EXPECT_TRUE(board.findChild<QTimer*>("Timer1")->isActive());  // the board window polls again
    board.close();
  }
  app::bindings().setSink({});
  Tfrm_YQ32::setConfigWindowHook({});
  for (QWidget* w : made) delete w;
}
