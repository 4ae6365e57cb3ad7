/*
 * Exercises the window that shows a running DS operation, and the choice of a device as the DS
 * gate. The window tests share a fixture that puts the window on an engine with a simulated peer
 * and replaces the abort question with a preset answer. The gate tests go through TuneDsForDevice,
 * which writes ds.cfg and opens the routing window, and then ApplyProfileDsSettings, which links
 * the gate again from that file. They work on the global device tables, engine and window opener,
 * and therefore reset them at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/journal/event_journal.h"
#include "app/main/TMessageBoxAdv.h"
#include "app/profile/device_table.h"
#include "common/file_util.h"
#include "dispatch/dispatch_windows.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TwndDsMessage.h"
#include "support/ds_engine_peer.h"
#include "support/session_setup.h"

namespace {

using namespace dispatch;
using namespace dispatch::engine;

// Members are built in the order declared: the engine needs the peer's ports and the window needs
// the engine, so that order must be kept.
class DsMessageWindow : public ::testing::Test {
 protected:
  // The replaced question reads answer at the moment it is asked, so a test can change the reply
  // between two clicks. It starts as false, a refusal.
  DsMessageWindow() : engine(peer.ports()), window(engine) { window.confirmAbort = [this](QWidget*) { return answer; }; }
  // The name must be that of a label in the window, since findChild gives null for an unknown one.
  QString text(const char* name) { return window.findChild<QLabel*>(QString::fromLatin1(name))->text(); }

  dstest::DsEnginePeer peer;
  DsNet engine;
  TwndDsMessage window;
  bool answer = false;
};

TEST_F(DsMessageWindow, TextsFollowTheOperationAndTheOpenOnesKeepThePreviousShowing) {
  // The operation is started before FormShow, because the texts are picked for the operation the
  // engine is then running.
  ASSERT_EQ(engine.dsnet_start_scan(), kDsStarted);
  window.FormShow();
  EXPECT_EQ(text("lCurOp"), QStringLiteral("Производится сканирование\nустановленного оборудования"));
  EXPECT_EQ(text("LtxDev"), QStringLiteral("Обнаружено устройств:"));
  EXPECT_EQ(text("LtxAskCnt"), QStringLiteral("Осталось опросить:"));
  EXPECT_TRUE(window.findChild<QTimer*>(QStringLiteral("timStat"))->isActive());
  // A second engine and window are used because operation 11 has no text of its own: a window that
  // has shown nothing yet leaves the label empty, whereas the first would still carry the scan's
  // text.
  DsNet other(peer.ports());
  ASSERT_EQ(other.dsnet_start_op(nullptr, 11), kDsStarted);
  TwndDsMessage w(other);
  w.FormShow();
  EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lCurOp"))->text(), QString());  // nothing shown before
  EXPECT_EQ(w.findChild<QPushButton*>(QStringLiteral("btnBreakOp"))->text(), QStringLiteral("Отмена"));
}

TEST_F(DsMessageWindow, BreakAsksFirstAndOnlyOkAborts) {
  window.findChild<QPushButton*>(QStringLiteral("btnBreakOp"))->click();
  EXPECT_FALSE(engine.abortPending());
  answer = true;
  window.findChild<QPushButton*>(QStringLiteral("btnBreakOp"))->click();
  EXPECT_TRUE(engine.abortPending());
}

TEST_F(DsMessageWindow, ClosingDuringAnOperationAsksAndKeepsTheWindowUntilTheEngineEnds) {
  ASSERT_EQ(engine.dsnet_start_scan(), kDsStarted);
  window.show();
  window.reject();  // the frame's close button or Esc
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(engine.abortPending());
  answer = true;
  window.reject();
  // Agreeing only requests the abort. The operation has not ended yet, so the window stays until
  // the engine is done.
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(engine.abortPending());
  // Nothing here runs the engine to its end, so the test takes the window down itself.
  window.hide();
}

TEST_F(DsMessageWindow, AFailedOperationIsReportedOnceAndTheWindowCloses) {
  // A scan with a silent gate ends with "no answer" before the first tick.
  engine.setGate(peer.gate);
  // The peer has no network set and so stays silent; a single try is enough to end in kDsNoAnswer.
  engine.dsnet_set_retries(1);
  engine.dsnet_scan();
  ASSERT_EQ(engine.dsnet_result(), kDsNoAnswer);
  // Empties the journal left by earlier tests, because the check below expects exactly one text.
  while (app::EventJournalPop()) {
  }
  // Message boxes may already be pending from other tests, so only the increase by one is checked.
  const int boxes = app::MessageBoxAdvPending();
  window.show();
  // Calls the timer's handler directly, which gives exactly one tick without an event loop.
  window.timStatTimer();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.findChild<QTimer*>(QStringLiteral("timStat"))->isActive());
  EXPECT_EQ(app::MessageBoxAdvPending(), boxes + 1);
  EXPECT_EQ(testsupport::popJournalTexts(), (std::vector<std::string>{"Устройство не отвечает"}));
  EXPECT_EQ(window.findChild<QProgressBar*>(QStringLiteral("OpProgress"))->value(), 0);
}

TEST(DsTuneGate, TheDeviceBecomesTheLinkedGateAndTheProfileOpenAppliesIt) {
  // The process id in the name keeps parallel runs apart, and the directory is removed first in
  // case an earlier run left it behind.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("ds_tune_" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto& tables = app::deviceTables();
  tables.allocate(2);
  // The table is filled from index 1, and node_id equals the index, so device 2 is the one named
  // KB5 at 10.20.3.7.
  for (int i = 1; i <= 2; ++i) {
    auto& d = tables.DeviceTable[std::size_t(i)];
    d.node_id = std::uint16_t(i);
    d.type_code = 16;
    d.hw_version = 4;
    d.sw_version = 0x702;
    d.reported_address = {10, 20, 3, std::uint8_t(5 + i)};
    d.setName(i == 1 ? "KB4" : "KB5");
  }
  int opened = 0;
  // Replaces the opening of the routing window with a counter, so no window is needed.
  dsRoutingWindowOpener() = [&] { ++opened; };
  ASSERT_TRUE(TuneDsForDevice(dir, 2));
  EXPECT_EQ(opened, 1);
  const auto cfg = common::readWholeFile(dir + "/ds.cfg");
  ASSERT_TRUE(cfg);
  ASSERT_EQ(cfg->size(), kDsCfgLinkedSize);
  // The gate's name is stored in ds.cfg from offset 382.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfg->data()) + 382, 3), "KB5");
  ASSERT_TRUE(dsnet().gate());
  EXPECT_EQ(dsnet().settingsFiles().dsCfg, dsSettingsFilesIn(dir).dsCfg);  // the routing window applies the same files
  // Drops the gate held in memory, so that the one found afterwards can only come from ds.cfg.
  dsnet().setGate(std::nullopt);
  ApplyProfileDsSettings(dir);  // the profile opened again
  ASSERT_TRUE(dsnet().gate());
  EXPECT_EQ(dsnet().gate()->nameText(), "KB5");
  // Only two records were allocated, so device 3 does not exist and the call must fail.
  EXPECT_FALSE(TuneDsForDevice(dir, 3));
  // The opener holds a reference to the local counter and must not outlive this test.
  dsRoutingWindowOpener() = nullptr;
  dsnet().setGate(std::nullopt);
  dsnet().setSettingsFiles({});
  tables.clear();
  std::filesystem::remove_all(dir);
}

TEST(DsTuneGate, OfTwoRecordsNamedAlikeTheChosenOneIsTheGate) {
  // ds.cfg names its gate by address, type and name, and its load links the last record so named: the DS
  // routing command and the routing window's own apply keep the record the operator chose.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("ds_tune_alike_" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto& tables = app::deviceTables();
  tables.allocate(3);
  // Records 1 and 2 agree in address, type and name and differ only in node_id. Record 3 has
  // another address and name, so it must never be linked.
  for (int i = 1; i <= 3; ++i) {
    auto& d = tables.DeviceTable[std::size_t(i)];
    d.node_id = std::uint16_t(i);
    d.type_code = 16;
    d.hw_version = 4;
    d.sw_version = 0x702;
    d.reported_address = {10, 20, 3, std::uint8_t(i == 3 ? 9 : 6)};
    d.setName(i == 3 ? "KB9" : "KB6");
  }
  // Applying the settings again from within the opener puts the choice at risk, since the file
  // alone cannot tell records 1 and 2 apart.
  dsRoutingWindowOpener() = [] {  // as the routing window does when it is shown
    DsSettings s;
    DsSettingsApply(s, dsnet().settingsFiles(), DsDeviceTableCopy(), dsnet());
  };
  for (const int chosen : {1, 2}) {
    SCOPED_TRACE(chosen);
    ASSERT_TRUE(TuneDsForDevice(dir, chosen));
    ASSERT_TRUE(dsnet().gate());
    EXPECT_EQ(dsnet().gate()->node_id, chosen);
  }
  // The loop ended with record 2, which is also what the file links. Choosing 1 first makes the
  // change to 2 after the reload visible.
  ASSERT_TRUE(TuneDsForDevice(dir, 1));
  dsnet().setGate(std::nullopt);
  ApplyProfileDsSettings(dir);  // the profile opened again: the file links the later record
  ASSERT_TRUE(dsnet().gate());
  EXPECT_EQ(dsnet().gate()->node_id, 2);
  dsRoutingWindowOpener() = nullptr;
  dsnet().setGate(std::nullopt);
  dsnet().setSettingsFiles({});
  tables.clear();
  std::filesystem::remove_all(dir);
}

}  // namespace
