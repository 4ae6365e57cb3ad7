// The module windows and frames offscreen against the simulated controller's module bus: the plan transfer
// builds four frames, the status walk fills them, an output is switched from its frame, a program talks
// through the serial module's pseudo-terminal, a module window writes its configuration and the frame shows
// it, the modules window registers the found module, and the calibration windows step through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT73_modul.h"
#include "devices/site_controller/TZT86Frame.h"
#include "devices/site_controller/TZT87Frame.h"
#include "devices/site_controller/TZT89Frame.h"
#include "devices/site_controller/TZT91Frame.h"
#include "devices/site_controller/TZT_091_EXE.h"
#include "devices/site_controller/TZT_mod86.h"
#include "devices/site_controller/TZT_mod87.h"
#include "devices/site_controller/TZT_mod89.h"
#include "devices/site_controller/TZT_mod91.h"
#include "devices/site_controller/TZTwndModTR.h"
#include "devices/site_controller/Twnd_ZT86IClbr.h"
#include "devices/site_controller/Twnd_ZT86UClbr.h"
#include "devices/site_controller/zt_module_panel.h"
#include "devices/site_controller/zt_module_protocol.h"
#include "sim/models/site_controller_modules.h"
#include "support/comma_locale.h"
#include "support/window_checks.h"
#include "support/zt_main_fixture.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

const app::Addr4 kZtModuleWindowsAddr{10, 20, 240, 1};

class ZtModuleWindows : public zttest::ZtMainWindowTest {
 protected:
  static void SetUpTestSuite() {
    ProvideSiteControllerModuleWindows();
    app::startupWindows().createAll();
  }
  static void TearDownTestSuite() { app::startupWindows().destroyAll(); }

  void SetUp() override {
    openMain(kZtModuleWindowsAddr, "zt_module_windows", [this] {
      main->send = [this](const Frame& f) {
        std::vector<std::uint8_t> out;
        if (net::sim::siteControllerModules(bus, clock, f.data(), f.size(), out) && !out.empty()) replies.push_back(out);
      };
    });
    panel = ZtModulePanel::of(*main);
    panel->setDriver(std::make_unique<platform::PtyVirtualSerial>(dir + "/ports"));
  }
  void readStatus() {
    // One round of chunks over the area.
    do {
      if (auto f = panel->statusChunk()) main->send(*f);
    } while (panel->area().offset() != 0);
    deliver();
  }
  ZtModulePanel* panel = nullptr;
  net::sim::SiteControllerModules bus;
  std::uint32_t clock = 0;
};

}  // namespace

TEST_F(ZtModuleWindows, PlanFramesStatusSwitchingAndTheSerialChannel) {
  presence();
  readPlan();
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(panel->frameCount(), 4);
  EXPECT_TRUE(main->gbModules->isVisibleTo(main.get()));
  ASSERT_TRUE(panel->frame86(0) && panel->frame87(1) && panel->frame89(2) && panel->frame91(3));
  EXPECT_EQ(panel->frame87(1)->title(), " Модуль ЦТ-087  №00102  [Реле] ");
  EXPECT_EQ(panel->frame89(2)->rows[0].name->text(), "Дверь шкафа");

  readStatus();
  EXPECT_EQ(panel->area().replies(), 1u);  // 20 + 15 + 9 + 1 bytes: one chunk
  TZT87Frame* f87 = panel->frame87(1);
  EXPECT_EQ(f87->rows[0].state->text(), "Включен");
  EXPECT_EQ(f87->rows[0].lamp->property("lamp").toString(), "green");
  EXPECT_EQ(f87->rows[1].state->text(), "Выключен");
  EXPECT_TRUE(panel->frame86(0)->rows[1].state->text().endsWith(" В"));
  // The controller reports the norm state: no meter of the ЦТ-086-2 frame lights a lamp.
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(panel->frame86(0)->rows[std::size_t(row)].lamp->property("lamp").toString(), "face") << row;
  EXPECT_EQ(panel->frame89(2)->rows[1].lamp->property("lamp").toString(), "green");  // tripped, not latching

  // The operator's output 2 switches without confirmation (its flags bit 9).
  ASSERT_TRUE(f87->mOn[1]->isVisible());
  EXPECT_EQ(f87->mOn[1]->text(), "Включить \"Выход_2\"");
  EXPECT_FALSE(f87->confirm[1]);
  EXPECT_TRUE(f87->confirm[0]);
  f87->mOn[1]->trigger();
  readStatus();
  EXPECT_EQ(f87->rows[1].state->text(), "Включен");

  // A program opens COM5 through its link and sees its own bytes come back.
  TZT91Frame* f91 = panel->frame91(3);
  EXPECT_EQ(f91->edt1->text(), "COM5");
  EXPECT_EQ(f91->pnlPort->property("lamp").toString(), "green");
  const std::string link = dir + "/ports/COM5";
  ASSERT_TRUE(fs::is_symlink(link));
  const int app = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(app, 0);
  ASSERT_EQ(::write(app, "hello", 5), 5);
  ::usleep(20000);
  panel->Tmr_ZT91Timer();
  deliver();
  pollfd p{app, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char buf[16] = {};
  EXPECT_EQ(::read(app, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  ::close(app);
  // The keep-alive is answered: the link turns green.
  for (std::uint32_t t = 0; t < 2 * ZtSerialBridge::kKeepAliveTicks; ++t) {
    panel->Tmr_ZT91Timer();
    deliver();
  }
  EXPECT_EQ(f91->pnlLink->property("lamp").toString(), "green");
}

// The main window opened for another controller while it is shown (the operator kept the call up): it closes
// first, so the plan transfer under way ends with the controller it was started for; none of its requests or
// repeats reaches the other controller, whose window then starts afresh.
TEST_F(ZtModuleWindows, PlanTransferEndsWhenTheWindowTakesAnotherController) {
  const app::Addr4 other{10, 20, 241, 1};
  std::vector<std::pair<app::Addr4, Bytes>> to;
  main->send = [this, &to](const Frame& f) {
    to.push_back({main->DeviceAddress(), Bytes(f.begin(), f.end())});
    std::vector<std::uint8_t> out;
    if (main->DeviceAddress() == addr && net::sim::siteControllerModules(bus, clock, f.data(), f.size(), out) &&
        !out.empty())
      replies.push_back(out);
  };
  presence();
  replies.clear();
  main->send(moduleIdRequest());
  ASSERT_EQ(replies.size(), 1u);
  main->reportedModuleTableId = common::loadU16Le(&replies.front()[2]);
  replies.clear();
  hooks().readModuleTable(*main);
  auto* tr = qobject_cast<TZTwndModTR*>(app::startupWindows().window("TZTwndModTR"));
  ASSERT_TRUE(tr && tr->isVisible());
  tr->ModulTimerTimer();
  ASSERT_FALSE(to.empty());
  to.clear();
  replies.clear();  // the first controller's answers come too late

  common::DeviceRecord next = rec;
  next.node_id = 10;
  next.net_address = other;
  main->openFor(next, 1, 200);
  EXPECT_FALSE(tr->isVisible());
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->DeviceAddress(), other);
  for (int t = 0; t < 500 && tr->isVisible(); ++t) tr->ModulTimerTimer();
  for (const auto& [a, f] : to) {
    EXPECT_EQ(a, other);
    EXPECT_FALSE(f.size() >= 2 && (f[1] == ' ' || f[1] == '!' || f[1] == ')')) << int(f[1]);  // no plan request
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ZtModuleWindows, ModuleWriteAndRegistration) {
  presence();
  readPlan();
  ASSERT_EQ(panel->frameCount(), 4);
  const ZtModuleEntry dry = familyData().moduleTable.entry(2);

  // The dry-contact window renames its first input and writes it; the frame shows the new name.
  auto* w = qobject_cast<TZT_mod89*>(app::startupWindows().window("TZT_mod89"));
  ASSERT_TRUE(w);
  w->prepare(*main);
  w->prepareFor(dry);
  EXPECT_EQ(w->windowTitle(), "Настройка модуля ЦТ-089  №00103  [Шкаф]");
  w->show();
  w->pname->setText("Ворота");
  w->his_on->setText("30.1");
  w->startWrite();
  EXPECT_EQ(w->Tag, 0);  // refused: the delay is above 30 s
  EXPECT_EQ(errors.back(), "Значение задержки должно быть меньше 30.0");
  w->his_on->setText("2.5");
  w->afterWrite = [this] { hooks().rebuildModuleFrames(*main); };  // the window refreshes the table itself
  w->startWrite();
  EXPECT_EQ(w->Tag, 1);
  deliver();
  EXPECT_EQ(w->Tag, 0);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(infos.back(), "Успешно записано в плату");
  ZtModuleConfigFile<Zt89Config> f;
  const auto file = common::readWholeFile(moduleFilePath(dir, 9, 25, 103));
  ASSERT_TRUE(file);
  ASSERT_EQ(decodeModuleConfigFile(*file, f), ZtModuleFileError::None);
  EXPECT_EQ(f.config.inputs[0].delayOn, 500);
  EXPECT_EQ(panel->frame89(2)->rows[0].name->text(), "Ворота");

  // The modules window lists the found module and registers it.
  auto* m = qobject_cast<TZT73_modul*>(app::startupWindows().window("TZT73_modul"));
  ASSERT_TRUE(m);
  m->prepare(*main);
  bool written = false;
  m->written = [&](const ZtModuleTable&) {
    written = true;
    hooks().rebuildModuleFrames(*main);
  };
  m->show();
  deliver();  // the scan burst
  EXPECT_EQ(m->modulGrid1->item(0, 1)->text(), "ЦТ-086-2");
  EXPECT_EQ(m->modulGrid2->item(0, 2)->text(), "105");
  EXPECT_TRUE(m->SaveConf->isEnabled());
  m->modulGrid2->setCurrentCell(0, 1);
  m->TransferClick();
  EXPECT_EQ(m->table().entry(4).number, 105);
  EXPECT_EQ(m->modulGrid2->item(0, 2)->text(), "");
  m->modulGrid1->setCurrentCell(4, 1);
  m->changeCellEdit->setText(QString(20, 'x'));
  m->LabelOkClick();
  EXPECT_EQ(infos.back(), "Длина метки не может быть больше 20 символов");
  m->changeCellEdit->setText("Новый");
  m->LabelOkClick();
  m->SaveConfClick();
  deliver();
  EXPECT_TRUE(written);
  EXPECT_FALSE(m->isVisible());
  EXPECT_EQ(familyData().moduleTable.entry(4).number, 105);
  EXPECT_EQ(moduleRuntime().grace[4], 5);
  presence();
  EXPECT_EQ(moduleRuntime().presence[4], 1);
  EXPECT_EQ(moduleRuntime().grace[4], 4);
  EXPECT_EQ(panel->frameCount(), 5);
  EXPECT_EQ(panel->frame89(4)->title(), " Модуль ЦТ-089  №00105  [Новый] ");
}

// The modules window opened before the main window has read the controller's table (no table file yet), and
// again while the plan transfer reads a table the controller changed: the list is not the board's, and
// "Сохранить" says so and writes nothing (it once replaced the four registered modules by the one added).
TEST_F(ZtModuleWindows, AListNotReadFromTheBoardIsNotWrittenIntoIt) {
  presence();
  auto* m = qobject_cast<TZT73_modul*>(app::startupWindows().window("TZT73_modul"));
  ASSERT_TRUE(m);
  bool written = false;
  std::size_t tableWrites = 0;
  auto countingSend = main->send;
  auto openAddSave = [&] {
    m->prepare(*main);
    m->send = [&](const Frame& f) {
      if (f.size() >= 2 && (f[1] == '#' || f[1] == '$')) ++tableWrites;
      countingSend(f);
    };
    m->written = [&](const ZtModuleTable&) { written = true; };
    m->show();
    deliver();  // the scan burst
    m->modulGrid2->setCurrentCell(0, 1);
    m->TransferClick();
    errors.clear();
    m->SaveConfClick();
    deliver();
  };
  const auto boardTable = bus.table;

  openAddSave();
  EXPECT_FALSE(m->listFromBoard());
  EXPECT_EQ(m->findChild<QLabel*>("lblRegistered")->text(), "Зарегистрированные модули (список не прочитан из платы)");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].startsWith("Список зарегистрированных модулей не прочитан из платы.")) << errors[0].toStdString();
  EXPECT_EQ(tableWrites, 0u);
  EXPECT_FALSE(written);
  EXPECT_TRUE(m->isVisible());
  EXPECT_EQ(bus.table, boardTable);
  m->close();

  // Read: the four modules are listed and the window writes.
  readPlan();
  ASSERT_TRUE(main->moduleTableFromBoard);
  m->prepare(*main);
  m->show();
  deliver();
  EXPECT_TRUE(m->listFromBoard());
  EXPECT_EQ(m->modulGrid1->item(3, 1)->text(), "ЦТ-091");
  m->close();

  // The controller's table changes (its identifier no longer the file's): the main window starts reading it,
  // and the modules window opened meanwhile refuses again.
  bus.table[9] = 'Z';  // the first entry's label
  main->send(moduleIdRequest());
  deliver();
  EXPECT_FALSE(main->moduleTableFromBoard);
  auto* tr = qobject_cast<TZTwndModTR*>(app::startupWindows().window("TZTwndModTR"));
  ASSERT_TRUE(tr && tr->isVisible());
  const auto changedTable = bus.table;
  openAddSave();
  EXPECT_FALSE(m->listFromBoard());
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(tableWrites, 0u);
  EXPECT_EQ(bus.table, changedTable);
  m->close();
  QStringList shown;
  for (int t = 0; t < 500 && tr->isVisible(); ++t) {
    tr->ModulTimerTimer();
    deliver();
    if (shown.isEmpty() || shown.back() != tr->Label->text()) shown << tr->Label->text();
  }
  ASSERT_FALSE(tr->isVisible());
  EXPECT_TRUE(main->moduleTableFromBoard);
  // Each module's read names its number and label whole.
  const ZtModuleEntry first = familyData().moduleTable.entry(0);
  ASSERT_FALSE(moduleLabelText(first).empty());
  ASSERT_GE(first.number, 10);  // two digits or more: no padding
  const QString reading = QStringLiteral("Чтение конфигурации модуля ") + QString::number(first.number) + " " +
                          QString::fromStdString(moduleLabelText(first));
  EXPECT_TRUE(shown.contains(reading)) << reading.toStdString() << "\n" << shown.join('\n').toStdString();

  // Read again: registering the found module writes five modules.
  openAddSave();
  EXPECT_TRUE(m->listFromBoard());
  EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
  EXPECT_TRUE(written);
  EXPECT_GT(tableWrites, 0u);
  EXPECT_EQ(familyData().moduleTable.entry(4).number, 105);
  EXPECT_EQ(familyData().moduleTable.entry(0).number, 101);
}

// A profile whose DevCfg folder cannot be written: the module window and the modules window name the module
// file and the table file in the main window's file error box and do not say "Успешно записано в плату".
TEST_F(ZtModuleWindows, FilesThatCannotBeWrittenAreReported) {
  presence();
  readPlan();
  const ZtModuleEntry dry = familyData().moduleTable.entry(2);
  const std::string moduleFile = moduleFilePath(dir, 9, 25, 103), tableFile = moduleTablePath(dir, 9);
  // Read-only DevCfg; root writes into one anyway, so the two names are taken by folders as well.
  if (::geteuid() == 0)
    for (const std::string& f : {moduleFile, tableFile}) {
      fs::remove(f);
      fs::create_directory(f);
    }
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  struct Writable {
    std::string dir;
    ~Writable() { fs::permissions(dir, fs::perms::owner_all); }
  } writableAgain{dir};
  auto fileBox = [](const std::string& file) {
    return QString::fromStdString("\nFile = " + file + "\n");
  };
  auto successes = [this] { return std::count(infos.begin(), infos.end(), QStringLiteral("Успешно записано в плату")); };

  auto* w = qobject_cast<TZT_mod89*>(app::startupWindows().window("TZT_mod89"));
  ASSERT_TRUE(w);
  w->prepare(*main);
  w->prepareFor(dry);
  w->afterWrite = [this] { hooks().rebuildModuleFrames(*main); };
  w->show();
  w->his_on->setText("2.5");
  errors.clear();
  w->startWrite();
  deliver();
  EXPECT_FALSE(w->isVisible());  // the module holds the configuration
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].startsWith("Ошибка сохранения конфигурации в файле")) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains(fileBox(moduleFile))) << errors[0].toStdString();
  EXPECT_TRUE(errors[1].contains(fileBox(tableFile))) << errors[1].toStdString();
  EXPECT_EQ(successes(), 0);

  // The modules window registers the found module; the table file is not written.
  auto* m = qobject_cast<TZT73_modul*>(app::startupWindows().window("TZT73_modul"));
  ASSERT_TRUE(m);
  m->prepare(*main);
  bool written = false;
  m->written = [&](const ZtModuleTable&) { written = true; };
  m->show();
  deliver();
  m->modulGrid2->setCurrentCell(0, 1);
  m->TransferClick();
  errors.clear();
  m->SaveConfClick();
  deliver();
  EXPECT_TRUE(written);  // the controller holds the new table
  EXPECT_FALSE(m->isVisible());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].contains(fileBox(tableFile))) << errors[0].toStdString();
  EXPECT_EQ(successes(), 0);
}

// The application list editor shows a line without the 0x01 separator as an unnamed row and saves nothing
// until it is named; then the line is written back with its name.
TEST_F(ZtModuleWindows, ApplicationLineWithoutSeparatorIsKept) {
  const std::string path = appListPath(dir);
  const std::string text = common::utf8ToCp1251("Терминал\x01/usr/bin/xterm\r\n/opt/старый пульт\r\n");
  ASSERT_TRUE(common::writeFileAtomic(path, text));
  auto* ed = qobject_cast<TZT_091_EXE*>(app::startupWindows().window("TZT_091_EXE"));
  ASSERT_TRUE(ed);
  ed->devCfg = [this] { return dir; };
  ed->show();
  ASSERT_EQ(ed->grdApps->rowCount(), 2);
  EXPECT_EQ(ed->grdApps->item(1, 0)->text(), "");
  EXPECT_EQ(ed->grdApps->item(1, 1)->text(), "/opt/старый пульт");
  ed->btnSaveClick();
  EXPECT_EQ(errors.back(), "В таблице обнаружено незаполненное поле!");
  EXPECT_EQ(ed->grdApps->currentRow(), 1);
  EXPECT_EQ(common::readWholeFile(path), Bytes(text.begin(), text.end()));  // not rewritten
  ed->grdApps->item(1, 0)->setText("Пульт");
  ed->btnSaveClick();
  EXPECT_EQ(infos.back(), "Таблица успешно сохранена!");
  const std::string saved = common::utf8ToCp1251("Терминал\x01/usr/bin/xterm\r\nПульт\x01/opt/старый пульт\r\n");
  EXPECT_EQ(common::readWholeFile(path), Bytes(saved.begin(), saved.end()));
  ed->close();
}

TEST_F(ZtModuleWindows, CalibrationSteps) {
  presence();
  readPlan();
  const ZtModuleEntry analog = familyData().moduleTable.entry(0);
  auto* u = qobject_cast<Twnd_ZT86UClbr*>(app::startupWindows().window("Twnd_ZT86UClbr"));
  ASSERT_TRUE(u);
  u->prepareFor(analog, 0);
  u->send = main->send;
  u->show();
  u->rg1[4]->setChecked(true);  // all four at once: meter 1, step codes 3 and 4
  u->edtValue->setText("12.5");
  u->btnClbrStartClick();
  EXPECT_EQ(u->lastCommand()[6], 1);
  EXPECT_EQ(u->lastCommand()[7], 3);
  deliver();
  EXPECT_EQ(u->step, 1);
  u->btnClbrStartClick();
  EXPECT_EQ(u->lastCommand()[7], 4);
  deliver();
  EXPECT_EQ(u->step, 0);
  EXPECT_EQ(infos.back(), "Калибровка завершена");
  u->close();

  auto* i = qobject_cast<Twnd_ZT86IClbr*>(app::startupWindows().window("Twnd_ZT86IClbr"));
  ASSERT_TRUE(i);
  i->prepareFor(analog, 0);  // hardware 1.02, software 2.04: no current check
  i->send = main->send;
  i->show();
  for (int s = 0; s < 3; ++s) {
    i->btnClbrStartClick();
    deliver();
  }
  EXPECT_FALSE(i->isVisible());
  EXPECT_EQ(infos.back(), "Калибровка завершена");
  ZtModuleEntry checked = analog;
  checked.software = 0x0502;  // 2.05: the current is checked first; 512 is plausible only for the zero step
  i->prepareFor(checked, 0);
  i->show();
  i->btnClbrStartClick();
  EXPECT_EQ(i->step, 3);
  deliver();
  EXPECT_EQ(i->step, 1);
  EXPECT_FALSE(Twnd_ZT86IClbr::plausible(0, 410));
  EXPECT_TRUE(Twnd_ZT86IClbr::plausible(0, 411));
}

TEST_F(ZtModuleWindows, ModuleWindowRules) {
  presence();
  readPlan();
  // The discrete module: the key reader fixes the timing; an operator output without confirmation sets bit 9.
  auto* w87 = qobject_cast<TZT_mod87*>(app::startupWindows().window("TZT_mod87"));
  ASSERT_TRUE(w87);
  w87->prepare(*main);
  w87->prepareController(0x1E02, 0x0002);
  w87->prepareFor(familyData().moduleTable.entry(1));
  w87->show();
  w87->tbcKeys->tabBarClicked(2);  // output 3: board source, parameter 16
  ASSERT_EQ(w87->tbcKeys->currentIndex(), 2);
  w87->cbbSourceParam->activated(23);  // "Touch-Memory"
  const Zt87Output& o = w87->config.outputs[2];
  EXPECT_EQ(o.sourceParam, kZt87ParamTouchMemory);
  EXPECT_EQ(std::vector<int>({o.delay, o.pulses, o.pulsePeriod, o.groups, o.repeatPeriod}),
            (std::vector<int>{0, 1, 200, 1, 600}));
  EXPECT_EQ(o.mode, 0x30);
  w87->cbbSourceParam->activated(16);
  w87->edtLimitOnValue->setText("52.9");
  w87->edtLimitOffValue->setText("50");
  w87->tbcKeys->tabBarClicked(0);
  EXPECT_EQ(w87->tbcKeys->currentIndex(), 2);  // refused: the gap is below 3
  w87->edtLimitOnValue->setText("53");
  w87->tbcKeys->tabBarClicked(0);
  EXPECT_EQ(w87->tbcKeys->currentIndex(), 0);
  ASSERT_EQ(w87->config.outputs[0].sourceDevice, kZt87SourceOperator);
  w87->chk_rec->setChecked(false);
  EXPECT_FALSE(w87->config.outputs[0].needsConfirmation());
  w87->ask = [](const QString&) { return ZtModuleWindowBase::Answer::No; };
  w87->close();

  // The analog-input module's sensor menu shows only for hardware above 1.01 and software above 2.03.
  auto* w86 = qobject_cast<TZT_mod86*>(app::startupWindows().window("TZT_mod86"));
  ASSERT_TRUE(w86);
  ZtModuleEntry old = familyData().moduleTable.entry(0);
  old.hardware = 0x0101;
  w86->prepare(*main);
  w86->prepareFor(old);
  w86->show();
  EXPECT_FALSE(w86->Menu_DT->menuAction()->isVisible());
  w86->pnameedt->setText(QString(20, 'n'));
  w86->startWrite();
  EXPECT_EQ(w86->Tag, 0);  // a name of 20 characters stops the write
  w86->ask = [](const QString&) { return ZtModuleWindowBase::Answer::No; };
  w86->close();

  // The serial module: a port above 255 is refused at configuration time.
  auto* w91 = qobject_cast<TZT_mod91*>(app::startupWindows().window("TZT_mod91"));
  ASSERT_TRUE(w91);
  w91->prepare(*main);
  w91->prepareFor(familyData().moduleTable.entry(3));
  w91->show();
  EXPECT_EQ(w91->cbb1->currentText(), "COM5");
  w91->cbb1->setCurrentText("COM300");
  w91->startWrite();
  EXPECT_EQ(w91->Tag, 0);
  w91->cbb1->setCurrentText("COM7");
  w91->startWrite();
  deliver();
  EXPECT_FALSE(w91->isVisible());
  ZtModuleConfigFile<Zt91Config> f;
  ASSERT_EQ(decodeModuleConfigFile(*common::readWholeFile(moduleFilePath(dir, 9, 26, 104)), f), ZtModuleFileError::None);
  EXPECT_EQ(f.config.port, 7);
  EXPECT_EQ(f.statusSize, 1);
}

// The module lists' headers read whole in the font shown, whatever fonts the machine has.
TEST(ZtModuleList, HeadersReadWhole) {
  TZT73_modul w;
  w.show();
  testsupport::settleLayouts();
  for (QTableWidget* g : {w.modulGrid1, w.modulGrid2}) EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*g)), "");
}

// The module windows' decimal fields read a typed value one way under the operators' Russian locale: a point
// or a comma, blanks around it; anything else is refused with the field's message and nothing is written.
TEST_F(ZtModuleWindows, TypedDecimalsAreReadOneWayInTheModuleWindows) {
  testsupport::CommaLocale comma;
  LINKO_REQUIRE_COMMA_LOCALE(comma);
  presence();
  readPlan();
  auto* w86 = qobject_cast<TZT_mod86*>(app::startupWindows().window("TZT_mod86"));
  auto* w87 = qobject_cast<TZT_mod87*>(app::startupWindows().window("TZT_mod87"));
  auto* w89 = qobject_cast<TZT_mod89*>(app::startupWindows().window("TZT_mod89"));
  ASSERT_TRUE(w86 && w87 && w89);
  w86->ask = w87->ask = w89->ask = [](const QString&) { return ZtModuleWindowBase::Answer::No; };
  w86->afterWrite = w87->afterWrite = w89->afterWrite = [this] { hooks().rebuildModuleFrames(*main); };
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {{"14,5", 14.5}, {"14.5", 14.5}, {" 14,5 ", 14.5}, {"14,5x", {}},
               {"", {}},       {"nan", {}},    {"inf", {}},       {"1e400", {}}};
  // Types the text into the field, writes the module and gives what the written configuration holds, or
  // nothing when the write was refused (a message shown, nothing sent).
  struct Field {
    const char* name;
    ZtModuleWindowBase* w;
    std::function<void(const QString&)> type;
    std::function<double()> stored;
  } fields[] = {
      {"ЦТ-086 upper alarm limit", w86,
       [&](const QString& t) {
         w86->prepare(*main);
         w86->prepareFor(familyData().moduleTable.entry(0));
         w86->show();
         w86->a_maxedt->setText(t);
       },
       [&] { return double(w86->config.meters[0].amax); }},
      {"ЦТ-087 switch-on limit", w87,
       [&](const QString& t) {
         w87->prepare(*main);
         w87->prepareController(0x1E02, 0x0002);
         w87->prepareFor(familyData().moduleTable.entry(1));
         w87->show();
         w87->tbcKeys->tabBarClicked(2);
         w87->cbbSourceParam->activated(16);
         w87->edtLimitOffValue->setText("10");
         w87->edtLimitOnValue->setText(t);
       },
       [&] { return double(w87->config.outputs[2].limitOn); }},
      {"ЦТ-089 switch-on delay", w89,
       [&](const QString& t) {
         w89->prepare(*main);
         w89->prepareFor(familyData().moduleTable.entry(2));
         w89->show();
         w89->his_on->setText(t);
       },
       [&] { return w89->config.inputs[0].delayOn / 200.0; }},
  };
  for (const Field& f : fields)
    for (const Case& c : cases) {
      f.type(QString::fromUtf8(c.text));
      replies.clear();
      const std::size_t said = errors.size() + infos.size();
      f.w->startWrite();
      if (!c.want) {
        EXPECT_EQ(f.w->Tag, 0) << f.name << ": \"" << c.text << "\" was written";
        EXPECT_TRUE(replies.empty()) << f.name << ": \"" << c.text << "\"";
        EXPECT_EQ(errors.size() + infos.size(), said + 1) << f.name << ": \"" << c.text << "\"";
        f.w->close();
        continue;
      }
      EXPECT_EQ(f.w->Tag, 1) << f.name << ": \"" << c.text << "\" refused";
      deliver();
      EXPECT_FLOAT_EQ(float(f.stored()), float(*c.want)) << f.name << ": \"" << c.text << "\"";
      f.w->close();
    }
}
