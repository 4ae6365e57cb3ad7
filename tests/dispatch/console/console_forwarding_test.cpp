// The forwarding dialog's states on a fake one-second clock: the command repeated until confirmed, the failure
// page after ten repetitions and "Повторить", switching off, the close rules of its pages, the operator report's
// notice, and the journal's forwarding events written only for what the gateway confirmed.
#include <gtest/gtest.h>

#include <optional>

#include "dispatch/console/console_forwarding.h"
#include "dispatch/engine/ds_node.h"

namespace {

using namespace dispatch::console;

struct ForwardingRig {
  ForwardingDialog d;
  ConsoleJournal journal;
  std::vector<std::pair<phone_number_t, bool>> sent;
  std::optional<bool> button;
  int statusCleared = 0;
  ForwardingRig() {
    dispatch::engine::setDsNumDigits(5);
    d.journal = &journal;
    d.send = [this](const phone_number_t& n, bool on) { sent.push_back({n, on}); };
    d.setButton = [this](bool down) { button = down; };
    d.clearStatusText = [this] { ++statusCleared; };
  }
  // Opened by the button pressed down, with 203 typed in.
  void openAndApply() {
    d.Open(true);
    d.FormShow({});
    d.number = "203";
    d.btnApplyClick();
  }
  std::vector<std::string> events56() const {
    std::vector<std::string> out;
    for (const auto& r : journal.rows())
      if (r.code == 56) out.push_back(r.texts[4]);
    return out;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) d.Timer1Timer();
  }
};

TEST(ConsoleForwardingDialog, ConfirmedOnAndOff) {
  ForwardingRig r;
  phone_number_t preset{};
  dispatch::engine::ds_number_to_bcd(" 20205", preset);
  r.d.Open(true);
  r.d.FormShow(preset);
  EXPECT_EQ(r.d.page, ForwardingPage::Number);
  EXPECT_EQ(r.d.number, "20205");  // the settings' default number
  r.d.number = "203";
  r.d.btnApplyClick();
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_TRUE(r.sent[0].second);
  EXPECT_EQ(r.d.page, ForwardingPage::Waiting);
  EXPECT_EQ(r.d.lbl1, "Включение переадресации...");
  EXPECT_TRUE(r.events56().empty());  // sent is not switched on
  // Confirmed before the first tick: the tick shows the forwarding page, journalled once.
  r.d.OnForwardingState(true);
  r.ticks(1);
  EXPECT_EQ(r.d.page, ForwardingPage::On);
  EXPECT_EQ(r.d.lbl3, "Номер: 203");
  EXPECT_FALSE(r.d.timerRunning);
  EXPECT_EQ(r.events56(), std::vector<std::string>{"Включена переадресация. Номер: 203 "});
  EXPECT_EQ(r.d.StatusText(), "Включена переадресация. Номер: 203");
  r.ticks(3);
  EXPECT_EQ(r.events56().size(), 1u);
  EXPECT_EQ(r.sent.size(), 1u);
  // Closed on the forwarding page: allowed, forwarding stays on and the notice keeps away.
  EXPECT_TRUE(r.d.FormCloseQuery());
  EXPECT_EQ(r.d.fwdNoticeClosed, 1);
  EXPECT_FALSE(r.d.OnForwardingNotice({}, false));
  // Reopened through the button (now up): the forwarding page with "Выключить".
  r.d.Open(false);
  r.d.FormShow(preset);
  EXPECT_EQ(r.d.page, ForwardingPage::On);
  EXPECT_EQ(r.button, std::optional<bool>(true));
  r.d.btnOffClick();
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_FALSE(r.sent[1].second);
  EXPECT_EQ(r.d.lbl1, "Выключение переадресации...");
  EXPECT_FALSE(r.d.FormCloseQuery());
  r.d.OnForwardingState(false);
  r.ticks(1);
  EXPECT_TRUE(r.d.closed);
  EXPECT_EQ(r.d.result, ForwardingResult::Ok);
  EXPECT_TRUE(r.d.FormCloseQuery());
  EXPECT_EQ(r.button, std::optional<bool>(false));
  EXPECT_EQ(r.statusCleared, 1);
  EXPECT_EQ(r.d.fwdNoticeClosed, 0);
  EXPECT_EQ(r.events56(), (std::vector<std::string>{"Включена переадресация. Номер: 203 ",
                                                    "Выключена переадресация. Номер: 203 "}));
  EXPECT_EQ(r.d.StatusText(), "");
}

TEST(ConsoleForwardingDialog, UnconfirmedElevenFramesThenTheFailurePage) {
  ForwardingRig r;
  r.openAndApply();
  r.ticks(10);
  EXPECT_EQ(r.sent.size(), 11u);
  EXPECT_EQ(r.d.page, ForwardingPage::Waiting);
  r.ticks(1);
  EXPECT_EQ(r.sent.size(), 11u);
  EXPECT_EQ(r.d.page, ForwardingPage::Failed);
  EXPECT_EQ(r.d.fwdRetries, 0);
  EXPECT_FALSE(r.d.timerRunning);
  EXPECT_FALSE(r.d.FormCloseQuery());  // the operator cannot close the failure page
  r.ticks(5);
  EXPECT_EQ(r.sent.size(), 11u);
  // "Повторить": eleven more, the same state.
  r.d.btn1Click();
  EXPECT_EQ(r.d.page, ForwardingPage::Waiting);
  EXPECT_EQ(r.d.lbl1, "Включение переадресации...");
  r.ticks(11);
  EXPECT_EQ(r.sent.size(), 22u);
  for (const auto& s : r.sent) EXPECT_TRUE(s.second);
  EXPECT_EQ(r.d.page, ForwardingPage::Failed);
  // Never confirmed: never journalled as switched on.
  EXPECT_TRUE(r.events56().empty());
  // The console closes it when the operator's telephone stops answering.
  r.d.AbortClose();
  EXPECT_TRUE(r.d.closed);
  EXPECT_EQ(r.d.result, ForwardingResult::Abort);
  EXPECT_TRUE(r.d.FormCloseQuery());
}

TEST(ConsoleForwardingDialog, ClosingTheNumberPageAndTheNotice) {
  {
    // Cancel, or the window's close on the number page: the button up, nothing sent.
    ForwardingRig r;
    r.d.Open(true);
    r.d.FormShow({});
    r.d.btnCancelClick();
    EXPECT_EQ(r.d.result, ForwardingResult::Abort);
    EXPECT_EQ(r.button, std::optional<bool>(false));
    ForwardingRig c;
    c.d.Open(true);
    c.d.FormShow({});
    EXPECT_EQ(c.d.number, "");  // no default number set
    EXPECT_TRUE(c.d.FormCloseQuery());
    EXPECT_EQ(c.d.result, ForwardingResult::Abort);
    EXPECT_EQ(c.button, std::optional<bool>(false));
    EXPECT_TRUE(r.sent.empty() && c.sent.empty());
  }
  // The operator report's forwarding block: shown once with its number when not showing already.
  ForwardingRig r;
  phone_number_t n{};
  dispatch::engine::ds_number_to_bcd(" 30301", n);
  EXPECT_FALSE(r.d.OnForwardingNotice(n, true));
  EXPECT_TRUE(r.d.OnForwardingNotice(n, false));
  EXPECT_EQ(r.d.fwdState, 3);
  EXPECT_EQ(r.d.page, ForwardingPage::On);
  EXPECT_EQ(r.d.StatusText(), "Включена переадресация. Номер: 30301");
  EXPECT_EQ(r.events56(), std::vector<std::string>{"Включена переадресация. Номер: 30301 "});
  // A confirmation frame the dialog did not ask for changes the state only.
  r.d.OnForwardingState(false);
  EXPECT_EQ(r.d.fwdState, 4);
  EXPECT_TRUE(r.sent.empty());
}

}  // namespace
