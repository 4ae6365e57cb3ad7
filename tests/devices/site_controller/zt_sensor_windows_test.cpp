// The sensor, key reader and voltage chart windows offscreen against the simulated controller: the key list
// read, a user added, written back and read again equal (and the cache written); a read that fails keeps
// the list; key files refused; the main window's 1-Wire bus query and the sensor list's write; the module
// sensor list's checksum states and files; the chart's day list, data, series and text file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QChart>
#include <QLineSeries>
#include <tuple>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_Graph_Volt.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT_DTList_Form.h"
#include "devices/site_controller/TZT_Module_DTList_Form.h"
#include "devices/site_controller/TZT_wndKeyTransfer.h"
#include "devices/site_controller/TZT_wnd_iBbuttonUser.h"
#include "devices/site_controller/TZT_wnd_iButton.h"
#include "devices/site_controller/TZTwndAnalog.h"
#include "devices/site_controller/TZTwndCalibration.h"
#include "devices/site_controller/TZTwndDiscret.h"
#include "devices/site_controller/TZTwndTR.h"
#include "devices/site_controller/zt_command_frames.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_sensor_poll_texts.h"
#include "devices/site_controller/zt_window_helpers.h"
#include "sim/models/site_controller_modules.h"
#include "support/comma_locale.h"
#include "support/sim_fixture.h"
#include "support/window_checks.h"

using namespace devices::zt;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* kIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 zt
DEVICE zt ID 0x12 HARD 0x102 SOFT 0x1c02
  PORT 1 host
)";
const net::Ip4 kZt{1, 1, 2, 2};

class ZtSensorWindows : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("zt_sensor_windows_" + std::to_string(::getpid()));
  simtest::SimProgram net;
  std::vector<Frame> queue;
  std::vector<QString> errors, infos;
  bool silent = false;

  void SetUp() override {
    fs::create_directories(dir);
    app::CurrentAccessLevel = 2;
    messages().error = [this](QWidget*, const QString&, const QString& t) { errors.push_back(t); };
    messages().information = [this](QWidget*, const QString&, const QString& t) { infos.push_back(t); };
    messages().question = [](QWidget*, const QString&, const QString&) { return true; };
    ASSERT_TRUE(net.start(kIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kZt; }));
    net.helloAndAsk();
    familyData() = ZtFamilyData{};
  }
  void TearDown() override { fs::remove_all(dir); }

  std::function<void(const Frame&)> sender() {
    return [this](const Frame& f) { queue.push_back(f); };
  }
  // The main window of controller 7 over the simulated one, its files in `dir`.
  void prepareMain(TZT73_MainForm& main) {
    main.setDeviceAddress({kZt[0], kZt[1], kZt[2], kZt[3]});
    main.DeviceNumber = 7;
    main.devCfg = [this] { return dir.string(); };
    main.send = sender();
  }
  // The main window's 1-Wire bus query run to its end.
  // The texts its progress line showed on the way, each once, are kept in pollTexts.
  void queryOneWire(TZT73_MainForm& main) {
    pollTexts.clear();
    const auto look = [&] {
      if (!main.lblDtPoll->isHidden() && (pollTexts.empty() || pollTexts.back() != main.lblDtPoll->text()))
        pollTexts.push_back(main.lblDtPoll->text());
    };
    hooks().queryOneWire(main);
    QElapsedTimer clock;
    clock.start();
    while ((main.DTtmr->isActive() || !queue.empty()) && clock.elapsed() < 20000) {
      pump([&](auto r) {
        main.dispatcher().dispatch(r);
        look();
      });
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      look();
    }
  }
  std::vector<QString> pollTexts;
  // The sensor list over the family's image, shown.
  void showList(TZT_DTList_Form& list) {
    ZtFamilyData& fam = familyData();
    list.image = &fam.oneWire;
    list.found = &fam.oneWireFound;
    list.send = sender();
    list.tickLimitBase = [] { return 200u * 150u; };
    list.saveFile = [&] { saveOneWireConfig(oneWirePath(dir.string(), 7), fam.oneWire); };
    list.show();
  }
  // The sensor list shown with the first found sensor registered; its row.
  int showListWithFirstFound(TZT_DTList_Form& list) {
    showList(list);
    list.strngr2->setCurrentCell(0, 0);
    list.TransferbtnClick();
    return list.strngr1->currentRow();
  }
  // The module sensor list opened for the simulated analog module with one found sensor registered and
  // selected.
  void openModuleListWithOneSensor(TZT_Module_DTList_Form& w) {
    w.send = sender();
    w.moduleLinked = [] { return true; };
    w.loadCache = [](ZtModuleSensorImage&) { return false; };
    w.saveCache = [](const ZtModuleSensorImage&) { return true; };
    w.askYesNo = [](const QString&) { return true; };
    w.openFor(net::sim::kSimAnalogModuleNumber, QString(), {ZtFoundSensor{{0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x04}, 2}});
    pump([&](auto r) { w.ZtModuleDtListOnReply(r); });
    w.tmr_en_modTimer();
    w.ZtModuleDtRefresh();
    w.strngr2->setCurrentCell(0, 1);
    w.TransferbtnClick();
    w.strngr1->setCurrentCell(0, 1);
  }
  // "Сохранить" run to its end against the simulated controller.
  void saveList(TZT_DTList_Form& list) {
    list.SavebtnClick();
    for (int t = 0; t < 100 && list.isVisible(); ++t) {
      list.SavetmrTimer();
      pump([&](auto r) { list.ZtDtListOnReply(r); });
    }
  }
  // Sends what the windows queued and hands every reply to `deliver`.
  void pump(const std::function<void(std::span<const std::uint8_t>)>& deliver) {
    for (int guard = 0; guard < 100 && !queue.empty(); ++guard) {
      std::vector<Frame> out;
      out.swap(queue);
      for (const Frame& f : out)
        if (!silent) net.send(kZt, kServicePort, std::span(f.data(), f.size()));
      net.tick(5);
      std::vector<simtest::Datagram> got = net.to(5121);
      net.received.clear();
      for (const auto& d : got) deliver(d.payload);
    }
  }
};

}  // namespace

// Runs a key transfer window to its end: its timer by hand, the replies pumped back.
class ZtKeyWindows : public ZtSensorWindows {
 public:
  int run(TZT_wndKeyTransfer& w, int maxTicks = 5000) {
    w.list = &familyData().keyUsers;
    w.send = sender();
    int result = -1;
    // The connection writes into this call's `result`: it ends with the call, as the window may be run again.
    const QMetaObject::Connection done = QObject::connect(&w, &QDialog::finished, &w, [&](int r) { result = r; });
    w.open();
    for (int t = 0; t < maxTicks && result < 0; ++t) {
      pump([&](auto r) { w.HandlePacket(r); });
      if (result < 0) w.Timer1Timer();
    }
    QObject::disconnect(done);
    return result;
  }
};

TEST_F(ZtKeyWindows, ReadAddWriteReadBackEqualAndTheCacheWritten) {
  TZT_wndLoad_iButtonCfg load;
  ZtKeyUserList cached;
  load.writeCache = [&](const ZtKeyUserList& l) { cached = l; };
  ASSERT_EQ(run(load), QDialog::Accepted);
  ZtKeyUserList& list = familyData().keyUsers;
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(cached, list);

  TZT_wnd_iButton users;
  users.list = &list;
  users.editUser = [](ZtKeyUserRecord& r, const QString& caption) {
    EXPECT_EQ(caption, QStringLiteral("Добавление пользователя считывателя ключа"));
    r.setName(common::utf8ToCp1251("Сидоров С.С."));
    r.key = {0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0x11};
    return true;
  };
  users.show();
  ASSERT_EQ(users.iButtonUsers->rowCount(), 3);
  users.btAddClick();
  EXPECT_TRUE(users.ZtKeyUsersUnsaved);
  ASSERT_EQ(users.iButtonUsers->rowCount(), 4);
  EXPECT_EQ(users.iButtonUsers->item(3, 1)->text(), QStringLiteral(" Сидоров С.С."));
  const ZtKeyUserList written = list;

  TZT_wndSave_iButtonCfg save;
  ASSERT_EQ(run(save), QDialog::Accepted);
  list.clear();
  ASSERT_EQ(run(load), QDialog::Accepted);
  EXPECT_EQ(list, written);
  users.hide();
}

TEST_F(ZtKeyWindows, AFailedReadKeepsTheListAndSaysSo) {
  ZtKeyUserList& list = familyData().keyUsers;
  list.signature = 7;
  list.add(ZtKeyUserRecord{});
  const ZtKeyUserList before = list;
  silent = true;
  TZT_wndLoad_iButtonCfg load;
  EXPECT_EQ(run(load, 2000), QDialog::Rejected);
  EXPECT_EQ(list, before);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], QStringLiteral("Ошибка чтения конфигурации"));
}

TEST_F(ZtKeyWindows, UserFilesAndTheUserDialog) {
  ZtKeyUserList& list = familyData().keyUsers;
  list.add(ZtKeyUserRecord{});
  TZT_wnd_iButton users;
  users.list = &list;
  const std::string good = (dir / "users.zt_key").string();
  users.saveFileName = [&] { return QString::fromStdString(good); };
  users.mnSaveConfClick();
  EXPECT_EQ(list.signature, kKeyFileSignature);
  Bytes bad = *common::readWholeFile(good);
  bad[0] ^= 1;
  const std::string badFile = (dir / "bad.zt_key").string();
  common::writeFileAtomic(badFile, bad);
  list.add(ZtKeyUserRecord{});
  const ZtKeyUserList before = list;
  users.openFileName = [&] { return QString::fromStdString(badFile); };
  users.mnOpenConfClick();
  EXPECT_EQ(list, before);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.back(), QStringLiteral("Неверный файл"));
  users.openFileName = [&] { return QString::fromStdString(good); };
  users.mnOpenConfClick();
  EXPECT_EQ(list.count, 1);

  TZT_wnd_iBbuttonUser dlg;
  dlg.showRecord(ZtKeyUserRecord{});
  dlg.edUser->setText(QStringLiteral("Оператор"));
  dlg.edKey->setText("01:02:03:04:05:06:07");
  dlg.btOkClick();
  EXPECT_EQ(errors.back(), QStringLiteral("Неправильно введен код ключа"));
  dlg.edKey->setText("01:02:03:04:05:06:07:0A");
  dlg.btOkClick();
  EXPECT_EQ(dlg.result().key[7], 0x0A);
  EXPECT_EQ(common::cp1251ToUtf8(dlg.result().nameText()), "Оператор");
}

// The sensor lists' headers whole in the font in use, from the widths the windows give their columns (the
// controller's list 30, 155, 93 and 29, 166, 80): a column narrower than its header is widened, a wider one kept.
TEST(ZtSensorGrids, HeadersWholeAtTheGivenWidths) {
  const int kWidths[][3] = {{30, 155, 93}, {29, 166, 80}};
  for (const auto& w : kWidths) {
    QWidget owner;
    QTableWidget* g = sensorGrid(&owner, "strngr1", w[0], w[1], w[2]);
    EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*g)), "");
    for (int c = 0; c < 3; ++c) EXPECT_GE(g->columnWidth(c), w[c]) << c;
  }
}

TEST_F(ZtSensorWindows, OneWireQueryFromTheMainWindowThenTheListWritesBack) {
  ProvideSiteControllerSensorWindows();
  TZT73_MainForm main;
  prepareMain(main);
  ASSERT_TRUE(hooks().queryOneWire);
  EXPECT_TRUE(main.lblDtPoll->isHidden()) << "no poll yet";
  queryOneWire(main);
  EXPECT_TRUE(errors.empty());
  // The poll said what it was doing and how it ended.
  const std::vector<QString> said = {QString::fromUtf8(kSensorPollSearching), QString::fromUtf8(kSensorPollReadingList),
                                     QString::fromUtf8(kSensorPollReadingImage),
                                     QStringLiteral("Опрос шины ДТ завершён. Найдено датчиков: 6")};
  EXPECT_EQ(pollTexts, said) << testsupport::joinLines([&] {
    std::vector<std::string> l;
    for (const QString& t : pollTexts) l.push_back(t.toStdString());
    return l;
  }());
  ZtFamilyData& fam = familyData();
  EXPECT_EQ(countRegistered(fam.oneWire), 4);
  EXPECT_EQ(fam.oneWireFound[0].kind, 2);
  EXPECT_EQ(fam.oneWireFound[2].kind, 0);
  EXPECT_TRUE(common::fileExists(oneWirePath(dir.string(), 7)));

  // The list: register the first found sensor and write the image.
  TZT_DTList_Form list;
  showList(list);
  list.strngr2->setCurrentCell(0, 0);
  ASSERT_TRUE(list.Transferbtn->isVisible());
  list.TransferbtnClick();
  EXPECT_EQ(countRegistered(fam.oneWire), 5);
  EXPECT_TRUE(list.Savebtn->isEnabled());
  saveList(list);
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(list.SaveGauge->value(), 13);
  EXPECT_EQ(infos.back(), QStringLiteral("Успешно записано в плату"));
  // The controller's word is the file's now: a second query reads nothing.
  queue.clear();
  hooks().queryOneWire(main);
  std::size_t images = 0;
  QElapsedTimer clock;
  clock.start();
  while ((main.DTtmr->isActive() || !queue.empty()) && clock.elapsed() < 20000) {
    for (const Frame& f : queue) images += f[1] == 'D';
    pump([&](auto r) { main.dispatcher().dispatch(r); });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_EQ(images, 0u);
  EXPECT_EQ(countRegistered(fam.oneWire), 5);
}

TEST_F(ZtSensorWindows, ModuleSensorListStatesAndFiles) {
  TZT_Module_DTList_Form w;
  w.send = sender();
  w.moduleLinked = [] { return true; };
  const std::string cache = (dir / "cache.cfg").string();
  w.loadCache = [&](ZtModuleSensorImage& img) { return loadSensorModuleConfig(cache, img); };
  w.saveCache = [&](const ZtModuleSensorImage& img) { return saveSensorModuleConfig(cache, img) == 0; };
  w.askYesNo = [](const QString&) { return false; };
  w.openFor(net::sim::kSimAnalogModuleNumber, QString(), {ZtFoundSensor{{0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x04}, 2}});
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Датчики температуры модуля ЦТ-086-2"));
  pump([&](auto r) { w.ZtModuleDtListOnReply(r); });
  // No cache but a configuration in the module.
  EXPECT_EQ(w.pnl_state->text(), QStringLiteral("Сохраненная конфигурация датчиков температуры отсутствует"));
  EXPECT_EQ(w.pendingQuestion, 1);
  w.tmr_en_modTimer();
  EXPECT_EQ(w.pendingQuestion, 0);
  // Register the found sensor, save it to a file, open a damaged copy.
  w.ZtModuleDtRefresh();
  ASSERT_EQ(w.list.unregistered.size(), 1u);
  w.strngr2->setCurrentCell(0, 1);
  w.TransferbtnClick();
  EXPECT_EQ(w.list.count(), 1u);
  EXPECT_EQ(w.list.record(0).nameText(), "DT_1");
  const std::string file = (dir / "s.zt_086_dt").string();
  w.saveFileName = [&] { return QString::fromStdString(file); };
  w.btn_saveClick();
  Bytes b = *common::readWholeFile(file);
  b[2] = 2;
  const std::string v2 = (dir / "v2.zt_086_dt").string();
  common::writeFileAtomic(v2, b);
  w.openFileName = [&] { return QString::fromStdString(v2); };
  w.btn_openClick();
  EXPECT_EQ(errors.back(), QStringLiteral("Неверная версия файла"));
  w.openFileName = [&] { return QString::fromStdString(file); };
  w.btn_openClick();
  EXPECT_EQ(w.list.count(), 1u);
  EXPECT_TRUE(common::fileExists(cache));
  // A limit refused restores the text held on entering.
  w.strngr1->setCurrentCell(0, 1);
  w.r_minedt->setText("40");
  w.r_minedt->editingFinished();
  EXPECT_EQ(errors.back().left(49), QStringLiteral("Регламентная нижняя граница должна быть меньше ре"));
  w.askYesNo = [](const QString&) { return true; };
  w.close();
}

TEST_F(ZtSensorWindows, VoltageChartReadsDaysAndDrawsTheData) {
  std::array<ZtAnalogParam, kAnalogCount> params{};
  params[16].setName(common::utf8ToCp1251("Ввод 60В"));
  params[16].input = 16;
  params[16].hard_min = 600;
  params[16].amin = 40;
  params[16].amax = 70;
  params[16].rmin = 44;
  params[16].rmax = 66;
  params[16].limit_flags = 15;
  TZT73_Graph_Volt g;
  g.params = [&]() -> const std::array<ZtAnalogParam, kAnalogCount>& { return params; };
  g.send = sender();
  g.show();
  EXPECT_TRUE(g.rb[0]->isChecked());
  EXPECT_FALSE(g.rb[1]->isEnabled());
  // Before a drawing the time axis shows no dates (it would read 01.01.1970).
  auto timeAxisLabels = [&] { return g.cht1->axes(Qt::Horizontal).front()->labelsVisible(); };
  EXPECT_FALSE(timeAxisLabels());
  auto deliver = [&](auto r) { g.HandlePacket(r); };
  for (int t = 0; t < 2000 && g.archive().state() != 5; ++t) {
    g.Timer1Timer();
    pump(deliver);
  }
  ASSERT_EQ(g.ComboBox2->count(), 10);
  EXPECT_EQ(g.ComboBox2->currentText(), QStringLiteral("05.12.2026"));  // the newest day
  EXPECT_EQ(g.ComboBox2->itemText(4), QStringLiteral("30.11.2026"));
  g.ComboBox2->setCurrentIndex(7);  // 2026-12-03, to 23:50 over one hour
  g.ComboBox2Change();
  g.Button1Click();
  for (int t = 0; t < 2000 && g.archive().state() != 13; ++t) {
    g.Timer1Timer();
    pump(deliver);
  }
  EXPECT_EQ(g.archive().samples().size(), 7u);
  EXPECT_GT(g.series[3]->count(), 0);
  EXPECT_TRUE(timeAxisLabels());
  EXPECT_TRUE(g.bottomPanel->isVisible());
  const QString file = QString::fromStdString((dir / "volts.txt").string());
  ASSERT_TRUE(g.saveText(file));
  const auto text = common::readWholeFile(file.toStdString());
  ASSERT_TRUE(text);
  const std::string utf = common::cp1251ToUtf8(std::string(text->begin(), text->end()));
  EXPECT_EQ(utf.rfind("Ввод 60В             \r\nДата        Время     Напряжение, В\r\n03.12.2026  22:50:00  ", 0), 0u) << QString::fromStdString(utf.substr(0, 140)).replace("\r", "\\r").replace("\n", "\\n").toStdString();
  g.hide();
}

// Under the operators' Russian locale (decimal comma) a 1-Wire limit typed with a point is read whole, shown
// back as it was and written so into the controller; the module sensor list takes and shows its limit alike
// and writes it into the module.
TEST_F(ZtSensorWindows, LimitsKeepTheirDecimalsUnderTheRussianLocale) {
  testsupport::CommaLocale comma;
  LINKO_REQUIRE_COMMA_LOCALE(comma);
  ProvideSiteControllerSensorWindows();
  TZT73_MainForm main;
  prepareMain(main);
  queryOneWire(main);
  ZtFamilyData& fam = familyData();
  TZT_DTList_Form list;
  const int slot = showListWithFirstFound(list);
  ASSERT_GE(slot, 0);
  list.a_maxedt->setText(QStringLiteral("14.5"));
  list.a_maxedt->editingFinished();
  EXPECT_EQ(fam.oneWire.record(std::size_t(slot)).amax, 14.5f);
  list.strngr1->setCurrentCell(slot == 0 ? 1 : 0, 0);
  list.strngr1->setCurrentCell(slot, 0);
  EXPECT_EQ(list.a_maxedt->text(), QStringLiteral("14.5000"));
  list.a_maxedt->editingFinished();  // shown and left again: unchanged
  EXPECT_EQ(fam.oneWire.record(std::size_t(slot)).amax, 14.5f);
  saveList(list);
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos.back(), QStringLiteral("Успешно записано в плату"));
  // Read back from the controller itself: no cached file, no family data.
  fam = ZtFamilyData{};
  fs::remove(oneWirePath(dir.string(), 7));
  queryOneWire(main);
  EXPECT_EQ(fam.oneWire.record(std::size_t(slot)).amax, 14.5f);

  TZT_Module_DTList_Form w;
  openModuleListWithOneSensor(w);
  ASSERT_EQ(w.list.count(), 1u);
  const std::size_t errorsBefore = errors.size();
  w.a_minedt->setText(QStringLiteral("14.5"));
  w.a_minedt->editingFinished();
  EXPECT_EQ(errors.size(), errorsBefore) << (errors.empty() ? std::string() : errors.back().toStdString());
  EXPECT_EQ(w.list.record(0).amin, 14.5f);
  EXPECT_EQ(w.a_minedt->text(), QStringLiteral("14.5"));
  EXPECT_EQ(limitText(14.5f), "14.5");
}

namespace {

// The decimal texts an operator may type, and what a decimal field takes of each (nothing: refused).
struct TypedDecimal {
  const char* text;
  std::optional<double> want;
};
const TypedDecimal kTypedDecimals[] = {
    {"14,5", 14.5}, {"14.5", 14.5}, {" 14,5 ", 14.5}, {"14,5x", {}}, {"", {}}, {"nan", {}}, {"inf", {}}, {"1e400", {}},
};

// One decimal field of the site controller's windows: types `text` through the field's own OK / leave path and
// gives the value it stored, or nothing when it refused (having checked that a refusal showed a message and
// changed and sent nothing).
struct DecimalField {
  const char* name;
  std::function<std::optional<double>(const QString& text)> type;
};

}  // namespace

// Every decimal field of the controller's parameter editors, calibration and sensor lists reads a typed value
// the same way under the operators' Russian locale: a point or a comma, blanks around it; anything else is
// refused with the field's message, nothing kept or sent. An upper limit of 28,5 goes to the simulated
// controller and comes back as 28.5.
TEST_F(ZtSensorWindows, TypedDecimalsAreReadOneWayInEveryField) {
  testsupport::CommaLocale comma;
  LINKO_REQUIRE_COMMA_LOCALE(comma);
  ProvideSiteControllerSensorWindows();
  TZT73_MainForm main;
  prepareMain(main);
  queryOneWire(main);
  ZtFamilyData& fam = familyData();
  TZT_DTList_Form list;
  const int slot = showListWithFirstFound(list);
  ASSERT_GE(slot, 0);

  TZT_Module_DTList_Form modList;
  openModuleListWithOneSensor(modList);
  ASSERT_EQ(modList.list.count(), 1u);

  // A refusal adds one message; an accepted value none.
  auto refusedWithAMessage = [this](std::size_t before) { return errors.size() == before + 1; };
  const DecimalField fields[] = {
      {"analog editor, upper regulatory limit (OK)",
       [&](const QString& text) -> std::optional<double> {
         ZtConfigImage img;
         TZTwndAnalog a;
         a.prepare(img, 0, 0x1C02, 0x0102);
         a.cell->setCurrentIndex(21);  // the temperature sensor, -40..120
         a.cell->activated(21);
         a.amin->setText("10");
         a.rmin->setText("12");
         a.amax->setText("30");
         a.rmax->setText(text);
         const ZtConfigImage before = img;
         const std::size_t n = errors.size();
         a.btnOkClick();
         if (img.analog[21].used() && errors.size() == n) return img.analog[21].rmax;
         EXPECT_TRUE(refusedWithAMessage(n));
         EXPECT_TRUE(img == before);
         return std::nullopt;
       }},
      {"discrete editor, delay (OK)",
       [&](const QString& text) -> std::optional<double> {
         ZtConfigImage img;
         TZTwndDiscret d;
         d.prepare(img, 0);
         d.his_on->setText(text);
         const ZtConfigImage before = img;
         const std::size_t n = errors.size();
         d.btnOkClick();
         if (img.discrete[0].input == 0 && errors.size() == n) return img.discrete[0].his_on / 200.0;
         EXPECT_TRUE(refusedWithAMessage(n));
         EXPECT_TRUE(img == before);
         return std::nullopt;
       }},
      {"controller calibration, reference value (Start)",
       [&](const QString& text) -> std::optional<double> {
         TZTwndCalibration c;
         std::vector<Frame> sent;
         c.send = [&](const Frame& f) { sent.push_back(f); };
         c.prepare({1, 1, 2, 2}, 3, QStringLiteral("R_4"));
         c.edtValue->setText(text);
         const std::size_t n = errors.size();
         c.btnClbrStartClick();
         if (c.tmrClbr->isActive()) c.tmrClbrTimer();
         if (sent.size() == 1 && errors.size() == n) {
           EXPECT_EQ(sent[0], calibrationFrame(3, 0, 14.5f));
           return 14.5;
         }
         EXPECT_TRUE(refusedWithAMessage(n));
         EXPECT_TRUE(sent.empty());
         EXPECT_TRUE(c.btnClbrStart->isEnabled());
         return std::nullopt;
       }},
      {"1-Wire list, upper alarm limit (leave)",
       [&](const QString& text) -> std::optional<double> {
         const ZtSensorRecord before = fam.oneWire.record(std::size_t(slot));
         list.a_maxedt->setText(text);
         const std::size_t n = errors.size();
         list.a_maxedt->editingFinished();
         const ZtSensorRecord after = fam.oneWire.record(std::size_t(slot));
         if (errors.size() == n) return after.amax;
         EXPECT_TRUE(refusedWithAMessage(n));
         EXPECT_EQ(errors.back(), QStringLiteral("Аварийная верхняя граница задана некорректно!\nИзменения отменены."));
         EXPECT_EQ(std::tuple(before.amin, before.amax, before.rmin, before.rmax, before.offset),
                   std::tuple(after.amin, after.amax, after.rmin, after.rmax, after.offset));
         return std::nullopt;
       }},
      {"module sensor list, lower alarm limit (leave)",
       [&](const QString& text) -> std::optional<double> {
         modList.a_minedt->setText("0");
         modList.a_minedt->editingFinished();
         const float before = modList.list.record(0).amin;
         modList.a_minedt->setText(text);
         const std::size_t n = errors.size();
         modList.a_minedt->editingFinished();
         if (errors.size() == n) return modList.list.record(0).amin;
         EXPECT_TRUE(refusedWithAMessage(n));
         EXPECT_EQ(modList.list.record(0).amin, before);
         return std::nullopt;
       }},
  };
  for (const DecimalField& f : fields)
    for (const TypedDecimal& c : kTypedDecimals) {
      const auto got = f.type(QString::fromUtf8(c.text));
      EXPECT_EQ(got.has_value(), c.want.has_value()) << f.name << ": \"" << c.text << "\"";
      if (got && c.want) EXPECT_FLOAT_EQ(float(*got), float(*c.want)) << f.name << ": \"" << c.text << "\"";
    }

  // 28,5 as the temperature sensor's upper regulatory limit: written into the simulated controller and read
  // back from it as 28.5, which its editor shows again.
  fam.editedCopy = ZtConfigImage{};
  TZTwndAnalog a;
  a.prepare(fam.editedCopy, 0, 0x1C02, 0x0102);
  a.cell->setCurrentIndex(21);
  a.cell->activated(21);  // the operator's choice: the sensor's name and limits filled in
  a.rmax->setText(QStringLiteral("28,5"));
  a.btnOkClick();
  ASSERT_TRUE(fam.editedCopy.analog[21].used()) << (errors.empty() ? std::string() : errors.back().toStdString());
  EXPECT_EQ(fam.editedCopy.analog[21].rmax, 28.5f);
  auto transfer = [&](int mode) {
    TZTwndTR tr;
    tr.setDeviceAddress({kZt[0], kZt[1], kZt[2], kZt[3]});
    tr.FirmwareWord = 0x1C02;
    tr.ModelWord = 0x0102;
    tr.send = sender();
    tr.time2 = [] { return 100u; };
    tr.timerStateMs = [] { return 100u; };
    tr.devCfg = [this] { return dir.string(); };
    tr.show();
    tr.begin(mode);
    for (int t = 0; t < 3000 && tr.Tag != 0; ++t) {
      tr.SendTimerTimer();
      std::vector<Frame> out;
      out.swap(queue);
      for (const Frame& f : out) net.send(kZt, kServicePort, std::span(f.data(), f.size()));
      net.tick(5);
      for (const auto& d : net.to(5121)) {
        tr.LastPacketLength = std::uint32_t(d.payload.size());
        tr.HandlePacket(d.payload.data(), d.srcPort, d.src.data());
      }
      net.received.clear();
    }
    EXPECT_EQ(tr.Tag, 0) << "the transfer did not end";
  };
  const std::size_t errorsBefore = errors.size();
  transfer(1);
  fam.editedCopy = ZtConfigImage{};
  fam.deviceCopy = ZtConfigImage{};
  transfer(2);
  EXPECT_EQ(errors.size(), errorsBefore) << errors.back().toStdString();
  EXPECT_EQ(fam.editedCopy.analog[21].rmax, 28.5f);
  TZTwndAnalog shown;
  shown.prepare(fam.editedCopy, 21, 0x1C02, 0x0102);
  EXPECT_EQ(shown.rmax->text(), QStringLiteral("28.5"));
}
