// Reading and writing a gateway's configuration: the file-transfer engine's jobs and callbacks (newer
// firmware), the choice of transport, the conversions around both and what the model holds afterwards.
// The engine and its progress window come in through GwEngine, so tests drive the jobs with a fake.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "devices/tdm_gateway/gw_model.h"
#include "devices/tdm_gateway/gw_summary.h"
#include "net/fftp_engine.h"

namespace devices::gw {

inline constexpr std::uint32_t kCommandFile = 11;

// The engine as the transfer uses it (the progress window's engine in the program).
class GwEngine {
 public:
  virtual ~GwEngine() = default;
  // NmFftpSetup: caption, action label, option flag 1 when the CRC pre-check is off.
  virtual void setup(const std::string& caption, const std::string& action, std::uint8_t options) = 0;
  virtual std::int64_t addJob(std::uint32_t id, std::uint32_t size, net::FftpDataCallback cb, void* ctx,
                              std::uint32_t direction) = 0;
  virtual int expectCrc(std::uint32_t id, const std::uint16_t* expected, net::FftpCrcCallback cb, void* ctx) = 0;
  virtual int setJobParams(std::uint32_t id, std::uint32_t retryInterval, std::uint32_t retries) = 0;
  virtual void reinit(std::uint8_t options) = 0;
  // Shows the progress window modally: 1 done, 2 cancelled, 3 failed.
  virtual int run() = 0;
};

// GwEngine over a file-transfer engine record: `init` sets the engine up (the progress window's NmFftpSetup in
// the program; FftpInit when not given), `run` starts it and waits for its end (the window shown modally).
class GwFftpEngine : public GwEngine {
 public:
  using Init = std::function<void(const std::string& caption, const std::string& action, net::fftp_params_t&)>;
  GwFftpEngine(net::fftp_engine_t& engine, const net::Ip4& destination, std::function<int()> run, Init init = {});
  void setup(const std::string& caption, const std::string& action, std::uint8_t options) override;
  std::int64_t addJob(std::uint32_t id, std::uint32_t size, net::FftpDataCallback cb, void* ctx,
                      std::uint32_t direction) override;
  int expectCrc(std::uint32_t id, const std::uint16_t* expected, net::FftpCrcCallback cb, void* ctx) override;
  int setJobParams(std::uint32_t id, std::uint32_t retryInterval, std::uint32_t retries) override;
  void reinit(std::uint8_t options) override;
  int run() override { return m_run(); }

 private:
  net::fftp_params_t params(std::uint8_t options) const;
  net::fftp_engine_t& m_engine;
  net::Ip4 m_destination;
  std::function<int()> m_run;
  Init m_init;
};

// What a transfer needs of the editor and the state window around it.
struct GwTransferHost {
  std::function<void()> stopPoll;
  std::function<void()> startPoll;
  std::function<bool()> askApply;                                          // true: "Применить"
  std::function<void(const std::string& text, const std::string& caption)> showError;
  std::function<GwLocalTime()> now;                                        // gwNow unless given
};

// The transfer's state kept by the editor between operations.
struct GwTransferState {
  bool precheck = true;                 // "Ускоренно считать/записать"
  std::array<bool, 7> unchanged{};      // by file number, from the last pre-check
  std::array<std::uint16_t, 7> localCrc{};
  int applyAsked = 0;                   // questions asked in this write
  bool applyConfirmed = false;
  std::uint16_t unchangedMask() const;
};

enum class GwTransferResult { Done = 1, Cancelled = 2, Failed = 3, Refused = 4 };

// Through the engine. A read that ends otherwise than done puts back the model held before it; a write leaves
// the model as the device holds it (converted back) in every outcome.
GwTransferResult gwEngineRead(GwModel& model, std::uint16_t deviceType, GwTransferState& st, GwEngine& engine,
                              const GwTransferHost& host);
GwTransferResult gwEngineWrite(GwModel& model, std::uint16_t deviceType, GwTransferState& st, GwEngine& engine,
                               const GwTransferHost& host);

// The transport a device uses: the block protocol for a ХН-45 at version 258 and below.
bool gwUsesBlockProtocol(std::uint16_t deviceType, std::uint16_t version);

}  // namespace devices::gw
