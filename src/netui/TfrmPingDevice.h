// "Ping устройства": hello and status polls of one device of the device table every period, with the counts,
// the loss and the round trips that the session's reply handling measures.
#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace app {
class DeviceTables;
}

namespace netui {

class TfrmPingDevice : public QWidget {
  Q_OBJECT
 public:
  // `tables` null: the program's device tables.
  explicit TfrmPingDevice(QWidget* parent = nullptr, app::DeviceTables* tables = nullptr);

  // The main window's opener: the device index, its statistics cleared, the window shown or raised.
  void openForDevice(std::uint32_t deviceIndex);

  void FormShow();
  void FormClose();
  void Timer1Timer();
  void UpDown1Changing(int position);
  void Button1Click();

  std::uint32_t deviceIndex() const { return m_index; }
  std::uint32_t period() const { return m_period; }
  // Sends one request (SendToNode unless a test replaces it).
  std::function<void(const std::array<std::uint8_t, 4>& address, std::uint16_t port)> send;

  QLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QSpinBox* UpDown1 = nullptr;
  QPushButton* Button1 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  app::DeviceTables& tables() const;

  app::DeviceTables* m_tables;
  std::uint32_t m_index = 0;
  std::uint32_t m_period = 10;  // ticks of 500 ms
  std::uint32_t m_countdown = 0;
};

}  // namespace netui
