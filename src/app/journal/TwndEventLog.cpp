// The event log window, its model, TwndError and VariantSubtract.
#include "app/journal/TwndEventLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "common/cp1251.h"
#include "common/file_util.h"

namespace app {

// Subtracts as whole numbers when it can, otherwise as doubles; text or a value that does not
// convert gives an invalid QVariant. "7" minus int 1 is the integer 6, "7.5" minus 1 is the double
// 6.5.
QVariant VariantSubtract(const QString& a, const QVariant& b) {
  bool okA = false;
  const QString t = a.trimmed();
  qlonglong ia = t.toLongLong(&okA);
  bool okB = false;
  // The type of b decides, not its content: a b holding the string "3" takes the double path even
  // though it is whole.
  if (okA && (b.typeId() == QMetaType::Int || b.typeId() == QMetaType::LongLong || b.typeId() == QMetaType::UInt ||
              b.typeId() == QMetaType::ULongLong)) {
    qlonglong ib = b.toLongLong(&okB);
    if (okB) return QVariant(ia - ib);
  }
  double da = t.toDouble(&okA);
  if (!okA) return {};
  double db = b.toDouble(&okB);
  if (!okB) return {};
  return QVariant(da - db);
}

QColor colorFromSetting(std::uint32_t v) {
  if (v & 0x80000000u) {
    // System colours: grey text, otherwise the window text colour.
    QPalette pal = QApplication::palette();
    if ((v & 0xFFu) == 0x11) return pal.color(QPalette::Disabled, QPalette::WindowText);
    return pal.color(QPalette::Window);
  }
  // Red is in the low byte and blue in the third: 0x00FF8000 gives red 0, green 128, blue 255.
  return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// States 1 and 4 share one pair. A state not listed here, such as 0 or 6, has no pair, and the
// model then leaves the cell to the view's own colours.
std::optional<EventColorPair> eventRowColors(std::uint8_t state, const std::array<EventColorPair, kEventColorKinds>& t) {
  switch (state) {
    case 1:
    case 4: return t[int(EventColorKind::Work)];
    case 2: return t[int(EventColorKind::Warning)];
    case 3: return t[int(EventColorKind::Alarm)];
    case 5: return t[int(EventColorKind::Offline)];
    case 8: return t[int(EventColorKind::System)];
    default: return std::nullopt;
  }
}

// ---- Model -----------------------------------------------------------------------------------------

EventLogModel::EventLogModel(QObject* parent) : QAbstractTableModel(parent) {}

// The table is flat: a valid parent is a cell, and cells have no children.
int EventLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int EventLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant EventLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
  const EventJournalRecord& r = m_rows[std::size_t(index.row())];
  const int col = index.column();
  if (role == Qt::DisplayRole) {
    std::time_t t = static_cast<std::time_t>(r.time);
    std::tm local{};
    localtime_r(&t, &local);
    switch (col) {
      // The row number counts from 1: row 0 makes "2", less 1, shown as "1". It comes from the
      // position in the model, not from the record.
      case 0: return VariantSubtract(QString::number(index.row() + 2), QVariant(1)).toString();
      case 1: return QString::asprintf("%02d.%02d.%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
      case 2: return QString::asprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
      // All three conditions must hold, so a real device whose place text is "System" keeps that
      // text.
      case 3:
        // A system event's place is stored as "System" (the record's own field, as other readers expect it)
        // and shown in the operator's language.
        if (r.deviceId == 0 && r.state == kEventStateSystem && r.deviceText() == kSystemPlace)
          return QStringLiteral("Система");
        // Record texts are in code page 1251 and must become UTF-8 before QString takes them; the
        // next two columns do the same.
        return QString::fromStdString(common::cp1251ToUtf8(r.deviceText()));
      case 4: return QString::fromStdString(common::cp1251ToUtf8(r.modelText()));
      case 5: return QString::fromStdString(common::cp1251ToUtf8(r.eventText()));
      default: return {};
    }
  }
  // Answered before the column 0 test below, so the state can be read from any cell of the row.
  if (role == Qt::UserRole) return int(r.state);  // the row's state, as the grid kept it
  if (col == 0) return {};                          // the number column looks like a fixed column
  if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
    auto pair = eventRowColors(r.state, m_colors);
    if (!pair) return {};
    return colorFromSetting(role == Qt::BackgroundRole ? pair->background : pair->text);
  }
  return {};
}

QVariant EventLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const kHeaders[6] = {"№", "Дата", "Время", "Место", "Устройство", "Событие"};
  if (section < 0 || section >= 6) return {};
  return QString::fromUtf8(kHeaders[section]);
}

// The row is the old size, and the push must stay between the begin and end calls, or attached
// views lose step with the row count.
void EventLogModel::append(const EventJournalRecord& rec) {
  int row = int(m_rows.size());
  beginInsertRows({}, row, row);
  m_rows.push_back(rec);
  endInsertRows();
}

void EventLogModel::setColors(const std::array<EventColorPair, kEventColorKinds>& table) {
  m_colors = table;
  // An empty model has no cells to repaint, and its last row would come out as -1.
  if (!m_rows.empty()) emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 5));
}

// ---- Window ----------------------------------------------------------------------------------------

TwndEventLog::TwndEventLog(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("wndEventLog");
  setWindowTitle(QStringLiteral("Журнал событий"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* menu = new QMenuBar(this);
  mFilter = menu->addAction(QStringLiteral("Фильтр"));
  mFilter->setObjectName("mFilter");
  mFilter->setVisible(false);
  menu->setVisible(false);
  layout->setMenuBar(menu);

  m_model = new EventLogModel(this);
  m_model->setColors(app::settings().eventColorTable);
  sgEvents = new QTableView(this);
  sgEvents->setObjectName("sgEvents");
  sgEvents->setModel(m_model);
  sgEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgEvents->setSelectionMode(QAbstractItemView::SingleSelection);
  sgEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgEvents->verticalHeader()->setVisible(false);
  sgEvents->verticalHeader()->setDefaultSectionSize(18);
  sgEvents->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  sgEvents->horizontalHeader()->setStretchLastSection(true);
  static const int kWidths[6] = {33, 93, 80, 72, 81, 310};
  // The fixed widths come first because the next call only widens columns that are too narrow for
  // the font in use.
  for (int c = 0; c < 6; ++c) sgEvents->setColumnWidth(c, kWidths[c]);
  keepColumnsReadable();
  layout->addWidget(sgEvents);

  m_status = new QStatusBar(this);
  m_status->setObjectName("StatusBar1");
  layout->addWidget(m_status);

  tClock = new QTimer(this);
  tClock->setObjectName("tClock");
  tClock->setInterval(500);
  connect(tClock, &QTimer::timeout, this, &TwndEventLog::tClockTimer);  // runs while the window is shown
  connect(sgEvents, &QTableView::doubleClicked, this, [this] { sgEventsDblClick(); });
  resize(700, 300);
}

// Takes the larger of the header's own need and the widest sample text with its margins. For a
// date with digits of 7 pixels and dots of 3, the text is 8 * 7 + 2 * 3 = 62; a margin of 3 on
// each side and the grid line make 69.
int TwndEventLog::readableColumnWidth(int column) const {
  const QHeaderView* header = sgEvents->horizontalHeader();
  // A hidden header asks for no room, so then only the sample text counts. The number column has
  // no sample and depends on the header alone.
  int need = header->isHidden() ? 0 : header->sectionSizeHint(column);
  // The widest of each column's fixed-width texts (digits are all of one width in the fonts in use; the
  // widest digit is taken all the same).
  QString sample;
  if (column == 1) sample = QStringLiteral("00.00.0000");
  else if (column == 2) sample = QStringLiteral("00:00:00");
  else if (column == 3) sample = QStringLiteral("Система");
  if (!sample.isEmpty()) {
    const QFontMetrics fm(sgEvents->font());
    int digit = 0;
    for (char d = '0'; d <= '9'; ++d) digit = std::max(digit, fm.horizontalAdvance(QChar(d)));
    int text = 0;
    for (const QChar ch : sample) text += ch.isDigit() ? digit : fm.horizontalAdvance(ch);
    // The sum of single characters can differ from the width of the text laid out as a whole, so
    // the larger is kept.
    text = std::max(text, fm.horizontalAdvance(sample));
    // The cell's text margins on either side, as the item delegate draws them, and the grid line.
    const int margin = sgEvents->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, sgEvents) + 1;
    need = std::max(need, text + 2 * margin + (sgEvents->showGrid() ? 1 : 0));
  }
  return need;
}

void TwndEventLog::keepColumnsReadable() {
  // Covers only the first four columns, and never narrows one: a width of 93 stays 93 if 69 is
  // enough.
  for (int c = 0; c < 4; ++c) sgEvents->setColumnWidth(c, std::max(sgEvents->columnWidth(c), readableColumnWidth(c)));
}

// FormShow writes the time at once, so the status bar does not wait 500 ms for the first tick.
void TwndEventLog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
  tClock->start();
}

void TwndEventLog::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  tClock->stop();
}

void TwndEventLog::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  emit closedByUser();
}

// Colours are read again at every showing, which repaints the rows already in the model.
void TwndEventLog::FormShow() {
  // The header texts come from the model; the colours may have changed in the settings window.
  m_model->setColors(app::settings().eventColorTable);
  tClockTimer();
}

void TwndEventLog::tClockTimer() {
  QTime now = QTime::currentTime();
  m_status->showMessage(QString::asprintf("%02d:%02d:%02d", now.hour(), now.minute(), now.second()));
}

void TwndEventLog::sgEventsDblClick() { sgEvents->resizeColumnsToContents(); }

// The row is shown first and stored after. An installed storeRecord replaces writing to the day
// file; the two are never both done.
void TwndEventLog::AddEventRow(const EventJournalRecord& rec) {
  m_model->append(rec);
  // Making the new row current also scrolls to it, and moves the selection away from whatever row
  // was chosen before.
  sgEvents->setCurrentIndex(m_model->index(m_model->rowCount() - 1, 1));
  if (storeRecord) storeRecord(rec);
  else AppendEventToDayFile(rec);
}

// Moves at most one record from the queue to the window per call. True means a row was added, so a
// caller can repeat until false to drain the queue.
bool EventJournalTimerStep(TwndEventLog& window) {
  if (!EventJournalPending()) return false;
  auto rec = EventJournalPop();
  // The pop is checked on its own, since it can come back empty even after the pending test
  // passed.
  if (!rec) return false;
  window.AddEventRow(*rec);
  return true;
}

// ---- TwndError -------------------------------------------------------------------------------------

TwndError::TwndError(QWidget* parent) : QDialog(parent) {
  setObjectName("wndError");
  setWindowTitle(QStringLiteral("Протокол ошибок"));
  auto* layout = new QVBoxLayout(this);
  memoError = new QPlainTextEdit(this);
  memoError->setObjectName("memoError");
  memoError->setReadOnly(true);
  layout->addWidget(memoError, 1);
  Button1 = new QPushButton(QStringLiteral("Закрыть"), this);
  Button1->setObjectName("Button1");
  layout->addWidget(Button1, 0, Qt::AlignHCenter);
  connect(Button1, &QPushButton::clicked, this, &TwndError::Button1Click);
  resize(600, 400);
}

// A file that cannot be read returns false and leaves the text already shown; an empty file counts
// as success and clears it. The bytes are taken as code page 1251.
bool TwndError::loadFile(const std::string& path) {
  auto bytes = common::readWholeFile(path);
  if (!bytes) return false;
  std::string text(bytes->begin(), bytes->end());
  memoError->setPlainText(QString::fromStdString(common::cp1251ToUtf8(text)));
  return true;
}

void TwndError::Button1Click() { close(); }

}  // namespace app
