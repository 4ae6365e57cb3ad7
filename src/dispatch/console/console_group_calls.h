// Group calls as plain code: the start from "Вызов абонента" on a group, voice-call or notice group (its first
// batch and the member grid), the batch acknowledgements that pace the next batches, the end ("Завершить" asks
// nothing for a group), the member grid's clicks with the member panel's "call again" and "break the
// connection", and what the gateway's reports change on the group page. The page's captions and counters are
// kept here; the window shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/console/console_calls.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/console/console_group_grid.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

// Descendants of `node` in all levels: every one with mode 1, only subscribers (kinds 4 and 5) with mode 0.
int CountSubtree(const ConsoleTree& tree, int node, int mode);
// The DS telephones (kind 5) from `from` up to the end of `node`'s subtree.
int CountGroupPhones(const ConsoleTree& tree, int node, int from);

inline constexpr std::uint32_t kGroupStatusColour = 0xB57C1E;   // "обработка команды ..."
inline constexpr std::uint32_t kGroupEndedColour = 0xB57C1E;    // RGB (30, 124, 181)
inline constexpr std::uint32_t kGroupOnLineColour = 0x00FF00;   // green
inline constexpr std::uint32_t kGroupCallingColour = 0x46BEF9;  // RGB (249, 190, 70)

// A member's record of the running group call (its slot: the member's place among the group's telephones), as
// a conference keeps its members.
using GroupMemberRecord = ConfMemberRecord;

// The group page ts_group and what the group call keeps beside the console state.
struct GroupCallView {
  CellGrid grid{1, 2, 32};              // sgGroupCall
  int memberCount = 0;                   // groupMemberCount
  std::vector<GroupMemberRecord> members;
  int connectedCount = 0, goneCount = 0, historyState = 0, memberNodeIndex = -1, memberSlot = -1;
  std::uint8_t collectState = 0;
  int userNodeIndex = -1;                // groupUserNodeIndex
  phone_number_t userNumber{};           // groupUserNumber
  // Captions (UTF-8, the tree's texts converted).
  std::string typeCaption;               // lblTypeGroup
  std::string title;                     // pnl21 (Windows-1251: the group's text)
  std::string status;                    // lblGroupStatusG
  std::uint32_t statusColour = kGroupStatusColour;
  int cntNo = 0, cntAll = 0, cntOk = 0;  // lblCntNo_G, lblCntAll_G, lblCntOk_G
  bool stopEnabled = false;              // btnStopConf
  // The member panel pnlUserGroup.
  bool panelVisible = false, callVisible = false, label11Visible = false;
  std::string numberCaption;             // lblNumberG (Windows-1251)
  std::string userStatus, userStatus2;   // lblUserStatusG, lblUserStatus2G (UTF-8)
  // The main page ts_general is showing (a call that goes away there is let go at once).
  std::function<bool()> onMainPage;
};

// "Вызов абонента" on a group node (kinds 0..2).
enum class GroupStart : std::uint8_t { Nothing, ShowAgain, Started };
GroupStart StartGroupCall(ConsoleState& s, GroupCallView& v, int node, bool voice, bool notice, int gridWidth,
                          const CellFit& fit);

// A batch acknowledgement of a group kind (4, 12 or 5); false for other kinds.
bool OnGroupBatchAccepted(ConsoleState& s, GroupCallView& v, const CallReply& r);

// " Завершить " while a group call runs (and no conference): the release of the operator's call, no question.
std::vector<ConsoleFrameOut> StopGroupCall(ConsoleState& s, GroupCallView& v);

// A click on sgGroupCall: `inside` false outside the cells. A code-13 status request for the member comes back
// when one is to be sent.
std::optional<phone_number_t> GroupGridMouseDown(ConsoleState& s, GroupCallView& v, int col, int row, bool inside,
                                                 bool left);
// btnCallG: the member called again (event 10, one number of kind 4).
std::vector<ConsoleFrameOut> CallGroupMember(ConsoleState& s, GroupCallView& v);
// btnCallStopUserG: the member's connection broken (event 29).
std::vector<ConsoleFrameOut> ReleaseGroupMember(ConsoleState& s, GroupCallView& v);

// The group grid's part of a status report about `number` (F bit 3, group call in state 2 or 3); the member
// query of a member out of order goes out through `send`.
void OnGroupStatusReport(ConsoleState& s, GroupCallView& v, const phone_number_t& number, const StatusReport& r,
                         const ConsoleSend& send);
// The group call's part of a report about the operator's telephone: the page's status and counters while it
// is engaged; the call taken as ended on the sixth report without one.
void OnGroupOperatorReport(ConsoleState& s, GroupCallView& v, const StatusReport& r);
// The gateway ended the operator's call while a group call runs.
void OnGroupCallEnded(ConsoleState& s, GroupCallView& v);
// An event report about a member of the running group call: a failed member gets its reason.
void OnGroupMemberEvent(ConsoleState& s, GroupCallView& v, const EventReport& r, const ConsoleSend& send);

// The group call's parts of the engine's answers: batch acknowledgements, the end, the operator's and the
// members' reports and the member queries' answers. Each hook keeps what was set before and runs it first;
// `changed` follows every one.
void JoinGroupCalls(ConsoleEngine& e, GroupCallView& v, std::function<void()> changed);

}  // namespace dispatch::console
