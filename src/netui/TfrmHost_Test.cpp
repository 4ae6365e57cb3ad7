// "Тестирование узла сети Ethernet".
#include "netui/TfrmHost_Test.h"

#include <mutex>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "netui/host_table_rows.h"

namespace netui {

namespace {
// Sends echo and ASK requests to one address at a set interval and shows how many went out, how
// many were answered and the loss. The counters, the target and the running flags live in
// net::hostTestState, shared with the receiving side, so they are touched under hostTestLock.
// Button1Click fills in the target and starts Timer1; each tick first shows the counts, then
// raises them and sends on the open links. Stopping or closing the window lowers the running flags
// and stops the timer.
QLabel* valueLabel(QWidget* parent, const char* name) {
  auto* l = new QLabel(QStringLiteral("0"), parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}
}  // namespace

TfrmHost_Test::TfrmHost_Test(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("frmHost_Test"));
  setWindowTitle(QStringLiteral("Тестирование узла сети Ethernet"));
  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel(QStringLiteral("IP адрес хоста:"), this), 0, 0);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  g->addWidget(Edit1, 0, 1, 1, 2);
  Button1 = new QPushButton(QStringLiteral("Начать тестирование"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button3 = new QPushButton(QStringLiteral("Стоп"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button2 = new QPushButton(QStringLiteral("Сброс показаний"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  g->addWidget(Button1, 1, 0);
  g->addWidget(Button3, 1, 1);
  g->addWidget(Button2, 1, 2);
  g->addWidget(new QLabel(QStringLiteral("Интервал опроса (ms): "), this), 2, 0);
  Edit2 = new QLineEdit(QStringLiteral("1000"), this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setReadOnly(true);
  // The up-down shows the period in its own field: the edit beside it would show the same number again.
  Edit2->hide();
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName(QStringLiteral("UpDown1"));
  UpDown1->setRange(100, 10000);
  UpDown1->setSingleStep(100);
  // Set before valueChanged is connected, so UpDown1Click does not run here; the matching 1000 is
  // given to Edit2 and Timer1 by hand.
  UpDown1->setValue(1000);
  UpDown1->setAlignment(Qt::AlignRight);
  g->addWidget(UpDown1, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("Отправлено"), this), 3, 1);
  g->addWidget(new QLabel(QStringLiteral("Принято"), this), 3, 2);
  g->addWidget(new QLabel(QStringLiteral("% потерь"), this), 3, 3);
  chkPing = new QCheckBox(QStringLiteral("Ping:"), this);
  chkPing->setObjectName(QStringLiteral("chkPing"));
  chkInternal_IP = new QCheckBox(QStringLiteral("Internal IP"), this);
  chkInternal_IP->setObjectName(QStringLiteral("chkInternal_IP"));
  g->addWidget(chkPing, 4, 0);
  g->addWidget(lb_cnt_ping_send = valueLabel(this, "lb_cnt_ping_send"), 4, 1);
  g->addWidget(lb_cnt_ping_recv = valueLabel(this, "lb_cnt_ping_recv"), 4, 2);
  g->addWidget(lb_ping_lost = valueLabel(this, "lb_ping_lost"), 4, 3);
  g->addWidget(chkInternal_IP, 5, 0);
  g->addWidget(lb_cnt_int_ip_send = valueLabel(this, "lb_cnt_int_ip_send"), 5, 1);
  g->addWidget(lb_cnt_int_ip_recv = valueLabel(this, "lb_cnt_int_ip_recv"), 5, 2);
  g->addWidget(lb_int_ip_lost = valueLabel(this, "lb_int_ip_lost"), 5, 3);
  Label3 = new QLabel(QStringLiteral("0.0.0.0"), this);
  Label3->setObjectName(QStringLiteral("Label3"));
  g->addWidget(Label3, 6, 0, 1, 4);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);

  connect(Button1, &QPushButton::clicked, this, &TfrmHost_Test::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TfrmHost_Test::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TfrmHost_Test::Button3Click);
  connect(UpDown1, qOverload<int>(&QSpinBox::valueChanged), this, &TfrmHost_Test::UpDown1Click);
  connect(Timer1, &QTimer::timeout, this, &TfrmHost_Test::Timer1Timer);
}

void TfrmHost_Test::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TfrmHost_Test::closeEvent(QCloseEvent* e) {
  FormClose();
  QWidget::closeEvent(e);
}

// Starts from zero counters with both tests off, but leaves Timer1 stopped: nothing is sent until
// Button1Click. The number labels are not redrawn here; the first refresh does that.
void TfrmHost_Test::FormShow() {
  {
    std::lock_guard<std::mutex> g(net::hostTestLock());
    auto& s = net::hostTestState();
    s.echoSent = s.echoReceived = s.askSent = s.askReceived = 0;
    s.echoTestRunning = s.askTestRunning = 0;
  }
  Label3->clear();
  Timer1->setInterval(UpDown1->value());
}

// Closing counts as a stop, so neither the timer nor the running flags outlive the visible window.
void TfrmHost_Test::FormClose() { Button3Click(); }

void TfrmHost_Test::UpDown1Click(int position) {
  Edit2->setText(QString::number(position));
  // Also takes effect on a running test, without pressing the start button again. The spin box
  // keeps the value within 100 to 10000 ms.
  Timer1->setInterval(position);
}

void TfrmHost_Test::Button1Click() {
  // Parsed before any shared state is touched: a wrong address leaves a test already running as it
  // was, with its old target and counters.
  const auto ip = ParseHostTestAddress(Edit1->text().toStdString());
  if (!ip) {
    QMessageBox::information(this, QString(), QStringLiteral("Неверно указан IP адрес"));
    return;
  }
  {
    // Target, flags and counters change under one lock, so the receiving side cannot see the new
    // target paired with the old counts.
    std::lock_guard<std::mutex> g(net::hostTestLock());
    auto& s = net::hostTestState();
    s.target = *ip;
    s.echoTestRunning = s.askTestRunning = 0;
    s.echoSent = s.echoReceived = s.askSent = s.askReceived = 0;
    s.lastAnswerInternal = {};
  }
  Timer1->start();
  // Sends the first requests at once; the timer alone would wait a whole interval, 1000 ms by
  // default.
  tick(true);
}

// Clears the figures without ending the test: Timer1 and the target are left alone, and if the
// timer is running its next tick sets the running flags again from the check boxes.
void TfrmHost_Test::Button2Click() {
  {
    std::lock_guard<std::mutex> g(net::hostTestLock());
    auto& s = net::hostTestState();
    s.echoTestRunning = s.askTestRunning = 0;
    s.echoSent = s.echoReceived = s.askSent = s.askReceived = 0;
    s.lastAnswerInternal = {};
  }
  refresh();
}

// Leaves the counters and labels as they are, so the last figures can still be read after the
// stop.
void TfrmHost_Test::Button3Click() {
  {
    std::lock_guard<std::mutex> g(net::hostTestLock());
    auto& s = net::hostTestState();
    s.echoTestRunning = s.askTestRunning = 0;
  }
  Timer1->stop();
}

void TfrmHost_Test::Timer1Timer() { tick(true); }

// Copies the whole state under the lock and fills the labels from the copy, so the figures belong
// to one moment and the lock is not held during widget work.
void TfrmHost_Test::refresh() {
  net::HostTestState s;
  {
    std::lock_guard<std::mutex> g(net::hostTestLock());
    s = net::hostTestState();
  }
  lb_cnt_ping_send->setText(QString::number(s.echoSent));
  lb_cnt_ping_recv->setText(QString::number(s.echoReceived));
  lb_ping_lost->setText(QString::fromStdString(HostTestLossText(s.echoSent, s.echoReceived)));
  lb_cnt_int_ip_send->setText(QString::number(s.askSent));
  lb_cnt_int_ip_recv->setText(QString::number(s.askReceived));
  lb_int_ip_lost->setText(QString::fromStdString(HostTestLossText(s.askSent, s.askReceived)));
  const auto& a = s.lastAnswerInternal;
  Label3->setText(QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
}

void TfrmHost_Test::tick(bool send) {
  // Shown before this tick's requests are counted, so they do not appear as lost before they could
  // be answered. After a start the first tick shows 0 sent and raises the counter to 1; the next
  // one shows 1 with whatever has come back in the meantime.
  refresh();
  const bool ping = chkPing->isChecked(), ask = chkInternal_IP->isChecked();
  net::Ip4 target{};
  bool echoDue = false, askDue = false;
  {
    std::lock_guard<std::mutex> g(net::hostTestLock());
    auto& s = net::hostTestState();
    target = s.target;
    // At the top value 0xFFFFFFFF the counter stays put instead of wrapping to 0, and echoDue
    // stays false, so the echo requests stop as well. Below it the counter rises by one per tick,
    // however many links carry the request.
    if (send && ping && s.echoSent != 0xFFFFFFFFu) {
      ++s.echoSent;
      echoDue = true;
    }
    if (send && ask && s.askSent != 0xFFFFFFFFu) {
      ++s.askSent;
      askDue = true;
    }
    // Set before the sending below, so that an answer that comes back quickly finds its test
    // marked as running. Clearing a check box turns its test off at the next tick.
    s.echoTestRunning = ping ? 1 : 0;
    s.askTestRunning = ask ? 1 : 0;
  }
  // With nothing to send the connection lock is not taken. The host test lock has been released by
  // now, so the two are not held together here.
  if (!echoDue && !askDue) return;
  // Every open Ethernet or simulated Ethernet link, under the connection lock.
  net::ConnectionLock lock;
  const std::uint8_t count = net::GetConnectionCount();
  net::ConnectionRecord* recs = net::GetConnectionArray();
  // A null array gives no passes. Both i and count are 8-bit, and since i stops at count, 255 at
  // most, it does not wrap.
  for (std::uint8_t i = 0; recs && i < count; ++i) {
    const auto& r = recs[i];
    if ((r.kind != net::kLinkEthernet && r.kind != net::kLinkSimulated) || r.state != net::kStateOpen) continue;
    if (echoDue) net::SendPing(r.linkName, target, net::kHostTestMarker);
    if (askDue) net::SendHostAsk(r.linkName, target);
  }
}

}  // namespace netui
