// The sub-board windows' level dialog and data sub-board window.
#include "devices/voice_block/voice_subboard_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/voice_block/voice_block_windows.h"

namespace devices::voice {

namespace {

QString vsbLevelText(int direction, int code) {
  // The level text comes in code page 1251 and must be UTF-8 before Qt takes it. Direction 0 is
  // the output level and 1 the input level.
  return QString::fromStdString(common::cp1251ToUtf8(common::LevelCodeToDbText(direction, code)));
}

void vsbUncheck(QRadioButton* r) {
  // Qt does not let the checked button of an auto-exclusive group be unchecked, so exclusivity is
  // lifted for the change and then restored.
  r->setAutoExclusive(false);
  r->setChecked(false);
  r->setAutoExclusive(true);
}

// A null colour clears the style sheet, which gives the label back its ordinary look.
void vsbPaint(QLabel* l, const char* colour) { l->setStyleSheet(colour ? QString("background: %1;").arg(colour) : ""); }

constexpr const char* kVsbRed = "rgb(255,0,0)";
constexpr const char* kVsbGreen = "rgb(0,128,0)";
constexpr const char* kVsbYellow = "rgb(255,255,0)";
constexpr const char* kVsbGrey = "rgb(128,128,128)";

}  // namespace

// ---- channel level dialog ----

TwndChMode::TwndChMode(Top& top, QWidget* parent) : QDialog(parent), m_top(top) {
  setObjectName("TwndChMode");
  // A provisional title; showEvent puts the slot and channel into it.
  setWindowTitle("Параметры канала");
  auto* lay = new QVBoxLayout(this);
  // Holds the addresses of the dialog's own pointers, so that one loop builds both halves and
  // still fills trckbrOUT, rb1 and the other members.
  struct Group {
    const char* title;
    QSlider** bar;
    QLabel **min, **max, **val;
    std::array<QRadioButton**, 3> radios;
    std::array<const char*, 3> texts;
    std::array<int, 3> codes;
    const char* barName;
    std::array<const char*, 3> labelNames;
    std::array<const char*, 3> radioNames;
  };
  // The preset codes appear again in tbChange and must be changed in both places. Output codes
  // fall with the level (93 for +4 dB, 13 for -13 dB), while input codes rise as it falls (16 for
  // +4.3 dB, 118 for -13 dB).
  const Group groups[2] = {
      {"Выходной сигнал", &trckbrOUT, &lblOUTMin, &lblOUTMax, &lblOUTVal, {&rb1, &rb2, &rb3},
       {"+4 дБ", "-3,5 дБ", "-13 дБ"}, {93, 39, 13}, "trckbrOUT", {"lblOUTMin", "lblOUTMax", "lblOUTVal"},
       {"rb1", "rb2", "rb3"}},
      {"Входной сигнал", &trckbrIN, &lblINMin, &lblINMax, &lblINVal, {&rb4, &rb5, &rb6},
       {"+4,3 дБ", "-3,4 дБ", "-13 дБ"}, {16, 39, 118}, "trckbrIN", {"lblINMin", "lblINMax", "lblINVal"},
       {"rb4", "rb5", "rb6"}}};
  for (const Group& g : groups) {
    auto* box = new QGroupBox(g.title, this);
    auto* gl = new QGridLayout(box);
    QSlider* bar = *g.bar = new QSlider(Qt::Horizontal, box);
    bar->setObjectName(g.barName);
    // The whole range of a byte, since the value is stored in the image as one.
    bar->setRange(0, 255);
    gl->addWidget(bar, 0, 0, 1, 3);
    // Under the track bar as it runs: its minimum at the left end, the position in the middle, the maximum at
    // the right end.
    QLabel** labels[3] = {g.min, g.max, g.val};
    const int columns[3] = {0, 2, 1};
    const Qt::Alignment aligns[3] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    for (int i = 0; i < 3; ++i) {
      *labels[i] = new QLabel(box);
      (*labels[i])->setObjectName(g.labelNames[std::size_t(i)]);
      (*labels[i])->setAlignment(aligns[i] | Qt::AlignVCenter);
      gl->addWidget(*labels[i], 1, columns[i]);
    }
    for (int i = 0; i < 3; ++i) {
      QRadioButton* r = *g.radios[std::size_t(i)] = new QRadioButton(g.texts[std::size_t(i)], box);
      r->setObjectName(g.radioNames[std::size_t(i)]);
      gl->addWidget(r, 2, i);
      const int code = g.codes[std::size_t(i)];
      // Uses clicked, which a setChecked call does not emit, so tbChange can check a button
      // without moving the bar again.
      connect(r, &QRadioButton::clicked, bar, [bar, code] { bar->setValue(code); });
    }
    connect(bar, &QSlider::valueChanged, this, [this] { tbChange(); });
    lay->addWidget(box);
  }
  chk1 = new QCheckBox("Для всех каналов платы", this);
  chk1->setObjectName("chk1");
  lay->addWidget(chk1);
  auto* buttons = new QHBoxLayout;
  btnOK = new QPushButton("Задать", this);
  btnOK->setObjectName("btnOK");
  btn1 = new QPushButton("Отмена", this);
  btn1->setObjectName("btn1");
  buttons->addWidget(btnOK);
  buttons->addWidget(btn1);
  lay->addLayout(buttons);
  connect(btn1, &QPushButton::clicked, this, &QDialog::reject);
  // The image is written only here; closing the dialog with btn1 leaves it as it was.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    VoiceImage& img = m_top.image;
    const auto s = std::size_t(m_slot);
    for (int c = 0; c < kChannels; ++c) {
      // Without the check mark only the chosen channel is written; with it, each channel of this
      // slot. Other slots are not touched.
      if (!chk1->isChecked() && c != m_channel) continue;
      img.jyOut[s][std::size_t(c)] = std::uint8_t(trckbrOUT->value());
      img.jyIn[s][std::size_t(c)] = std::uint8_t(trckbrIN->value());
    }
    accept();
  });
}

// To be called before the dialog is shown, as showEvent loads the values of this slot and channel.
// Clamping keeps both usable as image indexes: -1 becomes 0.
void TwndChMode::setChannel(int slot, int channel) {
  m_slot = std::clamp(slot, 0, kSubBoards - 1);
  m_channel = std::clamp(channel, 0, kChannels - 1);
}

void TwndChMode::showEvent(QShowEvent* e) {
  // Indexes count from 0 and the title from 1: slot 0, channel 2 is shown as "1.3".
  setWindowTitle(QString("Параметры канала %1.%2").arg(m_slot + 1).arg(m_channel + 1));
  const auto s = std::size_t(m_slot), c = std::size_t(m_channel);
  {
    // With signals blocked, tbChange does not run while only one bar is loaded. It is called once
    // below, which is needed anyway because setValue emits nothing when the value is unchanged.
    const QSignalBlocker a(trckbrOUT), b(trckbrIN);
    trckbrOUT->setValue(m_top.image.jyOut[s][c]);
    trckbrIN->setValue(m_top.image.jyIn[s][c]);
  }
  lblOUTMin->setText(vsbLevelText(0, trckbrOUT->minimum()));
  lblOUTMax->setText(vsbLevelText(0, trckbrOUT->maximum()));
  lblINMin->setText(vsbLevelText(1, trckbrIN->minimum()));
  lblINMax->setText(vsbLevelText(1, trckbrIN->maximum()));
  // The dialog object is reused, so a choice for the whole board must not carry over to the next
  // opening.
  chk1->setChecked(false);
  tbChange();
  QDialog::showEvent(e);
}

// Brings the value labels and preset buttons into line with both bars, whichever one moved. Output
// code 39 checks rb2; at 40 no preset matches and all three are cleared.
void TwndChMode::tbChange() {
  lblOUTVal->setText(vsbLevelText(0, trckbrOUT->value()));
  lblINVal->setText(vsbLevelText(1, trckbrIN->value()));
  const std::pair<QSlider*, std::array<std::pair<QRadioButton*, int>, 3>> groups[2] = {
      {trckbrOUT, {{{rb1, 93}, {rb2, 39}, {rb3, 13}}}}, {trckbrIN, {{{rb4, 16}, {rb5, 39}, {rb6, 118}}}}};
  for (const auto& [bar, radios] : groups) {
    bool any = false;
    for (const auto& [r, code] : radios)
      if (bar->value() == code) {
        r->setChecked(true);
        any = true;
      }
    if (!any)
      for (const auto& [r, code] : radios) vsbUncheck(r);
  }
}

// ---- data sub-board window: one port's settings ----

Tmz06_frm::Tmz06_frm(int port, QWidget* parent) : QWidget(parent), m_port(port) {
  setObjectName(QString("Tmz06_frm%1").arg(port + 1));
  setProperty("Tag", port);
  auto* outer = new QVBoxLayout(this);
  grp1 = new QGroupBox(QString("Порт %1").arg(port + 1), this);
  grp1->setObjectName("grp1");
  outer->addWidget(grp1);
  auto* g = new QGridLayout(grp1);
  auto combo = [this](const char* name, const QStringList& items) {
    auto* c = new QComboBox(grp1);
    c->setObjectName(name);
    c->addItems(items);
    return c;
  };
  // The list positions are what gets stored, so the order of items in these lists is part of the
  // record's encoding.
  cbbType = combo("cbbType", {"RS-232", "RS-485"});
  cbbMode = combo("cbbMode", {"Асинхронный", "Прозрачный"});
  cbbSpeed = combo("cbbSpeed", {"64", "128"});
  cbbBaud = combo("cbbBaud", {"9,6", "14,2", "19,2", "28,8", "38,4 ", "57,6", "76,8", "115,2"});
  cbbData = combo("cbbData", {"8", "9"});
  // Left empty because the schemes offered depend on the mode; fillSchemes fills it.
  cbbRS485 = combo("cbbRS485", {});
  chkLoop = new QCheckBox("Шлейф", grp1);
  chkLoop->setObjectName("chkLoop");
  lblData = new QLabel("Биты данных:", grp1);
  lblData->setObjectName("lblData");
  lblRS485 = new QLabel("Схема RS-485:", grp1);
  lblRS485->setObjectName("lblRS485");
  g->addWidget(new QLabel("Интерфейс:", grp1), 0, 0);
  g->addWidget(cbbType, 0, 1);
  g->addWidget(new QLabel("Режим:", grp1), 1, 0);
  g->addWidget(cbbMode, 1, 1);
  g->addWidget(new QLabel("Скорость:", grp1), 2, 0);
  auto* speeds = new QHBoxLayout;
  speeds->addWidget(cbbSpeed);
  speeds->addWidget(cbbBaud);
  g->addLayout(speeds, 2, 1);
  g->addWidget(lblData, 3, 0);
  g->addWidget(cbbData, 3, 1);
  g->addWidget(lblRS485, 4, 0);
  g->addWidget(cbbRS485, 4, 1);
  g->addWidget(chkLoop, 5, 1);
  fillSchemes(false);
  // Only ports 0 and 1 can be switched to RS-485, so the others never need the scheme.
  if (port >= 2) {
    cbbRS485->hide();
    lblRS485->hide();
  }
  // Each port owns three bytes of the record, starting after byte 0: port 2 has bytes 7, 8 and 9.
  // ShowMz06Port computes the same offsets.
  const std::size_t b1 = std::size_t(3 * port + 1), b2 = b1 + 1, b3 = b1 + 2;
  connect(cbbType, &QComboBox::currentIndexChanged, this, [this, b1](int i) { store(b1, 0x02, i == 1 ? 0x02 : 0); });
  // Transparent mode offers two schemes instead of four, so a stored scheme of 2 or 3 is reset to
  // 0. This is done before store, which redraws from the record, and also for a port on RS-232,
  // where the redraw would not correct it.
  connect(cbbMode, &QComboBox::currentIndexChanged, this, [this, b1, b3](int i) {
    if (!m_rec) return;
    fillSchemes(i == 1);
    if (((*m_rec)[b3] & 3) >= cbbRS485->count()) (*m_rec)[b3] = std::uint8_t((*m_rec)[b3] & ~3u);
    store(b1, 0x04, i == 1 ? 0x04 : 0);
  });
  // The transparent speed and the asynchronous rate share the low bits of one byte. Changing mode
  // keeps them: rate index 5 ("57,6") then reads as speed index 1 ("128").
  connect(cbbSpeed, &QComboBox::currentIndexChanged, this, [this, b2](int i) { store(b2, 0x01, std::uint8_t(i & 1)); });
  connect(cbbBaud, &QComboBox::currentIndexChanged, this, [this, b2](int i) { store(b2, 0x07, std::uint8_t(i & 7)); });
  connect(cbbData, &QComboBox::currentIndexChanged, this, [this, b2](int i) { store(b2, 0x08, i == 1 ? 0x08 : 0); });
  connect(cbbRS485, &QComboBox::currentIndexChanged, this, [this, b3](int i) {
    // A combo box without a selection reports -1, which must not be stored as scheme 3.
    if (i >= 0) store(b3, 0x03, std::uint8_t(i & 3));
  });
  connect(chkLoop, &QCheckBox::toggled, this, [this, b1](bool on) { store(b1, 0x08, on ? 0x08 : 0); });
}

// The frame edits the caller's record in place and does not own it, so the record must outlive the
// binding. Null detaches the frame, after which store and ShowMz06Port do nothing.
void Tmz06_frm::bind(Mz06Record* rec) {
  m_rec = rec;
  ShowMz06Port();
}

// Replaces only the bits under the mask: 0x0D with mask and value 0x02 becomes 0x0F. The redraw
// then updates the fields that depend on the change; it blocks the widgets' signals, so it does
// not lead back here.
void Tmz06_frm::store(std::size_t byte, std::uint8_t mask, std::uint8_t value) {
  if (!m_rec) return;
  (*m_rec)[byte] = std::uint8_t(((*m_rec)[byte] & ~mask) | (value & mask));
  ShowMz06Port();
}

void Tmz06_frm::fillSchemes(bool transparent) {
  // Clearing and refilling would otherwise emit index changes, and the handler would write them
  // into the record.
  const QSignalBlocker quiet(cbbRS485);
  // Read before clear() loses it. The old position is kept if the new list still has it, else the
  // first scheme is taken.
  const int keep = cbbRS485->currentIndex();
  cbbRS485->clear();
  cbbRS485->addItems({"Точка-точка", "Ведущий"});
  if (!transparent) cbbRS485->addItems({"Ведомый", "Общая шина"});
  cbbRS485->setCurrentIndex(keep >= 0 && keep < cbbRS485->count() ? keep : 0);
}

void Tmz06_frm::ShowMz06Port() {
  if (!m_rec) return;
  Mz06Record& r = *m_rec;
  const std::size_t b1 = std::size_t(3 * m_port + 1), b2 = b1 + 1, b3 = b1 + 2;
  // Setting the widgets from the record must not run their handlers, which would store values
  // while the display is half updated.
  const QSignalBlocker q1(cbbType), q2(cbbMode), q3(cbbSpeed), q4(cbbBaud), q5(cbbData), q6(cbbRS485), q7(chkLoop);
  if (m_port < 2) {
    cbbType->setEnabled(true);
  } else {
    // A port without RS-485 has its interface bit cleared in the record itself, so showing it can
    // already change the copy that btnOK saves.
    r[b1] = std::uint8_t(r[b1] & ~0x02u);
    cbbType->setEnabled(false);
  }
  const bool transparent = r[b1] & 0x04;
  // The list must match the mode before the scheme is chosen, because its length decides which
  // schemes are valid.
  fillSchemes(transparent);
  cbbMode->setCurrentIndex(transparent ? 1 : 0);
  cbbSpeed->setVisible(transparent);
  cbbBaud->setVisible(!transparent);
  cbbData->setVisible(!transparent);
  lblData->setVisible(!transparent);
  if (transparent) {
    cbbSpeed->setCurrentIndex(r[b2] & 1);
  } else {
    cbbData->setCurrentIndex((r[b2] & 0x08) ? 1 : 0);
    cbbBaud->setCurrentIndex(r[b2] & 7);
  }
  if (r[b1] & 0x02) {
    cbbRS485->show();
    lblRS485->show();
    cbbType->setCurrentIndex(1);
    int scheme = r[b3] & 3;
    // A scheme that this mode does not offer is corrected in the record too, so that display and
    // data agree.
    if (scheme >= cbbRS485->count()) {
      scheme = 0;
      r[b3] = std::uint8_t(r[b3] & ~3u);
    }
    cbbRS485->setCurrentIndex(scheme);
  } else {
    cbbRS485->hide();
    lblRS485->hide();
    cbbType->setCurrentIndex(0);
  }
  chkLoop->setChecked(r[b1] & 0x08);
}

// ---- data sub-board window: one port's state ----

Tmz06_state_frm::Tmz06_state_frm(int port, QWidget* parent) : QWidget(parent) {
  setObjectName(QString("Tmz06_state_frm%1").arg(port + 1));
  auto* outer = new QVBoxLayout(this);
  grp1 = new QGroupBox(QString("Порт %1").arg(port + 1), this);
  grp1->setObjectName("grp1");
  outer->addWidget(grp1);
  auto* g = new QVBoxLayout(grp1);
  auto lamp = [this, g](const char* name, const char* text) {
    auto* l = new QLabel(text, grp1);
    l->setObjectName(name);
    g->addWidget(l);
    return l;
  };
  lblRx = lamp("lblRx", "Прием:");
  lblTx = lamp("lblTx", "Передача:");
  lblLoop = lamp("lblLoop", "Шлейф:");
  lblRLoop = lamp("lblRLoop", "Шлейф на удаленной стороне:");
}

// A red bit wins over a green one: status 0x05 has both 0x04 and 0x01 set, so lblRx is red, while
// the other three lamps are grey.
void Tmz06_state_frm::showStatus(std::uint8_t s) {
  vsbPaint(lblRx, (s & 0x04) ? kVsbRed : (s & 0x01) ? kVsbGreen : kVsbGrey);
  vsbPaint(lblTx, (s & 0x08) ? kVsbRed : (s & 0x02) ? kVsbGreen : kVsbGrey);
  vsbPaint(lblLoop, (s & 0x10) ? kVsbYellow : kVsbGrey);
  vsbPaint(lblRLoop, (s & 0x20) ? kVsbYellow : kVsbGrey);
}

// No background at all means the state is not known, as distinct from grey, which a received
// status sets.
void Tmz06_state_frm::neutral() {
  for (QLabel* l : {lblRx, lblTx, lblLoop, lblRLoop}) vsbPaint(l, nullptr);
}

// ---- data sub-board window ----

Twnd_MZ06::Twnd_MZ06(Top& top, QWidget* parent) : QDialog(parent), m_top(top) {
  setObjectName("Twnd_MZ06");
  setWindowTitle("Параметры МЦ-06");
  auto* lay = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  auto* ts0 = new QWidget;
  ts0->setObjectName("ts0");
  auto* ts1 = new QWidget;
  ts1->setObjectName("ts1");
  auto* g0 = new QGridLayout(ts0);
  auto* g1 = new QGridLayout(ts1);
  for (int p = 0; p < 4; ++p) {
    frames[std::size_t(p)] = new Tmz06_frm(p, ts0);
    g0->addWidget(frames[std::size_t(p)], p / 2, p % 2);
    stateFrames[std::size_t(p)] = new Tmz06_state_frm(p, ts1);
    g1->addWidget(stateFrames[std::size_t(p)], p / 2, p % 2);
  }
  btnOK = new QPushButton("Применить", ts0);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Отмена", ts0);
  btnCancel->setObjectName("btnCancel");
  auto* b0 = new QHBoxLayout;
  b0->addWidget(btnOK);
  b0->addWidget(btnCancel);
  g0->addLayout(b0, 2, 0, 1, 2);
  btn1 = new QPushButton("Закрыть", ts1);
  btn1->setObjectName("btn1");
  g1->addWidget(btn1, 2, 1);
  PageControl1->addTab(ts0, "Конфигурация");
  PageControl1->addTab(ts1, "Состояние");
  lay->addWidget(PageControl1);
  // While the state page is open tmr1 asks four times a second. Each accepted reply restarts
  // tmrTout, so the lamps are cleared after 3 seconds of silence, about twelve requests.
  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  tmr1->setInterval(250);
  tmrTout = new QTimer(this);
  tmrTout->setObjectName("tmrTout");
  tmrTout->setInterval(3000);
  connect(tmr1, &QTimer::timeout, this, [this] { m_top.RequestMz06State(std::uint8_t(m_slot)); });
  connect(tmrTout, &QTimer::timeout, this, [this] {
    for (auto* f : stateFrames) f->neutral();
  });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) { pageChanged(page); });
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // The frames edit only the copy in work. All four ports reach the image together here, and any
    // other way of closing drops the edits.
    m_top.image.mz06[std::size_t(m_slot)] = work;
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btn1, &QPushButton::clicked, this, &QDialog::reject);
}

// Chooses the slot and page for the next showing. The tab's signal is blocked so that the timers
// do not start on a hidden window; showEvent calls pageChanged itself. Any page but 1 opens the
// configuration.
void Twnd_MZ06::setSlot(int slot, int page) {
  m_slot = std::clamp(slot, 0, kSubBoards - 1);
  const QSignalBlocker quiet(PageControl1);
  PageControl1->setCurrentIndex(page == 1 ? 1 : 0);
}

void Twnd_MZ06::showEvent(QShowEvent* e) {
  // A fresh copy for each showing discards edits cancelled earlier. It is taken before bind, which
  // displays it at once.
  work = m_top.image.mz06[std::size_t(m_slot)];
  for (auto* f : frames) f->bind(&work);
  pageChanged(PageControl1->currentIndex());
  QDialog::showEvent(e);
}

// Stops the requests along with the window and detaches the frames, so that nothing edits work
// until the next showing.
void Twnd_MZ06::hideEvent(QHideEvent* e) {
  tmr1->stop();
  tmrTout->stop();
  for (auto* f : frames) f->bind(nullptr);
  QDialog::hideEvent(e);
}

void Twnd_MZ06::pageChanged(int page) {
  if (page == 1) {
    // Clears lamps left from an earlier visit or another slot until the first reply comes.
    for (auto* f : stateFrames) f->neutral();
    tmr1->start();
    tmrTout->start();
  } else {
    tmr1->stop();
    tmrTout->stop();
  }
}

void Twnd_MZ06::ShowMz06State(std::uint8_t slot, const std::uint8_t* status, std::size_t n) {
  // Drops a late reply for a slot shown before, one too short for four ports, and any that arrives
  // while the window is hidden.
  if (slot != m_slot || n < 4 || !isVisible()) return;
  for (std::size_t p = 0; p < 4; ++p) stateFrames[p]->showStatus(status[p]);
  // Starting a running timer begins its 3 seconds anew.
  tmrTout->start();
}

// ---- the set of one main window ----

VoiceSubBoardDialogs::VoiceSubBoardDialogs(TF57_conf& conf) : QObject(&conf), m_top(conf.top()) {
  setObjectName("VoiceSubBoardDialogs");
  // One dialog of each kind serves every sub-board window, so each hook sets the slot before it
  // runs the dialog. Both are children of the main window, which deletes them.
  levels = new TwndChMode(m_top, &conf);
  mz06 = new Twnd_MZ06(m_top, &conf);
  for (TFormKO* w : conf.subWindows) {
    w->openLevels = [this](int slot, int channel) {
      levels->setChannel(slot, channel);
      levels->exec();
    };
    w->openMz06 = [this](int slot, int page) {
      mz06->setSlot(slot, page);
      mz06->exec();
    };
    // The buttons become usable only once the hooks behind them are set.
    w->Setup->setEnabled(true);
    w->NState->setEnabled(true);
  }
  m_top.on.mz06State = [this](std::uint8_t slot, const std::uint8_t* s, std::size_t n) { mz06->ShowMz06State(slot, s, n); };
}

// The callback holds a pointer to this object, so it is removed before a later reply could call
// into a destroyed one.
VoiceSubBoardDialogs::~VoiceSubBoardDialogs() { m_top.on.mz06State = nullptr; }

// The main window is the parent of the returned object and deletes it.
VoiceSubBoardDialogs* InstallVoiceSubBoardDialogs(TF57_conf& conf) { return new VoiceSubBoardDialogs(conf); }

}  // namespace devices::voice
