/*
 * Lets the operator read a controller's event journal one day at a time: a month is chosen, then a
 * day, and the day's records are decoded into a coloured table that can be saved as text. m_reader
 * conducts the exchange and reports through callbacks that fill the lists, the progress bar and
 * the status line. Each reply, time-out, choice or Escape goes to the reader and must be followed
 * by syncTimer, so that the single timer matches the reader's state. openFor sets the controller's
 * address and names before showing; showing resets the window and starts the reader, hiding stops
 * it and stores the settings.
 */
#include "devices/site_controller/TZT73_wndLog.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "app/main/grid_helpers.h"
#include "app/main/tcolor.h"
#include "app/users/access_level.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "app/profile/profiles.h"
#include "net/send_to_node.h"
#include "platform/program_folder.h"
#include "platform/qt_text.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {
using platform::u;
// readSettings and writeSettings share this section name; with another name the stored size,
// position, folder and time-out would no longer be found.
const char* const kTZT73WndLogSection = "ZT73_Log";
constexpr int kCellPadding = 12;


// The class colour pair of the event colours: 1 work, 2 warning, 3 alarm, 4 off, 5 on; others alarm.
app::EventColorPair classColors(std::uint8_t cls) {
  const auto& t = app::settings().eventColorTable;
  switch (cls) {
    case kClassWork: return t[int(app::EventColorKind::Work)];
    case kClassWarning: return t[int(app::EventColorKind::Warning)];
    case kClassOff: return t[int(app::EventColorKind::Off)];
    case kClassOn: return t[int(app::EventColorKind::On)];
    default: return t[int(app::EventColorKind::Alarm)];
  }
}
// The list's width: its widest item whole in the edit field, beside the style's frame and arrow.
void ztLogFitComboToItems(QComboBox& c) {
  QStyleOptionComboBox opt;
  opt.initFrom(&c);
  opt.editable = c.isEditable();
  opt.frame = c.hasFrame();
  // The width 200 is only a probe: the style says how much of it is left for the text, and the
  // rest is frame and arrow. If 170 of 200 is left and the widest item takes 90, the minimum
  // becomes 90 + 30 + 2 = 122.
  opt.rect = QRect(0, 0, 200, std::max(c.height(), c.fontMetrics().height() + 6));
  const QRect field = c.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &c);
  int widest = 0;
  for (int i = 0; i < c.count(); ++i) widest = std::max(widest, c.fontMetrics().horizontalAdvance(c.itemText(i)));
  c.setMinimumWidth(widest + (opt.rect.width() - field.width()) + 2);
}
}  // namespace

TZT73_wndLog::TZT73_wndLog(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("TZT73_wndLog");
  setWindowTitle(QStringLiteral("ЦТ-73. Журнал событий"));
  // At least 660 x 380, wider when the month list, the buttons or the status panels need it: the layout keeps
  // the width (a strut), so the window never squeezes its children below what they show.
  setMinimumHeight(380);
  auto* root = new QVBoxLayout(this);
  root->addStrut(660);
  auto* top = new QWidget(this);
  top->setObjectName("pnSelectAndRead");
  auto* tl = new QHBoxLayout(top);
  auto group = [&](const char* title, QWidget* inner) {
    auto* g = new QGroupBox(QString::fromUtf8(title), top);
    auto* l = new QHBoxLayout(g);
    l->addWidget(inner);
    tl->addWidget(g);
  };
  cmbbMonth = new QComboBox(top);
  cmbbMonth->setObjectName("cmbbMonth");
  cmbbDay = new QComboBox(top);
  cmbbDay->setObjectName("cmbbDay");
  group(" Месяц ", cmbbMonth);
  group(" День ", cmbbDay);
  btnReadFile = new QPushButton(QStringLiteral("Считать"), top);
  btnReadFile->setObjectName("btnReadFile");
  btnFormatFLASH = new QPushButton(QStringLiteral("Форматировать FLASH-карту"), top);
  btnFormatFLASH->setObjectName("btnFormatFLASH");
  btnFormatFLASH->setToolTip(QStringLiteral("Форматирование карты, на которую сохраняется журнал"));
  auto* lblTimerInterval = new QLabel(QStringLiteral("Таймаут (с):"), top);
  lblTimerInterval->setObjectName("lblTimerInterval");
  lblTimerInterval->setToolTip(QStringLiteral(
      "Время, через которое будет отправлен следующий запрос, если на предыдущий запрос не было ответа."));
  cbbTimerInterval = new QComboBox(top);
  cbbTimerInterval->setObjectName("cbbTimerInterval");
  // Item 0 holds 3 and item 47 holds 50. FormShow and cbbTimerIntervalChange convert between index
  // and value with the same offset of 3, so the first value cannot be changed here alone.
  for (int i = 3; i <= 50; ++i) cbbTimerInterval->addItem(QString::number(i));
  tl->addWidget(btnReadFile);
  tl->addWidget(btnFormatFLASH);
  tl->addWidget(lblTimerInterval);
  tl->addWidget(cbbTimerInterval);
  root->addWidget(top);

  gbInfoFirstSelect = new QGroupBox(QStringLiteral(" Инструкция "), this);
  gbInfoFirstSelect->setObjectName("gbInfoFirstSelect");
  auto* memo = new QPlainTextEdit(gbInfoFirstSelect);
  memo->setReadOnly(true);
  memo->setPlainText(QStringLiteral(
      " Во время открытия окна читается список месяцев, доступных для просмотра журнала\n\n 1)  Выберите месяц\n"
      "        Будет прочитан список дней, доступных для просмотра журнала\n 2)  Выберите день\n"
      " 3)  Нажмите кнопку \"Считать\"\n"
      "        Будут прочитаны все события, зафиксированные в журнале за выбранный день"));
  (new QVBoxLayout(gbInfoFirstSelect))->addWidget(memo);
  root->addWidget(gbInfoFirstSelect, 1);

  gbLog = new QGroupBox(this);
  gbLog->setObjectName("gbLog");
  auto* ll = new QVBoxLayout(gbLog);
  // Row 0 serves as the title row, since the real header is hidden, and row 1 stays blank while
  // there are no records. Records therefore start at row 1.
  sgLog = new QTableWidget(2, 5, gbLog);
  sgLog->setObjectName("sgLog");
  sgLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgLog->verticalHeader()->hide();
  sgLog->horizontalHeader()->hide();
  sgLog->setWordWrap(false);
  sgLog->verticalHeader()->setDefaultSectionSize(sgLog->fontMetrics().height() + 6);
  ll->addWidget(sgLog);
  btnSaveToFile = new QPushButton(QStringLiteral("Сохранить в файл..."), gbLog);
  btnSaveToFile->setObjectName("btnSaveToFile");
  ll->addWidget(btnSaveToFile);
  root->addWidget(gbLog, 1);

  progressBar = new QProgressBar(this);
  progressBar->setObjectName("progressBar");
  progressBar->setRange(0, 100);
  root->addWidget(progressBar);
  status = new QStatusBar(this);
  status->setObjectName("status");
  statusPanel0 = new QLabel(status);
  statusPanel0->setMinimumWidth(550);
  statusPanel1 = new QLabel(status);
  statusPanel1->setMinimumWidth(50);
  status->addWidget(statusPanel0, 1);
  status->addWidget(statusPanel1);
  root->addWidget(status);

  timerState = new QTimer(this);
  timerState->setObjectName("timerState");
  timerState->setSingleShot(true);

  send = [this](const Frame& f) { devices::sendToDevice(this, m_address, kServicePort, f); };
  chooseSaveFile = [this](const QString& folder, const QString& proposed) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранение журнала событий ЦТ-73"),
                                        QDir(folder).filePath(proposed),
                                        QStringLiteral("Файл журнала (*.log);;Все файлы (*.*)"));
  };
  // No is the default button, so pressing Enter by habit does not format the card.
  confirmFormat = [this] {
    return QMessageBox::warning(this, QStringLiteral("Форматирование Flash карты"),
                                QStringLiteral("Вы точно хотите отформатировать \nFlash карту"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
  settingsPath = [] { return platform::settingsFilePath(); };
  devCfg = [] { return app::profile().ProfileDevCfgDir; };

  // These callbacks only update widgets and read m_reader; none of them touches timerState. The
  // method that called the reader does that through syncTimer once the reader has returned.
  ZtJournalReader::Events ev;
  ev.send = [this](const Frame& f) {
    if (send) send(f);
  };
  ev.status = [this](const std::string& s) { statusPanel0->setText(u(s)); };
  ev.counters = [this](const std::string& s) {
    statusPanel1->setText(u(s));
    // The panel's 50 pixels grow with its counters, so the status bar never cuts them.
    statusPanel1->setMinimumWidth(std::max(50, statusPanel1->sizeHint().width()));
  };
  ev.monthsListed = [this] {
    const QSignalBlocker b(cmbbMonth);
    cmbbMonth->clear();
    for (const auto& m : m_reader.months()) cmbbMonth->addItem(u(monthItemText(m)));
    ztLogFitComboToItems(*cmbbMonth);  // "Сентябрь 2026" whole, with its year
    cmbbMonth->setEnabled(true);
    cmbbMonth->setCurrentIndex(-1);
    // The list drops down for the operator at this window, not over the window he has gone on to.
    if (isVisible() && isActiveWindow()) cmbbMonth->showPopup();
  };
  ev.daysListed = [this] {
    const QSignalBlocker b(cmbbDay);
    cmbbDay->clear();
    for (const auto& d : m_reader.days()) cmbbDay->addItem(QString::asprintf("%02d", d.day));
    ztLogFitComboToItems(*cmbbDay);
    cmbbMonth->setEnabled(true);
    cmbbDay->setEnabled(true);
    // Adding the first item to an empty combo box makes it current. Going back to -1 leaves no day
    // chosen, which selectedDate and btnReadFileClick both test for, and btnReadFile stays off
    // until the operator picks one.
    cmbbDay->setCurrentIndex(-1);
    if (isVisible() && isActiveWindow()) cmbbDay->showPopup();
  };
  ev.progress = [this] {
    // The maximum is at least 1 because a QProgressBar with the range 0 to 0 shows a busy
    // indicator. The value is held to the maximum because setValue ignores a number outside the
    // range: 120 of 100 is shown as 100.
    progressBar->setMaximum(std::max(1, m_reader.progressMaximum()));
    progressBar->setValue(std::min(m_reader.progressPosition(), progressBar->maximum()));
  };
  ev.fileComplete = [this] {
    cmbbMonth->setEnabled(true);
    cmbbDay->setEnabled(true);
    btnReadFile->setEnabled(true);
    gbInfoFirstSelect->hide();
    gbLog->show();
    ZtLogDecodeDay();
  };
  ev.controlsBack = [this](ZtJournalState step) {
    cmbbMonth->setEnabled(true);
    // When reading a day has stopped, the list of days still belongs to the chosen month, so the
    // day and the read button come back too. After another step only the month can be chosen
    // again.
    if (step == ZtJournalState::File) {
      cmbbDay->setEnabled(true);
      btnReadFile->setEnabled(true);
    }
  };
  m_reader.setEvents(ev);

  connect(cmbbMonth, qOverload<int>(&QComboBox::activated), this, &TZT73_wndLog::cmbbMonthSelect);
  connect(cmbbDay, qOverload<int>(&QComboBox::activated), this, &TZT73_wndLog::cmbbDaySelect);
  connect(btnReadFile, &QPushButton::clicked, this, &TZT73_wndLog::btnReadFileClick);
  connect(btnSaveToFile, &QPushButton::clicked, this, &TZT73_wndLog::btnSaveToFileClick);
  connect(btnFormatFLASH, &QPushButton::clicked, this, &TZT73_wndLog::btnFormatFLASHClick);
  connect(cbbTimerInterval, qOverload<int>(&QComboBox::activated), this, &TZT73_wndLog::cbbTimerIntervalChange);
  connect(timerState, &QTimer::timeout, this, &TZT73_wndLog::timerStateTimer);
  connect(sgLog, &QTableWidget::cellDoubleClicked, this, &TZT73_wndLog::sgLogDblClick);
}

void TZT73_wndLog::openFor(TZT73_MainForm& main) {
  // Still up for another controller (its main window has gone on to this one): the read or format under way
  // ends with that controller, whose repeats would otherwise go to this one, and the window starts afresh.
  if (isVisible() && m_address != main.DeviceAddress()) close();
  // Set only after the close above: closing runs hideEvent, which stops the reader while the
  // earlier controller's address is still in place.
  m_address = main.DeviceAddress();
  devices::declareExchange(app::bindings().bindChild(this, main.binding()), this, QStringLiteral("Чтение журнала"),
                           [this] {
                             const ZtJournalState s = m_reader.state();
                             return isVisible() && m_reader.timerRunning() &&
                                    (s == ZtJournalState::Months || s == ZtJournalState::Days ||
                                     s == ZtJournalState::File);
                           });
  // Taken again on each call, even when the window is already up for this controller, so the next
  // saved file carries the current name and model.
  m_deviceName = main.DeviceName;
  m_firmware = main.FirmwareWord;
  m_model = main.ModelWord;
  m_deviceNumber = main.DeviceNumber;
  QPointer<TZT73_MainForm> owner(&main);
  m_offerFlag = [owner] {
    if (owner) owner->offerPending = true;
  };
  // Already open for the same controller: the window is only brought forward, and a read under way
  // goes on, because FormShow is not run again.
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  show();
}

void TZT73_wndLog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TZT73_wndLog::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A spontaneous hide, such as minimising, does not end the read. Only a real hide or close stops
  // the timer and the reader and stores the settings.
  if (e->spontaneous()) return;
  timerState->stop();
  m_reader.stop();
  writeSettings();
}

void TZT73_wndLog::readSettings() {
  const common::IniFile ini(settingsPath());
  const int w = ini.readInteger(kTZT73WndLogSection, "Width", 560), h = ini.readInteger(kTZT73WndLogSection, "Height", 450);
  layout()->activate();  // the minimum width its children need
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  // Without a stored position the window is centred: on a 1920 x 1080 screen a size of 560 x 450
  // gives top 315 and left 680.
  const int top = ini.readInteger(kTZT73WndLogSection, "Top", (screen.height() - h) / 2);
  const int left = ini.readInteger(kTZT73WndLogSection, "Left", (screen.width() - w) / 2);
  // A stored size below the minimum is raised to it. The default width of 560 is less than the
  // strut of 660, so it is always widened, which needs the layout activated above.
  resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  move(left, top);
  // The folder is kept in the settings as CP1251 and used here as a QString, so it is converted on
  // reading and back again in writeSettings.
  m_saveFolder = QString::fromStdString(common::cp1251ToUtf8(ini.readString(
      kTZT73WndLogSection, "dlgSaveToFile_InitialDir", common::utf8ToCp1251(QDir::current().filePath("ZT73_Log").toStdString()))));
  // A time-out outside the list is held to it.
  RepeatInterval = std::clamp(int(ini.readInteger(kTZT73WndLogSection, "RepeatInterval", 3)), 3, 50);
}

void TZT73_wndLog::writeSettings() {
  common::IniFile ini(settingsPath());
  ini.writeInteger(kTZT73WndLogSection, "Width", width());
  ini.writeInteger(kTZT73WndLogSection, "Height", height());
  // x() and y() include the window frame, as move() expects, while width() and height() leave it
  // out, as resize() expects. Mixing the two kinds would shift the window a little at each
  // opening.
  ini.writeInteger(kTZT73WndLogSection, "Top", y());
  ini.writeInteger(kTZT73WndLogSection, "Left", x());
  ini.writeString(kTZT73WndLogSection, "dlgSaveToFile_InitialDir", common::utf8ToCp1251(m_saveFolder.toStdString()));
  ini.writeInteger(kTZT73WndLogSection, "RepeatInterval", RepeatInterval);
  ini.commit();
}

void TZT73_wndLog::FormShow() {
  readSettings();
  cmbbMonth->clear();
  cmbbDay->clear();
  cmbbMonth->setEnabled(false);
  cmbbDay->setEnabled(false);
  btnReadFile->setEnabled(false);
  sgLog->setRowCount(2);
  const char* titles[] = {"№", "Время", "Тип", "Источник", "Событие"};
  for (int c = 0; c < 5; ++c) sgLog->setItem(0, c, new QTableWidgetItem(QString::fromUtf8(titles[c])));
  for (int c = 0; c < 5; ++c) sgLog->setItem(1, c, new QTableWidgetItem());
  gbLog->hide();
  gbInfoFirstSelect->show();
  progressBar->setValue(0);
  cbbTimerInterval->setCurrentIndex(RepeatInterval - 3);
  timerState->setInterval(RepeatInterval * 100);
  m_rows.clear();
  m_date = {};
  btnFormatFLASH->setVisible(app::CurrentAccessLevel >= 2);
  // Started last, after the lists, rows and date have been reset, so that nothing the reader's
  // callbacks fill in is cleared again.
  m_reader.start();
  syncTimer();
}

// Starting a running QTimer begins the wait anew, so after each reply the full interval counts
// again. The timer is single-shot, so after a tick it runs on only if the reader still wants it.
void TZT73_wndLog::syncTimer() {
  if (m_reader.timerRunning()) timerState->start();
  else timerState->stop();
}

void TZT73_wndLog::Receive_Info(std::span<const std::uint8_t> data) {
  m_reader.receive(data);
  syncTimer();
}

void TZT73_wndLog::timerStateTimer() {
  m_reader.tick();
  syncTimer();
}

void TZT73_wndLog::cmbbMonthSelect(int index) {
  if (index < 0) return;
  // The controls stay off while the days are being read, and daysListed or controlsBack turns them
  // on again. The old days are cleared because they belong to the month chosen before.
  cmbbMonth->setEnabled(false);
  cmbbDay->setEnabled(false);
  btnReadFile->setEnabled(false);
  cmbbDay->clear();
  m_reader.chooseMonth(std::size_t(index));
  syncTimer();
}

void TZT73_wndLog::cmbbDaySelect(int index) { btnReadFile->setEnabled(index >= 0); }

// Joins the chosen day with the reader's selected month: day 5 under September 2026 gives 5, 9,
// 2026. Without a month or a day, or with an index beyond the days now listed, the date is empty.
ZtJournalDate TZT73_wndLog::selectedDate() const {
  const int m = m_reader.selectedMonth(), d = cmbbDay->currentIndex();
  if (m < 0 || d < 0 || std::size_t(d) >= m_reader.days().size()) return {};
  const auto& month = m_reader.months()[std::size_t(m)];
  return {m_reader.days()[std::size_t(d)].day, month.month, month.year};
}

void TZT73_wndLog::btnReadFileClick() {
  const int d = cmbbDay->currentIndex();
  if (d < 0) return;
  cmbbMonth->setEnabled(false);
  cmbbDay->setEnabled(false);
  btnReadFile->setEnabled(false);
  m_date = {};
  m_rows.clear();
  m_reader.readDay(std::size_t(d));
  ZtLogDecodeDay();  // empties the grid and titles it with the chosen date
  syncTimer();
}

// Runs twice for each read: right after readDay to empty the table and set the title, and again
// from fileComplete to fill it. It clears the old rows first, so rows of two days cannot mix.
void TZT73_wndLog::ZtLogDecodeDay() {
  m_date = selectedDate();
  gbLog->setTitle(QString::asprintf(" События за %d.%02d.%04d ", m_date.day, m_date.month, m_date.year));
  sgLog->setRowCount(2);
  for (int c = 0; c < 5; ++c) sgLog->setItem(1, c, new QTableWidgetItem());
  btnSaveToFile->setEnabled(false);
  m_rows.clear();
  if (m_reader.state() == ZtJournalState::FileRead || m_reader.recordCount() > 0) {
    ZtModuleTable modules;
    loadModuleTable(moduleTablePath(devCfg(), m_deviceNumber), modules);
    ZtKeyOwnerCache keys;
    keys.loadFile(keyCachePath(devCfg(), m_deviceNumber));
    ZtJournalSources s;
    // The sources hold pointers, so modules and keys have to stay alive until decodeJournalDay
    // returns; that is why both are declared in this same block.
    s.config = &familyData().deviceCopy;
    s.modules = &modules;
    s.oneWire = &familyData().oneWire;
    s.keys = &keys;
    s.moduleConfig = moduleConfigFromFiles(devCfg(), m_deviceNumber);
    s.modelName = common::cp1251ToUtf8(common::ZtModelName(m_firmware, m_model, 3));
    m_rows = decodeJournalDay(m_reader.data(), m_reader.recordCount(), s);
  }
  if (!m_rows.empty()) {
    // One more than the records, for the title row: 3 records give 4 rows, and record i goes to
    // row i + 1.
    sgLog->setRowCount(int(m_rows.size()) + 1);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
      const ZtJournalRow& r = m_rows[i];
      const int row = int(i) + 1;
      sgLog->setItem(row, 0, new QTableWidgetItem(QString::number(r.number)));
      sgLog->setItem(row, 1, new QTableWidgetItem(u(r.time)));
      // The type is shown by colour alone, so the text is only spaces. The class number itself is
      // kept under Qt::UserRole.
      auto* cls = new QTableWidgetItem(QStringLiteral("   "));
      const app::EventColorPair colors = classColors(r.cls);
      cls->setBackground(app::tcolorToQColor(colors.background));
      cls->setForeground(app::tcolorToQColor(colors.text));
      cls->setData(Qt::UserRole, int(r.cls));
      sgLog->setItem(row, 2, cls);
      sgLog->setItem(row, 3, new QTableWidgetItem(u(r.source)));
      sgLog->setItem(row, 4, new QTableWidgetItem(u(r.text)));
    }
    btnSaveToFile->setEnabled(true);
  }
  for (int c = 0; c < 5; ++c) {
    app::GridAutoSizeColumn(sgLog, c);
    sgLog->setColumnWidth(c, sgLog->columnWidth(c) + kCellPadding);  // the cell's own margins
  }
  // Selects the last record, or the blank row 1 when the day has none.
  sgLog->selectRow(sgLog->rowCount() - 1);
}

void TZT73_wndLog::btnSaveToFileClick() {
  if (!m_date.valid()) {
    statusPanel0->setText(QString::asprintf("Внутренняя ошибка. Дата журнала не верна: %02d.%02d.%04d", m_date.day,
                                            m_date.month, m_date.year));
    return;
  }
  QDir().mkpath(m_saveFolder);
  const std::string model = common::cp1251ToUtf8(common::ZtModelName(m_firmware, m_model, 3));
  const QString proposed = u(journalFileName(m_date, model, m_deviceName.toStdString(), m_address));
  const QString file = chooseSaveFile ? chooseSaveFile(m_saveFolder, proposed) : QString();
  // An empty name means the dialog was cancelled: nothing is written and the remembered folder
  // stays as it was.
  if (file.isEmpty()) return;
  m_saveFolder = QFileInfo(file).absolutePath();
  // The journal text is built in UTF-8 and converted, so the file on disk is in CP1251.
  const std::string text =
      common::utf8ToCp1251(journalFileText(m_rows, m_date, model, m_deviceName.toStdString(), m_address));
  std::string error;
  if (!common::writeFileAtomic(file.toStdString(), text, &error)) {
    statusPanel0->setText(QStringLiteral("Журнал не сохранен. Ошибка открытия файла \"%1\"").arg(file));
    return;
  }
  statusPanel0->setText(text.empty() ? QStringLiteral("Журнал не сохранен. Ошибка записи в файл")
                                     : QStringLiteral("Журнал сохранен в файле \"%1\"").arg(file));
}

void TZT73_wndLog::btnFormatFLASHClick() {
  if (!confirmFormat || !confirmFormat()) return;
  if (send) send(formatFlashRequest());
  statusPanel0->setText(QStringLiteral("Отправлена команда форматирования FLASH-карты"));
  // Sets offerPending in the controller's main window. If that window has been destroyed
  // meanwhile, the QPointer in the callback makes this do nothing.
  if (m_offerFlag) m_offerFlag();
}

void TZT73_wndLog::cbbTimerIntervalChange(int index) {
  // Index 7 stands for 10. The value is kept in the member and reaches the settings file when the
  // window is hidden.
  RepeatInterval = index + 3;
  timerState->setInterval(RepeatInterval * 100);
}

void TZT73_wndLog::sgLogDblClick(int row, int column) {
  // Row 0 is the title row, so a double click there fits its column to the contents. On record
  // rows it does nothing.
  if (row == 0) app::GridAutoSizeColumn(sgLog, column);
}

void TZT73_wndLog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape is offered to the reader first. If it acts on the key, the timer has to follow its
    // new state, and an aborted read sets the progress bar back to 0.
    if (m_reader.escape()) {
      if (m_reader.state() == ZtJournalState::Aborted) progressBar->setValue(0);
      syncTimer();
    }
    return;  // Escape never closes the window
  }
  QWidget::keyPressEvent(e);
}

}  // namespace devices::zt
