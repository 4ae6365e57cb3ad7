// TZT73_Modem_Main: the controller's modem settings (ZtModemSession): read on showing, edited, written with
// "Загрузить конфигурацию в плату" and read back. Replies beginning with '@' or 'A' come from the main
// window's dispatcher while the window is shown.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <functional>

#include "app/profile/device_table.h"
#include "devices/site_controller/zt_option_sessions.h"

namespace devices::zt {

class TZT73_MainForm;

class TZT73_Modem_Main : public QDialog {
  Q_OBJECT
 public:
  explicit TZT73_Modem_Main(QWidget* parent = nullptr);
  void runFor(TZT73_MainForm& main);
  void prepare(TZT73_MainForm& main);  // FormShow without the modal loop
  void ZtModemOnReply(std::span<const std::uint8_t> data);

  QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr;
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr;
  QSpinBox *UpDown1 = nullptr, *UpDown2 = nullptr;  // dial attempts 1..7, idle time 5..240 (read-only edits)
  QPushButton* Button1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTimer* Timer1 = nullptr;
  std::function<void(const Frame&)> send;
  std::function<std::uint32_t()> limit;  // TimerState × TIME2 / 500
  const ZtModemSession& session() const { return m_session; }

 public slots:
  void Timer1Timer();
  void CheckBox1Click();
  void Button1Click();

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  void showSettings(bool on);
  app::Addr4 m_address{};
  ZtModemSession m_session;
  std::vector<QWidget*> m_settings;
};

}  // namespace devices::zt
