// TJX42_FORM: the ЖХ-42 clock/generator board window (type 3): the E1 interface's quality counters and alarm
// panels with the board state; "Сброс" clears the counters. It runs the frequency offset exchange of its tuning
// dialog (TJX_wndTuning): a read when the dialog opens, a write on "Корректировать", six tries 2 s apart.
#pragma once

#include <array>
#include <optional>

#include "app/session/TNetDevice.h"
#include "devices/clock_board/jx42_codec.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace devices::jx42 {

class TJX_wndTuning;

// The offset write's guard: [JX42] OffsetGuard in the program's settings file, eight hex digits (sent in
// that order). It has no default: unset, a write is refused and nothing is sent.
std::optional<std::array<std::uint8_t, 4>> jxOffsetGuard();

class TJX42_FORM : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TJX42_FORM(QWidget* parent = nullptr);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void Button1Click();
  void Button2Click();
  // Called by the dialog: the write of the tuning state's offset; false (nothing sent) without the guard.
  bool StartCorrection();

  JxTuning tuning;  // shared with the dialog
  TJX_wndTuning& tuningDialog() { return *m_tuning; }
  bool exchangeRunning() const;
  // The tuning dialog closed (or the window turned to another board): its retries stop.
  void stopTuning();

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void sendOffsetRequest();
  std::array<QLabel*, 8> m_counters{};  // DG_HOUR DG_MIN DG_SEC DG_AS DG_US DG_ES DG_SES DG_BBE_FAS
  std::array<QLabel*, 8> m_panels{};    // by alarm bit 7..0
  QLabel *LBL_BBE_FAS = nullptr, *TSTATE = nullptr;
  QCheckBox* DG_CRC_4 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr;
  TJX_wndTuning* m_tuning = nullptr;
  std::optional<JxState> m_state;
  bool m_valid = false, m_identified = false;
  std::uint32_t m_silence = 0;
  int m_attempts = 0;
  app::Addr4 m_tuneTarget{};  // the board the offset exchange was started for: its retries go there only
  bool m_writing = false;
  std::array<std::uint8_t, 4> m_guard{};
};

}  // namespace devices::jx42
