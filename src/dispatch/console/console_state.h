// What the console's poll, status and timer steps share: the settings file's record, the combined subscriber
// tree with its poll counts and ranges, the external lines, the conference and group-call progress the poll
// looks at, and the journal.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dispatch/console/console_files.h"
#include "dispatch/console/console_journal.h"
#include "dispatch/console/console_tree.h"

namespace dispatch::console {

struct PollRange {
  int first = 0, count = 0, cursor = 0;
  bool contains(int i) const { return count > 0 && i >= first && i < first + count; }
};

struct ConsoleState {
  DsControlIni ini;
  ConsoleTree tree;                    // tv_UserGroup
  ExtLines ext;                        // lstUserATS and extLineTable
  std::vector<std::uint8_t> pollStates;
  PollRange visible, extra, hidden, members;

  int confState = 0, groupState = 0;
  int confFirstIndex = 0, groupFirstIndex = 0;
  int confMemberFirst = 0, confMemberCount = 0;

  std::uint8_t statusBarMessage = 1;
  std::uint32_t statusBarMessageAge = 0;
  std::uint8_t ownPollCode = 0;
  std::uint8_t extCallState = 0;       // external subscriber: 3 or 4 while its outside number is sent
  std::uint8_t callType = 0;           // 0 ordinary, 1 notice, 2 voice
  std::uint8_t multiKind = 0;          // 2 voice group, 3 notice group, other plain group
  std::uint8_t digitsSending = 0;      // 1 while an outside number's digits go out
  int selectedNode = -1;               // the item selected in the view the status panel follows

  ConsoleJournal journal;

  const ConsoleOptions& opt() const { return ini.options; }
  bool confOrGroupRunning() const { return (confState >= 1 && confState <= 3) || (groupState >= 1 && groupState <= 3); }
  // One zeroed count per node; the conference cursor back to 0.
  void AllocPollStates();
};

}  // namespace dispatch::console
