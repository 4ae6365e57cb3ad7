// The five COM dial-up dialogs offscreen: the link editor's and host editor's checks in order, the call
// dialog and the hang-up dialog against a connection record whose state the test sets, and the hold window's
// countdown.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "net/comm_link.h"
#include "net/net_system.h"
#include "netui/TfrmCommEditHost.h"
#include "netui/TfrmDialupConDlg.h"
#include "netui/TfrmDialupDisconDlg.h"
#include "netui/Tfrm_comm_tune.h"
#include "netui/TwndDialupHoldDlg.h"

namespace {

using netui::Tfrm_comm_tune;
using netui::TfrmCommEditHost;

// Plain functions, so that a table row can name the widget expected to get the focus before its
// dialog's fields are compared.
QWidget* nameEdit(Tfrm_comm_tune& d) { return d.edtConnName; }
QWidget* portButton(Tfrm_comm_tune& d) { return d.btnModemTune; }
QWidget* passwordEdit(Tfrm_comm_tune& d) { return d.edtPwd1; }

TEST(CommTuneDialog, ChecksInOrderWithTheirTextsAndFocus) {
  Tfrm_comm_tune d;
  d.show();
  std::vector<QString> boxes;
  // The two hooks stand in for the message box and the port settings dialog, so the test runs
  // without waiting for a user. Returning true from setupPort means the settings were accepted.
  d.information = [&](const QString& t) { boxes.push_back(t); };
  d.setupPort = [](platform::SerialSettings& s) {
    s.port = "/dev/ttyUSB0";
    s.baudRate = 19200;
    return true;
  };
  EXPECT_EQ(d.lblPollIntervalNum->text(), "5");
  EXPECT_EQ(d.lblHoldIntervalNum->text(), "10");
  EXPECT_TRUE(d.lblModemSettings->text().isEmpty());
  // port tells whether the row sets up the serial port before pressing OK; focus gives the widget
  // that must then hold the focus.
  struct Case {
    QString name, init, pwd1, pwd2;
    bool port;
    const char* text;
    QWidget* (*focus)(Tfrm_comm_tune&);
  };
  // An empty password with the confirmation "x" still asks for a password, while "xy" is reported
  // as a mismatch. The 58-letter string and the 9-digit password are each one past their limit.
  const Case cases[] = {
      {"", "", "1234", "1234", true, "Введите название подключения.", nameEdit},
      {"Модем", "", "1234", "1234", false, "Произведите настройку СОМ-порта.", portButton},
      {"Модем", QString(58, 'A'), "1234", "1234", true, "Максимальный размер строки для инициализации модема 57 символов",
       portButton},
      {"Модем", "", "", "", true, "Задайте пароль.", passwordEdit},
      {"Модем", "", "", "x", true, "Задайте пароль.", passwordEdit},
      {"Модем", "", "123456789", "123456789", true, "Максимальный размер пароля 8 символов.\nУменьшите длину пароля",
       passwordEdit},
      {"Модем", "", "1234", "1235", true, "Пароль не совпадает с подтверждением пароля.\n",
       passwordEdit},
      {"Модем", "", "", "xy", true, "Пароль не совпадает с подтверждением пароля.\n", passwordEdit},
  };
  for (const Case& c : cases) {
    // Without the reset, the port chosen by the first row would still be set in the second, which
    // expects the request to set it up.
    d.CommTuneResetFields();
    boxes.clear();
    d.edtConnName->setText(c.name);
    d.edtInitString->setText(c.init);
    d.edtPwd1->setText(c.pwd1);
    d.edtPwd2->setText(c.pwd2);
    if (c.port) d.btnModemTuneClick();
    d.btnOKClick();
    // Exactly one box: the checks stop at the first failure.
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes.back(), QString::fromUtf8(c.text));
    EXPECT_EQ(d.result(), 0) << "the dialog stays open";
    EXPECT_EQ(d.focusWidget(), c.focus(d)) << c.text;
  }
  // The accepted case sits right on the limits, with 57 characters of init string and 8 of
  // password.
  d.CommTuneResetFields();
  boxes.clear();
  d.edtConnName->setText("Модем");
  d.edtInitString->setText(QString(57, 'Z'));
  d.edtPwd1->setText("12345678");
  d.edtPwd2->setText("12345678");
  d.btnModemTuneClick();
  // The hook sets only the port and the speed, so "8-Нет-1" shows the values it left alone.
  EXPECT_EQ(d.lblModemSettings->text(), "/dev/ttyUSB0 (19200; 8-Нет-1)");
  d.btnPollPlusClick();
  d.btnHoldMinusClick();  // 10 is the least
  d.btnOKClick();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The fields callers read after the dialog are filled from the edits; the poll interval is 5 + 1
  // = 6.
  EXPECT_EQ(d.connectionName, "Модем");
  EXPECT_EQ(d.password, "12345678");
  EXPECT_EQ(d.pollMinutes, 6);
  EXPECT_EQ(d.holdMinutes, 10);
  EXPECT_EQ(d.ComPort.baudRate, 19200u);
  // The reset must wipe the password from both the result field and the edit.
  d.CommTuneResetFields();
  EXPECT_TRUE(d.password.isEmpty());
  EXPECT_TRUE(d.edtPwd1->text().isEmpty());
}

// Polling runs from 1 to 254 and holding from 10 to 254. The 300 clicks exceed either range, so a
// step that wrapped at a bound would show.
TEST(CommTuneDialog, IntervalsStepWithinTheirBounds) {
  Tfrm_comm_tune d;
  for (int i = 0; i < 10; ++i) d.btnPollMinusClick();
  EXPECT_EQ(d.lblPollIntervalNum->text(), "1");
  for (int i = 0; i < 300; ++i) d.btnPollPlusClick();
  EXPECT_EQ(d.lblPollIntervalNum->text(), "254");
  for (int i = 0; i < 300; ++i) d.btnHoldPlusClick();
  // The numbers follow the clicks at once, without OK being pressed.
  EXPECT_EQ(d.pollMinutes, 254);
  EXPECT_EQ(d.holdMinutes, 254);
  for (int i = 0; i < 300; ++i) d.btnHoldMinusClick();
  EXPECT_EQ(d.lblHoldIntervalNum->text(), "10");
}

TEST(CommHostDialog, ChecksInOrderAndTheAddressRules) {
  TfrmCommEditHost d;
  d.show();
  std::vector<std::pair<QString, QString>> boxes;
  d.information = [&](const QString& c, const QString& t) { boxes.emplace_back(c, t); };
  struct Case {
    QString label, dial, address;
    const char* text;  // nullptr: accepted
    bool ownCaption;
    // A member pointer, so the rows can be written without referring to a particular dialog
    // object.
    QLineEdit* TfrmCommEditHost::*focus;
  } cases[] = {
      {"", "ATDP1", "10.20.2.5", "Введите метку устройства", true, &TfrmCommEditHost::edtLabel},
      {QString(64, 'L'), "ATDP1", "10.20.2.5", "Максимальная длина метки устройства 63 символа", true,
       &TfrmCommEditHost::edtLabel},
      {"ЦТ", "", "10.20.2.5", "Введите строку дозвона через модем", true, &TfrmCommEditHost::edtDialString},
      {"ЦТ", QString(28, '5'), "10.20.2.5", "Максимальная длина строки дозвона через модем 27 символов", true,
       &TfrmCommEditHost::edtDialString},
      {"ЦТ", "ATDP1", "10.20.2", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "a.b.c.d", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "10.20.1.5", "Неверное значение сетевого адреса", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "0.20.2.5", "Неверное значение сетевого адреса", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "10.256.2.5", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "10.20.2.0", "Неверное значение сетевого адреса", false, &TfrmCommEditHost::edtIPAddr},
      // A part past 255, a sign or a number past 32 bits is no address part (never wrapped to 8 bits).
      {"ЦТ", "ATDP1", "266.20.2.5", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "999999999.1.2.3", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "10.20.2.300", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "10.20.2.-1", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "10.20.2.256", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
      {"ЦТ", "ATDP1", "4294967297.20.2.5", "Неправильно задан сетевой адрес", false, &TfrmCommEditHost::edtIPAddr},
  };
  for (const Case& c : cases) {
    // prepare loads title and fields anew, so no row depends on the one before it.
    d.prepare("Создание хоста COMM:", c.label, c.dial, c.address);
    boxes.clear();
    d.btnOKClick();
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0].second, QString::fromUtf8(c.text));
    EXPECT_EQ(boxes[0].first, c.ownCaption ? QStringLiteral("Создание хоста COMM:") : QString()) << c.text;
    EXPECT_EQ(d.focusWidget(), d.*c.focus) << c.text;
    EXPECT_EQ(d.result(), 0);
  }
  // A label of 63 and a dial string of 27 characters are the longest accepted. Spaces around the
  // address are ignored.
  struct Ok {
    QString label, dial, address;
    net::Ip4 want;
  } oks[] = {
      {QString(63, 'L'), QString(27, '5'), "10.20.2.5", {10, 20, 2, 5}},
      {"ЦТ", "ATDP1", " 10.20.3.6 ", {10, 20, 3, 6}},
  };
  for (const Ok& c : oks) {
    d.prepare("Редактирование хоста СОММ:", c.label, c.dial, c.address);
    // The previous row leaves the result at Accepted, which would hide a refusal in the next one.
    d.setResult(0);
    boxes.clear();
    d.btnOKClick();
    EXPECT_TRUE(boxes.empty()) << c.address.toStdString();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.address, c.want) << c.address.toStdString();
  }
  EXPECT_EQ(d.windowTitle(), "Редактирование хоста СОММ:");
  // Room for the longest dotted address, 255.255.255.255.
  EXPECT_EQ(d.edtIPAddr->maxLength(), 15);
}

// A kind-4 link whose record state the test sets.
class StateLink final : public net::Link {
 public:
  // Leaves the record's state alone, so the state read by the dialogs is the one set through
  // linkState.
  int open(net::ConnectionRecord&) override { return 0; }
  int close(net::ConnectionRecord& rec) override {
    rec.state = net::kStateClosed;
    return 0;
  }
};

// Runs the real network start with the fake link in place of a modem. The dialogs find the record
// by its link name and talk to the link through the shared event flags.
class DialupDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before NetStart so that the COM record in the table gets a StateLink.
    net::RegisterLinkKind(net::kLinkCom, [](const net::ConnectionRecord&) { return std::make_unique<StateLink>(); });
    net::ConnectionRecord& r = table.records[0];
    r.kind = net::kLinkCom;
    r.text = "Modem";
    r.linkName = net::CommLinkName();
    table.count = 1;
    // The event flags outlive a single test, so they are cleared before and after each one.
    net::commEvents().reset();
    net::NetStartOptions o;
    // With no network threads, nothing but the test takes a connect request or changes the state.
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(table, o), 0);
  }
  void TearDown() override {
    // The network stops before the kind is cleared. The empty factory then keeps StateLink from
    // being used by later tests.
    net::NetStop();
    net::commEvents().reset();
    net::RegisterLinkKind(net::kLinkCom, {});
  }
  // Takes the connection lock, as the record is shared with the network code. The lookup relies on
  // SetUp having given the record this link name.
  void linkState(std::uint8_t s) {
    net::ConnectionLock g;
    net::FindConnection(net::CommLinkName())->state = s;
  }
  net::ConnectionTable table;
};

// Yes raises a request and starts a timer, and each tick checks whether the request has been
// taken. Only then does the link state choose the answer: call up gives Ok, while merely open
// gives Cancel and one message.
TEST_F(DialupDialogs, ConnectDialogWaitsForTheRequestThenAnswersByTheLinkState) {
  netui::TfrmDialupConDlg d;
  d.Tag = net::CommLinkName();
  std::vector<QString> boxes;
  d.information = [&](const QString& t) { boxes.push_back(t); };
  net::CommEvents& ev = net::commEvents();
  for (const auto [state, result] : {std::pair{std::uint8_t(net::kCommCallUp), int(netui::kDialupOk)},
                                     std::pair{std::uint8_t(net::kStateOpen), int(netui::kDialupCancel)}}) {
    boxes.clear();
    d.show();
    EXPECT_FALSE(d.lblConnecting->isVisible());
    EXPECT_EQ(d.btnNo->text(), "&Нет");
    d.btnYesClick();
    EXPECT_TRUE(ev.connectRequest.load());
    EXPECT_FALSE(d.btnYes->isEnabled());
    EXPECT_EQ(d.btnNo->text(), "&Отменить");
    EXPECT_TRUE(d.lblConnecting->isVisible());
    EXPECT_TRUE(d.timerWaitConnect->isActive());
    // The final state is set while the request is still pending, which shows that the dialog
    // doesn't act on the state too early.
    linkState(state);
    for (int i = 0; i < 5; ++i) d.timerWaitConnectTimer();
    EXPECT_TRUE(d.isVisible()) << "nothing happens while the request is pending";
    d.reject();  // closing is refused while it is
    EXPECT_TRUE(d.isVisible());
    // One step per tick, so five ticks give 5.
    EXPECT_EQ(d.progress->value(), 5);
    ev.connectRequest = false;  // the link took the request
    d.timerWaitConnectTimer();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), result);
    EXPECT_FALSE(d.timerWaitConnect->isActive());
    // The bar must return to 0, or the second pass of the loop would not read 5 again.
    EXPECT_EQ(d.progress->value(), 0);
    EXPECT_EQ(boxes.size(), result == netui::kDialupOk ? 0u : 1u);
    if (!boxes.empty()) EXPECT_EQ(boxes[0], "Не удалось установить соединение через коммутируемый канал");
  }
}

TEST_F(DialupDialogs, CancellingACallSetUpLeavesWithNoAndHangsUp) {
  netui::TfrmDialupConDlg d;
  d.Tag = net::CommLinkName();
  d.show();
  d.btnYesClick();
  d.btnNoClick();
  // A reference to the shared flags, so the checks after the reset below read current values.
  const net::CommEvents& ev = net::commEvents();
  // Pressing No during set-up withdraws the request, records the cancellation and asks for a
  // hang-up in case the call is already under way.
  EXPECT_FALSE(ev.connectRequest.load());
  EXPECT_TRUE(ev.connectCancelled.load());
  EXPECT_TRUE(ev.hangUpRequest.load());
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), netui::kDialupNo);

  net::commEvents().reset();
  d.show();  // declined at once: no request, nothing to cancel
  // Showing the dialog again must restore the Yes button that the first round disabled.
  EXPECT_TRUE(d.btnYes->isEnabled());
  d.btnNoClick();
  EXPECT_EQ(d.result(), netui::kDialupNo);
  EXPECT_FALSE(ev.hangUpRequest.load());
}

TEST(DialupProgress, RunsRoundFrom30) {
  netui::TfrmDialupConDlg d;
  // Starts just below the top: 238 steps to 239, and the next tick goes back to 30 instead of
  // reaching 240.
  d.progress->setValue(238);
  d.timerWaitConnectTimer();  // no network: the state is not read
  EXPECT_EQ(d.progress->value(), 239);
  d.timerWaitConnectTimer();
  EXPECT_EQ(d.progress->value(), 30);
}

// Ticks poll the link state after Yes. An open or closed link ends the wait with Ok, and reaching
// kGiveUpTicks with the call still up ends it with No.
TEST_F(DialupDialogs, HangUpDialogEndsWhenTheLineIsFreeTheLinkEndsOrAfterAMinute) {
  netui::TfrmDialupDisconDlg d;
  d.Tag = net::CommLinkName();
  struct Case {
    std::uint8_t state;  // the state the link reaches
    int ticks;           // timer ticks until then
    int result;
  } cases[] = {{net::kStateOpen, 3, netui::kDialupOk},
               {net::kStateClosed, 3, netui::kDialupOk},
               {net::kCommCallUp, netui::TfrmDialupDisconDlg::kGiveUpTicks, netui::kDialupNo}};
  for (const Case& c : cases) {
    // Each row starts from a call that is up with no request pending, since the row before changed
    // both.
    linkState(net::kCommCallUp);
    net::commEvents().reset();
    d.show();
    EXPECT_TRUE(d.btnNo->isEnabled());
    d.btnYesClick();
    EXPECT_TRUE(net::commEvents().hangUpRequest.load());
    EXPECT_FALSE(d.btnYes->isEnabled());
    EXPECT_FALSE(d.btnNo->isEnabled());
    EXPECT_TRUE(d.lblDisconnecting->isVisible());
    d.reject();
    EXPECT_TRUE(d.isVisible()) << "closing is refused while the line is being freed";
    // Runs one tick fewer than the row names: with ticks at 3, two pass with the call still up and
    // the third sees the new state.
    for (int i = 0; i + 1 < c.ticks; ++i) d.timerWaitConnectTimer();
    EXPECT_TRUE(d.isVisible());
    // In the last row this sets the same state again, so only the number of ticks can close the
    // dialog.
    linkState(c.state);
    d.timerWaitConnectTimer();
    EXPECT_FALSE(d.isVisible()) << int(c.state);
    EXPECT_EQ(d.result(), c.result);
    // No was disabled during the wait and must work again when the dialog is next shown.
    EXPECT_TRUE(d.btnNo->isEnabled());
    EXPECT_FALSE(d.timerWaitConnect->isActive());
  }
  d.show();
  // Goes through the button's own signal, so the connection to its handler is tested too.
  d.btnNo->click();
  EXPECT_EQ(d.result(), netui::kDialupNo);
}

TEST(DialupHoldWindow, CountsDownFrom50AndAnswersNoWhenLeftAlone) {
  netui::TwndDialupHoldDlg d;
  EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
  // Here Tag is the number of seconds to count, not a link name as in the other two dialogs.
  d.Tag = 50;
  d.show();
  EXPECT_EQ(d.btnClose->text(), "&Отключить канал  (50 сек)");
  EXPECT_TRUE(d.tmrClose->isActive());
  // 49 ticks bring 50 down to 1 and the window stays open. The next tick closes it with No.
  for (int i = 0; i < 49; ++i) d.tmrCloseTimer();
  EXPECT_EQ(d.btnClose->text(), "&Отключить канал  (1 сек)");
  EXPECT_TRUE(d.isVisible());
  d.tmrCloseTimer();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), netui::kDialupNo);
  EXPECT_FALSE(d.tmrClose->isActive());

  d.Tag = 50;
  d.show();
  d.btnHold->click();
  EXPECT_EQ(d.result(), netui::kDialupYes);
  // Answering by button must stop the countdown as well, or later ticks would go on after the
  // window has closed.
  EXPECT_FALSE(d.tmrClose->isActive());
}

}  // namespace
