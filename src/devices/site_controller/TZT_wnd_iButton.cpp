// The key reader users window.
#include "devices/site_controller/TZT_wnd_iButton.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT_wnd_iBbuttonUser.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

namespace {
// Two semicolons separate the filters, as QFileDialog expects. The text is a narrow UTF-8 string,
// hence fromUtf8() where it is used.
const char* const kTZTWndIButtonFilter = "База пользователей (*.zt_key);;Все файлы (*.*)";
}

TZT_wnd_iButton::TZT_wnd_iButton(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT_wnd_iButton");
  setWindowTitle(QStringLiteral("Настройка считывателя ключа iButton"));
  auto* lay = new QVBoxLayout(this);
  menu = new QMenuBar(this);
  lay->setMenuBar(menu);
  QMenu* file = menu->addMenu(QStringLiteral("Файл"));
  file->setObjectName("mnFile");
  mnOpenConf = file->addAction(QStringLiteral("Открыть конфигурацию..."));
  mnOpenConf->setObjectName("mnOpenConf");
  mnSaveConf = file->addAction(QStringLiteral("Сохранить конфигурацию..."));
  mnSaveConf->setObjectName("mnSaveConf");
  QMenu* device = menu->addMenu(QStringLiteral("Устройство"));
  device->setObjectName("mnDevice");
  mnRecvConf = device->addAction(QStringLiteral("Считать конфигурацию из устройства"));
  mnRecvConf->setObjectName("mnRecvConf");
  mnWriteConf = device->addAction(QStringLiteral("Записать конфигурацию в устройство"));
  mnWriteConf->setObjectName("mnWriteConf");
  iButtonUsers = new QTableWidget(1, 2, this);
  iButtonUsers->setObjectName("iButtonUsers");
  iButtonUsers->setHorizontalHeaderLabels({QStringLiteral(" N"), QStringLiteral(" Пользователь")});
  iButtonUsers->verticalHeader()->hide();
  iButtonUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  iButtonUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
  iButtonUsers->horizontalHeader()->setStretchLastSection(true);
  lay->addWidget(iButtonUsers, 1);
  auto* row = new QHBoxLayout;
  btAdd = new QPushButton(QStringLiteral("Добавить"), this);
  btAdd->setObjectName("btAdd");
  btDelele = new QPushButton(QStringLiteral("Удалить"), this);
  btDelele->setObjectName("btDelele");
  row->addWidget(btAdd);
  row->addWidget(btDelele);
  row->addStretch(1);
  lay->addLayout(row);
  resize(420, 420);

  connect(btAdd, &QPushButton::clicked, this, &TZT_wnd_iButton::btAddClick);
  connect(btDelele, &QPushButton::clicked, this, &TZT_wnd_iButton::btDeleleClick);
  connect(iButtonUsers, &QTableWidget::cellDoubleClicked, this, &TZT_wnd_iButton::iButtonUsersDblClick);
  // Any current row enables the button, even the blank row of an empty list. btDeleleClick()
  // therefore relies on selectedUser() to reject that row.
  connect(iButtonUsers, &QTableWidget::currentCellChanged, this, [this](int r) { btDelele->setEnabled(r >= 0); });
  connect(mnOpenConf, &QAction::triggered, this, &TZT_wnd_iButton::mnOpenConfClick);
  connect(mnSaveConf, &QAction::triggered, this, &TZT_wnd_iButton::mnSaveConfClick);
  connect(mnRecvConf, &QAction::triggered, this, &TZT_wnd_iButton::mnRecvConfClick);
  connect(mnWriteConf, &QAction::triggered, this, &TZT_wnd_iButton::mnWriteConfClick);

  // The default user dialog works on its own copy of the record, and r is overwritten only after
  // OK. A cancelled dialog leaves the caller's record as it was.
  editUser = [this](ZtKeyUserRecord& r, const QString& caption) {
    TZT_wnd_iBbuttonUser dlg(this);
    dlg.setWindowTitle(caption);
    dlg.showRecord(r);
    if (dlg.exec() != QDialog::Accepted) return false;
    r = dlg.result();
    return true;
  };
  openFileName = [this] {
    return QFileDialog::getOpenFileName(this, QString(), QString(), QString::fromUtf8(kTZTWndIButtonFilter));
  };
  // A dialog object is used instead of the static getSaveFileName() because the default suffix has
  // to be set: a typed name "users" comes back as "users.zt_key". An empty string tells the caller
  // that the dialog was cancelled.
  saveFileName = [this] {
    QFileDialog d(this, QString(), QString(), QString::fromUtf8(kTZTWndIButtonFilter));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix("zt_key");
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
  };
}

void TZT_wnd_iButton::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. Going on would clear the unsaved flag while edits are still pending.
  if (e->spontaneous()) return;
  btDelele->setEnabled(false);
  ZtKeyUsersUnsaved = false;
  ZtKeyUsersRefreshGrid();
}

// Rebuilds the grid from the list. Row i shows records[i], and selectedUser() depends on this when
// it returns a row as a record index, so the grid must be refreshed after every change of the list
// and must not be sorted on its own.
void TZT_wnd_iButton::ZtKeyUsersRefreshGrid() {
  const std::size_t n = list ? list->count : 0;
  iButtonUsers->clearContents();
  // One row remains even when the list is empty or null. It has no items, which is how
  // selectedUser() tells it from a user row.
  iButtonUsers->setRowCount(int(std::max<std::size_t>(n, 1)));
  for (std::size_t i = 0; i < n; ++i) {
    iButtonUsers->setItem(int(i), 0, new QTableWidgetItem(QStringLiteral(" %1").arg(i + 1)));
    iButtonUsers->setItem(int(i), 1, new QTableWidgetItem(
                                         " " + QString::fromStdString(common::cp1251ToUtf8(list->records[i].nameText()))));
  }
  iButtonUsers->resizeColumnToContents(0);
}

// Turns the current row into an index into list->records. The row is compared with list->count as
// well as with the grid, so an index from a grid that is longer than the list is refused.
int TZT_wnd_iButton::selectedUser() const {
  const int r = iButtonUsers->currentRow();
  if (!list || r < 0 || r >= int(list->count)) return -1;
  const QTableWidgetItem* it = iButtonUsers->item(r, 0);
  return it && !it->text().isEmpty() ? r : -1;
}

void TZT_wnd_iButton::btAddClick() {
  if (!list) return;
  // The limit is tested before the record at index count is read below, so a full list never gets
  // that far.
  if (list->count >= kKeyUsersMax) {
    messages().information(this, windowTitle(), QStringLiteral("Достигнуто максимальное количество пользователей"));
    return;
  }
  // The new record starts as a copy of the slot just past the last user, so the dialog shows
  // whatever that slot holds. With 3 users this is records[3].
  ZtKeyUserRecord r = list->records[list->count];
  if (!editUser || !editUser(r, QStringLiteral("Добавление пользователя считывателя ключа"))) return;
  // The change goes straight into the list that the window shares through its pointer. Closing the
  // window later without writing to the device doesn't undo it.
  list->add(r);
  ZtKeyUsersRefreshGrid();
  ZtKeyUsersUnsaved = true;
}

void TZT_wnd_iButton::iButtonUsersDblClick() {
  const int i = selectedUser();
  if (i < 0 || !editUser) return;
  // The dialog edits a copy, so cancelling leaves both the list entry and the unsaved flag
  // untouched.
  ZtKeyUserRecord r = list->records[std::size_t(i)];
  if (!editUser(r, QStringLiteral("Редактирование пользователя считывателя ключа"))) return;
  list->edit(std::size_t(i), r);
  ZtKeyUsersUnsaved = true;
  ZtKeyUsersRefreshGrid();
}

void TZT_wnd_iButton::btDeleleClick() {
  const int i = selectedUser();
  if (i < 0) return;
  const QString name = iButtonUsers->item(i, 1) ? iButtonUsers->item(i, 1)->text() : QString();
  // The index was taken before the question and is used after it, so the grid and the list must
  // not change while the question is open.
  if (!messages().question(this, windowTitle(), QStringLiteral("Удалить пользователя %1 ?").arg(name))) return;
  list->remove(std::size_t(i));
  ZtKeyUsersUnsaved = true;
  ZtKeyUsersRefreshGrid();
}

void TZT_wnd_iButton::mnSaveConfClick() {
  // The access level is checked before the file dialog opens, so a user without the right isn't
  // asked for a name.
  if (!list || !app::CheckAccessLevel(1)) return;
  const QString file = saveFileName ? saveFileName() : QString();
  // The signature and CRC are those of a user base file whatever the list held.
  const std::vector<std::uint8_t> bytes = encodeUserBaseFile(*list);
  if (file.isEmpty()) return;
  // A failed write is reported through fileError with the path, if that callback is set. The
  // unsaved flag isn't changed by saving to a file.
  if (!common::writeFileAtomic(file.toStdString(), bytes) && fileError) fileError(file.toStdString());
}

void TZT_wnd_iButton::mnOpenConfClick() {
  if (!list) return;
  const QString file = openFileName ? openFileName() : QString();
  if (file.isEmpty()) return;
  const auto bytes = common::readWholeFile(file.toStdString());
  if (!bytes) {
    messages().error(this, windowTitle(), QStringLiteral("Ошибка открытия файла"));
    return;
  }
  // The file is decoded into a separate result and copied over the list only when there is no
  // error. A damaged or foreign file therefore leaves the current users in place.
  const ZtKeyFileResult r = decodeKeyFile(*bytes);
  if (r.error != ZtKeyFileError::None) {
    messages().error(this, windowTitle(), QString::fromUtf8(keyFileErrorText(r.error)));
    return;
  }
  *list = r.list;
  ZtKeyUsersRefreshGrid();
}

void TZT_wnd_iButton::mnRecvConfClick() {
  // The grid is redrawn only when the callback is set and reports success.
  if (readFromDevice && readFromDevice()) ZtKeyUsersRefreshGrid();
}

void TZT_wnd_iButton::mnWriteConfClick() {
  if (!list || !messages().question(this, windowTitle(), QStringLiteral("Записать конфигурацию считывателя ключа в плату ЦТ ?")))
    return;
  // The CRC has to be brought up to date before the transfer, so that it matches the records as
  // they stand after the edits.
  list->updateCrc();
  if (writeToDevice && writeToDevice()) {
    messages().information(this, windowTitle(), QStringLiteral("Конфигурация успешно записана"));
    // The flag stands for edits not yet written to the device. Apart from opening the window anew,
    // only a successful write clears it, so after a failed write closing still asks.
    ZtKeyUsersUnsaved = false;
  }
}

// True means that the window may close. Without unsaved edits the first operand settles it and no
// question appears.
bool TZT_wnd_iButton::confirmClose() {
  return !ZtKeyUsersUnsaved ||
         messages().question(this, windowTitle(),
                             QStringLiteral("Вы не сохранили конфигурацию. Вы точно хотите закрыть окно ?"));
}

void TZT_wnd_iButton::closeEvent(QCloseEvent* e) {
  if (!confirmClose()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TZT_wnd_iButton::reject() {
  if (confirmClose()) QDialog::reject();
}

}  // namespace devices::zt
