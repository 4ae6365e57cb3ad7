/*
 * Builds and drives the configuration window shared by two families of E1 boards, with four stream
 * grids whose cells are edited by mouse and menu. Edits go through m_edit into the model owned by
 * the link, and the grids repaint from that same model. Incoming packets enter a ring through
 * sinkPut, a timer drains the ring into the link, and the link reports back through the view
 * methods such as setStatus and settingsApplied. openFor points the window at a board, shows it
 * and then starts the reading; the address it sets decides which packets are accepted. A pending
 * write is cut, with a message, when the window moves to another board.
 */
#include "devices/e1_board/LysEditorBase.h"

#include "app/session/device_binding.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/e1_board/LysGrid.h"
#include "devices/e1_board/TLYS_Form2.h"
#include "devices/e1_board/TLYS_FormErr.h"
#include "devices/e1_board/TLYS_Form_Confer.h"
#include "devices/e1_board/lys_files.h"
#include "devices/e1_board/lys_mapper_codec.h"

namespace devices::lys {

namespace {
// Indexed by stream number 0 to 3. drawCell uses it for the cell background and again for the
// small box on a cross-connected cell, where the index is the peer's stream.
const QColor kStreamColour[4] = {QColor(0x65, 0xFF, 0x65), QColor(0xFF, 0x5B, 0x5B), QColor(0x65, 0x8C, 0xFF),
                                 QColor(0xFF, 0xFF, 0x65)};
// Short marks standing for the cell kinds' icons.
const char* kindMark(std::uint8_t kind) {
  // A kind with no mark gives an empty string and not null, so drawCell can test the first
  // character without a null check. The marks are UTF-8 and have to be decoded as such.
  switch (kind) {
    case kLoop: return "↺";
    case kCross: return "⇄";
    case kConference: return "К";
    case kSignalling: return "ВСК";
    case kBlocked: return "✕";
    case kEthernet1: return "Eth1";
    case kEthernet2: return "Eth2";
    case kDataMaster: return "DM";
    case kDataSlave: return "DS";
    default: return "";
  }
}
}  // namespace

// buildCommon has to come before the first scheduleLinkPoll, which dereferences m_linkTimer
// created there. The timer-started callback lets the link wake a window whose poll timer has
// stopped because nothing was due.
LysEditorBase::LysEditorBase(Family family, LysLink& link, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_family(family),
      m_link(link),
      m_edit(link.model(), family) {
  setWindowTitle("Конфигурирование");
  buildCommon();
  m_link.setView(this);
  m_link.setTimerStarted([this] { scheduleLinkPoll(); });
  scheduleLinkPoll();
  m_edit.defaultTemplate();
}

// The link holds a callback that captures this window and a pointer to it as the view. Both are
// withdrawn here so that the link cannot call into a destroyed widget.
LysEditorBase::~LysEditorBase() {
  m_link.setTimerStarted({});
  m_link.setView(nullptr);
}

void LysEditorBase::scheduleLinkPoll() {
  // The link's timers run on its clock; the window wakes when the first of them is due, not on a fixed step
  // (a hidden editor has only the 30 s no-link check running).
  const auto in = m_link.nextDueIn();
  // No link timer is running, so there is nothing to wake for. Polling resumes when the link
  // starts a timer and calls the callback set in the constructor.
  if (!in) {
    m_linkTimer->stop();
    return;
  }
  // The minimum is taken in 64 bits before narrowing to int. When the cap wins, the window merely
  // wakes early, polls and schedules again. Starting a timer that is already active replaces its
  // earlier due time.
  m_linkTimer->start(int(std::min<std::uint64_t>(*in, kLinkPollLongest)));
}

// The initial index is set before the caller connects to the combo, so filling it does not count
// as a change by the operator.
QComboBox* LysEditorBase::combo(const char* name, const QStringList& items, int current, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  c->setCurrentIndex(current);
  return c;
}

QCheckBox* LysEditorBase::check(const char* name, const QString& text, QWidget* parent) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  return c;
}

// Runs once, from the constructor. m_body is left as an empty layout for further controls, such as
// the button made by addConferenceButton.
void LysEditorBase::buildCommon() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(4, 4, 4, 4);
  m_menu = new QMenuBar(this);
  m_menu->setObjectName("MainMenu1");
  top->setMenuBar(m_menu);
  m_noLink = new QLabel("Отсутствует подключение к плате", this);
  m_noLink->setObjectName("Label_no_con");
  m_noLink->setStyleSheet("background-color: red; font-weight: bold");
  m_noLink->setAlignment(Qt::AlignCenter);
  m_noLink->hide();
  top->addWidget(m_noLink);
  auto* grids = new QGridLayout;
  top->addLayout(grids);
  const bool two = m_family == Family::TwoE1;
  // The index, not the caption, identifies a stream: with TwoE1 the grid captioned 2E1 is stream
  // 3, while the two middle grids are the ИКМ-15 streams.
  const QStringList names = two ? QStringList{"1E1", "1ИКМ-15", "2ИКМ-15", "2E1"} : QStringList{"1E1", "2E1", "3E1", "4E1"};
  for (int n = 0; n < 4; ++n) {
    auto* box = new QVBoxLayout;
    auto* label = new QLabel(names[n], this);
    label->setObjectName(QString("E1_%1").arg(n + 1));
    label->setStyleSheet("font-weight: bold");
    box->addWidget(label);
    m_grids[std::size_t(n)] = new LysGrid(this, n, two && (n == 1 || n == 2) ? 2 : 4, this);
    box->addWidget(m_grids[std::size_t(n)]);
    auto* row = new QHBoxLayout;
    // The temporary Latin-1 array lives until the end of the full expression, and combo has handed
    // the name to setObjectName by then. Index 1, "Off", is the starting state;
    // collectStreamControls reads index 0 as true.
    m_crc[std::size_t(n)] = combo(QString("ComboBox%1").arg(n + 1).toLatin1().constData(), {"On", "Off"}, 1, this);
    m_loop[std::size_t(n)] = combo(QString("shl%1").arg(n + 1).toLatin1().constData(), {"On", "Off"}, 1, this);
    m_loop[std::size_t(n)]->setToolTip(QString("Отключение %1Е1").arg(n + 1));
    auto* crcLabel = new QLabel("CRC", this);
    row->addWidget(crcLabel);
    row->addWidget(m_crc[std::size_t(n)]);
    row->addWidget(new QLabel("Шлейф", this));
    row->addWidget(m_loop[std::size_t(n)]);
    if (two && (n == 1 || n == 2)) {
      // Hidden rather than left out, because applyStreamControls and collectStreamControls go
      // through four m_crc pointers without a null check.
      crcLabel->hide();
      m_crc[std::size_t(n)]->hide();
    }
    box->addLayout(row);
    m_streamBox[std::size_t(n)] = box;
    // Two grids to a row: stream 1 lands in row 0, column 1 and stream 2 in row 1, column 0.
    grids->addLayout(box, n / 2, n % 2);
    connect(m_crc[std::size_t(n)], &QComboBox::currentIndexChanged, this, [this] {
      // m_applying marks index changes made by the program, which must not be announced as an
      // edited configuration.
      if (!m_applying) changed();
    });
    connect(m_loop[std::size_t(n)], &QComboBox::currentIndexChanged, this, [this] {
      // Looping a stream can rule it out as a synchronisation source, so the radio buttons are
      // brought up to date before the change is announced.
      if (m_applying) return;
      syncInterlock();
      changed();
    });
  }
  auto* lower = new QHBoxLayout;
  top->addLayout(lower);
  auto* gbSync = new QGroupBox(" Синхронизация ", this);
  gbSync->setObjectName("gbSync");
  auto* sl = new QVBoxLayout(gbSync);
  const char* syncText[6] = {"Внутренняя", "1E1", "2E1", "3E1", "4E1", "Внешняя "};
  // The display order differs from the numbering: the internal source, number 0, is placed last.
  // The number is what collectStreamControls stores in sync: 0 internal, 1 to 4 the streams, 5
  // external.
  for (int i : {1, 2, 3, 4, 5, 0}) {
    m_sync[std::size_t(i)] = new QRadioButton(syncText[i], gbSync);
    m_sync[std::size_t(i)]->setObjectName(QString("RadioButton%1").arg(i));
    sl->addWidget(m_sync[std::size_t(i)]);
    // Qt emits clicked for a click but not for setChecked, so applyStreamControls can select a
    // button without running the interlock.
    connect(m_sync[std::size_t(i)], &QRadioButton::clicked, this, [this] { loopInterlock(); });
  }
  m_sync[0]->setChecked(true);
  lower->addWidget(gbSync);
  m_gbFullDuplex = new QGroupBox(two ? "Полный дуплекс" : " Полный дуплекс ", this);
  m_gbFullDuplex->setObjectName("gbFullDuplex");
  auto* dl = new QVBoxLayout(m_gbFullDuplex);
  m_eth1 = check("CheckBox1", "Ethernet 1", m_gbFullDuplex);
  m_eth2 = check("CheckBox2", "Ethernet 2", m_gbFullDuplex);
  dl->addWidget(m_eth1);
  dl->addWidget(m_eth2);
  lower->addWidget(m_gbFullDuplex);
  m_body = new QVBoxLayout;
  lower->addLayout(m_body);
  m_status = new QStatusBar(this);
  m_status->setObjectName("StatusBar1");
  m_status->setSizeGripEnabled(false);
  top->addWidget(m_status);

  // Menus.
  m_fileMenu = m_menu->addMenu("&Файл");
  auto add = [this](QMenu* m, const char* name, const QString& text, auto fn) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, fn);
    return a;
  };
  add(m_fileMenu, "MOpen", "&Открыть", [this] { MOpenClick(); });
  add(m_fileMenu, "MSave", "&Сохранить...", [this] { MSaveClick(); })->setShortcut(QKeySequence(Qt::Key_F2));
  add(m_fileMenu, "MSave_as", "Сохранить &как...", [this] { MSave_asClick(); });
  add(m_fileMenu, "MPrint", "&Печать", [this] {
    QPrinter printer;
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() != QDialog::Accepted) return;
    QPainter p(&printer);
    const QRect page = p.viewport();
    // One factor for both axes keeps the proportions, and the smaller one makes the whole window
    // fit. A page of 4800 by 6800 and a window of 800 by 600 give 6 and 11.3, so 6 is used.
    const double s = std::min(double(page.width()) / width(), double(page.height()) / height());
    p.scale(s, s);
    render(&p);
  });
  add(m_fileMenu, "MExit", "&Выход", [this] { close(); });
  add(m_menu->addMenu("Плата"), "N5", "Загрузить с платы", [this] { m_link.StartConfigRead(); });
  // Takes the menu just added as the last action of the bar. Another menu inserted between these
  // two lines would receive the write command instead.
  QMenu* board = m_menu->actions().back()->menu();
  add(board, "N6", "Записать в плату", [this] { N6Click(); });
  QMenu* options = m_menu->addMenu("Шаблоны");
  options->setObjectName("MOptions");
  add(options, "N11", "Шаблон &1", [this] {
    // The template changes the model alone, so the conference dialog, if there is one, and the
    // grids have to be refreshed from it afterwards.
    m_edit.defaultTemplate();
    if (m_dialogs.conference) m_dialogs.conference->loadBoxes();
    RepaintGrids();
  });
  m_ethMenu = m_menu->addMenu("Отключить Ethernet");
  m_ethMenu->menuAction()->setObjectName("Ethernet1");
  m_eth11 = add(m_ethMenu, "Eth11", "Eth 1", [this] {
    m_edit.disableEthernet(1);
    RepaintGrids();
  });
  m_eth21 = add(m_ethMenu, "Eth21", "Eth 2", [this] {
    m_edit.disableEthernet(2);
    RepaintGrids();
  });
  QMenu* mode = m_menu->addMenu("Режим");
  mode->menuAction()->setObjectName("N7");
  add(mode, "N10", "Цветной", [this] {
    m_mono = false;
    RepaintGrids();
  });
  add(mode, "N12", "Монохромный", [this] {
    m_mono = true;
    RepaintGrids();
  });

  // The entries act on m_popupStream and m_popupSlot, which gridPressed records before the menu
  // opens; they take no position from the menu itself.
  m_popup = new QMenu(this);
  m_popup->setObjectName("PopupMenu1");
  auto pop = [this](const char* name, const QString& text, auto fn) {
    QAction* a = m_popup->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, fn);
    return a;
  };
  m_N1 = pop("N1", "&Завернуть", [this] {
    m_edit.loop(std::size_t(m_popupStream), std::size_t(m_popupSlot));
    RepaintGrids();
  });
  m_N3 = pop("N3", "&Блокировка", [this] {
    m_edit.block(std::size_t(m_popupStream), std::size_t(m_popupSlot));
    RepaintGrids();
  });
  m_N161 = pop("N161", "ВСК", [this] {
    m_edit.signalling(std::size_t(m_popupStream));
    RepaintGrids();
  });
  m_N161->setVisible(false);
  m_Ethernet11 = pop("Ethernet11", "Ethernet 1", [this] {
    m_edit.ethernet(std::size_t(m_popupStream), std::size_t(m_popupSlot), 1);
    RepaintGrids();
  });
  m_Ethernet21 = pop("Ethernet21", "Ethernet 2", [this] {
    m_edit.ethernet(std::size_t(m_popupStream), std::size_t(m_popupSlot), 2);
    RepaintGrids();
  });

  m_bufTimer = new QTimer(this);
  m_bufTimer->setObjectName("TimerBufGet");
  m_bufTimer->setInterval(10);
  connect(m_bufTimer, &QTimer::timeout, this, [this] { TimerBufGetTimer(); });
  m_linkTimer = new QTimer(this);
  m_linkTimer->setObjectName("linkTimer");
  // Single shot because the interval differs from one wake to the next: each timeout polls the
  // link and then computes the new delay.
  m_linkTimer->setSingleShot(true);
  connect(m_linkTimer, &QTimer::timeout, this, [this] {
    m_link.poll();
    scheduleLinkPoll();
  });
}

app::Addr4 LysEditorBase::sinkAddress() const { return boardAddress(); }

// Copies the address under the lock that openFor holds while replacing it, so a caller gets the
// old address or the new one and not a mixture of their bytes.
common::Addr4 LysEditorBase::boardAddress() const {
  std::lock_guard<std::mutex> g(m_addressLock);
  return m_address;
}

void LysEditorBase::sinkPut(std::uint16_t port, const app::Addr4& source, std::uint16_t length,
                            const std::uint8_t* data) {
  PushPacket(port, source, length, data);
}

// Packets offered while the sink is not shown are dropped and not kept for the next showing. A
// null data pointer yields an empty span whatever the length says.
void LysEditorBase::PushPacket(std::uint16_t port, const common::Addr4& source, std::uint16_t length,
                               const std::uint8_t* data) {
  if (!sinkShown()) return;
  m_ring.PushPacket(port, source, std::span<const std::uint8_t>(data, data ? length : 0));
}

void LysEditorBase::TimerBufGetTimer() {
  std::uint16_t port = 0, length = 0;
  common::Addr4 source{};
  auto buffer = std::make_unique<std::array<std::uint8_t, BoardPacketRing::kSize>>();
  const common::Addr4 mine = boardAddress();
  while (m_ring.PopPacket(port, source, length, *buffer)) {
    // A second check of the source is needed here: packets queued before openFor changed the
    // address may still be in the ring, and they must not be taken for replies of the new board.
    if (source != mine) continue;
    m_link.handleReply(port, std::span<const std::uint8_t>(buffer->data(), length));
  }
}

// Compares against the current address, so it has to run before openFor replaces it; afterwards a
// move to another board would be reported as the same board opened again.
void LysEditorBase::leaveBoard(const common::Addr4& next) {
  endWrite(next == boardAddress() ? QStringLiteral("окно платы открыто заново")
                                  : QStringLiteral("окно открыто для другой платы"));
}

// Names the board from m_name and m_address, so it is to be called while these still describe the
// board being written. The text has no final full stop; endWrite adds one.
QString LysEditorBase::writeCutText(const QString& why) const {
  const common::Addr4 a = boardAddress();
  return QString("Запись конфигурации в плату [%1], адрес: [%2.%3.%4.%5] прервана: %6. Конфигурация "
                 "платы могла быть записана не полностью")
      .arg(QString::fromStdString(m_name))
      .arg(a[0])
      .arg(a[1])
      .arg(a[2])
      .arg(a[3])
      .arg(why);
}

void LysEditorBase::endWrite(const QString& why) {
  // Leaving a board with no write pending, or with the window hidden, is silent and leaves the
  // link's pending requests alone.
  if (!isVisible() || !m_link.writePending()) return;
  // Nothing more of the write is sent: its parts and their repeats would go to the next board, and the same
  // board opened again reads its configuration afresh.
  m_link.ClearPending();
  devices::showMessage(this, QMessageBox::Warning, QStringLiteral("Ошибка"), writeCutText(why) + QStringLiteral("."));
}

// The order matters. On a hidden window show() runs showEvent, which empties the ring and calls
// ClearPending through FormShow; requests started earlier would be lost, so the link watch, board
// information and configuration read come last. A window that is already visible gets no such
// reset from show().
void LysEditorBase::openFor(const common::Addr4& address, const std::string& name, std::uint32_t hw,
                            std::uint32_t sw) {
  // Shown for the same board the write goes on; the opener closes the editor first and ends it there.
  if (address != boardAddress()) leaveBoard(address);
  {
    // The inner block releases the lock before anything else runs. The mutex is not recursive, and
    // boardAddress, used by writeCutText, takes it again.
    std::lock_guard<std::mutex> g(m_addressLock);
    m_address = address;
  }
  // A turn the registry does not announce (its leave step has said the cut and cleared the write first)
  // ends the write on the binding, said in the same words.
  const app::DeviceBinding b = app::bindings().bind(this, {address});
  // Both functions look at the window when they are called, not now. The first uses the same
  // condition as endWrite, so both agree on what counts as a write in progress.
  b.setExchange(
      QStringLiteral("Запись конфигурации в плату"), [this] { return isVisible() && m_link.writePending(); },
      [this](app::BindingEnd why) {
        return writeCutText(why == app::BindingEnd::ProfileClosed ? QStringLiteral("профиль закрыт")
                                                                  : QStringLiteral("окно открыто для другой платы"));
      });
  // Opening the same board again may give a binding equal to the one already armed; the end
  // handler is then not registered a second time.
  if (!(m_armed == b)) {
    m_armed = b;
    b.onEnded(this, [this](app::BindingEnd) { m_link.ClearPending(); });
  }
  m_name = name;
  m_hw = hw;
  m_sw = sw;
  // Keeps the low 16 bits of the hardware code, for example 0x00012345 becomes 0x2345. m_hw holds
  // the full value, and the file and drawing code narrow it in the same way.
  m_edit.setVariantCode(std::uint16_t(hw));
  show();
  raise();
  activateWindow();
  m_status->clearMessage();
  m_link.StartLinkWatch();
  m_link.RequestBoardInfo();
  m_link.StartConfigRead();
}

// The provisional caption stays until showVariantFrame replaces it with the variant's own.
void LysEditorBase::FormShow() {
  m_noLink->hide();
  setWindowTitle("Установление связи с платой ...");
  m_link.ClearPending();
}

// The ring is emptied before the flag is raised; in the opposite order a packet accepted in
// between could be thrown away with the old ones.
void LysEditorBase::showEvent(QShowEvent* e) {
  m_ring.clear();
  m_shown.store(true, std::memory_order_release);
  m_bufTimer->start();
  FormShow();
  QWidget::showEvent(e);
}

// The flag falls before the draining timer stops, so that packets are refused once nobody is left
// to take them out of the ring.
void LysEditorBase::hideEvent(QHideEvent* e) {
  m_shown.store(false, std::memory_order_release);
  m_bufTimer->stop();
  QWidget::hideEvent(e);
}

void LysEditorBase::formClosing() {
  // The error window was opened on the same link by ErrorsClick, so it goes before the link is
  // told that the editor has closed.
  if (m_dialogs.errors && m_dialogs.errors->isVisible()) m_dialogs.errors->close();
  m_link.EditorClosed();
}

void LysEditorBase::closeEvent(QCloseEvent* e) {
  formClosing();
  QWidget::closeEvent(e);
}

QString LysEditorBase::statusText() const { return m_status->currentMessage(); }
void LysEditorBase::setStatus(const std::string& text) { m_status->showMessage(QString::fromStdString(text)); }
void LysEditorBase::setNoLinkShown(bool shown) { m_noLink->setVisible(shown); }
void LysEditorBase::changed() { setStatus("Конфигурация изменена"); }

// Carries the model to the screen: the controls first, then the conference dialog if it exists,
// then the grids. collectControls is the opposite direction.
void LysEditorBase::settingsApplied() {
  applyControls();
  if (m_dialogs.conference) m_dialogs.conference->loadBoxes();
  RepaintGrids();
}

void LysEditorBase::collectControls() { collectWidgets(); }

// Like errorCounters and checksumReceived below, passes a link result to its dialog. Without that
// dialog the value is discarded, not stored for a later opening.
void LysEditorBase::setErrorStatus(const std::string& text) {
  if (m_dialogs.errors) m_dialogs.errors->setStatus(QString::fromStdString(text));
}
void LysEditorBase::errorCounters(const LysErrorCounters& c) {
  if (m_dialogs.errors) m_dialogs.errors->showCounters(c);
}
void LysEditorBase::checksumReceived(std::uint32_t value) {
  if (m_dialogs.checksum) m_dialogs.checksum->showChecksum(value);
}

void LysEditorBase::RepaintGrids() {
  for (auto* g : m_grids) g->update();
}

// Reads the widgets first so that the rule is judged on what is on screen now. Stream n belongs to
// button n + 1, so stream 1 governs m_sync[2], captioned 2E1. The internal and external sources, 0
// and 5, are left untouched.
void LysEditorBase::syncInterlock() {
  collectWidgets();
  for (std::size_t n = 0; n < 4; ++n) {
    m_sync[n + 1]->setEnabled(m_link.model().controls.syncEnabled(n));
    if (m_family == Family::FourE1)
      m_grids[n]->setToolTip(m_link.model().controls.syncEnabled(n) ? QString() : QString("Поток зашлейфован"));
  }
}

// The counterpart of syncInterlock: a choice of synchronisation source decides which loop boxes
// may be used. It runs after a click on a radio button.
void LysEditorBase::loopInterlock() {
  collectWidgets();
  for (std::size_t n = 0; n < 4; ++n) m_loop[n]->setEnabled(m_link.model().controls.loopEnabled(n));
}

void LysEditorBase::gridPressed(LysGrid* g, const QPoint& pos, Qt::MouseButton b) {
  const int slot = g->slotAt(pos);
  if (b == Qt::RightButton) {
    // Slot 0 passes here and gets the menu, whereas a left press on slot 0 is refused below and
    // cannot begin a drag.
    if (slot < 0) return;
    m_popupStream = g->stream();
    m_popupSlot = slot;
    rightClick(g->stream(), slot);
    m_popup->popup(g->mapToGlobal(pos));
    return;
  }
  if (b != Qt::LeftButton || slot <= 0) return;
  m_pressStream = g->stream();
  m_pressSlot = slot;
  // Kept in global coordinates so that the distance in gridMoved does not depend on which grid
  // reports the movement.
  m_pressPos = g->mapToGlobal(pos);
  m_dragging = false;
}

void LysEditorBase::gridMoved(LysGrid* g, const QPoint& pos) {
  const bool overZero = g->slotAt(pos) == 0;
  for (auto* grid : m_grids) grid->setCursor(overZero ? Qt::ForbiddenCursor : Qt::ArrowCursor);
  if (m_pressStream < 0 || m_dragging) return;
  // Horizontal and vertical distances are added: a move of 3 and 2 pixels gives 5 and starts the
  // drag, 3 and 1 gives 4 and is still a click.
  if ((g->mapToGlobal(pos) - m_pressPos).manhattanLength() >= 5) {
    m_dragging = true;
    for (auto* grid : m_grids) grid->setCursor(Qt::DragMoveCursor);
  }
}

void LysEditorBase::gridReleased(LysGrid* g, const QPoint& pos, Qt::MouseButton b) {
  // The gesture is copied and reset before any return, so a release that leads to nothing leaves
  // no half-finished drag behind.
  const int fromStream = m_pressStream, fromSlot = m_pressSlot;
  const bool dragged = m_dragging;
  m_pressStream = m_pressSlot = -1;
  m_dragging = false;
  for (auto* grid : m_grids) grid->setCursor(Qt::ArrowCursor);
  if (b != Qt::LeftButton || fromStream < 0 || !dragged) return;
  const QPoint global = g->mapToGlobal(pos);
  for (auto* target : m_grids) {
    // Qt sends the release to the widget where the button went down, so the grid under the pointer
    // has to be found by mapping the global position into each one. Hidden grids are passed over.
    const QPoint local = target->mapFromGlobal(global);
    const int slot = target->slotAt(local);
    if (slot < 0 || !target->isVisible()) continue;
    // Slot 0 cannot be a target, and gridPressed has already kept it from being a source.
    if (slot == 0) return;
    m_edit.drop(std::size_t(fromStream), std::size_t(fromSlot), std::size_t(target->stream()), std::size_t(slot));
    RepaintGrids();
    if (statusOnDrop()) changed();
    return;
  }
}

// The stream must be 0 to 3, as it indexes the colour table directly. Slot 0 gets its background
// and number and nothing more.
void LysEditorBase::drawCell(QPainter& p, int stream, int slot, const QRect& r) {
  const LysCell& c = m_link.model().image.at(std::size_t(stream), std::size_t(slot));
  p.fillRect(r, m_mono ? QColor(Qt::white) : kStreamColour[stream]);
  QFont f = p.font();
  f.setBold(false);
  p.setFont(f);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(r.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(slot));
  f.setBold(true);
  p.setFont(f);
  if (slot == 0) return;
  const char* mark = kindMark(c.kind);
  if (*mark) p.drawText(r.adjusted(14, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(mark));
  if (c.kind == kCross) {
    const QString n = QString::number(peerSlot(c));
    // Both widths are centred on x + 31: one digit uses 25 plus half of 12, two digits use 22 plus
    // half of 18.
    const QRect box(r.x() + (n.size() > 1 ? 22 : 25), r.y() + 22, n.size() > 1 ? 18 : 12, 15);
    // The colour is that of the stream at the other end, which shows where the connection leads.
    // The mask keeps the index within the four colours.
    p.fillRect(box, m_mono ? QColor(0x7F, 0x7F, 0x7F) : kStreamColour[peerMapper(c) & 3]);
    p.drawText(box, Qt::AlignCenter, n);
  } else if (c.kind == kConference && isGroupVariant(std::uint16_t(m_hw)) && m_family == Family::FourE1) {
    // The stored argument counts from zero and is shown from one, so 0 appears as "1".
    p.drawText(r.adjusted(14, 21, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(c.arg + 1));
  }
  paintExtra(p, stream, slot, r);
}

// The settings are encoded first because the file writers are given the model and not the widgets.
// The family selects the format, and the FourE1 one also takes the hardware code.
bool LysEditorBase::saveFile(const QString& path) {
  m_link.EncodeSettings();
  std::string err;
  const bool ok = m_family == Family::FourE1 ? saveLyt(path.toStdString(), m_link.model(), std::uint16_t(m_hw), &err)
                                             : saveLy62(path.toStdString(), m_link.model(), &err);
  if (!ok) {
    QMessageBox::critical(this, "Сохранить", "Ошибка записи файла.");
    setStatus("Ошибка записи файла");
    return false;
  }
  setStatus("Конфигурация сохранена в файле: " + path.toStdString());
  return true;
}

bool LysEditorBase::openFile(const QString& path) {
  const LysFileResult r = m_family == Family::FourE1 ? loadLyt(path.toStdString(), std::uint16_t(m_hw), m_link.model())
                                                     : loadLy62(path.toStdString(), m_link.model());
  if (r != LysFileResult::Ok) {
    QMessageBox::critical(this, "Открыть", fileResultText(r));
    setStatus("Ошибка чтения файла");
    return false;
  }
  // Reached after a successful load; on failure the settings are not applied and the method
  // returns with the error in the status line.
  m_link.ApplySettings();
  setStatus("Прочитан файл конфигурации: " + path.toStdString());
  return true;
}

void LysEditorBase::MOpenClick() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), m_filter);
  if (!path.isEmpty()) openFile(path);
}

void LysEditorBase::MSave_asClick() {
  QString path = QFileDialog::getSaveFileName(this, QString(), m_fileName, m_filter);
  if (path.isEmpty()) return;
  if (!path.contains('.')) path += "." + m_extension;
  // The name is remembered after a successful write, so a failed attempt leaves MSaveClick
  // pointing at the previous file.
  if (saveFile(path)) m_fileName = path;
}

void LysEditorBase::MSaveClick() {
  // With no remembered name the operator is asked for one; otherwise saving overwrites the
  // remembered file after confirmation.
  if (m_fileName.isEmpty()) {
    MSave_asClick();
    return;
  }
  if (QMessageBox::warning(this, "", "Перезаписать файл ?", QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  saveFile(m_fileName);
}

void LysEditorBase::N6Click() {
  // A refused access check returns before beforeWrite, so nothing is prepared and no write is
  // started.
  if (!app::CheckAccessLevel(1)) return;
  beforeWrite();
  m_link.StartConfigWrite();
}

void LysEditorBase::N19Click() {
  m_link.RequestChecksum();
}

void LysEditorBase::ErrorsClick() {
  if (m_dialogs.errors) m_dialogs.errors->openFor(m_link, std::uint16_t(m_hw), m_name, boardAddress());
}

void LysEditorBase::Button1Click() {
  if (!m_dialogs.conference) return;
  m_dialogs.conference->loadBoxes();
  m_dialogs.conference->fill(m_link.model().image);
}

QPushButton* LysEditorBase::addConferenceButton() {
  auto* conf = new QPushButton("Конференц связь", this);
  conf->setObjectName("Button1");
  connect(conf, &QPushButton::clicked, this, [this] { Button1Click(); });
  m_body->addWidget(conf);
  return conf;
}

QAction* LysEditorBase::addMenuItem(QMenu* m, const char* name, const QString& text, const std::function<void()>& fn) {
  QAction* a = m->addAction(text);
  a->setObjectName(name);
  connect(a, &QAction::triggered, this, fn);
  return a;
}

// Index 0 means "On": a true flag at fLoop1 + 2 selects "On" for stream 2. Setting an index that
// differs emits the change signal, which the handlers ignore while m_applying is set.
void LysEditorBase::applyStreamControls(const LysControls& c) {
  for (std::size_t n = 0; n < 4; ++n) {
    m_crc[n]->setCurrentIndex(c.flag[fCrc1 + n] ? 0 : 1);
    m_loop[n]->setCurrentIndex(c.flag[fLoop1 + n] ? 0 : 1);
  }
  // Any other number, including the -1 that collectStreamControls stores when no button is
  // checked, leaves the present selection as it is.
  if (c.sync >= 0 && c.sync <= 5) m_sync[std::size_t(c.sync)]->setChecked(true);
  m_eth1->setChecked(c.flag[fEth1]);
  m_eth2->setChecked(c.flag[fEth2]);
}

void LysEditorBase::showVariantFrame(const VariantFrame& v) {
  setWindowTitle(QString::fromStdString(v.caption));
  m_gbFullDuplex->setVisible(v.gbFullDuplex);
  m_gbFullDuplex->setTitle(QString::fromStdString(v.duplexCaption));
  // Combined with the present state, so this can hide a popup entry but does not bring back one
  // that is already hidden.
  m_Ethernet11->setVisible(m_Ethernet11->isVisible() && v.Ethernet11);
  m_Ethernet21->setVisible(m_Ethernet21->isVisible() && v.Ethernet21);
  m_ethMenu->menuAction()->setVisible(v.Ethernet1);
  m_eth11->setVisible(v.Eth11);
  m_eth21->setVisible(v.Eth21);
  m_eth1->setVisible(v.CheckBox1);
  m_eth2->setVisible(v.CheckBox2);
}

void LysEditorBase::collectStreamControls(LysControls& c) {
  for (std::size_t n = 0; n < 4; ++n) {
    c.flag[fCrc1 + n] = m_crc[n]->currentIndex() == 0;
    c.flag[fLoop1 + n] = m_loop[n]->currentIndex() == 0;
  }
  // Stays at -1 when no button is checked, so "no source" is distinct from 0, the internal one.
  c.sync = -1;
  for (std::size_t i = 0; i < 6; ++i)
    if (m_sync[i]->isChecked()) c.sync = int(i);
  c.flag[fEth1] = m_eth1->isChecked();
  c.flag[fEth2] = m_eth2->isChecked();
}

}  // namespace devices::lys
