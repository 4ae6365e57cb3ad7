// TwndYW_FW_ACTIVATE: "Активация загруженного ПО": shows the firmware image the channel block stores and
// activates or clears it.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "common/DeviceRecord.h"

#include "devices/channel_block/yw_activation.h"
#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TwndYW_FW_ACTIVATE : public QWidget {
  Q_OBJECT
 public:
  explicit TwndYW_FW_ACTIVATE(TYW_wndMain& main);
  void HandlePacket(Payload p);
  void Button1Click();
  void Button2Click();
  void Timer1Timer();
  const YwActivation& machine() const { return m_machine; }

  QLabel *Label1 = nullptr, *Label2 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void sync();
  TYW_wndMain& m_main;
  YwActivation m_machine;
  common::Addr4 m_address{};
};

}  // namespace devices::yw
