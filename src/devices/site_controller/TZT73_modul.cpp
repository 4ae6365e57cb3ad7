// The expansion modules window.
#include "devices/site_controller/TZT73_modul.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_send.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_configs.h"
#include "devices/site_controller/zt_module_runtime.h"
#include "devices/site_controller/zt_module_table.h"
#include "platform/qt_text.h"

namespace devices::zt {

namespace {
using platform::u;


// Builds one module grid with a row for each table entry and the row number in column 0. Every
// cell gets its item here, so fillRow and paintPresence can use item(r, c) without a null check.
QTableWidget* grid(QWidget* parent, const char* name) {
  auto* g = new QTableWidget(int(kModuleEntries), 4, parent);
  g->setObjectName(name);
  g->setHorizontalHeaderLabels({QString(), QStringLiteral("Модуль"), QStringLiteral("Идентификатор"),
                                QStringLiteral("Метка")});
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setContextMenuPolicy(Qt::CustomContextMenu);
  g->setColumnWidth(0, 28);
  // The headers ("Идентификатор") read whole in the font shown.
  for (int c = 1; c < 4; ++c) g->setColumnWidth(c, std::max(g->columnWidth(c), g->horizontalHeader()->sectionSizeHint(c)));
  for (int r = 0; r < int(kModuleEntries); ++r) {
    for (int c = 0; c < 4; ++c) g->setItem(r, c, new QTableWidgetItem());
    g->item(r, 0)->setText(QString::number(r + 1));
  }
  return g;
}

}  // namespace

TZT73_modul::TZT73_modul(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT73_modul");
  setWindowTitle(QStringLiteral("Дополнительные модули"));
  resize(860, 560);
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  lblRegistered = new QLabel(QStringLiteral("Зарегистрированные модули "), this);
  lblRegistered->setObjectName("lblRegistered");
  modulGrid1 = grid(this, "modulGrid1");
  left->addWidget(lblRegistered);
  left->addWidget(modulGrid1);
  auto* right = new QVBoxLayout;
  lblUnregistered = new QLabel(QStringLiteral("Незарегистрированные модули"), this);
  lblUnregistered->setObjectName("lblUnregistered");
  modulGrid2 = grid(this, "modulGrid2");
  right->addWidget(lblUnregistered);
  right->addWidget(modulGrid2);
  auto* buttons = new QVBoxLayout;
  SaveConf = new QPushButton(QStringLiteral("Сохранить"), this);
  SaveConf->setObjectName("SaveConf");
  Deletebtn = new QPushButton(QStringLiteral("Удалить № ???"), this);
  Deletebtn->setObjectName("Deletebtn");
  Transfer = new QPushButton(QStringLiteral("Добавить № ???"), this);
  Transfer->setObjectName("Transfer");
  pnlCellEdit = new QFrame(this);
  pnlCellEdit->setObjectName("pnlCellEdit");
  auto* edit = new QVBoxLayout(pnlCellEdit);
  edit->addWidget(new QLabel(QStringLiteral("Изменение метки:"), pnlCellEdit));
  changeCellEdit = new QLineEdit(pnlCellEdit);
  changeCellEdit->setObjectName("changeCellEdit");
  edit->addWidget(changeCellEdit);
  btnLabelOk = new QPushButton(QStringLiteral("ОК"), pnlCellEdit);
  btnLabelOk->setObjectName("btnLabelOk");
  btnLabelCancel = new QPushButton(QStringLiteral("Отмена"), pnlCellEdit);
  btnLabelCancel->setObjectName("btnLabelCancel");
  edit->addWidget(btnLabelOk);
  edit->addWidget(btnLabelCancel);
  for (QWidget* w : std::initializer_list<QWidget*>{SaveConf, Deletebtn, Transfer, pnlCellEdit}) buttons->addWidget(w);
  buttons->addStretch(1);
  row->addLayout(left, 1);
  row->addLayout(buttons);
  row->addLayout(right, 1);
  lay->addLayout(row, 1);
  SendConfGauge = new QProgressBar(this);
  SendConfGauge->setObjectName("SendConfGauge");
  lay->addWidget(SendConfGauge);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  lay->addWidget(StatusBar);
  Deletebtn->hide();
  Transfer->hide();
  SendConfGauge->hide();

  SaveConfTmr = new QTimer(this);
  SaveConfTmr->setObjectName("SaveConfTmr");
  SaveConfTmr->setInterval(2000);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(2500);
  pmRegistered = new QMenu(this);
  mDelete = pmRegistered->addAction(QStringLiteral("Удалить № ???"));
  mDelete->setObjectName("mDelete");
  pmRegistered->addSeparator();
  mSave = pmRegistered->addAction(QStringLiteral("Сохранить"));
  mSave->setObjectName("mSave");
  pmUnregistered = new QMenu(this);
  mAdd = pmUnregistered->addAction(QStringLiteral("Добавить № ???"));
  mAdd->setObjectName("mAdd");

  connect(SaveConf, &QPushButton::clicked, this, &TZT73_modul::SaveConfClick);
  connect(mSave, &QAction::triggered, this, &TZT73_modul::SaveConfClick);
  connect(Deletebtn, &QPushButton::clicked, this, &TZT73_modul::DeletebtnClick);
  connect(mDelete, &QAction::triggered, this, &TZT73_modul::DeletebtnClick);
  connect(Transfer, &QPushButton::clicked, this, &TZT73_modul::TransferClick);
  connect(mAdd, &QAction::triggered, this, &TZT73_modul::TransferClick);
  connect(btnLabelOk, &QPushButton::clicked, this, &TZT73_modul::LabelOkClick);
  connect(btnLabelCancel, &QPushButton::clicked, pnlCellEdit, &QWidget::hide);
  connect(Timer2, &QTimer::timeout, this, &TZT73_modul::Timer2Timer);
  connect(SaveConfTmr, &QTimer::timeout, this, &TZT73_modul::SaveConfTmrTimer);
  // Grid rows count from 0 and the window's own rows from 1, so grid row 4 is passed on as 5. When
  // the grid has no current cell Qt reports -1, which becomes 0, the value for no row.
  connect(modulGrid1, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) { selectRegistered(r + 1); });
  connect(modulGrid2, &QTableWidget::currentCellChanged, this,
          [this](int r, int, int, int) { selectUnregistered(r + 1); });
  connect(modulGrid1, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { modulGrid1DblClick(r + 1); });
  // A right click first makes the row under the pointer current. That updates m_row1 through
  // currentCellChanged, so the menu action works on the row its text names. Below the last row
  // rowAt gives -1 and the earlier selection stays.
  connect(modulGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    const int r = modulGrid1->rowAt(p.y());
    if (r >= 0) modulGrid1->setCurrentCell(r, 1);
    showMenu(modulGrid1, pmRegistered, mDelete, QStringLiteral("Удалить № "), modulGrid1->viewport()->mapToGlobal(p));
  });
  connect(modulGrid2, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    const int r = modulGrid2->rowAt(p.y());
    if (r >= 0) modulGrid2->setCurrentCell(r, 1);
    showMenu(modulGrid2, pmUnregistered, mAdd, QStringLiteral("Добавить № "), modulGrid2->viewport()->mapToGlobal(p));
  });
  devCfg = [] { return app::profile().ProfileDevCfgDir; };
  time1 = [] { return app::settings().time1; };
  // Held to at least 1 ms: a QTimer with interval 0 would fire on each pass of the event loop, so
  // a setting of 0 gives 1.
  timerStateMs = [] { return std::uint32_t(std::max(app::settings().timerState, 1)); };
}

// Takes from the controller's window what is needed to reach the board and its files. It has to
// run before the window is shown, because FormShow uses devCfg and deviceNumber to load the table
// and tableFromBoard to decide whether it may be written.
void TZT73_modul::prepare(TZT73_MainForm& main) {
  send = main.send;
  m_bound = main.binding();
  devCfg = main.devCfg;
  deviceNumber = main.DeviceNumber;
  // These callbacks can outlive the main window, so they hold a QPointer, which turns null when
  // that window is destroyed. After that fileError does nothing and tableFromBoard answers false.
  QPointer<TZT73_MainForm> owner(&main);
  fileError = [owner](const std::string& file) {
    // errno is read at the moment of the call, so fileError has to be called straight after the
    // failed file operation, before another call can change it.
    if (owner) owner->ZtShowFileError(file, errno);
  };
  tableFromBoard = [owner] { return owner && owner->moduleTableFromBoard; };
}

void TZT73_modul::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show comes from the window system, for example on restoring a minimised window.
  // Running FormShow then would reload the table and lose edits not yet written.
  if (!e->spontaneous()) FormShow();
}

void TZT73_modul::hideEvent(QHideEvent* e) {
  Timer2->stop();
  SaveConfTmr->stop();
  QDialog::hideEvent(e);
}

// ---- grids ------------------------------------------------------------------------------------------------

void TZT73_modul::fillRow(QTableWidget* g, int row, const ZtModuleEntry& e) {
  if (row < 1 || row > int(kModuleEntries)) return;
  // Type 0 marks a free entry. Its three cells are emptied, which also clears a row whose module
  // was removed or moved up.
  const bool used = e.type != 0;
  g->item(row - 1, 1)->setText(used ? u(moduleTypeName(e.type, e.hardware, e.software)) : QString());
  // The identifier is shown as a signed 16-bit number, so 0xFFFF reads as -1. The module file
  // names checked after a write are compared in the same signed form.
  g->item(row - 1, 2)->setText(used ? QString::number(std::int16_t(e.number)) : QString());
  g->item(row - 1, 3)->setText(used ? u(moduleLabelText(e)) : QString());
}

void TZT73_modul::fillGrids() {
  for (int r = 1; r <= int(kModuleEntries); ++r) {
    fillRow(modulGrid1, r, m_table.entry(std::size_t(r - 1)));
    fillRow(modulGrid2, r, m_unregistered[std::size_t(r - 1)]);
  }
  paintPresence();
}

void TZT73_modul::paintPresence() {
  const ZtModuleRuntime& rt = moduleRuntime();
  for (int r = 0; r < int(kModuleEntries); ++r) {
    QTableWidgetItem* it = modulGrid1->item(r, 0);
    const bool absent = m_table.entry(std::size_t(r)).type != 0 && rt.presence[std::size_t(r)] == 0;
    it->setBackground(absent ? QBrush(Qt::red) : QBrush());
    it->setForeground(QBrush(Qt::black));
    it->setData(Qt::UserRole, absent);
  }
}

void TZT73_modul::FormShow() {
  const std::string dir = devCfg ? devCfg() : std::string();
  // The empty directory is tested first, so no path is built from it. After a failed load the
  // table is cleared, so entries from an earlier showing do not remain.
  if (dir.empty() || loadModuleTable(moduleTablePath(dir, deviceNumber), m_table) != 0) {
    m_table.clear();
    m_unregistered = {};
  }
  m_unregistered = moduleRuntime().lastUnregistered;
  // Before the main window has read the controller's table (or while its file is stale) the left grid is not
  // the controller's list: writing it would replace the registered modules with whatever the operator added.
  m_fromBoard = tableFromBoard && tableFromBoard();
  lblRegistered->setText(m_fromBoard ? QStringLiteral("Зарегистрированные модули ")
                                     : QStringLiteral("Зарегистрированные модули (список не прочитан из платы)"));
  fillGrids();
  m_row1 = m_row2 = 0;
  modulGrid1->setCurrentCell(0, 1);
  modulGrid2->setCurrentCell(0, 1);
  // Called directly as well, because setCurrentCell emits no change when that cell is already
  // current, as can happen on a second showing. The buttons, the label and the status line must
  // follow the newly loaded lists.
  selectRegistered(1);
  // The right grid goes last, so its version text is the one left in the status bar, and a
  // Deletebtn shown for row 1 on the left is hidden again.
  selectUnregistered(1);
  SaveConfTmr->setInterval(int(timerStateMs ? timerStateMs() : 200));
  m_reportOnce = true;
  // Grace values from additions that were never written must not reach a later write, so both sets
  // start from zero.
  moduleRuntime().grace = {};
  moduleRuntime().pendingGrace = {};
  m_writer = ZtTableWriter{};
  SendConfGauge->hide();
  // These controls stay disabled until the reply for the last scan block arrives.
  // ZtModulesOnScanReply enables the same set, so the two lists have to be kept alike.
  for (QWidget* w : std::initializer_list<QWidget*>{Deletebtn, Transfer, btnLabelOk, btnLabelCancel, changeCellEdit, SaveConf})
    w->setEnabled(false);
  Timer2->start();
  Timer2Timer();
}

// ---- selection --------------------------------------------------------------------------------------------

void TZT73_modul::selectRegistered(int row) {
  m_row1 = row;
  const ZtModuleEntry e = row >= 1 && row <= int(kModuleEntries) ? m_table.entry(std::size_t(row - 1)) : ZtModuleEntry{};
  if (e.type) {
    changeCellEdit->setText(u(moduleLabelText(e)));
    pnlCellEdit->show();
    Deletebtn->setText(QStringLiteral("Удалить №%1").arg(row));
    Deletebtn->show();
    Transfer->hide();
    StatusBar->showMessage(u(moduleVersionText(e)));
  } else {
    Deletebtn->hide();
    Transfer->hide();
    pnlCellEdit->hide();
    StatusBar->clearMessage();
  }
}

// Works like selectRegistered for the right grid but leaves pnlCellEdit alone, so the label editor
// still belongs to m_row1, the row chosen on the left.
void TZT73_modul::selectUnregistered(int row) {
  m_row2 = row;
  const ZtModuleEntry e = row >= 1 && row <= int(kModuleEntries) ? m_unregistered[std::size_t(row - 1)] : ZtModuleEntry{};
  Deletebtn->hide();
  if (e.type) {
    Transfer->setText(QStringLiteral("Добавить №%1").arg(row));
    Transfer->show();
    StatusBar->showMessage(u(moduleVersionText(e)));
  } else {
    Transfer->hide();
    StatusBar->clearMessage();
  }
}

void TZT73_modul::showMenu(QTableWidget* g, QMenu* m, QAction* a, const QString& word, const QPoint& at) {
  const int row = g->currentRow() + 1;
  const bool holds = row >= 1 && (g == modulGrid1 ? m_table.entry(std::size_t(row - 1)).type
                                                  : m_unregistered[std::size_t(row - 1)].type) != 0;
  a->setText(holds ? word + QString::number(row) : word + QStringLiteral("???"));
  a->setEnabled(holds);
  m->popup(at);
}

// ---- edits ------------------------------------------------------------------------------------------------

void TZT73_modul::LabelOkClick() {
  if (!app::CheckAccessLevel(1)) return;
  if (m_row1 < 1) return;
  const QString text = changeCellEdit->text();
  if (text.size() >= 20) {
    messages().information(this, QStringLiteral("Изменение метки модуля"),
                           QStringLiteral("Длина метки не может быть больше 20 символов"));
    changeCellEdit->setFocus();
    return;
  }
  // The entry is changed as a copy and put back, so its other fields keep their values. The new
  // label exists only in m_table until SaveConfClick sends the table.
  ZtModuleEntry e = m_table.entry(std::size_t(m_row1 - 1));
  if (!e.type) return;
  setFieldText(e.label, common::utf8ToCp1251(text.toStdString()));
  m_table.setEntry(std::size_t(m_row1 - 1), e);
  fillRow(modulGrid1, m_row1, e);
  pnlCellEdit->hide();
}

void TZT73_modul::TransferClick() {
  if (!app::CheckAccessLevel(1)) return;
  if (m_row2 < 1 || m_unregistered[std::size_t(m_row2 - 1)].type == 0) return;
  const ZtModuleEntry e = m_unregistered[std::size_t(m_row2 - 1)];
  for (std::size_t i = 0; i < kModuleEntries; ++i)
    if (m_table.entry(i).type == 0) {
      // The module takes the first free entry, not the row it had on the right: with entries 1 to
      // 3 in use, a module from row 7 becomes entry 4. Its pending grace value is stored at the
      // same index and is taken over only when the table write is done.
      m_table.setEntry(i, e);
      moduleRuntime().pendingGrace[i] = 5;
      break;
    }
  // Taken off the working list whether or not a free entry was found.
  for (std::size_t i = std::size_t(m_row2 - 1); i + 1 < kModuleEntries; ++i) m_unregistered[i] = m_unregistered[i + 1];
  m_unregistered[kModuleEntries - 1] = ZtModuleEntry{};
  Transfer->hide();
  fillGrids();
}

void TZT73_modul::DeletebtnClick() {
  if (!app::CheckAccessLevel(1)) return;
  if (m_row1 < 1 || m_table.entry(std::size_t(m_row1 - 1)).type == 0) return;
  const ZtModuleEntry e = m_table.entry(std::size_t(m_row1 - 1));
  for (ZtModuleEntry& x : m_unregistered)
    if (x.type == 0) {
      x = e;
      break;
    }
  auto& pending = moduleRuntime().pendingGrace;
  // The entries after the removed one move up: removing row 3 puts the old row 4 in its place. The
  // pending grace values move along, since they are matched to modules by index.
  for (std::size_t i = std::size_t(m_row1 - 1); i + 1 < kModuleEntries; ++i) {
    m_table.setEntry(i, m_table.entry(i + 1));
    pending[i] = pending[i + 1];
  }
  m_table.setEntry(kModuleEntries - 1, ZtModuleEntry{});
  pending[kModuleEntries - 1] = 0;
  Deletebtn->hide();
  fillGrids();
  if (m_table.entry(0).type == 0) pnlCellEdit->hide();
}

// ---- scan and presence ------------------------------------------------------------------------------------

void TZT73_modul::Timer2Timer() {
  lblUnregistered->setText(QStringLiteral("Незарегистрированные модули (обновление списка...)"));
  QPalette p = lblUnregistered->palette();
  p.setColor(QPalette::WindowText, Qt::blue);
  lblUnregistered->setPalette(p);
  // One request for each block, all sent in one go. The timer repeats the whole round every 2.5
  // seconds until the reply for the last block stops it.
  for (std::uint8_t i = 0; i < kModuleBlocks; ++i)
    if (send) send(scanRequest(i));
}

void TZT73_modul::ZtModulesOnScanReply(std::span<const std::uint8_t> r) {
  const auto pair = decodeEntryPair(r);
  // A reply that does not decode or names a block outside the list is dropped here, because the
  // block number is used as an index below.
  if (!pair || pair->block >= kModuleBlocks) return;
  for (std::size_t k = 0; k < 2; ++k) {
    // A block carries two neighbouring entries: block 3 fills entries 6 and 7, shown as grid rows
    // 7 and 8.
    const std::size_t at = 2u * pair->block + k;
    m_unregistered[at] = pair->entries[k];
    moduleRuntime().lastUnregistered[at] = pair->entries[k];
    fillRow(modulGrid2, int(at) + 1, pair->entries[k]);
  }
  // The reply for the highest block number ends the scan, whichever blocks came before it: the
  // timer stops and the controls are enabled.
  if (pair->block != kModuleBlocks - 1) return;
  Timer2->stop();
  lblUnregistered->setText(QStringLiteral("Незарегистрированные модули"));
  lblUnregistered->setPalette(palette());
  for (QWidget* w : std::initializer_list<QWidget*>{Deletebtn, Transfer, btnLabelOk, btnLabelCancel, changeCellEdit, SaveConf})
    w->setEnabled(true);
  selectUnregistered(m_row2);
}

// ---- writing the table ------------------------------------------------------------------------------------

void TZT73_modul::SaveConfClick() {
  if (!app::CheckAccessLevel(1)) return;
  if (!m_fromBoard) {
    messages().warning(this, windowTitle(),
                       QStringLiteral("Список зарегистрированных модулей не прочитан из платы.\n"
                                      "Запись не выполнена: откройте окно снова после чтения списка модулей."));
    return;
  }
  SendConfGauge->setRange(0, 17);
  SendConfGauge->setValue(0);
  SendConfGauge->show();
  // start gives the first frame, onReply the following ones as replies arrive, and tick a frame to
  // send again. The writer is started before sending, so even a quick reply finds it running.
  const Frame f = m_writer.start(m_table, time1 ? time1() : 300);
  // The table write goes through the controller window's binding: cut there midway, said.
  devices::declareExchange(m_bound, this, QStringLiteral("Запись списка модулей"),
                           [this] { return SaveConfTmr->isActive() && m_writer.running(); });
  if (send) send(f);
  SaveConfTmr->start();
}

// Takes both the '&' replies and the replies to a table write. An '&' reply only repaints the
// presence column and returns early, so the writer does not take it for an answer to one of its
// frames.
void TZT73_modul::ZtModulesOnTableReply(std::span<const std::uint8_t> r) {
  if (r.size() >= 2 && r[1] == '&') {
    if (isVisible()) paintPresence();
    return;
  }
  if (!m_writer.running()) return;
  const auto next = m_writer.onReply(r);
  SendConfGauge->setValue(m_writer.progress());
  if (next) {
    if (send) send(*next);
    return;
  }
  if (m_writer.result() == ZtExchange::WriteError) {
    endWrite();
    if (m_reportOnce) {
      m_reportOnce = false;
      messages().error(this, windowTitle(), QStringLiteral("Ошибка записи конфигурации"));
    }
    return;
  }
  if (m_writer.result() != ZtExchange::Done) return;
  SaveConfTmr->stop();
  if (m_reportOnce) {
    m_reportOnce = false;
    const std::string dir = devCfg ? devCfg() : std::string();
    // Module files of modules no longer registered go.
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
      int dev = 0, type = 0, number = 0;
      char tail = 0;
      const std::string name = f.path().filename().string();
      // The name has to read as device, type and number: 12_3_7.cfg gives device 12, type 3,
      // number 7 and the tail 'g', which makes four values. Names that do not fit and files of
      // other devices are skipped before anything is removed.
      if (std::sscanf(name.c_str(), "%d_%d_%d.cf%c", &dev, &type, &number, &tail) != 4 || tail != 'g' ||
          dev != deviceNumber)
        continue;
      bool keep = false;
      for (std::size_t i = 0; i < kModuleEntries; ++i) {
        const ZtModuleEntry e = m_table.entry(i);
        // A file stays when some entry of the written table has its type and number. The row plays
        // no part, so a module that moved up keeps its file.
        keep = keep || (e.type == type && std::int16_t(e.number) == number);
      }
      if (!keep) std::filesystem::remove(f.path(), ec);
    }
    // The working lists become the shared ones only now, when the controller has taken the table.
    // An abandoned or failed write leaves the grace values in use as they were.
    moduleRuntime().lastUnregistered = m_unregistered;
    moduleRuntime().grace = moduleRuntime().pendingGrace;
    // Copied before the shared table is replaced, because the written callback is given the old
    // table afterwards.
    ZtModuleTable previous = familyData().moduleTable;
    familyData().moduleTable = m_table;
    // The controller holds the table now; a table file that cannot be written is named in the file error
    // box in place of the success box (the next identifier check then reads the table again).
    bool filed = true;
    if (!dir.empty()) {
      const std::string path = moduleTablePath(dir, deviceNumber);
      filed = saveModuleTable(path, familyData().moduleTable) == 0 &&
              updateModuleTable(dir, deviceNumber, familyData().moduleTable) == 0;
      if (!filed && fileError) fileError(path);
    }
    if (written) written(previous);
    if (filed) messages().information(this, windowTitle(), QStringLiteral("Успешно записано в плату"));
  }
  SendConfGauge->hide();
  close();
}

// Ends a failed or unanswered write. The window stays open and m_table keeps the operator's edits.
void TZT73_modul::endWrite() {
  SaveConfTmr->stop();
  SendConfGauge->hide();
}

void TZT73_modul::SaveConfTmrTimer() {
  // While an answer is awaited, tick may hand back a frame to send again. Once the result is
  // NoAnswer the write is ended and the operator is told.
  const auto again = m_writer.tick();
  if (again && send) send(*again);
  if (m_writer.result() == ZtExchange::NoAnswer) {
    endWrite();
    messages().error(this, windowTitle(), QStringLiteral("Нет ответа от устройства"));
  }
}

// ---- opening a module -------------------------------------------------------------------------------------

void TZT73_modul::modulGrid1DblClick(int row) {
  if (row < 1 || row > int(kModuleEntries)) return;
  const ZtModuleEntry e = m_table.entry(std::size_t(row - 1));
  if (e.type == 0 || moduleRuntime().presence[std::size_t(row - 1)] == 0) return;
  // These four types go on to openModule. Another type is refused with its code in hex, so type 26
  // is reported as 1A.
  if (e.type != kModuleAnalog && e.type != kModuleDiscrete && e.type != kModuleDry && e.type != kModuleSerial) {
    char b[32];
    std::snprintf(b, sizeof b, "Тип модуля: 0х%02X", e.type);
    messages().error(this, windowTitle(),
                     QStringLiteral("Конфигурирование модуля данного типа не поддерживается\r\n") + QString::fromUtf8(b));
    return;
  }
  if (openModule) openModule(e);
}

}  // namespace devices::zt
