// Alarm mask: boxes to mask bytes and back, alarm_mask.cfg written and read back (short and corrupt
// files), the state at "Ок", and the window TwndAlarmMask with its administrator gate.
#include "app/alarms/alarm_mask.h"
#include "app/alarms/TwndAlarmMask.h"

#include <gtest/gtest.h>

#include <random>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "common/file_util.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AlarmMask, BoxesToBytesAndBack) {
  AlarmMaskEntry e;
  // A filler unlike any expected result shows which bytes the call writes and which it leaves
  // alone.
  e.mask.fill(0xAB);
  applyAlarmMaskChecks(e, 7, AlarmMaskChecks{});  // nothing blocked
  EXPECT_EQ(e.type_code, 7);
  // A set mask bit lets its alarm through. The eleven boxes take five bits here and the top three
  // bits in each of the next two bytes.
  EXPECT_EQ(e.mask[0], 0x1F);
  EXPECT_EQ(e.mask[1], 0xE0);
  EXPECT_EQ(e.mask[2], 0xE0);
  EXPECT_EQ(e.mask[3], 0xAB);  // bytes the window does not use stay as they are
  EXPECT_EQ(e.mask[63], 0xAB);

  AlarmMaskChecks one{};
  one[1] = true;  // "DSL A - LOSd"
  applyAlarmMaskChecks(e, 7, one);
  // Box 1 is bit 1, so 0x1F loses 0x02 and becomes 0x1D.
  EXPECT_EQ(e.mask[0], 0x1D);
  one = {};
  one[10] = true;  // "2E1 - LOS(Нет сигнала)"
  applyAlarmMaskChecks(e, 7, one);
  // Box 10 is the last one and maps to bit 7 of the third byte: 0xE0 without 0x80 is 0x60.
  EXPECT_EQ(e.mask[2], 0x60);

  std::mt19937 rng(3);
  for (int round = 0; round < 64; ++round) {
    AlarmMaskChecks c{};
    for (bool& b : c) b = rng() & 1;
    // The same entry is reused for each round, so bits left over from the previous selection would
    // show up as a mismatch.
    applyAlarmMaskChecks(e, 7, c);
    EXPECT_EQ(alarmMaskChecksOf(e), c);
  }
  // A fully blocked entry (zero bytes) shows every box checked.
  AlarmMaskChecks all;
  all.fill(true);
  EXPECT_EQ(alarmMaskChecksOf(AlarmMaskEntry{}), all);
}

TEST(AlarmMask, StateAtOk) {
  AlarmMaskEntry e;
  AlarmMaskChecks c{};
  // Three kept bytes in the layout of the type 7 decoder, with bit 1 of the first one set.
  const Bytes dslALosd{0x02, 0x00, 0x00};
  applyAlarmMaskChecks(e, 7, c);
  EXPECT_EQ(maskedDeviceState(e, dslALosd), 3);
  c[1] = true;
  applyAlarmMaskChecks(e, 7, c);
  // The state comes from the kept bytes ANDed with the mask: 0x02 & 0x1F leaves the alarm and
  // gives 3, while 0x02 & 0x1D is 0 and gives 1.
  EXPECT_EQ(maskedDeviceState(e, dslALosd), 1);
  EXPECT_EQ(maskedDeviceState(e, Bytes{0x00, 0x00, 0x80}), 3);  // 2E1 LOS not blocked
  EXPECT_EQ(maskedDeviceState(e, Bytes{0, 0, 0}), 1);           // zero bytes: the decoder ran, all clear
  EXPECT_EQ(maskedDeviceState(e, Bytes{}), std::nullopt);       // no kept bytes: left alone
}

// conf_nodes.cfg image of devices with the given type codes.
Bytes confNodes(const std::vector<std::uint16_t>& types) {
  Bytes out(4);
  common::storeU16Le(out.data(), kConfNodesMagic);
  common::storeU16Le(out.data() + 2, std::uint16_t(types.size()));
  for (std::size_t i = 0; i < types.size(); ++i) {
    DeviceRecord r;
    r.node_id = std::uint16_t(101 + i);
    r.type_code = types[i];
    auto img = common::encodeDeviceRecord(r);
    out.insert(out.end(), img.begin(), img.end());
  }
  return out;
}

class AlarmMaskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path below is built from this folder, so a failed creation stops the test before
    // anything is written.
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("alarm_mask.cfg").toStdString();
  }
  // A null `mask` stands for a missing alarm_mask.cfg, which differs from an empty one. Nodes 101
  // and 103 are type 7, the type the mask window accepts, and 102 is type 3.
  void load(const Bytes* mask) {
    const Bytes nodes = confNodes({7, 3, 7});
    ProfileLoadResult r = LoadProfileConfigFromBytes(&nodes, nullptr, mask, nullptr, nullptr, tables);
    ASSERT_TRUE(r.loaded) << r.message;
  }
  QTemporaryDir dir;
  std::string path;
  DeviceTables tables;
};

TEST_F(AlarmMaskFileTest, SavedFileReadsBackFieldByField) {
  load(nullptr);  // no file: nothing blocked, types from the table
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(tables.AlarmMaskTable[i].type_code, tables.DeviceTable[i].type_code);
    EXPECT_EQ(tables.AlarmMaskTable[i].mask[0], 0xFF);
  }
  tables.AlarmMaskTable[3].mask[0] = 0x1D;
  // The last mask byte has no box in the window, but it must still survive the save.
  tables.AlarmMaskTable[3].mask[63] = 0x5A;
  std::string err;
  ASSERT_TRUE(SaveAlarmMaskFile(path, tables, &err)) << err;
  auto bytes = common::readWholeFile(path);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 3 * kAlarmMaskEntrySize);
  // An entry is 66 bytes, a two-byte type code and 64 mask bytes, so the third starts at 132. Its
  // mask runs from 134 to 197, the last byte of the file.
  EXPECT_EQ(common::loadU16Le(bytes->data() + 2 * 66), 7);
  EXPECT_EQ((*bytes)[2 * 66 + 2], 0x1D);
  EXPECT_EQ((*bytes)[2 * 66 + 65], 0x5A);
  EXPECT_EQ(common::loadU16Le(bytes->data() + 66), 3);

  // Fresh tables ensure that the values compared come from the saved bytes and not from memory.
  DeviceTables again;
  const Bytes nodes = confNodes({7, 3, 7});
  ASSERT_TRUE(LoadProfileConfigFromBytes(&nodes, nullptr, &*bytes, nullptr, nullptr, again).loaded);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(again.AlarmMaskTable[i].type_code, tables.AlarmMaskTable[i].type_code);
    EXPECT_EQ(again.AlarmMaskTable[i].mask, tables.AlarmMaskTable[i].mask);
  }
}

TEST_F(AlarmMaskFileTest, ShortAndCorruptFilesLeaveUncoveredDevicesUnmasked) {
  // The sizes sit around the entry boundaries: 0 and 1 cover no device, 66 and 67 cover one, and
  // 131 is one byte short of covering two.
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(66), std::size_t(67), std::size_t(131)}) {
    SCOPED_TRACE(size);
    Bytes mask(size, 0x00);  // whatever the file covers is fully blocked
    // A one-byte file has no room for the type code, hence the size check.
    if (size >= 2) common::storeU16Le(mask.data(), 7);
    load(&mask);
    // Integer division drops a partial entry: 131 / 66 = 1, so device 2 must come out unmasked and
    // not half filled.
    const std::size_t covered = size / kAlarmMaskEntrySize;
    for (std::size_t i = 1; i <= 3; ++i) {
      const AlarmMaskEntry& e = tables.AlarmMaskTable[i];
      if (i <= covered) {
        EXPECT_EQ(e.mask[0], 0x00);
      } else {
        EXPECT_EQ(e.type_code, tables.DeviceTable[i].type_code);
        EXPECT_EQ(e.mask[0], 0xFF);
        EXPECT_EQ(e.mask[63], 0xFF);
      }
    }
  }
}

TEST_F(AlarmMaskFileTest, OkSetsTheStateAndAFailedWriteSaysSo) {
  load(nullptr);
  tables.PollTable[1].prev_alarm_bytes = {0x02, 0x00, 0x00};  // "DSL A - LOSd" active
  tables.DeviceTable[1].state = 3;
  AlarmMaskChecks c{};
  c[1] = true;
  AlarmMaskOkResult r = AlarmMaskOk(tables, 1, c, path);
  EXPECT_TRUE(r.saved) << r.error;
  EXPECT_EQ(r.newState, 1);
  EXPECT_EQ(tables.DeviceTable[1].state, 1);
  // Lifting the block brings the alarm back at once, because the kept bytes still hold it; no new
  // reply is needed.
  c[1] = false;
  r = AlarmMaskOk(tables, 1, c, path);
  EXPECT_EQ(tables.DeviceTable[1].state, 3);

  // No kept bytes yet: the mask is stored, the state left alone.
  tables.DeviceTable[3].state = 4;
  r = AlarmMaskOk(tables, 3, c, path);
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(r.newState, std::nullopt);
  EXPECT_EQ(tables.DeviceTable[3].state, 4);

  // A folder that cannot exist (its parent is a file): reported, the old file untouched.
  const auto before = common::readWholeFile(path);
  // `path` is a regular file by now, so nothing can be created beneath it, whatever rights the
  // test runs with.
  r = AlarmMaskOk(tables, 1, c, path + "/inside.cfg");
  EXPECT_FALSE(r.saved);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(common::readWholeFile(path), before);
  // Index 9 lies beyond the three loaded devices.
  EXPECT_FALSE(AlarmMaskOk(tables, 9, c, path).found);
}

class AlarmMaskWindowTest : public AlarmMaskFileTest {
 protected:
  void SetUp() override {
    // The base setup must run first, as it creates the folder and the path that the window is
    // given below.
    AlarmMaskFileTest::SetUp();
    load(nullptr);
    wnd.setMaskPath([this] { return path; });
  }
  TwndAlarmMask wnd{nullptr, &tables};
};

TEST_F(AlarmMaskWindowTest, ShowsTheEntryAndActsOnlyAtOk) {
  EXPECT_EQ(wnd.windowTitle(), QStringLiteral("Блокировка аварий"));
  auto* heading = wnd.findChild<QLabel*>("lbHeading");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->text(), QStringLiteral("Выбранные аварии будут заблокированы"));
  EXPECT_TRUE(heading->font().bold());
  ASSERT_TRUE(wnd.findChild<QPushButton*>("btnOk"));
  EXPECT_EQ(wnd.findChild<QPushButton*>("btnOk")->text(), QStringLiteral("Ок"));
  EXPECT_EQ(wnd.findChild<QPushButton*>("btnCancel")->text(), QStringLiteral("Отмена"));
  // Eleven boxes match the 5 + 3 + 3 mask bits used for type 7.
  EXPECT_EQ(wnd.findChildren<QCheckBox*>().size(), 11);
  EXPECT_EQ(wnd.box(5)->text(), QStringLiteral("1E1 - AIS(Сигнал оповещения аварии)"));

  tables.AlarmMaskTable[1].mask[0] = 0x1D;  // "DSL A - LOSd" blocked
  tables.PollTable[1].prev_alarm_bytes = {0x02, 0x00, 0x00};
  tables.DeviceTable[1].state = 1;
  // The tag is the node number, not the table index. It is set before `show`, which is when the
  // window looks up the device and fills the boxes.
  wnd.setTag(101);
  wnd.show();
  QApplication::processEvents();
  ASSERT_TRUE(wnd.isVisible());
  EXPECT_TRUE(wnd.box(1)->isChecked());
  EXPECT_FALSE(wnd.box(0)->isChecked());

  // Cancel changes nothing.
  wnd.box(1)->setChecked(false);
  wnd.findChild<QPushButton*>("btnCancel")->click();
  EXPECT_FALSE(wnd.isVisible());
  EXPECT_EQ(tables.AlarmMaskTable[1].mask[0], 0x1D);
  // No file exists after Cancel, so the one found at the end of this test must come from "Ок".
  EXPECT_FALSE(common::fileExists(path));

  // Unblocked at "Ок": the active alarm shows again.
  wnd.show();
  QApplication::processEvents();
  // Showing the window again reads the entry afresh, so the box unchecked before Cancel is checked
  // once more.
  EXPECT_TRUE(wnd.box(1)->isChecked());
  wnd.box(1)->setChecked(false);
  wnd.findChild<QPushButton*>("btnOk")->click();
  EXPECT_FALSE(wnd.isVisible());
  EXPECT_EQ(tables.AlarmMaskTable[1].mask[0], 0x1F);
  EXPECT_EQ(tables.DeviceTable[1].state, 3);
  EXPECT_TRUE(common::fileExists(path));
}

TEST_F(AlarmMaskWindowTest, ClosesAtOnceForOtherDevices) {
  // Both cases close the window while it is being shown and leave device index 0, which stands for
  // none.
  for (std::uint16_t tag : {std::uint16_t(102), std::uint16_t(999)}) {  // type 3, and no such device
    wnd.setTag(tag);
    wnd.show();
    QApplication::processEvents();
    EXPECT_FALSE(wnd.isVisible()) << tag;
    EXPECT_EQ(wnd.deviceIndex(), 0);
  }
}

TEST_F(AlarmMaskWindowTest, OnlyAdministratorsOpenIt) {
  QString refusal;
  // The presenter is global and captures a local variable by reference, so it has to be removed
  // before this test returns.
  SetAccessRefusalPresenter([&](const QString& t) { refusal = t; });
  SetCurrentUser("operator", kAccessOperator);
  EXPECT_EQ(ShowAlarmMaskWindow(wnd, 101), QDialog::Rejected);
  EXPECT_FALSE(refusal.isEmpty());
  // The refusal comes before the window is given its device, so the tag is still 0.
  EXPECT_EQ(wnd.tag(), 0);

  refusal.clear();
  SetCurrentUser("admin", kAccessAdmin);
  // The call below blocks until the dialog closes, so the click is queued beforehand and runs
  // inside the dialog's event loop. Without it the test would hang.
  QTimer::singleShot(0, &wnd, [this] { wnd.findChild<QPushButton*>("btnCancel")->click(); });
  // Cancel gives the same result as a refusal; the empty refusal text and the tag tell the two
  // apart.
  EXPECT_EQ(ShowAlarmMaskWindow(wnd, 101), QDialog::Rejected);
  EXPECT_TRUE(refusal.isEmpty());
  EXPECT_EQ(wnd.tag(), 101);
  EXPECT_EQ(wnd.deviceIndex(), 1);
  SetAccessRefusalPresenter({});
  // The current user is global too, so it goes back to guest to keep administrator rights from
  // reaching later tests.
  SetCurrentUser("", kAccessGuest);
}

}  // namespace
}  // namespace app
