// TZT_wnd_Add_Opt "Дополнительные настройки": the re-arm time of a disarmed discrete input and the key
// reader's LED in standby (ZtAddOptSession). Replies [0, 0x60 | 'b' | 'c'] come from the main window.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "app/profile/device_table.h"
#include "devices/site_controller/zt_option_sessions.h"

namespace devices::zt {

class TZT73_MainForm;

class TZT_wnd_Add_Opt : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_wnd_Add_Opt(QWidget* parent = nullptr);
  void runFor(TZT73_MainForm& main);
  void prepare(TZT73_MainForm& main);  // FormShow without the modal loop
  void ZtAddOptOnReply(std::span<const std::uint8_t> data);

  QLabel* lbl_state = nullptr;
  QTabWidget* pgc1 = nullptr;
  QSpinBox *ud_hour = nullptr, *ud_min = nullptr;
  QPushButton *btn_set = nullptr, *btn_set_ib = nullptr;
  QRadioButton *rb1 = nullptr, *rb2 = nullptr;
  QTimer* tmr_rqt_data = nullptr;
  std::function<void(const Frame&)> send;
  const ZtAddOptSession& session() const { return m_session; }

 public slots:
  void tmr_rqt_dataTimer();
  void btn_setClick();
  void btn_set_ibClick();

 private:
  void apply(const ZtAddOptSession::Out& o);
  void state(const QString& text, bool ok);
  app::Addr4 m_address{};
  ZtAddOptSession m_session;
};

}  // namespace devices::zt
