// The DS settings window and its call-queue frame: what a model shows, what the controls store, a node's
// configuration, and the window over the simulated network from "Показать" to the next table write.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "common/ByteReader.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TfrmDsQueue.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndDsSettings.h"
#include "dispatch/windows/ds_settings_view.h"
#include "support/ds_engine_peer.h"
#include "support/window_checks.h"

namespace {

using namespace dispatch;
using namespace dispatch::engine;
using namespace dispatch::windows;

// The tests move DS settings between three forms: the DsSettings model, the DsSettingsView of
// texts and list indexes, and the live controls. dsSettingsViewShow builds a view from a model and
// the scan globals, and dsSettingsViewApply writes a view back into a model and returns new
// globals, so a round trip must lose nothing. dsSettingsFromNode fills the model from a node's raw
// bytes instead. The last fixture drives the whole window, whose Apply button writes the four
// settings files that a fresh model then reads back. These two helpers supply the starting model
// and globals.
DsSettings dsSetViewLoaded() {
  DsSettings s;
  DsSettingsDefaults(s);
  s.num_digits = 5;
  s.codes_enabled = 1;
  s.code_prefix = 7;
  s.code_len = 3;
  s.code_perm_mask = 0xA5;
  std::copy_n("123", 3, s.codes[0].begin());
  std::copy_n("45", 2, s.codes[4].begin());
  s.gs_off_group = 5;
  s.quick_dial[3].used = 1;
  ds_number_to_bcd("20201", s.quick_dial[3].number, 5);
  for (std::uint8_t kind : {0, 1, 2, 3}) {
    ds_multicall_cfg_t m;
    ds_number_to_bcd(std::to_string(30000 + kind), m.number, 5);
    m.call_kind = kind;
    m.group = std::uint8_t(kind + 2);
    s.multicalls.push_back(m);
  }
  // Bit 0 of a key word says that keys are given and is not itself a key. Bytes 0 and 1 form
  // 0x000D, which shows as 0x0C; bytes 2 and 3, low byte first, form 0x1001, which shows as
  // 0x1000. In the file counts 0x80 is a flag too: 0x85 shows as 5 and 0xA7 as 39.
  s.trace = {0x0D, 0x00, 0x01, 0x10, 0x85, 0x00, 0xA7, 0, 0, 0x0B};  // call, keep; act; 5 files; 39 errors
  s.rt_mode = 8;
  s.keep_carrier_s = 45;
  s.subs_rt_mode = 255;
  s.options[0] = 1;
  return s;
}

// These values differ from the 5, 1500 and 1000 that unreadable text falls back to, so a field
// which lost its value on the way through the view can't pass by luck.
DsScanGlobals dsSetViewGlobals() {
  DsScanGlobals g;
  g.retries = 7;
  g.tout_ms = 2000;
  g.tout_inc_ms = 300;
  g.use_knet = 0;
  return g;
}

TEST(DsSettingsView, ShowApplyShowKeepsALoadedModel) {
  const DsSettings loaded = dsSetViewLoaded();
  const DsSettingsView v = dsSettingsViewShow(loaded, dsSetViewGlobals());
  EXPECT_TRUE(v.codesEnabled);
  EXPECT_EQ(v.codes[0], "123");
  // The kind list has its own order, so an index is not a call_kind: model kind 1 is item 2 and
  // kind 3 is item 1. Groups are only shifted by one, so group 5 of the last row shows as index 4.
  EXPECT_EQ(v.multicalls[1].kind, 2);  // notice is the list's third item
  EXPECT_EQ(v.multicalls[3].kind, 1);  // voice call its second
  EXPECT_EQ(v.multicalls[3].group, 4);
  EXPECT_EQ(v.quickDial[3], "20201");
  EXPECT_FALSE(v.keysDefault);
  EXPECT_EQ(v.trace1Keys, 0x0C);
  EXPECT_EQ(v.trace2Keys, 0x1000);
  EXPECT_EQ(v.trace1Files, 5);
  EXPECT_EQ(v.errFiles, 39);
  EXPECT_EQ(v.rtItem, 2);
  // The mode byte holds a group as a single bit: 8 is 1 << 3, hence index 3. The reverse is
  // checked in the next test, where index 0 is stored as 1.
  EXPECT_EQ(v.rtGroup, 3);  // group "4"
  EXPECT_EQ(v.subsItem, 1);
  EXPECT_EQ(v.retries, "7");  // the engine's values, not the model's

  DsSettings applied = loaded;
  // Apply starts from a copy of the loaded model, so a field that the view does not carry keeps
  // its value, and a field that it does carry must come back unchanged.
  const DsScanGlobals g = dsSettingsViewApply(v, applied);
  EXPECT_EQ(g.retries, 7);
  EXPECT_EQ(g.tout_ms, 2000);
  EXPECT_EQ(applied.codes, loaded.codes);
  EXPECT_EQ(applied.multicalls, loaded.multicalls);
  EXPECT_EQ(applied.quick_dial, loaded.quick_dial);
  EXPECT_EQ(applied.trace, loaded.trace);
  EXPECT_EQ(applied.rt_mode, 8);
  EXPECT_EQ(applied.subs_rt_mode, 255);
  EXPECT_EQ(applied.keep_carrier_s, 45);
  EXPECT_EQ(applied.code_perm_mask, 0xA5);
  EXPECT_EQ(applied.gs_off_group, 5);
  EXPECT_EQ(applied.options, loaded.options);
  const DsSettingsView again = dsSettingsViewShow(applied, g);
  EXPECT_EQ(again.codes, v.codes);
  EXPECT_EQ(again.quickDial, v.quickDial);
  EXPECT_EQ(again.trace1Keys, v.trace1Keys);
}

TEST(DsSettingsView, CodesRadioAndDroppedRows) {
  DsSettings s = dsSetViewLoaded();
  std::copy_n("1A3", 3, s.codes[1].begin());
  s.code_prefix = 255;  // enabled as a node reports it, but no prefix
  s.multicalls[0].group = 0;
  s.multicalls[1].group = 17;
  DsSettingsView v = dsSettingsViewShow(s, dsSetViewGlobals());
  EXPECT_EQ(v.codes[1], "103");
  // codes_enabled is still 1 here; the prefix 255 alone turns the radio off. Applying that view
  // then makes the model consistent by storing 0 in codes_enabled.
  EXPECT_FALSE(v.codesEnabled);
  // Groups 0 and 17 match no list item, so they become -1, the index for no selection, rather than
  // the nearest group.
  EXPECT_EQ(v.multicalls[0].group, -1);
  EXPECT_EQ(v.multicalls[1].group, -1);
  v.multicalls[2].group = -1;  // a kind but no group
  v.rtItem = 2;
  v.rtGroup = 0;
  v.quickDial[3].clear();
  dsSettingsViewApply(v, s);
  EXPECT_EQ(s.codes_enabled, 0);
  EXPECT_EQ(s.code_prefix, 255);
  // Rows without a group are not stored. Rows 0 and 1 lost theirs on show and row 2 was cleared by
  // hand, so of the four only the row of kind 3 is left, and it moves up to index 0.
  ASSERT_EQ(s.multicalls.size(), 1u);
  EXPECT_EQ(s.multicalls[0].call_kind, 3);
  EXPECT_EQ(s.rt_mode, 1);
  EXPECT_EQ(s.quick_dial[3].used, 0u);
  // A code shorter than the slot: the length's bytes after the text are NUL, those past it stay.
  s.codes[2] = {'9', '9', '9', '9', '9', '9', 0, 0, 0, 0, 0, 0};
  v.codeLen = 4;
  v.codesEnabled = true;
  v.codes[2] = "12";
  dsSettingsViewApply(v, s);
  // The explicit length of 6 is needed on both sides, because the text contains NULs and a plain C
  // string comparison would stop after "12".
  EXPECT_EQ(std::string(s.codes[2].data(), 6), std::string("12\0\0" "99", 6));
}

TEST(DsSettingsView, TypedValuesHeldAndNonNumbersTakeTheDefaults) {
  struct Case {
    const char *digits, *retries, *tout, *inc, *carrier;
    int eDigits, eRetries, eTout, eInc, eCarrier;
  };
  // Each row gives five typed texts and the numbers expected from them. Text that is not wholly a
  // number, such as "5a" or "1O0" with a letter O, gives the default; a number outside the range
  // moves to the nearest limit. Digits 40 become 11 and 1 becomes 2, retries 0 become 1 and 250
  // become 100, a timeout of 50 becomes 100. A carrier time of 0 is a legal value and stays.
  const Case cases[] = {
      {"", "", "", "", "", 5, 5, 1500, 1000, 300},
      {"x", "5a", "1O0", " ", "-", 5, 5, 1500, 1000, 300},
      {"40", "0", "50", "99999", "12", 11, 1, 100, 10000, 12},
      {"1", "250", "10001", "100", "0", 2, 100, 10000, 100, 0},
  };
  for (const Case& c : cases) {
    DsSettingsView v = dsSettingsViewShow(dsSetViewLoaded(), dsSetViewGlobals());
    v.numDigits = c.digits;
    v.retries = c.retries;
    v.scanTout = c.tout;
    v.scanToutInc = c.inc;
    v.keepCarrier = c.carrier;
    // The target is a fresh model, and the view was made from a carrier time of 45 and 7 retries.
    // Getting 300 and 5 for bad text therefore shows that the fallback is fixed and not the value
    // shown before.
    DsSettings s;
    const DsScanGlobals g = dsSettingsViewApply(v, s);
    EXPECT_EQ(g.digits, c.eDigits) << c.digits;
    EXPECT_EQ(s.num_digits, c.eDigits);
    EXPECT_EQ(g.retries, c.eRetries) << c.retries;
    EXPECT_EQ(g.tout_ms, c.eTout) << c.tout;
    EXPECT_EQ(g.tout_inc_ms, c.eInc) << c.inc;
    EXPECT_EQ(s.keep_carrier_s, c.eCarrier) << c.carrier;
  }
}

TEST(DsSettingsView, NodeConfigurationFromTheParameterBlockAndRouteEntries) {
  std::array<std::uint8_t, kDsParamBlockSize> p{};
  p[0] = 6;
  p[1] = 3;
  p[2] = 2;
  p[88] = 0x11;
  p[89] = 0x05;  // trace1 keys: given, call
  p[99] = 4;
  common::storeU16Le(p.data() + 100, 30);
  p[102] = 0;
  p[103] = 1;
  std::vector<std::array<std::uint8_t, kDsRouteEntrySize>> routes(4);
  // The first byte of an entry tells its type, here 0x20 for a code, 0x40 for quick dial and 0x10
  // for a multi-call. The code is packed two digits to a byte, so 0x47 reads as "47", and the
  // following 2 is its slot. The last entry names slot 9 and must be skipped without touching the
  // model.
  routes[0] = {0x20, 0, 0, 0, 0, 0x47, 2, 0x08, 0x3C};  // control code 47 of index 2, group 4
  routes[1] = {0x40, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0x40, 0x10};  // quick dial 7
  routes[2] = {0x10, 0, 0, 0, 0x12, 0x34, 9, 2};             // a conference of group 9
  routes[3] = {0x20, 0, 0, 0, 0, 0x11, 9, 0, 0x3C};          // no such code
  DsSettings s = dsSetViewLoaded();
  const std::vector<ds_queue_config_t> queues(2, dsQueueNew());
  // The queues go in by pointer so that a node without call queues, a null pointer, can be told
  // from one that has an empty list. Null leaves the model's own queues alone, as the end of this
  // test checks.
  dsSettingsFromNode(s, p, &queues, routes);
  EXPECT_EQ(s.num_digits, 6);
  EXPECT_EQ(s.codes_enabled, 1);
  EXPECT_EQ(s.code_prefix, 3);
  EXPECT_EQ(s.code_perm_mask, 0x3C);
  EXPECT_EQ(std::string(s.codes[2].data()), "47");
  EXPECT_EQ(s.codes[0][0], 0);  // the profile's codes are gone
  EXPECT_EQ(s.gs_off_group, 3);
  EXPECT_EQ(dsSettingsViewShow(s, {}).gsOffGroup, 3);  // shown as "4"
  EXPECT_EQ(s.quick_dial[7].used, 1u);
  EXPECT_EQ(s.quick_dial[7].number[4], 0x40);
  EXPECT_EQ(s.quick_dial[3].used, 0u);
  // The four multi-calls of the loaded profile are replaced, not added to: only the conference
  // from the route entries remains.
  ASSERT_EQ(s.multicalls.size(), 1u);
  EXPECT_EQ(s.multicalls[0].group, 9);
  EXPECT_EQ(s.multicalls[0].call_kind, 2);
  EXPECT_EQ(s.trace[0], 0x05);
  EXPECT_EQ(s.rt_mode, 4);
  EXPECT_EQ(s.keep_carrier_s, 30);
  EXPECT_EQ(s.options[0], 1);
  EXPECT_EQ(s.queues.size(), 2u);
  // A node without call queues keeps the profile's.
  DsSettings old = dsSetViewLoaded();
  old.queues = {dsQueueNew()};
  dsSettingsFromNode(old, p, nullptr, routes);
  EXPECT_EQ(old.queues.size(), 1u);
}

TEST(DsQueueFrame, FieldsReadBackAndTheKeyFilters) {
  TfrmDsQueue f;
  f.show();
  ds_queue_config_t q = dsQueueNew();
  ds_number_to_bcd("777", q.number);
  q.call_kind = 1;
  q.on_busy = 1;
  q.agents = "101,102";
  f.DsQueueFrameShow(q);
  EXPECT_EQ(f.cbKind->currentIndex(), 2);
  // Both number editors hold the network's digits and are 6 pixels a digit and 11 more wide.
  for (const int digits : {5, 7}) {
    // The digit count is shared by the whole process, so each pass puts it back; otherwise later
    // tests would work with 7 digits. For 5 digits the editors are 41 pixels wide and for 7 they
    // are 53.
    const int kept = dsNumDigits();
    setDsNumDigits(digits);
    f.DsQueueFrameLayout();
    for (QLineEdit* e : {f.edNumber, f.edFailover}) {
      EXPECT_EQ(e->maxLength(), digits);
      EXPECT_EQ(e->width(), digits * 6 + 11);
    }
    setDsNumDigits(kept);
  }
  // Restoring the count does not resize the editors, so the layout has to run once more before the
  // frame is used again.
  f.DsQueueFrameLayout();
  EXPECT_TRUE(f.edFailover->isHidden());  // "Отбой" and "В очередь"
  EXPECT_TRUE(f.cbStrategy->isHidden());  // not a group call
  f.edMaxWait->setText(QStringLiteral("300"));
  f.edAgentTout->setText(QStringLiteral("300"));
  ds_queue_config_t r = f.DsQueueFrameRead();
  // The two times have different limits: 300 is held to 255 for the longest wait, while the agent
  // timeout keeps 300.
  EXPECT_EQ(r.max_wait_s, 255);
  EXPECT_EQ(r.agent_tout_s, 300);
  EXPECT_EQ(r.agents, "101,102");
  EXPECT_EQ(r.call_kind, 1);
  EXPECT_EQ(r.strategy, 0);
  EXPECT_EQ(r.number, q.number);

  q.call_kind = 7;  // no such kind: the list stays
  f.DsQueueFrameShow(q);
  EXPECT_EQ(f.cbKind->currentIndex(), 2);
  f.cbKind->setCurrentIndex(0);
  EXPECT_TRUE(f.cbStrategy->isVisibleTo(&f));
  f.cbOnTimeout->setCurrentIndex(1);
  EXPECT_TRUE(f.edFailover->isVisibleTo(&f));

  f.mmAgents->clear();
  f.mmAgents->setFocus();
  // The keys are sent one by one because the filter acts on typing. The second comma, the letter
  // and the semicolon are refused, which leaves "1,2".
  QTest::keyClicks(f.mmAgents, QStringLiteral("1,,2a;"));
  EXPECT_EQ(f.mmAgents->toPlainText(), QStringLiteral("1,2"));
  f.edAgentTout->clear();
  QTest::keyClicks(f.edAgentTout, QStringLiteral("4x5"));
  EXPECT_EQ(f.edAgentTout->text(), QStringLiteral("45"));
  f.DsQueueFrameClear();
  EXPECT_FALSE(f.btnSet->isEnabled());
  EXPECT_TRUE(f.edNumber->text().isEmpty());
}

// The member order matters: the engine is built from the peer's ports and the window from the
// engine, so they must be declared in that order. The process number in the folder name keeps
// parallel runs from sharing settings files.
class DsSettingsWindowFiles : public ::testing::Test {
 protected:
  DsSettingsWindowFiles() : engine(peer.ports()) {
    dir = (std::filesystem::temp_directory_path() / ("ds_settings_window_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    engine.setSettingsFiles(dsSettingsFilesIn(dir));
    window = std::make_unique<TwndDsSettings>(engine);
    window->deviceTable = [this] { return peer.table; };
  }
  ~DsSettingsWindowFiles() override {
    // The window goes first, while the engine it refers to and the folder with its files still
    // exist.
    window.reset();
    std::filesystem::remove_all(dir);
  }
  dstest::DsEnginePeer peer;
  DsNet engine;
  std::string dir;
  std::unique_ptr<TwndDsSettings> window;
};

// Shown at its size the window has every page's tab in sight, none behind the tab row's scroll buttons.
TEST_F(DsSettingsWindowFiles, EveryTabFitsTheWindow) {
  window->show();
  // Tab rectangles are only final once the layouts have settled, so the geometry can't be read
  // straight after show().
  testsupport::settleLayouts();
  const QTabBar* bar = window->pcPages->tabBar();
  ASSERT_EQ(bar->count(), 7);
  EXPECT_LE(bar->width(), window->pcPages->width());
  for (int i = 0; i < bar->count(); ++i)
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << bar->tabText(i).toStdString();
  window->hide();
}

TEST_F(DsSettingsWindowFiles, GridEditorsQueuesAndApplyWriteTheFourFiles) {
  EXPECT_EQ(window->pcPages->tabText(window->pcPages->currentIndex()), QStringLiteral("Коды управления"));
  window->DsSettingsLoadForShow();
  window->show();
  EXPECT_EQ(window->cbTrace1Files->count(), 40);
  // A multi-call row: number, kind and group through the inline editors.
  window->pcPages->setCurrentIndex(2);
  window->sgMultiCallMouseDown(0, 0);
  EXPECT_TRUE(window->edMcNumber->isVisible());
  EXPECT_TRUE(window->btnMcDel->isVisible());
  QTest::keyClicks(window->edMcNumber, QStringLiteral("12x\b4"));
  EXPECT_EQ(window->sgMultiCall->item(0, 0)->text(), QStringLiteral("12004"));
  window->sgMultiCallMouseDown(0, 1);
  EXPECT_FALSE(window->edMcNumber->isVisible());
  window->cbMcKind->setCurrentIndex(3);
  // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
  // has to emit it for the cell to be stored.
  emit window->cbMcKind->activated(3);
  window->sgMultiCallMouseDown(0, 2);
  window->cbMcGroup->setCurrentIndex(4);
  emit window->cbMcGroup->activated(4);
  window->sgMultiCallMouseDown(1, 1);  // a second row with a kind only
  emit window->cbMcKind->activated(1);
  // Quick dial: a number, then a row emptied with its delete button.
  window->sgQuickDialMouseDown(2, 1);
  window->edQdNumber->setText(QStringLiteral("30301"));
  window->sgQuickDialMouseDown(5, 1);
  window->edQdNumber->setText(QStringLiteral("40101"));
  window->btnQdDel->click();
  EXPECT_FALSE(window->btnQdDel->isVisible());
  // Queues: a new one on the empty row; "Сбросить" before "Задать" adds nothing, "Задать" adds it.
  window->pcPages->setCurrentIndex(6);
  // The grid keeps one empty row at its end for adding a queue, so its row count is the number of
  // queues plus one: 1 now and 2 after the first is set.
  EXPECT_EQ(window->sgQueues->rowCount(), 1);
  window->sgQueuesMouseDown(0);
  EXPECT_TRUE(window->fQueue->isVisible());
  EXPECT_EQ(window->fQueue->edMaxWait->text(), QStringLiteral("60"));
  window->fQueue->edNumber->setText(QStringLiteral("555"));
  window->fQueue->btnReset->click();
  EXPECT_TRUE(window->model().queues.empty());
  EXPECT_TRUE(window->fQueue->edNumber->text().isEmpty() || window->fQueue->edNumber->text() == "00000");
  window->fQueue->edNumber->setText(QStringLiteral("00555"));
  window->fQueue->mmAgents->setPlainText(QStringLiteral("101,102"));
  window->fQueue->btnSet->click();
  ASSERT_EQ(window->model().queues.size(), 1u);
  EXPECT_EQ(window->sgQueues->rowCount(), 2);
  EXPECT_EQ(window->sgQueues->item(0, 0)->text(), QStringLiteral("00555"));
  window->udRetries->setValue(9);
  window->edKeepCarrier->setText(QStringLiteral("77"));
  window->btnApply->click();
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_EQ(dsGlobals().retries, 9);

  // The four files hold what was applied.
  const auto files = engine.settingsFiles();
  for (const std::string& f : {files.dsCfg, files.queues, files.trace, files.multicall})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  // A new model is filled from disk, so these checks can't be met by values still held in the
  // window. The multi-calls have a load call of their own and would be missing without it.
  DsSettings back;
  DsSettingsCreate(back, files, peer.table);
  DsSettingsLoadMultiCalls(back, files);
  ASSERT_EQ(back.multicalls.size(), 1u);
  EXPECT_EQ(back.multicalls[0].call_kind, 2);
  EXPECT_EQ(back.multicalls[0].group, 5);
  EXPECT_EQ(ds_bcd_digits_text(back.multicalls[0].number, 5), "12004");
  EXPECT_EQ(back.quick_dial[2].used, 1u);
  EXPECT_EQ(back.quick_dial[5].used, 0u);
  EXPECT_EQ(back.keep_carrier_s, 77);
  EXPECT_EQ(back.retries, 9);
  ASSERT_EQ(back.queues.size(), 1u);
  EXPECT_EQ(back.queues[0].agents, "101,102");

  // Shown again: the queue and the row read back; the delete button removes the queue.
  window->DsSettingsLoadForShow();
  window->show();  // shown again after "Применить" closed it
  EXPECT_EQ(window->sgMultiCall->item(0, 1)->text(), QStringLiteral("Конференция"));
  // The second row had a kind but no group, so it was not written and its cell comes back empty.
  EXPECT_TRUE(window->sgMultiCall->item(1, 1)->text().isEmpty());
  EXPECT_FALSE(window->fQueue->isVisible());
  window->sgQueuesMouseDown(0);
  ASSERT_TRUE(window->btnQueueDel->isVisible());
  window->btnQueueDel->click();
  EXPECT_TRUE(window->model().queues.empty());
  window->btnClose->click();
  EXPECT_EQ(window->result(), QDialog::Rejected);
}

}  // namespace
