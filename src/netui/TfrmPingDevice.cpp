// "Ping устройства".
#include "netui/TfrmPingDevice.h"

#include <ctime>
#include <mutex>

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "app/main/device_tree_model.h"
#include "app/profile/device_table.h"
#include "app/session/PollEngine.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/local_clock.h"
#include "net/send_to_node.h"
#include "netui/host_table_rows.h"
#include "app/session/device_binding.h"

namespace netui {

// Polls one device at a set period and shows the request and reply counts, the loss and the
// response times kept in its poll node. openForDevice picks the device, clears its statistics and
// binds the window to its address; FormShow then starts a 500 ms timer. Each tick refreshes the
// labels, and when the countdown runs out it marks the node as awaiting a reply and sends two
// requests. The node is shared with the code that handles replies, so it is read and changed under
// PollLock.
TfrmPingDevice::TfrmPingDevice(QWidget* parent, app::DeviceTables* tables) : QWidget(parent, Qt::Window), m_tables(tables) {
  setObjectName(QStringLiteral("frmPingDevice"));
  setWindowTitle(QStringLiteral("Ping устройства"));
  auto* g = new QGridLayout(this);
  const char* captions[] = {"Пакетов отправлено:", "Пакетов принято:", "Процент потерь:", "Текущее время ответа:",
                            "Максимальное время ответа, сек:"};
  // Row i belongs to Label(7 + i): row 0 fills Label7 and row 4 Label11, so the order here must
  // match captions.
  QLabel** values[] = {&Label7, &Label8, &Label9, &Label10, &Label11};
  for (int i = 0; i < 5; ++i) {
    g->addWidget(new QLabel(QString::fromUtf8(captions[i]), this), i, 0);
    *values[i] = new QLabel(QStringLiteral("0"), this);
    (*values[i])->setObjectName(QStringLiteral("Label%1").arg(7 + i));
    (*values[i])->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(*values[i], i, 1);
  }
  g->addWidget(new QLabel(QStringLiteral("Период опроса, сек.:"), this), 5, 0);
  // The spin box shows the period and steps it: it stands for the edit and its up-down both, so the period is
  // shown once. The edit keeps the position as text, never shown.
  Edit1 = new QLineEdit(QStringLiteral("5"), this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setReadOnly(true);
  Edit1->hide();
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName(QStringLiteral("UpDown1"));
  UpDown1->setRange(1, 60);
  UpDown1->setValue(5);
  UpDown1->setAlignment(Qt::AlignRight);
  g->addWidget(UpDown1, 5, 1);
  Button1 = new QPushButton(QStringLiteral("Сброс показаний"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  g->addWidget(Button1, 6, 0, 1, 2);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(500);

  send = [this](const std::array<std::uint8_t, 4>& a, std::uint16_t port) {
    const std::uint8_t b = 'a';
    // Goes out through the binding that openForDevice made for this window, with a single byte as
    // the payload.
    app::bindings().sendFrom(this, a, port, std::span<const std::uint8_t>(&b, 1));
  };
  connect(Timer1, &QTimer::timeout, this, &TfrmPingDevice::Timer1Timer);
  connect(UpDown1, qOverload<int>(&QSpinBox::valueChanged), this, &TfrmPingDevice::UpDown1Changing);
  connect(Button1, &QPushButton::clicked, this, &TfrmPingDevice::Button1Click);
}

app::DeviceTables& TfrmPingDevice::tables() const { return m_tables ? *m_tables : app::deviceTables(); }

void TfrmPingDevice::openForDevice(std::uint32_t deviceIndex) {
  // Set before the window is shown, because FormShow and the ticks look the device up by this
  // index.
  m_index = deviceIndex;
  app::SetPingWatchedDevice(int(deviceIndex));
  {
    auto& t = tables();
    std::lock_guard<std::mutex> g(t.PollLock);
    if (auto* n = t.pollNode(deviceIndex)) app::resetPollStatistics(*n);
    if (auto* d = t.device(deviceIndex)) app::bindings().bind(this, {d->net_address});
  }
  // A window already visible gets no show event, so FormShow is called by hand; a hidden one
  // reaches it through showEvent.
  if (isVisible()) {
    raise();
    activateWindow();
    FormShow();
  } else {
    show();
  }
}

void TfrmPingDevice::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TfrmPingDevice::closeEvent(QCloseEvent* e) {
  FormClose();
  QWidget::closeEvent(e);
}

void TfrmPingDevice::FormShow() {
  if (const auto* d = tables().device(m_index))
    setWindowTitle(QStringLiteral("Ping устройства ") +
                   QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceDisplayName(*d))));
  for (QLabel* l : {Label7, Label8, Label9, Label10, Label11}) l->setText(QStringLiteral("0"));
  // The direct Timer1Timer call below takes this 1 down to 0, so the first requests leave at once
  // instead of a full period later.
  m_countdown = 1;
  Timer1->start();
  Timer1Timer();
}

// Index 0 is also handed to SetPingWatchedDevice, so the device is no longer the watched one once
// the window closes.
void TfrmPingDevice::FormClose() {
  m_index = 0;
  app::SetPingWatchedDevice(0);
  Timer1->stop();
}

void TfrmPingDevice::Timer1Timer() {
  if (!isVisible()) return;
  auto& t = tables();
  std::array<std::uint8_t, 4> address{};
  bool due = false;
  {
    std::lock_guard<std::mutex> g(t.PollLock);
    auto* n = t.pollNode(m_index);
    const auto* d = t.device(m_index);
    // With the node or the device gone from the tables the tick does nothing; the timer keeps
    // running and looks again.
    if (!n || !d) return;
    // Taken before this tick's requests are added, so they do not show up as losses straight away.
    Label7->setText(QString::number(n->requests_sent));
    Label8->setText(QString::number(n->replies_received));
    Label9->setText(QString::fromStdString(PingLossText(n->requests_sent, n->replies_received)));
    Label10->setText(QString::number(n->last_rtt));
    Label11->setText(QString::number(n->longest_rtt));
    // The test keeps the unsigned countdown from wrapping below 0. With the default m_period of 10
    // it is reloaded to 10 and reaches 0 again ten ticks later, which is 5 s.
    if (m_countdown) --m_countdown;
    if (m_countdown == 0) {
      m_countdown = m_period;
      due = true;
      address = d->net_address;
      n->send_time = common::LocalSecondsNow();  // the unit of the receive side
      // Two steps for the two sends below, each stopping at 0xFFFFFFFF: from 0xFFFFFFFE only the
      // first one counts.
      for (int k = 0; k < 2; ++k)
        if (n->requests_sent != 0xFFFFFFFFu) ++n->requests_sent;
      // Set, like send_time, before the requests leave, so a quick reply finds the node ready for
      // it.
      n->awaiting_reply = 1;
    }
  }
  // Sent outside the poll-table lock: the send path takes the transport's locks, which nest inside it.
  if (due && send) {
    send(address, 0x2001);
    send(address, 0x2002);
  }
}

void TfrmPingDevice::UpDown1Changing(int position) {
  // Two ticks of 500 ms make a second: 5 gives 10 ticks and 60 gives 120. A countdown already
  // under way runs out first; the new period applies from the next reload.
  m_period = std::uint32_t(position) * 2;
  Edit1->setText(QString::number(position));
}

// Clears the node, not the labels, which follow at the next tick. The countdown is left alone, so
// the rhythm of the requests does not change.
void TfrmPingDevice::Button1Click() {
  auto& t = tables();
  std::lock_guard<std::mutex> g(t.PollLock);
  if (auto* n = t.pollNode(m_index)) {
    n->requests_sent = n->replies_received = 0;
    n->longest_rtt = n->last_rtt = 0;
  }
}

}  // namespace netui
