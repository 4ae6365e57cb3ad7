// The ЖХ-42 window offscreen against the simulated board: the E1 state fills and the counters reset behind
// the operator's level; the tuning dialog reads the board's offset, refuses a write while the offset guard is
// not set (nothing sent), writes with it and reads the new offset back, and reports a board that never answers
// after six tries; a bad frequency puts the caret at the fault.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devices/clock_board/TJX42_FORM.h"
#include "devices/clock_board/TJX_wndTuning.h"
#include "platform/program_folder.h"
#include "support/settings_file_round_trip.h"
#include "support/window_checks.h"
#include "support/window_sim.h"

using namespace devices::jx42;
using simtest::Ip4;

namespace {

const char* kJxIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
JX42_GUARD 0x0A1B2C3D
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 jx42
DEVICE jx42 ID 0x3 HARD 0x1 SOFT 0x100
  PORT 1 host
)";
const Ip4 kJxNode{1, 1, 2, 2};

class Jx42WindowSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(kJxIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kJxNode; }));
    app::SetCurrentUser("op", app::kAccessOperator);
    char tmpl[] = "/tmp/jx42_guard_XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    folder = tmpl;
    platform::setProgramFolderForTests(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  template <class T = QLabel>
  T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(name);
  }
  bool until(const std::function<bool()>& done, int limit = 20) {
    return sim.secondsUntil(w, [&] { w.Timer1Timer(); w.Timer2Timer(); }, done, limit);
  }
  const simtest::WindowSim::Sent* lastOffsetRequest() const {
    for (auto it = sim.sent.rbegin(); it != sim.sent.rend(); ++it)
      if (it->port == kJxOffsetPort) return &*it;
    return nullptr;
  }

  simtest::WindowSim sim;
  std::string folder;
  TJX42_FORM w;
};

TEST_F(Jx42WindowSim, StateFillsAndCountersReset) {
  simtest::WindowSim::open(w, kJxNode, 3, 0x1, 0x100, "JX");
  EXPECT_EQ(child(w, "TSTATE")->text(), "НЕАКТИВНО");
  EXPECT_FALSE(child<QPushButton>(w, "Button2")->isVisible());
  ASSERT_TRUE(until([&] { return w.windowTitle() == "Плата ЖХ-42 [JX], адрес: [1.1.2.2]"; }));
  EXPECT_EQ(child(w, "TSTATE")->text(), "РАБОЧЕЕ");
  EXPECT_TRUE(child<QCheckBox>(w, "DG_CRC_4")->isChecked());
  EXPECT_EQ(child(w, "LBL_BBE_FAS")->text(), "Количество фоновых ошибок (BBE):");
  EXPECT_FALSE(child(w, "DG_SEC")->text().isEmpty());
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)), "");
  child<QPushButton>(w, "Button1")->click();
  EXPECT_EQ(sim.count(kJxResetPort), 3u);
  app::SetCurrentUser("guest", app::kAccessGuest);
  child<QPushButton>(w, "Button1")->click();
  EXPECT_EQ(sim.count(kJxResetPort), 3u);
  EXPECT_EQ(sim.refusals.size(), 1u);
  // Silent for seven ticks of the watchdog: inactive again.
  for (int i = 0; i < 7; ++i) w.Timer2Timer();
  EXPECT_EQ(child(w, "TSTATE")->text(), "НЕАКТИВНО");
  EXPECT_EQ(w.windowTitle(), "Установление связи с платой ЖХ-42 ...");
  w.close();
}

// The window opens where section JX42_FORM puts it, and its close hands the place back for the settings file.
TEST_F(Jx42WindowSim, PlacementFromTheSettingsAndBackThroughTheFile) {
  const app::WindowPlacement kept = app::settings().jx42Form;
  app::settings().jx42Form = app::WindowPlacement{110, 130, 700, 720};
  simtest::WindowSim::open(w, kJxNode, 3, 0x1, 0x100, "JX");
  EXPECT_EQ(w.pos(), QPoint(130, 110));
  EXPECT_EQ(w.size(), QSize(700, 720));
  w.move(150, 160);
  w.resize(720, 740);
  w.close();
  EXPECT_EQ(app::settings().jx42Form, (app::WindowPlacement{160, 150, 720, 740}));
  EXPECT_EQ(testsupport::settingsThroughTheFile(app::settings()).jx42Form, app::settings().jx42Form);
  app::settings().jx42Form = kept;
}

TEST_F(Jx42WindowSim, TuningReadsRefusesWithoutTheGuardAndWritesWithIt) {
  simtest::WindowSim::open(w, kJxNode, 3, 0x1, 0x100, "JX");
  ASSERT_TRUE(until([&] { return child(w, "TSTATE")->text() == "РАБОЧЕЕ"; }));
  w.Button2Click();
  TJX_wndTuning& d = w.tuningDialog();
  ASSERT_TRUE(d.isVisible());
  EXPECT_TRUE(d.edDispE1->text().isEmpty());  // offset unknown until the read
  EXPECT_FALSE(d.btnCorrect->isEnabled());
  ASSERT_NE(lastOffsetRequest(), nullptr);
  EXPECT_EQ(lastOffsetRequest()->data, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x7F, 0x81}));
  sim.pump(w, 50);
  EXPECT_EQ(d.lbNote->text(), "Коэффициент прочитан");
  EXPECT_EQ(d.edDispE1->text(), "0");
  EXPECT_TRUE(d.btnCorrect->isEnabled());
  EXPECT_FALSE(w.exchangeRunning());

  // A bad frequency: the box and the caret at the fault, nothing sent.
  const std::size_t before = sim.count(kJxOffsetPort);
  d.rbFreqE1->setChecked(true);
  d.UpdateTuningView();
  d.edFreqE1->setText("20x8");
  d.btnCalc->click();
  EXPECT_EQ(sim.messages.back(), "Ошибка в числе");
  EXPECT_EQ(d.edFreqE1->cursorPosition(), 2);
  d.edFreqE1->setText("2048004");
  d.btnCalc->click();
  EXPECT_EQ(d.edDispE1->text(), "-1");
  EXPECT_EQ(d.lbNote->text(), "Коэффициент высчитан");
  EXPECT_TRUE(d.rbDispE1->isChecked());

  // Without the guard in the settings the write is refused and nothing goes out.
  d.edDispE1->setText("+5");
  d.btnCorrect->click();
  EXPECT_TRUE(sim.messages.back().startsWith("Не задан код записи смещения частоты"));
  EXPECT_EQ(sim.count(kJxOffsetPort), before);
  EXPECT_FALSE(w.exchangeRunning());

  {
    std::ofstream ini(platform::settingsFilePath());
    ini << "[JX42]\r\nOffsetGuard=0A1B2C3D\r\n";
  }
  d.btnCorrect->click();
  ASSERT_EQ(sim.count(kJxOffsetPort), before + 1);
  EXPECT_EQ(lastOffsetRequest()->data, (std::vector<std::uint8_t>{0x0A, 0x1B, 0x2C, 0x3D, 0x85, 0x7B}));
  EXPECT_FALSE(d.btnCorrect->isEnabled());
  sim.pump(w, 50);
  EXPECT_EQ(d.lbNote->text(), "Частота скорректирована");
  EXPECT_EQ(d.edDispE1->text(), "+5");
  // Read again from a fresh dialog: the board keeps the offset.
  d.close();
  w.Button2Click();
  sim.pump(w, 50);
  EXPECT_EQ(d.edDispE1->text(), "+5");

  // A guard the board does not know: no answer, failure after six tries 2 s apart.
  {
    std::ofstream ini(platform::settingsFilePath());
    ini << "[JX42]\r\nOffsetGuard=01020304\r\n";
  }
  d.btnCorrect->click();
  const std::size_t first = sim.count(kJxOffsetPort);
  for (int i = 0; i < 7; ++i) {
    sim.pump(w, 20);
    w.Timer3Timer();
  }
  EXPECT_EQ(sim.count(kJxOffsetPort) - first, 6u);
  EXPECT_EQ(d.lbNote->text(), "Невозможно записать в плату");
  EXPECT_FALSE(d.btnCorrect->isEnabled());
  d.close();
  w.close();
}

// The offset's retries (Timer3, six 2 s apart) belong to the tuning dialog and the board it was started for:
// they stop when the dialog closes or is hidden, and when the window turns to another board (whose dialog then
// closes); none of them reaches the next board.
TEST_F(Jx42WindowSim, OffsetRetriesEndWithTheDialogAndTheBoard) {
  {
    std::ofstream ini(platform::settingsFilePath());
    ini << "[JX42]\r\nOffsetGuard=01020304\r\n";  // unknown to the board: it stays silent, the retries run
  }
  const Ip4 other{1, 1, 2, 9};
  struct Case {
    const char* what;
    std::function<void(TJX_wndTuning&)> leave;
  } cases[] = {{"dialog closed", [](TJX_wndTuning& d) { d.close(); }},
               {"dialog hidden (Esc)", [](TJX_wndTuning& d) { d.reject(); }},
               {"another board opened", [&](TJX_wndTuning&) { simtest::WindowSim::open(w, other, 3, 0x1, 0x100, "JX2"); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    simtest::WindowSim::open(w, kJxNode, 3, 0x1, 0x100, "JX");
    ASSERT_TRUE(until([&] { return child(w, "TSTATE")->text() == "РАБОЧЕЕ"; }));
    w.Button2Click();
    TJX_wndTuning& d = w.tuningDialog();
    ASSERT_TRUE(d.isVisible());
    sim.pump(w, 50);
    ASSERT_EQ(d.lbNote->text(), "Коэффициент прочитан");
    d.rbDispE1->setChecked(true);
    d.UpdateTuningView();
    d.edDispE1->setText("+5");
    d.btnCorrect->click();
    ASSERT_TRUE(w.exchangeRunning());
    c.leave(d);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(w.exchangeRunning());
    const std::size_t before = sim.count(kJxOffsetPort);
    for (int i = 0; i < 7; ++i) {
      sim.pump(w, 20);
      w.Timer3Timer();
    }
    EXPECT_EQ(sim.count(kJxOffsetPort), before);
    w.close();
  }
}

}  // namespace
