// Tree images, group icons and overall state as functions of device states; the opener's choices;
// the colour helper; the log viewer launch.
#include "app/main/device_tree_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "app/main/device_window_opener.h"
#include "app/main/log_viewer.h"
#include "app/main/tcolor.h"

using namespace app;

// An unacknowledged event adds 6 to the image of the state: 3 becomes 9. State 0 is drawn as image
// 6, so its unacknowledged form is 12. With acknowledgement switched off the mark is ignored.
TEST(TreeImages, DeviceImageFromStateAndAcknowledgement) {
  EXPECT_EQ(deviceStateImage(0, false, true), 6);   // never polled yet
  EXPECT_EQ(deviceStateImage(3, false, true), 3);
  EXPECT_EQ(deviceStateImage(3, true, true), 9);
  EXPECT_EQ(deviceStateImage(3, true, false), 3);   // acknowledgement switched off
  EXPECT_EQ(deviceStateImage(0, true, true), 12);
}

// A group is judged on its children's images with the 6 for unacknowledged taken off, and gets the
// 6 back if a child carried it. For {3, 7} the bases are 3 and 1, alarm wins, and 3 + 6 gives 9.
TEST(TreeImages, GroupImageFromChildren) {
  struct Case { std::vector<int> children; int image; const char* why; };
  // Image 5 gives a no-link group only when all children have it; mixed with norm it counts as an
  // alarm, and a warning beside it turns the result into 2. A full alarm, 3, still beats a
  // warning.
  const Case cases[] = {
      {{1, 1, 6}, 6, "two norm and one not polled: not polled"},
      {{3, 7}, 9, "alarm and an unacknowledged norm"},
      {{1, 5, 2, 1}, 2, "warning overrides the partial no-link alarm"},
      {{1, 5}, 3, "partial no link is an alarm"},
      {{5, 11}, 11, "all no link, one unacknowledged"},
      {{1, 1}, 1, "all norm"},
      {{6, 12}, 12, "all not polled, one unacknowledged"},
      {{4}, 6, "link restored alone only counts in the total"},
      {{3, 2}, 3, "alarm beats warning"},
  };
  for (const auto& c : cases) EXPECT_EQ(groupImage(c.children), c.image) << c.why;
}

// The tree is a flat list in display order with a depth per item. An item's children are the items
// after it that are one level deeper, up to the next item at its own depth or above.
TEST(TreeImages, RedrawSetsDevicesThenGroupsDeepestFirst) {
  // Site(0) > Node(1) > dev A(2), dev B(3); Site > dev C(4); Lone group(5) without children.
  const std::vector<int> depths = {0, 1, 2, 2, 1, 0};
  // The tables are used from entry 1 to 4; entry 0 stands for no device, which is why the arrays
  // below start with a filler.
  DeviceTables t;
  t.allocate(4);
  // Each value is the device's position in the depth list, so device 1 is drawn at item 2 and
  // device 4 at item 5's neighbour list position 0.
  const std::int32_t idx[] = {0, 2, 3, 4, 0};
  const std::uint8_t st[] = {0, 1, 3, 1, 1};
  for (int i = 1; i <= 4; ++i) {
    t.DeviceTable[std::size_t(i)].tree_index = idx[i];
    t.DeviceTable[std::size_t(i)].state = st[i];
  }
  // Device 3 sits at item 4, so its norm image 1 is expected to turn into 7.
  t.PollTable[3].unacknowledged = 1;
  // Before the first poll result, items with children start at 0 and childless ones at 1, whether
  // they are devices or empty groups.
  std::vector<int> img = initialTreeImages(depths);
  EXPECT_EQ(img, (std::vector<int>{0, 0, 1, 1, 1, 1}));
  // Order matters: the node becomes 3 from {1, 3}, and only then can the site become 9 from {3,
  // 7}. Were the site worked out first, it would use the node's old image.
  updateTreeImages(depths, img, t, true);
  EXPECT_EQ(img[2], 1);
  EXPECT_EQ(img[3], 3);
  EXPECT_EQ(img[4], 7);
  EXPECT_EQ(img[1], 3);          // node: norm + alarm
  EXPECT_EQ(img[0], 9);          // site: alarm node + unacknowledged norm device
  EXPECT_EQ(img[5], 1);          // childless group keeps its load-time image
  // The alarm clears: everything norm again, the unacknowledged mark stays.
  t.DeviceTable[2].state = 1;
  updateTreeImages(depths, img, t, true);
  EXPECT_EQ(img[1], 1);
  EXPECT_EQ(img[0], 7);
  // The same tables with acknowledgement off: device 3 falls back from 7 to 1, and the site with
  // it. The stored mark itself is not needed to change for this.
  updateTreeImages(depths, img, t, false);
  EXPECT_EQ(img[0], 1);
}

// Only the images of the top-level items are judged, as the groups already sum up what is below
// them. Colours are in BGR order, so 0x0000FF is red and 0x008000 green.
TEST(OverallStatePanel, FromTopLevelImages) {
  EXPECT_EQ(overallState(std::vector<int>{1, 1}).kind, OverallView::Work);
  EXPECT_EQ(overallState(std::vector<int>{1, 1}).color, 0x008000u);
  EXPECT_EQ(overallState(std::vector<int>{5, 5}).caption, "ПОДКЛЮЧЕНИЕ ОТСУТСТВУЕТ");
  EXPECT_EQ(overallState(std::vector<int>{1, 3}).color, 0x0000FFu);
  EXPECT_EQ(overallState(std::vector<int>{1, 5}).kind, OverallView::Alarm);
  EXPECT_EQ(overallState(std::vector<int>{1, 2}).caption, "ПРЕДУПРЕЖДЕНИЕ");
  EXPECT_EQ(overallState(std::vector<int>{1, 7}).kind, OverallView::Work);  // unacknowledged norm counts as norm
  EXPECT_EQ(overallState(std::vector<int>{1, 9}).kind, OverallView::Alarm);
  // 11 is the unacknowledged form of 5, so both items count as having no link and the result is
  // not a partial outage.
  EXPECT_EQ(overallState(std::vector<int>{11, 5}).kind, OverallView::NoLink);
  EXPECT_EQ(overallState(std::vector<int>{1, 4}).kind, OverallView::Keep);  // link restored: only in the total
  // With no items there is nothing to judge, so the panel is told to keep what it shows.
  EXPECT_EQ(overallState(std::vector<int>{}).kind, OverallView::Keep);

  // The return value says whether to notify, while the state is stored through the reference.
  // Entering work or no link returns true once; entering alarm stores 3 but returns false, so a
  // false result does not mean that nothing changed.
  std::uint8_t state = 0;
  EXPECT_TRUE(applyOverallState(overallState(std::vector<int>{1}), state));
  EXPECT_EQ(state, 1);
  EXPECT_FALSE(applyOverallState(overallState(std::vector<int>{1}), state));  // notified once
  EXPECT_FALSE(applyOverallState(overallState(std::vector<int>{3}), state));
  EXPECT_EQ(state, 3);
  EXPECT_TRUE(applyOverallState(overallState(std::vector<int>{5}), state));
  EXPECT_EQ(state, 5);
}

// Run with acknowledgement on and off, since the marks change the images from 5 to 11 but must not
// change the verdict on the network.
TEST(OverallStatePanel, OutageWithEventsUnacknowledged) {
  // Two sites of two devices each; every device lost its link and no event was acknowledged.
  const std::vector<int> depths = {0, 1, 1, 0, 1, 1};
  for (const bool ackEnabled : {true, false}) {
    DeviceTables t;
    t.allocate(4);
    // Items 0 and 3 are the two sites, so the devices take positions 1, 2, 4 and 5.
    const std::int32_t idx[] = {0, 1, 2, 4, 5};
    for (int i = 1; i <= 4; ++i) {
      t.DeviceTable[std::size_t(i)].tree_index = idx[i];
      t.DeviceTable[std::size_t(i)].state = 1;
      t.PollTable[std::size_t(i)].unacknowledged = 1;
    }
    std::vector<int> img = initialTreeImages(depths);
    updateTreeImages(depths, img, t, ackEnabled);
    std::uint8_t state = 0;
    // The result is dropped on purpose: this call only brings the stored state to 1, so that the
    // outage below is a real change from work to no link.
    applyOverallState(overallState(std::vector<int>{img[0], img[3]}), state);
    EXPECT_EQ(state, 1) << "ack " << ackEnabled;
    // With acknowledgement on, all devices and both sites become 11; with it off they become 5.
    // Either pair must read as no link.
    for (int i = 1; i <= 4; ++i) t.DeviceTable[std::size_t(i)].state = 5;
    updateTreeImages(depths, img, t, ackEnabled);
    const OverallView v = overallState(std::vector<int>{img[0], img[3]});
    EXPECT_EQ(v.kind, OverallView::NoLink) << "ack " << ackEnabled;
    EXPECT_EQ(v.caption, "ПОДКЛЮЧЕНИЕ ОТСУТСТВУЕТ");
    EXPECT_TRUE(applyOverallState(v, state));
    EXPECT_EQ(state, 5);
    // One device answers again: part of the network without link is an alarm.
    t.DeviceTable[1].state = 1;
    // With acknowledgement on, the first site has {7, 11} and becomes 9; with it off, {1, 5}
    // becomes 3. The second site still has no link, and the alarm on the first decides.
    updateTreeImages(depths, img, t, ackEnabled);
    EXPECT_EQ(overallState(std::vector<int>{img[0], img[3]}).caption, "АВАРИЯ") << "ack " << ackEnabled;
  }
}

// Version words are shown low byte first and in decimal: 0x0201 reads 1.2 and 0x0A01 reads 1.10.
TEST(TreeHintAndMenu, HintLinesAndStatistics) {
  DeviceRecord r;
  r.type_code = 3;
  r.setName("Gen");
  r.net_address = {1, 2, 3, 4};
  r.ip = {192, 168, 0, 7};
  r.hw_version = 0x0201;
  r.sw_version = 0x0A01;
  r.node_id = 17;
  DevicePollNode p;
  p.requests_sent = 8;
  p.replies_received = 6;
  p.last_rtt = 1;
  p.longest_rtt = 2;
  const std::string h = buildDeviceHint(r, 5, &p, true);
  EXPECT_NE(h.find("Устройство: ЖХ-42 [Gen]\n"), std::string::npos);
  EXPECT_NE(h.find("Сетевой адрес: 1.2.3.4.(192.168.0.7)\n"), std::string::npos);
  EXPECT_NE(h.find("Аппаратная версия: 1.2\nПрограммная версия: 1.10\n"), std::string::npos);
  EXPECT_NE(h.find("Номер: 17, индекс: 5"), std::string::npos);
  // Losses are the requests without a reply: (8 - 6) / 8 is 25.0 percent. The number is
  // right-aligned, hence the two spaces here and three before 0.0.
  EXPECT_NE(h.find("Процент потерь :  25.0"), std::string::npos);
  EXPECT_NE(h.find("Максимальный ping: 2 сек."), std::string::npos);
  // A null poll node is allowed when statistics are not asked for, and the hint then has no dashes
  // in it.
  EXPECT_EQ(buildDeviceHint(r, 5, nullptr, false).find("---"), std::string::npos);
  // With no requests sent the percentage would be a division by zero; the hint has to show 0.0
  // instead.
  p.requests_sent = 0;
  p.replies_received = 0;
  EXPECT_NE(buildDeviceHint(r, 5, &p, true).find("Процент потерь :   0.0"), std::string::npos);
}

// Type and versions decide together with the access level: type 16 is allowed at level 2 and
// refused at level 1. Types not covered by a rule, such as 3, are refused even at level 2.
TEST(TreeHintAndMenu, FirmwareEntryRules) {
  struct Case { std::uint16_t type, hw, sw; int level; bool visible; };
  // The pairs sit on either side of a limit. Type 25 with hardware 2 passes with software 0x0C01
  // and fails with 0x0B01, while hardware 3 passes with software 0. Type 29 with hardware 1
  // refuses 0x0B01 but takes 0x0102.
  const Case cases[] = {
      {16, 0, 0, 2, true}, {16, 0, 0, 1, false}, {14, 0x0102, 0, 2, true}, {14, 0x0502, 0, 2, false},
      {2, 0x0061, 0x0901, 2, true}, {2, 0x0061, 0x0801, 2, false}, {25, 3, 0, 2, true},
      {25, 2, 0x0C01, 2, true}, {25, 2, 0x0B01, 2, false}, {29, 2, 0x0B01, 2, true}, {29, 1, 0x0B01, 2, false},
      {29, 1, 0x0102, 2, true}, {3, 0, 0, 2, false},
  };
  for (const auto& c : cases) {
    DeviceRecord r;
    r.type_code = c.type;
    r.hw_version = c.hw;
    r.sw_version = c.sw;
    EXPECT_EQ(firmwareUpgradeAllowed(r, c.level), c.visible) << c.type << " " << c.hw << " " << c.sw;
  }
  EXPECT_EQ(firmwareUpgradePort(16), 11268);
  EXPECT_EQ(firmwareUpgradePort(35), 15428);
  DeviceRecord seven;
  seven.type_code = 7;
  auto v = treePopupVisibility(seven, 0, true, true, false);
  EXPECT_TRUE(v.alarmMask);
  EXPECT_TRUE(v.acknowledge);
  EXPECT_FALSE(v.fileSystem);
  // The type alone is not enough for the alarm mask entry: with all three switches off it is
  // hidden for the same device.
  EXPECT_FALSE(treePopupVisibility(seven, 0, false, false, false).alarmMask);
}

TEST(TreeHintAndMenu, MuteAndStatisticsResetTouchOnlyTheirFields) {
  DeviceTables t;
  t.allocate(2);
  // Four sound slots lie 514 bytes apart in a device's entry. In each, the first byte is the
  // pending mark and the next one the enabled flag, so clearing must touch single bytes and not
  // the whole slot.
  for (std::size_t slot : {0u, 514u, 1028u, 1542u}) {
    t.SoundTable[2].bytes[slot] = 1;
    t.SoundTable[2].bytes[slot + 1] = 1;
  }
  clearSoundPending(t);
  for (std::size_t slot : {0u, 514u, 1028u, 1542u}) {
    EXPECT_EQ(t.SoundTable[2].bytes[slot], 0) << slot;
    EXPECT_EQ(t.SoundTable[2].bytes[slot + 1], 1) << "enabled flag stays";
  }
  t.PollTable[1].requests_sent = 5;
  t.PollTable[1].longest_rtt = 3;
  // The send time is no statistic, so it has to survive the reset that zeroes the counters and the
  // longest reply time.
  t.PollTable[1].send_time = 77;
  resetAllPollStatistics(t);
  EXPECT_EQ(t.PollTable[1].requests_sent, 0u);
  EXPECT_EQ(t.PollTable[1].longest_rtt, 0u);
  EXPECT_EQ(t.PollTable[1].send_time, 77u);
  DeviceTables none;
  clearSoundPending(none);  // no table: nothing to do
  resetAllPollStatistics(none);
}

// ---- opener ----

namespace {
// The last address byte is 9 so that addresses derived from it, ending in 1 and 2, cannot be
// mistaken for the device's own.
DeviceRecord dev(std::uint16_t type, std::uint16_t hw = 0, std::uint16_t sw = 0) {
  DeviceRecord r;
  r.type_code = type;
  r.hw_version = hw;
  r.sw_version = sw;
  r.net_address = {1, 2, 3, 9};
  return r;
}
}  // namespace

TEST(DeviceOpener, ChoicesByTypeHardwareAndSoftware) {
  using W = FamilyWindow;
  struct Case { std::uint16_t type, hw, sw; W window; };
  // Type 8 has the most branches. Hardware 0x05 and 0x43 open one form whatever else is set here,
  // 0x23 goes by software (0x0000, 0x0100 and 0x0200 give three different results), and 0x06 and
  // 0x51 open nothing. Types 1 and 2 start at hardware 0x50.
  const Case cases[] = {
      {1, 0x4F, 0, W::None}, {1, 0x50, 0, W::TWY007_wndStat},
      {2, 0x4F, 0, W::None}, {2, 0x50, 0, W::Tfrm_YH_25}, {2, 0x61, 0, W::Tfrm_YH_25},
      {3, 0, 0, W::TJX42_FORM}, {5, 0, 0, W::TLYS_Config_Form}, {6, 0, 0, W::TLYS_Config_Form},
      {9, 0, 0, W::TLYS_Config_Form},
      {8, 0x05, 0, W::TLYS_Config_Form}, {8, 0x06, 0, W::None}, {8, 0x43, 0, W::TLYS_Config_Form},
      {8, 0x23, 0x0000, W::TLYS_Config_Form}, {8, 0x23, 0x0100, W::TLYS62_Form}, {8, 0x23, 0x0200, W::None},
      {8, 0x50, 0x0100, W::TLYS62_Form}, {8, 0x51, 0, W::None},
      {7, 61, 0, W::TGEZ_Form}, {11, 0, 0, W::TFNU83M_wndMain}, {12, 0, 0, W::TW305_wndTest},
      {13, 0, 0, W::TwndJAtune}, {14, 0, 0, W::TYQ47_MainForm}, {16, 0, 0, W::TYW_wndMain},
      {17, 0, 0, W::TF57_conf}, {18, 0, 0, W::TZT73_MainForm}, {19, 0, 0, W::Tfrm_JU_MAIN},
      {25, 0, 0, W::Tfrm_JU21}, {29, 0, 0, W::Tfrm_QY51}, {35, 0, 0, W::Tfrm_YQ32},
      {36, 0, 0, W::TwndHN45_main}, {38, 0, 0, W::TwndHN45_main}, {39, 0, 0, W::TwndHN45_main},
      {37, 0, 0, W::TZT74_MainForm}, {10, 0, 0, W::None}, {26, 0, 0, W::None}, {0, 0, 0, W::None},
      {40, 0, 0, W::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseDeviceWindow(dev(c.type, c.hw, c.sw)).window, c.window)
        << "type " << c.type << " hw " << c.hw << " sw " << c.sw;
}

// The hardware limit for type 2 is judged on the low byte: 0x0155 has 0x55 and passes both words
// on, while 0x0061 is above 0x60 and passes only the hardware word.
TEST(DeviceOpener, WordsAndAddressesTheWindowsGet) {
  auto yh = chooseDeviceWindow(dev(2, 0x0155, 0x0203));
  EXPECT_EQ(yh.hwWord, 0x0155u);
  EXPECT_EQ(yh.swWord, 0x0203u);
  auto yh32 = chooseDeviceWindow(dev(2, 0x0061, 0x0203));
  EXPECT_TRUE(yh32.hwWord.has_value());
  EXPECT_FALSE(yh32.swWord.has_value());  // above 0x60: hardware word only
  // Type 38 gets both version words with their bytes swapped, 0x1234 as 0x3412, unlike type 2
  // above. The type word is passed as it is.
  auto hn = chooseDeviceWindow(dev(38, 0x1234, 0xABCD));
  EXPECT_EQ(hn.typeWord, 38u);
  EXPECT_EQ(hn.hwWord, 0x3412u);
  EXPECT_EQ(hn.swWord, 0xCDABu);
  // Both addresses keep the device's first three bytes, 1.2.3, and replace the last one.
  auto fnu = chooseDeviceWindow(dev(11));
  EXPECT_EQ(fnu.stationAddress, (Addr4{1, 2, 3, 1}));
  EXPECT_EQ(fnu.remoteAddress, (Addr4{1, 2, 3, 2}));
  EXPECT_TRUE(chooseDeviceWindow(dev(29)).tagIsDeviceIndex);
  EXPECT_TRUE(chooseDeviceWindow(dev(35)).copyWholeRecord);
  // Vectors compare element by element, so the order in which the windows are to be closed is
  // checked too.
  EXPECT_EQ(chooseDeviceWindow(dev(14)).closeFirst,
            (std::vector<FamilyWindow>{FamilyWindow::TGEZ_Form, FamilyWindow::Tfrm_YQ32}));
}

// Devices are looked up by node id, not by position: ids 5, 6 and 7 sit at entries 1, 2 and 3, and
// the handlers are given the entry number.
TEST(DeviceOpener, RegistryFallbackAndNotBuiltYet) {
  DeviceTables t;
  t.allocate(3);
  t.DeviceTable[1] = dev(16);
  t.DeviceTable[1].node_id = 5;
  t.DeviceTable[2] = dev(1, 0x4F);
  t.DeviceTable[2].node_id = 6;
  t.DeviceTable[3] = dev(3);
  t.DeviceTable[3].node_id = 7;
  FamilyWindowRegistry reg;

  EXPECT_EQ(openDeviceFromTree(t, 0, reg).outcome, OpenOutcome::NothingOpens);  // group item
  auto missing = openDeviceFromTree(t, 99, reg);
  EXPECT_EQ(missing.outcome, OpenOutcome::NotFound);
  EXPECT_EQ(missing.message, "Внутренняя ошибка");
  EXPECT_EQ(openDeviceFromTree(t, 6, reg).outcome, OpenOutcome::NothingOpens);  // type 1 below 0x50
  // The device has a window by type, but the registry is still empty. That is kept apart from a
  // device that opens nothing, and the message names the window.
  auto notYet = openDeviceFromTree(t, 5, reg);
  EXPECT_EQ(notYet.outcome, OpenOutcome::NotBuiltYet);
  EXPECT_NE(notYet.message.find("TYW_wndMain"), std::string::npos);

  // The fallback logs None and the specific handler logs the chosen window, so the list shows
  // which of the two ran. Node 5 has no handler of its own and reaches the fallback; node 7 must
  // reach its own handler only.
  std::vector<std::pair<FamilyWindow, std::uint16_t>> opened;
  reg.setFallback([&](const OpenRequest& r) { opened.emplace_back(FamilyWindow::None, r.index); });
  reg.set(FamilyWindow::TJX42_FORM, [&](const OpenRequest& r) { opened.emplace_back(r.choice.window, r.index); });
  EXPECT_EQ(openDeviceFromTree(t, 5, reg).outcome, OpenOutcome::Opened);
  EXPECT_EQ(openDeviceFromTree(t, 7, reg).outcome, OpenOutcome::Opened);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], std::make_pair(FamilyWindow::None, std::uint16_t(1)));
  EXPECT_EQ(opened[1], std::make_pair(FamilyWindow::TJX42_FORM, std::uint16_t(3)));
}

// ---- colours and the log viewer ----

TEST(ClassColors, BgrValuesAndSystemColours) {
  // The low byte is red, so 0x123456 splits into red 0x56, green 0x34 and blue 0x12.
  EXPECT_EQ(tcolorToQColor(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(tcolorToQColor(0x008000), QColor(0, 128, 0));
  EXPECT_EQ(tcolorToQColor(0x00FFFF), QColor(255, 255, 0));
  EXPECT_EQ(tcolorToQColor(0x123456), QColor(0x56, 0x34, 0x12));
  EXPECT_TRUE(tcolorToQColor(kClBtnFace).isValid());
  EXPECT_TRUE(tcolorToQColor(kClWindow).isValid());
  // No colour and an unknown system index both come back as an invalid QColor, which a caller can
  // test with isValid().
  EXPECT_FALSE(tcolorToQColor(kClNone).isValid());
  EXPECT_FALSE(tcolorToQColor(kSysColorFlag + 200).isValid());
  EXPECT_EQ(qcolorToTColor(QColor(0x56, 0x34, 0x12)), 0x123456u);
}

TEST(LogViewer, MissingProgramAndADetachedStartWithTheProfileName) {
  QTemporaryDir prog, profiles;
  ASSERT_TRUE(prog.isValid() && profiles.isValid());
  const QString profile = QDir(profiles.path()).filePath("Net1");
  // The profile folder must exist, as it becomes the viewer's working folder. The tree file is
  // never created: only its path is used, to find the folder and its name.
  QDir().mkpath(profile);
  const QString tree = QDir(profile).filePath("DevTree.dtr");

  auto missing = launchLogViewer(prog.path(), tree);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.text, QStringLiteral("Файл программы просмотра журнала не найден"));
  EXPECT_EQ(missing.caption, QStringLiteral("Линкоскоп"));

  // A stand-in viewer that records its argument and working folder (no shell involved in starting it).
  const QString viewer = QDir(prog.path()).filePath(QString::fromLatin1(kLogViewerProgram));
  const QString out = QDir(prog.path()).filePath("seen.txt");
  {
    // The block closes the file before it is started. That flushes the script to disk, and Linux
    // refuses to run a file that is still open for writing.
    QFile f(viewer);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("#!/bin/sh\necho \"$1|$(pwd)\" > '%1'\n").arg(out).toUtf8());
  }
  QFile(viewer).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  auto ok = launchLogViewer(prog.path(), tree);
  ASSERT_TRUE(ok.started) << ok.text.toStdString();
  QString seen;
  // At most 500 waits of 20 ms, 10 seconds in all. The shell creates the output file before echo
  // fills it, so an empty read means try again, not failure.
  for (int i = 0; i < 500 && seen.isEmpty(); ++i) {  // generous bound for the detached child
    QFile f(out);
    if (f.open(QIODevice::ReadOnly)) seen = QString::fromUtf8(f.readAll()).trimmed();
    if (seen.isEmpty()) QThread::msleep(20);
  }
  // The canonical path is compared because pwd may print the temporary folder with its symbolic
  // links resolved.
  EXPECT_EQ(seen, "Net1|" + QDir(profile).canonicalPath());

  // The file is still there but can no longer be executed, so this is a failed start and not a
  // missing program; the different caption tells the two apart.
  QFile(viewer).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  auto noExec = launchLogViewer(prog.path(), tree);
  EXPECT_FALSE(noExec.started);
  EXPECT_EQ(noExec.caption, QStringLiteral("Просмотр журнала"));
}
