// The rack window.
#include "devices/line_rack/TYQ47_MainForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/TJOL9_Form.h"
#include "devices/line_rack/TYQ_47_FORM.h"
#include "devices/line_rack/device_address_index.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "net/netlog.h"
#include "netui/TwndFirmware.h"
#include "app/main/startup_windows.h"
#include "platform/qt_text.h"

namespace devices::rack {

namespace {
using platform::u;

// Returned by reference because the constructor writes the new window into it and the destructor
// clears it. It is null until a rack window has been made, so whoever reads it through instance()
// has to test for null.
TYQ47_MainForm*& theRack() {
  static TYQ47_MainForm* w = nullptr;
  return w;
}

// Both functions are empty until setChannelUnitWindow stores a pair. Each use tests make or fill
// first, because calling an empty std::function throws std::bad_function_call.
TYQ47_MainForm::ChannelUnitWindow& channelUnitFactory() {
  static TYQ47_MainForm::ChannelUnitWindow f;
  return f;
}

// The index is built from app::deviceTables() on the first lookup and not at program start. The
// same object then answers every later findDevice hook.
DeviceAddressIndex& addressIndex() {
  static DeviceAddressIndex index(app::deviceTables());
  return index;
}

// A rounded 10x10 square on a transparent 16x16 ground; `right` colours its right half.
QIcon glyph(const QColor& left, const QColor& right) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  QPainterPath path;
  path.addRoundedRect(QRectF(3, 3, 10, 10), 3, 3);
  // The clip rounds the outer corners of both halves. The left half fills x 3 to 8 and the right
  // half x 8 to 13, so they meet in a straight line and equal colours look like one square.
  g.setClipPath(path);
  g.fillRect(QRectF(3, 3, 5, 10), left);
  g.fillRect(QRectF(8, 3, 5, 10), right);
  return QIcon(p);
}


}  // namespace

TYQ47_MainForm* TYQ47_MainForm::instance() { return theRack(); }

RackEditorSeam& TYQ47_MainForm::editorSeam() {
  static RackEditorSeam s;
  return s;
}

void TYQ47_MainForm::setChannelUnitWindow(ChannelUnitWindow w) { channelUnitFactory() = std::move(w); }

// Without a rack window the request is silently dropped, and the caller gets no sign of it.
void Yq47SendRequest(const Addr& address, std::span<const std::uint8_t> payload) {
  if (auto* rack = TYQ47_MainForm::instance()) rack->sendRequest(address, payload);
}

// Builds the menus, one hidden button and label per possible slot, the stopped poll timer and the
// hooks through which m_poll acts on the window. Nothing is polled yet: FormShow resets m_poll and
// starts the timer.
TYQ47_MainForm::TYQ47_MainForm(QWidget* parent) : app::TNetDevice(parent) {
  setBindingCoversUnits(true);  // its units answer at addresses of their own
  setObjectName(QStringLiteral("TYQ47_MainForm"));
  setWindowTitle(QStringLiteral("Линейный тракт 16-bis"));
  setWindowFlag(Qt::Window);
  // The order must match the numeric values of Glyph, because showStatus uses the glyph directly
  // as an index here. Entry 3 is the two-coloured one, red on the left and yellow on the right.
  Images = {glyph(Qt::red, Qt::red), glyph(Qt::yellow, Qt::yellow), glyph(Qt::green, Qt::green),
            glyph(Qt::red, Qt::yellow)};

  auto* root = new QVBoxLayout(this);
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* n1 = MainMenu->addMenu(QStringLiteral("Файл"));
  n1->setObjectName(QStringLiteral("N1"));
  G8261 = n1->addAction(QStringLiteral("Рестарт G.826 всех устройств"));
  G8261->setObjectName(QStringLiteral("G8261"));
  n1->addSeparator();
  Dsjl1 = n1->addAction(QStringLiteral("Выход"));
  Dsjl1->setObjectName(QStringLiteral("Dsjl1"));
  QMenu* n3 = MainMenu->addMenu(QStringLiteral("Ведущая пара"));
  n3->setObjectName(QStringLiteral("N3"));
  mnMaster_A = n3->addAction(QStringLiteral("Пара A"));
  mnMaster_A->setObjectName(QStringLiteral("mnMaster_A"));
  mnMaster_A->setCheckable(true);
  n3->addSeparator();
  mnMaster_B = n3->addAction(QStringLiteral("Пара B"));
  mnMaster_B->setObjectName(QStringLiteral("mnMaster_B"));
  mnMaster_B->setCheckable(true);
  root->setMenuBar(MainMenu);

  auto* grid = new QGridLayout();
  // BitBtn and Label count from 0 while slots count from 1, so slot 1 is BitBtn[0] with the object
  // name BitBtn1. m_windows and m_glyph are instead indexed by the slot number itself.
  for (int i = 0; i < kMaxSlots; ++i) {
    auto* b = new QPushButton(this);
    b->setObjectName(QStringLiteral("BitBtn%1").arg(i + 1));
    b->setStyleSheet(QStringLiteral("text-align: left; font-family: monospace;"));
    b->setMinimumWidth(260);
    b->hide();
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    l->hide();
    grid->addWidget(b, i, 0);
    grid->addWidget(l, i, 1);
    BitBtn[std::size_t(i)] = b;
    Label[std::size_t(i)] = l;
    // The index is captured by value, so each button keeps its own slot after the loop has ended.
    connect(b, &QPushButton::clicked, this, [this, i] { OpenRackSlotWindow(i + 1); });
  }
  root->addLayout(grid);
  root->addStretch(1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(RackPoll::kTickMs);
  connect(Timer1, &QTimer::timeout, this, &TYQ47_MainForm::Timer1Timer);
  connect(G8261, &QAction::triggered, this, &TYQ47_MainForm::G8261Click);
  connect(Dsjl1, &QAction::triggered, this, &TYQ47_MainForm::Dsjl1Click);
  connect(mnMaster_A, &QAction::triggered, this, &TYQ47_MainForm::mnMaster_AClick);
  connect(mnMaster_B, &QAction::triggered, this, &TYQ47_MainForm::mnMaster_BClick);

  RackPoll::Hooks& h = m_poll.hooks();
  h.sendToNode = [this](const Addr& a, std::uint16_t port, std::span<const std::uint8_t> d) { sendToDevice(this, a, port, d); };
  h.findDevice = [](const Addr& a) { return addressIndex().find(a); };
  // A dropped slot loses its channel unit window as well, and its button and label are hidden
  // until showStatus and showLabel bring them back.
  h.slotDropped = [this](int n) {
    closeSlotWindows(n, true);
    auto* b = BitBtn[std::size_t(n - 1)];
    b->hide();
    b->setToolTip(QString());
    Label[std::size_t(n - 1)]->hide();
  };
  // Passing false keeps the channel unit windows open here, unlike for a single dropped slot.
  h.rackEmptied = [this] {
    for (int n = 1; n <= kMaxSlots; ++n) closeSlotWindows(n, false);
  };
  h.labelChanged = [this](int n) { showLabel(n); };
  h.regenShown = [this](int n) {
    auto* r = regenWindow(n);
    return r && r->isVisible();
  };
  h.refreshRegen = [this](int n) {
    if (auto* r = regenWindow(n)) r->RefreshRequest();
  };
  h.afterPoll = [this] {
    // An idle editor whose slot has lost its windows is closed.
    RackEditorSeam& e = editorSeam();
    // A missing slot function counts as slot 0. That fails the range test below, so no editor is
    // closed.
    const int s = e.slot ? e.slot() : 0;
    if (s >= 1 && s <= kMaxSlots && !editorBusy() && !modemWindow(s) && !regenWindow(s) && e.close) e.close();
  };
  theRack() = this;
}

// The pointer is cleared only if it still names this window. If another rack window was
// constructed later, it has taken the place over and must stay registered.
TYQ47_MainForm::~TYQ47_MainForm() {
  if (theRack() == this) theRack() = nullptr;
  unregisterForPackets();
}

// With no editor installed the answer is false, so closeSlotWindows may then close modem and
// regenerator windows freely.
bool TYQ47_MainForm::editorBusy() const {
  const RackEditorSeam& e = editorSeam();
  return e.busy && e.busy();
}

void TYQ47_MainForm::sendRequest(const Addr& head, std::span<const std::uint8_t> payload) { m_poll.sendRequest(head, payload); }

QString TYQ47_MainForm::slotLabel(int slot) const {
  if (slot < 1 || slot > kMaxSlots) return {};
  return u(m_poll.slot(slot).label);
}

// These four getters return null for a slot outside 1..kMaxSlots. They also return null for a
// window that has been destroyed, since QPointer clears itself when its object goes.
TYQ_47_FORM* TYQ47_MainForm::modemWindow(int s) const { return s >= 1 && s <= kMaxSlots ? m_windows[std::size_t(s)].modem.data() : nullptr; }
TJOL9_Form* TYQ47_MainForm::regenWindow(int s) const { return s >= 1 && s <= kMaxSlots ? m_windows[std::size_t(s)].regen.data() : nullptr; }
app::TNetDevice* TYQ47_MainForm::channelUnitWindow(int s) const { return s >= 1 && s <= kMaxSlots ? m_windows[std::size_t(s)].unit.data() : nullptr; }
app::TNetDevice* TYQ47_MainForm::boardWindow(int s) const { return s >= 1 && s <= kMaxSlots ? m_windows[std::size_t(s)].board.data() : nullptr; }

// The order matters for another rack. close() must come first, because FormClose empties the
// device address, and the new address must be set before show(), because FormShow passes it to
// m_poll.reset.
void TYQ47_MainForm::openFromTree(const common::DeviceRecord& record) {
  const bool same = isVisible() && DeviceAddress() == record.net_address;
  if (same) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    return;
  }
  if (isVisible()) close();
  setDeviceAddress(record.net_address);
  DeviceName = u(common::cp1251ToUtf8(record.nameText()));
  show();
  raise();
  activateWindow();
}

// Returns the window to an empty rack: buttons and labels hidden, slot windows closed, glyphs
// forgotten and the poll reset to the current address. Values of a rack shown earlier therefore
// cannot remain on screen.
void TYQ47_MainForm::FormShow() {
  m_closing = false;
  // The bounds the settings file gave (section YQ47_MainForm); the close hands them back.
  const app::WindowPlacement& at = app::settings().yq47MainForm;
  move(at.left, at.top);
  // A stored width or height of zero or less leaves the present size alone.
  if (at.width > 0 && at.height > 0) resize(at.width, at.height);
  for (int i = 0; i < kMaxSlots; ++i) {
    BitBtn[std::size_t(i)]->hide();
    BitBtn[std::size_t(i)]->setToolTip(QString());
    Label[std::size_t(i)]->hide();
    Label[std::size_t(i)]->clear();
  }
  // The slot table forgets its windows; any still open are closed first.
  for (int n = 1; n <= kMaxSlots; ++n) {
    closeSlotWindows(n, true);
    // A board window stays open while its slot is in the table; the table it belonged to goes now.
    auto& board = m_windows[std::size_t(n)].board;
    // The pointer is cleared at once, since deleteLater destroys the window only when the event
    // loop runs. The next opening then makes a new window and does not reuse the dying one.
    if (board) board->close(), board->deleteLater(), board = nullptr;
  }
  m_windows = {};
  m_glyph = {};
  m_poll.reset(DeviceAddress());
  // setChecked does not emit triggered, so setting the marks does not call chooseMaster. Pair B is
  // the one marked after every show.
  mnMaster_A->setChecked(false);
  mnMaster_B->setChecked(true);
  Timer1->start();
}

// The timer runs from FormShow until the window is hidden, whether by closing or by hiding.
void TYQ47_MainForm::hideEvent(QHideEvent* e) {
  Timer1->stop();
  app::TNetDevice::hideEvent(e);
}

void TYQ47_MainForm::closeEvent(QCloseEvent* e) {
  FormClose();
  app::TNetDevice::closeEvent(e);
}

// Modem and regenerator windows are closed here even while the editor is busy, which
// closeSlotWindows would not do. Channel unit and board windows are left alone.
void TYQ47_MainForm::FormClose() {
  app::settings().yq47MainForm = app::WindowPlacement{y(), x(), width(), height()};
  for (int n = 1; n <= kMaxSlots; ++n) {
    auto& w = m_windows[std::size_t(n)];
    if (w.modem) w.modem->close(), w.modem->deleteLater(), w.modem = nullptr;
    if (w.regen) w.regen->close(), w.regen->deleteLater(), w.regen = nullptr;
  }
  // From here on the window is bound to no rack. openFromTree therefore sets the address only
  // after close() has returned.
  setDeviceAddress({});
  if (editorSeam().close) editorSeam().close();
}

// A busy editor protects the modem and regenerator windows, but not the channel unit window, which
// depends on channelUnitToo alone.
void TYQ47_MainForm::closeSlotWindows(int n, bool channelUnitToo) {
  auto& w = m_windows[std::size_t(n)];
  if (!editorBusy()) {
    if (w.modem) w.modem->close(), w.modem->deleteLater(), w.modem = nullptr;
    if (w.regen) w.regen->close(), w.regen->deleteLater(), w.regen = nullptr;
  }
  if (channelUnitToo && w.unit) w.unit->close(), w.unit->deleteLater(), w.unit = nullptr;
  // The board window stays as it is.
}

void TYQ47_MainForm::Timer1Timer() {
  if (!isVisible()) return;
  m_poll.tick();
}

void TYQ47_MainForm::showLabel(int n) {
  QLabel* l = Label[std::size_t(n - 1)];
  l->setText(slotLabel(n));
  l->show();
}

// Redraws the slot button from the unit data m_poll holds, then passes the same data to the slot's
// open window. The caption is built once and used again inside the hint.
void TYQ47_MainForm::showStatus(int n) {
  const RackSlotRecord& s = m_poll.slot(n);
  const std::string caption = slotCaption(s.info, n);
  QPushButton* b = BitBtn[std::size_t(n - 1)];
  b->setText(u(caption));
  b->setToolTip(u(slotHint(s.info, caption, s.label)));
  // Kept beside the icon because slotGlyphShown reports the glyph, and it cannot be read back from
  // a QIcon.
  m_glyph[std::size_t(n)] = slotGlyph(s.info);
  b->setIcon(Images[std::size_t(m_glyph[std::size_t(n)])]);
  b->show();
  feedSlotWindows(n);
}

// The present unit type picks the window to refresh, so a window left from another type in this
// slot gets nothing. Passing false for opening means that only unit data changes. Board windows
// have no case here and get their data when they are opened.
void TYQ47_MainForm::feedSlotWindows(int n) {
  const UnitInfo& info = m_poll.slot(n).info;
  auto& w = m_windows[std::size_t(n)];
  switch (info.type()) {
    case kTypeModem:
      if (w.modem && w.modem->isVisible()) w.modem->setUnit(n, info, false);
      break;
    case kTypeRegen9:
    case kTypeRegen63:
      if (w.regen && w.regen->isVisible()) w.regen->setUnit(m_poll.headUnitAddress(), n, info, false);
      break;
    case kTypeChannelUnit:
      if (w.unit && w.unit->isVisible() && channelUnitFactory().fill) channelUnitFactory().fill(*w.unit, n, info);
      break;
    default:
      break;
  }
}

// m_poll judges every packet first, and its verdict decides whether the rack draws it, a slot
// window gets it or it ends here.
void TYQ47_MainForm::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const std::span<const std::uint8_t> p(data, LastPacketLength);
  const Addr src{source[0], source[1], source[2], source[3]};
  const RackHandled h = m_poll.handle(p, src);
  // The receiver takes the packet length from its own LastPacketLength, so that must be copied
  // before its HandlePacket runs. Hidden windows are skipped.
  auto passOn = [&](app::TNetDevice* w) {
    if (w && w->isVisible()) {
      w->LastPacketLength = LastPacketLength;
      w->HandlePacket(data, port, source);
    }
  };
  switch (h.what) {
    case RackDisposition::Status:
      showStatus(h.slot);
      break;
    case RackDisposition::Label:
      showLabel(h.slot);
      break;
    case RackDisposition::Firmware: {
      auto* fw = qobject_cast<netui::TwndFirmware*>(app::startupWindows().window("TwndFirmware"));
      if (fw && fw->isVisible() && p.size() >= 12) {
        // The firmware window gets the packet without its first 12 bytes, so the length shrinks
        // too: 40 bytes arrive there as 28. The size test above keeps the subtraction from
        // wrapping below zero.
        fw->LastPacketLength = std::uint32_t(p.size() - 12);
        fw->HandlePacket(data + 12, port, source);
      }
      break;
    }
    case RackDisposition::Other:
      passOn(modemWindow(h.slot));
      passOn(regenWindow(h.slot));
      break;
    case RackDisposition::Short:
      net::NetLogWrite("Линейный тракт: короткий ответ " + std::to_string(p.size()) + " байт (код " +
                       std::to_string(p[3]) + ", слот " + std::to_string(h.slot) + ") отброшен");
      break;
    case RackDisposition::Dropped:
      break;
    case RackDisposition::NotRack:
      // The packet is tied to no slot, so every visible slot window is offered it. The modem
      // window, for one, drops packets whose source is not its own address.
      for (int n = 1; n <= kMaxSlots; ++n) {
        const auto& w = m_windows[std::size_t(n)];
        passOn(w.modem.data());
        passOn(w.regen.data());
        passOn(w.unit.data());
        passOn(w.board.data());
      }
      break;
  }
}

void TYQ47_MainForm::OpenRackSlotWindow(int n) {
  // Nothing opens while the first button is hidden, that is before the first slot has been drawn,
  // nor for a slot beyond the count m_poll knows.
  if (n < 1 || n > kMaxSlots || BitBtn[0]->isHidden() || n > m_poll.slotCount()) return;
  const UnitInfo& info = m_poll.slot(n).info;
  auto& w = m_windows[std::size_t(n)];
  auto front = [](QWidget* x) {
    if (x->isMinimized()) x->showNormal();
    x->show();
    x->raise();
    x->activateWindow();
  };
  switch (info.type()) {
    case kTypeModem:
      if (!w.modem) w.modem = new TYQ_47_FORM(*this, this);
      // The unit data and address must be in place before the window is shown, because its
      // FormShow sends the first requests at once.
      w.modem->setUnit(n, info, true);
      front(w.modem);
      break;
    case kTypeRegen9:
    case kTypeRegen63:
      if (!w.regen) w.regen = new TJOL9_Form(*this, this);
      w.regen->setUnit(m_poll.headUnitAddress(), n, info, true);
      front(w.regen);
      break;
    case kTypeChannelUnit:
      // Version 277 only gets the message, while 278 and above open the state window.
      if (info.version() < 278) {
        showMessage(this, QMessageBox::Information, QStringLiteral("Информация!!!"),
                    QStringLiteral("Выберите блок ЯШ-061 в главном окне программы"));
        return;
      }
      if (!channelUnitFactory().make) return;
      if (!w.unit) w.unit = channelUnitFactory().make(this);
      if (!w.unit) return;
      w.unit->setWindowFlag(Qt::Window);
      w.unit->setDeviceAddress(info.address());
      w.unit->TypeWord = info.type();
      if (channelUnitFactory().fill) channelUnitFactory().fill(*w.unit, n, info);
      front(w.unit);
      break;
    case kTypeBoard: {
      // The cast gives null both for an empty pointer and for a window of another class, and in
      // either case a new board window is made.
      auto* board = qobject_cast<yq32::Tfrm_YQ32*>(w.board.data());
      if (!board) {
        board = new yq32::Tfrm_YQ32(this);
        board->setWindowFlag(Qt::Window);
        w.board = board;
      }
      board->TypeWord = info.type();
      board->HardwareWord = info.hardware();
      board->SoftwareWord = info.software();
      board->openForSlot(info.address());
      front(board);
      break;
    }
    default:
      break;
  }
}

// The access level is checked before the question, and nothing is sent unless the operator
// confirms.
void TYQ47_MainForm::G8261Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!askQuestion(this, QMessageBox::Warning, QStringLiteral("G826"),
                   QStringLiteral("Выполнить рестарт G.826 всех устройств ?"), true))
    return;
  m_poll.restartAll();
}

// Both marks are set by hand because the two actions are not in an exclusive group. Clicking an
// already marked entry would clear its mark, so it is set again here.
void TYQ47_MainForm::mnMaster_AClick() {
  mnMaster_A->setChecked(true);
  mnMaster_B->setChecked(false);
  m_poll.chooseMaster(true);
}

void TYQ47_MainForm::mnMaster_BClick() {
  mnMaster_B->setChecked(true);
  mnMaster_A->setChecked(false);
  m_poll.chooseMaster(false);
}

void TYQ47_MainForm::Dsjl1Click() { close(); }

}  // namespace devices::rack
