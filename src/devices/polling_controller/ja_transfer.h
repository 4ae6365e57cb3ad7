// The profile's and the dispatcher image's transfers to and from the polling controller (service port
// 0x2C01): one request at a time in acknowledged chunks, a 100 ms tick that sends, resends after 10 ticks and
// gives up at the 61st time-out. The reply handlers only change the state; the sends happen in the tick.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devices/polling_controller/ja_profile.h"
#include "dispatch/JaDispatcherSet.h"

namespace devices::ja {

inline constexpr std::uint16_t kJaServicePort = 0x2C01;
inline constexpr int kJaResendTicks = 10, kJaGiveUpTimeouts = 61;

enum JaResult : int { kJaRunning = 0, kJaDone = 1, kJaClosed = 2, kJaNoAnswer = 3, kJaNothingStored = 16,
                      kJaReadFailure = 32 };

using JaSend = std::function<void(const std::vector<std::uint8_t>&)>;

// The first 8 bytes of a host name, NUL-padded.
std::array<std::uint8_t, 8> jaHostNameBytes(const std::string& host);

// Common wait-and-resend part of both machines.
class JaChunkMachine {
 public:
  explicit JaChunkMachine(JaSend send) : m_send(std::move(send)) {}
  int result() const { return m_result; }
  bool running() const { return m_result == kJaRunning; }
  int total() const { return m_total; }
  int done() const { return m_done; }
  int gauge() const { return m_total > 0 ? m_done * 16 / m_total : 0; }  // of 16
  int state() const { return m_state; }
  // The user closed the window: result 2.
  void close() {
    if (running()) m_result = kJaClosed;
  }

 protected:
  void sendRequest(std::vector<std::uint8_t> q, int waitState);
  // A waiting state's tick; false once the machine gave up.
  bool waitTick();
  void finish(int result) { m_result = result; }

  JaSend m_send;
  std::vector<std::uint8_t> m_last;
  int m_state = 0, m_result = kJaRunning;
  int m_ticks = 0, m_resends = 0, m_total = 0, m_done = 0;
};

// TtuneJA_PutConf: the write.
class JaPutConf : public JaChunkMachine {
 public:
  // The steps of the write: each request, then its wait for the answer; the profile from kPutHeader, the
  // dispatcher image from kPutDsHeader.
  enum Step : int {
    kPutHeader = 0,
    kPutHeaderWait = 1,
    kPutPoints = 2,
    kPutPointsWait = 3,
    kPutBlocks = 4,
    kPutBlocksWait = 5,
    kPutHost = 6,
    kPutHostWait = 7,
    kPutDone = 8,
    kPutDsHeader = 10,
    kPutDsHeaderWait = 11,
    kPutDsGroups = 12,
    kPutDsGroupsWait = 13,
    kPutDsSubscribers = 14,
    kPutDsSubscribersWait = 15,
    kPutDsBuffer = 16,
    kPutDsBufferWait = 17,
    kPutDsApply = 18,
    kPutDsApplyWait = 19,
    kPutDsDone = 20,
  };
  using JaChunkMachine::JaChunkMachine;
  void startProfile(const PolledBlockProfile& p, const std::string& hostName);
  void startDispatcher(const dispatch::JaDispatcherSet& set);
  void tick();
  void handleReply(std::span<const std::uint8_t> payload);

 private:
  void nextChunk(int waitState, int doneState, int items, int perChunk, std::uint8_t code,
                 const std::function<void(std::vector<std::uint8_t>&, int, int)>& fill);
  std::vector<Record> m_points, m_blocks;
  std::vector<std::uint8_t> m_sizes;
  int m_groups = 0;
  std::array<std::uint8_t, 8> m_host{};
  dispatch::JaDispatcherSet m_set;
  int m_offset = 0, m_count = 0;
};

// TtuneJA_GetConf: the read into the profile's read tables or into a dispatcher image.
class JaGetConf : public JaChunkMachine {
 public:
  // The steps of the read, as of the write; the ends say what the controller held.
  enum Step : int {
    kGetHeader = 0,
    kGetHeaderWait = 1,
    kGetPoints = 2,
    kGetPointsWait = 3,
    kGetBlocks = 4,
    kGetBlocksWait = 5,
    kGetDone = 6,
    kGetNothingStored = 7,
    kGetFailed = 8,
    kGetDsHeader = 10,
    kGetDsHeaderWait = 11,
    kGetDsGroups = 12,
    kGetDsGroupsWait = 13,
    kGetDsSubscribers = 14,
    kGetDsSubscribersWait = 15,
    kGetDsDone = 16,
    kGetDsNothingStored = 21,
    kGetDsFailed = 22,
  };
  using JaChunkMachine::JaChunkMachine;
  void startProfile(PolledBlockProfile& p);
  void startDispatcher(dispatch::JaDispatcherSet& set);
  void tick();
  void handleReply(std::span<const std::uint8_t> payload);

 private:
  void begin(PolledBlockProfile* p, dispatch::JaDispatcherSet* set, int state);
  void profileReply(std::span<const std::uint8_t> r);
  void dispatcherReply(std::span<const std::uint8_t> r);
  PolledBlockProfile* m_profile = nullptr;
  dispatch::JaDispatcherSet* m_set = nullptr;
  int m_received = 0, m_offset = 0;
  int m_points = 0, m_blocks = 0, m_groups = 0, m_subscribers = 0;
};

// Why a profile write is refused before anything is sent (UTF-8 texts of the error box), or empty.
std::string jaWriteRefusal(const PolledBlockProfile& p);

// Installs the dispatcher's transfer pair: each makes a machine on `send`, starts it in dispatcher mode on the
// image and hands it to `runWrite`/`runRead`, which drive it until it ends (the tuning window shows it modally
// and feeds it the replies); the pair answers the machine's result.
void installJaDispatcherTransferHooks(JaSend send, std::function<void(JaPutConf&)> runWrite,
                                      std::function<void(JaGetConf&)> runRead);

}  // namespace devices::ja
