// The line terminal modem's tool windows end to end against the simulated modem: the configuration read,
// edited, written, applied and read back equal, saved and opened as ".yqf"; the statistics window with its
// poll and reset; a log file copied whole; an E1 pointer snapshot written as text.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QWindow>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include "common/file_util.h"
#include "devices/line_rack/TSdfe4_Cfg_Form.h"
#include "devices/line_rack/TSdfe4_GetConf.h"
#include "devices/line_rack/TSdfe4_Sel_ChI.h"
#include "devices/line_rack/TYQ_47_FORM.h"
#include "devices/line_rack/Tfrm_YQ47_GET_FILE.h"
#include "devices/line_rack/Tfrm_yq47_e1_pointers.h"
#include "devices/line_rack/TwndYQ47_statForm.h"
#include "devices/line_rack/modem_tool_windows.h"
#include "support/line_rack_fixture.h"
#include "support/window_checks.h"
#include "support/modal_end.h"
#include "app/session/device_binding.h"
#include "devices/line_rack/sdfe4_transfer.h"
#include <QTest>

using namespace linetest;

namespace {

class ModemTools : public LineRackFixture {
 protected:
  void SetUp() override {
    LineRackFixture::SetUp();
    char t[] = "/tmp/modem_tool_windows_XXXXXX";
    dir = mkdtemp(t);
    keptTools = devices::rack::TYQ_47_FORM::tools();
    InstallModemToolWindows();
    setModemFileChooser([this](QWidget*, const QString& title, bool, const QString&) {
      titles.push_back(title);
      return chosen;
    });
    setModalRunner([this](QDialog& d) { return runDialog(d); });
  }
  void TearDown() override {
    DestroyModemToolWindows();
    // The modem window's tool hooks go back to what they were, so later cases see the window without tools.
    devices::rack::TYQ_47_FORM::tools() = keptTools;
    setModemFileChooser({});
    std::system(("rm -rf '" + dir.toStdString() + "'").c_str());
    LineRackFixture::TearDown();
  }
  // Modal dialogs run here against the simulator without blocking.
  int runDialog(QDialog& d) {
    d.show();
    int r = 0;
    if (auto* t = qobject_cast<TSdfe4_GetConf*>(&d)) {
      for (int i = 0; i < 200 && t->isVisible(); ++i) {
        t->Timer1Timer();
        pump(*rack, 1);
      }
      r = t->result();
    } else if (qobject_cast<TSdfe4_ApplyConf*>(&d)) {
      d.findChild<QPushButton*>(applyButton)->click();
      r = d.result();
    } else if (auto* f = qobject_cast<Tfrm_YQ47_GET_FILE*>(&d)) {
      f->Button1Click();
      for (int i = 0; i < 500 && f->timer()->isActive(); ++i) {
        f->Timer1Timer();
        pump(*rack, 1);
      }
    } else if (auto* p = qobject_cast<Tfrm_yq47_e1_pointers*>(&d)) {
      testsupport::settleLayouts();
      EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*p)), "");
      auto drive = [&] {
        for (int i = 0; i < 400 && p->timer()->isActive() && p->snapshot().state() != PointerSnapshot::State::Informed &&
                        p->snapshot().state() != PointerSnapshot::State::AllRead;
             ++i)
          pump(*rack, 1);
      };
      drive();
      if (newSnapshot) {
        p->Button1Click();
        drive();
      }
      firstIndex = p->snapshot().info().first;
      p->Button2Click();
      drive();
      QCoreApplication::processEvents();
    } else if (auto* s = qobject_cast<TSdfe4_Sel_ChI*>(&d)) {
      if (selectorAction) selectorAction(*s);
      r = s->result();
    }
    d.hide();
    return r;
  }
  TYQ_47_FORM* openModem() {
    rack = std::make_unique<TYQ47_MainForm>();
    discover(*rack);
    button(*rack, 1)->click();
    TYQ_47_FORM* m = rack->modemWindow(1);
    for (int i = 0; i < 3; ++i) {
      m->Timer1Timer();
      pump(*rack);
    }
    return m;
  }
  TSdfe4_Cfg_Form* openEditor(TYQ_47_FORM& m) {
    m.findChild<QPushButton*>("btnCfg")->click();
    QCoreApplication::processEvents();  // the editor reads the modem once it is shown
    return m.findChild<QPushButton*>("btnCfg") ? qobject_cast<TSdfe4_Cfg_Form*>(findEditor()) : nullptr;
  }
  static QWidget* findEditor() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TSdfe4_Cfg_Form") return w;
    return nullptr;
  }
  std::size_t count(std::vector<std::uint8_t> payload) const {
    std::size_t n = 0;
    for (const auto& s : sent) n += s.data == payload;
    return n;
  }

  std::unique_ptr<TYQ47_MainForm> rack;
  QString dir, chosen;
  devices::rack::ModemTools keptTools;
  std::vector<QString> titles;
  const char* applyButton = "BitBtn3";
  bool newSnapshot = false;
  std::uint32_t firstIndex = 0;
  std::function<void(TSdfe4_Sel_ChI&)> selectorAction;
};

// The editor reads the modem once it is shown, through its read window. Closed while that read waits on a
// modem that does not answer, or its binding ended with the profile, it ends the read at once: the read
// window's loop gives the editor's read back, nothing modal is left up, the read is sent no more.
TEST_F(ModemTools, ConfigurationReadEndsWithTheEditor) {
  TYQ_47_FORM* m = openModem();
  setModalRunner({});  // the read window's own loop, as in the program
  const std::vector<std::uint8_t> read = *Sdfe4Transfer::read().tick();
  const std::pair<const char*, std::function<void(QWidget&)>> ends[] = {
      {"editor closed", [](QWidget& e) { e.close(); }},
      {"another unit opened in the modem window",
       [&](QWidget&) { app::bindings().endHeldBy(m, app::BindingEnd::OtherDevice); }},
      {"profile closed", [](QWidget&) { app::bindings().endAll(app::BindingEnd::ProfileClosed); }},
  };
  for (const auto& c : ends) {
    SCOPED_TRACE(c.first);
    if (!app::bindings().of(m).live()) m->setDeviceAddress(m->DeviceAddress());  // the modem opened afresh
    std::size_t atEnd = 0;
    TSdfe4_Cfg_Form* e = nullptr;
    const testsupport::ModalEnd r = testsupport::openThenEnd(
        [&] {
          m->findChild<QPushButton*>("btnCfg")->click();
          e = qobject_cast<TSdfe4_Cfg_Form*>(findEditor());
          if (e) QCoreApplication::sendPostedEvents(e, QEvent::MetaCall);  // its read, from the event loop
        },
        [&] { return e && e->isVisible() && e->getConf()->isVisible() && count(read) > 0; },
        [&] {
          atEnd = count(read);
          c.second(*e);
        });
    ASSERT_TRUE(r.ended);
    ASSERT_TRUE(r.returned) << "the editor's read waits on its hidden read window";
    EXPECT_FALSE(e->isVisible());
    EXPECT_FALSE(e->windowHandle() && e->windowHandle()->isVisible());  // nothing of it left on the screen
    EXPECT_FALSE(e->getConf()->isVisible());
    EXPECT_FALSE(e->busy());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::qWait(300);
    EXPECT_EQ(count(read), atEnd);
  }
}

TEST_F(ModemTools, ConfigurationReadEditWriteApplyAndFiles) {
  TYQ_47_FORM* m = openModem();
  ASSERT_TRUE(m->findChild<QPushButton*>("btnCfg")->isEnabled());
  TSdfe4_Cfg_Form* e = openEditor(*m);
  ASSERT_TRUE(e && e->isVisible());
  // The simulated modem's configuration: line A carries stream 1 (16 timeslots) and Ethernet, line B the
  // unstructured stream 2, both 32 channels.
  EXPECT_TRUE(e->findChild<QCheckBox*>("LineA_E1_1")->isChecked());
  EXPECT_TRUE(e->findChild<QCheckBox*>("LineB_E1_2")->isChecked());
  EXPECT_TRUE(e->findChild<QCheckBox*>("E1_2_G704")->isChecked());
  EXPECT_EQ(e->findChild<QScrollBar*>("Speed_A")->value(), 32);
  EXPECT_EQ(e->model().line[0].ch[0], 16);
  EXPECT_TRUE(e->findChild<QCheckBox*>("TCPAM_32_A")->isChecked());
  EXPECT_FALSE(e->busy());

  // Edit: CRC-4 on stream 1, three timeslots more for it; write and apply.
  e->findChild<QCheckBox*>("E1_1_CRC4_IN")->click();
  selectorAction = [](TSdfe4_Sel_ChI& s) {
    for (const char* n : {"ki_20", "ki_21", "ki_22"}) s.findChild<QCheckBox*>(n)->setChecked(true);
    s.BitBtn1Click();
  };
  e->findChild<QPushButton*>("E1_1_Btn_ki")->click();
  EXPECT_EQ(e->model().line[0].ch[0], 19);
  const auto wrote = e->model().build();
  e->N6Click();
  EXPECT_TRUE(messages.empty()) << messages.back().toStdString();
  EXPECT_EQ(count({0x00, 0x50}), 3u);
  // Reading it back gives what was written.
  e->model().reset();
  e->btGetEConfClick();
  EXPECT_EQ(e->model().build().first, wrote.first);
  EXPECT_EQ(e->model().build().second, wrote.second);
  EXPECT_TRUE(e->findChild<QCheckBox*>("E1_1_CRC4_IN")->isChecked());

  // A cancelled apply sends nothing more.
  applyButton = "BitBtn2";
  e->N6Click();
  EXPECT_EQ(count({0x00, 0x50}), 3u);

  // Save without a dot: ".yqf" is added; 350 bytes; open it into a fresh configuration.
  chosen = dir + "/modem";
  e->N8Click();
  const auto file = common::readWholeFile((dir + "/modem.yqf").toStdString());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 350u);
  questions.clear();
  e->N3Click();  // "save first?" is answered yes: the same file is offered and overwritten after a question
  EXPECT_FALSE(questions.empty());
  EXPECT_NE(e->model().build().first, wrote.first);
  e->N7Click();
  EXPECT_EQ(e->model().build().first, wrote.first);
  EXPECT_EQ(messages.back(), " Конфигурация модема успешно считана из файла ");
  // A file of another format changes nothing.
  ASSERT_TRUE(common::writeFileAtomic((dir + "/bad.yqf").toStdString(), std::string(350, 'x')));
  chosen = dir + "/bad.yqf";
  e->N7Click();
  EXPECT_EQ(messages.back(), dir + "/bad.yqf");
  EXPECT_EQ(e->model().build().first, wrote.first);

  // The rack keeps the editor while it is busy and knows its slot.
  EXPECT_EQ(TYQ47_MainForm::editorSeam().slot(), 1);
  EXPECT_FALSE(TYQ47_MainForm::editorSeam().busy());
  e->close();
  EXPECT_EQ(e->slot(), 0);
}

// The modem window's E1 panels show the line code and CRC-4 of each stream as the modem's configuration holds
// them (the simulated modem once reported CRC-4 on while its configuration had it off), and the editor of a
// four-stream modem offers the tabs of its four streams only.
TEST_F(ModemTools, StreamPanelsAgreeWithTheConfigurationAndTheEditorOffersFourStreams) {
  TYQ_47_FORM* m = openModem();
  auto poll = [&] {
    for (int i = 0; i < 4; ++i) {
      m->Timer1Timer();
      pump(*rack);
    }
  };
  poll();
  TSdfe4_Cfg_Form* e = openEditor(*m);
  ASSERT_TRUE(e && e->isVisible());
  // Streams 1 and 2 are those the configuration carries; the modem reports 3 and 4 out of service, and their
  // panels stay empty.
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    if (k > 2) {
      EXPECT_EQ(text(*m, QStringLiteral("CONF_%1E1_CRC4_IN").arg(k).toUtf8().constData()), "");
      continue;
    }
    auto shown = [&](const char* what) { return text(*m, QStringLiteral("CONF_%1E1_%2").arg(k).arg(what).toUtf8().constData()); };
    auto box = [&](const char* what) {
      return e->findChild<QCheckBox*>(QStringLiteral("E1_%1_%2").arg(k).arg(what))->isChecked() ? QStringLiteral("Вкл")
                                                                                                 : QStringLiteral("Выкл");
    };
    EXPECT_EQ(shown("CRC4_IN"), box("CRC4_IN"));
    EXPECT_EQ(shown("CRC4_OUT"), box("CRC4_OUT"));
    EXPECT_EQ(shown("HDB"), e->findChild<QRadioButton*>(QStringLiteral("E1_%1_HDB").arg(k))->isChecked() ? "HDB3" : "AMI");
  }
  EXPECT_EQ(text(*m, "CONF_1E1_CRC4_IN"), "Выкл");
  auto* tabs = e->findChild<QTabWidget*>("Page_E1");
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->count(), 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(tabs->isTabEnabled(k), k < 4) << tabs->tabText(k).toStdString();

  // CRC-4 on reception written for stream 1: the modem window shows it at its next poll.
  e->findChild<QCheckBox*>("E1_1_CRC4_IN")->click();
  e->N6Click();
  EXPECT_TRUE(messages.empty()) << messages.back().toStdString();
  poll();
  EXPECT_EQ(text(*m, "CONF_1E1_CRC4_IN"), "Вкл");
  EXPECT_EQ(text(*m, "CONF_1E1_CRC4_OUT"), "Выкл");
}

// The modem window's G.826 ratios read as one power of ten (the same look as the other line families' windows):
// each mantissa against its exponent, the exponent smaller and raised.
TEST_F(ModemTools, RatiosReadAsOnePowerOfTen) {
  TYQ_47_FORM* m = openModem();
  for (const char* base : {"lbA_ESR", "lbB_SESR", "ESR_1E1", "BBER_4E1"}) {
    SCOPED_TRACE(base);
    const QString b = QString::fromLatin1(base);
    auto* mantissa = m->findChild<QLabel*>(b);
    auto* exponent = m->findChild<QLabel*>(b.startsWith(QStringLiteral("lb")) ? b + "pow" : b + "_pow");
    ASSERT_TRUE(mantissa && exponent);
    EXPECT_EQ(mantissa->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(exponent->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_LT(QFontInfo(exponent->font()).pixelSize(), QFontInfo(mantissa->font()).pixelSize());
  }
}

TEST_F(ModemTools, StatisticsPollShowsFiguresAndReset) {
  TYQ_47_FORM* m = openModem();
  rack->timer()->stop();
  m->timer()->stop();
  m->btnStatClick();
  TwndYQ47_statForm* s = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TwndYQ47_statForm*>(w); f && f->isVisible()) s = f;
  ASSERT_TRUE(s);
  // Kept above the modem's window that opened it, and so placed beside that window rather than the main window.
  ASSERT_NE(s->windowHandle(), nullptr);
  EXPECT_EQ(s->windowHandle()->transientParent(), m->window()->windowHandle());
  // Software 1.2: no HDLC counters, the narrow window (wider only as far as its labels need in the font).
  EXPECT_GE(s->width(), TwndYQ47_statForm::kNarrowWidth);
  EXPECT_LT(s->width(), TwndYQ47_statForm::kWideWidth);
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*s)), "");
  auto* tmr = m->findChild<QTimer*>("tmrStat");
  ASSERT_TRUE(tmr && tmr->isActive());
  tmr->setInterval(0);
  // The poll goes out on the event loop; the replies come back through the simulated network.
  auto until = [&](const char* label, const QString& value) {
    for (int i = 0; i < 300 && text(*s, label) != value; ++i) {
      QCoreApplication::processEvents();
      pump(*rack, 1);
    }
  };
  until("KmemTotal", "32000");
  EXPECT_GE(count({0x01, 0x18}), 1u);
  EXPECT_EQ(text(*s, "KmemTotal"), "32000");
  EXPECT_EQ(text(*s, "KmemUsedMax"), "15360");
  EXPECT_EQ(text(*s, "lblMcucsr"), "JTAG hard reset");
  EXPECT_EQ(text(*s, "lblRestart"), "3");
  s->btn1Click();
  EXPECT_EQ(count({0x01, 0x19}), 3u);
  until("lblRestart", "0");
  EXPECT_EQ(text(*s, "lblRestart"), "0");
  EXPECT_EQ(text(*s, "lblMcucsr"), "JTAG hard reset");
  // The captions keep their whole texts ("Перезапусков программных:") beside the bold reset cause.
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*s)), "");
  // Hiding the modem window hides its statistics; no more requests go out.
  m->hide();
  EXPECT_FALSE(s->isVisible());
  const std::size_t before = count({0x01, 0x18});
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(count({0x01, 0x18}), before);
}

TEST_F(ModemTools, LogFileIsCopiedWhole) {
  TYQ_47_FORM* m = openModem();
  ASSERT_TRUE(m->findChild<QAction*>("N2")->isEnabled());
  chosen = dir + "/shdsl.log";
  m->N2Click();
  const auto copy = common::readWholeFile(chosen.toStdString());
  ASSERT_TRUE(copy) << (messages.empty() ? std::string("no message") : messages.back().toStdString());
  EXPECT_EQ(copy->size(), 300u);
  const auto temp = common::readWholeFile(Tfrm_YQ47_GET_FILE::tempPath().toStdString());
  ASSERT_TRUE(temp);
  EXPECT_EQ(*temp, *copy);
  EXPECT_EQ(std::string(copy->begin(), copy->begin() + 10), "SHDSL 0001");
  EXPECT_EQ(count({0x01, 0x60, 0x02, 0x00}), 3u);
}

TEST_F(ModemTools, PointerSnapshotIsWrittenAsText) {
  TYQ_47_FORM* m = openModem();
  chosen = dir + "/ptr";
  newSnapshot = true;
  m->E13Click();
  EXPECT_NE(firstIndex, 0u);
  const auto file = common::readWholeFile((dir + "/ptr.yqf").toStdString());
  ASSERT_TRUE(file) << (messages.empty() ? std::string("no message") : messages.back().toStdString());
  const std::string t(file->begin(), file->end());
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 600);
  EXPECT_EQ(t.find("\r\n"), 19u + 8 * 6);
  EXPECT_EQ(titles.back(), " Запись файла указателей буферов потоков E1 ");
}

TEST(Sdfe4Selector, TimeslotZeroForcedSignallingFixesSixteenAndUnusableStreamsKept) {
  TSdfe4_Sel_ChI sel;
  sel.committed = Sdfe4Selection{};
  sel.committed.ts[2][5] = 1;
  sel.usable = {true, true, false, false, false, false, false, false};
  sel.setTabIndex(0);
  sel.show();
  EXPECT_EQ(sel.working().ts[0][0], 1) << "timeslot 0 is always selected";
  auto* ki16 = sel.findChild<QCheckBox*>("ki_16");
  sel.findChild<QRadioButton*>("vsk_on")->click();
  EXPECT_TRUE(ki16->isChecked());
  EXPECT_FALSE(ki16->isEnabled());
  sel.findChild<QPushButton*>("Button10")->click();  // uncheck all: 16 stays with the signalling channel
  EXPECT_TRUE(ki16->isChecked());
  EXPECT_TRUE(sel.findChild<QCheckBox*>("ki_0")->isChecked());
  sel.findChild<QRadioButton*>("vsk_off")->click();
  EXPECT_TRUE(ki16->isEnabled());
  sel.findChild<QCheckBox*>("ki_7")->setChecked(true);
  // Through an unusable stream and back: its selection is not touched.
  sel.TabChange(2);
  EXPECT_FALSE(sel.findChild<QWidget*>("Panel1")->isVisible());
  sel.TabChange(0);
  sel.BitBtn1Click();
  EXPECT_EQ(sel.committed.ts[2][5], 1);
  EXPECT_EQ(sel.committed.ts[2][0], 1);
  EXPECT_EQ(sel.committed.ts[0][7], 1);
  EXPECT_EQ(sel.committed.ts[0][16], 1);
  EXPECT_EQ(sel.committed.vsk[0], 0);
  EXPECT_EQ(sel.committed.count(0), 3);
}

}  // namespace
