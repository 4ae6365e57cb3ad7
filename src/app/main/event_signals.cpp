// Balloons, the tray icon step and the set-up of the tray and the alarm sound thread.
#include "app/main/event_signals.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "app/alarms/alarm_sounds.h"
#include "app/journal/event_journal.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/session/session.h"
#include "platform/Tray.h"

namespace app {

// Turns event states into what the operator sees in the tray: balloons for single events and one
// icon for the overall state. InstallEventSignals ties this to the main window, after which the
// journal's hook leads to ShowEventBalloon, which takes its wording from balloonFor. The icon goes
// another way: TrayIconStep remembers the last values it applied and asks trayPictureFor for a
// picture only when they differ.
std::optional<BalloonText> balloonFor(std::uint8_t state, const QString& text) {
  switch (state) {
    case 1: return BalloonText{QStringLiteral("Рабочее состояние"), QStringLiteral("Норма"), 1};
    case 2: return BalloonText{text, QStringLiteral("Предупреждение"), 2};
    case 3: return BalloonText{text, QStringLiteral("Авария"), 3};
    case 5: return BalloonText{QStringLiteral("Отсутствует подключение к оборудованию"), QStringLiteral("Нет связи"), 3};
    default: return std::nullopt;
  }
}

void ShowEventBalloon(std::uint8_t state, const std::string& utf8Text) {
  const Settings& s = settings();
  if (!s.toolTipEnabled) return;
  const auto b = balloonFor(state, QString::fromStdString(utf8Text));
  if (!b) return;
  // The product is formed in 64 bits and capped at the largest int before the cast, so a long
  // timeout cannot turn negative; a setting of 5 gives 5000 ms.
  const std::uint64_t ms = std::uint64_t(s.toolTipTimeout) * 1000u;
  platform::TrayShowBalloon(b->text, b->title, b->kind, int(std::min<std::uint64_t>(ms, 0x7FFFFFFF)));
}

TrayPicture trayPictureFor(std::uint8_t overallState, bool blinkEnabled) {
  switch (overallState) {
    case 1:
    case 6: return {1, false};
    case 2: return {2, blinkEnabled};
    case 3: return {3, blinkEnabled};
    default: return {0, blinkEnabled};  // 5 no link, 0, 4 and anything else
  }
}

bool TrayIconStep::step(std::uint8_t blinkEnabled, std::uint16_t blinkRetry, std::uint8_t overallState,
                        int tEventsMs) {
  // m_applied forces the first step through even when the inputs equal the zero defaults.
  // tEventsMs is not compared, so a new interval alone does not restart the blinking.
  if (m_applied && blinkEnabled == m_blink && blinkRetry == m_retry && overallState == m_state) return false;
  m_applied = true;
  m_blink = blinkEnabled;
  m_retry = blinkRetry;
  m_state = overallState;
  const TrayPicture p = trayPictureFor(overallState, blinkEnabled != 0);
  if (p.blink)
    platform::TrayBlink(p.icon, int(blinkRetry) * tEventsMs);
  else
    platform::TraySetIcon(p.icon);
  return true;
}

TrayIconStep& trayIconStep() {
  static TrayIconStep s;
  return s;
}

std::vector<QIcon> makeTrayIcons() {
  // The order is the icon index that trayPictureFor returns: state 3 gives index 3, the last
  // colour.
  const QColor colours[4] = {QColor(128, 0, 0), QColor(0, 160, 0), QColor(230, 200, 0), QColor(220, 0, 0)};
  std::vector<QIcon> icons;
  for (const QColor& c : colours) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(QPen(Qt::black, 1));
    p.drawRoundedRect(1, 1, 14, 14, 3, 3);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(4, 11, 8, 5);
    p.drawLine(8, 5, 12, 11);
    // Painting has to end before the icon copies the pixmap.
    p.end();
    icons.emplace_back(pm);
  }
  return icons;
}

void InstallEventSignals(TMainForm* form) {
  if (!form) return;
  auto journalNotice = [](const std::string& utf8) { EventJournalPush(nullptr, utf8); };
  alarmSoundThread().notice = journalNotice;
  platform::setTrayNotice([journalNotice](const QString& text) { journalNotice(text.toStdString()); });
  sessionModule().hooks().stopSoundThread = [] { alarmSoundThread().stopAndJoin(); };
  eventJournal().hooks.showBalloon = [](std::uint8_t state, const std::string& text) { ShowEventBalloon(state, text); };
  platform::TrayInit(form, makeTrayIcons(), [form] { return form->MinToTray != 0; });
  platform::TrayAddIcon(0);
  // The step object is static and may remember an earlier picture, while the tray now holds icon
  // 0; the reset makes the next step apply its picture whatever the state.
  trayIconStep().reset();
  // The callback passed to TrayInit holds the bare form pointer, so the tray is shut down along
  // with the form.
  QObject::connect(form, &QObject::destroyed, [] { platform::TrayShutdown(); });
}

}  // namespace app
