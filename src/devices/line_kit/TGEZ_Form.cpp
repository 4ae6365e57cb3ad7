// Line path kit window.
#include "devices/line_kit/TGEZ_Form.h"

#include "devices/line_kit/TGEZ_dlgChan.h"
#include "devices/line_kit/TGEZ_dlgConfig.h"
#include "devices/line_kit/kit_image.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QToolTip>
#include <QHelpEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup.h"
#include "app/session/window_placement.h"
#include "app/main/startup_windows.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_kit/TGEZ_msgNewDevice.h"
#include "devices/line_kit/TGEZ_wndInfo.h"
#include "platform/program_folder.h"

namespace devices::kit {

namespace {

// Runs the window of a line path kit: a scrolling panel of device buttons, an info window per
// clicked device and a configuration editor, all working on the device chain held by one exchange
// object. FormShow sets the exchange up and starts two timers; one ticks the exchange, the other
// dispatches answers, and both then copy the device state into the widgets. Buttons and info
// windows are kept in maps keyed by device pointer, so they must let go of a device before its
// chain is released, which FormClose sees to. The last function registers the single instance and
// its handlers at start-up.
constexpr int kKitRow = 22, kKitColumn = 130;
// These two captions also hold the state of the menu item: mG826fileClick compares the current
// text with the first one to decide between start and stop. They must differ, and nothing else may
// change the item's text.
const char* const kKitG826Start = "Пуск G.826 всех &устройств";
const char* const kKitG826Stop = "Стоп G.826 всех &устройств";

// Draws a rounded square: 0 is red, 1 yellow, 3 red on the left half and yellow on the right, and
// other values green. The clip path is set before filling, so it rounds the corners of plain
// rectangles.
QIcon paintKitGlyph(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QColor red(0xFF, 0, 0), yellow(0xFF, 0xFF, 0), green(0, 0x80, 0);
  QPainterPath path;
  path.addRoundedRect(QRectF(1, 1, 14, 14), 4, 4);
  p.setClipPath(path);
  if (index == 3) {
    p.fillRect(QRect(0, 0, 8, 16), red);
    p.fillRect(QRect(8, 0, 8, 16), yellow);
  } else {
    p.fillRect(QRect(0, 0, 16, 16), index == 0 ? red : index == 1 ? yellow : green);
  }
  return QIcon(pm);
}

// Each glyph is made once: the style caches a drawn icon under its key, so a glyph made anew at every
// refresh left a copy in the cache each time.
const QIcon& kitGlyph(int index) {
  // Kept as a local static so that painting waits for the first call: a QPixmap needs the
  // application object to exist, which a namespace-level constant could not count on.
  static const std::array<QIcon, 4> kGlyphs = {paintKitGlyph(0), paintKitGlyph(1), paintKitGlyph(2), paintKitGlyph(3)};
  static const QIcon kNone;
  // An index outside 0 to 3 gives the empty icon, so a device can have a button without a glyph.
  return index < 0 || index > 3 ? kNone : kGlyphs[std::size_t(index)];
}

// The program's handler of exceptions that escape event handlers while this module is loaded.
void kitExceptionHandler(const std::string& text) {
  devices::showMessage(nullptr, QMessageBox::Critical, QApplication::applicationName(), QString::fromStdString(text));
  const QDateTime now = QDateTime::currentDateTime();
  const QString when = QLocale().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       QLocale().toString(now.time(), QLocale::LongFormat);
  appendKitErrorRecord(common::joinPath(QDir::currentPath().toStdString(), "Error.log"),
                       kitErrorRecord(when.toStdString(), text));
  // This asks the event loop to finish and then returns; it does not end the process on the spot.
  // The record is therefore appended to Error.log before it, after the user has seen the text.
  QCoreApplication::exit(0);
}

// The program's hint timing while the module is loaded: a hint shows after 250 ms and hides after 5 s.
class KitHintStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  // Only the delay before a hint is set here; how long it stays is decided by KitHintHide, which
  // passes the duration to QToolTip itself.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return 250;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

class KitHintHide : public QObject {
 public:
  using QObject::QObject;
  // Returning true stops the widget's own handling, which would show the hint again with default
  // timing. Widgets with no tooltip text return false, so those that build hints in their own
  // event handling still work.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->toolTip().isEmpty()) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), w->toolTip(), w, QRect(), 5000);
    return true;
  }
};

// Style and event filter belong to the whole application, so they are installed once however many
// windows are made; a second pass would add another filter. The flag is set only after the
// application object is known to exist, so a call made too early can be repeated.
void kitInstallHintTiming() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  // The proxy is built from the current style's name, so it wraps a fresh style of that name and
  // the look stays the same. QApplication takes ownership of it.
  QApplication::setStyle(new KitHintStyle(QApplication::style()->name()));
  qApp->installEventFilter(new KitHintHide(qApp));
}

}  // namespace

KitDeviceButton::KitDeviceButton(TDevice& device, QWidget* parent) : QPushButton(parent), m_device(device) {
  // The name joins class and chain address: class name "TDevice" at address 5 gives "TDevice_5".
  setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(device.className())).arg(int(device.ChainAddress)));
  setFixedHeight(kKitRow);
  setStyleSheet(QStringLiteral("text-align: left; padding: 0px; margin: 0px"));
}

// When a function is set here, newDeviceQuestion calls it in place of the modal box. It returns
// the answer and reports the "do not ask again" choice through the bool reference. The static is
// shared by all instances.
std::function<bool(QWidget*, bool&)>& TGEZ_Form::newDeviceSeam() {
  static std::function<bool(QWidget*, bool&)> seam;
  return seam;
}

TGEZ_Form::TGEZ_Form(QWidget* parent)
    : app::TNetDevice(parent),
      m_exchange([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> data) {
        return devices::sendToDevice(this, node, port, data);
      }) {
  setBindingCoversUnits(true);  // its units answer at addresses of their own
  setObjectName(QStringLiteral("TGEZ_Form"));
  setWindowTitle(QStringLiteral("KY_Control"));
  setWindowFlag(Qt::Window);
  // The program installs no handler of its own before its windows, so this one becomes the program's; one
  // set up before (a test harness) stays.
  if (!app::hasExceptionHandler()) app::setExceptionHandler(kitExceptionHandler);
  kitInstallHintTiming();
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* bar = new QMenuBar(this);
  root->setMenuBar(bar);
  QMenu* mFile = bar->addMenu(QStringLiteral("&Файл"));
  mFile->setObjectName(QStringLiteral("mFile"));
  mG826file = mFile->addAction(QString::fromUtf8(kKitG826Start));
  mG826file->setObjectName(QStringLiteral("mG826file"));
  mExit = mFile->addAction(QStringLiteral("&Закрыть"));
  mExit->setObjectName(QStringLiteral("mExit"));
  QMenu* mWindow = bar->addMenu(QStringLiteral("&Окна"));
  mWindow->setObjectName(QStringLiteral("mWindow"));
  // The menu is hidden, but its actions are still needed: their check marks hold the arrangement
  // that arrangement() reads and FormClose saves.
  mWindow->menuAction()->setVisible(false);
  mCascade = mWindow->addAction(QStringLiteral("Расположить &каскадом"));
  mCascade->setObjectName(QStringLiteral("mCascade"));
  mVert = mWindow->addAction(QStringLiteral("Упорядочить по &вертикали"));
  mVert->setObjectName(QStringLiteral("mVert"));
  mHoriz = mWindow->addAction(QStringLiteral("Упорядочить по &горизонтали"));
  mHoriz->setObjectName(QStringLiteral("mHoriz"));
  for (QAction* a : {mCascade, mVert, mHoriz}) a->setCheckable(true);
  cbButtons = new QFrame(this);
  cbButtons->setObjectName(QStringLiteral("cbButtons"));
  auto* h = new QHBoxLayout(cbButtons);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  panButtons = new QWidget(cbButtons);
  panButtons->setObjectName(QStringLiteral("panButtons"));
  sbButtons = new QScrollBar(Qt::Vertical, cbButtons);
  sbButtons->setObjectName(QStringLiteral("sbButtons"));
  sbButtons->setEnabled(false);
  h->addWidget(panButtons, 1);
  h->addWidget(sbButtons);
  root->addWidget(cbButtons, 1);
  Status = new QStatusBar(this);
  Status->setObjectName(QStringLiteral("Status"));
  Status->setSizeGripEnabled(false);
  root->addWidget(Status);
  setFixedWidth(289);
  setMinimumHeight(300);
  resize(289, 300);

  // The timers are only prepared here. FormShow starts them once a board address is known.
  TimerReq = new QTimer(this);
  TimerReq->setObjectName(QStringLiteral("TimerReq"));
  TimerReq->setInterval(1000);
  GEZ_TimerBufGet = new QTimer(this);
  GEZ_TimerBufGet->setObjectName(QStringLiteral("GEZ_TimerBufGet"));
  GEZ_TimerBufGet->setInterval(400);
  connect(TimerReq, &QTimer::timeout, this, &TGEZ_Form::TimerReqTimer);
  connect(GEZ_TimerBufGet, &QTimer::timeout, this, &TGEZ_Form::GEZ_TimerBufGetTimer);
  connect(mG826file, &QAction::triggered, this, &TGEZ_Form::mG826fileClick);
  connect(mExit, &QAction::triggered, this, &QWidget::close);
  connect(sbButtons, &QScrollBar::valueChanged, this, [this] { layoutButtons(); });
  for (QAction* a : {mCascade, mVert, mHoriz})
    connect(a, &QAction::triggered, this, [this, a] { arrangementClick(a); });

  m_settings = readKitSettings(platform::settingsFilePath());
  // The stored number is 1 for cascade, 2 for vertical and 3 for horizontal tiling. Any other
  // value leaves all three unchecked, meaning no arrangement.
  mCascade->setChecked(m_settings.windows == 1);
  mVert->setChecked(m_settings.windows == 2);
  mHoriz->setChecked(m_settings.windows == 3);
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments()) args.push_back(a.toStdString());
  if (kitLogSwitch(args)) m_flags() |= kKitLogOn;

  // The warning belongs to the device's info window if one is open, otherwise to the kit window.
  m_exchange.ui.warn = [this](TDevice& d, const std::string& text) {
    QWidget* owner = infoWindowOf(d);
    devices::showMessage(owner ? owner : this, QMessageBox::Warning, QString::fromStdString(d.view.caption),
                         QString::fromStdString(text));
  };
  m_exchange.ui.newDevice = [this] { return newDeviceQuestion(); };
  // Cuts every link from the widgets to a device about to go: editor, info window, button. It has
  // to run while the device is still alive, because the maps use its address as key and the
  // button's click handler keeps the pointer.
  m_exchange.ui.released = [this](TDevice& d) {
    if (auto* editor = dynamic_cast<TGEZ_dlgConfig*>(d.ConfigDialog)) editor->deviceReleased();
    if (auto it = m_info.find(&d); it != m_info.end()) {
      // The pointer is copied and the map entry erased before the window is told, so a close that
      // this sets off finds nothing left to erase in onClosed.
      QPointer<TGEZ_wndInfo> info = it->second;
      m_info.erase(it);
      if (info) info->deviceReleased();
    }
    if (auto it = m_buttons.find(&d); it != m_buttons.end()) {
      it->second->hide();
      // Deletion waits for the event loop, so the button is not destroyed inside a signal of its
      // own; hide() takes it off the screen at once.
      it->second->deleteLater();
      m_buttons.erase(it);
    }
  };
  m_exchange.ui.layout = [this] { layoutButtons(); };
  // The hook is static and can outlive this window, so it captures a guarded pointer and does
  // nothing once the window is gone. The destructor also clears it.
  QPointer<TGEZ_Form> self(this);
  TGEZ_wndInfo::configEditorHook() = [self](TDevice& d) {
    if (self) self->openEditor(d);
  };
}

TGEZ_Form::~TGEZ_Form() {
  TGEZ_wndInfo::configEditorHook() = {};
  // Packets are cut off before the exchange is released, so none can arrive for a chain that is
  // being taken down.
  unregisterForPackets();
  m_exchange.setAccepting(false);
  m_exchange.release();
}

void TGEZ_Form::sinkPut(std::uint16_t port, const app::Addr4& source, std::uint16_t length, const std::uint8_t* data) {
  m_exchange.rxPut(port, source, length, data);
}

void TGEZ_Form::openFromTree(const common::DeviceRecord& record) {
  // A visible window already on this board is only brought forward. Going on would close it and
  // set up its exchange anew.
  if (isVisible() && DeviceAddress() == record.net_address) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    return;
  }
  // Must come before the address and DeviceName change, since the message quotes both and has to
  // name the board whose write was cut.
  endWrites(QStringLiteral("окно открыто для другой платы"));
  // Closing runs FormClose, which resets the address to zero, so the new address is set only
  // afterwards.
  if (isVisible()) close();
  setDeviceAddress(record.net_address);
  // Where no leave step ran first (it cuts the writes, said), the binding says the cut in the same words.
  binding().setExchange(
      QStringLiteral("Запись конфигурации"), [this] { return !writingDevices().isEmpty(); },
      [this](app::BindingEnd why) {
        return writeCutText(writingDevices(), why == app::BindingEnd::ProfileClosed
                                                  ? QStringLiteral("профиль закрыт")
                                                  : QStringLiteral("окно открыто для другой платы"));
      });
  DeviceName = QString::fromStdString(common::cp1251ToUtf8(record.nameText()));
  show();
  raise();
  activateWindow();
}

// Returns the captions of devices with a configuration write in progress. The list is empty when
// the window is hidden or closing or has no chain, so a non-empty result also proves that a chain
// exists.
QStringList TGEZ_Form::writingDevices() {
  QStringList out;
  KitChain* chain = m_exchange.chain();
  if (!isVisible() || m_closing || !chain) return out;
  chain->forEach([&](TDevice& d) {
    if (d.StateFlags & kStConfigWrite) out << QString::fromStdString(d.view.caption);
  });
  return out;
}

// The text has no closing full stop: the binding receives it bare, while endWrites adds one for
// its message box.
QString TGEZ_Form::writeCutText(const QStringList& cut, const QString& why) const {
  const app::Addr4 a = DeviceAddress();
  return QStringLiteral("Запись конфигурации в устройство [%1] платы КЮ [%2], адрес: [%3.%4.%5.%6] "
                        "прервана: %7. Конфигурация устройства могла быть записана не полностью")
      .arg(cut.join(QStringLiteral(", ")), DeviceName)
      .arg(a[0])
      .arg(a[1])
      .arg(a[2])
      .arg(a[3])
      .arg(why);
}

void TGEZ_Form::endWrites(const QString& why) {
  KitChain* chain = m_exchange.chain();
  // The captions are collected before any transfer is aborted, so the message does not depend on
  // what the abort does to the state flags. The early return below also covers a null chain.
  const QStringList cut = writingDevices();
  if (cut.isEmpty()) return;
  chain->forEach([&](TDevice& d) {
    if (!(d.StateFlags & kStConfigWrite)) return;
    d.AbortTransfer();
    if (d.ConfigDialog) {
      d.ConfigDialog->progressReset();
      d.ConfigDialog->status("Повторите запись!");
      d.ConfigDialog->transferFailed(true);
    }
  });
  // One box is shown for all devices, after the loop, so no write is still waiting to be aborted
  // while the user reads it.
  devices::showMessage(this, QMessageBox::Warning, QStringLiteral("Ошибка"), writeCutText(cut, why) + QStringLiteral("."));
}

void TGEZ_Form::setupExchange() {
  const std::string dir = QDir::currentPath().toStdString();
  // An empty path stands for no log, when the start-up arguments did not switch logging on.
  const std::string log =
      (m_flags() & kKitLogOn) ? common::joinPath(dir, KitLog::fileName(m_settings.portNum)) : std::string();
  m_exchange.setup(DeviceAddress(), log);
  m_exchange.KitStartDir = dir;
  m_exchange.mapperDump = common::joinPath(dir, "mapper.dmp");
}

void TGEZ_Form::FormShow() {
  // Without this reset a reopened window would skip FormClose, and writingDevices would report no
  // writes.
  m_closing = false;
  GEZ_TimerBufGet->start();
  TimerReq->start();
  setupExchange();
  // Packets are accepted only once setupExchange has given the exchange this board's address.
  m_exchange.setAccepting(true);
  const app::Addr4 a = DeviceAddress();
  setWindowTitle(QStringLiteral("%1 [%2], адрес: [%3.%4.%5.%6]")
                     .arg(QStringLiteral("Плата КЮ"), DeviceName)
                     .arg(a[0])
                     .arg(a[1])
                     .arg(a[2])
                     .arg(a[3]));
  // The panel's own width, or wider when the caption needs it: the device name and address read whole in the
  // title bar rather than cut by the window system.
  setFixedWidth(std::max(289, app::titleBarWidthForCaption(*this)));
  layoutButtons();
  // The bounds the settings file gave (section GEZ_Form; the width stays the window's own); the close hands
  // them back.
  const app::WindowPlacement& at = app::settings().gezForm;
  move(at.left, at.top);
  // A stored height of zero or less keeps the present height. The stored width is not used here.
  if (at.height > 0) resize(width(), at.height);
}

void TGEZ_Form::closeEvent(QCloseEvent* e) {
  FormClose();
  app::TNetDevice::closeEvent(e);
}

void TGEZ_Form::FormClose() {
  // Makes a second call harmless until FormShow clears the flag.
  if (m_closing) return;
  m_closing = true;
  // The bounds are taken only while the window is visible, so closing a hidden one does not
  // overwrite the stored placement.
  if (isVisible()) app::settings().gezForm = app::WindowPlacement{y(), x(), width(), height()};
  GEZ_TimerBufGet->stop();
  m_settings.windows = arrangement();
  writeKitSettings(platform::settingsFilePath(), m_settings);
  m_exchange.setAccepting(false);
  // The chain goes with the exchange: its devices' info windows and editors let go of them first (they would
  // keep pointers to devices freed under them).
  if (KitChain* chain = m_exchange.chain())
    chain->forEach([this](TDevice& d) {
      if (m_exchange.ui.released) m_exchange.ui.released(d);
    });
  m_exchange.release();
  setDeviceAddress(app::Addr4{});
}

// The timer is stopped during the tick and started again at the end, so a message box opened by
// the tick, with its own event loop, cannot let this handler run inside itself. The interval thus
// counts from the end of the work.
void TGEZ_Form::TimerReqTimer() {
  TimerReq->stop();
  QPointer<TGEZ_Form> self(this);
  Status->showMessage(QString::fromStdString(m_exchange.Tick(arrangement() >= 2)));
  // The window may have been destroyed while the tick was running; no member may be touched after
  // that.
  if (!self) return;
  refreshViews();
  RefreshDesktop();
  TimerReq->start();
}

void TGEZ_Form::GEZ_TimerBufGetTimer() {
  GEZ_TimerBufGet->stop();
  QPointer<TGEZ_Form> self(this);
  const bool goOn = m_exchange.DispatchAnswers();
  if (!self) return;
  refreshViews();
  if (!goOn) {
    // "Закрыть модуль KY_Control", or the window closed while a box was open: the answer timer stays off.
    if (isVisible() && !m_closing) close();
    return;
  }
  if (isVisible() && !m_closing) GEZ_TimerBufGet->start();
}

// Requests pause while the question is open. They resume only on a positive answer and if the
// window is still shown; the answer is also returned to the exchange.
bool TGEZ_Form::newDeviceQuestion() {
  TimerReq->stop();
  QPointer<TGEZ_Form> self(this);
  bool goOn = false;
  bool suppress = false;
  if (newDeviceSeam()) {
    goOn = newDeviceSeam()(this, suppress);
  } else {
    TGEZ_msgNewDevice box(this);
    goOn = box.exec() == QDialog::Accepted;
    suppress = box.CheckBox1->isChecked();
  }
  if (!self) return false;
  // The choice is only ever switched on here; a later answer without the check mark does not clear
  // it.
  if (suppress) m_exchange.suppressNewDevice = true;
  if (goOn && isVisible() && !m_closing) TimerReq->start();
  return goOn;
}

KitDeviceButton* TGEZ_Form::buttonOf(const TDevice& d) const {
  auto it = m_buttons.find(&d);
  return it == m_buttons.end() ? nullptr : it->second;
}

// Null covers both cases: no entry for the device, and an entry whose window has already been
// destroyed.
TGEZ_wndInfo* TGEZ_Form::infoWindowOf(const TDevice& d) const {
  auto it = m_info.find(&d);
  return it == m_info.end() ? nullptr : it->second.data();
}

// Places one button per device, making it at first need and moving it afterwards. Line A is the
// left column and alone sets the scroll range; the scroll bar counts in rows, not pixels.
void TGEZ_Form::layoutButtons() {
  KitChain* chain = m_exchange.chain();
  if (!chain) return;
  const int lenA = int(chain->LineA.size());
  const int rows = std::max(1, panButtons->height() / kKitRow);
  if (lenA * kKitRow <= panButtons->height()) {
    // Signals are blocked because valueChanged calls this same method.
    sbButtons->blockSignals(true);
    sbButtons->setValue(0);
    sbButtons->blockSignals(false);
    sbButtons->setEnabled(false);
  } else {
    sbButtons->setEnabled(true);
    // With a panel 220 pixels high there are 10 rows; 14 devices give a maximum of 4, which puts
    // the last device in the bottom row.
    sbButtons->setMaximum(panButtons->height() < kKitRow + 1 ? lenA - 1 : lenA - rows);
  }
  const int top = sbButtons->value();
  const auto place = [&](TDevice* d, int index, int column) {
    if (!d) return;
    KitDeviceButton*& b = m_buttons[d];
    if (!b) {
      b = new KitDeviceButton(*d, panButtons);
      TDevice* dev = d;
      connect(b, &QPushButton::clicked, this, [this, dev] { deviceClick(*dev); });
    }
    b->setFixedWidth(d->view.width);
    // With the bar at 4, index 4 lands at y 0 and index 13 at 198. Buttons above the top row are
    // hidden, while those below the panel are simply clipped by it.
    b->move(column * kKitColumn, (index - top) * kKitRow);
    b->setVisible(index >= top);
  };
  for (int i = 0; i < lenA; ++i) place(chain->LineA[std::size_t(i)], i, 0);
  // Slot 0 of line B is not drawn. A device that stands at the same index in both lines keeps its
  // place on the left; otherwise its one button would be moved to the second column.
  for (std::size_t i = 1; i < chain->LineB.size(); ++i)
    if (chain->LineB[i] && (i >= chain->LineA.size() || chain->LineB[i] != chain->LineA[i]))
      place(chain->LineB[i], int(i), 1);
  refreshViews();
}

// Copies what the devices' view fields say into the buttons and open info windows. Both timers
// call it after their work, so a change in a view needs no signal of its own.
void TGEZ_Form::refreshViews() {
  for (auto& [dev, b] : m_buttons) {
    const TDevice& d = *dev;
    b->setText(QString::fromStdString(d.view.caption));
    b->setToolTip(QString::fromStdString(d.view.hint));
    b->setIcon(kitGlyph(d.view.glyph));
    b->setEnabled(d.view.enabled);
    b->setFixedWidth(d.view.width);
  }
  for (auto& [dev, w] : m_info)
    if (w) w->applyView();
}

void TGEZ_Form::deviceClick(TDevice& d) {
  if (TGEZ_wndInfo* w = infoWindowOf(d)) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
    return;
  }
  auto* w = new TGEZ_wndInfo(d, m_exchange, this);
  d.InfoOpen = true;
  m_info[&d] = w;
  TDevice* dev = &d;
  // Closing a tiled window only raises a flag; the next TimerReqTimer run closes the gap through
  // RefreshDesktop. The device pointer serves purely as a map key here.
  w->onClosed = [this, dev] {
    m_info.erase(dev);
    if (arrangement() >= 2) m_flags() |= kKitRearrange;
  };
  // In cascade mode, activating an info window puts the whole cascade back in place.
  w->onActivated = [this] {
    if (arrangement() == 1) arrange(1);
  };
  if (arrangement() >= 2) arrange(arrangement());
  w->show();
}

void TGEZ_Form::mG826fileClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  const bool start = mG826file->text() == QString::fromUtf8(kKitG826Start);
  mG826file->setText(QString::fromUtf8(start ? kKitG826Stop : kKitG826Start));
  KitChain* chain = m_exchange.chain();
  if (!chain) return;
  // Nothing is sent from here: the request is left as a flag in each device's state.
  const std::uint32_t bit = start ? kStG826Start : kStG826Stop;
  for (std::size_t i = chain->LineA.size(); i-- > 0;)
    if (chain->LineA[i]) chain->LineA[i]->StateFlags |= bit;
  // Runs downwards and stops before slot 0: with three entries it visits 2 and 1. A device present
  // in both lines just gets the same bit twice.
  for (std::size_t i = chain->LineB.size(); i-- > 1;)
    if (chain->LineB[i]) chain->LineB[i]->StateFlags |= bit;
}

bool TGEZ_Form::restartDevice(TDevice& d) {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return false;
  // The guard value is read again from the settings file at each restart, so an edit to the file
  // takes effect while the window is open.
  m_settings.restartGuard = readKitSettings(platform::settingsFilePath()).restartGuard;
  if (!d.SendRestart(m_settings.restartGuard)) {
    devices::showMessage(this, QMessageBox::Warning, QString(), QString::fromUtf8(kKitRestartRefused));
    return false;
  }
  return true;
}

// Has three outcomes: this device's editor comes forward if it exists; if an editor is open for
// another device, the user is told and that one is raised; otherwise a new one is made.
void TGEZ_Form::openEditor(TDevice& d) {
  if (auto* editor = dynamic_cast<TGEZ_dlgConfig*>(d.ConfigDialog)) {
    editor->raise();
    editor->activateWindow();
    return;
  }
  if (m_flags() & kKitEditorOpen) {
    // The flag is up exactly as long as the box is open, so other code can tell that a modal box
    // is showing.
    m_flags() |= kKitModalBox;
    devices::showMessage(infoWindowOf(d), QMessageBox::Critical, QStringLiteral("Конфигурация"),
                         QStringLiteral("Производится конфигурирование другого устройства.\n\nОдновременно два "
                                        "устройства конфигурировать нельзя!\n\nСейчас будет открыто окно "
                                        "конфигурирования другого устройства."));
    m_flags() &= ~kKitModalBox;
    // The chain is fetched only after the box has closed, as it may have changed meanwhile.
    // Whether or not an editor is found, no second one is opened.
    if (KitChain* chain = m_exchange.chain())
      for (const auto* line : {&chain->LineA, &chain->LineB})
        for (TDevice* x : *line)
          if (x)
            if (auto* editor = dynamic_cast<TGEZ_dlgConfig*>(x->ConfigDialog)) {
              editor->raise();
              editor->activateWindow();
              return;
            }
    return;
  }
  TGEZ_wndInfo* info = infoWindowOf(d);
  auto* editor = new TGEZ_dlgConfig(d, m_exchange, [this](TDevice& x) { return restartDevice(x); });
  editor->writeDialog = [this] { return writeDialog(); };
  editor->setWindowTitle(QStringLiteral("Конфигурация - ") + (info ? info->windowTitle() : QString()));
  // The working image is reset for the device's kind before the editor is shown, so editing does
  // not start from what an earlier session left there.
  ResetWorkImage(d.WorkImage, kitImageKind(d.DeviceKind));
  editor->show();
  editor->FormShow();
}

TGEZ_dlgWrite* TGEZ_Form::writeDialog() {
  // Made at first use and then reused. It keeps the start folder known at that moment, which
  // setupExchange must have filled in by then.
  if (!m_writeDialog) m_writeDialog = new TGEZ_dlgWrite(QString::fromStdString(m_exchange.KitStartDir), this);
  return m_writeDialog;
}

// The same numbers are used in the settings file and as the mode of arrange(); 2 and above means
// tiling.
int TGEZ_Form::arrangement() const {
  return mCascade->isChecked() ? 1 : mVert->isChecked() ? 2 : mHoriz->isChecked() ? 3 : 0;
}

// The three actions are not an exclusive group, so the others are unchecked by hand. Clicking the
// checked one clears it, and the windows stay where they are.
void TGEZ_Form::arrangementClick(QAction* a) {
  for (QAction* x : {mCascade, mVert, mHoriz})
    if (x != a) x->setChecked(false);
  if (a->isChecked()) arrange(arrangement());
}

// Lays out the visible info windows to the right of the kit window. On a 1920 by 1080 area with
// the kit's right edge at 299, left is 300 and width 1619; three windows tiled vertically get 539
// each, at 300, 839 and 1378.
void TGEZ_Form::arrange(int mode) {
  std::vector<QWidget*> windows;
  for (auto& [dev, w] : m_info)
    if (w && w->isVisible()) windows.push_back(w);
  if (windows.empty()) return;
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
  const int left = frameGeometry().right() + 1;
  const int width = std::max(200, area.right() - left);
  const int n = int(windows.size());
  // Cascading moves the windows; tiling also sizes each to its share of the free area, frame included.
  const int tileW = width / n, tileH = area.height() / n;
  for (int i = 0; i < n; ++i) {
    QWidget* w = windows[std::size_t(i)];
    // resize() sets the size without the frame while move() positions the frame, so the frame's
    // share is taken off each tile.
    const QSize frame = w->frameGeometry().size() - w->size();
    if (mode == 1) {
      w->move(left + 25 * i, area.top() + 25 * i);
    } else if (mode == 2) {
      w->resize(std::max(1, tileW - frame.width()), std::max(1, area.height() - frame.height()));
      w->move(left + i * tileW, area.top());
    } else if (mode == 3) {
      w->resize(std::max(1, width - frame.width()), std::max(1, tileH - frame.height()));
      w->move(left, area.top() + i * tileH);
    }
  }
}

void TGEZ_Form::RefreshDesktop() {
  // The flag is cleared only once the windows have really been tiled; in the other modes it stays
  // set.
  if ((m_flags() & kKitRearrange) && arrangement() >= 2) {
    arrange(arrangement());
    m_flags() &= ~kKitRearrange;
  }
}

void TGEZ_Form::resizeEvent(QResizeEvent* e) {
  app::TNetDevice::resizeEvent(e);
  // The panel's height decides how many rows fit, so a resize can change both the scroll range and
  // the button positions.
  layoutButtons();
  if (arrangement()) arrange(arrangement());
}

void ProvideLineKitWindows() {
  app::startupWindows().provide("TGEZ_Form", [] {
    auto* w = new TGEZ_Form();
    w->registerForPackets("TGEZ_Form");
    // The handlers below outlive this function and may outlive the window, so each holds a guarded
    // pointer and checks it first.
    QPointer<TGEZ_Form> kit(w);
    app::familyWindows().set(app::FamilyWindow::TGEZ_Form, [kit](const app::OpenRequest& r) {
      if (kit && r.device) kit->openFromTree(*r.device);
    });
    // Closed beside the rack's window, or for another board, or at the profile's close: a write is cut, said.
    app::familyWindows().setLeave(app::FamilyWindow::TGEZ_Form, [kit](const app::LeaveRequest& r) {
      if (!kit) return;
      // Moving to the same board address matches neither branch and lets a running write go on.
      if (!r.next || !r.next->device) kit->endWrites(QStringLiteral("профиль закрыт"));
      else if (r.next->device->net_address != kit->DeviceAddress())
        kit->endWrites(r.next->choice.window == app::FamilyWindow::TGEZ_Form
                           ? QStringLiteral("окно открыто для другой платы")
                           : QStringLiteral("открыто окно другого устройства"));
    });
    // The main window closes the kit window when it closes or changes the profile.
    if (app::TMainForm* main = app::mainForm()) {
      // The previous callback is kept and called first, so windows registered there are still
      // closed.
      auto before = main->closeExtraWindows;
      main->closeExtraWindows = [before, kit] {
        if (before) before();
        if (!kit || !kit->isVisible()) return;
        // Must precede close(): once FormClose has run, writingDevices returns nothing and the cut
        // would pass without a message.
        kit->endWrites(QStringLiteral("профиль закрыт"));
        kit->close();
      };
    }
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::kit
