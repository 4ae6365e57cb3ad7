// The main window's one-second timer and the COM link: the second status bar by link state, the hold check of
// a long call on the link clock (the hold window's answer "No" hangs up) and the journal of a dial.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include "app/journal/event_journal.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "net/comm_link.h"
#include "net/net_system.h"
#include "platform/program_folder.h"
#include "platform/version.h"

namespace {

// A COM link with no port behind it. Opening reports success and leaves the record's state as it
// is, so a test puts the link into the state it needs through linkState().
class StateLink final : public net::Link {
 public:
  int open(net::ConnectionRecord&) override { return 0; }
  int close(net::ConnectionRecord& rec) override {
    rec.state = net::kStateClosed;
    return 0;
  }
};

class MainFormComm : public ::testing::Test {
 protected:
  // The clock, the COM block and the started network come before the form, whose timer step works
  // from them. The manual clock stands still until a test calls advance().
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    platform::setProgramFolderForTests(m_dir.path().toStdString());
    platform::ReadVersionInfo();
    app::settings() = app::Settings{};
    app::profile() = app::ProfileState{};
    app::SetCurrentUser("administrator", app::kAccessAdmin);
    net::RegisterLinkKind(net::kLinkCom, [](const net::ConnectionRecord&) { return std::make_unique<StateLink>(); });
    clock = std::make_shared<net::ManualCommClock>();
    net::SetCommClock(clock);
    net::ConnectionRecord& r = table.records[0];
    r.kind = net::kLinkCom;
    r.text = "Modem";
    // linkState() looks the record up by this name and the COM block is filed under it, so the two
    // have to agree.
    r.linkName = net::CommLinkName();
    table.count = 1;
    net::CommBlock b;
    b.name = r.text;
    b.holdMinutes = 10;
    net::CommSetBlock(r.linkName, b);
    net::CommClearHosts();
    net::commEvents().reset();
    net::NetStartOptions o;
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(table, o), 0);
    form = std::make_unique<app::TMainForm>();
    // Records left from start-up are thrown away, so journal() returns what the test itself
    // caused.
    while (app::EventJournalPop()) {
    }
  }
  // The form goes first, while the network it works with is still up. The rest undoes process-wide
  // settings that would otherwise leak into the next test.
  void TearDown() override {
    form.reset();
    net::NetStop();
    net::CommRemoveBlock(net::CommLinkName());
    net::CommClearHosts();
    net::commEvents().reset();
    net::SetCommClock(nullptr);
    net::RegisterLinkKind(net::kLinkCom, {});
    while (app::EventJournalPop()) {
    }
  }
  // The lock is held until the state is written, as the record belongs to the shared connection
  // table.
  void linkState(std::uint8_t s) {
    net::ConnectionLock g;
    net::FindConnection(net::CommLinkName())->state = s;
  }
  // Reading empties the queue, so a second call returns newer records only. The text is turned
  // into UTF-8 to compare with the literals here.
  std::vector<std::string> journal() {
    std::vector<std::string> out;
    while (auto rec = app::EventJournalPop()) out.push_back(common::cp1251ToUtf8(rec->eventText()));
    return out;
  }
  QString status() const { return form->statusComm->text(); }

  QTemporaryDir m_dir;
  net::ConnectionTable table;
  std::shared_ptr<net::ManualCommClock> clock;
  std::unique_ptr<app::TMainForm> form;
};

TEST_F(MainFormComm, StatusBarFollowsTheLinkAndItsHosts) {
  form->tSearchTimer();
  EXPECT_FALSE(form->statusComm->isHidden());
  EXPECT_EQ(status(), "Коммутируемое подключение: добавьте СОММ-хосты");
  net::CommHost h;
  h.dial = "ATDP5551";
  h.address = {10, 20, 250, 1};
  h.label = common::utf8ToCp1251("ЦТ-73 (модем)");
  ASSERT_EQ(net::CommAddHost(h), 0);
  net::CommSelectHost(0);
  form->tSearchTimer();
  EXPECT_EQ(status(), "Коммутируемое подключение отключено");
  linkState(net::kCommDialling);
  form->tSearchTimer();
  EXPECT_EQ(status(), "Подключение к устройству \"ЦТ-73 (модем)\"");
  // The dialling step wrote the host's dial string and address to the journal. The record is
  // searched for, not compared by position, as others may stand beside it.
  const auto j = journal();
  EXPECT_NE(std::find(j.begin(), j.end(), "Создание коммутируемого канала: ATDP5551 [10.20.250.1]"), j.end());
  linkState(net::kCommCallUp);
  form->tSearchTimer();
  EXPECT_EQ(status(), "Опрос устройства \"ЦТ-73 (модем)\"");

  // Without a COM block the bar is hidden.
  net::CommRemoveBlock(net::CommLinkName());
  // The link state is still kCommCallUp here, so the missing block alone decides that the bar is
  // hidden.
  form->tSearchTimer();
  EXPECT_TRUE(form->statusComm->isHidden());
}

TEST_F(MainFormComm, ALongCallAsksWhetherToHoldItAndNoHangsUp) {
  net::CommHost h;
  h.dial = "ATDP5551";
  h.address = {10, 20, 250, 1};
  ASSERT_EQ(net::CommAddHost(h), 0);
  std::vector<int> asked;
  int answer = 7;
  form->askDialupHold = [&](int seconds) {
    asked.push_back(seconds);
    EXPECT_FALSE(form->tSearch->isActive()) << "tSearch stops while the window is up";
    return answer;
  };
  // Started by hand so that the check inside the hook means something: the timer step has to stop
  // a running timer and start it again after the answer.
  form->tSearch->start();
  linkState(net::kCommCallUp);
  form->tSearchTimer();  // the hold timer starts
  // The block holds for 10 minutes, 600000 ms. At 599000 ms nothing is asked; the next 1000 ms
  // reach the limit.
  clock->advance(10 * 60000 - 1000);
  form->tSearchTimer();
  EXPECT_TRUE(asked.empty());
  clock->advance(1000);
  answer = 6;  // "Удерживать канал": another interval
  form->tSearchTimer();
  EXPECT_EQ(asked, std::vector<int>{50});
  EXPECT_FALSE(net::commEvents().hangUpRequest.load());
  EXPECT_TRUE(form->tSearch->isActive());
  // The second interval counts from the first answer: 599000 ms later there is still one question,
  // and at 600000 ms comes the second.
  clock->advance(10 * 60000 - 1000);
  form->tSearchTimer();
  EXPECT_EQ(asked.size(), 1u);
  clock->advance(1000);
  answer = 7;
  form->tSearchTimer();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(net::commEvents().hangUpRequest.load()) << "No ends the call";
  EXPECT_TRUE(form->tSearch->isActive());
}

}  // namespace
