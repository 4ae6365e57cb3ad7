// The remote file browser: listing, navigation, sorting, the settings panel and saving files to the PC.
#include "netui/TwndNmFs.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/session/fftp_session_services.h"
#include "common/cp1251.h"
#include "net/fftp_listing.h"
#include "platform/qt_text.h"

namespace netui {

namespace {
using platform::fromCp;

// Drives a remote folder browser and file saver over one transfer engine. A navigation or save
// handler sets m_mode (1 entering a folder, 2 saving, 0 idle or refreshing) and calls
// NmFsStartTransfer, which queues jobs whose callbacks fill m_items or write temporary files.
// Incoming packets and a one-second timer both lead to tmr1Timer, which polls the engine's result
// and finishes through transferEnded or the failure branch. The tree is rebuilt from m_items by
// redrawList, and its rows carry indexes into that vector. The mode must be set before the
// transfer starts, because it selects the kind of job.
QString mmss(qint64 s) { return QString::asprintf("%d:%02d", int(s / 60), int(s % 60)); }

// Uses the steady clock, so a change of the PC's date or time during a transfer doesn't disturb
// the elapsed time.
std::uint64_t monotonicMs() {
  using namespace std::chrono;
  return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Folds A-Z only; other bytes, Cyrillic ones included, compare by their code. "ABC" against "abd"
// differs at 'c' < 'd' and gives -1. When one name is a prefix of the other, the shorter comes
// first.
int latinNoCaseCompare(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes above 0x7F sort after the ASCII characters instead of turning
    // negative where char is signed.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Takes seconds since the Unix epoch and shows them in the PC's local time zone; a failed
// conversion gives an empty text.
QString dateText(std::uint32_t t) {
  const std::time_t tt = std::time_t(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return {};
  char buf[32];
  if (!std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &tm)) return {};
  return QString::fromLatin1(buf);
}

}  // namespace

int NmFsCompare(const NmFsItem& a, const NmFsItem& b, int column, int direction) {
  const bool upA = a.dir && a.name == "..", upB = b.dir && b.name == "..";
  // This test and the folder test return before the direction is applied, so ".." and the folders
  // stay on top in a descending sort too.
  if (upA != upB) return upA ? -1 : 1;
  if ((a.dir != 0) != (b.dir != 0)) return a.dir ? -1 : 1;
  int r = 0;
  if (column == 1) {
    // Folders tie at -1 here, so among themselves they keep the order they had, thanks to the
    // stable sort in redrawList.
    const std::int64_t sa = a.dir ? -1 : std::int64_t(a.size), sb = b.dir ? -1 : std::int64_t(b.size);
    r = sa < sb ? -1 : sa > sb ? 1 : 0;
  } else if (column == 2) {
    // Compares text, so the day counts first: "02.03.2024 10:00" comes before "15.01.2024 10:00".
    r = QString::compare(a.dateText, b.dateText);
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
  } else {
    r = latinNoCaseCompare(a.name, b.name);
  }
  // With direction -1, sizes 10 and 20 give r = -1 and a result of 1, which puts the larger file
  // first.
  return r * direction;
}

TwndNmFs::TwndNmFs(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName(QStringLiteral("TwndNmFs"));
  // The engine's datagrams go through the window's binding: the window's close or the profile's ends them.
  m_engine.services = &m_services;
  auto* top = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  top->addLayout(body, 1);

  auto* left = new QVBoxLayout;
  body->addLayout(left, 1);
  auto* pathRow = new QHBoxLayout;
  pnlPath = new QLabel(QStringLiteral(" "));
  pnlPath->setObjectName(QStringLiteral("pnlPath"));
  pnlPath->setFrameShape(QFrame::StyledPanel);
  btn2 = new QPushButton(QStringLiteral("Обновить"));
  btn2->setObjectName(QStringLiteral("btn2"));
  btnSettings = new QPushButton(QStringLiteral(">>"));
  btnSettings->setObjectName(QStringLiteral("btnSettings"));
  pathRow->addWidget(pnlPath, 1);
  pathRow->addWidget(btn2);
  pathRow->addWidget(btnSettings);
  left->addLayout(pathRow);

  lv1 = new QTreeWidget;
  lv1->setObjectName(QStringLiteral("lv1"));
  lv1->setRootIsDecorated(false);
  lv1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  lv1->setHeaderLabels({QStringLiteral("Имя"), QStringLiteral("Размер"), QStringLiteral("Изменен")});
  lv1->setColumnWidth(0, 124);
  lv1->setColumnWidth(1, 128);
  lv1->setColumnWidth(2, 169);
  lv1->header()->setSectionsClickable(true);
  lv1->setContextMenuPolicy(Qt::CustomContextMenu);
  left->addWidget(lv1, 1);

  pnl3 = new QWidget;
  pnl3->setObjectName(QStringLiteral("pnl3"));
  auto* g = new QGridLayout(pnl3);
  // Builds one settings row and returns the box; NmFsStartTransfer reads the values when a
  // transfer starts, so a change doesn't touch one already running.
  auto spin = [&](const char* ud, const char* ed, int lo, int hi, const QString& label, int row) {
    auto* s = new QSpinBox;
    s->setObjectName(QString::fromLatin1(ud));
    s->setRange(lo, hi);
    // The up-down's edit only shows its position.
    s->findChild<QLineEdit*>()->setObjectName(QString::fromLatin1(ed));
    s->findChild<QLineEdit*>()->setReadOnly(true);
    g->addWidget(new QLabel(label), row, 0);
    g->addWidget(s, row, 1);
    return s;
  };
  udNumFlow = spin("udNumFlow", "edtNumFlow", 1, 4, QStringLiteral("Количество потоков:"), 0);
  udTout = spin("udTout", "edtTout", 1, 99, QStringLiteral("Время ожидания:"), 1);
  udRetry = spin("udRetry", "edtRetry", 1, 99, QStringLiteral("Количество повторов:"), 2);
  chkKeepOpen = new QCheckBox(QStringLiteral("Держать файлы открытыми:"));
  chkKeepOpen->setObjectName(QStringLiteral("chkKeepOpen"));
  g->addWidget(chkKeepOpen, 3, 0, 1, 2);
  btn3 = new QPushButton(QStringLiteral("Восстановить"));
  btn3->setObjectName(QStringLiteral("btn3"));
  g->addWidget(btn3, 4, 0, 1, 2);
  g->setRowStretch(5, 1);
  body->addWidget(pnl3);

  pnlProgress = new QWidget;
  pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
  auto* pg = new QGridLayout(pnlProgress);
  cgOpProgress = new QProgressBar;
  cgOpProgress->setObjectName(QStringLiteral("cgOpProgress"));
  pg->addWidget(cgOpProgress, 0, 0, 1, 6);
  // The caption goes to col and the value to col + 1, so columns 0, 2 and 4 fill the six columns
  // that the progress bar spans.
  auto label = [&](const char* name, const QString& caption, int row, int col) {
    auto* l = new QLabel(QStringLiteral("?"));
    l->setObjectName(QString::fromLatin1(name));
    pg->addWidget(new QLabel(caption), row, col);
    pg->addWidget(l, row, col + 1);
    return l;
  };
  lblTotal = label("lblTotal", QStringLiteral("Всего:"), 1, 0);
  lblElapsed = label("lblElapsed", QStringLiteral("Прошло:"), 1, 2);
  lblLeft = label("lblLeft", QStringLiteral("Осталось:"), 1, 4);
  lblTotalD = label("lblTotalD", QStringLiteral("Всего:"), 2, 0);
  lblDownloaded = label("lblDownloaded", QStringLiteral("Загружено:"), 2, 2);
  lblSpeed = label("lblSpeed", QStringLiteral("Скорость:"), 2, 4);
  btn1 = new QPushButton(QStringLiteral("Отмена"));
  btn1->setObjectName(QStringLiteral("btn1"));
  pg->addWidget(btn1, 3, 5);
  top->addWidget(pnlProgress);
  pnlProgress->hide();

  tmr1 = new QTimer(this);
  tmr1->setObjectName(QStringLiteral("tmr1"));
  tmr1->setInterval(1000);
  pm1 = new QMenu(this);
  pm1->setObjectName(QStringLiteral("pm1"));
  QAction* save = pm1->addAction(QStringLiteral("Сохранить как ..."));
  save->setObjectName(QStringLiteral("mniSaveAs"));

  connect(btn2, &QPushButton::clicked, this, &TwndNmFs::btn2Click);
  connect(btn1, &QPushButton::clicked, this, &TwndNmFs::btn1Click);
  connect(btn3, &QPushButton::clicked, this, &TwndNmFs::btn3Click);
  connect(btnSettings, &QPushButton::clicked, this, &TwndNmFs::btnSettingsClick);
  // clicked fires for user action only, not for setChecked, so neither btn3Click nor the handler's
  // own unchecking asks the question again.
  connect(chkKeepOpen, &QCheckBox::clicked, this, &TwndNmFs::chkKeepOpenClick);
  connect(tmr1, &QTimer::timeout, this, &TwndNmFs::tmr1Timer);
  connect(save, &QAction::triggered, this, &TwndNmFs::mniSaveAsClick);
  connect(lv1, &QTreeWidget::itemDoubleClicked, this, [this] { lv1DblClick(); });
  connect(lv1->header(), &QHeaderView::sectionClicked, this, &TwndNmFs::lv1ColumnClick);
  connect(lv1, &QWidget::customContextMenuRequested, this, &TwndNmFs::showListMenu);

  showError = [this](const QString& caption, const QString& text) {
    QMessageBox::critical(this, caption, text);
  };
  showInfo = [this](const QString& caption, const QString& text) {
    QMessageBox::information(this, caption, text);
  };
  askYesNo = [this](const QString& caption, const QString& text) {
    return QMessageBox::question(this, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  chooseFolder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, QStringLiteral("Выберите каталог"), start);
  };
  // Loads the default settings into the controls, which must already exist.
  btn3Click();
  pnl3->hide();
  resize(430, 400);
  // Comes last, so that the widgets and the engine's services are in place before a packet can
  // reach HandlePacket.
  registerForPackets("TwndNmFs");
}

TwndNmFs::~TwndNmFs() {
  // Packets are cut off first, then the engine is stopped, and only then are the temporary files
  // deleted, so no late block is written to a file being removed.
  unregisterForPackets();
  FftpStop(m_engine);
  removeTemporaryFiles();
}

// Starts afresh at the root at each call. Path and entered name are both empty in mode 1, so
// transferEnded builds "" + "" + "\", which matches the folder requested here.
void TwndNmFs::FormShow() {
  m_save.clear();
  m_settingsOpen = false;
  pnl3->hide();
  btnSettings->setText(QStringLiteral(">>"));
  resize(430, height());
  m_engine.log_cb = nullptr;
  m_path.clear();
  pnlPath->setText(QStringLiteral(" "));
  m_mode = 1;
  m_entered.clear();
  m_sortColumn = 0;
  m_sortDirection = 1;
  NmFsStartTransfer("\\");
}

void TwndNmFs::hideEvent(QHideEvent* event) {
  app::TNetDevice::hideEvent(event);
  // A spontaneous hide comes from the window system, for example on minimizing; the transfer goes
  // on in that case.
  if (event->spontaneous()) return;
  // FormClose: the transfer ends with the window, and no partial file stays behind.
  FftpStop(m_engine);
  tmr1->stop();
  // Must run before m_save is cleared, since the entries hold the paths to delete.
  removeTemporaryFiles();
  m_save.clear();
  m_items.clear();
  lv1->clear();
  m_mode = 0;
}

// Starts a listing or a save according to m_mode. The path must end with a backslash, because
// "*.*" or the file name is appended directly: "\LOG\" gives "\LOG\*.*".
void TwndNmFs::NmFsStartTransfer(const std::string& path) {
  net::fftp_params_t p;
  p.destination = DeviceAddress();
  p.owner = app::FftpOwner(this);
  p.timeout = std::uint32_t(udTout->value());
  p.retries = std::uint32_t(udRetry->value());
  p.flows = std::uint32_t(udNumFlow->value());
  p.flags = chkKeepOpen->isChecked() ? net::kFftpFlagKeepOpen : 0;
  FftpInit(m_engine, p);
  // No real elapsed time equals -1, so the first tick always refreshes the labels, even at second
  // 0.
  m_lastElapsed = -1;
  cgOpProgress->setValue(0);
  cgOpProgress->show();
  pnlProgress->show();
  // Drops the jobs of the previous transfer before new ones are queued.
  FftpFreeJobs(m_engine);
  m_listingStuck = false;
  // Mode 0 comes here as well: a refresh lists the current folder without changing the mode.
  if (m_mode != 2) {
    FftpAddJob(m_engine, 0, (path + "*.*").c_str(), 0, &TwndNmFs::NmFsParseListing, this, net::kFftpRead);
    m_items.clear();
    lv1->clear();
  } else {
    if (m_save.empty()) return;
    // The job id is the index in m_save. NmFsSaveFileData uses it to find its entry, so the vector
    // must not be reordered while the transfer runs.
    for (std::size_t i = 0; i < m_save.size(); ++i)
      FftpAddJob(m_engine, std::uint32_t(i), (path + m_save[i].name).c_str(), 0, &TwndNmFs::NmFsSaveFileData, this,
                 net::kFftpRead);
  }
  m_startMs = monotonicMs();
  if (FftpStart(m_engine) == 0) {
    tmr1->start();
    // Must come before the tmr1Timer call, which may already finish the transfer and turn the
    // updates on again.
    if (m_mode == 1) lv1->setUpdatesEnabled(false);
    tmr1Timer();
  } else {
    // Another transfer holds the forward list, or nothing could start.
    FftpStop(m_engine);
    pnlProgress->hide();
    if (m_mode == 2) finishSave(false);
    m_mode = 0;
    // After a refused save this shows the folder's rows again; after a refused listing m_items is
    // already empty, and so is the list.
    redrawList();
    showError(QStringLiteral("Ошибка"), QStringLiteral(" Передача не может быть начата "));
  }
}

// Engine callback for listing blocks. It only collects records in m_items; the tree is filled when
// the transfer ends. The return value is the number of bytes the parser took, which can be less
// than size.
std::uint32_t TwndNmFs::NmFsParseListing(void* ctx, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* buf,
                                         std::uint32_t size) {
  auto* w = static_cast<TwndNmFs*>(ctx);
  const net::ListingParse p = net::ParseListingBlock(std::span<const std::uint8_t>(buf, size));
  for (const auto& r : p.records) {
    NmFsItem it;
    it.name = r.name;
    it.dir = r.folder ? 1 : 0;
    it.size = r.size;
    it.time = r.time;
    it.dateText = dateText(r.time);
    w->m_items.push_back(std::move(it));
  }
  if (p.stuck) w->m_listingStuck = true;
  return std::uint32_t(p.taken);
}

// Returns 0 for an unknown id as well as for a zero length; the save callback then leaves the
// rename to finishSave.
std::uint32_t TwndNmFs::jobLength(std::uint32_t id) const {
  for (const auto& j : m_engine.jobs)
    if (j->id == id) return j->length;
  return 0;
}

// Engine callback that writes one block at its own offset into the entry's temporary file. The
// file is opened and closed for each block, so no handle stays open between calls.
std::uint32_t TwndNmFs::NmFsSaveFileData(void* ctx, std::uint32_t, std::uint32_t id, std::uint32_t offset,
                                         std::uint8_t* buf, std::uint32_t size) {
  auto* w = static_cast<TwndNmFs*>(ctx);
  if (id >= w->m_save.size()) return 0;
  SaveEntry& e = w->m_save[id];
  // A completed file has been renamed, so its temporary path no longer exists to be opened.
  if (e.failed || e.complete) return 0;
  // "r+b" keeps the blocks already written but needs an existing file, which mniSaveAsClick
  // creates beforehand.
  std::FILE* f = std::fopen(QFile::encodeName(e.tempPath).constData(), "r+b");
  bool ok = f && std::fseek(f, long(offset), SEEK_SET) == 0 && std::fwrite(buf, 1, size, f) == size;
  // Buffered data may reach the disk only at the close, so a full disk can show up here after a
  // successful fwrite.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    e.failed = true;  // ends this file's job; the save reports it when the transfer ends
    return 0;
  }
  // Keeps the highest end offset, not a sum: offset 4096 with 1024 bytes gives 5120, and a
  // repeated block doesn't raise it.
  e.written = std::max<std::uint64_t>(e.written, std::uint64_t(offset) + size);
  const std::uint32_t length = w->jobLength(id);
  if (length && e.written >= length) {
    // Both paths lie in the same folder, so this is a rename in place and not a copy.
    if (std::rename(QFile::encodeName(e.tempPath).constData(), QFile::encodeName(e.finalPath).constData()) == 0)
      e.complete = true;
    else
      e.failed = true;
  }
  return size;
}

// Needs the transfer stopped and m_save still filled. Files already renamed are kept.
void TwndNmFs::removeTemporaryFiles() {
  for (auto& e : m_save)
    if (!e.complete && !e.tempPath.isEmpty()) QFile::remove(e.tempPath);
}

// Settles every entry and empties m_save. Completed files stay even when success is false: if a
// save of three files is cancelled after the first was renamed, that one remains and the other two
// temporary files are deleted. Without success no box is shown here; the failure paths show their
// own message, and a cancel shows none.
void TwndNmFs::finishSave(bool success) {
  QStringList failed, saved;
  for (auto& e : m_save) {
    if (e.complete) {
      saved << fromCp(e.name);
      continue;
    }
    // Done: every job had its last block; a file the device reported empty never reached the callback.
    if (success && !e.failed &&
        std::rename(QFile::encodeName(e.tempPath).constData(), QFile::encodeName(e.finalPath).constData()) == 0) {
      e.complete = true;
      saved << fromCp(e.name);
      continue;
    }
    if (e.failed) failed << e.finalPath;
    QFile::remove(e.tempPath);
  }
  // Cleared before a box opens. A modal box runs its own event loop, so a packet may lead back
  // here through tmr1Timer; that call then finds no entries and shows nothing.
  m_save.clear();
  if (!success) return;
  if (!failed.isEmpty())
    showError(QStringLiteral("Ошибка"), QStringLiteral(" Ошибка записи файла ") + failed.join(QStringLiteral(", ")));
  else if (!saved.isEmpty())
    showInfo(QStringLiteral("Сохранение"),
             QStringLiteral(" Файлы сохранены в каталог %1: %2 ").arg(m_target, saved.join(QStringLiteral(", "))));
}

// Called by the timer, by NmFsStartTransfer and after each packet, so it must cope with being
// called at any moment.
void TwndNmFs::tmr1Timer() {
  // A refresh runs in mode 0, so the active timer is what marks it as running.
  const bool running = m_mode != 0 || tmr1->isActive();
  if (!running) return;
  cgOpProgress->setMaximum(int(std::min<std::uint32_t>(m_engine.total_bytes, 0x7FFFFFFF)));
  // QProgressBar ignores values outside its range, so the count is capped at the total.
  cgOpProgress->setValue(int(std::min(m_engine.done_bytes, m_engine.total_bytes)));
  if (m_engine.result == net::kFftpDone) {
    // Stopped before any message box opens, since its event loop would keep delivering ticks.
    tmr1->stop();
    cgOpProgress->hide();
    pnlProgress->hide();
    transferEnded();
    return;
  }
  if (m_engine.result == net::kFftpFailed) {
    tmr1->stop();
    cgOpProgress->hide();
    pnlProgress->hide();
    if (m_mode == 2) finishSave(false);
    // Going up through ".." changes m_path before the listing arrives; this puts back the folder
    // that was shown.
    if (m_mode == 1) m_path = m_pathBefore;
    lv1->setUpdatesEnabled(true);
    m_mode = 0;
    redrawList();
    showError(QStringLiteral("Ошибка"), QStringLiteral(" Устройство не отвечает ! "));
    return;
  }
  const qint64 elapsed = qint64((monotonicMs() - m_startMs) / 1000);
  // Packets call this far more often than once a second; the labels change only when the second
  // does.
  if (elapsed == m_lastElapsed) return;
  m_lastElapsed = elapsed;
  lblElapsed->setText(mmss(elapsed));
  const qint64 max = cgOpProgress->maximum(), pos = cgOpProgress->value();
  if (pos >= 1 && elapsed != 0) {
    // Extrapolates from the average rate: 250 of 1000 bytes in 5 s leave 750 * 5 / 250 = 15 s
    // ("0:15") of a total of 20 s. The products are 64-bit to hold large sizes. The condition
    // above keeps both divisors from being zero.
    lblLeft->setText(mmss((max - pos) * elapsed / pos));
    lblTotal->setText(mmss(max * elapsed / pos));
    lblSpeed->setText(QString::number(pos / elapsed) + QStringLiteral(" байт/с"));
    lblTotalD->setText(QString::number(max));
    lblDownloaded->setText(QString::number(pos));
  } else {
    lblTotal->setText(QStringLiteral("?"));
    lblElapsed->setText(QStringLiteral("?"));
    lblLeft->setText(QStringLiteral("?"));
    lblSpeed->setText(QStringLiteral("?"));
    lblDownloaded->setText(QStringLiteral("0"));
    lblTotalD->setText(QString::number(max));
  }
}

// Runs once the engine reports success. The path moves only now, in mode 1: "\" with "LOG" entered
// becomes "\LOG\". A refresh or a save leaves it as it is.
void TwndNmFs::transferEnded() {
  if (m_mode == 1) {
    m_path = m_path + m_entered + "\\";
    pnlPath->setText(QStringLiteral(" ") + fromCp(m_path));
  }
  // Must come before m_mode is reset, which is what tells a save from a listing.
  if (m_mode == 2) finishSave(true);
  m_mode = 0;
  lv1->setUpdatesEnabled(true);
  redrawList();
  if (m_listingStuck)
    showError(QStringLiteral("Ошибка"),
              QStringLiteral(" Запись каталога длиннее блока передачи: список показан не полностью "));
}

// Sorts m_items itself and rebuilds all rows, which also drops the selection. The sort is stable,
// so rows equal in the chosen column keep their previous order.
void TwndNmFs::redrawList() {
  std::stable_sort(m_items.begin(), m_items.end(), [this](const NmFsItem& a, const NmFsItem& b) {
    return NmFsCompare(a, b, m_sortColumn, m_sortDirection) < 0;
  });
  lv1->clear();
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const NmFsItem& it = m_items[i];
    auto* row = new QTreeWidgetItem(lv1);
    row->setText(0, it.dir ? QStringLiteral("[") + fromCp(it.name) + QStringLiteral("]") : fromCp(it.name));
    row->setText(1, it.dir ? QStringLiteral("каталог") : QString::number(it.size));
    row->setText(2, it.dateText);
    // The row's index in the sorted vector, used by the handlers to find the item. It holds until
    // m_items is next sorted or cleared, and each redraw sets it anew.
    row->setData(0, Qt::UserRole, int(i));
  }
}

void TwndNmFs::selectedRows(std::vector<int>& rows) const {
  for (QTreeWidgetItem* it : lv1->selectedItems()) rows.push_back(it->data(0, Qt::UserRole).toInt());
}

// Enters the current folder row; files are ignored. Nothing happens while a transfer runs, since
// starting another would reset the engine's jobs.
void TwndNmFs::lv1DblClick() {
  if (m_mode != 0 || tmr1->isActive()) return;
  QTreeWidgetItem* cur = lv1->currentItem();
  if (!cur) return;
  const int idx = cur->data(0, Qt::UserRole).toInt();
  if (idx < 0 || std::size_t(idx) >= m_items.size() || !m_items[std::size_t(idx)].dir) return;
  const std::string name = m_items[std::size_t(idx)].name;
  m_pathBefore = m_path;
  if (name == "..") {
    auto step = net::ListingParentStep(m_path);
    // With no parent to go to, the path and the list stay as they are.
    if (!step) return;
    // The step is split into a base path and a name, so going up takes the same route as going
    // down: transferEnded joins the two again.
    m_entered = step->name;
    m_path = step->path;
  } else {
    m_entered = name;
  }
  m_mode = 1;
  NmFsStartTransfer(m_path + m_entered + "\\");
}

// Lists the current folder again. The mode stays 0, so the path isn't extended at the end.
void TwndNmFs::btn2Click() {
  if (m_mode != 0 || tmr1->isActive()) return;
  m_pathBefore = m_path;
  NmFsStartTransfer(m_path);
}

void TwndNmFs::btn1Click() {
  // Stopped before finishSave deletes the temporary files that the callback writes to.
  FftpStop(m_engine);
  cgOpProgress->hide();
  pnlProgress->hide();
  tmr1->stop();
  if (m_mode == 2) finishSave(false);
  lv1->setUpdatesEnabled(true);
  // After a cancelled listing this shows the records received so far; after a cancelled save, the
  // whole folder.
  redrawList();
  m_mode = 0;
}

void TwndNmFs::btn3Click() {
  udNumFlow->setValue(2);
  udTout->setValue(4);
  udRetry->setValue(5);
  chkKeepOpen->setChecked(false);
}

void TwndNmFs::btnSettingsClick() {
  m_settingsOpen = !m_settingsOpen;
  pnl3->setVisible(m_settingsOpen);
  btnSettings->setText(m_settingsOpen ? QStringLiteral("<<") : QStringLiteral(">>"));
  resize(m_settingsOpen ? 640 : 430, height());
}

// Asks only when the option is switched on; a "no" takes the check mark off again.
void TwndNmFs::chkKeepOpenClick(bool checked) {
  if (!checked) return;
  if (!askYesNo(QStringLiteral("Внимание"),
                QStringLiteral(" Удержание файлов открытыми во время передачи, может привести к блокированию "
                               "системы!\n Вы уверены? ")))
    chkKeepOpen->setChecked(false);
}

// A second click on the same column reverses the order; another column starts ascending.
void TwndNmFs::lv1ColumnClick(int column) {
  if (column == m_sortColumn) {
    m_sortDirection = -m_sortDirection;
  } else {
    m_sortColumn = column;
    m_sortDirection = 1;
  }
  if (m_mode == 0) redrawList();  // while a transfer runs the rows keep their order
}

void TwndNmFs::showListMenu(const QPoint& pos) {
  if (m_mode != 0 || tmr1->isActive()) return;
  QTreeWidgetItem* it = lv1->itemAt(pos);
  // The menu opens only over a selected row, because saving works on the selection and not on the
  // row under the mouse.
  if (!it || !it->isSelected()) return;
  const int idx = it->data(0, Qt::UserRole).toInt();
  const bool file = idx >= 0 && std::size_t(idx) < m_items.size() && !m_items[std::size_t(idx)].dir;
  pm1->findChild<QAction*>(QStringLiteral("mniSaveAs"))->setVisible(file);
  pm1->popup(lv1->viewport()->mapToGlobal(pos));
}

// Checks the whole selection first, then asks for a folder, creates an empty temporary file for
// each name and starts the save. One unsuitable file stops them all before anything is written.
void TwndNmFs::mniSaveAsClick() {
  if (m_mode != 0 || tmr1->isActive()) return;
  std::vector<int> rows;
  selectedRows(rows);
  if (rows.empty()) return;
  std::vector<std::string> names;
  QStringList refused;
  for (int r : rows) {
    const NmFsItem& it = m_items.at(std::size_t(r));
    if (it.dir) return;  // a folder among the rows: nothing is saved
    // The listed name becomes part of a PC path below, so it is checked before it is used there.
    if (auto why = net::ListedNameProblem(it.name))
      refused << QStringLiteral("\"%1\" (%2)").arg(fromCp(it.name), QString::fromStdString(*why));
    else if (it.size > net::kFftpMaxLength)
      refused << QStringLiteral("\"%1\" (больше 16 МБ)").arg(fromCp(it.name));
    names.push_back(it.name);
  }
  if (!refused.isEmpty()) {
    showError(QStringLiteral("Ошибка"), QStringLiteral(" Файлы не могут быть сохранены: ") +
                                            refused.join(QStringLiteral(", ")));
    return;
  }
  const QString folder = chooseFolder(m_target);
  if (folder.isEmpty()) return;
  m_target = folder;
  m_save.clear();
  for (const std::string& n : names) {
    SaveEntry e;
    e.name = n;
    e.finalPath = folder + QStringLiteral("/") + fromCp(n);
    // "LOG.TXT" is written as ".LOG.TXT.part" next to its final place.
    e.tempPath = folder + QStringLiteral("/.") + fromCp(n) + QStringLiteral(".part");
    QFile f(e.tempPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      // The entry that failed isn't in m_save yet, so this removes the files made for the names
      // before it.
      removeTemporaryFiles();
      m_save.clear();
      showError(QStringLiteral("Ошибка"), QStringLiteral(" Ошибка создания файла: ") + e.finalPath);
      return;
    }
    m_save.push_back(std::move(e));
  }
  m_mode = 2;
  NmFsStartTransfer(m_path);
}

// Hands the packet to the engine, then checks the result at once, so that the end of a transfer
// doesn't wait for the next tick.
void TwndNmFs::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  FftpReceive(m_engine, data, LastPacketLength, port, source);
  tmr1Timer();
}

}  // namespace netui
