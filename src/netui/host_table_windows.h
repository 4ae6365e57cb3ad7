// The layout the three table windows share: a grid with one header row, "Записей: " with the row count,
// "Обновлять", "Сбросить статистику", "Закрыть" and a 1000 ms refresh timer.
#pragma once

#include <functional>

#include <QStringList>
#include <QWidget>

#include "netui/host_table_rows.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace netui {

class THostTableForm : public QWidget {
  Q_OBJECT
 public:
  THostTableForm(const QString& caption, const QString& gridName, const QStringList& headers, QSize size,
                 QSize minimum, QWidget* parent = nullptr);

  QTableWidget* grid() const { return m_grid; }

  void FormShow();
  void FormClose();
  void chkUpdateClick();
  void Button1Click();
  void btnCloseClick();
  void Timer1Timer();

 protected:
  // Under the table's try-lock: the rows (false when the lock was not taken: nothing new is shown).
  virtual bool readRows(GridRows& rows) = 0;
  // Under the table's try-lock: the asks and answers of every used entry become 0.
  virtual void resetStatistics() = 0;
  // Whether this tick may refresh (the window is visible; the ARP window also needs the poll timer).
  virtual bool mayRefresh() const { return isVisible(); }
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 public:
  QTableWidget* m_grid = nullptr;
  QLabel* Label2 = nullptr;
  QCheckBox* chkUpdate = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* btnClose = nullptr;
  QTimer* Timer1 = nullptr;

 private:
  void showRows(const GridRows& rows);
};

// "Активные удаленные хосты".
class TfrmTblHosts : public THostTableForm {
  Q_OBJECT
 public:
  explicit TfrmTblHosts(QWidget* parent = nullptr);

 protected:
  bool readRows(GridRows& rows) override;
  void resetStatistics() override;
};

// "Активные узлы локальной сети".
class TfrmTblLocalHosts : public THostTableForm {
  Q_OBJECT
 public:
  explicit TfrmTblLocalHosts(QWidget* parent = nullptr);

 protected:
  bool readRows(GridRows& rows) override;
  void resetStatistics() override;
};

// "ARP - таблица": refreshes only while the main window's poll timer runs.
class TfrmARP_tab : public THostTableForm {
  Q_OBJECT
 public:
  explicit TfrmARP_tab(QWidget* parent = nullptr);
  std::function<bool()> pollTimerRunning;  // set by whoever opens it (the main window's TimerState)

 protected:
  bool readRows(GridRows& rows) override;
  void resetStatistics() override;
  bool mayRefresh() const override;
  void mousePressEvent(QMouseEvent* e) override;  // FormClick: the timer off (the box keeps its mark)
};

}  // namespace netui
