/*
 * Edits the configuration of one block as an in-memory image, drawn as a grid of streams by
 * timeslots. Mouse clicks, popup menus, drag and drop, templates and the side dialogs all change
 * that image, after which the grid texts are computed again and repainted. A read dialog fills the
 * image from the device and a write dialog sends a copy built from it, with the block window's
 * polling paused meanwhile; both update a cache file on success. openFor must run first, since it
 * supplies the block, address, name and version that the rest uses.
 */
#include "devices/e1_block/Tfrm_QY51_CONFIG.h"

#include <cstdio>

#include <QCloseEvent>
#include <QDrag>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/profile/profiles.h"
#include "app/session/modal_owner.h"
#include "app/session/window_placement.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/crossconnect/grid_drop.h"
#include "devices/common/device_dialogs.h"
#include "dispatch/windows/TwndSetPhone.h"
#include "devices/e1_block/Tfrm_QY51.h"
#include "devices/e1_block/Tfrm_QY51_GetConf.h"
#include "devices/e1_block/Tfrm_QY51_E1Label.h"
#include "devices/e1_block/Tfrm_QY51_PutConf.h"
#include "devices/e1_block/Tfrm_QY51_RCONF.h"
#include "devices/e1_block/Tfrm_QY51_TCONF.h"
#include "devices/e1_block/Tfrm_QY51_TCONF_LIST.h"
#include "devices/e1_block/qy51_files.h"
#include "devices/e1_block/qy51_grid.h"
#include "devices/e1_block/qy51_transfer.h"
#include "app/session/device_binding.h"

namespace devices::qy51 {

namespace {
const char* kNoAnswer = " Устройство не отвечает ! ";
const QString kQyfFilter = "Файл конфигурации ЧЮ-51 (.qyf) (*.qyf)";
const char* kCellMime = "application/x-linko-qy51-cell";
// Formats one or two integers into a 64-byte buffer; longer text is cut. A format with a single
// number simply ignores the second argument.
QString fmtq(const char* f, int a, int b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b);
  return QString::fromUtf8(buf);
}
}  // namespace

// The cell map and the selection are built on *m_img and work on it directly, as do the read and
// reserve dialogs created below. The image object must therefore stay the same for the editor's
// life: its contents are replaced by assignment, never the pointer.
Tfrm_QY51_CONFIG::Tfrm_QY51_CONFIG(QWidget* parent)
    : app::TNetDevice(parent), m_img(std::make_unique<Qy51ConfigImage>()), m_cellMap(*m_img), m_sel(*m_img) {
  setObjectName("Tfrm_QY51_CONFIG");
  setWindowFlag(Qt::Window);
  setMinimumSize(787, 543);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  menu = new QMenuBar(this);
  l->setMenuBar(menu);
  auto act = [this](QMenu* m, const char* name, const QString& text, auto fn) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, fn);
    return a;
  };
  QMenu* file = menu->addMenu("Файл");
  N7 = act(file, "N7", "Открыть файл конфигурации ...", [this] { N7Click(); });
  N8 = act(file, "N8", "Сохранить файл конфигурации ...", [this] { N8Click(); });
  mniN6 = act(file, "mniN6", "Сохранить конфигурацию в виде таблиц ...", [this] { mniN6Click(); });
  N10 = act(file, "N10", "Выход", [this] { close(); });
  QMenu* dev = menu->addMenu("Устройство");
  mniGetConfig = act(dev, "mniGetConfig", "Считать конфигурацию", [this] { ReadConfigFromDevice(); });
  N6 = act(dev, "N6", "Записать конфигурацию", [this] { N6Click(); });
  // The item needs no handler: its check mark is read at the moment a read or write starts.
  mniAccel = act(dev, "mniAccel", "Ускоренно считать/записать", [] {});
  mniAccel->setCheckable(true);
  mniAccel->setChecked(true);
  QMenu* tpl = menu->addMenu("Шаблоны конфигурации");
  New_conf = act(tpl, "New_conf", "Новая конфигурация", [this] { templateClick(0); });
  mniN11211 = act(tpl, "mniN11211", QString("1Е1 ") + QChar(0x1F) + "--> 2Е1 c CRC", [this] { templateClick(1); });
  mniN1121c1 = act(tpl, "mniN1121c1", QString("1Е1 ") + QChar(0x1F) + "--> 2Е1 c ВСК", [this] { templateClick(2); });
  Ethernet121 = act(tpl, "Ethernet121", "Ethernet -> E1", [this] { templateClick(3); });
  QMenu* conf = menu->addMenu("Конференц-связь");
  act(conf, "mniN8", "Показать список ", [this] { mniN8Click(); });
  act(conf, "mniN7", "Создать новый канал ...", [this] { mniN7Click(); });
  mniConfigReserv = menu->addAction("Настройка резервирования");
  mniConfigReserv->setObjectName("mniConfigReserv");
  mniConfigReserv->setEnabled(false);
  connect(mniConfigReserv, &QAction::triggered, this, [this] { mniConfigReservClick(); });
  mniEthernet = menu->addMenu("Настройка Ethernet");
  mniEthernet->setObjectName("mniEthernet");
  mniFiltEth1 = act(mniEthernet, "mniFiltEth1", "Фильтрация  пакетов Eth1", [this] { mniFiltEthClick(0); });
  mniFiltEth2 = act(mniEthernet, "mniFiltEth2", "Фильтрация  пакетов Eth2", [this] { mniFiltEthClick(1); });
  mniFiltEth1->setCheckable(true);
  mniFiltEth2->setCheckable(true);
  // The check marks are taken from bits 0 and 1 of the settings byte each time the menu opens, so
  // a read, a loaded file or a template that changes the byte needs no extra update here.
  connect(mniEthernet, &QMenu::aboutToShow, this, [this] {
    mniFiltEth1->setChecked(m_img->general.b[102] & 1);
    mniFiltEth2->setChecked(m_img->general.b[102] & 2);
  });

  // Columns 0 and 17 and rows 0 and 33 are the frame with headings. Stream s is column s and
  // timeslot t is row t + 1, so slot 0 sits in row 1 and slot 31 in row 32. The same offset of one
  // recurs wherever rows and slots meet.
  sgE1 = new QTableWidget(kGridRows, kGridCols, this);
  sgE1->setObjectName("sgE1");
  sgE1->horizontalHeader()->hide();
  sgE1->verticalHeader()->hide();
  sgE1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgE1->setFont(QFont("Courier New", 8));
  sgE1->setMouseTracking(true);
  for (int c = 0; c < kGridCols; ++c) sgE1->setColumnWidth(c, c == 0 || c == 17 ? 25 : 45);
  for (int r = 0; r < kGridRows; ++r) sgE1->setRowHeight(r, 15);
  // Every cell gets its item once here; paintCell only changes existing items and skips a cell
  // that has none.
  for (int c = 0; c < kGridCols; ++c)
    for (int r = 0; r < kGridRows; ++r) {
      auto* it = new QTableWidgetItem;
      if (c == 0 || c == 17 || r == 0 || r == 33) {
        QFont f = sgE1->font();
        f.setBold(true);
        it->setFont(f);
        it->setBackground(palette().button());
      }
      sgE1->setItem(r, c, it);
    }
  l->addWidget(sgE1);
  // The table's own selection and dragging are switched off because m_sel keeps the marks and
  // eventFilter starts the drags. Drops arrive at the viewport, which is why both the accept flag
  // and the filter are set there.
  sgE1->setSelectionMode(QAbstractItemView::NoSelection);
  sgE1->setDragEnabled(false);
  sgE1->viewport()->setAcceptDrops(true);
  sgE1->viewport()->installEventFilter(this);
  pmChOptions = new QMenu(this);
  pmChOptions->setObjectName("pmChOptions");
  buildStreamPopup();
  resize(787, 543);

  m_get = new Tfrm_QY51_GetConf(*m_img, this);
  m_put = new Tfrm_QY51_PutConf(this);

  m_tconf = new Tfrm_QY51_TCONF(this);
  m_tconfList = new Tfrm_QY51_TCONF_LIST(this);
  crossconnect::ConferenceSite site;
  site.map = &m_cellMap;
  site.dragSource = sgE1;
  // The conference dialogs speak in streams and slots, the selection in columns and rows, so these
  // callbacks convert by taking one from the row or adding one to the slot.
  site.currentCell = [this] { return crossconnect::ChannelRef{m_sel.curCol, m_sel.curRow - 1}; };
  // Clears the cell's mark and computes the texts anew before painting, since paintCell draws from
  // m_texts and would otherwise show the old connection.
  site.refreshCell = [this](crossconnect::ChannelRef ch) {
    m_sel.setMark(ch.stream, ch.slot + 1, 0);
    m_texts = fillConfigGrid(*m_img, groups());
    paintCell(ch.stream, ch.slot + 1);
  };
  site.moveCurrent = [this](crossconnect::ChannelRef ch) {
    m_sel.curCol = ch.stream;
    m_sel.curRow = ch.slot + 1;
    sgE1->setCurrentCell(ch.slot + 1, ch.stream);
  };
  // Marks every member of the conference as linked, after dropping earlier marks, so only one
  // conference is highlighted at a time.
  site.highlight = [this](int c) {
    m_sel.clearAll();
    for (const auto& m : crossconnect::ConferenceEngine(m_cellMap, 16).allMembers(c))
      m_sel.setMark(m.stream, m.slot + 1, kMarkLinked);
    paintGrid();
  };
  m_tconfList->attachPair(site, m_tconf);
  m_rconf = new Tfrm_QY51_RCONF(this);
  // When the reserve dialog reports a change the whole grid is rebuilt, which also clears the
  // marks.
  m_rconf->attach(m_img.get(), [this] { FillConfigGrid(); });
}

Tfrm_QY51_CONFIG::~Tfrm_QY51_CONFIG() = default;

// Without a block state all four groups, that is 16 streams, are taken as present. The Ethernet
// port count falls back to 0, which hides the Ethernet items, and the version to the word copied
// in openFor.
int Tfrm_QY51_CONFIG::groups() const {
  return m_block && m_block->blockState() ? m_block->blockState()->groups : 4;
}
int Tfrm_QY51_CONFIG::ethPorts() const {
  return m_block && m_block->blockState() ? m_block->blockState()->ethPorts : 0;
}
std::uint16_t Tfrm_QY51_CONFIG::software() const {
  return m_block && m_block->blockState() ? m_block->blockState()->software : SoftwareWord;
}

// An empty result means there is no folder or no block, and both transfers then skip saving the
// cache. DevCfgDir, when set, takes precedence over the profile's folder.
std::string Tfrm_QY51_CONFIG::cachePath() const {
  const std::string dir = DevCfgDir.empty() ? app::profile().ProfileDevCfgDir : DevCfgDir;
  if (dir.empty() || !m_block) return {};
  // Named by the device number like every other file of the folder; a cache that earlier versions kept under
  // the device index is taken over when it is this block's own.
  adoptIndexNamedCacheFile(dir, m_block->DeviceNumber, std::uint16_t(m_block->Tag), DeviceAddress());
  return qy51CacheFilePath(dir, m_block->DeviceNumber);
}

std::array<std::uint8_t, 64> Tfrm_QY51_CONFIG::name64() const {
  std::array<std::uint8_t, 64> n{};
  const std::string cp = common::utf8ToCp1251(DeviceName.toStdString());
  // At most 63 bytes are copied, so the last byte stays zero and ends the text. In CP1251 each
  // character is one byte, so a cut never splits one.
  std::copy_n(cp.begin(), std::min<std::size_t>(cp.size(), 63), n.begin());
  return n;
}

// Polling resumes only while the block window is visible. Its hideEvent stops the timer, and
// restarting it for a window hidden during the transfer would poll with nothing on screen.
void Tfrm_QY51_CONFIG::pausePolling(bool pause) {
  if (!m_block) return;
  if (pause) m_block->pollTimer()->stop();
  else if (m_block->isVisible()) m_block->pollTimer()->start();
}

void Tfrm_QY51_CONFIG::openFor(Tfrm_QY51& block) {
  m_block = &block;
  app::keepAboveOwner(*this, block);
  setDeviceAddress(block.DeviceAddress());
  // Kept above the block's window by a transient parent only: its binding is taken from that window's, so that
  // it closes when the window turns to another block or the profile closes.
  app::bindings().bindChild(this, block.binding());
  DeviceName = block.DeviceName;
  SoftwareWord = block.SoftwareWord;
  // A window already shown gets no new show event, so FormShow is called directly to take over the
  // new block's title, menus and grid. The block, address, name and version are all set above
  // because FormShow reads them.
  if (isVisible()) FormShow();
  else show();
  raise();
  activateWindow();
  // The read on opening runs once the editor is up, not inside its show: closed while it reads (its binding
  // ended), the editor leaves no window of it on the screen.
  if (isVisible()) ReadConfigFromDevice();
}

void Tfrm_QY51_CONFIG::FormShow() {
  mniAccel->setChecked(true);
  // Kind 0 stands in until a state has been received.
  const int kind = m_block && m_block->blockState() ? m_block->blockState()->kind() : 0;
  const char* title = qy51KindIsBoard(kind) ? "Конфигурация платы ЧЮ-51"
                      : qy51KindIsBlock(kind) ? "Конфигурация блока ЧЮ-51" : "Конфигурация ЧЮ-???";
  const auto a = DeviceAddress();
  setWindowTitle(QString("%1 [%2], адрес: [%3.%4.%5.%6]").arg(title, DeviceName).arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
  mniEthernet->menuAction()->setVisible(ethPorts() > 0);
  Ethernet121->setVisible(ethPorts() > 0);
  // The stream label item appears only from software version kLabelVersion on; streamPopup applies
  // the same test again at each opening.
  mniE1Label->setVisible(software() >= kLabelVersion);
  FillConfigGrid();
}

void Tfrm_QY51_CONFIG::closeEvent(QCloseEvent* e) {
  hideConferenceDialogs();
  m_rconf->hide();
  app::TNetDevice::closeEvent(e);
}

void Tfrm_QY51_CONFIG::hideConferenceDialogs() {
  if (m_tconfList) m_tconfList->hideBoth();
}

// Passes a reply to the read dialog with the fixed port 0x2C0F, the one the block is polled on;
// writeReply does the same for the write dialog.
void Tfrm_QY51_CONFIG::readReply(std::span<const std::uint8_t> p, const std::uint8_t* source) {
  m_get->HandlePacket(p.data(), p.size(), 0x2C0F, source);
}
void Tfrm_QY51_CONFIG::writeReply(std::span<const std::uint8_t> p, const std::uint8_t* source) {
  m_put->HandlePacket(p.data(), p.size(), 0x2C0F, source);
}

// Reads the configuration through the modal read dialog and returns its result code. Success
// finishes the image and saves the cache, a cancel restores the snapshot taken before the image
// was prepared, and any other result shows the no-answer message and lets the image settle its
// failed state. Polling is resumed and the grid rebuilt on every outcome.
int Tfrm_QY51_CONFIG::ReadConfigFromDevice() {
  hideConferenceDialogs();
  pausePolling(true);
  // A cancelled read leaves the editor as it was.
  auto before = std::make_unique<Qy51ConfigImage>(*m_img);
  const auto addr = DeviceAddress();
  const bool fast = mniAccel->isChecked();
  const std::string path = cachePath();
  // Address, path and the fast flag are taken once, before the dialog runs, so the cache is later
  // saved for the device that was actually asked.
  beginDeviceRead(*m_img, fast, path, addr, name64());
  m_get->DeviceAddress = addr;
  m_get->SoftwareVersion = software();
  int r;
  {
    // The read ends with the editor (closed while it reads: cancelled, the editor as it was).
    const app::EndsWithOwner ends(*m_get, *this);
    r = m_get->run(fast);
  }
  if (r == kResultDone) {
    m_img->finishRead();
    if (!path.empty()) SaveCacheFile(path, *m_img, addr, name64());
  } else if (r == kResultReadCancelled) {
    *m_img = *before;
  } else {
    showMessage(this, QMessageBox::Critical, "Ошибка", kNoAnswer);
    m_img->failedRead();
  }
  pausePolling(false);
  FillConfigGrid();
  return r;
}

// Sends a separate write image built from the editor's image, the fast flag and the version. Only
// a completed write is committed back to the editor's image and cached. A declined one ends
// without a message; every other result shows the no-answer message.
int Tfrm_QY51_CONFIG::N6Click() {
  hideConferenceDialogs();
  const auto w = std::make_unique<Qy51WriteImage>(m_img->buildWriteImage(mniAccel->isChecked(), software()));
  m_put->DeviceAddress = DeviceAddress();
  m_put->SoftwareVersion = software();
  pausePolling(true);
  int r;
  {
    const app::EndsWithOwner ends(*m_put, *this);
    r = m_put->run(*w);
  }
  if (r == kResultDone) {
    m_img->commitWrite(*w);
    const std::string path = cachePath();
    if (!path.empty()) SaveCacheFile(path, *m_img, DeviceAddress(), name64());
  } else if (r != kResultDeclined) {
    showMessage(this, QMessageBox::Critical, "Ошибка", kNoAnswer);
  }
  pausePolling(false);
  FillConfigGrid();
  return r;
}

// The full refresh, for when the image has been replaced or changed widely: it drops all marks,
// tells the conference list which numbers are taken and updates the reserve menu. Number 3 in use
// puts 3 into inUse[2]; a free number leaves 0 there.
void Tfrm_QY51_CONFIG::FillConfigGrid() {
  m_sel.clearAll();
  m_texts = fillConfigGrid(*m_img, groups());
  for (int c = 1; c <= crossconnect::kConferences; ++c)
    m_tconfList->inUse[std::size_t(c - 1)] = m_texts.conferencesInUse.test(std::size_t(c)) ? std::uint8_t(c) : 0;
  paintGrid();
  mniConfigReserv->setEnabled(m_texts.anyPair);
}

// Repaints while keeping the marks, unlike FillConfigGrid. The group count and texts are brought
// up to date first, because paintCell and the popup menus rely on them.
void Tfrm_QY51_CONFIG::paintGrid() {
  m_sel.setGroups(groups());
  m_texts = fillConfigGrid(*m_img, groups());
  for (int c = 0; c < kGridCols; ++c)
    for (int r = 0; r < kGridRows; ++r) paintCell(c, r);
}

// Draws one cell in layers. The background comes from the selection mark; the text colour is set
// by a chain of tests in which a later match overrides an earlier one, so changing their order
// changes what the user sees.
void Tfrm_QY51_CONFIG::paintCell(int c, int r) {
  QTableWidgetItem* it = sgE1->item(r, c);
  if (!it) return;
  it->setText(QString::fromStdString(m_texts.at(c, r)));
  it->setToolTip(QString::fromStdString(gridHint(*m_img, groups(), c, r)));
  const bool fixed = c == 0 || c == 17 || r == 0 || r == 33;
  const std::uint8_t mark = m_sel.mark(c, r);
  QBrush back = fixed ? palette().button() : palette().base();
  if (mark == kMarkHeader) back = (r == 0 || r == 33) ? QColor(192, 192, 192) : QColor(128, 255, 128);
  else if (mark == kMarkRange || mark == kMarkCtrl) back = QColor(128, 255, 255);
  else if (mark == kMarkLinked) back = QColor(255, 255, 128);
  it->setBackground(back);
  // Frame columns 0 and 17 belong to no stream, so nothing below may index the image with them.
  if (c < 1 || c > 16) return;
  const auto& gb = m_img->general;
  QColor colour = Qt::black;
  bool bold = fixed;
  if (r >= 1 && r <= 32) {
    const int t = r - 1;
    const bool ds = (m_img->dsMask[std::size_t(c - 1)] >> t) & 1;
    if (ds) {
      colour = QColor(0, 128, 0);
      bold = true;
    }
    // A phone placed in the slot, or a bit in phoneMask, gives the same green as the dsMask bit
    // but leaves the text in normal weight.
    if (m_img->slot(c, t).used || ((m_img->phoneMask[std::size_t(c - 1)] >> t) & 1)) colour = QColor(0, 128, 0);
  }
  if (gb.looped(c)) colour = QColor(72, 164, 255);
  if (r >= 1 && r <= 32) {
    const Qy51Cell& cell = m_img->cell(c, r - 1);
    // Bit 15 of the first word is the channel's own loop; it is read that way only when the cell
    // is not in a conference.
    if ((cell[0] & 0x8000) && !cellConference(cell)) colour = QColor(72, 164, 255);
    if (!cellConference(cell) && cellSources(cell) == 1 && !(cell[1] & 0x8000)) {
      // The source is packed as stream minus one in bits 5 to 8 and slot in bits 0 to 4: 0x47
      // gives stream 3, slot 7. The test above leaves out conferences, cells without exactly one
      // source and Ethernet sources, where these bits are not a stream and slot. A looped source
      // colours this cell too.
      const int se = ((cell[1] >> 5) & 15) + 1, st = cell[1] & 31;
      if (gb.looped(se) || (m_img->cell(se, st)[0] & 0x8000)) colour = QColor(72, 164, 255);
    }
  }
  if (gb.isReserve(c)) colour = QColor(0, 128, 0);
  // The reserve colours come last and so win over loops. Bit 0x40 is the same one that makes
  // streamPopup offer the accept item.
  if (gb.isReserve(c) && (gb.reserve(c) & 0x40)) colour = QColor(215, 215, 0);
  it->setForeground(colour);
  QFont f = sgE1->font();
  f.setBold(bold);
  it->setFont(f);
}

QString Tfrm_QY51_CONFIG::fileName(const QString& title, bool save, const QString& filter) {
  // When chooseFile is set it supplies the name and no file dialog opens. An empty name means
  // cancelled to all callers.
  if (chooseFile) return chooseFile(title, save);
  return save ? QFileDialog::getSaveFileName(this, title, QString(), filter)
              : QFileDialog::getOpenFileName(this, title, QString(), filter);
}

void Tfrm_QY51_CONFIG::N8Click() {
  hideConferenceDialogs();
  QString name = fileName(" Сохранение файла конфигурации платы QY-51 ", true, kQyfFilter);
  if (name.isEmpty()) return;
  if (!name.contains('.')) name += ".qyf";
  // The question is asked after the extension is added, since the file dialog could only check the
  // name as typed: "a" may be free while "a.qyf" exists. A name supplied by chooseFile is
  // overwritten without asking.
  if (!chooseFile && common::fileExists(name.toStdString()) &&
      !askQuestion(this, QMessageBox::Warning, " Внимание ! ",
                   QString(" Файл %1\nуже существует, перезаписать ? ").arg(name)))
    return;
  if (!saveQyf(name.toStdString(), *m_img)) {
    showMessage(nullptr, QMessageBox::Critical, " Ошибка создания файла: ", name);
    return;
  }
  showMessage(this, QMessageBox::Information, windowTitle(), " Конфигурация успешно записана в файл ");
}

void Tfrm_QY51_CONFIG::N7Click() {
  hideConferenceDialogs();
  QString name = fileName(" Открытие файла конфигурации платы ЧЮ-51 ", false, kQyfFilter);
  if (name.isEmpty()) return;
  if (!name.contains('.')) name += ".qyf";
  // Each failure has its own message and leaves without rebuilding the grid; only a complete load
  // goes on to FillConfigGrid.
  switch (loadQyf(name.toStdString(), *m_img)) {
    case QyfResult::OpenFailed: showMessage(nullptr, QMessageBox::Critical, " Ошибка открытия файла: ", name); return;
    case QyfResult::ShortRead: showMessage(nullptr, QMessageBox::Critical, " Ошибка чтения файла ", name); return;
    case QyfResult::BadMagic: showMessage(nullptr, QMessageBox::Critical, " Неверный формат файла ", name); return;
    case QyfResult::Ok: break;
  }
  FillConfigGrid();
  showMessage(this, QMessageBox::Information, windowTitle(), " Конфигурация успешно считана из файла ");
}

void Tfrm_QY51_CONFIG::mniN6Click() {
  hideConferenceDialogs();
  QString name = fileName(" Сохранение конфигурации ЧЮ-51 в виде таблиц  ", true,
                          "Таблицы конфигурации ЧЮ-51 (.txt) (*.txt)");
  if (name.isEmpty()) return;
  if (!name.contains('.')) name += ".txt";
  common::writeFileAtomic(name.toStdString(), exportTables(*m_img, groups(), DeviceName.toStdString(), DeviceAddress()));
}

// Templates change only the image in the editor; the device keeps its configuration until it is
// written with N6Click. Kind 0 takes the default branch and clears the image.
void Tfrm_QY51_CONFIG::templateClick(int kind) {
  hideConferenceDialogs();
  switch (kind) {
    case 1: m_img->templatePairs(groups(), true); break;
    case 2: m_img->templatePairs(groups(), false); break;
    case 3: m_img->templateEthernet(ethPorts()); break;
    default: m_img->clearForTemplate(); break;
  }
  FillConfigGrid();
}

void Tfrm_QY51_CONFIG::mniFiltEthClick(int port) {
  // Flips the port's bit, port 0 being bit 0 and port 1 bit 1; other bits of the byte are kept.
  m_img->general.b[102] ^= std::uint8_t(1u << port);
}

// Builds the menu for one timeslot from its present state, or returns null where none applies:
// slot 0, frame cells, streams beyond the installed groups (above 8 with two groups) and reserve
// streams. The items are made anew at each call, because clear() deletes the previous ones.
QMenu* Tfrm_QY51_CONFIG::channelPopup(int col, int row) {
  const int e = col, t = row - 1;
  if (e < 1 || e > std::min(16, 4 * groups()) || t < 1 || t > 31 || m_img->general.isReserve(e)) return nullptr;
  auto& img = *m_img;
  const Qy51Cell& cell = img.cell(e, t);
  const bool conf = cellConference(cell) != 0, ds = (img.dsMask[std::size_t(e - 1)] >> t) & 1;
  const bool phoneE1 = (img.phoneMask[std::size_t(e - 1)] >> t) & 1;
  const bool eth = !conf && cellSources(cell) == 1 && (cell[1] & 0x8000);
  const int vsk = img.general.vsk(e);
  const std::uint8_t mark = m_sel.mark(col, row);
  pmChOptions->clear();
  auto add = [&](const char* name, const QString& text, ChannelAction a) {
    QAction* act = pmChOptions->addAction(text);
    act->setObjectName(name);
    // Stream and slot are captured by value, so the action applies to the cell the menu was built
    // for.
    QObject::connect(act, &QAction::triggered, this, [this, a, e, t] { channelAction(a, e, t); });
    return act;
  };
  QAction* dis = add("mniChDisableA", "Отключить канал", ChannelAction::Disable);
  QAction* loop = add("mniChLoop", "Шлейф канала", ChannelAction::Loop);
  QAction* vskItem = add("mniVSK", "ВСК", ChannelAction::Vsk);
  QAction* split0 = pmChOptions->addSeparator();
  split0->setObjectName("mniSplit0");
  QAction* setDs = add("mniSetDS", "Зарезервировать для ДС", ChannelAction::Ds);
  QAction* setTa = add("mniSetDS_TA", "Использовать под телефон для ДС", ChannelAction::Phone);
  QAction* n11 = pmChOptions->addSeparator();
  n11->setObjectName("N11");
  QAction* eth1 = add("mniETH1", "Ethernet1", ChannelAction::Eth1);
  QAction* eth2 = add("mniETH2", "Ethernet2", ChannelAction::Eth2);
  pmChOptions->addSeparator();
  add("mniKILabel", "Метка КИ...", ChannelAction::Label);
  for (QAction* c : {loop, vskItem, setDs}) c->setCheckable(true);
  setDs->setVisible(false);
  setTa->setVisible(false);
  split0->setVisible(false);
  // Row 17 is timeslot 16, the only slot where this item is offered.
  vskItem->setVisible(row == 17 && !conf && !ds);
  vskItem->setChecked(vsk == 16);
  loop->setVisible(!conf && !ds && t != vsk);
  loop->setChecked(cell[0] & 0x8000);
  // These two items need a slot that is not looped, not in a conference and not the one vsk(e)
  // names. A slot already reserved still gets them, so that its reservation can be taken back.
  if (!(cell[0] & 0x8000) && !conf && t != vsk) {
    setDs->setVisible(true);
    setTa->setVisible(true);
    split0->setVisible(true);
  }
  setDs->setChecked(ds);
  // In channelAction only Disable and Ds work on Ctrl-marked cells; the actions hidden here use a
  // range or a single cell and would ignore the marks.
  if (mark == kMarkCtrl) {
    vskItem->setVisible(false);
    loop->setVisible(false);
    setTa->setVisible(false);
  }
  if (mark == kMarkRange) setTa->setVisible(false);
  // Must follow the rules above, since it overrides them: a slot that carries a phone's E1 channel
  // is changed through that phone, not here.
  if (phoneE1) {
    for (QAction* a : {vskItem, loop, setTa, setDs, dis}) a->setVisible(false);
  }
  // Each Ethernet port is carried by one stream only.
  auto portElsewhere = [&](int port) {
    // Only other streams are searched, so a port may fill several slots of the stream that already
    // carries it. An Ethernet source is the word 0x8000 plus the port number, 0x8001 for the
    // second port.
    for (int s = 1; s <= 16; ++s)
      for (int k = 1; k < 32 && s != e; ++k) {
        const Qy51Cell& c = img.cell(s, k);
        if (!cellConference(c) && cellSources(c) == 1 && c[1] == (0x8000 | port)) return true;
      }
    return false;
  };
  // An empty text is the sign of a free cell, so m_texts must be current here; the right-click
  // code repaints the grid just before building this menu.
  const bool freeCell = m_texts.at(col, row).empty() && mark != kMarkCtrl;
  eth1->setVisible(freeCell && ethPorts() >= 1 && !portElsewhere(0));
  eth2->setVisible(freeCell && ethPorts() >= 2 && !portElsewhere(1));
  n11->setVisible(eth1->isVisible() || eth2->isVisible());
  if (eth) loop->setVisible(false);
  return pmChOptions;
}

void Tfrm_QY51_CONFIG::channelAction(ChannelAction a, int e, int t) {
  auto& img = *m_img;
  // If the action's cell is no longer the current one, it becomes current, and a range that does
  // not contain it is dropped. Otherwise the action would change cells the user did not click.
  if (m_sel.curCol != e || m_sel.curRow != t + 1) {
    m_sel.curCol = e;
    m_sel.curRow = t + 1;
    if (!m_sel.range.contains(e, t + 1)) m_sel.range = {};
  }
  // Applies a change to each cell and then clears its mark. The row is turned into a slot here, so
  // the callbacks receive stream and slot.
  auto each = [&](const std::vector<GridCell>& cells, auto fn) {
    for (const auto& [c, r] : cells) {
      fn(c, r - 1);
      m_sel.setMark(c, r, 0);
    }
  };
  switch (a) {
    case ChannelAction::Disable:
      each(m_sel.rangeOrCtrlCells(), [&](int c, int k) {
        m_sel.clearPartnerMark(c, k, false);
        img.disableChannel(c, k);
      });
      // A conference left without members is free, and its editor closes.
      if (m_tconf->isVisible() && crossconnect::ConferenceEngine(m_cellMap, 16).allMembers(m_tconf->Tag).empty())
        m_tconf->hide();
      // Disabling channels can take members out of conferences, so the numbers in use and both
      // conference windows are filled again.
      m_tconfList->rebuildInUse();
      m_tconfList->refillBoth();
      break;
    case ChannelAction::Loop:
      each(m_sel.rangeCells(), [&](int c, int k) {
        m_sel.clearPartnerMark(c, k, false);
        img.toggleChannelLoop(c, k);
      });
      break;
    case ChannelAction::Vsk:
      m_sel.clearPartnerMark(e, t, false);
      img.toggleVsk(e, t);
      m_sel.setMark(e, t + 1, 0);
      break;
    case ChannelAction::Ds: m_sel.reserveDs(m_sel.rangeOrCtrlCells()); break;
    case ChannelAction::Eth1:
    case ChannelAction::Eth2: {
      const int port = a == ChannelAction::Eth1 ? 0 : 1;
      each(m_sel.rangeCells(), [&](int c, int k) {
        // Occupied cells inside the range are skipped, so existing connections survive. The texts
        // date from before the loop, which is enough because each cell is visited for itself.
        if (m_texts.at(c, k + 1).empty()) img.setEthernet(c, k, port);
      });
      break;
    }
    case ChannelAction::Phone: {
      Qy51PhoneSlot& slot = img.slot(e, t);
      // The limit stops only new phones; one that already exists in the slot can still be edited
      // when the table is full.
      if (img.slotCount >= kMaxPhones && !slot.used) {
        showMessage(this, QMessageBox::Critical, windowTitle() + ". Ошибка",
                    QString("Поддерживается не больше %1 телефонных аппаратов").arg(kMaxPhones));
        return;
      }
      if (EditTaPhone(e, t)) m_sel.setMark(e, t + 1, 0);
      break;
    }
    case ChannelAction::Label: {
      // Each stream has 32 labels of 15 bytes, 480 in all. Stream 2, slot 3 starts at 480 + 45 =
      // 525.
      std::uint8_t* field = img.edSlotLabels.data() + std::size_t((e - 1) * 480 + t * 15);
      const auto text = Tfrm_QY51_E1Label::Run(this, fmtq("Метка %d КИ  %d Е1", t, e), int(kSlotLabelLen),
                                               QString::fromStdString(slotLabel(img, e, t)));
      // An empty result means the dialog was cancelled and the old label stays; an entered empty
      // text is still a result and is stored.
      if (text) setLabel(field, kSlotLabelLen, text->toStdString());
      break;
    }
  }
  paintGrid();
}

// Builds the stream menu once. Its actions read m_popupStream when triggered, so streamPopup must
// have set the stream before the menu is shown.
void Tfrm_QY51_CONFIG::buildStreamPopup() {
  pmE1Options = new QMenu(this);
  pmE1Options->setObjectName("pmE1Options");
  auto act = [this](QMenu* m, const char* name, const QString& text, StreamAction a, int n = 0) {
    QAction* x = m->addAction(text);
    x->setObjectName(name);
    QObject::connect(x, &QAction::triggered, this, [this, a, n] { streamAction(a, m_popupStream, n); });
    return x;
  };
  auto sub = [this](QMenu* parent, const char* name, const QString& text) {
    QMenu* m = parent->addMenu(text);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
  };
  mniE1Label = act(pmE1Options, "mniE1Label", "Метка потока ...", StreamAction::Label);
  mniE1_Loop = act(pmE1Options, "mniE1_Loop", "Шлейф", StreamAction::Loop);
  mniE1_CRC4 = act(pmE1Options, "mniE1_CRC4", "CRC4", StreamAction::Crc4);
  mniE1_Cod = sub(pmE1Options, "mniE1_Cod", "Код");
  mniE1_HDB3 = act(mniE1_Cod, "mniE1_HDB3", "HDB3", StreamAction::Hdb3);
  mniE1_AMI = act(mniE1_Cod, "mniE1_AMI", "AMI", StreamAction::Ami);
  mni1E1_sync = sub(pmE1Options, "mni1E1_sync", "Синхронизация");
  mniSync_In = act(mni1E1_sync, "mniSync_In", "Внутренняя", StreamAction::Sync, 0);
  // Entry n stands for stream n and is kept at index n - 1; number 0 is the separate first item,
  // meaning internal sync, no translation or no reserve in the three submenus.
  for (int n = 1; n <= 16; ++n)
    mniSync[std::size_t(n - 1)] = act(mni1E1_sync, qPrintable(QString("mniSync_%1E1").arg(n)),
                                      QString("%1 Е1").arg(n), StreamAction::Sync, n);
  mniKI0t = sub(pmE1Options, "mniKI0t", "Трансляция КИ0");
  mniKI0_Dis = act(mniKI0t, "mniKI0_Dis", "Выкл", StreamAction::Ki0, 0);
  for (int n = 1; n <= 16; ++n)
    mniKI0[std::size_t(n - 1)] = act(mniKI0t, qPrintable(QString("mniKI0_%1E1").arg(n)), QString("%1 Е1").arg(n),
                                     StreamAction::Ki0, n);
  mniH1 = sub(pmE1Options, "mniH1", "Резерв для...");
  mniRes_Dis = act(mniH1, "mniRes_Dis", "Нет", StreamAction::Reserve, 0);
  for (int n = 1; n <= 16; ++n)
    mniRes[std::size_t(n - 1)] = act(mniH1, qPrintable(QString("mniRes_%1E1").arg(n)), QString("%1 E1").arg(n),
                                     StreamAction::Reserve, n);
  mniResKvit = act(pmE1Options, "mniResKvit", "Принять резервирование", StreamAction::Accept);
  mniResKvit->setVisible(false);
  // Every plain item becomes checkable except the label and accept commands, which carry no state.
  for (QMenu* m : {pmE1Options, mniE1_Cod, mni1E1_sync, mniKI0t, mniH1})
    for (QAction* a : m->actions())
      if (!a->menu() && a != mniE1Label && a != mniResKvit) a->setCheckable(true);
}

// Sets the checks, visibility and enabling of the shared menu for one stream. As the menu is
// reused, each property changed for the previous stream has to be set again here.
QMenu* Tfrm_QY51_CONFIG::streamPopup(int col) {
  const int e = col;
  if (e < 1 || e > std::min(16, 4 * groups())) return nullptr;
  m_popupStream = e;
  const auto& gb = m_img->general;
  mniE1_Loop->setChecked(gb.looped(e));
  mniE1_CRC4->setChecked(gb.crc4On(e));
  mniE1_AMI->setChecked(gb.ami(e));
  mniE1_HDB3->setChecked(!gb.ami(e));
  mniSync_In->setChecked(gb.sync(e) == 0);
  for (int n = 1; n <= 16; ++n) mniSync[std::size_t(n - 1)]->setChecked(gb.sync(e) == n);
  const int ki0 = m_img->ts0[std::size_t(e - 1)];
  mniKI0_Dis->setChecked(ki0 == 0);
  for (int n = 1; n <= 16; ++n) mniKI0[std::size_t(n - 1)]->setChecked(ki0 == n);
  mniH1->menuAction()->setEnabled(true);
  mniH1->menuAction()->setVisible(true);
  mniRes_Dis->setChecked(false);
  for (QAction* a : mniRes) {
    a->setEnabled(true);
    a->setVisible(true);
    a->setChecked(false);
  }
  // A stream that is a reserve, and the stream it stands in for, can't be chosen again. The
  // partner is in the low six bits: a value of 0x42 for stream 5 disables entries 5 and 2.
  for (int j = 1; j <= 16; ++j)
    if (gb.isReserve(j)) {
      mniRes[std::size_t(j - 1)]->setEnabled(false);
      const int w = gb.reserve(j) & 63;
      if (w >= 1 && w <= 16) mniRes[std::size_t(w - 1)]->setEnabled(false);
    }
  if (gb.reserve(e) >= 128) mniH1->menuAction()->setVisible(false);
  const bool reserve = gb.isReserve(e);
  if (reserve) {
    const int w = gb.reserve(e) & 63;
    // The stream's own partner was disabled by the loop above and is enabled again, so the current
    // choice shows as checked and available.
    if (w >= 1 && w <= 16) {
      mniRes[std::size_t(w - 1)]->setChecked(true);
      mniRes[std::size_t(w - 1)]->setEnabled(true);
    }
  } else {
    // Only a stream without connections may be turned into a reserve.
    mniH1->menuAction()->setEnabled(m_img->streamEmpty(e));
    mniRes_Dis->setChecked(true);
  }
  // A reserve stream offers no loop, CRC4, code or sync settings of its own.
  for (QAction* a : {mniE1_Loop, mniE1_CRC4, mniE1_Cod->menuAction(), mni1E1_sync->menuAction()})
    a->setEnabled(!reserve);
  mniRes[std::size_t(e - 1)]->setVisible(false);
  // With five reserves no further one can be made, while an existing reserve keeps its menu so it
  // can be changed or dropped.
  if (m_img->reserveCount() >= 5 && !reserve) mniH1->menuAction()->setEnabled(false);
  mniResKvit->setVisible(gb.reserve(e) & 0x40);
  mniE1Label->setVisible(software() >= kLabelVersion);
  return pmE1Options;
}

void Tfrm_QY51_CONFIG::streamAction(StreamAction a, int e, int n) {
  if (e < 1 || e > 16) return;
  auto& img = *m_img;
  auto& gb = img.general;
  switch (a) {
    case StreamAction::Loop:
      img.toggleStreamLoop(e);
      m_sel.clearAll();
      break;
    case StreamAction::Crc4: img.toggleCrc4(e); break;
    case StreamAction::Hdb3: img.setAmi(e, false); break;
    case StreamAction::Ami: img.setAmi(e, true); break;
    case StreamAction::Sync: gb.sync(e) = std::uint8_t(std::clamp(n, 0, 16)); break;
    case StreamAction::Ki0: img.ts0[std::size_t(e - 1)] = std::uint8_t(std::clamp(n, 0, 16)); break;
    case StreamAction::Reserve:
      if (n == 0) img.dropReserve(e);
      else img.makeReserve(e, n);
      // Making or dropping a reserve may create the first pair or remove the last one, and the
      // paintGrid call at the end does not update this menu item.
      mniConfigReserv->setEnabled(img.anyPair());
      m_sel.clearColumn(e);
      break;
    case StreamAction::Accept:
      img.acceptReserve(e);
      m_sel.clearColumn(e);
      break;
    case StreamAction::Label: {
      std::uint8_t* field = img.edStreamLabels.data() + std::size_t(e - 1) * kStreamLabelLen;
      const auto text = Tfrm_QY51_E1Label::Run(this, fmtq("Метка потока %d Е1", e), int(kStreamLabelLen),
                                               QString::fromStdString(streamLabel(img, e)));
      if (text) setLabel(field, kStreamLabelLen, text->toStdString());
      break;
    }
  }
  paintGrid();
}

// Handles a press and returns true only when a left click on an installed stream may begin a drag.
// Shift and Ctrl are tested before the button, so they extend or mark whichever button was used.
// Row 1, timeslot 0, takes no clicks.
bool Tfrm_QY51_CONFIG::sgE1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, int col, int row,
                                     const QPoint& global) {
  if (m_rconf->isVisible()) m_rconf->hide();
  if (col < 0 || col >= kGridCols || row < 0 || row >= kGridRows || row == 1) return false;
  // The group count must be current before present() is asked below how many streams can be
  // clicked.
  m_sel.setGroups(groups());
  const bool header = row == 0 || row == 33;
  const bool stream = col >= 1 && col <= m_sel.present();
  bool drag = false;
  if (mods & Qt::ShiftModifier) {
    m_sel.shiftClick(col, row);
  } else if (mods & Qt::ControlModifier) {
    m_sel.ctrlClick(col, row);
  } else if (button == Qt::RightButton) {
    if (!stream) return false;
    sgE1->setCurrentCell(row, col);
    QMenu* m = nullptr;
    if (header) {
      m_sel.curCol = col;
      m_sel.curRow = row;
      m = streamPopup(col);
    } else {
      m_sel.rightClickData(col, row);
      // Painting here refreshes m_texts, from which channelPopup decides whether the cell is free.
      paintGrid();
      m = channelPopup(col, row);
    }
    paintGrid();
    // A null point builds the menu without showing it.
    if (m && !global.isNull()) m->popup(global);
    return false;
  } else if (button == Qt::LeftButton && stream) {
    drag = header ? m_sel.leftClickHeader(col) : m_sel.leftClickData(col, row);
    sgE1->setCurrentCell(row, col);
  }
  paintGrid();
  return drag;
}

// The drag source is the selection's current cell, not the grid's: setCurrentCell moves only the
// grid's focus under the mouse. The source cell is repainted when the target is accepted.
bool Tfrm_QY51_CONFIG::sgE1DragOver(int col, int row) {
  if (col >= 0 && col < kGridCols && row >= 0 && row < kGridRows) sgE1->setCurrentCell(row, col);
  const bool ok = m_sel.dragOver(m_sel.curCol, m_sel.curRow, col, row);
  if (ok) paintCell(m_sel.curCol, m_sel.curRow);
  return ok;
}

void Tfrm_QY51_CONFIG::sgE1DragDrop(int col, int row) {
  const auto changed = m_sel.drop(m_sel.curCol, m_sel.curRow, col, row);
  // An empty list means the drop changed nothing, and the repaint is skipped.
  if (!changed.empty()) {
    m_texts = fillConfigGrid(*m_img, groups());
    paintGrid();
  }
}

void Tfrm_QY51_CONFIG::startDrag() {
  // Disarmed before exec(), which runs its own event loop: the button release may never reach the
  // viewport, and a flag left set could start a second drag on the next move.
  m_dragArmed = false;
  auto* drag = new QDrag(sgE1);
  auto* mime = new QMimeData;
  mime->setData(kCellMime, QByteArray::number(m_dragCol) + "," + QByteArray::number(m_dragRow));
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction);
}

bool Tfrm_QY51_CONFIG::eventFilter(QObject* o, QEvent* ev) {
  if (o != sgE1->viewport()) return app::TNetDevice::eventFilter(o, ev);
  // Drag and drop events are offered to the shared grid helper first; it returns a value when it
  // has handled one, and that value becomes the filter's answer.
  if (const auto dropped = crossconnect::gridDropEvent(
          ev, sgE1, [this](int c, int r) { return sgE1DragOver(c, r); }, [this](int c, int r) { sgE1DragDrop(c, r); }))
    return *dropped;
  switch (ev->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(ev);
      const QModelIndex i = sgE1->indexAt(me->position().toPoint());
      m_dragArmed = false;
      if (!i.isValid()) return true;
      if (m_tconfList->isVisible()) m_tconfList->raise();
      if (m_tconf->isVisible()) m_tconf->raise();
      const bool drag = sgE1MouseDown(me->button(), me->modifiers(), i.column(), i.row(),
                                      me->globalPosition().toPoint());
      // Only a plain left press arms a drag, since Shift and Ctrl clicks build a selection. The
      // cell and position are stored for the move that follows.
      if (drag && me->button() == Qt::LeftButton && !(me->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        m_dragArmed = true;
        m_dragCol = i.column();
        m_dragRow = i.row();
        m_pressPos = me->position().toPoint();
      }
      return true;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(ev);
      // The drag starts once the mouse has moved 5 pixels, counted as horizontal plus vertical
      // distance: 3 and 2 start it, 2 and 2 do not. Shorter movements remain a click.
      if (m_dragArmed && (me->buttons() & Qt::LeftButton) &&
          (me->position().toPoint() - m_pressPos).manhattanLength() >= 5)
        startDrag();
      return false;
    }
    // Releases and double clicks are kept from the table, as presses are, so it never applies its
    // own handling over the marks in m_sel.
    case QEvent::MouseButtonRelease: m_dragArmed = false; return true;
    case QEvent::MouseButtonDblClick: return true;
    default: return app::TNetDevice::eventFilter(o, ev);
  }
}

void Tfrm_QY51_CONFIG::mniN8Click() { m_tconfList->openList(); }

void Tfrm_QY51_CONFIG::mniN7Click() { m_tconfList->newChannel(); }

void Tfrm_QY51_CONFIG::mniConfigReservClick() {
  // Hiding first makes show() raise a new show event even when the dialog was already open.
  m_rconf->hide();
  m_rconf->show();
  m_rconf->raise();
}

// Edits a copy of the phone record, so a cancelled dialog leaves the image untouched and returns
// false. The first two bytes are set to the stream and slot being edited.
bool Tfrm_QY51_CONFIG::EditTaPhone(int e, int t) {
  auto& img = *m_img;
  dispatch::engine::DsPhoneRecord rec = img.slot(e, t).rec;
  rec.bytes[0] = std::uint8_t(e);
  rec.bytes[1] = std::uint8_t(t);
  std::vector<dispatch::windows::SetPhoneItem> e1;
  for (int s = 1; s <= 16; ++s) {
    std::uint32_t free = 0;
    // Collects the timeslots a phone may take in each stream, one bit per slot: unconnected,
    // without a dsMask bit, without a phone and not the one vsk(s) names. If only slots 1 and 2
    // qualify, the mask is 0x6. Slot 0 is never offered.
    for (int k = 1; k < 32; ++k)
      if (img.cell(s, k)[0] == 0 && !((img.dsMask[std::size_t(s - 1)] >> k) & 1) && !img.slot(s, k).used &&
          img.general.vsk(s) != k)
        free |= 1u << k;
    char text[16];
    std::snprintf(text, sizeof text, "E1 #%2d", s);
    e1.push_back({text, std::uint32_t(s), free});
  }
  // The old E1 channel is noted before the dialog runs, because the dialog rewrites the record
  // that holds it.
  const bool hadE1 = rec.overE1();
  const int oldStream = rec.e1Stream(), oldSlot = rec.e1Timeslot();
  if (!dispatch::DsEditPhoneSet(this, rec, 0xFFFF, {}, e1)) return false;
  const dispatch::engine::DsPhoneRecord& edited = rec;
  // A phone new to this slot first releases the channel's connection and is counted once. The test
  // has to come before used is set below, or the count would never grow.
  if (!img.slot(e, t).used) {
    img.disableChannel(e, t);
    ++img.slotCount;
  }
  img.slot(e, t).used = 1;
  img.slot(e, t).rec = edited;
  // The old channel's bit is cleared before the new one is set. When the phone keeps its channel
  // both are the same bit, and the reverse order would leave it cleared.
  if (hadE1 && oldStream >= 1 && oldStream <= 16 && oldSlot < 32)
    img.phoneMask[std::size_t(oldStream - 1)] &= ~(1u << oldSlot);
  if (edited.overE1() && edited.e1Stream() >= 1 && edited.e1Stream() <= 16 && edited.e1Timeslot() < 32)
    img.phoneMask[std::size_t(edited.e1Stream() - 1)] |= 1u << edited.e1Timeslot();
  return true;
}

}  // namespace devices::qy51
