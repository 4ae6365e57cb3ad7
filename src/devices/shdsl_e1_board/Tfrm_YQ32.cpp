// The ЯЧ-32 board window.
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_RxTxCfg.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_stat.h"
#include "platform/qt_text.h"
#include "app/session/device_binding.h"
#include "devices/common/ratio_labels.h"

namespace devices::yq32 {

namespace {
using platform::u;

// The hook lives in a function-local static, so it is constructed on first use and may be set
// before any window exists. An empty std::function tests false, which is how updateWidgets and
// mniConfigClick tell that nothing is registered.
Tfrm_YQ32::ConfigWindowHook& configHook() {
  static Tfrm_YQ32::ConfigWindowHook h;
  return h;
}


// The object name lets findChild reach the label, for example "lb8_Status". The owner is the Qt
// parent and deletes it.
QLabel* makeLabel(QWidget* owner, const QString& name, const QString& textTfrmYQ32 = {}) {
  auto* l = new QLabel(textTfrmYQ32, owner);
  l->setObjectName(name);
  return l;
}

// A group box holding a panel over a "blocked" label: hiding the panel uncovers the label.
QWidget* blockablePanel(QWidget* owner, const QString& title, const char* blockedText, const QString& blockedName,
                        const QString& panelName, QGroupBox** boxOut) {
  auto* box = new QGroupBox(title, owner);
  auto* stack = new QGridLayout(box);
  auto* blocked = new QLabel(blockedText, box);
  blocked->setObjectName(blockedName);
  blocked->setAlignment(Qt::AlignCenter);
  // The label and the panel share cell 0,0 on purpose. The panel is created later, so it is
  // stacked above the label and covers it while shown.
  stack->addWidget(blocked, 0, 0);
  auto* panel = new QWidget(box);
  panel->setObjectName(panelName);
  // A plain child widget paints no background of its own, so without this the "blocked" text would
  // show through between the panel's labels.
  panel->setAutoFillBackground(true);
  stack->addWidget(panel, 0, 0);
  *boxOut = box;
  return panel;
}

// ilState: 0 green, 1 red, 2 yellow, 3 grey.
// The four state pictures are made once: a picture made anew at every refresh would be a new icon to the
// style, which caches its drawn pixmap under the icon's key, so the cache filled with copies at every poll.
const QIcon& stateIcon(int image) {
  // Built at the first call and not at program start, because a QPixmap needs the application
  // object to exist.
  static const std::array<QIcon, 4> kIcons = [] {
    static const QColor kColors[] = {QColor(0, 160, 0), QColor(220, 0, 0), QColor(230, 200, 0), QColor(150, 150, 150)};
    std::array<QIcon, 4> icons;
    for (std::size_t i = 0; i < icons.size(); ++i) {
      QPixmap pm(14, 14);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(kColors[i]);
      p.setPen(Qt::black);
      p.drawEllipse(1, 1, 12, 12);
      // The painter must let go of the pixmap before the icon takes a copy of it.
      p.end();
      icons[i] = QIcon(pm);
    }
    return icons;
  }();
  // The mask keeps the index inside the four icons whatever comes in: 4 gives 0 and −1 gives 3.
  return kIcons[std::size_t(image & 3)];
}

void setLoop(QLabel* l, bool on) {
  // The off colour is read from the application palette and not from the label, whose own palette
  // may still hold the olive of an earlier "on".
  l->setText(on ? "Вкл" : "Выкл");
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, on ? QColor(128, 128, 0) : QApplication::palette().color(QPalette::WindowText));
  l->setPalette(pal);
}

// Looked up by the column's heading text when the SHDSL table is built. The empty headings above
// the exponent columns match no entry and so get no tooltip.
const char* const kG826Hints[][2] = {
    {"ES", "Секунда с ошибками"},
    {"SES", "Секунда, пораженная ошибками"},
    {"BBE", "Блок с ошибками, не являющимися частью SES"},
    {"ESR", "Коэффициент ошибок по секундам с ошибками"},
    {"SESR", "Коэффициент ошибок по секундам, пораженных ошибками"},
    {"BBER", "Коэффициент ошибок по блокам с ошибками"},
    {"AS", "Время доступности, сек."},
    {"UAS", "Время недоступности, сек."},
};

}  // namespace

// One hook serves all windows of this class. A window that is already open enables its menu entry
// at its next updateWidgets call.
void Tfrm_YQ32::setConfigWindowHook(ConfigWindowHook hook) { configHook() = std::move(hook); }

// Builds all the labels once; afterwards the draw methods change only texts, colours, visibility
// and enabled state. The order of the addTab calls is fixed, because RefreshView,
// PageControl1Change and setPageImage address the pages by index 0 to 3.
Tfrm_YQ32::Tfrm_YQ32(QWidget* parent) : TNetDevice(parent) {
  setObjectName("Tfrm_YQ32");
  setWindowTitle("Плата ЯЧ-32");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  menuMain = new QMenuBar(this);
  menuMain->setObjectName("menuMain");
  mniConfig = menuMain->addAction("Конфигурирование");
  mniConfig->setObjectName("mniConfig");
  QMenu* mniStat = menuMain->addMenu("Статистика");
  mniStat->setObjectName("mniStat");
  N1 = mniStat->addAction("Рестарт G.826");
  N1->setObjectName("N1");
  mniStat->addSeparator()->setObjectName("N3");
  N2 = mniStat->addAction("Статистика работы");
  N2->setObjectName("N2");
  N4 = menuMain->addAction("Версия ПО");
  N4->setObjectName("N4");
  root->setMenuBar(menuMain);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  root->addWidget(PageControl1, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  root->addWidget(StatusBar1);

  // Page 0: eight pair groups and the pairs' G.826 table.
  auto* t1 = new QWidget;
  t1->setObjectName("TabSheet1");
  auto* g1 = new QGridLayout(t1);
  auto* g826 = new QGroupBox("G.826", t1);
  auto* gl = new QGridLayout(g826);
  const char* const kCols[] = {"ES", "SES", "BBE", "ESR", "", "SESR", "", "BBER", "", "AS", "UAS"};
  for (int c = 0; c < 11; ++c) {
    auto* h = new QLabel(kCols[c], g826);
    for (const auto& hint : kG826Hints)
      if (QString(kCols[c]) == hint[0]) h->setToolTip(hint[1]);
    gl->addWidget(h, 0, c + 1);
  }
  for (int i = 0; i < kPairs; ++i) {
    // Index 0 is therefore pair 8 and index 7 is pair 1. Since the table row below is n, the G.826
    // rows still read 1 to 8 from the top.
    const int n = 8 - i;  // the components of pair index i carry the number 8 − i
    const QString p = QString("lb%1_").arg(n);
    QGroupBox* box = nullptr;
    QWidget* panel = blockablePanel(t1, QString(" Пара  %1 ").arg(n), "Заблокирована", QString("lbBlocked%1").arg(n), QString("pnl%1").arg(n), &box);
    auto* pl = new QGridLayout(panel);
    PairLabels& L = m_pairs[std::size_t(i)];
    L.panel = panel;
    L.status = makeLabel(panel, p + "Status");
    L.detail = makeLabel(panel, p + "StatusDetail");
    L.channels = makeLabel(panel, p + "Channels");
    L.atten = makeLabel(panel, p + "Atten");
    L.snr = makeLabel(panel, p + "SNR");
    L.lineCode = makeLabel(panel, p + "LineCode");
    pl->addWidget(new QLabel("Статус :", panel), 0, 0);
    pl->addWidget(L.status, 0, 1);
    pl->addWidget(L.detail, 0, 2);
    pl->addWidget(new QLabel("Число каналов :", panel), 1, 0);
    pl->addWidget(L.channels, 1, 1);
    pl->addWidget(new QLabel("Затухание     :", panel), 2, 0);
    pl->addWidget(L.atten, 2, 1);
    pl->addWidget(new QLabel("дБ", panel), 2, 2);
    pl->addWidget(new QLabel("Сигнал/шум    :", panel), 3, 0);
    pl->addWidget(L.snr, 3, 1);
    pl->addWidget(new QLabel("дБ", panel), 3, 2);
    pl->addWidget(new QLabel("Кодирование :", panel), 4, 0);
    pl->addWidget(L.lineCode, 4, 1);
    // The upper row reads pairs 5 to 8 and the lower row 1 to 4, left to right. Pair 8 has i = 0
    // and lands in row 0, column 3; pair 1 has i = 7 and lands in row 1, column 0.
    g1->addWidget(box, i / 4, 3 - i % 4);
    // The G.826 row of pair n.
    const int row = n;
    gl->addWidget(new QLabel(n == 8 ? "Пара 8 " : QString("Пара %1").arg(n), g826), row, 0);
    // Holds the addresses of the pointer fields, so that the loop can fill them in. This order,
    // kNames and the headings in kCols must stay in step, or values would appear under the wrong
    // column.
    QLabel** cells[] = {&L.es, &L.ses, &L.bbe, &L.esr, &L.esrExp, &L.sesr, &L.sesrExp, &L.bber, &L.bberExp, &L.as, &L.uas};
    const char* const kNames[] = {"ES", "SES", "BBE", "ESR", "ESRexp", "SESR", "SESRexp", "BBER", "BBERexp", "AS", "UAS"};
    for (int c = 0; c < 11; ++c) {
      *cells[c] = makeLabel(g826, p + kNames[c]);
      gl->addWidget(*cells[c], row, c + 1);
    }
  }
  g1->addWidget(g826, 2, 0, 1, 4);
  PageControl1->addTab(t1, "SHDSL");

  // Page 1: external streams 17 to 20.
  auto* t2 = new QWidget;
  t2->setObjectName("TabSheet2");
  auto* g2 = new QGridLayout(t2);
  auto* eg = new QGroupBox("G.826", t2);
  auto* egl = new QGridLayout(eg);
  const char* const kECols[] = {"ES", "SES", "BBE", "FAS", "CODE", "ESR", "", "SESR", "", "BBER", "", "AS", "UAS"};
  for (int c = 0; c < 13; ++c) egl->addWidget(new QLabel(kECols[c], eg), 0, c + 1);
  for (int k = 0; k < 4; ++k) {
    // k is the index into m_ext and also the stream's bit in E1StateValid, so stream 17 is entry 0
    // and stream 20 is entry 3.
    const int s = 17 + k;
    const QString p = QString("lbE%1_").arg(s);
    QGroupBox* box = nullptr;
    QWidget* panel = blockablePanel(t2, QString(" %1 E1 ").arg(s), "Заблокирован", QString("lbBlockedE%1").arg(s), QString("pnlE%1").arg(s), &box);
    auto* pl = new QGridLayout(panel);
    ExtLabels& L = m_ext[std::size_t(k)];
    L.panel = panel;
    L.lineCode = makeLabel(panel, p + "LineCode");
    L.crcRx = makeLabel(panel, p + "CrcRx");
    L.crcTx = makeLabel(panel, p + "CrcTx");
    L.loop = makeLabel(panel, p + "Loop");
    // The captions of these five labels stay fixed; drawExtE1 shows an alarm by enabling its label
    // and greys the label out otherwise.
    L.aisGen = makeLabel(panel, p + "AisGen", "AIS");
    L.los = makeLabel(panel, p + "LOS", "LOS");
    L.ais = makeLabel(panel, p + "AIS", "AIS");
    L.lof = makeLabel(panel, p + "LOF", "LOF");
    L.ra = makeLabel(panel, p + "RA", "RA");
    L.aisGen->setToolTip("Генерация сигнала оповещения аварии");
    L.los->setToolTip("Потеря сигнала");
    L.ais->setToolTip("Сигнал оповещения аварии");
    L.lof->setToolTip("Потеря цикла");
    L.ra->setToolTip("Бит А - бит индикации аварии удалённого конца");
    pl->addWidget(new QLabel("Код  :", panel), 0, 0);
    pl->addWidget(L.lineCode, 0, 1);
    pl->addWidget(new QLabel("CRC4 (прием)     :", panel), 1, 0);
    pl->addWidget(L.crcRx, 1, 1);
    pl->addWidget(new QLabel("CRC4 (передача)  :", panel), 2, 0);
    pl->addWidget(L.crcTx, 2, 1);
    pl->addWidget(new QLabel("Шлейф     :", panel), 3, 0);
    pl->addWidget(L.loop, 3, 1);
    pl->addWidget(new QLabel("Генерация :", panel), 4, 0);
    pl->addWidget(L.aisGen, 4, 1);
    pl->addWidget(new QLabel("Статус    :", panel), 5, 0);
    auto* alarms = new QHBoxLayout;
    for (QLabel* a : {L.los, L.ais, L.lof, L.ra}) alarms->addWidget(a);
    pl->addLayout(alarms, 5, 1);
    g2->addWidget(box, 0, k);
    const int row = k + 1;
    egl->addWidget(new QLabel(QString("%1 E1").arg(s), eg), row, 0);
    // Two columns more than the pair table, FAS and CODE. The same rule holds: cells, kNames and
    // kECols keep one order.
    QLabel** cells[] = {&L.es, &L.ses, &L.bbe, &L.fas, &L.code, &L.esr, &L.esrExp, &L.sesr, &L.sesrExp, &L.bber, &L.bberExp, &L.as, &L.uas};
    const char* const kNames[] = {"ES", "SES", "BBE", "FAS", "CODE", "ESR", "ESRexp", "SESR", "SESRexp", "BBER", "BBERexp", "AS", "UAS"};
    for (int c = 0; c < 13; ++c) {
      *cells[c] = makeLabel(eg, p + kNames[c]);
      egl->addWidget(*cells[c], row, c + 1);
    }
  }
  g2->addWidget(eg, 1, 0, 1, 4);
  PageControl1->addTab(t2, "Внешние потоки E1");

  // Page 2: internal streams 1 to 16.
  auto* t3 = new QWidget;
  t3->setObjectName("TabSheet3");
  auto* g3 = new QGridLayout(t3);
  for (int k = 0; k < 16; ++k) {
    const int s = k + 1;
    // The name prefix is the same as on the external page, but the numbers 1 to 16 do not meet 17
    // to 20, so the object names stay distinct.
    const QString p = QString("lbE%1_").arg(s);
    QGroupBox* box = nullptr;
    QWidget* panel = blockablePanel(t3, QString(" %1 E1 ").arg(s), "Заблокирован", QString("lbBlockedE%1").arg(s), QString("pnlE%1").arg(s), &box);
    auto* pl = new QGridLayout(panel);
    IntLabels& L = m_int[std::size_t(k)];
    L.panel = panel;
    L.lineCode = makeLabel(panel, p + "LineCode");
    L.crcTx = makeLabel(panel, p + "CrcTx");
    L.lof = makeLabel(panel, p + "LOF", "LOF");
    L.lof->setToolTip("Потеря цикла");
    L.loop = makeLabel(panel, p + "Loop");
    pl->addWidget(new QLabel("Код  :", panel), 0, 0);
    pl->addWidget(L.lineCode, 0, 1);
    pl->addWidget(new QLabel("CRC4 (передача)  :", panel), 1, 0);
    pl->addWidget(L.crcTx, 1, 1);
    pl->addWidget(new QLabel("Шлейф     :", panel), 2, 0);
    pl->addWidget(L.loop, 2, 1);
    pl->addWidget(new QLabel("Статус    :", panel), 3, 0);
    pl->addWidget(L.lof, 3, 1);
    g3->addWidget(box, k / 4, k % 4);
  }
  PageControl1->addTab(t3, "Внутренние потоки E1");
  auto* t4 = new QWidget;
  t4->setObjectName("TabSheet4");
  PageControl1->addTab(t4, "Ethernet");
  // All tabs start grey, the picture that RefreshView also sets while there is no connection.
  for (int pg = 0; pg < 4; ++pg) setPageImage(pg, 3);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(int(Yq32Poll::kTimer1Ms));
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  // Timer2 is only set up here. It starts with the first decoded identity reply, while Timer1
  // starts in FormShow.
  Timer2->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_YQ32::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &Tfrm_YQ32::Timer2Timer);
  // Connected after the tabs are in place, because QTabWidget emits currentChanged when the first
  // tab is added. The handler would then draw the later pages through label pointers that are
  // still null.
  connect(PageControl1, &QTabWidget::currentChanged, this, &Tfrm_YQ32::PageControl1Change);
  connect(mniConfig, &QAction::triggered, this, &Tfrm_YQ32::mniConfigClick);
  connect(N1, &QAction::triggered, this, &Tfrm_YQ32::N1Click);
  connect(N2, &QAction::triggered, this, &Tfrm_YQ32::N2Click);
  connect(N4, &QAction::triggered, this, &Tfrm_YQ32::N4Click);
  updateWidgets();
  resize(980, 640);
  devices::setRatioPairLooks(*this);  // each G.826 ratio reads as one power of ten
}

// Packets are turned off first, so that none arrives at a window being torn down. The statistics
// window has no parent and must be deleted by hand; if it is already gone, the QPointer is null
// and the delete does nothing.
Tfrm_YQ32::~Tfrm_YQ32() {
  unregisterForPackets();
  delete StatWindow.data();
}

// The record is copied, so the caller's object need not outlive the call. Showing a hidden window
// starts polling through FormShow; a visible one goes on polling and takes the new address with
// its next request.
void Tfrm_YQ32::openFromTree(const common::DeviceRecord& record, std::uint16_t deviceIndex) {
  m_record = record;
  DeviceIndex = deviceIndex;
  setDeviceAddress(record.net_address);
  DeviceName = QString::fromStdString(common::cp1251ToUtf8(record.nameText()));
  if (isVisible()) {
    // Qt counts a minimised window as visible, so it has to be restored before raising it has an
    // effect.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
  } else {
    show();
    raise();
  }
}

// Prepares the window but does not show it; that is left to the caller.
void Tfrm_YQ32::openForSlot(const common::Addr4& address) {
  setDeviceAddress(address);
  // The board's own record, when the table has one at that address, names the window and its cache.
  m_record.reset();
  DeviceIndex = 0;
  app::DeviceTables& t = app::deviceTables();
  const std::int32_t idx = t.FindDeviceIndexByAddress(address);
  // When no record comes back, the window keeps an empty m_record and index 0. It can still poll
  // by address, but has no name in its caption and no configuration entry.
  if (const common::DeviceRecord* r = t.device(idx)) {
    m_record = *r;
    DeviceIndex = std::uint16_t(idx);
    DeviceName = QString::fromStdString(common::cp1251ToUtf8(r->nameText()));
  }
  updateWidgets();
}

// DeviceName may still hold the name of an earlier board after openForSlot finds no record, so
// m_record decides whether it counts.
QString Tfrm_YQ32::boardName() const { return m_record ? DeviceName : QString(); }

void Tfrm_YQ32::updateWidgets() {
  // The configuration window needs the board's record (its cache and versions) and its own window.
  mniConfig->setEnabled(bool(configHook()) && m_record.has_value());
  // The version text is made from Identity, which is filled by the board's reply.
  N4->setEnabled(m_poll.connected());
}

void Tfrm_YQ32::send(std::initializer_list<std::uint8_t> bytes) {
  // The bytes of the initializer list live only until this call ends, so the span may not be kept
  // beyond it.
  sendBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}

// Address and port are read at each send, so a changed device address takes effect without a
// restart of the timers.
void Tfrm_YQ32::sendBytes(std::span<const std::uint8_t> bytes) { sendToDevice(this, DeviceAddress(), kPort, bytes); }

// Begins a new polling session each time the window is shown: FormClose is armed again, old E1
// readings are dropped and the poll starts from its initial state.
void Tfrm_YQ32::FormShow() {
  m_closing = false;
  RefreshView();
  ExtE1State_ = {};
  IntE1State_ = {};
  E1StateValid = 0;
  m_poll.reset();
  Timer1->start();
  // Called directly so that the first requests go out at once and not one timer period later.
  Timer1Timer();
}

void Tfrm_YQ32::Timer1Timer() {
  const auto r = m_poll.timer1Tick();
  for (const auto& q : r.requests) sendBytes(q);
  // The poll decides when the board counts as lost. Timer2 then rests until an identity reply
  // starts it again, and Timer1 keeps running so that the board can be found when it returns.
  if (r.lost) {
    Timer2->stop();
    ExtE1State_ = {};
    IntE1State_ = {};
    E1StateValid = 0;
    updateWidgets();
    RefreshView();
  }
}

void Tfrm_YQ32::Timer2Timer() {
  for (const auto& q : m_poll.timer2Tick()) sendBytes(q);
}

// Sorts a reply by its first byte. A decoder that rejects the packet returns nothing, and the
// stored state and the screen stay as they were. LastPacketLength must be set before the call,
// because the length is not a parameter, and source must point to at least four bytes.
void Tfrm_YQ32::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const common::Addr4 src{source[0], source[1], source[2], source[3]};
  // The zero length test protects the read of p[0] below. The address test keeps replies of other
  // boards out when several windows are open.
  if (src != DeviceAddress() || port != kPort || LastPacketLength == 0) return;
  const std::span<const std::uint8_t> p(data, LastPacketLength);
  switch (p[0]) {
    case 0x01:
      if (auto id = decodeIdentity(p)) {
        Identity = *id;
        m_poll.identityReply(id->blockedPairs);
        // Calling start on a running QTimer begins its interval again, so identity replies coming
        // faster than once a second would keep putting off the tick.
        if (!Timer2->isActive()) Timer2->start();
        updateWidgets();
        RefreshView();
      }
      break;
    case 0x10:
      if (auto r = decodePairState(p)) {
        m_poll.answered();
        // A reply with an index out of range still counts as an answer, but is kept away from the
        // array and from the shift in the line below.
        if (r->index < kPairs) {
          PairState_[r->index] = r->state;
          PairStateValid |= 1u << r->index;
        }
        RefreshView();
      }
      break;
    case 0x40:
    case 0x41:
      if (auto r = decodeExtE1(p)) {
        m_poll.answered();
        // One reply carries two streams: 0x40 brings 17 and 18, 0x41 brings 19 and 20. For 0x41 k
        // is 2, so entries 2 and 3 are filled and the mask 3 << 2 sets bits 0x0C.
        const int k = p[0] == 0x40 ? 0 : 2;
        ExtE1State_[std::size_t(k)] = (*r)[0];
        ExtE1State_[std::size_t(k + 1)] = (*r)[1];
        E1StateValid |= std::uint8_t(3u << k);
        RefreshView();
      }
      break;
    case 0x44:
      if (auto r = decodeIntE1(p)) {
        IntE1State_ = *r;
        // Bits 0 to 3 of E1StateValid belong to the external streams one by one; this single bit
        // covers all sixteen internal streams, which arrive in one reply.
        E1StateValid |= 0x10;
        RefreshView();
      }
      break;
    case 0x61:
      if (auto d = decodeDate(p)) StatusBar1->showMessage(u(dateText(*d)));
      break;
    case 0x11:
    case 0x15:
    case 0x17:
    case 0x42:
      // Statistics replies are passed on undecoded, and dropped when the statistics window is
      // closed or hidden.
      if (StatWindow && StatWindow->isVisible()) StatWindow->HandleStatReply(data, LastPacketLength, port, source);
      break;
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x30:
    case 0x31:
    case 0x50:
      // The transfer window is found through its static instance and not through a member, so it
      // may be absent. Replies reach it only after the address and port test above.
      if (Tfrm_YQ32_RxTxCfg* t = Tfrm_YQ32_RxTxCfg::instance(); t && t->isVisible())
        t->HandlePacket(data, LastPacketLength, port, source);
      break;
    default:
      break;
  }
}

// The number is kept beside the icon because pageImageIndex has to report it and it cannot be read
// back from a QIcon.
void Tfrm_YQ32::setPageImage(int page, int image) {
  m_pageImage[std::size_t(page)] = image;
  PageControl1->setTabIcon(page, stateIcon(image));
}

// Leaves the old values in PairState_; with PairStateValid at zero, drawShdsl does not read them
// until a new reply sets the pair's bit.
void Tfrm_YQ32::clearPairs() {
  for (auto& L : m_pairs)
    for (QLabel* l : {L.status, L.detail, L.channels, L.atten, L.snr, L.lineCode, L.es, L.ses, L.bbe, L.esr, L.sesr,
                      L.bber, L.esrExp, L.sesrExp, L.bberExp, L.as, L.uas})
      l->clear();
  PairStateValid = 0;
}

// Unlike clearPairs this touches no labels. The blanking comes from drawExtE1 and drawIntE1, which
// find the valid bits at zero.
void Tfrm_YQ32::clearE1() {
  ExtE1State_ = {};
  IntE1State_ = {};
  E1StateValid = 0;
}

// Without a connection every page is blanked, the hidden ones too, so that no old reading is left
// behind a tab. With a connection only the current page is drawn; another page is drawn when
// PageControl1Change turns to it.
void Tfrm_YQ32::RefreshView() {
  if (!m_poll.connected()) {
    clearPairs();
    clearE1();
    drawExtE1();
    drawIntE1();
    for (int pg = 0; pg < 4; ++pg) setPageImage(pg, 3);
    setWindowTitle("Установление связи с платой ЯЧ-32...");
    return;
  }
  setWindowTitle("ЯЧ-32  [" + boardName() + "] [Восьмипарный модем, 4 потока E1, Ethernet (100Base-TX)]");
  switch (PageControl1->currentIndex()) {
    case 0: drawShdsl(); break;
    case 1: drawExtE1(); break;
    case 2: drawIntE1(); break;
    default: break;
  }
  // The tab pictures depend on Identity alone and are renewed for all four pages, whichever is in
  // front.
  for (int pg = 0; pg < 4; ++pg) setPageImage(pg, pageImage(Identity, pg));
}

void Tfrm_YQ32::drawShdsl() {
  for (int i = 0; i < kPairs; ++i) {
    PairLabels& L = m_pairs[std::size_t(i)];
    QLabel* all[] = {L.status, L.detail, L.channels, L.atten, L.snr, L.lineCode, L.es, L.ses, L.bbe, L.esr, L.sesr,
                     L.bber, L.esrExp, L.sesrExp, L.bberExp, L.as, L.uas};
    // Bit i follows the pair index and not the pair number: 0x01 blocks pair 8 and 0x80 blocks
    // pair 1.
    if (Identity.blockedPairs & (1u << i)) {
      for (QLabel* l : all) l->clear();
      // Dropping the bit keeps a reading from before the block off the screen once the pair is
      // unblocked; its labels stay empty until the next reply.
      PairStateValid &= ~(1u << i);
      L.panel->hide();
      continue;
    }
    L.panel->show();
    // The pair is not blocked but has sent no state yet, so its panel is shown with empty values.
    if (!(PairStateValid & (1u << i))) {
      for (QLabel* l : all) l->clear();
      continue;
    }
    const PairTexts t = pairTexts(PairState_[std::size_t(i)]);
    L.status->setText(u(t.status));
    L.channels->setText(u(t.channels));
    L.snr->setText(u(t.snr));
    L.atten->setText(u(t.attenuation));
    L.detail->setText(u(t.detail));
    L.uas->setText(u(t.uas));
    L.as->setText(u(t.as));
    L.lineCode->setText(u(t.lineCode));
    L.es->setText(u(t.es));
    L.ses->setText(u(t.ses));
    L.bbe->setText(u(t.bbe));
    L.esr->setText(u(t.esr));
    L.esrExp->setText(u(t.esrExp));
    L.sesr->setText(u(t.sesr));
    L.sesrExp->setText(u(t.sesrExp));
    L.bber->setText(u(t.bber));
    L.bberExp->setText(u(t.bberExp));
  }
}

void Tfrm_YQ32::drawExtE1() {
  for (int k = 0; k < 4; ++k) {
    ExtLabels& L = m_ext[std::size_t(k)];
    QLabel* g826[] = {L.es, L.ses, L.bbe, L.fas, L.code, L.esr, L.esrExp, L.sesr, L.sesrExp, L.bber, L.bberExp, L.as, L.uas};
    // This order must match the indexes of alarmLit: 0 AIS generation, 1 AIS, 2 RA, 3 LOS, 4 LOF.
    // It differs from the order on screen.
    QLabel* alarms[] = {L.aisGen, L.ais, L.ra, L.los, L.lof};
    // With no reading the panel's visibility is left as it is, because whether a stream is blocked
    // is known only from its decoded state.
    if (!(E1StateValid & (1u << k))) {
      for (QLabel* l : g826) l->clear();
      L.lineCode->clear();
      L.crcRx->clear();
      L.crcTx->clear();
      L.loop->clear();
      for (QLabel* a : alarms) a->setEnabled(false);
      continue;
    }
    const ExtE1Texts t = extE1Texts(ExtE1State_[std::size_t(k)]);
    L.es->setText(u(t.es));
    L.ses->setText(u(t.ses));
    L.bbe->setText(u(t.bbe));
    L.fas->setText(u(t.fas));
    L.code->setText(u(t.code));
    L.esr->setText(u(t.esr));
    L.esrExp->setText(u(t.esrExp));
    L.sesr->setText(u(t.sesr));
    L.sesrExp->setText(u(t.sesrExp));
    L.bber->setText(u(t.bber));
    L.bberExp->setText(u(t.bberExp));
    L.as->setText(u(t.as));
    L.uas->setText(u(t.uas));
    L.lineCode->setText(u(t.lineCode));
    L.crcRx->setText(u(t.crcRx));
    L.crcTx->setText(u(t.crcTx));
    L.panel->setVisible(!t.blocked);
    setLoop(L.loop, t.loop);
    for (std::size_t a = 0; a < 5; ++a) alarms[a]->setEnabled(t.alarmLit[a]);
  }
}

void Tfrm_YQ32::drawIntE1() {
  for (int k = 0; k < 16; ++k) {
    IntLabels& L = m_int[std::size_t(k)];
    if (!(E1StateValid & 0x10)) {
      // The LOF caption is wiped here together with the values, which is why it is written again
      // below once data arrives.
      for (QLabel* l : {L.lineCode, L.crcTx, L.lof, L.loop}) l->clear();
      continue;
    }
    const IntE1Texts t = intE1Texts(IntE1State_, k);
    L.lineCode->setText(u(t.lineCode));
    L.crcTx->setText(u(t.crcTx));
    L.panel->setVisible(!t.blocked);
    L.lof->setText("LOF");
    L.lof->setEnabled(t.lof);
    setLoop(L.loop, t.loop);
  }
}

// Tells the poll which page is in front, then throws away that page's old readings, so that it
// shows only replies received after the switch.
void Tfrm_YQ32::PageControl1Change(int index) {
  m_poll.setPage(Page(index));
  if (index == 0) clearPairs();
  else if (index == 1) {
    ExtE1State_ = {};
    // Clears the four external bits and keeps the internal one: 0x1F becomes 0x10.
    E1StateValid &= 0x10;
  } else if (index == 2) {
    IntE1State_ = {};
    // The reverse case, with the external bits kept: 0x1F becomes 0x0F.
    E1StateValid &= std::uint8_t(~0x10);
  }
  RefreshView();
}

void Tfrm_YQ32::mniConfigClick() {
  // Repeats the conditions of updateWidgets, since the handler is public and calling an empty
  // std::function would throw.
  if (!configHook() || !m_record) return;
  const bool timer2 = Timer2->isActive();
  Timer1->stop();
  configHook()(*this);
  Timer1->start();
  // Puts Timer2 back as it was before the call. An identity reply handled while the configuration
  // window is open may have started it.
  if (timer2) Timer2->start();
  else Timer2->stop();
}

// The access level is checked before the question is asked, so a user without the right never sees
// it.
void Tfrm_YQ32::N1Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!askQuestion(this, QMessageBox::Question, windowTitle(), "Выполнить рестарт счетчиков статистики G.826 ?"))
    return;
  // The command goes out three times in a row, and no reply is awaited here.
  for (int i = 0; i < 3; ++i) send({0x14});
}

void Tfrm_YQ32::N2Click() {
  // One statistics window per board window: an open one is replaced, not reused. The QPointer
  // turns null by itself when that window is destroyed elsewhere.
  delete StatWindow.data();
  auto* w = new Tfrm_YQ32_stat(nullptr);
  StatWindow = w;
  w->setWindowTitle(" Статистика ЯЧ-32  [" + boardName() + "]");
  // The address is set before show, so that whatever the window requests on opening goes to this
  // board.
  w->setDeviceAddress(DeviceAddress());
  // It has no owner on screen: its binding, taken from this window's, closes it when the window turns to
  // another board or the profile closes (else it would go on asking the former board).
  app::bindings().bindFor(w, DeviceAddress(), this);
  w->show();
}

void Tfrm_YQ32::N4Click() {
  showMessage(this, QMessageBox::NoIcon, "Версия устройства", u(versionText(Identity)));
}

// Closing a visible window also hides it, so both closeEvent and hideEvent lead here. The flag
// makes the second call do nothing until FormShow clears it.
void Tfrm_YQ32::FormClose() {
  if (m_closing) return;
  m_closing = true;
  Timer1->stop();
  Timer2->stop();
  if (StatWindow) {
    StatWindow->close();
    // close gives the window its normal closing steps first. Should it delete itself there, the
    // QPointer is null and this delete has no effect.
    delete StatWindow.data();
  }
}

void Tfrm_YQ32::closeEvent(QCloseEvent* event) {
  FormClose();
  TNetDevice::closeEvent(event);
}

void Tfrm_YQ32::hideEvent(QHideEvent* event) {
  // A spontaneous hide comes from the window system, for example on minimising, and polling goes
  // on. A hide made by the program ends the session just as closing does.
  if (!event->spontaneous()) FormClose();
  TNetDevice::hideEvent(event);
}

}  // namespace devices::yq32
