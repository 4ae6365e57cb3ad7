// The application list editor.
#include "devices/site_controller/TZT_091_EXE.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/profile/profiles.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

// Edits a list of named programs in a two-column table that is itself the working copy. Showing
// the window loads the stored list through addRow(), the buttons then change the table rows, and
// saving reads them back through rows() and writes them with saveAppList(). Row 0 exists at all
// times, so an empty list appears as one blank row. A 10 ms timer removes other blank rows, and
// addRow() relies on the last row having both of its items.
TZT_091_EXE::TZT_091_EXE(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT_091_EXE");
  setWindowTitle(QStringLiteral("Исполняемые файлы"));
  resize(560, 300);
  auto* lay = new QVBoxLayout(this);
  grdApps = new QTableWidget(1, 2, this);
  grdApps->setObjectName("grdApps");
  grdApps->setHorizontalHeaderLabels({QStringLiteral("Отображаемое название"), QStringLiteral("Путь до исполняемого файла")});
  grdApps->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  grdApps->horizontalHeader()->setStretchLastSection(true);
  grdApps->setSelectionBehavior(QAbstractItemView::SelectRows);
  lay->addWidget(grdApps, 1);
  auto* b = new QHBoxLayout;
  btnAdd = new QPushButton(QStringLiteral("Добавить"), this);
  btnDelete = new QPushButton(QStringLiteral("Удалить"), this);
  btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
  btnAdd->setObjectName("btnAdd");
  btnDelete->setObjectName("btnDelete");
  btnSave->setObjectName("btnSave");
  for (QPushButton* p : {btnAdd, btnDelete, btnSave}) b->addWidget(p);
  lay->addLayout(b);
  tmrRows = new QTimer(this);
  tmrRows->setInterval(10);
  connect(tmrRows, &QTimer::timeout, this, &TZT_091_EXE::dropEmptyRows);
  connect(btnAdd, &QPushButton::clicked, this, &TZT_091_EXE::btnAddClick);
  connect(btnDelete, &QPushButton::clicked, this, &TZT_091_EXE::btnDeleteClick);
  connect(btnSave, &QPushButton::clicked, this, &TZT_091_EXE::btnSaveClick);
  devCfg = [] { return app::profile().ProfileDevCfgDir; };
  chooseProgram = [this] { return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Исполняемые (*)")); };
}

void TZT_091_EXE::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  // One blank row is the start state that addRow() expects: the first program fills it and later
  // ones are appended. Spontaneous show events have already returned, so restoring a minimized
  // window does not reload the list over unsaved edits.
  grdApps->setRowCount(1);
  grdApps->setItem(0, 0, new QTableWidgetItem());
  grdApps->setItem(0, 1, new QTableWidgetItem());
  for (const ZtApp& a : loadAppList(devCfg ? devCfg() : std::string()).apps) addRow(a);
  tmrRows->start();
}

void TZT_091_EXE::addRow(const ZtApp& a) {
  int r = grdApps->rowCount() - 1;
  // A row counts as filled when either cell has text, so a half-typed last row is kept and the
  // program goes below it. With two filled rows r goes from 1 to 2; with a single blank row it
  // stays 0.
  const bool lastFilled = !grdApps->item(r, 0)->text().isEmpty() || !grdApps->item(r, 1)->text().isEmpty();
  if (lastFilled) {
    grdApps->insertRow(++r);
    grdApps->setItem(r, 0, new QTableWidgetItem());
    grdApps->setItem(r, 1, new QTableWidgetItem());
  }
  grdApps->item(r, 0)->setText(QString::fromStdString(a.name));
  grdApps->item(r, 1)->setText(QString::fromStdString(a.path));
}

std::vector<ZtApp> TZT_091_EXE::rows() const {
  std::vector<ZtApp> out;
  for (int r = 0; r < grdApps->rowCount(); ++r) {
    auto text = [&](int c) { return grdApps->item(r, c) ? grdApps->item(r, c)->text().toStdString() : std::string(); };
    out.push_back(ZtApp{text(0), text(1)});
  }
  return out;
}

void TZT_091_EXE::btnAddClick() {
  const QString path = chooseProgram ? chooseProgram() : QString();
  if (path.isEmpty()) return;
  addRow(ZtApp{appNameFromPath(path.toStdString()), path.toStdString()});
}

void TZT_091_EXE::btnDeleteClick() {
  const int r = grdApps->currentRow();
  if (r < 0) return;
  // The only row is blanked instead of removed, because addRow() and showEvent() need row 0 and
  // its items.
  if (grdApps->rowCount() == 1) {
    grdApps->item(0, 0)->setText(QString());
    grdApps->item(0, 1)->setText(QString());
    return;
  }
  grdApps->removeRow(r);
}

void TZT_091_EXE::dropEmptyRows() {
  // Going from the bottom up keeps the indices still to be visited valid after a removal. Row 0 is
  // left out, and so is the current row, which the user may be about to fill.
  for (int r = grdApps->rowCount() - 1; r >= 1; --r)
    if (grdApps->item(r, 0)->text().isEmpty() && grdApps->item(r, 1)->text().isEmpty() && grdApps->currentRow() != r)
      grdApps->removeRow(r);
}

void TZT_091_EXE::btnSaveClick() {
  const std::vector<ZtApp> all = rows();
  if (const int bad = firstIncompleteRow(all); bad >= 0) {
    // The cursor goes to the cell to be filled: column 0 if the name is empty, otherwise the path
    // in column 1.
    grdApps->setCurrentCell(bad, all[std::size_t(bad)].name.empty() ? 0 : 1);
    messages().error(nullptr, QString(), QStringLiteral("В таблице обнаружено незаполненное поле!"));
    return;
  }
  std::vector<ZtApp> list;
  // A blank first name that got past the check above stands for an empty table, so an empty list
  // is saved rather than one blank entry.
  if (!all.empty() && !all[0].name.empty()) list = all;
  if (!saveAppList(devCfg ? devCfg() : std::string(), list)) {
    messages().error(this, windowTitle(), QStringLiteral("Ошибка при сохранении конфигурации: ошибка создания файла"));
    return;
  }
  messages().information(this, QStringLiteral("Информация"), QStringLiteral("Таблица успешно сохранена!"));
}

}  // namespace devices::zt
