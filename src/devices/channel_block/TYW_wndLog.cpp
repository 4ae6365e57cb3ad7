// The channel block's event log window.
#include "devices/channel_block/TYW_wndLog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QMenuBar>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/main/grid_helpers.h"
#include "app/main/tcolor.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/device_send.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"

namespace devices::yw {

// Reads the channel block's event log, first the list of files and then the records of the chosen
// file, shows the records in a coloured table and saves them as text. Each read goes through
// begin(), which pauses the main window's poll and starts m_reader. Timer ticks and the replies
// given to HandlePacket() drive the reader; its callbacks move the progress bar and end in
// finished(), which resumes the poll and fills the list or the table. The event names and colours
// are loaded when the window is shown, before showRecords() needs them.
TYW_wndLog::TYW_wndLog(TYW_wndMain& main) : QWidget(&main, Qt::Window), m_main(main) {
  setObjectName("TYW_wndLog");
  setWindowTitle(QStringLiteral("Блок ЯШ-61. Журнал событий"));
  resize(520, 420);
  auto* root = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  root->setMenuBar(bar);
  QMenu* file = bar->addMenu(QStringLiteral("Файл"));
  mniSave = file->addAction(QStringLiteral("Сохранить"));
  mniSave->setObjectName("mniSave");
  connect(mniSave, &QAction::triggered, this, &TYW_wndLog::mniSaveClick);

  auto* tools = new QHBoxLayout();
  tools->addWidget(new QLabel(QStringLiteral("Файл:"), this));
  cbbDate = new QComboBox(this);
  cbbDate->setObjectName("cbbDate");
  cbbDate->setMinimumWidth(140);
  tools->addWidget(cbbDate);
  btnGetCat = new QPushButton(QStringLiteral("Обновить список"), this);
  btnGetCat->setObjectName("btnGetCat");
  btnGetLog = new QPushButton(QStringLiteral("Прочитать"), this);
  btnGetLog->setObjectName("btnGetLog");
  tools->addWidget(btnGetCat);
  tools->addWidget(btnGetLog);
  tools->addStretch();
  root->addLayout(tools);

  sgLog = new QTableWidget(this);
  sgLog->setObjectName("sgLog");
  sgLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgLog->verticalHeader()->hide();
  root->addWidget(sgLog, 1);

  pnlProgress = new QWidget(this);
  pnlProgress->setObjectName("pnlProgress");
  auto* pl = new QHBoxLayout(pnlProgress);
  lblCurOp = new QLabel(pnlProgress);
  lblCurOp->setObjectName("lblCurOp");
  pbProgress = new QProgressBar(pnlProgress);
  pbProgress->setObjectName("pbProgress");
  btnAbort = new QPushButton(QStringLiteral("Прервать"), pnlProgress);
  btnAbort->setObjectName("btnAbort");
  pl->addWidget(lblCurOp);
  pl->addWidget(pbProgress, 1);
  pl->addWidget(btnAbort);
  pnlProgress->hide();
  root->addWidget(pnlProgress);
  pStatus = new QStatusBar(this);
  pStatus->setObjectName("pStatus");
  root->addWidget(pStatus);

  tmrSend = new QTimer(this);
  tmrSend->setObjectName("tmrSend");
  tmrSend->setInterval(100);
  connect(tmrSend, &QTimer::timeout, this, &TYW_wndLog::tmrSendTimer);
  connect(btnGetCat, &QPushButton::clicked, this, &TYW_wndLog::btnGetCatClick);
  connect(btnGetLog, &QPushButton::clicked, this, &TYW_wndLog::btnGetLogClick);
  connect(btnAbort, &QPushButton::clicked, this, &TYW_wndLog::btnAbortClick);

  // The callbacks capture this, which holds because m_reader is a member and does not outlive the
  // window. Requests go out through the main window, so they use the address it holds at that
  // moment.
  m_reader.send = [this](const std::vector<std::uint8_t>& q) { m_main.sendToBlock(q); };
  m_reader.finished = [this](YwLogOp op, YwLogEnd e) { finished(op, e); };
  m_reader.progressed = [this] {
    // A QProgressBar whose minimum and maximum are both 0 turns into a busy indicator, so the
    // maximum is at least 1: 0 parts give the range 0 to 1, 7 parts give 0 to 7. The maximum is
    // set first because a value outside the range is ignored.
    pbProgress->setMaximum(int(std::max(1u, m_reader.parts())));
    pbProgress->setValue(int(m_reader.partsDone()));
    if (m_reader.partsDone() == 0)
      pStatus->showMessage((m_reader.op() == YwLogOp::Files ? QStringLiteral("Всего файлов: ") : QStringLiteral("Событий: ")) +
                           QString::number(m_reader.total()));
  };
}

// Normal rows follow the window's palette; the other four kinds come from the settings file, with
// the coded background and a text colour of 0 when a key is missing.
void TYW_wndLog::readColors() {
  const common::IniFile ini(platform::settingsFilePath());
  auto pair = [&](const char* bg, std::uint32_t bgDef, const char* fg) {
    const QColor b = app::tcolorToQColor(std::uint32_t(ini.readInteger("EventLog_Colors", bg, std::int32_t(bgDef))));
    const QColor t = app::tcolorToQColor(std::uint32_t(ini.readInteger("EventLog_Colors", fg, 0)));
    return std::make_pair(b, t);
  };
  m_colors[std::size_t(YwLogColor::Normal)] = {palette().color(QPalette::Base), palette().color(QPalette::Text)};
  m_colors[std::size_t(YwLogColor::Work)] = pair("bgColorWork", 0xDDDDDD, "textColorWork");
  m_colors[std::size_t(YwLogColor::Warning)] = pair("bgColorWarning", 0x80FFFF, "textColorWarning");
  m_colors[std::size_t(YwLogColor::Alarm)] = pair("bgColorAlarm", 0x8080FF, "textColorAlarm");
  m_colors[std::size_t(YwLogColor::System)] = pair("bgColorSystem", 0xFFDCB9, "textColorSystem");
}

void TYW_wndLog::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous events come from the window system, for example a restore after minimising, and
  // must not start the list reading again.
  if (e->spontaneous()) return;
  readColors();
  m_names = ywLogEventNames(m_main.config());
  btnGetCatClick();
  // The combo box may still hold the names of an earlier showing, so reading a file stays blocked
  // until showFiles() has a new list with at least one name.
  btnGetLog->setEnabled(false);
}

void TYW_wndLog::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (e->spontaneous()) return;
  tmrSend->stop();
  // A transfer left behind would keep the main poll stopped: it ends here and the poll goes on.
  if (m_reader.running()) {
    // This path does itself what finished() does for a normal end. When the main window is the one
    // closing, startPoll() has no effect, because that window is already hidden.
    m_reader.abandon();
    pnlProgress->hide();
    m_main.startPoll();
  }
}

// The reader is started last, so that the poll is stopped, the binding's handler is in place and
// the timer runs before the exchange begins.
void TYW_wndLog::begin(YwLogOp op) {
  pnlProgress->show();
  pbProgress->setMaximum(1);
  pbProgress->setValue(0);
  lblCurOp->setText(op == YwLogOp::Files ? QStringLiteral("Производится чтение списка файлов")
                                         : QStringLiteral("Производится чтение файла журнала"));
  m_main.stopPoll();
  // Read from the block the window holds now: cut with its binding, said.
  const app::DeviceBinding b = m_main.binding();
  devices::declareExchange(b, this, QStringLiteral("Чтение журнала блока ") + m_main.deviceCaption(),
                           [this] { return isVisible() && m_reader.running(); });
  // The handler is added only when the binding differs from the last armed one; otherwise every
  // further read of the same block would add another. Its close() leads to hideEvent(), which
  // abandons the read.
  if (!(m_armed == b)) {
    m_armed = b;
    QPointer<TYW_wndLog> self(this);
    b.onEnded(this, [self](app::BindingEnd) {
      if (self && self->m_reader.running()) self->close();
    });
  }
  tmrSend->start();
  if (op == YwLogOp::Files) {
    m_reader.start(op);
  } else {
    // The list shows names converted to UTF-8, so the chosen one is turned back into cp1251 for
    // the request. Its first 10 bytes, or all of a shorter name, are kept as the heading of the
    // saved text.
    const std::string name = common::utf8ToCp1251(cbbDate->currentText().toStdString());
    m_headerName = name.substr(0, 10);
    m_reader.start(op, name);
  }
}

void TYW_wndLog::btnGetCatClick() { begin(YwLogOp::Files); }

void TYW_wndLog::btnGetLogClick() {
  if (cbbDate->currentText().isEmpty()) return;
  begin(YwLogOp::Records);
}

// Only the panel is hidden here; the timer and the poll are left to finished(), which the reader
// calls with the way the read ended.
void TYW_wndLog::btnAbortClick() {
  pnlProgress->hide();
  m_reader.cancel();
}

void TYW_wndLog::tmrSendTimer() { m_reader.tick(); }

void TYW_wndLog::HandlePacket(Payload p) { m_reader.onReply(p); }

// The poll is resumed before any message box opens, so the main window's timer is already running
// while the user reads the message.
void TYW_wndLog::finished(YwLogOp op, YwLogEnd e) {
  tmrSend->stop();
  pnlProgress->hide();
  m_main.startPoll();
  // A read that got no reply or was cancelled still shows what had arrived. With no records at
  // all, showRecords() gives its own message first and the one below follows. NoLog and NoMemory
  // leave the former list or table as it was.
  if (e == YwLogEnd::Done || e == YwLogEnd::NoReply || e == YwLogEnd::Cancelled) {
    if (op == YwLogOp::Files) showFiles();
    else showRecords();
  }
  switch (e) {
    case YwLogEnd::NoReply:
      ywBoxes().tell(this, QStringLiteral("Нет ответа от устройства"), QStringLiteral("Ошибка"), YwIcon::Error);
      break;
    case YwLogEnd::Cancelled:
      ywBoxes().tell(this, QStringLiteral("Отменено пользователем"), QStringLiteral("Инфо!"), YwIcon::Information);
      break;
    case YwLogEnd::NoLog:
      ywBoxes().tell(this, QStringLiteral("Записи журнала отсутствуют"), QStringLiteral("Ошибка"), YwIcon::Error);
      break;
    case YwLogEnd::NoMemory:
      ywBoxes().tell(this, QStringLiteral("Не хватает памяти"), QStringLiteral("Ошибка"), YwIcon::Error);
      break;
    case YwLogEnd::Done: break;
  }
}

void TYW_wndLog::showFiles() {
  cbbDate->clear();
  for (const auto& n : m_reader.fileNames()) cbbDate->addItem(QString::fromStdString(common::cp1251ToUtf8(n)));
  btnGetLog->setEnabled(cbbDate->count() > 0);
  if (cbbDate->count()) cbbDate->setCurrentIndex(0);
}

void TYW_wndLog::showRecords() {
  // This is a copy, so the sorting below does not reorder the reader's own records.
  auto recs = m_reader.records();
  if (recs.empty()) {
    ywBoxes().tell(this, QStringLiteral("Отсутствует список событий"), QStringLiteral("Инфо"), YwIcon::Information);
    return;
  }
  ywSortLogRecords(recs);
  m_codes.clear();
  // rows and m_codes run in step: m_codes[r] is the event code of rows[r], and it selects the
  // colour pair through m_names.
  const auto rows = ywLogRows(recs, m_names, &m_codes);
  sgLog->clear();
  sgLog->setColumnCount(3);
  // Row 0 carries the headings, so 5 records make 6 rows. Without rows one blank line stays below
  // the headings.
  sgLog->setRowCount(1 + int(std::max<std::size_t>(rows.size(), 1)));
  const QString heads[3] = {QStringLiteral("№"), QStringLiteral("Время"), QStringLiteral("Событие")};
  for (int c = 0; c < 3; ++c) sgLog->setItem(0, c, new QTableWidgetItem(heads[c]));
  sgLog->horizontalHeader()->hide();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& colors = m_colors[std::size_t(m_names[m_codes[r]].color)];
    const QString cells[3] = {QString::fromStdString(rows[r].number), QString::fromStdString(rows[r].time),
                              QString::fromStdString(rows[r].event)};
    for (int c = 0; c < 3; ++c) {
      auto* it = new QTableWidgetItem(cells[c]);
      if (colors.first.isValid()) it->setBackground(colors.first);
      if (colors.second.isValid()) it->setForeground(colors.second);
      sgLog->setItem(int(r) + 1, c, it);
    }
  }
  for (int c = 0; c < 3; ++c) app::GridAutoSizeColumn(sgLog, c);
}

// Saves what the table shows, not what the reader holds, so a failed later read does not change
// the text.
void TYW_wndLog::mniSaveClick() {
  QString path = ywBoxes().saveFileName(this, QStringLiteral(" Сохранение журнала событий ЯШ-61"),
                                        QStringLiteral("Текстовые файлы(*.txt)"));
  if (path.isEmpty()) return;
  if (!path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive) && !path.contains('.')) path += QStringLiteral(".txt");
  std::vector<YwLogRow> rows;
  for (int r = 1; r < sgLog->rowCount(); ++r) {
    // The blank line has no items, and item() returns null for it.
    if (!sgLog->item(r, 0)) continue;
    rows.push_back({sgLog->item(r, 0)->text().toStdString(), sgLog->item(r, 1)->text().toStdString(),
                    sgLog->item(r, 2)->text().toStdString()});
  }
  const auto a = m_main.DeviceAddress();
  const std::string text = ywLogSaveText(common::cp1251ToUtf8(m_headerName), m_main.deviceNameText().toStdString(),
                                         a.data(), rows);
  std::string error;
  if (!common::writeFileAtomic(path.toStdString(), text, &error))
    ywBoxes().tell(this, QStringLiteral("Ошибка сохранения файла"), QStringLiteral("Ошибка"), YwIcon::Error);
}

}  // namespace devices::yw
