// The channel block's firmware activation dialog.
#include "devices/channel_block/TwndYW_FW_ACTIVATE.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_ui.h"
#include "app/session/device_binding.h"

namespace devices::yw {

// Puts a window around the YwActivation state machine, which decides what to send and when its
// timer should run. Showing the window starts the machine, the buttons order activation or
// clearing, Timer1 feeds it ticks, and HandlePacket feeds it replies and turns the resulting
// events into texts. sync carries the machine's timer state over to Timer1 after show, close, an
// order or a reply.
TwndYW_FW_ACTIVATE::TwndYW_FW_ACTIVATE(TYW_wndMain& main) : QWidget(&main, Qt::Dialog), m_main(main) {
  setObjectName("TwndYW_FW_ACTIVATE");
  setWindowTitle(QStringLiteral("Активация загруженного ПО"));
  auto* l = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  Button1 = new QPushButton(QStringLiteral("Активировать программное обеспечение"), this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(QStringLiteral("Очистить обновление ПО"), this);
  Button2->setObjectName("Button2");
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(Button1),
                     static_cast<QWidget*>(Button2)})
    l->addWidget(w);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TwndYW_FW_ACTIVATE::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TwndYW_FW_ACTIVATE::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TwndYW_FW_ACTIVATE::Button2Click);
  // The address is read at each send, so showEvent has to set m_address before it calls
  // m_machine.show().
  m_machine.send = [this](std::uint8_t c) {
    ywSendFrom(this, m_address, {c});
  };
}

void TwndYW_FW_ACTIVATE::sync() {
  if (m_machine.timerRunning()) {
    // Starting a running QTimer begins its interval anew, so without this test each reply would
    // push the next tick back by up to a second.
    if (!Timer1->isActive()) Timer1->start();
  } else {
    Timer1->stop();
  }
}

void TwndYW_FW_ACTIVATE::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous events come from the window system, for instance on restoring a minimised window;
  // they must not restart the query or reset the labels.
  if (e->spontaneous()) return;
  // The dialog belongs to the block its window showed now (its caption names it): when that window turns to
  // another block, or the profile closes, the activation ends, said, and the dialog closes.
  m_address = m_main.DeviceAddress();
  const app::DeviceBinding b = app::bindings().bindChild(this, m_main.binding());
  // The lambda asks the machine at the time of the call, so the answer follows the exchange as it
  // starts and ends.
  b.setExchange(QStringLiteral("Активация загруженного ПО блока ") + m_main.deviceCaption(),
                [this] { return m_machine.timerRunning(); });
  setWindowTitle(QStringLiteral("Активация загруженного ПО — ") + m_main.deviceCaption());
  // Both buttons stay off until ImageReported arrives, so no order can go out before the block has
  // described its stored image. This is repeated at each real show.
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  Label1->setVisible(true);
  Label1->setStyleSheet(QStringLiteral("color: black;"));
  Label1->setText(QStringLiteral("Запрашивается тип и версия сохраненного ПО"));
  Label2->setVisible(false);
  m_machine.show();
  sync();
}

void TwndYW_FW_ACTIVATE::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Minimising the window must not end a running activation.
  if (e->spontaneous()) return;
  // Closed by hand, the dialog sends nothing more.
  m_machine.close();
  sync();
}

void TwndYW_FW_ACTIVATE::Timer1Timer() { m_machine.tick(); }

void TwndYW_FW_ACTIVATE::Button1Click() {
  // A refusal returns before the machine is touched, so nothing is sent and the labels stay.
  if (!ywBoxes().ask(this, QStringLiteral("Внимание, при активации ПО будет выполнен рестарт устройства. Продолжить ?"),
                     QString(), YwIcon::Warning))
    return;
  m_machine.activate();
  sync();
  Label2->setText(QStringLiteral("Отправлена команда активации обновления ПО.\n Ожидание подтверждения команды."));
  Label2->setVisible(true);
  // Label1 stays hidden until the next show, leaving the confirmation text as the only one.
  Label1->setVisible(false);
}

void TwndYW_FW_ACTIVATE::Button2Click() {
  if (!ywBoxes().ask(this, QStringLiteral("Вы действительно желаете очистить загруженное обновление ПО ?"), QString(),
                     YwIcon::Warning))
    return;
  m_machine.clear();
  sync();
  Label2->setText(QStringLiteral("Отправлена команда деактивации обновления ПО.\n Ожидание подтверждения команды."));
  Label2->setVisible(true);
  Label1->setVisible(false);
}

void TwndYW_FW_ACTIVATE::HandlePacket(Payload p) {
  const auto ev = m_machine.onReply(p);
  // The timer is settled before the switch, as the message box below may hold control until the
  // user answers.
  sync();
  switch (ev) {
    case YwActivation::Event::ImageReported: {
      bool known = false;
      Label1->setText(QString::fromStdString(m_machine.imageText(&known)));
      // The flag filled in by imageText selects only the colour; the buttons are enabled for a
      // known and an unknown image alike.
      Label1->setStyleSheet(known ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
      Button1->setEnabled(true);
      Button2->setEnabled(true);
      break;
    }
    case YwActivation::Event::Activated:
    case YwActivation::Event::Cleared:
      if (isVisible()) {
        ywBoxes().tell(this, ev == YwActivation::Event::Activated ? QStringLiteral("Начато обновление ПО")
                                                                  : QStringLiteral("Сохраненное ПО удалено"),
                       QString(), YwIcon::Information);
        // Closing leads to hideEvent, which closes the machine and syncs the timer.
        close();
      }
      break;
    case YwActivation::Event::None: break;
  }
}

}  // namespace devices::yw
