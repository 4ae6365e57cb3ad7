// The site controller opener's connection checks as choices: what each combination of link, COM host and shown
// window leads to (a box, a hang-up or call question, the window closed or brought up, the request period).
#include <gtest/gtest.h>

#include "devices/site_controller/zt_com_checks.h"
#include "net/comm_link.h"

namespace {

using devices::zt::ZtComActions;
using devices::zt::ZtComFacts;
using devices::zt::ZtLinkFacts;

const std::string kCom = "COM link";

// Scripts one opening attempt: the facts and answers are set first, go() feeds them to the checks
// through callbacks, and the vectors record what the checks did. go() returns the request period,
// or nothing when the device is not opened.
struct Opening {
  ZtComFacts facts;
  std::optional<ZtComFacts> afterHangUp;  // the facts gathered again after the hang-up question
  int disconnectAnswer = 1;
  int connectAnswer = 1;
  std::uint32_t speed = 9600;
  // Only the windowShown callback reports this; it is independent of facts.windowShown, so a test
  // that closes or keeps the window has to set both to fit.
  bool shownAfter = false;
  // Seen:
  std::vector<std::string> boxes, captions;
  // Front, close and both questions share one list, so comparing it also checks their order; host
  // selections go to a separate list.
  std::vector<std::string> calls;
  std::vector<int> selected;

  std::optional<std::uint32_t> go() {
    ZtComActions a;
    int gathers = 0;
    // The first gather yields facts. Later ones yield afterHangUp if it is set, otherwise facts
    // again, so a test without a hang-up needs no second set.
    a.gather = [&] { return gathers++ == 0 || !afterHangUp ? facts : *afterHangUp; };
    a.information = [&](const std::string& c, const std::string& t) {
      captions.push_back(c);
      boxes.push_back(t);
    };
    a.bringToFront = [&] { calls.push_back("front"); };
    a.closeWindow = [&] { calls.push_back("close"); };
    a.askDisconnect = [&](const std::string& l) {
      calls.push_back("disconnect " + l);
      return disconnectAnswer;
    };
    a.askConnect = [&](const std::string& l) {
      calls.push_back("connect " + l);
      return connectAnswer;
    };
    a.selectHost = [&](int i) {
      selected.push_back(i);
      // Differs from the index 3 used in the tests, so a later selection of 42 can only be the
      // earlier host being put back.
      return 42;  // the host selected before
    };
    a.modemSpeed = [&] { return speed; };
    a.windowShown = [&] { return shownAfter; };
    return devices::zt::ZtComChecks(a);
  }
};

// The common starting point: a board, not a block, with no link set. modelText goes into captions
// and sentences, while modelName opens the "not found" text.
ZtComFacts board() {
  ZtComFacts f;
  f.isBlock = false;
  f.modelText = "ЦТ-73";
  f.modelName = "Плата ЦТ-73";
  return f;
}
ZtLinkFacts link(std::uint8_t kind, std::uint8_t state, const std::string& name = kCom) { return {name, kind, state}; }

// The scripted modem speed of 9600 would give a period of 1000 on a COM link; 200 here shows that
// it plays no part on Ethernet.
TEST(ZtComChecks, ADeviceOnAnotherLinkOpensAt200) {
  Opening r;
  r.facts = board();
  r.facts.root = link(net::kLinkEthernet, net::kStateOpen, "eth0");
  EXPECT_EQ(r.go(), 200u);
  EXPECT_TRUE(r.boxes.empty());
  EXPECT_TRUE(r.calls.empty());
}

TEST(ZtComChecks, ACOMHostWithoutACOMLinkIsRefused) {
  // Either there is no link at all, or there is an Ethernet link that still carries the default
  // name kCom. The second case shows that the link's kind decides, not its name.
  for (const auto& root : {std::optional<ZtLinkFacts>{}, std::optional{link(net::kLinkEthernet, 2)}}) {
    Opening r;
    r.facts = board();
    r.facts.isBlock = true;
    r.facts.comHost = true;
    r.facts.root = root;
    EXPECT_FALSE(r.go());
    ASSERT_EQ(r.boxes.size(), 1u);
    // The word for "block" follows isBlock: modelName still says "Плата" here and does not reach
    // the caption.
    EXPECT_EQ(r.captions[0], "Мониторинг блока ЦТ-73");
    EXPECT_EQ(r.boxes[0], "Для блока ЦТ-73 не назначено соединение для мониторинга.\nПроизведите настройку соединений");
  }
}

TEST(ZtComChecks, TheShownWindow) {
  {  // the same device: brought to the front, nothing else
    Opening r;
    r.facts = board();
    // No link is set either, so the same device must be brought to the front before any link check
    // could refuse it.
    r.facts.windowShown = r.facts.sameDevice = true;
    EXPECT_FALSE(r.go());
    EXPECT_EQ(r.calls, std::vector<std::string>{"front"});
  }
  {  // another device over another link: the window is closed, then the new one opens
    Opening r;
    r.facts = board();
    r.facts.windowShown = true;
    r.facts.shownRoot = link(net::kLinkEthernet, 2, "eth0");
    r.facts.root = link(net::kLinkEthernet, 2, "eth0");
    EXPECT_EQ(r.go(), 200u);
    EXPECT_EQ(r.calls, std::vector<std::string>{"close"});
  }
  struct Answer {
    int answer;
    bool opens;
    std::vector<std::string> calls;
  } answers[] = {
      {1, true, {"disconnect " + kCom, "close", "connect " + kCom}},
      {7, false, {"disconnect " + kCom}},
      {2, false, {"disconnect " + kCom}},  // goes on with the window shown: step 5 is skipped, the call asked
  };
  // A call is up on the link shared by the shown window and the new device, so the hang-up
  // question comes first. Answer 1 leads on to closing and calling, 7 stops at once, and 2 goes on
  // to the call question without closing.
  for (const Answer& a : answers) {
    Opening r;
    r.facts = board();
    r.facts.windowShown = true;
    r.facts.comHost = true;
    r.facts.hostIndex = 3;
    r.facts.shownRoot = link(net::kLinkCom, net::kCommCallUp);
    r.facts.root = link(net::kLinkCom, net::kCommCallUp);
    // Copied only once facts is complete, so the second gather differs from the first in the link
    // state alone: the call is gone and the link is open.
    r.afterHangUp = r.facts;
    r.afterHangUp->root->state = net::kStateOpen;
    r.disconnectAnswer = a.answer;
    r.shownAfter = a.answer != 1;
    // For answer 2 the call question is refused as well, which is why that row ends without a
    // period.
    r.connectAnswer = a.answer == 2 ? 2 : 1;
    EXPECT_EQ(r.go().has_value(), a.opens) << a.answer;
    if (a.answer == 2) {
      EXPECT_EQ(r.calls, (std::vector<std::string>{"disconnect " + kCom, "connect " + kCom}));
    } else {
      EXPECT_EQ(r.calls, a.calls) << a.answer;
    }
    EXPECT_TRUE(r.boxes.empty());
  }
}

TEST(ZtComChecks, AHiddenWindowNeedsTheLineFree) {
  // With no window of its own shown, a call in any of these four states is taken to be alarm
  // reception, so the user is told to wait and is not offered a hang-up.
  for (std::uint8_t s : {net::kCommDialling, net::kCommAnswering, net::kCommCallUp, net::kCommHangingUp}) {
    Opening r;
    r.facts = board();
    r.facts.comHost = true;
    r.facts.root = link(net::kLinkCom, s);
    EXPECT_FALSE(r.go());
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], "В данный момент производится прием аварий через коммутируемый канал.\n"
                          "Мониторинг платы ЦТ-73 будет возможен после завершения приема аварий.");
    EXPECT_EQ(r.captions[0], "Мониторинг платы ЦТ-73");
  }
  // States in which the link is not up get a different text. The casts give the braced list one
  // element type, which the loop needs.
  for (std::uint8_t s : {std::uint8_t(net::kStateClosed), std::uint8_t(net::kStateOpening), std::uint8_t(5)}) {
    Opening r;
    r.facts = board();
    r.facts.comHost = true;
    r.facts.root = link(net::kLinkCom, s);
    EXPECT_FALSE(r.go());
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], "Соединение не установлено.\nДождитесь установления соединения.");
  }
}

TEST(ZtComChecks, TheCallIsAskedForAndThePeriodFollowsTheModemSpeed) {
  // The period does not simply shrink as speed grows: 4800 gives 2000 and 2400 gives 4000, but
  // 33600 gives 4000 too.
  const std::pair<std::uint32_t, std::uint32_t> speeds[] = {{9600, 1000}, {14400, 1000}, {19200, 1000},
                                                            {4800, 2000}, {2400, 4000}, {33600, 4000}};
  for (const auto& [speed, period] : speeds) {
    Opening r;
    r.facts = board();
    r.facts.comHost = true;
    r.facts.hostIndex = 3;
    r.facts.root = link(net::kLinkCom, net::kStateOpen);
    r.speed = speed;
    EXPECT_EQ(r.go(), period) << speed;
    // A single selection: after a successful call host 3 stays selected.
    EXPECT_EQ(r.selected, std::vector<int>{3});
    EXPECT_EQ(r.calls, std::vector<std::string>{"connect " + kCom});
  }
  for (int answer : {2, 7}) {  // a failed or declined call: the previous host comes back
    Opening r;
    r.facts = board();
    r.facts.comHost = true;
    r.facts.hostIndex = 3;
    r.facts.root = link(net::kLinkCom, net::kStateOpen);
    r.connectAnswer = answer;
    EXPECT_FALSE(r.go());
    // Host 3 is selected before the question is asked; 42, the value selectHost returned, is
    // selected again once the call fails.
    EXPECT_EQ(r.selected, (std::vector<int>{3, 42}));
  }
  // The COM link is open but comHost stays unset, so the box appears before any call question. The
  // verb ending agrees with the noun: "найден" for a block, "найдена" for a board.
  for (bool block : {false, true}) {  // the address is no COM host
    Opening r;
    r.facts = board();
    r.facts.isBlock = block;
    r.facts.modelName = block ? "Блок ЦТ-73" : "Плата ЦТ-73";
    r.facts.root = link(net::kLinkCom, net::kStateOpen);
    EXPECT_FALSE(r.go());
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], std::string(block ? "Блок ЦТ-73не найден" : "Плата ЦТ-73не найдена") +
                              " в списке коммутируемых хостов\nПроизведите настройку коммутируемых хостов");
    EXPECT_TRUE(r.calls.empty());
  }
}

}  // namespace
