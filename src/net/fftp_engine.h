// The file transfer engine: whole files moved between the program and one device over UDP (15430 by default),
// block by block, with time-outs, resends, an optional CRC-16 comparison and several files in flight. The engine
// record belongs to the window that uses it; everything runs on that window's thread, driven by the engine's
// 200 ms timer and by the replies the window hands to FftpReceive. The timer, the clock, the sending and the
// registration with the packet routing come through FftpServices, so tests run it on a fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/ConnectionRecord.h"
#include "net/fftp_codec.h"

namespace net {

struct fftp_engine_t;

// The engine's timer: made disabled, calls its tick on the owner's thread while enabled.
class FftpTimer {
 public:
  virtual ~FftpTimer() = default;
  virtual void setEnabled(bool on) = 0;
};

class FftpServices {
 public:
  virtual ~FftpServices() = default;
  virtual std::unique_ptr<FftpTimer> createTimer(unsigned intervalMs, std::function<void()> tick) = 0;
  // Whole seconds of a monotonic clock: a step of the wall clock neither fires nor stalls a time-out.
  virtual std::uint32_t nowSeconds() = 0;
  // SendToNode unless replaced.
  virtual void send(const Ip4& destination, std::uint16_t port, std::span<const std::uint8_t> datagram);
  // The packet routing's forward list (one list at a time): 0, or -1 when another is registered.
  virtual int registerForward(fftp_engine_t& engine);
  virtual int unregisterForward(fftp_engine_t& engine);
};
// The services an engine without its own uses; the application installs its own at start-up. The
// built-in default has a steady clock and sends with SendToNode, but no timer (FftpStart then fails).
void FftpSetDefaultServices(FftpServices* services);
FftpServices& FftpDefaultServices();

using FftpDataCallback = std::uint32_t (*)(void* context, std::uint32_t direction, std::uint32_t id,
                                           std::uint32_t offset, std::uint8_t* buffer, std::uint32_t size);
using FftpCrcCallback = std::uint32_t (*)(void* context, std::uint32_t one, std::uint32_t id,
                                          std::uint16_t deviceCrc, std::uint32_t match);
using FftpLogCallback = void (*)(void* context, const char* text);

enum FftpDirection : std::uint32_t { kFftpRead = 0, kFftpWrite = 1, kFftpWriteReadBack = 2 };
enum FftpJobState : std::uint32_t { kJobIdle = 0, kJobReady = 1, kJobSent = 2, kJobClosing = 3, kJobFinished = 4 };
enum FftpResult : std::uint32_t { kFftpRunning = 0, kFftpDone = 1, kFftpFailed = 2 };

struct fftp_job_t {
  std::uint32_t state = kJobIdle;
  std::uint32_t id = 0;
  std::int32_t file_id = -1;
  std::uint32_t direction = kFftpRead;
  std::string name;
  bool named = false;
  std::uint8_t flags = 0;
  FftpDataCallback data_cb = nullptr;
  void* data_ctx = nullptr;
  std::uint32_t length = 0;
  std::uint16_t expected_crc = 0;
  FftpCrcCallback crc_cb = nullptr;
  void* crc_ctx = nullptr;
  std::uint32_t timeout = 0;
  std::uint32_t retries = 0;
  std::uint8_t block_size = 0;
  std::uint32_t group = 0;
  std::uint32_t op = 0;
  std::uint32_t last_send = 0;
  std::uint32_t retry_count = 0;
  std::uint32_t offset = 0;
  std::uint8_t session = 0;
  std::uint16_t asked = 0;  // the size the last read request asked for (bounds a zero block)
};

// The node the packet routing keeps for the engine: packets of `port` from the owner's device address go into
// the owner's ring. `owner` is the owner window as the routing knows it (its packet sink).
struct fftp_forward_node_t {
  fftp_forward_node_t* next = nullptr;
  void* owner = nullptr;
  std::uint16_t port = 0;
};

struct fftp_params_t {
  Ip4 destination{};
  std::uint16_t port = 0;    // 0: 15430
  void* owner = nullptr;
  std::uint32_t timeout = 0;  // seconds; 0: 4
  std::uint32_t retries = 0;  // 0: 5
  std::uint8_t block_size = 0;  // 0: 96 (11 .. 243)
  std::uint32_t flows = 0;    // 0: 2
  std::uint8_t flags = 0;     // taken as given
};

struct fftp_engine_t {
  std::unique_ptr<FftpTimer> timer;
  std::vector<std::unique_ptr<fftp_job_t>> jobs;  // in the order they were added
  std::uint8_t block_size = 0;
  std::uint32_t group = 0;
  std::uint8_t flags = 0;
  std::uint32_t timeout = 0;
  std::uint32_t retries = 0;
  std::uint32_t flows = 0;
  fftp_forward_node_t node;
  Ip4 destination{};
  std::uint32_t result = kFftpRunning;
  std::uint32_t total_bytes = 0;
  std::uint32_t done_bytes = 0;
  std::uint32_t resends = 0;
  std::uint32_t dropped = 0;  // replies that no job took
  bool failing = false;       // a job met a fault that ends the transfer at the next pass
  FftpLogCallback log_cb = nullptr;
  void* log_ctx = nullptr;
  FftpServices* services = nullptr;  // null: FftpDefaultServices()
  bool registered = false;
};

int FftpInit(fftp_engine_t& e, const fftp_params_t& params);
void FftpApplyDefaults(fftp_engine_t& e, const fftp_params_t& params);
void FftpReinit(fftp_engine_t& e, const fftp_params_t& params);
// The id, or -1 when the job is refused (a file longer than the 24-bit offset reaches, a name longer than a
// request carries, or no memory): nothing is added then.
std::int64_t FftpAddJob(fftp_engine_t& e, std::uint32_t id, const char* name, std::uint32_t length,
                        FftpDataCallback cb, void* ctx, std::uint32_t direction);
int FftpSetJobParams(fftp_engine_t& e, std::uint32_t id, const fftp_params_t* params);
int FftpExpectCrc(fftp_engine_t& e, std::uint32_t id, const std::uint16_t* expected, FftpCrcCallback cb,
                  void* ctx);
void FftpFreeJobs(fftp_engine_t& e);
int FftpStart(fftp_engine_t& e);
void FftpStop(fftp_engine_t& e);
int FftpReceive(fftp_engine_t& e, const std::uint8_t* data, std::size_t length, std::uint16_t port,
                const std::uint8_t* source);
void FftpTick(fftp_engine_t& e);
bool FftpAllFinished(const fftp_engine_t& e);
bool FftpOpenJobs(fftp_engine_t& e);

}  // namespace net
