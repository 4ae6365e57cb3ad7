// TwndJOL9_FW_ACTIVATE: "Активация загруженного ПО": shows which firmware update a regenerator holds (slot
// byte 39 of the rack's last 0x81, read every second) and sends the activation or clearing command (16 bytes:
// the guard value with its CRC-16, five times through the rack head). The two guard values are settings of
// the family: [JOL9] ActivateGuard and ClearGuard in the program's settings file, twelve hex digits each. They
// have no default: while one is unset its command is refused and nothing is sent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace devices::rack {

class TYQ47_MainForm;

using Guard = std::array<std::uint8_t, 6>;
struct ActivationGuards {
  std::optional<Guard> activate, clear;
};
// The guards from the settings file (unset when a key is missing or not twelve hex digits).
ActivationGuards activationGuards();
// "0A1B2C3D4E5F" -> bytes; false for any other text.
bool parseGuard(const std::string& text, Guard& out);

class TwndJOL9_FW_ACTIVATE : public QDialog {
  Q_OBJECT
 public:
  TwndJOL9_FW_ACTIVATE(TYQ47_MainForm& rack, QWidget* parent = nullptr);
  void setSlot(int slot) { m_slot = slot; }

  void Timer1Timer();
  void Button1Click();
  void Button2Click();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  bool sendCommand(const std::optional<Guard>& guard, const char* key);
  TYQ47_MainForm& m_rack;
  int m_slot = 0;
  QLabel* Label1 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::rack
