// The console's engine without its widgets: the steps of the 10 ms timer (polls by range and counter, the
// operator's poll, the one-second step, one received frame per tick), the 500 ms panel delays, and the inbound
// dispatch of the gateway's frames. The window drives it from its timers; tests tick it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/console/console_call_events.h"
#include "dispatch/console/console_calls.h"
#include "dispatch/console/console_operator_report.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"
#include "dispatch/console/console_status.h"
#include "dispatch/console/console_supervision.h"

namespace dispatch::console {

class ConsoleEngine {
 public:
  ConsoleEngine();
  ConsoleEngine(const ConsoleEngine&) = delete;
  ConsoleEngine& operator=(const ConsoleEngine&) = delete;

  ConsoleState s;
  CommandSupervision supervision;
  // The parts of the gateway's answers that belong to the conference, group-call and forwarding tools.
  CallEventHooks callEventHooks;
  OperatorReportHooks operatorReportHooks;
  std::function<void(const EventReport&)> memberEventReport;
  // Every status report, after the tree's pictures: the group-call page's member cells.
  std::function<void(const phone_number_t&, const StatusReport&)> groupStatusReport;
  // A status report after the tree's handling: the member cells of a running conference or group call.
  std::function<void(const phone_number_t& number, const StatusReport&)> memberStatusReport;
  // Every tick after the member poll: the conference's re-check counts its ticks there.
  std::function<void()> conferenceTick;

  // Sends one frame to the gateway (frame number, type, payload).
  std::function<void(const phone_number_t&, std::uint8_t, const ConsolePayload&)> send;
  // The dispatcher engine has a gate device.
  std::function<bool()> hasGate;
  // Takes one datagram of the console's queue: its bytes and the sender's node address; false when empty.
  std::function<bool(std::vector<std::uint8_t>&, std::array<std::uint8_t, 4>&)> takeFrame;

  // What the window shows that the steps look at.
  bool phonePanelVisible = false, confPanelVisible = false, groupPanelVisible = false;
  phone_number_t phoneStatusNumber{}, confUserNumber{}, groupUserNumber{};
  bool callPanelVisible = false, callPanelEnded = false, phonePanelFixed = false;

  // Raised by the steps for the window: the operator's state changed, the status panel has new texts.
  std::function<void()> operatorStateChanged;
  std::function<void(const PhonePanel&)> phonePanelChanged;
  std::function<void()> hideCallPanel, hidePhonePanel;
  // Every second while the operator's telephone stays unreachable (forwarding's button and dialog let go).
  std::function<void()> operatorUnreachable;

  // The operator's call commands: each sends what the call control decides.
  CallStart StartCall(int node, const CallControls& c);
  void StopCall() { sendFrames(console::StopCall(s)); }
  void HoldCall() { sendFrames(console::HoldCall(s)); }
  void BreakConnection() { sendFrames(console::BreakConnection(s, phoneStatusNumber)); }
  void sendFrames(const std::vector<ConsoleFrameOut>& frames);

  // The timer's later steps and the handlers of the gateway's call, hold-queue and event frames (the call
  // control's). Each runs where the timer or the dispatch places it once it is given; unset, the step is skipped
  // and the frame, accepted and read, goes no further.
  std::function<void()> holdQueueStep;      // every 5 ticks
  std::function<void()> supervisionSteps;   // every tick after the command supervision, before the frame is taken
  std::function<void(const phone_number_t& about, const CallReply&)> onCallEvent;
  std::function<void(const HoldQueueReport&)> onHoldQueueReport;
  std::function<void(const phone_number_t& member, const MemberHoldNotice&)> onMemberHoldNotice;
  std::function<void(const EventReport&)> onEventReport;

  // Message boxes and dialogs a step raises: held until the step is over, so the timer body never nests.
  void raise(std::function<void()> box);

  bool ready() const;
  void Timer1Timer();
  // The timer at rest. How many coming ticks until the first one with work (1: the very next): a range's or the
  // operator's poll, the one-second step, or, whenever a frame waits, a call, conference or group call, a
  // command under supervision, an incoming call or a hold queue is about, every tick. The ticks before it are
  // taken in bulk by skipTicks (at most restTicks() - 1 of them: none that has work is ever skipped).
  std::uint32_t restTicks() const;
  // The ticks that went by at rest counted in bulk (at most the rest as it stood before a frame came: a frame
  // that came during them was not there yet on them).
  void skipTicks(std::uint32_t n);
  // Every tick the timer body ran or skipTicks counted since the engine was made.
  std::uint64_t ticksCounted() const { return m_ticksCounted; }
  // A frame waits for the next tick; unset, the timer never rests.
  std::function<bool()> framePending;
  // No hold queue to fetch or show (the hold-queue step has nothing to do); unset with a hold-queue step, the
  // step's ticks keep the timer from resting.
  std::function<bool()> holdQueueQuiet;
  void Timer2Timer();
  bool timer1Busy() const { return m_busy; }

  // One frame from the gateway (sender already checked).
  void Dispatch(std::span<const std::uint8_t> frame);
  // The type-0 rule: the operator's frames below the third state byte 2 with sub-codes 1, 2, 3, 4, 7, 9; another
  // number's only the digit-string answer while no conference runs and the outside number is being sent.
  bool AcceptCallEvent(bool aboutOperator, const CallReply& r) const;
  void SendStatusRequest(const phone_number_t& number, std::uint8_t code);
  // The subscriber panel's close delay starts again (the panel was opened for another subscriber).
  void resetPhonePanelTicks() { m_phonePanelTicks = 0; }
  std::uint32_t phonePanelTicks() const { return m_phonePanelTicks; }
  // A multi-call in frames of at most ten numbers: with a kind or a first node, the numbers from the tree from
  // that node on (for a group call its next DS telephones, else each subscriber's number or gateway line),
  // `count` of them at most; else the single number. Without the operator's number nothing is sent and the
  // console's error 1 is raised. The number of frames sent.
  int SendMultiCall(std::uint8_t kind, int count, int firstNode, std::uint8_t lastFlagMode,
                    const phone_number_t& single);
  // The outside number of an external subscriber (after '#' in its text) to its gateway line, with the pauses
  // of its commas (`wait`).
  void SendDialDigits(int node);
  std::function<void(int ms)> wait;
  // The console's error box (the window's ShowConsoleError): code and the sub-code of a given-up command.
  std::function<void(int code, int flag)> consoleError;

  std::uint32_t framesDropped() const { return m_dropped; }

 private:
  void pollHidden();
  void oneSecond();
  void runRaised();
  // restTicks() as though no frame waited.
  std::uint32_t restTicksBeforeFrames() const;

  bool m_busy = false;
  std::uint64_t m_ticksCounted = 0;
  std::vector<std::function<void()>> m_raised;
  std::uint32_t m_hiddenTicks = 0, m_visibleTicks = 0, m_operatorTicks = 0, m_confTicks = 0, m_secondTicks = 0;
  std::uint32_t m_callPanelTicks = 0, m_phonePanelTicks = 0, m_holdQueueTicks = 0;
  std::uint32_t m_dropped = 0;
};

}  // namespace dispatch::console
