// The voice block's statistics dialogs and its diagnostic window.
#include "devices/voice_block/voice_stat_dialogs.h"

#include <algorithm>

#include <QCloseEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/ByteReader.h"
#include "devices/common/device_send.h"
#include "devices/voice_block/voice_block_windows.h"

namespace devices::voice {

namespace {

// The decoder's text is read as UTF-8, which is what QString::fromStdString expects; Cyrillic
// lines in any other encoding would come out garbled.
QString vsdText(const std::string& s) { return QString::fromStdString(s); }

// Replaces the whole text, so a window polled again and again shows just the latest reply instead
// of a growing log.
void vsdFillMemo(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  memo->clear();
  for (const auto& l : lines) memo->appendPlainText(vsdText(l));
}

QLineEdit* vsdReadOnlyEdit(const char* name, const QString& text, QWidget* parent) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  return e;
}

QPushButton* vsdButton(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

// ---- the interface dialogs ----

VoiceLinkStatDialog::VoiceLinkStatDialog(Top& top, const char* name, const char* heading, QWidget* parent)
    : QWidget(parent, Qt::Window), m_top(top) {
  // The base builds the frame only: heading, an empty grid for the rows and the reset button. Each
  // derived constructor then fills the grid through addValue and gives the button its object name
  // and its request, since both differ between the dialogs.
  setObjectName(name);
  setWindowTitle(heading);
  auto* lay = new QVBoxLayout(this);
  auto* head = new QLabel(heading, this);
  head->setObjectName("Label_heading");
  lay->addWidget(head);
  m_rows = new QWidget(this);
  // A layout constructed with a widget installs itself on it, so the pointer need not be kept;
  // addValue gets it back through m_rows->layout(). The static_cast there relies on this being a
  // QGridLayout.
  new QGridLayout(m_rows);
  lay->addWidget(m_rows);
  resetButton = new QPushButton("Сброс", this);
  lay->addWidget(resetButton);
}

// Appends one row, caption left and value right, so the order of the calls is the order on the
// screen. rowCount() is already 1 for an empty grid, so the first pair lands in row 1 and row 0
// stays empty without taking space.
QLabel* VoiceLinkStatDialog::addValue(const char* name, const char* text) {
  auto* grid = static_cast<QGridLayout*>(m_rows->layout());
  const int row = grid->rowCount();
  grid->addWidget(new QLabel(text, m_rows), row, 0);
  auto* v = new QLabel(m_rows);
  v->setObjectName(name);
  // The value starts hidden beside its visible caption and appears with the first decoded reply,
  // so no made-up zero is shown before the device has answered.
  v->hide();
  grid->addWidget(v, row, 1);
  // Remembered so that openWith can hide every value again at the next opening.
  m_values.push_back(v);
  return v;
}

// Setting the text is not enough: openWith has hidden the labels, so each one is shown again as
// its value arrives. Labels missing from the list keep their state.
void VoiceLinkStatDialog::showValues(std::initializer_list<std::pair<QLabel*, QString>> shown) {
  for (const auto& [label, text] : shown) {
    label->setText(text);
    label->show();
  }
}

// Opens the dialog, or brings it forward if it is already open. The values are hidden first, so
// numbers from an earlier opening are not taken for current ones.
void VoiceLinkStatDialog::openWith(const QString& caption) {
  setWindowTitle(caption);
  for (QLabel* v : m_values) v->hide();
  // statTimer is shared by the three link dialogs. The 10 ms interval makes the next poll go out
  // almost at once, and start() restarts a running timer. The timeout is delivered from the event
  // loop, so by then show() has run, showEvent has counted the dialog in and statPoll finds it
  // visible.
  m_top.statTimer->setInterval(10);
  m_top.statTimer->start();
  show();
  raise();
  activateWindow();
}

void VoiceLinkStatDialog::showEvent(QShowEvent* e) {
  // Show events can repeat without a close in between, for example when a minimised window is
  // restored. The flag lets one opening add one to StatDialogsOpen, however many such events
  // arrive.
  if (!m_counted) {
    m_counted = true;
    ++m_top.StatDialogsOpen;
  }
  QWidget::showEvent(e);
}

void VoiceLinkStatDialog::hideEvent(QHideEvent* e) {
  // The closing (and a hide with the main window) counts the dialog out; the timer stops itself at 0.
  if (m_counted && !isVisible()) {
    // Minimising also sends a hide event, but isVisible() stays true then, so the dialog remains
    // counted and goes on being polled. The flag is cleared here so that the next opening counts
    // again.
    m_counted = false;
    if (m_top.StatDialogsOpen > 0) --m_top.StatDialogsOpen;
  }
  QWidget::hideEvent(e);
}

Tf57_rs485stat::Tf57_rs485stat(Top& top, QWidget* parent)
    : VoiceLinkStatDialog(top, "Tf57_rs485stat", "Статистика работы RS-485", parent) {
  lb_SendCnt = addValue("lb_SendCnt", "Отправлено пакетов: ");
  lb_RecvCnt = addValue("lb_RecvCnt", "Принято пакетов: ");
  lb_BadCnt = addValue("lb_BadCnt", "Плохие пакеты: ");
  lb_ID = addValue("lb_ID", "Текущий номер станции: ");
  lb_LOG = addValue("lb_LOG", "Заданный номер станции: ");
  lb_State = addValue("lb_State", "Статус станции :");
  lb_Stations = addValue("lb_Stations", "Количество активных станций: ");
  resetButton->setObjectName("Button1");
  connect(resetButton, &QPushButton::clicked, this, [this] { m_top.RequestRs485StatReset(); });
}

// A reply the decoder rejects changes nothing: values already shown stay, and values still hidden
// stay hidden. The PPP and Ethernet dialogs follow the same rule.
void Tf57_rs485stat::showReply(const std::uint8_t* d, std::size_t len) {
  const auto s = DecodeRs485Stat(d, len);
  if (!s) return;
  showValues({{lb_RecvCnt, QString::number(s->received)},
              {lb_SendCnt, QString::number(s->sent)},
              {lb_BadCnt, QString::number(s->bad)},
              {lb_ID, QString::number(s->current)},
              {lb_LOG, QString::number(s->configured)},
              {lb_State, vsdText(s->stateText)},
              {lb_Stations, vsdText(s->stationsText)}});
}

Tf57_pppstat::Tf57_pppstat(Top& top, QWidget* parent)
    : VoiceLinkStatDialog(top, "Tf57_pppstat", "Статистика работы RS-232 (PPP)", parent) {
  lb_SendCnt = addValue("lb_SendCnt", "Отправлено пакетов: ");
  lb_RecvCnt = addValue("lb_RecvCnt", "Принято пакетов: ");
  lb_BadCnt = addValue("lb_BadCnt", "Плохие пакеты: ");
  lb_State = addValue("lb_State", "Статус подключения: ");
  resetButton->setObjectName("Button1");
  connect(resetButton, &QPushButton::clicked, this, [this] { m_top.RequestPppStatReset(); });
}

void Tf57_pppstat::showReply(const std::uint8_t* d, std::size_t len) {
  const auto c = DecodePppStat(d, len);
  if (!c) return;
  showValues({{lb_RecvCnt, QString::number(c->received)},
              {lb_SendCnt, QString::number(c->sent)},
              {lb_BadCnt, QString::number(c->bad)},
              {lb_State, vsdText(c->stateText)}});
}

Tf57_ethstat::Tf57_ethstat(Top& top, QWidget* parent)
    : VoiceLinkStatDialog(top, "Tf57_ethstat", "Статистика работы Ethernet", parent) {
  lbl_SendCnt = addValue("lbl_SendCnt", "Отправлено пакетов: ");
  lbl_RecvCnt = addValue("lbl_RecvCnt", "Принято пакетов: ");
  lbl_BadCnt = addValue("lbl_BadCnt", "Плохие пакеты: ");
  resetButton->setObjectName("btn1");
  connect(resetButton, &QPushButton::clicked, this, [this] { m_top.RequestEthStatReset(); });
}

void Tf57_ethstat::showReply(const std::uint8_t* d, std::size_t len) {
  const auto c = DecodeEthStat(d, len);
  if (!c) return;
  showValues({{lbl_RecvCnt, QString::number(c->received)},
              {lbl_SendCnt, QString::number(c->sent)},
              {lbl_BadCnt, QString::number(c->bad)}});
}

// ---- the windows with a timer of their own ----

VoicePolledDialog::VoicePolledDialog(Top& top, const char* name, const char* caption, QWidget* parent)
    : QDialog(parent), m_top(top) {
  setObjectName(name);
  setWindowTitle(caption);
  // The timer is created stopped. showEvent starts it and hideEvent stops it, so its first tick
  // comes 1000 ms after the window appears and none come while it is hidden.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void VoicePolledDialog::showEvent(QShowEvent* e) {
  Timer1->start();
  QDialog::showEvent(e);
}

// Unlike the link dialogs, there is no isVisible() test here: minimising stops the polling too,
// and the show event on restoring starts it again.
void VoicePolledDialog::hideEvent(QHideEvent* e) {
  Timer1->stop();
  QDialog::hideEvent(e);
}

TfrmRT::TfrmRT(Top& top, QWidget* parent) : VoicePolledDialog(top, "TfrmRT", "Радио тракт", parent) {
  auto* lay = new QGridLayout(this);
  // Both fields read "выкл." from the start, so until the first decoded reply that text is a
  // default and not a state reported by the device.
  edRecv = vsdReadOnlyEdit("edRecv", "выкл.", this);
  edTrans = vsdReadOnlyEdit("edTrans", "выкл.", this);
  lay->addWidget(new QLabel("СУВ прием:", this), 0, 0);
  lay->addWidget(edRecv, 0, 1);
  lay->addWidget(new QLabel("СУВ передача:", this), 1, 0);
  lay->addWidget(edTrans, 1, 1);
  Button1 = vsdButton("Button1", "Закрыть", this);
  lay->addWidget(Button1, 2, 1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::close);
}

void TfrmRT::showReply(const std::uint8_t* d, std::size_t len) {
  const auto r = DecodeRadioPath(d, len);
  if (!r) return;
  for (const auto& [edit, on] : {std::pair{edRecv, r->received}, std::pair{edTrans, r->sent}}) {
    edit->setText(on ? "вкл." : "выкл.");
    // Green (32768) when on, else the window colour.
    edit->setStyleSheet(on ? "background: rgb(0,128,0);" : "");
  }
}

Twndf57_dtmf::Twndf57_dtmf(Top& top, QWidget* parent) : VoicePolledDialog(top, "Twndf57_dtmf", "DTMF", parent) {
  auto* lay = new QVBoxLayout(this);
  auto* verRow = new QHBoxLayout;
  edVer = vsdReadOnlyEdit("edVer", {}, this);
  verRow->addWidget(new QLabel("Версия:", this));
  verRow->addWidget(edVer);
  lay->addLayout(verRow);
  auto* levels = new QGroupBox("Уровень сигнала, дБ", this);
  auto* lg = new QGridLayout(levels);
  for (int i = 0; i < 3; ++i) {
    // The byte array is a named variable because it must outlive the constData() pointer passed on
    // the next line. It yields "edPow0" to "edPow2", while the captions count channels from 1.
    const QByteArray name = "edPow" + QByteArray::number(i);
    edPow[std::size_t(i)] = vsdReadOnlyEdit(name.constData(), {}, levels);
    lg->addWidget(new QLabel(QString("Канал №%1:").arg(i + 1), levels), i, 0);
    lg->addWidget(edPow[std::size_t(i)], i, 1);
  }
  lay->addWidget(levels);
  mDtmf = new QPlainTextEdit(this);
  mDtmf->setObjectName("mDtmf");
  mDtmf->setReadOnly(true);
  lay->addWidget(mDtmf);
  auto* buttons = new QHBoxLayout;
  Button1 = vsdButton("Button1", "Закрыть", this);
  Button2 = vsdButton("Button2", "Очистить", this);
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
  lay->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &QDialog::close);
  // The handler just sends the request and leaves the memo alone; its text changes when showReply
  // next decodes a reply.
  connect(Button2, &QPushButton::clicked, this, [this] { m_top.RequestDtmf(true); });
}

void Twndf57_dtmf::showReply(const std::uint8_t* d, std::size_t len) {
  const auto r = DecodeDtmf(d, len);
  if (!r) return;
  edVer->setText(vsdText(r->version));
  for (std::size_t i = 0; i < 3; ++i) edPow[i]->setText(QString::number(r->levels[i]));
  vsdFillMemo(mDtmf, r->lines);
}

Twndf57_stat::Twndf57_stat(Top& top, QWidget* parent) : VoicePolledDialog(top, "Twndf57_stat", "Статистика", parent) {
  auto* lay = new QVBoxLayout(this);
  mmo1 = new QPlainTextEdit(this);
  mmo1->setObjectName("mmo1");
  mmo1->setReadOnly(true);
  // As wide as the longest line either page can show (every counter at its largest), beside the scroll bar.
  int widest = 0;
  for (const char* line : {"  передано хороших: 65535, плохих: 65535", "  принято  хороших: 65535, плохих: 65535",
                           "  максимум: 4294967295 (100.0%)", "Версия ПЛИС: 255.255.255"})
    widest = std::max(widest, mmo1->fontMetrics().horizontalAdvance(QString::fromUtf8(line)));
  // The minimum must cover everything around the text: the document margin and the frame on both
  // sides, the vertical scroll bar and 4 spare pixels. With a widest line of 300, a margin of 4, a
  // frame of 1 and a bar of 14 this gives 300 + 8 + 2 + 14 + 4 = 328. Without these parts the
  // longest line would wrap.
  mmo1->setMinimumWidth(widest + 2 * int(mmo1->document()->documentMargin()) + 2 * mmo1->frameWidth() +
                        mmo1->verticalScrollBar()->sizeHint().width() + 4);
  lay->addWidget(mmo1);
  auto* buttons = new QHBoxLayout;
  btn1 = vsdButton("btn1", "Очистить", this);
  btn2 = vsdButton("btn2", "Закрыть", this);
  buttons->addWidget(btn1);
  buttons->addWidget(btn2);
  lay->addLayout(buttons);
  // m_page is read at the click, not when connecting, so the request concerns the page open at
  // that moment.
  connect(btn1, &QPushButton::clicked, this, [this] { m_top.RequestStatistics(m_page, true); });
  connect(btn2, &QPushButton::clicked, this, &QDialog::close);
}

// The page is stored before the window is shown because showReply filters replies by it. The width
// never shrinks: a window the user has widened keeps its width, and a narrower one grows to the
// layout's minimum. The height is set anew each time, 300 for page 0 and 479 otherwise. The memo
// is emptied so that the other page's lines do not linger until a reply comes.
void Twndf57_stat::openPage(int page) {
  m_page = page;
  resize(std::max(width(), minimumSizeHint().width()), page == 0 ? 300 : 479);
  mmo1->clear();
  show();
  raise();
  activateWindow();
}

void Twndf57_stat::showReply(std::uint16_t port, const std::uint8_t* d, std::size_t len) {
  // Page 0 accepts port 0x141D alone and page 1 port 0x141B alone, so a late reply to the page
  // just left cannot overwrite the new one. Page 1 ignores d and len and prints
  // m_top.StatsPageCopy, so that copy has to be updated before the reply is passed on to this
  // method.
  if (m_page == 0 && port == 0x141D)
    vsdFillMemo(mmo1, SystemPageLines(d, len, m_top.FirmwareVersion, m_top.RamStatCopy));
  else if (m_page == 1 && port == 0x141B)
    vsdFillMemo(mmo1, HdlcPageLines(m_top.StatsPageCopy));
}

// ---- the diagnostic window ----

Tf57debug::Tf57debug(Top& top, QWidget* parent) : QWidget(parent, Qt::Window), m_top(top) {
  setObjectName("Tf57debug");
  setWindowTitle("debug");
  auto* lay = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  lay->addWidget(Memo1);
  auto* row = new QHBoxLayout;
  Button1 = vsdButton("Button1", "trace", this);
  Button2 = vsdButton("Button2", "clear", this);
  Button3 = vsdButton("Button3", "ds stats", this);
  Button4 = vsdButton("Button4", "clear", this);
  Button5 = vsdButton("Button5", "pckt stats", this);
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName("UpDown1");
  // 0 to 3 select one index for "pckt stats"; -1, the starting value, stands for all four.
  UpDown1->setRange(-1, 3);
  UpDown1->setValue(-1);
  Edit1 = vsdReadOnlyEdit("Edit1", "-1", this);
  // The element type is spelled out because the list mixes button, line edit and spin box
  // pointers, from which no common type could be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button3, Button4, Button5, Edit1, UpDown1})
    row->addWidget(w);
  lay->addLayout(row);
  // Connected after setValue(-1), so that call does not reach Edit1; its initial "-1" comes from
  // the text given at construction.
  connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) { Edit1->setText(QString::number(v)); });
  connect(Button1, &QPushButton::clicked, this, [this] {
    Memo1->appendPlainText("==============");
    Memo1->appendPlainText("Trace:");
    // The index and the flag are set before the request is sent: showTrace ignores replies while
    // m_tracing is false and decodes each one against m_traceIndex.
    m_traceIndex = 0;
    m_tracing = true;
    sendIndex(0x1428, 0);
  });
  // Two buttons are labelled "clear". This one sends to 0x1429, next to the trace port 0x1428;
  // Button4 sends to 0x142E, next to the "ds stats" port 0x142D. Neither empties the memo.
  connect(Button2, &QPushButton::clicked, this, [this] {
    const std::uint8_t a[1] = {kAsk};
    devices::sendToDevice(&m_top, m_top.DeviceAddress(), 0x1429, a);
  });
  connect(Button3, &QPushButton::clicked, this, [this] {
    Memo1->appendPlainText("==============");
    Memo1->appendPlainText("Ds Stats:");
    sendIndex(0x142D, 0);
  });
  connect(Button4, &QPushButton::clicked, this, [this] {
    const std::uint8_t a[1] = {kAsk};
    devices::sendToDevice(&m_top, m_top.DeviceAddress(), 0x142E, a);
  });
  connect(Button5, &QPushButton::clicked, this, [this] {
    Memo1->appendPlainText("==============");
    Memo1->appendPlainText("Ds Packet Stats:");
    if (UpDown1->value() == -1)
      for (std::uint16_t v = 0; v < 4; ++v) sendIndex(0x142F, v);
    else
      sendIndex(0x142F, std::uint16_t(UpDown1->value()));
  });
}

// The index goes out as two bytes, low byte first: 0x0102 is sent as 02 01.
void Tf57debug::sendIndex(std::uint16_t port, std::uint16_t v) {
  std::uint8_t p[2];
  common::storeU16Le(p, v);
  devices::sendToDevice(&m_top, m_top.DeviceAddress(), port, p);
}

void Tf57debug::showTrace(const std::uint8_t* d, std::size_t len) {
  // Only a reply to the trace asked for is read; it ends when the next index does not move on.
  if (!m_tracing) return;
  // The trace is a chain in which each reply triggers the next request. The button asks for index
  // 0; if the decoder then gives 5 as the next index, 5 is stored and requested, and so on until
  // it gives none. Lines of the last reply are still printed, since they are appended before the
  // end is tested.
  const TraceStep step = DecodeTraceReply(d, len, m_traceIndex);
  for (const auto& l : step.lines) Memo1->appendPlainText(vsdText(l));
  if (!step.next) {
    m_tracing = false;
    return;
  }
  // Stored before the request is sent, because the coming reply is decoded against this index.
  m_traceIndex = *step.next;
  sendIndex(0x1428, m_traceIndex);
}

// ---- the set of one main window ----

VoiceStatDialogs::VoiceStatDialogs(TF57_conf& conf) : QObject(&conf), m_conf(conf), m_top(conf.top()) {
  // Joins the windows to the program in two directions. The conf.hooks entries open a window when
  // the main window asks for it, and the m_top.on callbacks bring in timer ticks, replies and the
  // leaving of the device. The windows are all created here once, hidden, as children of the main
  // window, so Qt deletes them with it.
  setObjectName("VoiceStatDialogs");
  rs485 = new Tf57_rs485stat(m_top, &conf);
  ppp = new Tf57_pppstat(m_top, &conf);
  eth = new Tf57_ethstat(m_top, &conf);
  radio = new TfrmRT(m_top, &conf);
  dtmf = new Twndf57_dtmf(m_top, &conf);
  stat = new Twndf57_stat(m_top, &conf);
  debug = new Tf57debug(m_top, &conf);
  // The caption is built at each opening, so it carries the device name and address current at
  // that time. The widget passed to the hook is unused, as the dialogs already have their parent.
  conf.hooks.openRs485Stat = [this](QWidget*) { rs485->openWith(dialogCaption("RS-485")); };
  conf.hooks.openPppStat = [this](QWidget*) { ppp->openWith(dialogCaption("RS-232")); };
  conf.hooks.openEthStat = [this](QWidget*) { eth->openWith(dialogCaption("Ethernet")); };
  // The two modal windows block the main window but not the event loop, so that their polls keep running.
  conf.hooks.openRadioPath = [this](QWidget*) { radio->open(); };
  conf.hooks.openDtmf = [this](QWidget*) { dtmf->open(); };
  conf.hooks.openStatistics = [this](QWidget*, int page) { stat->openPage(page); };
  // Called after every hook above is assigned, so that the main window sees the complete set.
  conf.refreshHooks();
  m_top.on.statPoll = [this] { statPoll(); };
  m_top.on.dialogReply = [this](std::uint16_t port, const std::uint8_t* d, std::size_t len) {
    dialogReply(port, d, len);
  };
  // Closing hides the windows, and their hide events then count the link dialogs out and stop the
  // timers of the polled ones, so nothing needs to be stopped here by hand.
  m_top.on.left = [this] {
    for (QWidget* d : std::initializer_list<QWidget*>{rs485, ppp, eth, radio, dtmf, stat, debug})
      if (d->isVisible()) d->close();
  };
  conf.installEventFilter(this);
}

// The callbacks capture this object, so a tick or reply after its destruction would call into
// freed memory. The reset writes through m_top, which therefore must still exist at this point.
VoiceStatDialogs::~VoiceStatDialogs() {
  m_top.on.statPoll = nullptr;
  m_top.on.dialogReply = nullptr;
  m_top.on.left = nullptr;
}

QString VoiceStatDialogs::dialogCaption(const char* what) const {
  const common::Addr4 a = m_top.DeviceAddress();
  // The two-string arg() fills %1 and %2 in one pass. Each later call replaces the lowest marker
  // left, so the address parts have to follow in the order %3 to %6.
  return QString("Статистика %1 платы ЖХ-44 [%2], адрес: [%3.%4.%5.%6]")
      .arg(what, m_top.DeviceName)
      .arg(a[0])
      .arg(a[1])
      .arg(a[2])
      .arg(a[3]);
}

// Runs on a tick of the shared statistics timer and sends one request for each visible link
// dialog, each to its own port. With RS-485 and Ethernet open, one tick sends two.
void VoiceStatDialogs::statPoll() {
  for (VoiceLinkStatDialog* d : std::initializer_list<VoiceLinkStatDialog*>{rs485, ppp, eth})
    if (d->isVisible()) {
      const std::uint8_t a[1] = {kAsk};
      devices::sendToDevice(&m_top, m_top.DeviceAddress(), d->pollPort(), a);
    }
}

void VoiceStatDialogs::dialogReply(std::uint16_t port, const std::uint8_t* d, std::size_t len) {
  // Trace replies are passed on without a visibility test, so a trace once started runs to its end
  // even if the diagnostic window is closed meanwhile. The other windows receive replies only
  // while visible.
  if (port == 0x1428) {
    debug->showTrace(d, len);
    return;
  }
  for (VoiceLinkStatDialog* s : std::initializer_list<VoiceLinkStatDialog*>{rs485, ppp, eth})
    if (port == s->pollPort()) {
      if (s->isVisible()) s->showReply(d, len);
      // A matching port ends the search even when the dialog is hidden: the reply belongs to it
      // and is dropped.
      return;
    }
  if (port == 0x1433 && radio->isVisible()) radio->showReply(d, len);
  if (port == 0x1434 && dtmf->isVisible()) dtmf->showReply(d, len);
  if ((port == 0x141D || port == 0x141B) && stat->isVisible()) stat->showReply(port, d, len);
}

// The filter runs before the main window handles its own close event, so the two dialogs close
// even if the window then refuses to. Passing the event to the base class lets the close itself go
// on.
bool VoiceStatDialogs::eventFilter(QObject* watched, QEvent* e) {
  // The main window's close takes the RS-485 and RS-232 dialogs with it.
  if (watched == &m_conf && e->type() == QEvent::Close) {
    if (rs485->isVisible()) rs485->close();
    if (ppp->isVisible()) ppp->close();
  }
  return QObject::eventFilter(watched, e);
}

// The main window owns the returned object, so the caller must not delete it. Call it once per
// window: a second call would replace the hooks and callbacks set by the first.
VoiceStatDialogs* InstallVoiceStatDialogs(TF57_conf& conf) { return new VoiceStatDialogs(conf); }

}  // namespace devices::voice
