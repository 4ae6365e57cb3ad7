// The optical path device window.
#include "devices/optical_path/Tfrm_JU_MAIN.h"

#include <QAction>
#include <QGroupBox>
#include <QHideEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

#include "app/main/Settings.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/optical_path/Tfrm_JU.h"

namespace devices::jupath {

namespace {

// Watches the two unit slots of an optical path device and opens a window for each unit on demand.
// Every second Timer1Timer asks for both slots; the replies fill m_slots and bring up the unit's
// button, and a click on it leads to Create_Form. HandlePacket passes state replies to the unit
// window with the sender's address, and configuration replies to the editor through the
// ConfigWindows hooks. m_windows and the window flags in m_slots must change together, which
// Create_Form and destroyUnitWindow see to. Hiding the window stops the polling and gives up the
// unit windows.
Tfrm_JU_MAIN::ConfigWindows& juMainConfigWindows() {
  static Tfrm_JU_MAIN::ConfigWindows w;
  return w;
}

// The four unit glyphs: red, yellow, green, and red on the left with yellow on the right.
QIcon paintJuMainGlyph(int glyph) {
  QPixmap px(16, 16);
  px.fill(Qt::transparent);
  QPainter p(&px);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QColor red(255, 0, 0), yellow(255, 255, 0), green(0, 160, 0);
  const QColor whole = glyph == 0 ? red : glyph == 1 ? yellow : green;
  if (glyph == 3) {
    p.setBrush(red);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    // Limits the second drawing to x from 8 to 15, so yellow covers only the right half of the red
    // shape.
    p.setClipRect(8, 0, 8, 16);
    p.setBrush(yellow);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
  } else {
    p.setBrush(whole);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
  }
  return QIcon(px);
}

// Made once each, as the style caches a drawn icon under its key.
const QIcon& juMainGlyph(int glyph) {
  // Built at the first call and not at program start, since a QPixmap needs the application object
  // to exist.
  static const std::array<QIcon, 4> kGlyphs = {paintJuMainGlyph(0), paintJuMainGlyph(1), paintJuMainGlyph(2),
                                               paintJuMainGlyph(3)};
  // A number outside 0 to 3 falls back to glyph 2, so both -1 and 4 give the green icon.
  return kGlyphs[std::size_t(glyph < 0 || glyph > 3 ? 2 : glyph)];
}

}  // namespace

void Tfrm_JU_MAIN::setConfigWindows(ConfigWindows windows) { juMainConfigWindows() = std::move(windows); }

// The slots get a function that looks up the hook at each call, so an editor registered after this
// window was made is still seen; with no hook set it counts as not visible.
Tfrm_JU_MAIN::Tfrm_JU_MAIN(QWidget* parent)
    : TNetDevice(parent), m_slots([] { return juMainConfigWindows().visible && juMainConfigWindows().visible(); }) {
  setBindingCoversUnits(true);  // its units answer at addresses of their own
  setObjectName("Tfrm_JU_MAIN");
  setWindowTitle("Оптический тракт");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QMenuBar(this);
  bar->setObjectName("MainMenu1");
  auto* file = bar->addMenu("Файл");
  file->setObjectName("N1");
  G8261 = file->addAction("Рестарт G.826 всех устройств");
  G8261->setObjectName("G8261");
  file->addSeparator()->setObjectName("N2");
  mExit = file->addAction("Выход");
  mExit->setObjectName("mExit");
  root->setMenuBar(bar);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  auto* gl = new QVBoxLayout(GroupBox1);
  BitBtn1 = new QPushButton(GroupBox1);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(GroupBox1);
  BitBtn2->setObjectName("BitBtn2");
  // The buttons stay hidden until a unit list reply fills their slot.
  for (QPushButton* b : {BitBtn1, BitBtn2}) {
    b->setStyleSheet("text-align: left");
    b->hide();
    gl->addWidget(b);
  }
  root->addWidget(GroupBox1);
  Status = new QStatusBar(this);
  Status->setObjectName("Status");
  root->addWidget(Status);
  setFixedWidth(260);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_JU_MAIN::Timer1Timer);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Create_Form(0); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { Create_Form(1); });
  connect(G8261, &QAction::triggered, this, &Tfrm_JU_MAIN::G8261Click);
  connect(mExit, &QAction::triggered, this, &QWidget::close);
}

// Packets are cut off first, so none can arrive for a unit window while the windows are being
// destroyed.
Tfrm_JU_MAIN::~Tfrm_JU_MAIN() {
  unregisterForPackets();
  for (int k = 0; k < 2; ++k) destroyUnitWindow(k);
}

// A visible window is closed first, so that show() runs FormShow again for the new device and
// hideEvent clears away the old one's unit windows. Address and name are set before show(),
// because FormShow polls the address and puts the name in the title.
void Tfrm_JU_MAIN::openFromTree(const common::DeviceRecord& record) {
  if (isVisible()) close();
  setDeviceAddress(record.net_address);
  DeviceName = QString::fromStdString(common::cp1251ToUtf8(record.nameText()));
  show();
  raise();
  activateWindow();
}

// Starts from empty slots, as those of the last device do not apply. The direct call of
// Timer1Timer sends the first requests at once instead of a second later.
void Tfrm_JU_MAIN::FormShow() {
  setWindowTitle(QString("Оптический тракт [%1]").arg(DeviceName));
  for (int k = 0; k < 2; ++k) destroyUnitWindow(k);
  m_slots.reset();
  Timer1->start();
  BitBtn1->hide();
  BitBtn2->hide();
  Timer1Timer();
}

void Tfrm_JU_MAIN::hideEvent(QHideEvent* event) {
  // Hiding by the window system, as on minimising, keeps the unit windows and the polling alive.
  if (!event->spontaneous()) {
    for (int k = 0; k < 2; ++k) destroyUnitWindow(k);
    if (juMainConfigWindows().closeEditor) juMainConfigWindows().closeEditor();
    Timer1->stop();
  }
  TNetDevice::hideEvent(event);
}

// Frees the slot in any case; an empty slot is harmless.
void Tfrm_JU_MAIN::destroyUnitWindow(int k) {
  if (Tfrm_JU* w = m_windows[std::size_t(k)]) {
    // A box of the unit window is open (a handler of it is still running): it goes when the box is closed.
    if (w->inBox()) {
      // Deleting the window now would return the running handler into a destroyed object, so the
      // window removes itself later. The slot is cleared at once all the same, and a new window
      // can be made for it meanwhile.
      w->giveUpAfterBox();
    } else {
      w->close();
      delete w;
    }
  }
  m_windows[std::size_t(k)] = nullptr;
  m_slots.setWindow(k, false);
}

// Requests both slots, then lets m_slots judge which units have gone silent. The limit is read
// from the settings at each tick, so a changed value counts without reopening the window.
void Tfrm_JU_MAIN::Timer1Timer() {
  const common::Addr4 self = DeviceAddress();
  for (std::uint8_t k = 0; k < 2; ++k) sendToDevice(this, self, kPathPort, unitListRequest(k));
  const auto actions = m_slots.tick(std::uint16_t(app::settings().time2));
  for (int k = 0; k < 2; ++k) {
    if (actions[std::size_t(k)].destroyWindow) destroyUnitWindow(k);
    if (actions[std::size_t(k)].hideButton) unitButton(k)->hide();
  }
}

// Runs on each accepted list reply, so caption and icon follow the unit's latest record.
void Tfrm_JU_MAIN::showUnitButton(int k) {
  const UnitInfoRecord& info = m_slots.slot(k).info;
  QPushButton* b = unitButton(k);
  b->setText(QString::fromStdString(unitButtonCaption(info.model(), k)));
  b->setIcon(juMainGlyph(unitGlyph(info)));
  b->setProperty("glyph", unitGlyph(info));
  b->show();
}

void Tfrm_JU_MAIN::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // The length is not a parameter: LastPacketLength must be set for this packet before the call.
  // The code is in the second byte, hence the minimum of two.
  const std::span<const std::uint8_t> d(data, LastPacketLength);
  if (d.size() < 2) return;
  const common::Addr4 from{source[0], source[1], source[2], source[3]};
  switch (d[1]) {
    case kOpUnitList: {
      const int k = m_slots.takeUnitList(d, from, DeviceAddress());
      // A negative index means no slot took the reply, and no button is touched.
      if (k >= 0) showUnitButton(k);
      return;
    }
    case kOpLineState:
    case kOpE1Ports12:
    case kOpE1Ports34:
    case kOpEthernet:
      for (const auto& w : m_windows) {
        if (!w || w->DeviceAddress() != from) continue;
        // The unit window also takes its length from this member, so it is handed over before the
        // packet.
        w->LastPacketLength = LastPacketLength;
        w->HandlePacket(data, port, source);
      }
      return;
    case kOpReadConfig:
      if (juMainConfigWindows().readReply) juMainConfigWindows().readReply(d, source);
      return;
    case kOpWriteConfig:
      if (juMainConfigWindows().writeReply) juMainConfigWindows().writeReply(d, source);
      return;
    default: return;
  }
}

// Reuses the slot's window if there is one. The address is set each time, since the unit in the
// slot may have changed since the window was made.
void Tfrm_JU_MAIN::Create_Form(int k) {
  Tfrm_JU* w = m_windows[std::size_t(k)];
  if (!w) {
    w = new Tfrm_JU(this);
    m_windows[std::size_t(k)] = w;
    m_slots.setWindow(k, true);
  }
  w->setDeviceAddress(m_slots.slot(k).info.address());
  w->setUnitIndex(k);
  w->show();
  w->raise();
  w->activateWindow();
}

// Checks the access level before asking. Presence is looked up after the answer, so a slot empty
// by then is skipped; with both units present, 2 × 3 = 6 commands go out.
void Tfrm_JU_MAIN::G8261Click() {
  if (!app::CheckAccessLevel(1)) return;
  if (!askQuestion(this, QMessageBox::Warning, "G826", "Выполнить рестарт G.826 всех устройств ?", true)) return;
  for (int k = 0; k < 2; ++k) {
    if (!m_slots.slot(k).present) continue;
    const common::Addr4 unit = m_slots.slot(k).info.address();
    for (int i = 0; i < 3; ++i) sendToDevice(this, unit, kPathPort, unitCommand(kOpRestartG826));
  }
}

}  // namespace devices::jupath
