/*
 * Lets the user edit the controller configuration as a working copy and compares it with the copy
 * last known from the device, both kept in familyData(). prepare() must run before each showing:
 * it resets the working copy and takes over the address, firmware and model. The editors,
 * deletions, file loading and chart page then change only the working copy, and rebuildLists()
 * brings the lists and details back in step. Reading and writing the board go through the main
 * window's transfer window, and closing asks about a write while the copies differ. The clock and
 * RS-485 pages bypass the copies and send their frames directly.
 */
#include "devices/site_controller/TZT_wndOptions.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QTime>
#include <QVBoxLayout>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZTwndAnalog.h"
#include "devices/site_controller/TZTwndDiscret.h"
#include "devices/site_controller/TZTwndTR.h"
#include "devices/site_controller/zt_command_frames.h"
#include "devices/site_controller/zt_param_rules.h"
#include "devices/site_controller/zt_value_format.h"
#include "net/send_to_node.h"
#include "platform/qt_text.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {
using platform::u;
// The name ends at the first zero byte, or takes all 20 bytes when there is none, so a full-length
// name needs no terminator. The bytes are Windows-1251.
QString nameOf(const std::array<std::uint8_t, 20>& n) {
  const auto end = std::find(n.begin(), n.end(), std::uint8_t(0));
  return u(common::cp1251ToUtf8(std::string(n.begin(), end)));
}
// The same conversion for message fields of any length; N is deduced from the record's array.
template <std::size_t N>
QString textOf(const std::array<std::uint8_t, N>& t) {
  const auto end = std::find(t.begin(), t.end(), std::uint8_t(0));
  return u(common::cp1251ToUtf8(std::string(t.begin(), end)));
}
// A reference to the shared data, not a copy: a change made through it is seen at once by
// everything that reads familyData().
ZtConfigImage& edited() { return familyData().editedCopy; }
const ZtConfigImage& device() { return familyData().deviceCopy; }
// Both the close question and the result of a write rest on this comparison, so no separate
// "modified" flag has to be kept up to date.
bool changed() { return !edited().sameRecords(device()); }

// Suffixes of the chart widgets' object names, in the order of analog records 16 to 20: index 0
// gives "chk_60V_1" and "int_60V_1" for record 16.
const char* const kChartNames[5] = {"60V_1", "60V_2", "220V_1", "220V_2", "220V_3"};
}  // namespace

// Builds the widgets once and gives the replaceable function members their default behaviour. What
// depends on the controller is set later by prepare().
TZT_wndOptions::TZT_wndOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT_wndOptions");
  setWindowTitle(QStringLiteral("Настройка параметров платы ЦТ"));
  auto* root = new QVBoxLayout(this);
  menu = new QMenuBar(this);
  root->setMenuBar(menu);
  QMenu* file = menu->addMenu(QStringLiteral("Файл"));
  LoadCfg = file->addAction(QStringLiteral("Открыть конфигурацию..."));
  LoadCfg->setObjectName("LoadCfg");
  SaveCfg = file->addAction(QStringLiteral("Сохранить конфигурацию..."));
  SaveCfg->setObjectName("SaveCfg");
  QMenu* dev = menu->addMenu(QStringLiteral("Устройство"));
  GetConfig = dev->addAction(QStringLiteral("Прочитать конфигурацию"));
  GetConfig->setObjectName("GetConfig");
  PutConfig = dev->addAction(QStringLiteral("Записать конфигурацию"));
  PutConfig->setObjectName("PutConfig");
  resetSeparator = dev->addSeparator();
  mniReset = dev->addAction(QStringLiteral("Рестарт устройства"));
  mniReset->setObjectName("mniReset");
  mniReset->setEnabled(false);  // the restart's guard sequence is not known: the item stays hidden and off

  pcOptions = new QTabWidget(this);
  pcOptions->setObjectName("pcOptions");
  root->addWidget(pcOptions);

  // "Настройка параметров".
  auto* params = new QWidget(pcOptions);
  auto* pl = new QVBoxLayout(params);
  auto* buttons = new QHBoxLayout();
  AddParam = new QPushButton(QStringLiteral("Добавить параметр"), params);
  AddParam->setObjectName("AddParam");
  DelParam = new QPushButton(QStringLiteral("Удалить параметр"), params);
  DelParam->setObjectName("DelParam");
  DellAllParam = new QPushButton(QStringLiteral("Удалить все параметры"), params);
  DellAllParam->setObjectName("DellAllParam");
  for (QPushButton* b : {AddParam, DelParam, DellAllParam}) buttons->addWidget(b);
  pl->addLayout(buttons);
  pcParams = new QTabWidget(params);
  pcParams->setObjectName("pcParams");
  // Builds a list with a form of value labels beside it and hands the list back through the
  // reference. Each value label gets the given object name and its caption the same name plus
  // "Caption", such as "lblAAmax" and "lblAAmaxCaption". showAnalog() and showDiscrete() find the
  // labels by these names, so a renaming must be made in both places.
  auto detailPage = [&](QListWidget*& list, const char* listName, std::initializer_list<std::pair<const char*, const char*>> rows) {
    auto* page = new QWidget(pcParams);
    auto* l = new QHBoxLayout(page);
    list = new QListWidget(page);
    list->setObjectName(listName);
    l->addWidget(list, 1);
    auto* form = new QFormLayout();
    for (const auto& [name, caption] : rows) {
      auto* c = new QLabel(QString::fromUtf8(caption), page);
      c->setObjectName(QString::fromUtf8(name) + "Caption");
      auto* v = new QLabel(page);
      v->setObjectName(name);
      form->addRow(c, v);
    }
    l->addLayout(form, 1);
    return page;
  };
  pcParams->addTab(detailPage(AnalogList, "AnalogList",
                              {{"lblAName", "Имя параметра:"},
                               {"lblAInput", "Номер входа:"},
                               {"lblAXsm", "Смещение шкалы:"},
                               {"lblAAmax", "Верхняя аварийная граница:"},
                               {"lblARmax", "Верхняя регламентная граница:"},
                               {"lblARmin", "Нижняя регламентная граница:"},
                               {"lblAAmin", "Нижняя аварийная граница:"},
                               {"lblACondition", "Условие регистрирования аварии:"},
                               {"lblAMessage", "Сообщение при возникновении аварии:"}}),
                   QStringLiteral("Аналоговые параметры"));
  pcParams->addTab(detailPage(DiscretList, "DiscretList",
                              {{"lblDName", "Имя параметра"},
                               {"lblDInput", "Номер входа"},
                               {"lblDCondition", "Условие регистрирования аварии"},
                               {"lblDOnDelay", "Задержка при возникновении аварии (секунды)"},
                               {"lblDOffDelay", "Задержка при пропадании аварии (секунды)"},
                               {"lblDMess0", "Сообщение при возникновении аварии"},
                               {"lblDMess1", "Сообщение при пропадании аварии"}}),
                   QStringLiteral("Дискретные параметры"));
  pl->addWidget(pcParams);
  pcOptions->addTab(params, QStringLiteral("Настройка параметров"));

  // "Установка даты/времени".
  m_clockPage = new QWidget(pcOptions);
  auto* cl = new QHBoxLayout(m_clockPage);
  // The upper limit is inclusive, so the hour runs from 0 to 23 and minutes and seconds from 0 to
  // 59.
  auto spin = [&](QSpinBox*& s, const char* name, int max) {
    s = new QSpinBox(m_clockPage);
    s->setObjectName(name);
    s->setRange(0, max);
    cl->addWidget(s);
  };
  spin(edtHour, "edtHour", 23);
  spin(edtMin, "edtMin", 59);
  spin(edtSec, "edtSec", 59);
  dtp1 = new QDateEdit(QDate::currentDate(), m_clockPage);
  dtp1->setObjectName("dtp1");
  dtp1->setCalendarPopup(true);
  cl->addWidget(dtp1);
  btnApply = new QPushButton(QStringLiteral("Установить"), m_clockPage);
  btnApply->setObjectName("btnApply");
  cl->addWidget(btnApply);
  pcOptions->addTab(m_clockPage, QStringLiteral("Установка даты/времени"));

  // "Настройка RS-485".
  auto* rs = new QWidget(pcOptions);
  auto* rl = new QVBoxLayout(rs);
  rl->addWidget(new QLabel(QStringLiteral("Адрес платы ЦТ-73 по интерфейсу RS-485 (стык для подключения модулей):"), rs));
  edtRS485 = new QLineEdit(rs);
  edtRS485->setObjectName("edtRS485");
  edtRS485->setMaxLength(3);
  rl->addWidget(edtRS485);
  btnSetRs = new QPushButton(QStringLiteral("Задать"), rs);
  btnSetRs->setObjectName("btnSetRs");
  rl->addWidget(btnSetRs);
  rl->addStretch();
  pcOptions->addTab(rs, QStringLiteral("Настройка RS-485"));

  // "Графики напряжений".
  ts_GV_Opt = new QWidget(pcOptions);
  ts_GV_Opt->setObjectName("ts_GV_Opt");
  auto* gl = new QFormLayout(ts_GV_Opt);
  gl->addRow(new QLabel(QStringLiteral("Измеритель напряжения"), ts_GV_Opt),
             new QLabel(QStringLiteral("Период записи"), ts_GV_Opt));
  // Row k edits analog record 16 + k, so the last row, k = 4, belongs to record 20.
  for (std::size_t k = 0; k < 5; ++k) {
    chartBoxes[k] = new QCheckBox(ts_GV_Opt);
    chartBoxes[k]->setObjectName(QStringLiteral("chk_%1").arg(kChartNames[k]));
    chartLists[k] = new QComboBox(ts_GV_Opt);
    chartLists[k]->setObjectName(QStringLiteral("int_%1").arg(kChartNames[k]));
    // The position in this list is later used as an index into chartPeriods(16 + k), so texts and
    // periods must keep the same order.
    for (const char* t : chartPeriodTexts(16 + k)) chartLists[k]->addItem(QString::fromUtf8(t));
    gl->addRow(chartBoxes[k], chartLists[k]);
    // The clicked signal comes only from a user's action. With toggled, the setChecked() calls in
    // prepareChartPage() would run the handler too and write to the records while the page is
    // merely being filled.
    connect(chartBoxes[k], &QCheckBox::clicked, this, [this, k](bool on) { chartBoxClick(k, on); });
    // For the same reason activated is used here: setCurrentIndex() does not emit it, so only a
    // choice by the user stores a period.
    connect(chartLists[k], qOverload<int>(&QComboBox::activated), this, [k](int pos) {
      // For these five records the chart period is kept in hard_min, and 0 there means that the
      // chart is off.
      if (pos >= 0) edited().analog[16 + k].hard_min = float(chartPeriods(16 + k)[std::size_t(pos)]);
    });
  }
  pcOptions->addTab(ts_GV_Opt, QStringLiteral("Графики напряжений"));

  statusBar = new QStatusBar(this);
  statusBar->setObjectName("statusBar");
  statusBar->addWidget(new QLabel(QStringLiteral("Версия 2.2.0 от 19.07.2012"), statusBar));
  root->addWidget(statusBar);

  analogEditor = new TZTwndAnalog(this);
  discreteEditor = new TZTwndDiscret(this);

  // The address is read at the moment of sending, so one sender serves whichever controller
  // prepare() was last given.
  send = [this](const Frame& f) { devices::sendToDevice(this, m_address, kServicePort, f); };
  // No is the default button, so pressing Enter by reflex deletes or writes nothing.
  askYesNo = [this](const QString& text) {
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  askYesNoCancel = [this](const QString& text) {
    const auto r = QMessageBox::warning(this, windowTitle(), text,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Closing the box without an answer counts as Cancel and gives -1.
    return r == QMessageBox::Yes ? 1 : r == QMessageBox::No ? 0 : -1;
  };
  chooseOpenFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Конфигурация ЦТ (*.zt)"));
  };
  chooseSaveFile = [this] {
    QString f = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("Конфигурация ЦТ (*.zt)"));
    // An empty name means the dialog was cancelled and must stay empty. Otherwise "site" becomes
    // "site.zt", while "SITE.ZT" is left alone.
    if (!f.isEmpty() && !f.endsWith(QStringLiteral(".zt"), Qt::CaseInsensitive)) f += QStringLiteral(".zt");
    return f;
  };
  runEditor = [](QDialog& d) { d.exec(); };
  // Borrows the transfer window from the main window and runs it modally. GetConfigClick() passes
  // mode 2 to read, writeConfig() passes mode 1 to write. Without a main window or a transfer
  // window nothing happens, and the callers then judge by the unchanged copies.
  runTransfer = [this](int mode) {
    if (!m_main) return;
    TZT73_MainForm& main = *m_main;
    TZTwndTR* w = main.transferWindow ? main.transferWindow() : nullptr;
    if (!w) return;
    w->setDeviceAddress(main.DeviceAddress());
    w->FirmwareWord = main.FirmwareWord;
    w->ModelWord = main.ModelWord;
    // The callbacks stay in the transfer window after this call returns. The QPointer turns null
    // when the main window is destroyed, so each of them tests it before use.
    QPointer<TZT73_MainForm> owner(&main);
    w->peer.mainConfigId = [owner] { return owner ? owner->configId : std::uint16_t(0); };
    w->peer.setMainConfigId = [owner](std::uint16_t v) {
      if (owner) owner->configId = v;
    };
    w->peer.rebuildPanels = [owner] {
      if (owner) owner->ZtBuildValuePanels();
    };
    // Lets the transfer refresh the lists behind it while its modal loop is still running.
    w->peer.listsChanged = [this] { rebuildLists(); };
    w->peer.cacheFileError = [this, owner](const std::string& f) {
      if (owner)
        showFileError(this, windowTitle(), owner->FirmwareWord, owner->ModelWord, owner->DeviceName,
                      owner->DeviceAddress(), f, errno);
    };
    // Comes last: the address, the words and the callbacks must be in place before the modal loop
    // starts.
    w->runModal(mode);
  };

  connect(LoadCfg, &QAction::triggered, this, &TZT_wndOptions::LoadCfgClick);
  connect(SaveCfg, &QAction::triggered, this, &TZT_wndOptions::SaveCfgClick);
  connect(GetConfig, &QAction::triggered, this, &TZT_wndOptions::GetConfigClick);
  connect(PutConfig, &QAction::triggered, this, &TZT_wndOptions::PutConfigClick);
  connect(AddParam, &QPushButton::clicked, this, &TZT_wndOptions::AddParamClick);
  connect(DelParam, &QPushButton::clicked, this, &TZT_wndOptions::DelParamClick);
  connect(DellAllParam, &QPushButton::clicked, this, &TZT_wndOptions::DellAllParamClick);
  // currentRowChanged also covers moves by keyboard. The slots take no row and read the current
  // item themselves, so they can be called directly as well.
  connect(AnalogList, &QListWidget::currentRowChanged, this, &TZT_wndOptions::AnalogListClick);
  connect(DiscretList, &QListWidget::currentRowChanged, this, &TZT_wndOptions::DiscretListClick);
  connect(AnalogList, &QListWidget::itemDoubleClicked, this, &TZT_wndOptions::AnalogListDblClick);
  connect(DiscretList, &QListWidget::itemDoubleClicked, this, &TZT_wndOptions::DiscretListDblClick);
  connect(btnApply, &QPushButton::clicked, this, &TZT_wndOptions::btnApplyClick);
  connect(btnSetRs, &QPushButton::clicked, this, &TZT_wndOptions::btnSetRsClick);
  // Both pages are filled each time they are opened: the clock shows the time of that moment, and
  // the chart page picks up parameters added, renamed or deleted meanwhile.
  connect(pcOptions, &QTabWidget::currentChanged, this, [this](int) {
    if (pcOptions->currentWidget() == m_clockPage) clockPageShown();
    if (pcOptions->currentWidget() == ts_GV_Opt) prepareChartPage();
  });
}

// Gives null for a name the constructor did not create. The callers use the result unchecked, so
// the names must match exactly.
QLabel* TZT_wndOptions::detail(const char* name) const { return findChild<QLabel*>(QString::fromUtf8(name)); }

// Rests on the analog tab being added first in the constructor. Add and delete use it to choose
// which kind of record they act on.
bool TZT_wndOptions::analogPage() const { return pcParams->currentIndex() == 0; }

// Must run before each showing, as it ties the window to one controller and drops what was left
// from the previous showing.
void TZT_wndOptions::prepare(TZT73_MainForm& main) {
  m_main = &main;
  m_address = main.DeviceAddress();
  app::bindings().bindChild(this, main.binding());
  m_firmware = main.FirmwareWord;
  m_model = main.ModelWord;
  ZtFamilyData& fam = familyData();
  // Starting again from the device copy discards edits that the user declined to write when
  // closing the window last time.
  fam.editedCopy.analog = fam.deviceCopy.analog;
  fam.editedCopy.discrete = fam.deviceCopy.discrete;
  fam.optionsConfigId = main.configId;
  // An id of 0 switches reading off; writeConfig() looks at it again after a transfer and may
  // switch it on.
  GetConfig->setEnabled(fam.optionsConfigId != 0);
  resetSeparator->setVisible(false);
  mniReset->setVisible(false);
  // The chart page exists for firmware newer than 0x1402 on ЦТ-73-1 and ЦТ-73-2.
  const bool charts = firmwareAbove(m_firmware, 0x1402) && firmwareAbove(m_model, 0x0002);
  const int chartTab = pcOptions->indexOf(ts_GV_Opt);
  pcOptions->setTabVisible(chartTab, charts);
  pcOptions->setCurrentIndex(0);
  pcParams->setCurrentIndex(0);
  rebuildLists();
  // rebuildLists() keeps the earlier row, which may stem from another showing, so the first row is
  // chosen explicitly, or -1 for an empty list.
  AnalogList->setCurrentRow(AnalogList->count() ? 0 : -1);
  DiscretList->setCurrentRow(DiscretList->count() ? 0 : -1);
  // setCurrentRow() emits nothing when the row does not change, so the details are filled by
  // direct calls.
  AnalogListClick();
  DiscretListClick();
}

void TZT_wndOptions::runFor(TZT73_MainForm& main) {
  prepare(main);
  exec();
}

// Must follow every change of the edited records, because the lists hold only names copied from
// them.
void TZT_wndOptions::rebuildLists() {
  // The rows are noted first, since clear() loses the selection.
  const int a = AnalogList->currentRow(), d = DiscretList->currentRow();
  {
    // Without the blockers, clearing and refilling would fire currentRowChanged on half-built
    // lists. The inner block ends before the details are refreshed once below.
    const QSignalBlocker b1(AnalogList), b2(DiscretList);
    AnalogList->clear();
    DiscretList->clear();
    for (const auto& p : edited().analog)
      if (p.used()) AnalogList->addItem(nameOf(p.name));
    for (const auto& p : edited().discrete)
      if (p.used()) DiscretList->addItem(nameOf(p.name));
    // Keeps the row where it was, or moves it to the new last one: with row 3 of four deleted,
    // min(3, 2) selects row 2. An emptied list gives -1, which means no selection.
    AnalogList->setCurrentRow(std::min(a, AnalogList->count() - 1));
    DiscretList->setCurrentRow(std::min(d, DiscretList->count() - 1));
  }
  AnalogListClick();
  DiscretListClick();
}

// Free records are not listed, so a row number is not a record number: with records 0 and 2 in
// use, row 1 is record 2. The name is the link back, and the first match is returned, so names
// have to differ within each kind. Gives -1 when nothing matches.
int TZT_wndOptions::recordByName(bool analog, const QString& name) const {
  if (analog) {
    for (std::size_t i = 0; i < kAnalogCount; ++i)
      if (edited().analog[i].used() && nameOf(edited().analog[i].name) == name) return int(i);
  } else {
    for (std::size_t j = 0; j < kDiscreteCount; ++j)
      if (edited().discrete[j].used() && nameOf(edited().discrete[j].name) == name) return int(j);
  }
  return -1;
}

void TZT_wndOptions::AnalogListClick() {
  const QListWidgetItem* item = AnalogList->currentItem();
  // Without a current item, -1 leaves the detail panel blank.
  showAnalog(item ? recordByName(true, item->text()) : -1);
}

void TZT_wndOptions::DiscretListClick() {
  const QListWidgetItem* item = DiscretList->currentItem();
  showDiscrete(item ? recordByName(false, item->text()) : -1);
}

// Clears the values before anything else, so a negative index leaves no details of an earlier
// parameter behind.
void TZT_wndOptions::showAnalog(int i) {
  const char* values[] = {"lblAName", "lblAInput", "lblAXsm", "lblAAmax", "lblARmax",
                          "lblARmin", "lblAAmin", "lblACondition", "lblAMessage"};
  for (const char* v : values) detail(v)->clear();
  if (i < 0) return;
  const ZtAnalogParam& p = edited().analog[std::size_t(i)];
  detail("lblAName")->setText(nameOf(p.name));
  // The input is given by the record's position in the array, not by a field, and its name also
  // depends on the model.
  detail("lblAInput")->setText(u(analogInputName(std::size_t(i), m_model == kModelZt73_2)));
  detail("lblAXsm")->setText(QString::asprintf("%1.0f", double(p.xsm)));
  // A nonzero kf switches the panel to the resistance limits of a contact line: other captions,
  // one colour, and two more rows.
  const bool line = p.kf != 0;
  const struct {
    const char* label;
    float v;
    int bit;
    const char* ordinary;
    const char* lineText;
    const char* colour;
  } rows[] = {
      {"lblAAmax", p.amax, 1, "Верхняя аварийная граница:", "Верхняя граница сопротивления замкнутой линии:", "red"},
      {"lblARmax", p.rmax, 3, "Верхняя регламентная граница:", "Нижняя граница сопротивления замкнутой линии:",
       "yellow"},
      {"lblARmin", p.rmin, 2, "Нижняя регламентная граница:", "Верхняя граница сопротивления разомкнутой линии:",
       "yellow"},
      {"lblAAmin", p.amin, 0, "Нижняя аварийная граница:", "Нижняя граница сопротивления разомкнутой линии:", "red"},
  };
  for (const auto& r : rows) {
    QLabel* v = detail(r.label);
    const bool on = (p.limit_flags >> r.bit) & 1;
    // A limit that is switched off still shows its stored value, marked and greyed, so the number
    // is not lost from view.
    v->setText(QString::asprintf("%1.0f", double(r.v)) + (on ? QString() : QStringLiteral(" (отключена)")));
    v->setEnabled(on);
    QLabel* c = findChild<QLabel*>(QString::fromUtf8(r.label) + "Caption");
    c->setText(QString::fromUtf8(line ? r.lineText : r.ordinary));
    c->setStyleSheet(QStringLiteral("border-left: 8px solid %1; padding-left: 2px;").arg(line ? "lime" : r.colour));
  }
  // Caption and value are hidden together; an ordinary analog parameter has neither a contact
  // condition nor a message.
  for (const char* n : {"lblACondition", "lblAMessage"}) {
    detail(n)->setVisible(line);
    findChild<QLabel*>(QString::fromUtf8(n) + "Caption")->setVisible(line);
  }
  if (line) {
    // Exactly 1 means open contacts; every other nonzero kf is shown as closed contacts.
    detail("lblACondition")->setText(p.kf == 1.0f ? QStringLiteral("Разомкнутые контакты")
                                                  : QStringLiteral("Замкнутые контакты"));
    detail("lblAMessage")->setText(textOf(p.alr_mes));
  }
}

void TZT_wndOptions::showDiscrete(int j) {
  const char* values[] = {"lblDName", "lblDInput", "lblDCondition", "lblDOnDelay", "lblDOffDelay", "lblDMess0", "lblDMess1"};
  for (const char* v : values) detail(v)->clear();
  if (j < 0) return;
  const ZtDiscreteParam& p = edited().discrete[std::size_t(j)];
  detail("lblDName")->setText(nameOf(p.name));
  // Contacts are numbered from 1, so record 0 is shown as contact 1.
  detail("lblDInput")->setText(QStringLiteral("Сухой контакт №%1").arg(j + 1));
  detail("lblDCondition")->setText(u(discreteConditionText(p.dflags)));
  detail("lblDOnDelay")->setText(u(delayText(p.his_on)));
  detail("lblDOffDelay")->setText(u(delayText(p.his_off)));
  const std::pair<const char*, QString> messages[] = {{"lblDMess0", textOf(p.mess0)}, {"lblDMess1", textOf(p.mess1)}};
  // An empty message gets a greyed placeholder, which sets it apart from text really stored in the
  // record.
  for (const auto& [name, text] : messages) {
    QLabel* l = detail(name);
    l->setText(text.isEmpty() ? QStringLiteral("сообщение не указано") : text);
    l->setEnabled(!text.isEmpty());
  }
}

// The new parameter takes the lowest free record, and with it that record's input: with records 0,
// 1 and 3 in use, record 2 is offered. When none is free, the user gets a message and no editor
// opens.
void TZT_wndOptions::AddParamClick() {
  if (!app::CheckAccessLevel(1)) return;
  if (analogPage()) {
    const auto it = std::find_if(edited().analog.begin(), edited().analog.end(), [](auto& p) { return !p.used(); });
    if (it == edited().analog.end()) {
      messages().error(this, windowTitle(),
                       QStringLiteral("Нельзя добавить аналоговый параметр: отсутствуют свободные входы"));
      return;
    }
    analogEditor->prepare(edited(), std::size_t(it - edited().analog.begin()), m_firmware, m_model);
    runEditor(*analogEditor);
  } else {
    const auto it =
        std::find_if(edited().discrete.begin(), edited().discrete.end(), [](auto& p) { return !p.used(); });
    if (it == edited().discrete.end()) {
      messages().error(this, windowTitle(),
                       QStringLiteral("Нельзя добавить дискретный параметр: отсутствуют свободные входы"));
      return;
    }
    discreteEditor->prepare(edited(), std::size_t(it - edited().discrete.begin()));
    runEditor(*discreteEditor);
  }
  // Runs however the editor was closed, since its outcome is not reported here.
  rebuildLists();
}

void TZT_wndOptions::AnalogListDblClick() {
  const QListWidgetItem* item = AnalogList->currentItem();
  const int i = item ? recordByName(true, item->text()) : -1;
  if (i < 0) return;
  // The editor works on the same shared copy, this time at the record of the clicked name instead
  // of a free one.
  analogEditor->prepare(edited(), std::size_t(i), m_firmware, m_model);
  runEditor(*analogEditor);
  rebuildLists();
}

void TZT_wndOptions::DiscretListDblClick() {
  const QListWidgetItem* item = DiscretList->currentItem();
  const int j = item ? recordByName(false, item->text()) : -1;
  if (j < 0) return;
  discreteEditor->prepare(edited(), std::size_t(j));
  runEditor(*discreteEditor);
  rebuildLists();
}

// Works on the page that is open, and looks up the record only after the user has confirmed.
void TZT_wndOptions::DelParamClick() {
  if (!app::CheckAccessLevel(1)) return;
  QListWidget* list = analogPage() ? AnalogList : DiscretList;
  const QListWidgetItem* item = list->currentItem();
  if (!item || item->text().isEmpty()) return;
  if (!askYesNo(QStringLiteral("Удалить параметр \"%1\"?").arg(item->text()))) return;
  const int r = recordByName(analogPage(), item->text());
  if (r < 0) {
    messages().error(this, windowTitle(), QStringLiteral("Ошибка удаления параметра: запись не найдена"));
    return;
  }
  // The record is overwritten with a free one and the others stay in place. Closing the gap would
  // move them to other inputs, because the index is the input.
  if (analogPage()) edited().analog[std::size_t(r)] = freeAnalog();
  else edited().discrete[std::size_t(r)] = freeDiscrete();
  rebuildLists();
}

void TZT_wndOptions::DellAllParamClick() {
  if (!app::CheckAccessLevel(1)) return;
  QListWidget* list = analogPage() ? AnalogList : DiscretList;
  if (list->count() == 0) return;
  if (!askYesNo(QStringLiteral("Удалить параметры ?"))) return;
  // Only the open page's kind is reset, but in all its records; on the analog page that includes
  // records 16 to 20, which the chart page uses.
  if (analogPage()) edited().analog.fill(freeAnalog());
  else edited().discrete.fill(freeDiscrete());
  rebuildLists();
}

// Loads into the edited copy only; the board keeps its configuration until the user writes it.
void TZT_wndOptions::LoadCfgClick() {
  const QString path = chooseOpenFile ? chooseOpenFile() : QString();
  if (path.isEmpty()) return;
  std::ifstream f(path.toStdString(), std::ios::binary);
  if (!f) {
    messages().error(this, windowTitle(), QStringLiteral("Ошибка при открытии конфигурации: ошибка открытия файла"));
    return;
  }
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const ZtFileResult r = decodeZtFile(bytes, edited());
  if (r != ZtFileResult::Ok) messages().error(this, windowTitle(), u(ztFileResultText(r)));
  // Also done after a failed decode, so the lists show whatever the edited copy holds at that
  // point.
  rebuildLists();
}

void TZT_wndOptions::SaveCfgClick() {
  if (!app::CheckAccessLevel(1)) return;
  const QString path = chooseSaveFile ? chooseSaveFile() : QString();
  if (path.isEmpty()) return;
  const std::vector<std::uint8_t> bytes = encodeZtFile(edited());
  std::string error;
  // The write stands first in the condition, so it is done with or without a main window; m_main
  // is needed only for the device name in the message.
  if (!common::writeFileAtomic(path.toStdString(), std::span<const std::uint8_t>(bytes), &error) && m_main)
    showFileError(this, windowTitle(), m_firmware, m_model, m_main->DeviceName, m_address, path.toStdString(), errno);
}

void TZT_wndOptions::GetConfigClick() {
  if (runTransfer) runTransfer(2);
  rebuildLists();
}

// Success is judged by comparing the two copies afterwards, because the transfer run returns no
// result.
bool TZT_wndOptions::writeConfig() {
  if (!app::CheckAccessLevel(1)) return false;
  // Only a write that would change nothing is questioned, and only with a nonzero configuration
  // id. With id 0 the transfer starts straight away.
  if (!changed() && familyData().optionsConfigId != 0 &&
      !askYesNo(QStringLiteral("Конфигурация не изменялась.\nПроизвести запись конфигурации в плату?")))
    return !changed();
  if (runTransfer) runTransfer(1);
  // The transfer may have changed the id, so the read command is brought in line with it.
  GetConfig->setEnabled(familyData().optionsConfigId != 0);
  return !changed();
}

void TZT_wndOptions::PutConfigClick() { writeConfig(); }

// True lets the window close. Unchanged records close without a question; after No the edits stay
// in the shared copy until the next prepare() overwrites them.
bool TZT_wndOptions::FormCloseQuery() {
  if (!changed()) return true;
  switch (askYesNoCancel(QStringLiteral("Производились изменения конфигурации.\nЗаписать конфигурацию в плату?"))) {
    case 1:
      // A refused or failed write keeps the window open with the edits.
      return writeConfig();
    case 0:
      return true;
    default:
      return false;
  }
}

// The base handler is left out on purpose of order: QDialog::closeEvent() calls reject(), which
// would ask the same question a second time.
void TZT_wndOptions::closeEvent(QCloseEvent* e) {
  if (FormCloseQuery()) e->accept();
  else e->ignore();
}

// Escape arrives here and not in closeEvent(), so the question has to be asked on this path too.
void TZT_wndOptions::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

// ---- command pages --------------------------------------------------------------------------------------------

void TZT_wndOptions::clockPageShown() {
  // The time is read once, so the three fields belong together. Separate reads around 10:59:59
  // could mix the old hour with the new minute.
  const QTime now = QTime::currentTime();
  edtHour->setValue(now.hour());
  edtMin->setValue(now.minute());
  edtSec->setValue(now.second());
  dtp1->setDate(QDate::currentDate());
  btnApply->setFocus();
}

void TZT_wndOptions::btnApplyClick() {
  if (!app::CheckAccessLevel(1)) return;
  const QDate d = dtp1->date();
  // The masks change nothing within the spin boxes' ranges, which end at 23 and 59.
  const Frame f = setClockFrame(d.year(), d.month(), d.day(), edtHour->value() & 0xFF, edtMin->value() & 0xFF,
                                edtSec->value() & 0xFF);
  // The frame is built once and sent three times, so each copy carries the same time and a repeat
  // sets the same value.
  for (int i = 0; i < 3; ++i)
    if (send) send(f);
}

void TZT_wndOptions::btnSetRsClick() {
  if (!app::CheckAccessLevel(1)) return;
  // The result holds either a refusal with its text or the address as one byte.
  const auto r = readRs485Address(edtRS485->text().toStdString());
  if (const auto* refusal = std::get_if<ZtRs485Refusal>(&r)) {
    // The refusal itself decides whether the typed text is wiped or left for correction.
    if (refusal->clearEdit) edtRS485->clear();
    messages().error(this, windowTitle(), u(refusal->text));
    return;
  }
  // The refusal branch has returned, so the variant holds the address here. The frame is optional:
  // when there is none, the user is told that the command is not available and nothing is sent.
  const auto frame = rs485AddressFrame(std::get<std::uint8_t>(r));
  if (!frame) {
    messages().error(this, windowTitle(), QString::fromUtf8(kCommandNotAvailable));
    return;
  }
  if (send) send(*frame);
}

// Fills the page from the edited records without changing them. A row can be used only if its
// record is in use and has a name; otherwise it shows a default caption, unticked and disabled.
void TZT_wndOptions::prepareChartPage() {
  const char* defaults[5] = {"Измеритель напряжения 60В №1", "Измеритель напряжения 60В №2",
                             "Измеритель напряжения 220В №1", "Измеритель напряжения 220В №2",
                             "Измеритель напряжения 220В №3"};
  // This model differs only in the captions of the first two rows, 24 V in place of 60 V.
  if (m_model == kModelZt73_2) {
    defaults[0] = "Измеритель напряжения 24В №1";
    defaults[1] = "Измеритель напряжения 24В №2";
  }
  for (std::size_t k = 0; k < 5; ++k) {
    const ZtAnalogParam& p = edited().analog[16 + k];
    const QString name = p.used() ? nameOf(p.name) : QString();
    QCheckBox* box = chartBoxes[k];
    QComboBox* list = chartLists[k];
    if (!name.isEmpty()) {
      box->setText(name);
      box->setEnabled(true);
      const bool on = p.hard_min != 0;
      box->setChecked(on);
      list->setEnabled(on);
      const auto pos = chartPeriodPosition(16 + k, p.hard_min);
      // A stored period that is not among the offered ones leaves the box ticked with nothing
      // selected, so the odd value is not passed off as another period.
      list->setCurrentIndex(on && pos ? int(*pos) : -1);
    } else {
      box->setText(QString::fromUtf8(defaults[k]));
      box->setEnabled(false);
      box->setChecked(false);
      list->setEnabled(false);
      list->setCurrentIndex(-1);
    }
  }
}

// Ticking keeps the record's period if the list offers it. Otherwise hard_min becomes 0 and no
// entry is selected until the user picks one, which the list's own handler then stores. Unticking
// sets 0, so the earlier period is not remembered.
void TZT_wndOptions::chartBoxClick(std::size_t k, bool on) {
  ZtAnalogParam& p = edited().analog[16 + k];
  QComboBox* list = chartLists[k];
  list->setEnabled(on);
  if (on) {
    const auto pos = chartPeriodPosition(16 + k, p.hard_min);
    list->setCurrentIndex(pos ? int(*pos) : -1);
    p.hard_min = pos ? float(chartPeriods(16 + k)[*pos]) : 0.0f;
  } else {
    list->setCurrentIndex(-1);
    p.hard_min = 0;
  }
}

}  // namespace devices::zt
