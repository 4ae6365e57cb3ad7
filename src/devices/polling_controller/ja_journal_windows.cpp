// The polling controller's journal browser, day view and acknowledgement progress.
#include "devices/polling_controller/ja_journal_windows.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSysInfo>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "app/main/grid_helpers.h"
#include "app/main/tcolor.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/polling_controller/TwndJAtune.h"
#include "devices/polling_controller/ja_dialogs.h"

namespace devices::ja {

namespace {

// The day grid's column widths as drawn first: №, time, place, device, event, the new-alarm mark.
constexpr int kJaDayColumnWidths[6] = {20, 50, 80, 66, 307, 12};

// A function-local static gives one chooser for the whole process, built on first use. It starts
// empty, which N2Click takes as "use the file dialog".
JaSavePathChooser& jaSavePathSlot() {
  static JaSavePathChooser c;
  return c;
}

// The pair has no terminator, so its length is passed explicitly.
QString jaTwoChars(std::array<char, 2> c) { return QString::fromLatin1(c.data(), 2); }

app::EventColorKind jaColourKind(JaRowColour c) {
  switch (c) {
    case JaRowColour::Work: return app::EventColorKind::Work;
    case JaRowColour::System: return app::EventColorKind::System;
    case JaRowColour::Offline: return app::EventColorKind::Offline;
    case JaRowColour::Warning: return app::EventColorKind::Warning;
    default: return app::EventColorKind::Alarm;
  }
}

std::string jaNameOf(const QString& s) { return s.toStdString(); }

}  // namespace

// Passing an empty chooser brings the ordinary file dialog back.
void setJaSavePathChooser(JaSavePathChooser c) { jaSavePathSlot() = std::move(c); }

// ---- progress

Tfrm_JA_Kvit_Progress::Tfrm_JA_Kvit_Progress(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_JA_Kvit_Progress");
  setWindowTitle("Квитирование событий");
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Квитированных событий:", this));
  lbCount = new QLabel(this);
  lbCount->setObjectName("lbCount");
  row->addWidget(lbCount);
  lay->addLayout(row);
  cgProgress = new QProgressBar(this);
  cgProgress->setObjectName("cgProgress");
  lay->addWidget(cgProgress);
  auto* cancel = new QPushButton("Отмена", this);
  cancel->setObjectName("btnCancel");
  lay->addWidget(cancel);
  // mniKvitDayClick takes 3 as the operator's cancellation; a finished run closes the dialog with
  // 1 from tmr1Timer.
  connect(cancel, &QPushButton::clicked, this, [this] { done(3); });
}

// A total of 0 would give the range 0..0, which Qt draws as a busy bar.
void Tfrm_JA_Kvit_Progress::setCounts(std::uint32_t done, std::uint32_t total) {
  cgProgress->setRange(0, int(total));
  cgProgress->setValue(int(done));
  lbCount->setText(QString("%1/%2").arg(done).arg(total));
}

// ---- day view

Tfrm_JA_Show_log::Tfrm_JA_Show_log(QWidget* parent)
    : TNetDevice(parent),
      m_host(QSysInfo::machineHostName().toStdString()),
      m_ack([this](const std::vector<std::uint8_t>& q) { devices::sendToDevice(this, DeviceAddress(), kJaServicePort, q); },
            m_host) {
  setObjectName("Tfrm_JA_Show_log");
  // The window is opened with show(), which returns at once. These two settings make it a dialog
  // that blocks the windows behind it all the same.
  setWindowFlag(Qt::Dialog);
  setWindowModality(Qt::ApplicationModal);
  auto* lay = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  lay->setMenuBar(menu);
  N2 = menu->addAction("Сохранить");
  N2->setObjectName("N2");
  N3 = menu->addAction("Обновить");
  N3->setObjectName("N3");
  QMenu* kvit = menu->addMenu("Квитирование");
  kvit->setObjectName("mniKvit");
  mniRequest = kvit->addAction("Запрашивать подтверждение квитирования события");
  mniRequest->setObjectName("mniRequest");
  mniRequest->setCheckable(true);
  mniRequest->setChecked(true);
  mniKvitDay = kvit->addAction("Квитировать все аварийные события дня");
  mniKvitDay->setObjectName("mniKvitDay");
  connect(N2, &QAction::triggered, this, &Tfrm_JA_Show_log::N2Click);
  connect(N3, &QAction::triggered, this, &Tfrm_JA_Show_log::N3Click);
  connect(mniKvitDay, &QAction::triggered, this, &Tfrm_JA_Show_log::mniKvitDayClick);
  sgEvents1 = new QTableWidget(this);
  sgEvents1->setObjectName("sgEvents1");
  sgEvents1->setColumnCount(6);
  sgEvents1->setHorizontalHeaderLabels({"№", "Время", "Место", "Устройство", "Событие", " "});
  for (int c = 0; c < 6; ++c) sgEvents1->setColumnWidth(c, kJaDayColumnWidths[c]);
  sgEvents1->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgEvents1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgEvents1->verticalHeader()->hide();
  lay->addWidget(sgEvents1, 1);
  // sgEvents1MouseDown counts rows from 1, so grid row 0 is passed as 1.
  connect(sgEvents1, &QTableWidget::cellPressed, this, [this](int row, int) { sgEvents1MouseDown(row + 1); });
  connect(sgEvents1, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
    for (int c = 0; c < 6; ++c) app::GridAutoSizeColumn(sgEvents1, c);
  });
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  lay->addWidget(StatusBar1);
  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  // JaAckMachine measures its resend periods in ticks, so changing this interval changes how long
  // it waits for an answer.
  tmr1->setInterval(100);
  connect(tmr1, &QTimer::timeout, this, &Tfrm_JA_Show_log::tmr1Timer);
  // One child dialog, used again for each whole-day run.
  m_progress = new Tfrm_JA_Kvit_Progress(this);
  resize(600, 400);
}

Tfrm_JA_Show_log::~Tfrm_JA_Show_log() = default;

// Shows the day held by the browser and returns without waiting; closeEvent later hands the result
// to `closed`. The browser is kept as a pointer and its records are changed in place, so it must
// outlive the view.
void Tfrm_JA_Show_log::openDay(JaJournalBrowser& browser, const TwndJAtune& tune, std::function<void(int)> closed) {
  m_browser = &browser;
  m_closed = std::move(closed);
  // The result for closing by the window frame; only N3Click replaces it, with 4.
  m_result = 2;
  // A copy taken at opening, against which HandlePacket compares the source of each reply.
  m_address = tune.shownAddress();
  m_name = jaNameOf(tune.shownName());
  setDeviceAddress(m_address);
  declareExchange(binding(), this, QStringLiteral("Квитирование событий"), [this] { return m_ack.running(); });
  setWindowTitle(jaAddressCaption(QString("Журнал событий - %1.%2.%3; ЯА-09")
                                      .arg(jaTwoChars(browser.chosenDay()), jaTwoChars(browser.chosenMonth()),
                                           jaTwoChars(browser.chosenYear())),
                                  tune.shownName(), m_address));
  // Switching the question off lasts for one showing only.
  mniRequest->setChecked(true);
  FillEventGrid();
  show();
}

// Rebuilds the rows, the new-alarm count and the grid from the records themselves, so a new bit
// set again after a failed acknowledgement shows up here.
void Tfrm_JA_Show_log::FillEventGrid() {
  m_rows = jaDayRows(m_browser->dayRecords(), &m_dayNew);
  // An empty day keeps one blank row. It cannot be acknowledged, because sgEvents1MouseDown checks
  // the row against the number of records.
  sgEvents1->setRowCount(std::max<int>(1, int(m_rows.size())));
  const auto& colours = app::settings().eventColorTable;
  for (int r = 0; r < int(m_rows.size()); ++r) {
    // The colour follows the event kind alone, so acknowledging an event does not change it.
    const auto& pair = colours[std::size_t(jaColourKind(jaRowColour(m_rows[std::size_t(r)].kind)))];
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(m_rows[std::size_t(r)].cells[std::size_t(c)]));
      item->setBackground(app::tcolorToQColor(pair.background));
      item->setForeground(app::tcolorToQColor(pair.text));
      sgEvents1->setItem(r, c, item);
    }
  }
  if (m_rows.empty())
    for (int c = 0; c < 6; ++c) sgEvents1->setItem(0, c, new QTableWidgetItem(QString()));
  // The columns keep their widths where their texts fit and widen where the day's texts or the headers need
  // more (the widths were made for a smaller font).
  for (int c = 0; c < 6; ++c) app::GridFitColumn(sgEvents1, c, kJaDayColumnWidths[c]);
  if (!m_rows.empty()) sgEvents1->selectRow(int(m_rows.size()) - 1);
  writePanels();
}

void Tfrm_JA_Show_log::writePanels() {
  // The first figure is counted from this day's records, the second came with the browser's last
  // list or size reply. Both are lowered by HandlePacket.
  StatusBar1->showMessage(QString(" Новых аварий за текущий день: %1     Новых аварий за все дни: %2")
                              .arg(m_dayNew)
                              .arg(m_browser ? m_browser->allDaysNewAlarms() : 0));
  mniKvitDay->setEnabled(m_dayNew != 0);
}

void Tfrm_JA_Show_log::sgEvents1MouseDown(int row) {
  // The machine holds one run at a time, so a click during a run is ignored.
  if (!m_browser || m_ack.running()) return;
  auto& day = m_browser->dayRecords();
  // Rows count from 1 and records from 0. An event that is no longer new is left alone, so
  // clicking it just selects it.
  if (row < 1 || std::size_t(row) > day.size() || !jaIsNewAlarm(day[std::size_t(row - 1)])) return;
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // With the menu item unticked the acknowledgement starts without a question.
  if (mniRequest->isChecked() &&
      !askQuestion(this, QMessageBox::Question, "Предупреждение", "Квитировать выбранное событие ?", true))
    return;
  m_ack.ackOne(day, std::uint32_t(row - 1));
  // ackOne() has only prepared the packet; the first tick sends it.
  tmr1->start();
}

void Tfrm_JA_Show_log::mniKvitDayClick() {
  if (!m_browser || m_ack.running()) return;
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // Asked whatever mniRequest says, since one answer covers the whole day.
  if (!askQuestion(this, QMessageBox::Question, "Предупреждение", "Квитировать все аварийные события дня ?", true))
    return;
  m_ack.ackDay(m_browser->dayRecords());
  m_progress->setCounts(0, m_ack.dayTotal());
  // Must run before the modal call below, which returns only when the dialog closes: the ticks
  // inside it drive the machine and finally close the dialog.
  tmr1->start();
  // cancel() gives the new bit back to the waiting record and to those skipped, so it has to come
  // before the refill.
  if (jaRunModal(*m_progress) == 3) m_ack.cancel();
  tmr1->stop();
  FillEventGrid();  // records whose acknowledgement failed are new again
}

void Tfrm_JA_Show_log::tmr1Timer() {
  // The machine stops itself, and the timer notices on the next tick. For a single acknowledgement
  // the grid is then refilled, answered or not.
  if (!m_ack.running()) {
    tmr1->stop();
    // A single acknowledgement that got no answer: its record is new again.
    if (m_browser && !m_ack.wholeDay()) FillEventGrid();
    return;
  }
  m_ack.tick();
  if (m_ack.wholeDay()) {
    m_progress->setCounts(m_ack.progressDone(), m_ack.dayTotal());
    // Ends the modal call in mniKvitDayClick. The visibility test keeps done() from being called
    // on a dialog that is already closed.
    if (m_ack.progressClosed() && m_progress->isVisible()) m_progress->done(1);
  }
}

void Tfrm_JA_Show_log::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // Only replies from the address shown at opening and from the service port reach the machine.
  if (port != kJaServicePort || !std::equal(m_address.begin(), m_address.end(), source)) return;
  // False also covers late answers to earlier acknowledgements, which must not lower the counts a
  // second time.
  if (!m_ack.handleReply(std::span<const std::uint8_t>(data, LastPacketLength))) return;
  const int row = m_ack.lastRow();
  // Clears just the mark's cell instead of refilling the grid, which would move the selection to
  // the last row at each answer.
  if (row >= 0 && row < sgEvents1->rowCount())
    if (auto* mark = sgEvents1->item(row, 5)) mark->setText("   ");
  if (m_dayNew) --m_dayNew;
  if (m_browser) m_browser->lowerAllDaysNewAlarms();
  writePanels();
  // A whole-day run goes on to its next record. After a single one the timer is left to stop
  // itself in tmr1Timer.
  if (m_ack.running()) tmr1->start();
}

void Tfrm_JA_Show_log::N2Click() {
  if (!m_browser) return;
  const QString proposed = QString::fromStdString(jaDayFileName(
      m_browser->chosenDay(), m_browser->chosenMonth(), m_browser->chosenYear(), m_name, m_address));
  // An installed chooser takes the place of the file dialog. Either way an empty path means that
  // nothing is to be saved.
  const QString path = jaSavePathSlot() ? jaSavePathSlot()(this, proposed)
                                        : QFileDialog::getSaveFileName(this, " Сохранение журнала событий ЯА-09",
                                                                       proposed, "Журнал событий ЯА-09 (*.txt)");
  if (path.isEmpty()) return;
  // Written from m_rows, the rows as last filled into the grid, not from the records directly.
  const std::string text = jaDayText(m_rows, m_browser->chosenDay(), m_browser->chosenMonth(),
                                     m_browser->chosenYear(), m_name, m_address);
  if (!jaSaveDayText(path.toStdString(), text))
    showMessage(this, QMessageBox::Critical, "Ошибка",
                QStringLiteral("Журнал не сохранен. Ошибка создания файла \"%1\"").arg(path));
}

// dayViewClosed reads 4 as "read the same day again"; any other result goes back to the day list.
void Tfrm_JA_Show_log::N3Click() { finish(4); }

void Tfrm_JA_Show_log::finish(int result) {
  // Set before close(), because closeEvent passes it on.
  m_result = result;
  close();
}

void Tfrm_JA_Show_log::closeEvent(QCloseEvent* e) {
  tmr1->stop();
  // Done before the callback below, while the browser still holds the records: the callback leads
  // to afterDayView(), which clears them.
  if (m_ack.running()) m_ack.cancel();
  TNetDevice::closeEvent(e);
  if (m_closed) {
    // The callback is taken out before it is called, so a second close event does not run it again
    // and a new openDay() can install its own. The result returns to 2 for the next closing.
    auto closed = std::exchange(m_closed, {});
    closed(std::exchange(m_result, 2));
  }
}

// ---- browser

Tfrm_JA_Event_log::Tfrm_JA_Event_log(TwndJAtune& tune, Tfrm_JA_Show_log& dayView, QWidget* parent)
    : QDialog(parent),
      m_tune(tune),
      m_dayView(dayView),
      m_browser([this, &tune](const std::vector<std::uint8_t>& q) {
        // The address is asked of the tuning window at each send, so the window must outlive this
        // dialog.
        devices::sendToDevice(this, tune.shownAddress(), kJaServicePort, q);
      }) {
  setObjectName("Tfrm_JA_Event_log");
  auto* lay = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  // Builds a titled list column and returns its widget. The object name is what the list can be
  // looked up by.
  auto list = [&](const char* name, const QString& title) {
    auto* col = new QVBoxLayout;
    col->addWidget(new QLabel(title, this));
    auto* l = new QListWidget(this);
    l->setObjectName(name);
    col->addWidget(l);
    lists->addLayout(col);
    return l;
  };
  ListBoxYear = list("ListBoxYear", " Год ");
  ListBoxMonth = list("ListBoxMonth", " Месяц ");
  ListBoxDay = list("ListBoxDay", " День ");
  lay->addLayout(lists);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  lay->addWidget(Label1);
  Button1 = new QPushButton("Считать", this);
  Button1->setObjectName("Button1");
  Button1->setEnabled(false);
  lay->addWidget(Button1);
  cgOpProgress = new QProgressBar(this);
  cgOpProgress->setObjectName("cgOpProgress");
  cgOpProgress->setTextVisible(false);
  lay->addWidget(cgOpProgress);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  lay->addWidget(StatusBar1);
  // currentRowChanged also fires for keyboard moves and, with -1, when a list is emptied. That is
  // why the handlers refuse negative rows and the clearing code blocks signals.
  connect(ListBoxYear, &QListWidget::currentRowChanged, this, &Tfrm_JA_Event_log::ListBoxYearClick);
  connect(ListBoxMonth, &QListWidget::currentRowChanged, this, &Tfrm_JA_Event_log::ListBoxMonthClick);
  connect(ListBoxDay, &QListWidget::currentRowChanged, this, &Tfrm_JA_Event_log::ListBoxDayClick);
  connect(Button1, &QPushButton::clicked, this, &Tfrm_JA_Event_log::Button1Click);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_JA_Event_log::Timer1Timer);
}

// Shows the browser modally and returns its result. Everything is reset first because the same
// dialog can be run again, perhaps after the tuning window has changed its address.
int Tfrm_JA_Event_log::run() {
  setWindowTitle(jaAddressCaption("ЯА-09", m_tune.shownName(), m_tune.shownAddress()));
  for (auto* l : {ListBoxYear, ListBoxMonth, ListBoxDay}) {
    const QSignalBlocker b(l);
    l->clear();
  }
  Button1->setEnabled(false);
  Label1->clear();
  cgOpProgress->setValue(0);
  StatusBar1->showMessage(" Чтение годов");
  m_browser.start();
  // The journal's reads go to the tuning window's controller: cut with its binding, said.
  declareExchange(m_tune.binding(), this, QStringLiteral("Чтение журнала событий"),
                  [this] { return isVisible() && !m_dayOpen && m_browser.running(); });
  // No state has the value -1, so the first tick always counts as a change.
  m_lastState = -1;
  m_dayOpen = false;
  // The tuning window knows the browser only for the length of the modal call; it is withdrawn
  // below before run() returns.
  m_tune.setJournalReceivers(&m_browser, nullptr);
  Timer1->start();
  const int r = jaRunModal(*this);
  Timer1->stop();
  m_tune.setJournalReceivers(nullptr, nullptr);
  // A controller that stopped answering outweighs the code the dialog closed with.
  return m_browser.result() == kJaNoAnswer ? int(kJaNoAnswer) : r;
}

void Tfrm_JA_Event_log::reject() {
  Button1->setEnabled(false);
  Timer1->stop();
  // Closing the day view runs dayViewClosed, which starts Timer1 again; run() stops it for good
  // once the dialog is done.
  if (m_dayOpen) m_dayView.close();
  done(2);
}

void Tfrm_JA_Event_log::Timer1Timer() {
  m_browser.tick();
  if (!m_browser.running()) {  // gave up
    Timer1->stop();
    done(kJaNoAnswer);
    return;
  }
  // The size is 0 until the size reply comes, and the bar is left alone until then.
  if (m_browser.daySize() > 0) {
    cgOpProgress->setRange(0, int(m_browser.daySize()));
    cgOpProgress->setValue(int(m_browser.position()));
  }
  // The rest is done once per change of state. Without this an idle browser would repeat the
  // refusal message or reopen the day at every tick.
  if (m_browser.state() == m_lastState) return;
  m_lastState = m_browser.state();
  // 100 is kIdle: a list has come, a day is complete or a day was refused.
  if (m_browser.state() != 100) return;
  if (!m_browser.refusal().empty()) {
    showMessage(this, QMessageBox::Critical, "Ошибка", QString::fromStdString(m_browser.refusal()));
    StatusBar1->showMessage("");
    return;
  }
  if (m_browser.dayComplete() && !m_dayOpen) {
    cgOpProgress->setValue(cgOpProgress->maximum());
    StatusBar1->showMessage(" Файл считан");
    Button1->setEnabled(false);
    // Set before the view opens, as reject() relies on it to close the view. Timer1 keeps ticking
    // meanwhile, but the state stays idle and nothing more happens.
    m_dayOpen = true;
    m_dayView.openDay(m_browser, m_tune, [this](int r) { dayViewClosed(r); });
    return;
  }
  showLists();
}

// Copies the browser's lists into the boxes that are out of date and points the label at the one
// filled last.
void Tfrm_JA_Event_log::showLists() {
  const std::pair<QListWidget*, const std::vector<std::array<char, 2>>*> lists[] = {
      {ListBoxYear, &m_browser.years()}, {ListBoxMonth, &m_browser.months()}, {ListBoxDay, &m_browser.days()}};
  const char* labels[] = {"Выберите год", "Выберите месяц", "Выберите день"};
  for (int i = 0; i < 3; ++i) {
    auto* l = lists[i].first;
    const auto& items = *lists[i].second;
    // Only the counts are compared, so an unchanged box keeps its selection. This holds because a
    // box is emptied when its source changes: going from one year of 12 months to another compares
    // 0 with 12 and refills.
    if (l->count() == int(items.size())) continue;
    // Otherwise emptying and filling the box would report row changes and could start a request by
    // itself.
    const QSignalBlocker b(l);
    l->clear();
    for (const auto& c : items) {
      // "24" is shown as "2024"; the browser goes on using the two characters.
      if (i == 0) l->addItem("20" + jaTwoChars(c));
      else if (i == 1) l->addItem(QString::fromStdString(jaMonthName(c[0], c[1])));
      else l->addItem(jaTwoChars(c));
    }
    if (!items.empty()) Label1->setText(labels[i]);
  }
  StatusBar1->showMessage(QString(" Новых аварий: %1").arg(m_browser.allDaysNewAlarms()));
}

void Tfrm_JA_Event_log::ListBoxYearClick(int row) {
  if (row < 0) return;
  m_browser.chooseYear(row);
  // Both boxes hang on the year. They must be emptied here for showLists to see that they need
  // filling.
  for (auto* l : {ListBoxMonth, ListBoxDay}) {
    const QSignalBlocker b(l);
    l->clear();
  }
  StatusBar1->showMessage(" Чтение месяцев");
  cgOpProgress->setValue(0);
  Button1->setEnabled(false);
  Timer1->start();
}

void Tfrm_JA_Event_log::ListBoxMonthClick(int row) {
  if (row < 0) return;
  m_browser.chooseMonth(row);
  {
    // Emptied without a signal, so ListBoxDayClick is not called for it.
    const QSignalBlocker b(ListBoxDay);
    ListBoxDay->clear();
  }
  StatusBar1->showMessage(" Чтение дней");
  cgOpProgress->setValue(0);
  Button1->setEnabled(false);
  Timer1->start();
}

// Choosing a day only enables the button; nothing is sent until it is pressed.
void Tfrm_JA_Event_log::ListBoxDayClick(int row) {
  if (row < 0) return;
  Button1->setEnabled(true);
  Label1->clear();
}

void Tfrm_JA_Event_log::Button1Click() {
  // With no day selected the row is -1 and readDay() ignores it.
  m_browser.readDay(ListBoxDay->currentRow());
  StatusBar1->showMessage(" Чтение файла");
  // Hidden during the read and shown again by dayViewClosed.
  Label1->hide();
  Button1->setEnabled(false);
  Timer1->start();
}

void Tfrm_JA_Event_log::dayViewClosed(int result) {
  m_dayOpen = false;
  cgOpProgress->setValue(0);
  Label1->show();
  // With 4 the browser asks for the same day's size again, otherwise for the days of the chosen
  // month.
  m_browser.afterDayView(result == 4);
  if (result != 4) {
    const QSignalBlocker b(ListBoxDay);
    // The list comes back with possibly the same number of days, which showLists would take as
    // unchanged if the box were still full.
    ListBoxDay->clear();
  }
  // Forgets the idle state seen before the view opened, so that the next one is acted on.
  m_lastState = -1;
  Timer1->start();
}

}  // namespace devices::ja
