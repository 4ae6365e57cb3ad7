// The operator's conferences as plain code: starting one (its members called in batches of nine, the last
// batch of up to ten), the batch acknowledgements, members added while it runs or to the on-the-fly conference
// (recorded in the settings so that a restarted console resumes with them), calling a member again, excluding
// one, early completion, the stop, the member grid's clicks, the gateway's reports about the members and the
// operator (connection, telephone and microphone of each member, the question why a member is missing), and
// the re-check that sends each member's microphone setting again. The window shows `view` and `panel`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dispatch/console/console_member_grid.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

class ConsoleEngine;

// Adds to `counter`, over all descendants of `node`, one per descendant (mode 1) or one per subscriber
// descendant (mode 0, kinds 4 and 5).
void CountSubtree(const ConsoleTree& t, int node, int& counter, int mode);
// The DS telephones below a group: the members its batches call (external subscribers are not among them).
int GroupPhoneCount(const ConsoleTree& t, int group);

// The next batch for `remaining` members: all of them, marked last, when they are ten or fewer, else nine.
struct BatchPlan {
  int count = 0;
  std::uint8_t last = 0;
};
BatchPlan NextBatch(int remaining);

// The microphone picture of a member after a report: its current value `m`, the report's conference data bits
// `d` (0x04, 0x08) and whether its call comes from the operator. Unchanged when no rule applies.
int MemberMicrophoneAfterReport(int m, std::uint8_t d, bool fromOperator);

// The settings byte of a pending conference: its first member index when it fits, else 0 (not resumed rather
// than the wrong one).
std::uint8_t PendingIndexByte(int confFirstIndex);

// lblNameConf's colour for a conference and for a group.
inline constexpr std::uint32_t kConfPanelColour = 0x6CB6FF;
inline constexpr std::uint32_t kGroupPanelColour = 0xFFA851;

// pnlConfStatus on the main page.
struct ConfStatusPanel {
  bool visible = false;
  std::string name;                 // lblNameConf (Windows-1251)
  int count = 0;                    // lblCntUserConf
  bool active = false;              // lblConfActiv
  std::uint32_t nameColour = kConfPanelColour;
  bool startEnabled = true, stopEnabled = false, closeEnabled = true;
  std::string startHint, stopHint;  // UTF-8
  std::string startText = "Сбор";  // btnCallStartC's caption: "Сбор" for a conference, "Вызов" for a group
  bool operator==(const ConfStatusPanel&) const = default;
};

// What the conference page ts_conferenc and its panels show.
struct ConferenceView {
  bool pageShown = false;           // pgcW on ts_conferenc
  bool statusPanelVisible = false;  // pnlStatusConferenc (btnConferencSt pressed)
  bool completeVisible = false;     // btnCompleteCalling
  bool stopEnabled = false;         // btnStopConf
  bool callStartEnabled = true;     // btnCallStart
  bool activeVisible = false;       // lblConfActiv
  std::string stopHint;             // btnStopConf's hint (UTF-8)
  std::string title;                // pnl7 (Windows-1251)
  int cntNo = 0;                    // lblCntNo_C
  bool addUserConf = false;         // btnAddUserConf pressed
  // pnlUserConferenc: the member picked in the grid.
  bool userPanelVisible = false, label3Visible = false, addConfVisible = false;
  std::string userNumber;                // lblNumberC (Windows-1251)
  std::string userStatus, userStatus2;   // lblUserStatusC, lblUserStatus2C (UTF-8)
  bool operator==(const ConferenceView&) const = default;
};

class ConsoleConference {
 public:
  explicit ConsoleConference(ConsoleEngine& e) : m_e(e) {}
  ConsoleConference(const ConsoleConference&) = delete;
  ConsoleConference& operator=(const ConsoleConference&) = delete;

  // Takes the engine's conference hooks; the group-call parts of the same hooks (set before) are kept and
  // called for everything that is not the conference's.
  void Attach();

  ConferenceView view;
  ConfStatusPanel panel;
  GridMetrics metrics;            // sgConferenc's canvas
  bool generalPageShown = false;  // pgcW shows ts_general
  // tv_UserGroup gained or lost items (the group view is rebuilt); the settings file is to be written.
  std::function<void()> treeChanged, saveIni;
  // The group call's stop from " Завершить " (the group-call control's).
  std::function<void()> stopGroupCall;

  // "Вызов абонента" for a conference item: 0, or the console error (4 while a call of the operator runs).
  int Start(int node);
  // A subscriber added with btnAddUserConf pressed: into the running conference, or into the on-the-fly one.
  bool AddToRunning(int subscriber);
  bool AddToFly(int subscriber);
  // btnAddConfClick: the picked member (confAddIndex) called into the conference.
  void AddConf();
  // btnCallStopUserCClick: the picked member's connection ended.
  void ExcludeMember();
  // btnCompleteCallingClick.
  void Complete();
  // btnStopConfClick (" Завершить ") after its question, which is asked when `StopAsks`.
  bool StopAsks() const;
  void StopConference();
  // btnConfStopClick of pnlConfStatus after the same question: the conference, the group call or the
  // on-the-fly conference's members.
  void StopFromPanel();
  // btn_return_general from the conference page: an ended conference shown no more.
  void LeavePage();
  // sgConferencMouseDown (cell under the pointer, -1 outside).
  void MouseDown(int col, int row, bool left);
  // One re-check step (every 10 ticks while the conference is assembled and its microphones checked).
  void Recheck();
  void Tick();

  // pnlConfStatus for a conference item.
  void ShowConfStatusPanel(int node);
  // pnlConfStatus for a group, voice-call or notice group (a tile passes conferences to it too): its "Вызов"
  // starts the group call. While a group call runs only the buttons change.
  void ShowGroupStatusPanel(int node);
  // The on-the-fly conference appended after every load of the trees; its index.
  int AddAdHocConferenceNode();
  // A copy of subscriber `sub` under the conference whose first member index is `first`: its index, -1 when the
  // conference already has a member of that text. The addition is recorded in the settings (up to 255).
  int AddRunningConfMember(int first, int sub);
  void RestoreRunningConfMembers();
  // BuildConferenceGrid over `metrics` for the running conference.
  MemberGridLayout BuildGrid();

  // The gateway's frames (via the engine's hooks).
  bool OnBatchAccepted(const CallReply& r);
  void OnMemberMicrophone(const CallReply& r);
  bool OnCallEnded();
  void OnOperatorReport(const StatusReport& r);
  bool Resume();
  void OnMemberStatus(const phone_number_t& number, const StatusReport& r);
  bool OnMemberEvent(const EventReport& r);
  void OnMemberUnavailable(int node);
  void OnMemberHold(const phone_number_t& member, bool onHold);

 private:
  ConsoleState& s();
  const ConsoleState& s() const;
  int confNode() const;
  // pnlConfStatus's colour, hints and buttons for a conference or a group, running or not; then its node shown.
  void panelLook(bool group, bool running);
  void panelShows(int node, int count);
  // The end of the conference: every member's connection shown as not connected, none counted on line.
  void membersLetGo();
  bool running() const { return s().confState >= kProgressRequested && s().confState <= kProgressEnded; }
  void send(const phone_number_t& n, std::uint8_t type, const ConsolePayload& p);
  void sendRelease(const phone_number_t& n);
  void dial(int numberCol, int row, int memberNode, bool on);
  int insertMember(int conf, ConsoleNode n);
  void removeAdded(int from, int to);
  void clearPending();
  void setMembersRange();
  void journal(const std::string& text, std::uint8_t code, const std::uint8_t* info = nullptr);
  void checkMember(ConfMemberRecord& rec, int node, int col, int row, const phone_number_t& number);
  void closeGone();

  ConsoleEngine& m_e;
  std::uint32_t m_recheckTicks = 0;
};

}  // namespace dispatch::console
