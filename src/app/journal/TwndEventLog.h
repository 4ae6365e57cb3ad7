// The event log window "Журнал событий": one coloured row per journalled event over a table model (rows are
// only ever appended), the clock in the status bar, and the journal step of the main window's tEvents.
// Also TwndError, the small window that shows a text file, and VariantSubtract.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>
#include <QVariant>
#include <QWidget>

#include "app/journal/event_journal.h"
#include "app/main/Settings.h"

class QTableView;
class QStatusBar;
class QTimer;
class QPlainTextEdit;
class QPushButton;
class QAction;

namespace app {

// a − b with a numeric text read as a number; an invalid value when a is not a number or b is not numeric.
QVariant VariantSubtract(const QString& a, const QVariant& b);

// A colour value of the settings file (0x00BBGGRR, or 0x80000000 + system colour index) as a QColor.
QColor colorFromSetting(std::uint32_t value);

// The colour pair of an event state: 1 and 4 Work, 2 Warning, 3 Alarm, 5 Offline, 8 System; nothing for
// any other state (the row keeps the view's own colours).
std::optional<EventColorPair> eventRowColors(std::uint8_t state, const std::array<EventColorPair, kEventColorKinds>& table);

class EventLogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit EventLogModel(QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void append(const EventJournalRecord& rec);
  const EventJournalRecord& record(int row) const { return m_rows[std::size_t(row)]; }
  // The colours rows are drawn with (EventColorTable); defaults until set.
  void setColors(const std::array<EventColorPair, kEventColorKinds>& table);

 private:
  std::vector<EventJournalRecord> m_rows;
  std::array<EventColorPair, kEventColorKinds> m_colors = kDefaultEventColors;
};

class TwndEventLog : public QWidget {
  Q_OBJECT
 public:
  explicit TwndEventLog(QWidget* parent = nullptr);

  // Shows one record as the last row, makes it current and stores it in today's day file.
  void AddEventRow(const EventJournalRecord& rec);
  EventLogModel* model() const { return m_model; }
  QTableView* grid() const { return sgEvents; }
  // The narrowest column `column` may be and still show its header, and for the date and time columns the
  // date ("31.12.2026") and time ("23:59:59") and for the place column a system event's place, in the grid's font.
  int readableColumnWidth(int column) const;
  // Widens the columns that are narrower than readableColumnWidth (the widths the settings file gives are kept
  // where they are wide enough).
  void keepColumnsReadable();
  // Where AddEventRow stores records; unset: the profile's Event_logs folder for today's date.
  std::function<DayFileOutcome(const EventJournalRecord&)> storeRecord;

 signals:
  // FormClose: the main window clears the check mark of mEventLog.
  void closedByUser();

 public slots:
  void FormShow();
  void tClockTimer();
  void sgEventsDblClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  EventLogModel* m_model = nullptr;
  QTableView* sgEvents = nullptr;
  QStatusBar* m_status = nullptr;
  QTimer* tClock = nullptr;
  QAction* mFilter = nullptr;
};

// The journal step of tEvents: when an event waits, pops one and shows it. True when one was shown.
bool EventJournalTimerStep(TwndEventLog& window);

class TwndError : public QDialog {
  Q_OBJECT
 public:
  explicit TwndError(QWidget* parent = nullptr);
  // Loads a text file (Windows-1251) into the memo; false when it does not read.
  bool loadFile(const std::string& path);
  QPlainTextEdit* memoError = nullptr;

 public slots:
  void Button1Click();

 private:
  QPushButton* Button1 = nullptr;
};

}  // namespace app
