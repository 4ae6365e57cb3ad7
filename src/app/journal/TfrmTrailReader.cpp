// Log viewer window.
#include "app/journal/TfrmTrailReader.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

namespace app {

namespace {

const char* const kTrailMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                          "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

}  // namespace

TfrmTrailReader::TfrmTrailReader(const std::string& eventLogDir, const QString& profileName, QWidget* parent)
    : QWidget(parent, Qt::Window), m_dir(eventLogDir) {
  setObjectName(QStringLiteral("frmTrailReader"));
  setWindowTitle(profileName.isEmpty() ? QStringLiteral("Просмотр журнала")
                                       : QStringLiteral("Просмотр журнала - ") + profileName);
  resize(900, 520);
  auto* split = new QSplitter(this);
  tvDays = new QTreeWidget(split);
  tvDays->setObjectName(QStringLiteral("tvDays"));
  tvDays->setHeaderLabel(QStringLiteral("Дни журнала"));
  grdEvents = new QTableView(split);
  grdEvents->setObjectName(QStringLiteral("grdEvents"));
  grdEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdEvents->verticalHeader()->hide();
  grdEvents->horizontalHeader()->setStretchLastSection(true);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 700});

  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  btnRefresh = new QPushButton(QStringLiteral("Обновить"), this);
  btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblStatus, 1);
  bottom->addWidget(btnRefresh);
  bottom->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(bottom);

  m_model = new EventLogModel(this);
  grdEvents->setModel(m_model);
  // Connected before the first RefreshDays, so choosing the first day there already reaches the
  // handler; the model must exist by then too, because ShowDay deletes the one it replaces.
  connect(tvDays, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { tvDaysCurrentChanged(item); });
  connect(btnRefresh, &QPushButton::clicked, this, &TfrmTrailReader::RefreshDays);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  RefreshDays();
}

void TfrmTrailReader::RefreshDays() {
  m_days = listTrailDays(m_dir);
  // Clearing and filling can move the current item; with signals on, the handler could call
  // ShowDay while the tree is half built.
  tvDays->blockSignals(true);
  tvDays->clear();
  QTreeWidgetItem* year = nullptr;
  QTreeWidgetItem* month = nullptr;
  QTreeWidgetItem* first = nullptr;
  // A new node starts whenever year or month differs from the previous entry, so entries of one
  // month must stand together in the list. A new year also resets the month: December 2023 right
  // after December 2024 still gets its own month node.
  int y = -1, m = -1;
  for (std::size_t i = 0; i < m_days.size(); ++i) {
    const TrailDay& d = m_days[i];
    if (d.year != y) {
      year = new QTreeWidgetItem(tvDays, {QString::number(d.year)});
      y = d.year;
      m = -1;
    }
    if (d.month != m) {
      // The month must be 1 to 12, as it indexes the twelve names directly: 1 gives entry 0,
      // "Январь".
      month = new QTreeWidgetItem(year, {QString::fromUtf8(kTrailMonthNames[d.month - 1])});
      m = d.month;
    }
    auto* item = new QTreeWidgetItem(month, {QString::asprintf("%02d.%02d.%04d", d.day, d.month, d.year)});
    // Only day items carry an index into m_days. Year and month items have no such data, so
    // selecting one leaves the grid as it was.
    item->setData(0, Qt::UserRole, int(i));
    if (!first) first = item;
  }
  tvDays->expandAll();
  tvDays->blockSignals(false);
  if (first) {
    tvDays->setCurrentItem(first);
    ShowDay(0);
  } else {
    // With no days left, an empty model replaces the old one, so records of a day no longer listed
    // do not stay on screen.
    auto* fresh = new EventLogModel(this);
    grdEvents->setModel(fresh);
    delete m_model;
    m_model = fresh;
    lblStatus->setText(QStringLiteral("В папке журнала нет файлов: ") + QString::fromStdString(m_dir));
  }
}

void TfrmTrailReader::tvDaysCurrentChanged(QTreeWidgetItem* item) {
  if (!item) return;
  const QVariant v = item->data(0, Qt::UserRole);
  if (v.isValid()) ShowDay(std::size_t(v.toInt()));
}

void TfrmTrailReader::ShowDay(std::size_t index) {
  // An index past the end is ignored and the current day stays shown.
  if (index >= m_days.size()) return;
  const TrailDayRead read = readTrailDay(m_days[index]);
  // The new model is filled before the view sees it, so the appends cause no view updates. The old
  // one is deleted only after setModel, so the grid never points at a destroyed model.
  auto* fresh = new EventLogModel(this);
  for (const auto& r : read.records) fresh->append(r);
  grdEvents->setModel(fresh);
  delete m_model;
  m_model = fresh;
  grdEvents->resizeColumnsToContents();
  // An error text takes the place of the record count, but whatever records were read are still in
  // the grid.
  if (!read.error.empty())
    lblStatus->setText(QString::fromStdString(read.error));
  else
    lblStatus->setText(QStringLiteral("Записей: ") + QString::number(read.records.size()));
}

}  // namespace app
