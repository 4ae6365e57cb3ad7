// How events reach an operator who is not looking at the tree: tray balloons by state, the tray icon step of
// tEvents (picture by the overall state, blinking when configured), and the set-up of the tray icon, the
// balloons and the alarm sound thread behind the main window's hooks.
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

class TMainForm;

struct BalloonText {
  QString text;
  QString title;
  int kind = 0;  // 1 information, 2 warning, 3 error
};
// The balloon of a state: 1 norm, 2 warning, 3 alarm (the given text), 5 no link; nothing for others.
std::optional<BalloonText> balloonFor(std::uint8_t state, const QString& text);

// ShowEventBalloon: nothing while balloons are off; otherwise the state's balloon for Timeout × 1000 ms.
void ShowEventBalloon(std::uint8_t state, const std::string& utf8Text);

// The picture for an overall state: the icon index and whether it blinks.
struct TrayPicture {
  int icon = 0;
  bool blink = false;
  bool operator==(const TrayPicture&) const = default;
};
TrayPicture trayPictureFor(std::uint8_t overallState, bool blinkEnabled);

// tEvents' tray step: applies the picture when the blink flag, the blink period or the overall state
// differs from what was applied last. Period = blinkRetry × the tEvents interval.
class TrayIconStep {
 public:
  // True when it applied something.
  bool step(std::uint8_t blinkEnabled, std::uint16_t blinkRetry, std::uint8_t overallState, int tEventsMs);
  void reset() { m_applied = false; }

 private:
  bool m_applied = false;
  std::uint8_t m_blink = 0;
  std::uint16_t m_retry = 0;
  std::uint8_t m_state = 0;
};
TrayIconStep& trayIconStep();

// The four tray pictures: 0 no link and other states, 1 norm, 2 warning, 3 alarm.
std::vector<QIcon> makeTrayIcons();

// The main window's trayInit: the tray icon (TrayInit with the four pictures, TrayAddIcon 0), the balloons of
// popped events, the alarm sound thread's stop at the session's close, and the one-time notices (no audio
// output, no notification area) as system events.
void InstallEventSignals(TMainForm* form);

}  // namespace app
