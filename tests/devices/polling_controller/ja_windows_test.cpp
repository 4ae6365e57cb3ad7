// The polling controller's tuning window offscreen against the simulated ЯА-09: a two-point profile is put
// together from the block list, written, read back and matched; statistics, poll options and the clock
// dialog's time source come from the controller; a poll interval out of range is sent corrected.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <QListWidget>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/polling_controller/TwndJAtune.h"
#include "devices/polling_controller/ja_journal_windows.h"
#include "support/window_checks.h"
#include "devices/polling_controller/polling_controller_windows.h"
#include "dispatch/windows/TwndJADs.h"
#include "support/sim_fixture.h"

using namespace devices::ja;

namespace {

// The controller is the second DEVICE section because SetUp sets the address through c.devices[1];
// putting another section before it would give kJwController to the wrong device. Its ID 0xd and
// SOFT 0x0902 are the type_code 13 and sw_version SetUp puts into rec.
const char* kJwIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 ja
DEVICE ja ID 0xd HARD 0x1 SOFT 0x0902
  PORT 1 host
)";
const simtest::Ip4 kJwController{1, 1, 2, 2};

// Nothing here runs on its own: the window's sends go straight into the simulator, and replies
// wait in net.received until deliver() hands them over. A test that expects an answer must
// therefore pump deliver() itself or go through the modal runner.
struct JaTuneWindowSim : ::testing::Test {
  simtest::SimProgram net;
  // Payloads only, in sending order and without address or port, so tests compare the last frame
  // or the number of frames.
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<QString> messages, questions;
  std::function<void(QDialog&)> onDialog;  // what the operator does in a modal dialog other than a transfer
  std::unique_ptr<TwndJAtune> w;
  // Stays null except in the journal test. The acknowledgement branch of the modal runner uses it
  // unchecked, so it must be set before such a dialog can run.
  Tfrm_JA_Show_log* dayView = nullptr;  // owned by the tuning window
  common::DeviceRecord rec;              // the controller as the tree opens it

  // The sender, dialog sink, modal runner and device table are in place before the window is built
  // and opened, so whatever opening it sends or asks already lands in the recorders and the
  // simulator.
  void SetUp() override {
    ASSERT_TRUE(net.start(kJwIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kJwController; }));
    net.helloAndAsk();
    net.tick(5);
    // Answers to the greeting are dropped, otherwise the first deliver() would hand them to the
    // window as if it had asked for them.
    net.received.clear();
    // The span is copied into sent, since it only views the caller's buffer, and then goes to the
    // simulator.
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({d.begin(), d.end()});
      net.send(node, port, d);
    });
    // Caption and text are joined with "|" and the icon is dropped, which is why expected messages
    // look like "Ошибка|...".
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString& t) { messages.push_back(c + "|" + t); },
                            [this](const QString&, const QString& t) {
                              // Every question is answered yes, so a confirmed action goes ahead
                              // at once and only its text is kept for checking.
                              questions.push_back(t);
                              return true;
                            }});
    app::SetCurrentUser("admin", app::kAccessAdmin);
    // Stands in for a blocking dialog loop: it shows the dialog, drives it to its end here and
    // returns its result, so code after the modal call continues as it would for an operator.
    setJaModalRunner([this](QDialog& d) {
      d.show();
      if (auto* k = qobject_cast<Tfrm_JA_Kvit_Progress*>(&d)) {
        // The acknowledgement advances on the day window's timer, not on one of the progress
        // dialog. The limit of 3000 rounds ends the test with a failed check rather than a hang if
        // the transfer stalls.
        for (int i = 0; i < 3000 && k->isVisible(); ++i) {
          deliver();
          dayView->tmr1Timer();
        }
      } else if (auto* p = qobject_cast<TtuneJA_Progress*>(&d)) {
        for (int i = 0; i < 3000 && d.isVisible(); ++i) {
          deliver();
          p->Timer1Timer();
        }
      } else {
        // One delivery before the operator's step lets the answers to requests sent just before
        // opening fill the fields, as the poll options test relies on.
        deliver();
        if (onDialog) onDialog(d);
      }
      const int r = d.result();
      d.hide();
      return r;
    });
    tableOf4();
    InstallJaDispatcherWindow();
    w = std::make_unique<TwndJAtune>();
    rec.node_id = 4;
    rec.type_code = 13;
    rec.sw_version = 0x0902;
    rec.net_address = kJwController;
    rec.setName("JA");
    w->openForDevice(rec);
  }
  // The window goes first, together with the journal windows it owns, while the hooks it may use
  // are still set. The hooks are then cleared because their lambdas capture this fixture and would
  // outlive it.
  void TearDown() override {
    w.reset();
    setJaModalRunner({});
    setJaJournalWindowHook({});
    setJaDispatcherWindowHook({});
    setJaSavePathChooser({});
    devices::setDialogSink({});
    devices::setDeviceSender({});
    app::deviceTables().DeviceTable.clear();
    app::deviceTables().DeviceCount = 0;
  }
  // A board with two blocks in its slots 64 and 65, and the controller.
  static void tableOf4() {
    auto& t = app::deviceTables();
    // Entry 0 stays blank so that a node's index equals its node_id; four nodes therefore need
    // five entries.
    t.DeviceTable.assign(5, common::DeviceRecord{});
    t.DeviceCount = 4;
    const char* names[] = {"IB1", "KB1", "KB2", "JA"};
    const std::uint16_t types[] = {2, 16, 16, 13};
    for (std::size_t i = 0; i < 4; ++i) {
      auto& n = t.DeviceTable[i + 1];
      n.node_id = std::uint16_t(i + 1);
      n.type_code = types[i];
      n.net_address = {10, 20, 2, std::uint8_t(i + 1)};
      n.setName(names[i]);
    }
    // The links hold node numbers, not types or addresses: slot 64 leads to node 2 (KB1) and slot
    // 65 to node 3 (KB2).
    t.DeviceTable[1].peer_node[64] = 2;
    t.DeviceTable[1].peer_node[65] = 3;
  }
  // Two simulator ticks, the controller's replies handed to the window.
  void deliver() {
    net.tick(2);
    // The list is taken out before the loop, so a reply that arrives while a handler runs waits
    // for the next call instead of changing the container being walked.
    for (auto& r : std::exchange(net.received, {})) {
      // Packets starting with 0x31 go to the day window once it exists; others, empty ones
      // included, go to the tuning window.
      app::TNetDevice* to = dayView && !r.payload.empty() && r.payload[0] == 0x31 ? static_cast<app::TNetDevice*>(dayView)
                                                                                 : w.get();
      // HandlePacket receives a bare pointer, so the length has to be stored in the device
      // beforehand.
      to->LastPacketLength = std::uint32_t(r.payload.size());
      to->HandlePacket(r.payload.data(), r.srcPort, r.src.data());
    }
  }
  template <class T>
  T* child(const char* name) {
    // The name must be the objectName of an existing child of type T, because callers use the
    // result without a null check.
    return w->findChild<T*>(name);
  }
  void trigger(const char* action) { child<QAction>(action)->trigger(); }
  void selectPlace(int i) {
    auto* places = child<QTreeWidget>("tvPlaces");
    // Earlier selections are cleared so that exactly one block is dragged by the drop that
    // follows.
    places->clearSelection();
    places->topLevelItem(i)->setSelected(true);
  }
};

TEST_F(JaTuneWindowSim, TwoPointProfileWrittenReadBackAndMatched) {
  auto* places = child<QTreeWidget>("tvPlaces");
  auto* line = child<QTreeWidget>("tvLine");
  ASSERT_EQ(places->topLevelItemCount(), 2);
  EXPECT_TRUE(w->windowTitle().contains("адрес: [1.1.2.2]"));

  trigger("ReadProfJA");  // nothing written yet
  EXPECT_EQ(messages.back(), "Внимание| Конфигурация отсутствует ! ");

  trigger("LoadProfJA");  // an empty configuration is refused
  EXPECT_EQ(messages.back(), "Ошибка !|Необходимо создать конфигурацию !");
  child<QLineEdit>("EdItemName1")->setText("Пункт А");
  child<QPushButton>("btnAdd")->click();
  child<QLineEdit>("EdItemName1")->setText("Пункт Б");
  child<QPushButton>("btnAdd")->click();
  selectPlace(0);
  // The selected entry of the block list is what gets dragged, and the argument is the index of
  // the point it is dropped on.
  ASSERT_TRUE(w->tvLineDragOver1(0));
  w->tvLineDragDrop1(0);
  EXPECT_FALSE(w->tvLineDragOver1(1));  // already in the configuration
  selectPlace(1);
  w->tvLineDragDrop1(1);
  ASSERT_EQ(line->topLevelItemCount(), 2);
  EXPECT_EQ(line->topLevelItem(0)->text(0), "Пункт А");

  trigger("LoadProfJA");
  EXPECT_EQ(questions.back(), "Вы действительно хотите записать новую конфигурацию ?");
  EXPECT_EQ(messages.back(), "Успешно !|Загрузка конфигурации выполнена");

  // The window shown again starts from an empty configuration; the read brings both points back, matched.
  w->openForDevice(rec);
  ASSERT_EQ(line->topLevelItemCount(), 0);
  trigger("ReadProfJA");
  ASSERT_EQ(line->topLevelItemCount(), 2);
  EXPECT_EQ(line->topLevelItem(1)->text(0), "Пункт Б");
  ASSERT_EQ(line->topLevelItem(1)->childCount(), 1);
  EXPECT_EQ(line->topLevelItem(1)->child(0)->data(0, Qt::UserRole + 1).toInt(), 1);
  // The mark on a block list entry is 1 while the block is used by a point and returns to 0 when
  // that point is deleted, as checked at the end.
  EXPECT_EQ(places->topLevelItem(0)->data(0, Qt::UserRole + 1).toInt(), 1);
  EXPECT_EQ(places->topLevelItem(1)->data(0, Qt::UserRole + 1).toInt(), 1);

  // Deleting a point gives its block back to the list.
  line->setCurrentItem(line->topLevelItem(0));
  child<QPushButton>("btnDel")->click();
  EXPECT_EQ(line->topLevelItemCount(), 1);
  EXPECT_EQ(places->topLevelItem(0)->data(0, Qt::UserRole + 1).toInt(), 0);
}

TEST_F(JaTuneWindowSim, StatisticsPollOptionsAndTimeSourceFromTheController) {
  EXPECT_TRUE(child<QAction>("mniOption_poll_dev")->isVisible());
  // "Диспетчерская связь" opens the dispatcher's console window modally, with its operator group.
  ASSERT_TRUE(child<QAction>("N1")->isEnabled());
  QString opened;
  onDialog = [&](QDialog& d) {
    if (auto* ds = qobject_cast<dispatch::TwndJADs*>(&d))
      opened = ds->windowTitle() + "|" + ds->findChild<QTreeWidget*>("tvLine")->topLevelItem(0)->text(0);
  };
  trigger("N1");
  EXPECT_EQ(opened, "ЯА-09 диспетчерская связь|Оператор");

  trigger("STAT");
  // At most 20 deliveries are made; if the figures never come, the label is still empty and the
  // next check reports it.
  for (int i = 0; i < 20 && w->statWindow()->findChild<QLabel*>("lbRS485_STATE")->text().isEmpty(); ++i) deliver();
  EXPECT_EQ(w->statWindow()->findChild<QLabel*>("lbRS485_STATE")->text(), "Master");
  EXPECT_EQ(w->statWindow()->findChild<QLabel*>("lbSLAVES_PRESENT1")->text(), "04");

  // Poll options: the controller's values fill the dialog; 6000 ms, 0 s and 25 retries go as 5000, 1, 20.
  QStringList shown;
  onDialog = [&](QDialog& d) {
    auto* interval = d.findChild<QLineEdit*>("edt_i_poll_dev");
    shown << interval->text() << d.findChild<QLineEdit*>("edt_latency")->text();
    interval->setText("6000");
    d.findChild<QLineEdit*>("edt_latency")->setText("0");
    d.findChild<QLineEdit*>("edt_repeats")->setText("25");
    d.findChild<QPushButton*>("btn1")->click();
  };
  trigger("mniOption_poll_dev");
  ASSERT_EQ(shown.size(), 2);
  // The interval travels low byte first: 0x88, 0x13 is 0x1388 = 5000. The 1 and 20 after it are
  // the corrected latency and retry count.
  EXPECT_EQ(sent.back(), (std::vector<std::uint8_t>{0x33, 2, 0x88, 0x13, 1, 20, 0}));
  // Lets the simulator take the new options before the dialog asks for them again; the second
  // opening then shows what the controller stored, not what was typed.
  deliver();
  shown.clear();
  onDialog = [&](QDialog& d) {
    shown << d.findChild<QLineEdit*>("edt_i_poll_dev")->text() << d.findChild<QLineEdit*>("edt_repeats")->text();
    d.findChild<QPushButton*>("btn2")->click();
  };
  const auto before = sent.size();
  trigger("mniOption_poll_dev");
  EXPECT_EQ(shown, (QStringList{"5000", "20"}));
  EXPECT_EQ(sent.size(), before + 3);  // only the three asks; "Отмена" sends nothing

  // Clock: the source address is refused when short and sent when whole.
  onDialog = [&](QDialog& d) {
    EXPECT_TRUE(d.findChild<QWidget*>("grp2")->isVisibleTo(&d));
    auto* ip = d.findChild<QLineEdit*>("edtIPadrTime");
    ip->setText("10.0.5");
    d.findChild<QPushButton*>("btn3")->click();
    // The refusal leaves the dialog usable, so the same script can correct the address and press
    // the button again.
    EXPECT_EQ(messages.back(), "Ошибка|Неправильно задан IP адрес !");
    ip->setText("10.0.0.5");
    d.findChild<QPushButton*>("btn3")->click();
  };
  trigger("N3");
  EXPECT_EQ(sent.back(), (std::vector<std::uint8_t>{4, 2, 10, 0, 0, 5}));
}

TEST_F(JaTuneWindowSim, JournalDayOpenedAcknowledgedSavedAndReadAgain) {
  // Assigned before the journal is opened, since deliver() and the modal runner both find the day
  // window through this pointer.
  dayView = new Tfrm_JA_Show_log(w.get());
  auto* log = new Tfrm_JA_Event_log(*w, *dayView, w.get());
  setJaJournalWindowHook([log](QWidget*) { return log->run(); });
  w->openForDevice(rec);
  ASSERT_TRUE(child<QAction>("Event_log1")->isEnabled());
  const auto file = std::filesystem::temp_directory_path() / ("ja_day_" + std::to_string(getpid()) + ".txt");
  // The path chooser reads this by reference, so changing it in the middle of the script redirects
  // the next save.
  std::filesystem::path target = file;
  setJaSavePathChooser([&](QWidget*, const QString& proposed) {
    EXPECT_TRUE(proposed.endsWith("_ЯА-09[JA][1.1.2.2]"));
    return QString::fromStdString(target.string());
  });

  QStringList days;
  // The starting value 99 cannot pass for "no new alarms": a failed ASSERT inside the dialog
  // script leaves only the lambda, and the zero checks after it then fail as well.
  std::uint32_t newAfterAck = 99, newAfterReread = 99;
  int dayRows = 0;
  onDialog = [&](QDialog& d) {
    // Pumps replies and the journal's timer until the condition holds, for at most 500 rounds or
    // until the dialog closes, and returns the condition's final state.
    auto until = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 500 && !done() && d.isVisible(); ++i) {
        deliver();
        log->Timer1Timer();
      }
      return done();
    };
    auto* years = d.findChild<QListWidget*>("ListBoxYear");
    auto* months = d.findChild<QListWidget*>("ListBoxMonth");
    auto* dayList = d.findChild<QListWidget*>("ListBoxDay");
    ASSERT_TRUE(until([&] { return years->count() == 1; }));
    years->setCurrentRow(0);
    ASSERT_TRUE(until([&] { return months->count() == 1; }));
    EXPECT_EQ(months->item(0)->text(), "Декабрь");
    months->setCurrentRow(0);
    ASSERT_TRUE(until([&] { return dayList->count() == 3; }));
    for (int i = 0; i < 3; ++i) days << dayList->item(i)->text();
    dayList->setCurrentRow(1);
    d.findChild<QPushButton*>("Button1")->click();
    ASSERT_TRUE(until([&] { return dayView->isVisible(); }));
    EXPECT_TRUE(dayView->windowTitle().endsWith("; ЯА-09 [JA], адрес: [1.1.2.2]"));
    EXPECT_TRUE(dayView->windowTitle().startsWith("Журнал событий - " + dayList->item(1)->text() + ".12."));
    dayRows = dayView->findChild<QTableWidget*>("sgEvents1")->rowCount();
    EXPECT_EQ(dayView->dayNewAlarms(), 3u);
    // An empty result means that no cell of the table has its text cut off.
    EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*dayView->findChild<QTableWidget*>("sgEvents1"))), "");

    // The progress dialog runs nested inside this script through the modal runner, so the
    // acknowledgement is finished when trigger() returns.
    dayView->findChild<QAction*>("mniKvitDay")->trigger();
    newAfterAck = dayView->dayNewAlarms();
    // Only the opened day's 3 alarms were acknowledged; the 1 left belongs to another day.
    EXPECT_EQ(log->browser().allDaysNewAlarms(), 1u);
    dayView->findChild<QAction*>("N2")->trigger();
    // A file that cannot be made is said so, not passed over.
    target = file.parent_path() / ("ja_no_folder_" + std::to_string(getpid())) / "day.txt";
    dayView->findChild<QAction*>("N2")->trigger();
    // Exactly one message also proves that the successful save before it reported nothing.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QString::fromStdString("Ошибка|Журнал не сохранен. Ошибка создания файла \"" + target.string() + "\""));
    messages.clear();

    // "Обновить": the day is read again from the controller, which kept the acknowledgements.
    dayView->findChild<QAction*>("N3")->trigger();
    ASSERT_TRUE(until([&] { return dayView->isVisible(); }));
    newAfterReread = dayView->dayNewAlarms();
    dayView->close();
    ASSERT_TRUE(until([&] { return dayList->count() == 3; }));
    d.reject();
  };
  trigger("Event_log1");
  EXPECT_EQ(days.size(), 3);
  EXPECT_EQ(dayRows, 5);
  EXPECT_EQ(newAfterAck, 0u);
  EXPECT_EQ(newAfterReread, 0u);
  EXPECT_TRUE(messages.empty());
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  EXPECT_NE(first.find("1.1.2.2"), std::string::npos);
  // Starts at 1 because the title was already consumed by the getline above.
  int lines = 1;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 2 + 6 + 3);  // title, empty line, rule, header, separator, 5 rows, rule
  std::filesystem::remove(file);
}

}  // namespace

// The statistics dialog belongs to the controller shown when it was opened (its caption names it): once the
// window turns to controller B it closes, and neither its poll nor "Обнулить" reaches B; opened again it shows
// no figure of A.
TEST_F(JaTuneWindowSim, StatisticsDialogOfAEndsWhenBIsOpened) {
  trigger("STAT");
  auto* stat = w->statWindow();
  for (int i = 0; i < 20 && stat->findChild<QLabel*>("lbRS485_STATE")->text().isEmpty(); ++i) deliver();
  ASSERT_EQ(stat->findChild<QLabel*>("lbRS485_STATE")->text(), "Master");
  EXPECT_TRUE(stat->windowTitle().endsWith(QString::fromStdString("адрес: [" + std::to_string(kJwController[0]) + "." +
                                                                  std::to_string(kJwController[1]) + "." +
                                                                  std::to_string(kJwController[2]) + "." +
                                                                  std::to_string(kJwController[3]) + "]")))
      << stat->windowTitle().toStdString();
  common::DeviceRecord b = rec;
  b.net_address = {10, 99, 99, 1};
  b.setName("JB");
  w->openForDevice(b);
  EXPECT_FALSE(stat->isVisible());
  // Cleared after B is opened, so requests made by the opening itself do not count against the
  // dialog.
  sent.clear();
  // The timer slot is called directly, as a late tick would, to show that the closed dialog stays
  // silent.
  stat->Timer_Get_Stat_1secTimer();
  stat->findChild<QPushButton*>("BitBtn2")->click();  // "Обнулить"
  EXPECT_TRUE(sent.empty());
  trigger("STAT");
  // No delivery happens between opening and this check, so any text here could only be left over
  // from A.
  EXPECT_TRUE(stat->findChild<QLabel*>("lbRS485_STATE")->text().isEmpty());
  EXPECT_TRUE(stat->windowTitle().endsWith("адрес: [10.99.99.1]"));
}
