// The ЖХ-42 clock/generator board window.
#include "devices/clock_board/TJX42_FORM.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "app/main/Settings.h"
#include "app/users/access_level.h"
#include "common/IniFile.h"
#include "devices/clock_board/TJX_wndTuning.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "platform/program_folder.h"

namespace devices::jx42 {

namespace {

// Polls one board for its state and identification and shows the decoded replies, while a separate
// retry loop carries the tuning dialog's offset reads and writes. Timer1 sends the polls,
// HandlePacket stores what the codec accepts, and RefreshView redraws from m_state and m_valid.
// Timer2 counts the silence since the last good state and withdraws m_valid, which makes Timer1
// poll again. For the offset, Button2Click or StartCorrection sets the target, the mode and the
// attempt count before the first send; Timer3 then repeats the request until a reply, the dialog's
// hiding or the attempt limit stops it.
void jxPaint(QLabel* l, const QColor& c) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

void jxPanel(QLabel* l, bool red) {
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  // The normal colour comes from the style, not from the label's own palette, which may still hold
  // the red of an earlier call.
  p.setColor(QPalette::Window, red ? QColor(255, 0, 0) : l->style()->standardPalette().color(QPalette::Button));
  l->setPalette(p);
  l->setProperty("colorName", red ? "red" : "btnface");
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> jxOffsetGuard() {
  const common::IniFile ini(platform::settingsFilePath());
  const std::string t = ini.readString("JX42", "OffsetGuard", "");
  if (t.size() != 8) return std::nullopt;
  std::array<std::uint8_t, 4> g{};
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = t[i];
    const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    // The first digit of a pair lands in the low half and the second pushes it up: for "3F" the
    // byte goes 0, 3, then 3 * 16 + 15 = 0x3F. Upper and lower case are both accepted, and one bad
    // character rejects the whole guard.
    g[i / 2] = std::uint8_t(g[i / 2] * 16 + d);
  }
  return g;
}

TJX42_FORM::TJX42_FORM(QWidget* parent) : TNetDevice(parent) {
  setObjectName("TJX42_FORM");
  setWindowTitle("Установление связи с платой ЖХ-42 ...");
  auto* root = new QVBoxLayout(this);
  auto* e1 = new QGroupBox("[ Состояние стыка E1 ]", this);
  e1->setObjectName("GroupBox1");
  auto* g = new QGridLayout(e1);
  const char* names[8] = {"DG_HOUR", "DG_MIN", "DG_SEC", "DG_AS", "DG_US", "DG_ES", "DG_SES", "DG_BBE_FAS"};
  for (std::size_t i = 0; i < 8; ++i) {
    m_counters[i] = new QLabel(e1);
    m_counters[i]->setObjectName(names[i]);
    m_counters[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  g->addWidget(new QLabel("Время наблюдения:", e1), 0, 0);
  auto* hms = new QHBoxLayout();
  hms->addWidget(m_counters[0]);
  hms->addWidget(new QLabel("ч", e1));
  hms->addWidget(m_counters[1]);
  hms->addWidget(new QLabel("мин", e1));
  hms->addWidget(m_counters[2]);
  hms->addWidget(new QLabel("с", e1));
  g->addLayout(hms, 0, 1);
  const char* captions[5] = {"Время готовности (AS), с:", "Время неготовности (US), с:", "Секунды с ошибками (ES):",
                             "Секунды с большим числом ошибок (SES):", ""};
  // Rows 1 to 4 take counters 3 to 6. Counter 7 is laid out separately below because its caption
  // changes with the CRC-4 flag.
  for (int i = 0; i < 4; ++i) {
    g->addWidget(new QLabel(captions[i], e1), i + 1, 0);
    g->addWidget(m_counters[std::size_t(3 + i)], i + 1, 1);
  }
  LBL_BBE_FAS = new QLabel(jxErrorsLabel(true), e1);
  LBL_BBE_FAS->setObjectName("LBL_BBE_FAS");
  g->addWidget(LBL_BBE_FAS, 5, 0);
  g->addWidget(m_counters[7], 5, 1);
  DG_CRC_4 = new QCheckBox("CRC-4", e1);
  DG_CRC_4->setObjectName("DG_CRC_4");
  DG_CRC_4->setEnabled(false);
  g->addWidget(DG_CRC_4, 6, 0);
  root->addWidget(e1);

  auto* alarms = new QGroupBox("[ Индикация аварий ]", this);
  alarms->setObjectName("GroupBox2");
  auto* a = new QGridLayout(alarms);
  struct Panel {
    const char *name, *label;
  } panels[8] = {{"ALM_AIS", "Сигнал индикации аварий (AIS):"},
                 {"ALM_LOST", "Потеря принимаемого сигнала:"},
                 {"ALM_ERR", "Коэффициент ошибок хуже, чем 10E-3:"},
                 {"ALM_CYCLE", "Авария цикловой синхронизации:"},
                 {"ALM_SCYCLE", "Авария сверхцикловой синхронизации:"},
                 {"ALM_GEN", "Генератор не в синхронизме:"},
                 {"ALM_NOTRDY", "Состояние недоступности:"},
                 {"ALM_FAR", "Извещение аварии на дальнем конце:"}};
  for (int i = 0; i < 8; ++i) {
    a->addWidget(new QLabel(panels[i].label, alarms), i, 0);
    auto* p = new QLabel(alarms);
    p->setObjectName(panels[i].name);
    p->setFixedSize(24, 14);
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Sunken);
    m_panels[std::size_t(i)] = p;
    a->addWidget(p, i, 1);
  }
  root->addWidget(alarms);
  TSTATE = new QLabel(this);
  TSTATE->setObjectName("TSTATE");
  TSTATE->setAlignment(Qt::AlignCenter);
  QFont f = TSTATE->font();
  f.setBold(true);
  TSTATE->setFont(f);
  root->addWidget(TSTATE);
  auto* buttons = new QHBoxLayout();
  Button1 = new QPushButton("Сброс", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton("Настройка частоты", this);
  Button2->setObjectName("Button2");
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  root->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &TJX42_FORM::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TJX42_FORM::Button2Click);
  // Creates the timers stopped: FormShow starts the first two, and Timer3 runs only during an
  // offset exchange.
  auto timer = [this](const char* name, int ms, void (TJX42_FORM::*slot)()) {
    auto* t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(ms);
    connect(t, &QTimer::timeout, this, slot);
    return t;
  };
  Timer1 = timer("Timer1", 1000, &TJX42_FORM::Timer1Timer);
  Timer2 = timer("Timer2", 1000, &TJX42_FORM::Timer2Timer);
  Timer3 = timer("Timer3", 2000, &TJX42_FORM::Timer3Timer);
  // The dialog takes this window as its QObject parent, so it is deleted with it and its reference
  // back to the window holds for its whole life.
  m_tuning = new TJX_wndTuning(*this);
}

void TJX42_FORM::stopTuning() {
  Timer3->stop();
  m_attempts = 0;
}

void TJX42_FORM::FormShow() {
  // Shown (again) for a board: an offset exchange of the former one ends with its dialog.
  stopTuning();
  if (m_tuning->isVisible()) m_tuning->close();
  // The frequency tuning opens only from tests and service: the button stays away.
  Button2->hide();
  // With both flags down, Timer1Timer asks for state and identification alike. The reset therefore
  // has to precede the direct call below, which saves waiting a second for the first tick.
  m_valid = m_identified = false;
  m_state.reset();
  m_silence = 0;
  Timer1->start();
  Timer2->start();
  Timer1Timer();
  RefreshView();
  // The bounds the settings file gave (section JX42_FORM); the close hands them back.
  const app::WindowPlacement& at = app::settings().jx42Form;
  move(at.left, at.top);
  // A stored size that is not positive leaves the window's current size alone.
  if (at.width > 0 && at.height > 0) resize(at.width, at.height);
}

void TJX42_FORM::closeEvent(QCloseEvent* e) {
  // Closing a window that is already hidden must not overwrite the placement saved when it was
  // last visible.
  if (isVisible()) app::settings().jx42Form = app::WindowPlacement{y(), x(), width(), height()};
  Timer1->stop();
  Timer2->stop();
  Timer3->stop();
  TNetDevice::closeEvent(e);
}

void TJX42_FORM::Timer1Timer() {
  if (!isVisible()) return;
  static const std::uint8_t one[] = {'1'};
  // Once a state is valid, polling goes on only if the board set keepPolling in it. Otherwise the
  // next request waits until Timer2 has declared the state stale.
  if (!m_valid || (m_state && m_state->keepPolling)) devices::sendToDevice(this, DeviceAddress(), kJxStatePort, one);
  if (!m_identified) devices::sendToDevice(this, DeviceAddress(), kJxIdentPort, one);
}

void TJX42_FORM::Timer2Timer() {
  if (!isVisible() || !m_valid) return;
  // A good state sets the count to 0. Six one-second ticks raise it to 6 and the seventh finds it
  // above 5, so the view goes inactive about seven seconds after the last good state.
  if (m_silence > 5) {
    m_valid = false;
    RefreshView();
  } else {
    ++m_silence;
  }
}

bool TJX42_FORM::exchangeRunning() const { return Timer3->isActive(); }

void TJX42_FORM::sendOffsetRequest() {
  // A read carries four zero bytes where a write carries the guard. The guard was copied when the
  // write began, so its retries do not depend on later edits of the settings file.
  const std::array<std::uint8_t, 4> guard = m_writing ? m_guard : std::array<std::uint8_t, 4>{};
  const auto r = jxOffsetRequest(guard, tuning.offset);
  devices::sendToDevice(this, m_tuneTarget, kJxOffsetPort, r);
}

void TJX42_FORM::Timer3Timer() {
  // The window may have been turned to another board since the exchange began; without this test a
  // retry would go on for a board no longer shown.
  if (m_tuneTarget != DeviceAddress() || !m_tuning->isVisible()) {
    stopTuning();
    return;
  }
  // The starting method has already sent once, so attempts 0 to 5 are six repeats, 2 to 12 seconds
  // after the start. The next tick, at 14 seconds, gives up and writes the note.
  if (m_attempts <= 5) {
    sendOffsetRequest();
    ++m_attempts;
    return;
  }
  m_tuning->setNote("Невозможно записать в плату");
  m_attempts = 0;
  Timer3->stop();
}

void TJX42_FORM::Button1Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  static const std::uint8_t one[] = {'1'};
  // HandlePacket has no case for the reset port, so no acknowledgement is awaited; the command is
  // simply sent three times in a row.
  for (int i = 0; i < 3; ++i) devices::sendToDevice(this, DeviceAddress(), kJxResetPort, one);
}

void TJX42_FORM::Button2Click() {
  m_attempts = 0;
  m_writing = false;
  m_tuneTarget = DeviceAddress();
  sendOffsetRequest();
  Timer3->start();
  m_tuning->lockControls();
  // Qt applies a change of modality when a window is shown, so this has to come before show().
  m_tuning->setWindowModality(Qt::ApplicationModal);
  m_tuning->show();
  m_tuning->raise();
}

bool TJX42_FORM::StartCorrection() {
  // Read before any exchange state is touched: on refusal the controls, the attempt count and the
  // target stay as they were.
  const auto guard = jxOffsetGuard();
  if (!guard) {
    showMessage(m_tuning, QMessageBox::Critical, "Ошибка",
                "Не задан код записи смещения частоты (JX42, OffsetGuard в файле настроек). Команда не отправлена.");
    return false;
  }
  m_guard = *guard;
  m_tuning->lockControls();
  m_attempts = 0;
  m_writing = true;
  m_tuneTarget = DeviceAddress();
  sendOffsetRequest();
  Timer3->start();
  return true;
}

void TJX42_FORM::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const app::Addr4 a = DeviceAddress();
  // Replies from other boards, or without a source address, are dropped here, so the cases below
  // may update the window without checking again.
  if (!source || std::memcmp(source, a.data(), 4) != 0) return;
  // The length comes from LastPacketLength, which must already describe this packet; the parsers
  // rely on it to refuse short replies.
  const std::span<const std::uint8_t> d(data, LastPacketLength);
  switch (port) {
    case kJxIdentPort:
      if (const auto id = jxParseIdent(d)) {
        TypeWord = id->type;
        HardwareWord = id->version;
        SoftwareWord = id->subType;
        m_identified = true;
      }
      break;
    case kJxStatePort:
      // A reply that fails to parse leaves m_silence running, so a board sending only short
      // packets still goes inactive.
      if (const auto s = jxParseState(d)) {
        m_state = s;
        m_valid = true;
        m_silence = 0;
        RefreshView();
      }
      break;
    case kJxOffsetPort:
      if (const auto r = jxParseOffsetReply(d)) {
        // Reads and writes both end here, and the board's value replaces the one typed or
        // computed. It must be stored before unlockControls, which redraws the fields from it.
        tuning.offset = r->offset;
        Timer3->stop();
        m_tuning->unlockControls();
        m_tuning->setNote(r->applied ? "Частота скорректирована" : "Коэффициент прочитан");
      }
      break;
    default: break;
  }
}

void TJX42_FORM::RefreshView() {
  if (m_valid && m_state) {
    const JxState& s = *m_state;
    // The observation time is split for display: 3725 seconds gives 1 hour, 2 minutes and 5
    // seconds.
    const std::uint32_t v[8] = {s.observation / 3600, (s.observation % 3600) / 60, s.observation % 60, s.as, s.us,
                                s.es, s.ses, s.errors};
    for (std::size_t i = 0; i < 8; ++i) m_counters[i]->setText(QString::number(v[i]));
    DG_CRC_4->setChecked(s.crc4);
    LBL_BBE_FAS->setText(jxErrorsLabel(s.crc4));
    // Panel 0 shows bit 7 and panel 7 shows bit 0. With alarms 0x05, bits 2 and 0 turn ALM_GEN and
    // ALM_FAR red.
    for (std::size_t i = 0; i < 8; ++i) jxPanel(m_panels[i], (s.alarms >> (7 - i)) & 1);
    const JxBoardState st = jxBoardState(s.boardState);
    TSTATE->setText(jxBoardStateText(st));
    jxPaint(TSTATE, st == JxBoardState::Alarm      ? QColor(255, 0, 0)
                    : st == JxBoardState::PreAlarm ? QColor(0x80, 0x80, 0)
                                                   : QColor(0, 0x80, 0));
  } else {
    for (QLabel* l : m_counters) l->clear();
    DG_CRC_4->setChecked(false);
    LBL_BBE_FAS->setText(jxErrorsLabel(true));
    for (QLabel* p : m_panels) jxPanel(p, false);
    TSTATE->setText("НЕАКТИВНО");
    jxPaint(TSTATE, QColor(255, 0, 0));
    // Losing the state also voids the identification, so Timer1 requests it again and the title
    // below falls back to the connecting text.
    m_identified = false;
  }
  const app::Addr4 a = DeviceAddress();
  setWindowTitle(m_identified ? QString::asprintf("%s [%s], адрес: [%d.%d.%d.%d]", "Плата ЖХ-42",
                                                  DeviceName.toUtf8().constData(), a[0], a[1], a[2], a[3])
                              : QString("Установление связи с платой ЖХ-42 ..."));
}

}  // namespace devices::jx42
