// The remote host, local host and ARP table windows.
#include "netui/host_table_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main/grid_helpers.h"
#include "app/profile/device_table.h"
#include "common/cp1251.h"

namespace netui {

// Shows three live tables, remote hosts, local hosts and ARP, in windows that share one form. The
// form owns the grid, the buttons and a timer; a tick asks mayRefresh, has the subclass copy its
// table into text rows with readRows, and hands them to showRows. The subclasses take their
// table's try-lock, so a busy table costs a skipped refresh or reset instead of a stalled window.
// Showing the window starts the timer and closing it stops it.
THostTableForm::THostTableForm(const QString& caption, const QString& gridName, const QStringList& headers,
                               QSize size, QSize minimum, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setWindowTitle(caption);
  resize(size);
  setMinimumSize(minimum);
  auto* top = new QVBoxLayout(this);
  m_grid = new QTableWidget(0, int(headers.size()), this);
  m_grid->setObjectName(gridName);
  m_grid->setHorizontalHeaderLabels(headers);
  m_grid->verticalHeader()->setVisible(false);
  m_grid->verticalHeader()->setDefaultSectionSize(18);
  m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  top->addWidget(m_grid);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Записей: "), this));
  Label2 = new QLabel(QStringLiteral("0"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  bottom->addWidget(Label2);
  bottom->addStretch();
  chkUpdate = new QCheckBox(QStringLiteral("Обновлять"), this);
  chkUpdate->setObjectName(QStringLiteral("chkUpdate"));
  bottom->addWidget(chkUpdate);
  Button1 = new QPushButton(QStringLiteral("Сбросить статистику"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  bottom->addWidget(Button1);
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  bottom->addWidget(btnClose);
  top->addLayout(bottom);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Only set here; FormShow starts it, so a form that was never shown does not tick.
  Timer1->setInterval(1000);

  // `clicked` comes from a click and not from setChecked, so FormShow can tick the box without
  // running chkUpdateClick.
  connect(chkUpdate, &QCheckBox::clicked, this, &THostTableForm::chkUpdateClick);
  connect(Button1, &QPushButton::clicked, this, &THostTableForm::Button1Click);
  connect(btnClose, &QPushButton::clicked, this, &THostTableForm::btnCloseClick);
  connect(Timer1, &QTimer::timeout, this, &THostTableForm::Timer1Timer);
}

void THostTableForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Qt already counts the widget as visible here, so the first read in FormShow passes the
  // isVisible test.
  FormShow();
}

void THostTableForm::closeEvent(QCloseEvent* e) {
  // Closing may only hide the widget, and its timer would go on ticking if it were not stopped.
  FormClose();
  QWidget::closeEvent(e);
}

void THostTableForm::FormShow() {
  chkUpdate->setChecked(true);
  Timer1->start();
  // Fills the grid at once instead of after the first 1000 ms.
  Timer1Timer();
}

void THostTableForm::FormClose() { Timer1->stop(); }

// Unticking leaves the last rows on show. Ticking reads nothing at once: new rows come with the
// first tick, 1000 ms later.
void THostTableForm::chkUpdateClick() {
  if (chkUpdate->isChecked())
    Timer1->start();
  else
    Timer1->stop();
}

// The grid is not redrawn here, so the zeros appear with the next successful refresh; while the
// timer is stopped the old numbers stay.
void THostTableForm::Button1Click() { resetStatistics(); }

void THostTableForm::btnCloseClick() { close(); }

void THostTableForm::Timer1Timer() {
  if (!mayRefresh()) return;
  GridRows rows;
  // False means the lock was busy and the old rows stay; a table without used entries returns true
  // and clears the grid.
  if (!readRows(rows)) return;
  showRows(rows);
}

void THostTableForm::showRows(const GridRows& rows) {
  m_grid->setRowCount(int(rows.size()));
  // Cells past the last column are dropped. setItem takes ownership of the new item and deletes
  // the one it replaces.
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < int(rows[r].size()) && c < m_grid->columnCount(); ++c)
      m_grid->setItem(r, c, new QTableWidgetItem(QString::fromStdString(common::cp1251ToUtf8(rows[r][c]))));
  Label2->setText(QString::number(rows.size()));
  // Each column as wide as its widest text, the heading's among them (the grid's fixed row), so that an empty
  // table still reads its headings whole.
  for (int c = 0; c < m_grid->columnCount(); ++c) app::GridFitColumn(m_grid, c, 0);
}

// --- remote hosts ----------------------------------------------------------------------------------------------

TfrmTblHosts::TfrmTblHosts(QWidget* parent)
    : THostTableForm(QStringLiteral("Активные удаленные хосты"), QStringLiteral("grdHosts"),
                     {QStringLiteral("  N"), QStringLiteral("  Устройство"), QStringLiteral("  Метка"),
                      QStringLiteral("  IP"), QStringLiteral("  Host IP"), QStringLiteral("  Host IP ask"),
                      QStringLiteral("  Host IP answer")},
                     QSize(482, 250), QSize(474, 216), parent) {
  setObjectName(QStringLiteral("frmTblHosts"));
}

bool TfrmTblHosts::readRows(GridRows& rows) {
  if (!net::TryLockRemoteHosts()) return false;
  // The rows are copies, so the lock is held only while they are built and not while the grid is
  // drawn.
  rows = RemoteHostRows(net::hostTables(), app::deviceTables());
  net::UnlockRemoteHosts();
  return true;
}

void TfrmTblHosts::resetStatistics() {
  if (!net::TryLockRemoteHosts()) return;
  auto& t = net::hostTables();
  std::size_t n = 0;
  for (auto& h : t.remote) {
    // Same walk as RemoteHostRows: the count is of used entries, so free slots are passed over
    // without being counted.
    if (n >= t.remoteCount) break;
    if (!h.used) continue;
    ++n;
    h.askCount = h.answerCount = 0;
  }
  net::UnlockRemoteHosts();
}

// --- local hosts -----------------------------------------------------------------------------------------------

TfrmTblLocalHosts::TfrmTblLocalHosts(QWidget* parent)
    : THostTableForm(QStringLiteral("Активные узлы локальной сети"), QStringLiteral("grdLocalHosts"),
                     {QStringLiteral("  N"), QStringLiteral("  Устройство"), QStringLiteral("  Метка"),
                      QStringLiteral("  MAC"), QStringLiteral("  IP"), QStringLiteral("  Host IP"),
                      QStringLiteral("  Host IP ask"), QStringLiteral("  Host IP answer")},
                     QSize(568, 250), QSize(560, 216), parent) {
  setObjectName(QStringLiteral("frmTblLocalHosts"));
}

bool TfrmTblLocalHosts::readRows(GridRows& rows) {
  if (!net::TryLockLocalHosts()) return false;
  rows = LocalHostRows(net::hostTables(), app::deviceTables());
  net::UnlockLocalHosts();
  return true;
}

void TfrmTblLocalHosts::resetStatistics() {
  if (!net::TryLockLocalHosts()) return;
  auto& t = net::hostTables();
  std::size_t n = 0;
  for (auto& h : t.local) {
    if (n >= t.localCount) break;
    if (!h.used) continue;
    ++n;
    h.askCount = h.answerCount = 0;
  }
  net::UnlockLocalHosts();
}

// --- ARP -------------------------------------------------------------------------------------------------------

TfrmARP_tab::TfrmARP_tab(QWidget* parent)
    : THostTableForm(QStringLiteral("ARP - таблица"), QStringLiteral("gridARP"),
                     {QStringLiteral(" N "), QStringLiteral(" Устройство "), QStringLiteral(" Метка "),
                      QStringLiteral(" IP "), QStringLiteral(" Host IP "), QStringLiteral(" Host MAC "),
                      QStringLiteral(" ARP ask "), QStringLiteral(" ARP answer ")},
                     QSize(550, 279), QSize(542, 245), parent) {
  setObjectName(QStringLiteral("frmARP_tab"));
}

bool TfrmARP_tab::mayRefresh() const {
  // `pollTimerRunning` is tested before the call because calling an empty std::function throws;
  // while it is unset the window does not refresh.
  return isVisible() && pollTimerRunning && pollTimerRunning();
}

bool TfrmARP_tab::readRows(GridRows& rows) {
  if (!net::TryLockArpTable()) return false;
  rows = ArpRows(net::arpTable(), app::deviceTables());
  net::UnlockArpTable();
  return true;
}

void TfrmARP_tab::resetStatistics() {
  if (!net::TryLockArpTable()) return;
  net::arpTable().resetCountersLocked();
  net::UnlockArpTable();
}

void TfrmARP_tab::mousePressEvent(QMouseEvent* e) {
  // Short of reopening the window, the still ticked box has to be clicked twice to resume, since
  // the first click unticks it and stops the timer again.
  Timer1->stop();
  THostTableForm::mousePressEvent(e);
}

}  // namespace netui
