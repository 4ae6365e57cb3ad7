// The console side of a simulated gate (UDP 5175): a status report for every telephone of the dispatcher
// network behind the gate, whatever code the request asks with. The operator's telephone (asked with code 99 or
// 127) is idle off-hook and reports the hold-queue count as well. A conference batch (a call frame of sub-code
// 2) is kept and accepted with a call frame of the same sub-code: its kind, final flag, count and first number.
//
// The operator's calls: a single call (sub-code 2) is accepted with its number and rings the callee, who
// answers after three seconds; a number outside the network ends at once (code 3 when asked why); release
// (3), hold without a number (4: the call waits in the hold queue, counted in the operator's reports) and hold
// with a number (the held call back) are acknowledged; the operator's reports carry the call block; the
// queries about a finished call (kind 0) and an unanswered incoming call (kind 1) get event reports.
//
// Words of the gate device (beside its DS_ words):
//   DS_CONSOLE_SILENT <number>                  the telephone never answers
//   DS_CONSOLE_AWAY <number> <period s> <away s>  the telephone is silent for the last <away s> of every period
//   DS_CONSOLE_BUSY <number>                    a call to it ends busy (code 12, class 1, cause 1)
//   DS_CONSOLE_RING <number> <period s> <ring s> [<answer s>]  the telephone calls the operator for the last
//                                               <ring s> of every period; answered after <answer s>, else it
//                                               gives up unanswered (code 9 when asked)
//   DS_CONSOLE_OUTSIDE_LINE <number>            a gateway line to outside numbers: it answers, takes the digits
//                                               (sub-code 8) and stays connected
//   DS_CONSOLE_NOACK <sub-code>                 call commands of that sub-code are neither done nor acknowledged
//                                               (9: forwarding is never confirmed)
//   DS_CONSOLE_QUEUE_STOP                       hold-queue requests are answered with the stop flag
//   DS_CONSOLE_NO_CONF <number>                 the telephone takes no part in conferences and group calls: it is
//                                               called but never joins (code 9 when asked why)
//
// Each call the operator sets up counts in the statistics of the DS network behind the gate (the gate's node
// and the nodes of both telephones, DsSimNetwork::takeCall).
//
// Conferences and group calls are collected: each batch (kinds 6, 4, 12, 5) is acknowledged with sub-code 2
// (kind, final flag, count, first number); its members join one by one, each then reporting engaged in the
// call with the operator as the other party, the call id and phase 12 (phase 1 while being called), with its
// microphone in the conference data (bit 0x08). The operator's reports carry the call (phase 12 once every
// member that answers has joined after the final batch), the seconds since collecting, the member bits and the
// connected count. A dial (sub-code 1) to a member sets its microphone and is confirmed with its state; the
// completion (5) stops waiting for the members not yet on line; a release of the operator ends the call
// (sub-code 3), one of a member takes the member out. A member asked about (event kind 2) that never joined
// is reported with code 9.
//
// The hold queue holds the calls the operator put on hold and the incoming calls that rang while the operator
// was in another call (flag bit 0 set for an incoming one); a caller that gives up while waiting leaves it and
// counts as unanswered. Its requests (type 2) are answered ten entries at a time with the request's sequence
// byte and an echo byte of the gate's own. A transfer (sub-code 7) joins a held call with the operator's party;
// forwarding (sub-code 9) is confirmed with its state and reported in the forwarding block (F bit 6, state 2)
// while it is on.
//
// A group call (a batch of kind 4, 12 or 5) is accepted with sub-code 2 (its kind, final flag, count and first
// number) and makes the operator's call the group's; its telephones join one by one, each reporting engaged by
// the operator with the group's call id (phase 12 once on line) and the conference block; a busy or absent
// member stays out, and its member query says why (busy: code 12; absent: code 9). The operator's reports count
// the members on line. A release for a member lets it go; the operator's release ends the group call.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace net::sim {

struct DsConsoleAway {
  std::uint32_t periodSec = 0, awaySec = 0;
};

struct DsConsoleRing {
  std::uint32_t periodSec = 0, ringSec = 0, answerSec = 0;
};

// A call of the operator's telephone.
struct DsConsoleSimCall {
  std::uint64_t peer = 0;
  std::uint8_t id = 0, kind = 0;
  std::uint32_t startMs = 0;
  bool incoming = false, outsideLine = false, digits = false;
  bool answered = false;  // an incoming call taken by the operator
  bool waiting = false;   // an incoming call that rang while the operator was in another and waits for it
};

// Two parties the operator joined by a transfer, engaged with each other for a while.
struct DsConsoleJoined {
  std::uint64_t a = 0, b = 0;
  std::uint32_t sinceMs = 0;
};

// A group call of the operator (a batch of kind 4, 12 or 5): its members in the order the batches named them,
// when each was called and whether its connection was broken since.
struct DsConsoleGroupMember {
  std::uint64_t number = 0;
  std::uint32_t calledMs = 0;
  bool released = false;
};
struct DsConsoleGroupCall {
  std::uint8_t id = 0, kind = 0;
  std::vector<DsConsoleGroupMember> members;
};

// A member of a conference being collected.
struct DsConsoleSimMember {
  std::uint64_t number = 0;
  std::uint32_t joinMs = 0;  // on line from then on
  bool fails = false;        // never joins
  bool left = false;         // taken out by a release
  bool mic = false;
};

struct DsConsoleSimCollect {
  std::uint8_t kind = 0, id = 0;
  std::uint32_t startMs = 0, lastJoinMs = 0;
  bool final = false;  // the last batch is in
  std::vector<DsConsoleSimMember> members;

  bool joined(const DsConsoleSimMember& m, std::uint32_t clockMs) const {
    return !m.fails && !m.left && clockMs >= m.joinMs;
  }
  int connected(std::uint32_t clockMs) const;
  bool collected(std::uint32_t clockMs) const;
  DsConsoleSimMember* find(std::uint64_t number);
};

struct DsConsoleGatewaySim {
  std::set<std::uint64_t> phones;               // numbers of the network's telephones
  std::set<std::uint64_t> silent;
  std::map<std::uint64_t, DsConsoleAway> away;
  std::set<std::uint64_t> busy, outsideLines;
  std::map<std::uint64_t, DsConsoleRing> rings;
  std::set<std::uint8_t> withheld;              // call sub-codes not acknowledged
  bool queueStop = false;                       // hold-queue requests answered with the stop flag
  std::optional<std::uint64_t> forwardTo;       // forwarding of every call is on, to this number
  std::vector<DsConsoleJoined> joined;
  std::uint8_t queueEcho = 0;

  std::array<std::uint8_t, 6> operatorNumber{};
  std::optional<DsConsoleSimCall> call;
  std::vector<DsConsoleSimCall> held;
  std::uint16_t serial = 0;
  std::uint8_t nextId = 1;
  // Why the operator's last call ended (code 0: normally), and the incoming calls left unanswered.
  struct Outcome {
    std::uint64_t a = 0, b = 0;
    std::uint8_t code = 0, detail1 = 0, id = 0;
  } last;
  std::map<std::uint8_t, std::uint64_t> unanswered;
  std::set<std::uint64_t> ringing;  // the telephones whose ring runs
  std::vector<std::vector<std::uint8_t>> batches;  // conference batches received, payloads in arrival order
  std::optional<DsConsoleGroupCall> group;
  std::set<std::uint64_t> noConference;            // DS_CONSOLE_NO_CONF
  std::optional<DsConsoleSimCollect> collect;      // the conference the operator collects
  // The operator's calls set up (operator's number, callee's), for the network's statistics to take.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> placed;

  // Takes the DS_CONSOLE_ words of the gate; other words are left alone. `errors` gets bad words.
  void takeWords(const std::vector<std::vector<std::string>>& words, std::vector<std::string>* errors = nullptr);
  // The reply to one console frame at `clockMs` of the simulator, or nothing.
  std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> frame, std::uint32_t clockMs);

 private:
  // The rings and the busy callee's end up to `clockMs`.
  void advance(std::uint32_t clockMs);
  std::vector<std::uint8_t> operatorReport(std::uint32_t clockMs) const;
  // The phase of the operator's call: setting up until the other side has answered, then connected.
  std::uint8_t callPhase(std::uint32_t clockMs) const;
  std::optional<std::vector<std::uint8_t>> callCommand(std::span<const std::uint8_t> f, std::span<const std::uint8_t> pl,
                                                       std::uint32_t clockMs);
  std::vector<std::uint8_t> eventReport(std::span<const std::uint8_t> pl) const;
  std::vector<std::uint8_t> queueReport(std::span<const std::uint8_t> pl);
  // Group calls: a batch taken (members called, the operator's call made the group's), the members on line by
  // now, a member's report, a member let go, and why a member is not connected.
  std::optional<std::vector<std::uint8_t>> groupBatch(std::span<const std::uint8_t> f, std::span<const std::uint8_t> pl,
                                                      std::uint32_t clockMs);
  int groupOnLine(std::uint32_t clockMs) const;
  bool groupMemberReport(std::uint64_t number, std::uint32_t clockMs, std::vector<std::uint8_t>& payload) const;
  bool groupRelease(std::uint64_t number);
  std::optional<Outcome> groupMemberOutcome(std::uint64_t number) const;
  // The collecting of a conference: a batch, the operator's blocks, a member's report, the
  // microphone dial, the completion, the releases and the question about a member.
  std::optional<std::vector<std::uint8_t>> collectBatch(std::span<const std::uint8_t> f, std::span<const std::uint8_t> pl,
                                                        std::uint32_t clockMs);
  void collectOperatorBlocks(std::vector<std::uint8_t>& p, std::uint32_t clockMs) const;
  std::vector<std::uint8_t> collectMemberReport(const DsConsoleSimMember& m, std::uint32_t clockMs) const;
  std::optional<std::vector<std::uint8_t>> collectMicrophone(std::span<const std::uint8_t> f,
                                                             std::span<const std::uint8_t> pl);
  void collectComplete(std::uint32_t clockMs);
  bool collectRelease(std::uint64_t about, std::uint64_t op);
  bool collectMemberQuery(std::span<const std::uint8_t> pl, std::uint8_t rec[24]) const;
};

// The decimal value of a 6-byte BCD number (a nibble above 9 gives nothing).
std::optional<std::uint64_t> DsConsoleBcdValue(std::span<const std::uint8_t> bcd);

}  // namespace net::sim
