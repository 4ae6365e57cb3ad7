// Gateway configuration read and write through the file-transfer engine.
#include "devices/tdm_gateway/gw_engine_transfer.h"

#include <algorithm>
#include <cstring>

#include "common/crc16.h"

namespace devices::gw {

namespace {

const char* const kGwNoAnswer = " Устройство не отвечает ! ";
const char* const kGwWriteError = " Ошибка записи конфигурации ! ";
const char* const kGwErrorCaption = "Ошибка";

// Lives on the stack of gwEngineRead or gwEngineWrite and is handed to the callbacks as a raw
// pointer, so it has to outlast engine.run(). The callbacks use wire, st and host without null
// checks. refused carries the device's verdict out of gwSummaryJob, whose return value is 0
// whether the device accepted or not.
struct GwJobContext {
  GwWire* wire = nullptr;
  GwTransferState* st = nullptr;
  const GwTransferHost* host = nullptr;
  bool refused = false;
};

std::uint32_t gwStoreBlock(void* ctx, std::uint32_t, std::uint32_t id, std::uint32_t offset, std::uint8_t* data,
                           std::uint32_t length) {
  auto* c = static_cast<GwJobContext*>(ctx);
  auto img = c->wire->file(int(id));
  if (offset >= img.size()) return 0;
  // A zero length clears the image from offset to its end, so no bytes of the old model survive
  // behind shorter data: with a 100-byte image and offset 60, bytes 60 to 99 become 0.
  if (length == 0) {
    std::fill(img.begin() + offset, img.end(), std::uint8_t(0));
    return 0;
  }
  // Clips a block that runs over the end: offset 90 and length 32 in a 100-byte image store 10
  // bytes. The subtraction cannot wrap because offset is already known to be below the size.
  const std::uint32_t n = std::min<std::uint32_t>(length, std::uint32_t(img.size() - offset));
  std::memcpy(img.data() + offset, data, n);
  return n;
}

std::uint32_t gwFetchBlock(void* ctx, std::uint32_t, std::uint32_t id, std::uint32_t offset, std::uint8_t* buffer,
                           std::uint32_t maximum) {
  auto* c = static_cast<GwJobContext*>(ctx);
  // An empty buffer gives 0xFFFFFFFF, which keeps it distinct from the 0 that means there is
  // nothing left at this offset. It is tested first, so it wins even past the end.
  if (maximum == 0) return std::uint32_t(-1);
  const auto img = c->wire->file(int(id));
  if (offset >= img.size()) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(maximum, std::uint32_t(img.size() - offset));
  std::memcpy(buffer, img.data() + offset, n);
  return n;
}

// Records in st->unchanged which files the device already holds; gwSummaryJob later turns these
// flags into the summary's mask. File 1 is registered without an expected CRC, so its comparison
// is made here against localCrc[1], and only file 1 can return 1. For files 2 to 5 the engine's
// own match is noted and 0 is returned.
std::uint32_t gwMatchFile(void* ctx, std::uint32_t, std::uint32_t id, std::uint16_t deviceCrc, std::uint32_t match) {
  auto* c = static_cast<GwJobContext*>(ctx);
  if (id == 1) {
    c->st->unchanged[1] = c->st->localCrc[1] == deviceCrc;
    return c->st->unchanged[1] ? 1 : 0;
  }
  if (id >= 2 && id <= 5) c->st->unchanged[id] = match != 0;
  return 0;
}

// Serves both halves of the command job: the read direction checks the device's answer, the other
// one supplies the summary as a single block at offset 0.
std::uint32_t gwSummaryJob(void* ctx, std::uint32_t direction, std::uint32_t, std::uint32_t offset,
                           std::uint8_t* buffer, std::uint32_t size) {
  auto* c = static_cast<GwJobContext*>(ctx);
  if (direction == net::kFftpRead) {
    // The device's answer: 1 when it took the configuration.
    if (size == 0 || buffer[0] != 1) {
      c->refused = true;
      if (c->host->showError) c->host->showError(kGwWriteError, kGwErrorCaption);
    }
    return 0;
  }
  if (offset != 0) return 0;
  // The operator is asked on the first request only; a repeated request reuses the stored answer.
  // Without an askApply handler the answer is no, and no summary is supplied.
  if (c->st->applyAsked++ == 0) c->st->applyConfirmed = c->host->askApply && c->host->askApply();
  if (!c->st->applyConfirmed || size < 2 + kSummarySize) return 0;
  buffer[0] = 1;
  buffer[1] = 'P';
  // Built at the moment of the request, not before the run, so the mask includes the flags
  // gwMatchFile has set during this run.
  const auto s = gwBuildSummary(*c->wire, c->host->now ? c->host->now() : gwNow(), c->st->unchangedMask());
  std::memcpy(buffer + 2, s.data(), s.size());
  return std::uint32_t(2 + kSummarySize);
}

// File order of both directions, with the size a job announces (file 2's read announces none).
struct GwJobPlan {
  int file;
  // Flag that must be set for the device type to have this file; null means that every type has
  // it.
  bool GwFeatures::*feature;
};
// A type with only e1 set gets files 1, 4, 5 and 6, in that order.
constexpr GwJobPlan kGwJobOrder[] = {{2, &GwFeatures::eth}, {3, &GwFeatures::sw}, {1, &GwFeatures::e1},
                                     {4, &GwFeatures::e1},  {5, &GwFeatures::e1}, {6, nullptr}};
// File 6 is absent, so its CRC is never compared and it has no unchanged flag. localCrc is indexed
// by file number, so this order does not affect where a CRC is stored.
constexpr int kGwCrcOrder[] = {1, 4, 5, 2, 3};

bool gwHasFile(const GwFeatures& f, int file) {
  for (const auto& p : kGwJobOrder)
    if (p.file == file) return p.feature == nullptr || f.*(p.feature);
  return false;
}

}  // namespace

std::uint16_t GwTransferState::unchangedMask() const {
  std::uint16_t m = 0;
  if (unchanged[1]) m |= kUnchangedFile1;
  if (unchanged[5]) m |= kUnchangedFile5;
  if (unchanged[4]) m |= kUnchangedFile4;
  if (unchanged[2]) m |= kUnchangedFile2;
  if (unchanged[3]) m |= kUnchangedFile3;
  return m;
}

GwFftpEngine::GwFftpEngine(net::fftp_engine_t& engine, const net::Ip4& destination, std::function<int()> run,
                           Init init)
    : m_engine(engine), m_destination(destination), m_run(std::move(run)), m_init(std::move(init)) {}

net::fftp_params_t GwFftpEngine::params(std::uint8_t options) const {
  net::fftp_params_t p;
  p.destination = m_destination;
  p.flags = options;
  return p;
}

// A supplied m_init replaces FftpInit entirely and is the only path that receives the caption and
// action; the default path drops them.
void GwFftpEngine::setup(const std::string& caption, const std::string& action, std::uint8_t options) {
  net::fftp_params_t p = params(options);
  if (m_init) m_init(caption, action, p);
  else net::FftpInit(m_engine, p);
}

std::int64_t GwFftpEngine::addJob(std::uint32_t id, std::uint32_t size, net::FftpDataCallback cb, void* ctx,
                                  std::uint32_t direction) {
  return net::FftpAddJob(m_engine, id, nullptr, size, cb, ctx, direction);
}

int GwFftpEngine::expectCrc(std::uint32_t id, const std::uint16_t* expected, net::FftpCrcCallback cb, void* ctx) {
  return net::FftpExpectCrc(m_engine, id, expected, cb, ctx);
}

int GwFftpEngine::setJobParams(std::uint32_t id, std::uint32_t retryInterval, std::uint32_t retries) {
  net::fftp_params_t p;
  p.timeout = retryInterval;
  p.retries = retries;
  return net::FftpSetJobParams(m_engine, id, &p);
}

// Goes straight to the engine with the same destination and new options; m_init is not called
// again.
void GwFftpEngine::reinit(std::uint8_t options) { net::FftpReinit(m_engine, params(options)); }

bool gwUsesBlockProtocol(std::uint16_t deviceType, std::uint16_t version) {
  // Both conditions must hold: kTypeHN45 at version 258 qualifies, at 259 it does not, and other
  // types never do.
  return deviceType == kTypeHN45 && version <= 258;
}

GwTransferResult gwEngineRead(GwModel& model, std::uint16_t deviceType, GwTransferState& st, GwEngine& engine,
                              const GwTransferHost& host) {
  const GwModel held = model;
  const GwFeatures feat = gwFeaturesForType(deviceType);
  if (host.stopPoll) host.stopPoll();
  // Starting from the model's own image means that a file not delivered by the run keeps the
  // operator's values when the wire is converted back.
  GwWire wire = gwToWire(model, deviceType);
  GwJobContext ctx{&wire, &st, &host};
  const std::uint8_t options = st.precheck ? 0 : 1;
  engine.setup("Чтение конфигурации", "Производится чтение конфигурации: ", options);
  for (const auto& p : kGwJobOrder) {
    if (!gwHasFile(feat, p.file)) continue;
    const std::uint32_t size = p.file == 2 ? 0 : std::uint32_t(gwFileSize(p.file));
    engine.addJob(std::uint32_t(p.file), size, gwStoreBlock, &ctx, net::kFftpRead);
  }
  if (st.precheck) {
    for (int f : kGwCrcOrder) {
      if (!gwHasFile(feat, f)) continue;
      st.localCrc[f] = gwImageCrc(wire, f);
      // The engine gets the address of the CRC, so st has to stay alive until run() returns.
      engine.expectCrc(std::uint32_t(f), &st.localCrc[f], nullptr, nullptr);
    }
  }
  // 1 is success and 2 a cancel, which is not reported as an error; any other value counts as no
  // answer.
  const int r = engine.run();
  if (r == 1) {
    model = gwFromWire(wire);
  } else {
    // Neither defaults nor cleared links over what the operator held: the model goes back as it was.
    model = held;
    if (r != 2 && host.showError) host.showError(kGwNoAnswer, kGwErrorCaption);
  }
  if (host.startPoll) host.startPoll();
  return r == 1 ? GwTransferResult::Done : (r == 2 ? GwTransferResult::Cancelled : GwTransferResult::Failed);
}

GwTransferResult gwEngineWrite(GwModel& model, std::uint16_t deviceType, GwTransferState& st, GwEngine& engine,
                               const GwTransferHost& host) {
  const GwFeatures feat = gwFeaturesForType(deviceType);
  // st can be reused between transfers. A count left from an earlier write would skip the question
  // and apply the old answer.
  st.applyAsked = 0;
  st.applyConfirmed = false;
  GwWire wire = gwToWire(model, deviceType);
  if (host.stopPoll) host.stopPoll();
  GwJobContext ctx{&wire, &st, &host};
  const std::uint8_t options = st.precheck ? 0 : 1;
  engine.setup("Запись конфигурации", "Производится запись конфигурации: ", options);
  for (const auto& p : kGwJobOrder) {
    if (!gwHasFile(feat, p.file)) continue;
    engine.addJob(std::uint32_t(p.file), std::uint32_t(gwFileSize(p.file)), gwFetchBlock, &ctx, net::kFftpWrite);
  }
  if (st.precheck) {
    for (int f : kGwCrcOrder) {
      if (!gwHasFile(feat, f)) continue;
      st.localCrc[f] = gwImageCrc(wire, f);
      engine.expectCrc(std::uint32_t(f), f == 1 ? nullptr : &st.localCrc[f], gwMatchFile, &ctx);
    }
  } else {
    // Every file is sent: none of them counts as unchanged.
    st.unchanged.fill(false);
  }
  engine.reinit(options);
  engine.addJob(kCommandFile, 0, gwSummaryJob, &ctx, net::kFftpWriteReadBack);
  engine.setJobParams(kCommandFile, 10, 3);
  const int r = engine.run();
  if (r != 1 && r != 2 && host.showError) host.showError(kGwNoAnswer, kGwErrorCaption);
  if (host.startPoll) host.startPoll();
  // Unlike a read, the model is rebuilt from the wire whatever the outcome, cancel and failure
  // included.
  model = gwFromWire(wire);
  if (r == 2) return GwTransferResult::Cancelled;
  if (r != 1) return GwTransferResult::Failed;
  // gwSummaryJob has already shown the write error, so none is shown here.
  if (ctx.refused) return GwTransferResult::Refused;
  // The run itself can succeed while the operator declines to apply; that is reported as
  // Cancelled, not Done.
  if (!st.applyConfirmed) return GwTransferResult::Cancelled;
  return GwTransferResult::Done;
}

}  // namespace devices::gw
