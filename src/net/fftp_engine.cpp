// The file transfer engine: job list, groups and flows, the send pass, the tick and the reply handling.
#include "net/fftp_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/ByteReader.h"
#include "net/send_to_node.h"

namespace net {

namespace {

// Drives file transfers as a list of jobs that move from idle through ready and sent to finished.
// FftpStart opens the first group and a timer runs FftpTick, whose pass sends requests and repeats
// overdue ones; FftpReceive matches a reply to a waiting job, advances it and ticks again at once.
// A named job first asks for a file id, then returns to idle and starts its real operation. Groups
// run one after another, with the flow count limiting how many jobs are open together. When all
// jobs finish or one fails, FftpStop frees the list; result and counters stay in the engine.
std::atomic<fftp_engine_t*> g_forwardSlot{nullptr};

class BuiltInServices final : public FftpServices {
 public:
  std::unique_ptr<FftpTimer> createTimer(unsigned, std::function<void()>) override { return nullptr; }
  std::uint32_t nowSeconds() override {
    using namespace std::chrono;
    return std::uint32_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
  }
};

BuiltInServices g_builtIn;
std::atomic<FftpServices*> g_default{nullptr};

FftpServices& services(fftp_engine_t& e) { return e.services ? *e.services : FftpDefaultServices(); }

void log(fftp_engine_t& e, const char* text) {
  if (e.log_cb) e.log_cb(e.log_ctx, text);
}
template <class... A>
void logf(fftp_engine_t& e, const char* fmt, A... a) {
  if (!e.log_cb) return;
  char buf[320];
  std::snprintf(buf, sizeof buf, fmt, a...);
  e.log_cb(e.log_ctx, buf);
}

fftp_job_t* findJob(fftp_engine_t& e, std::uint32_t id) {
  for (auto& j : e.jobs)
    if (j->id == id) return j.get();
  return nullptr;
}

std::uint32_t opOf(std::uint32_t direction) {
  return direction == kFftpRead ? kFftpOpRead : direction == kFftpWrite ? kFftpOpWrite : kFftpOpWriteReadBack;
}

bool groupUnfinished(const fftp_engine_t& e) {
  for (const auto& j : e.jobs)
    if (j->group == e.group && j->state != kJobFinished) return true;
  return false;
}

// A finished job lets the next ones of its group start; an empty group hands on to the next group.
void finishJob(fftp_engine_t& e, fftp_job_t& j) {
  j.state = kJobFinished;
  // False means no job of this group is open or could be opened, so the next group starts at once.
  if (!FftpOpenJobs(e)) {
    ++e.group;
    FftpOpenJobs(e);
  }
}

// Finished at once (a named read still sends its closing request first).
void endRead(fftp_engine_t& e, fftp_job_t& j, bool last) {
  if (last && !j.named) finishJob(e, j);
  else j.state = kJobClosing;
}

// One request of a job; false when the job's retries ran out (the pass fails).
enum class SendOutcome { Sent, Left, Failed };

SendOutcome sendJob(fftp_engine_t& e, fftp_job_t& j, std::uint32_t now) {
  if (j.state == kJobSent) {
    // Unsigned subtraction stays right when the seconds counter wraps: sent at 0xFFFFFFFF and now
    // 3 gives 4.
    if (now - j.last_send < j.timeout) return SendOutcome::Left;
    ++j.retry_count;
    // With 5 retries and a timeout of 4, a request sent at second 10 is repeated at the earliest
    // at 14, 18, 22, 26 and 30; the sixth expiry, at 34, fails the whole transfer.
    if (j.retry_count > j.retries) {
      j.last_send = 0;
      j.retry_count = 0;
      return SendOutcome::Failed;
    }
    j.last_send = now;
    ++e.resends;
    log(e, "");
    logf(e, "retry %u", j.id);
    log(e, "");
  } else {
    j.last_send = now;
    j.retry_count = 0;
  }
  // Zeroed so that the reserved bytes of a first write block go out as zeros. The largest requests
  // are 255 bytes: 12 + 242 + 1 for a name, 22 + 233 for a first block.
  std::uint8_t buf[kFftpMaxDatagram + 8] = {};
  FftpHeader h;
  h.op = std::uint8_t(j.op);
  h.flags = j.flags;
  h.fileId = std::uint8_t(j.file_id);
  h.session = j.session;
  h.offset = j.offset;
  std::size_t len = kFftpHeaderSize;
  bool lowFirst = false;
  if (j.op == kFftpOpFileId) {
    h.fileId = j.direction == kFftpRead ? 0 : 1;
    h.size = std::uint16_t(j.name.size() + 1);
    lowFirst = true;
    std::memcpy(buf + kFftpHeaderSize, j.name.data(), j.name.size());
    buf[kFftpHeaderSize + j.name.size()] = 0;
    len += j.name.size() + 1;
  } else if (j.direction == kFftpRead) {
    // The first reply carries 10 extra bytes, so less is asked for: 86 with a block size of 96.
    // The minimum block of 11 still leaves 1, which matters because size 0 means closing.
    h.size = j.state == kJobClosing ? 0 : std::uint16_t(j.offset == 0 ? j.block_size - kFftpFirstExtra : j.block_size);
  } else {
    std::uint8_t* data = buf + kFftpHeaderSize;
    std::uint32_t room = j.block_size;
    if (j.offset == 0) {
      common::storeU32Le(buf + 12, j.length);
      common::storeU16Be(buf + 16, j.expected_crc);
      data = buf + kFftpFirstDataOffset;
      room = j.block_size - std::uint32_t(kFftpFirstExtra);
      len = kFftpFirstDataOffset;
    }
    // A resend rebuilds the request through this call, so the callback must be able to supply the
    // same offset again and must write no more than room bytes. Returning 0 marks the end of the
    // data.
    std::uint32_t n = j.data_cb ? j.data_cb(j.data_ctx, j.direction, j.id, j.offset, data, room) : 0;
    if (n > room) n = room;
    h.size = std::uint16_t(n);
    if (n == 0) h.flags |= kFftpFlagEndOfData;
    len += n;
  }
  j.asked = h.size;
  FftpWriteHeader(buf, h, lowFirst);
  services(e).send(e.destination, e.node.port, std::span<const std::uint8_t>(buf, len));
  j.state = kJobSent;
  logf(e, "  send: id %u, offs %u, size %u", j.id, j.offset, unsigned(h.size));
  // Size 0 requests are sent once and not waited for; finishing overrides the sent state just set.
  if (h.size == 0) finishJob(e, j);  // a read's closing request, a write's end-of-data request
  return SendOutcome::Sent;
}

bool sendPass(fftp_engine_t& e) {
  if (e.failing) return false;
  const std::uint32_t now = services(e).nowSeconds();
  int sent = 0;
  // Jobs are neither added nor removed during a pass: indices stay valid.
  for (std::size_t i = 0; i < e.jobs.size(); ++i) {
    fftp_job_t& j = *e.jobs[i];
    if (j.state != kJobReady && j.state != kJobSent && j.state != kJobClosing) continue;
    const SendOutcome o = sendJob(e, j, now);
    if (o == SendOutcome::Failed) return false;
    if (o == SendOutcome::Sent && ++sent == 4) break;
  }
  return true;
}

// The fault that ends the transfer: the next pass fails.
void fail(fftp_engine_t& e, const char* why) {
  e.failing = true;
  log(e, why);
}

bool takeWriteReply(fftp_engine_t& e, fftp_job_t& j, const FftpReply& r) {
  bool crcOk = false;
  if (j.offset == 0) {
    if (j.flags & kFftpFlagCrc) {
      // The device's CRC at offset 0 tells whether it already holds this file. With an expected
      // CRC of 0 the callback's answer decides; otherwise the callback is only informed and the
      // comparison stands.
      bool match = r.crc == j.expected_crc;
      if (j.crc_cb) {
        const std::uint32_t res = j.crc_cb(j.crc_ctx, 1, j.id, r.crc, match ? 1 : 0);
        if (j.expected_crc == 0) match = res != 0;
      }
      if (match) {
        e.done_bytes += j.length;
        // Jumping to the file's end skips the remaining blocks: the next request asks the callback
        // for data at offset length.
        j.offset = j.length;
        crcOk = true;
        logf(e, " CRC OK %u", j.id);
      }
    }
    j.session = r.h.session;
  }
  if (!crcOk) {
    // The device cannot accept more than the request carried.
    const std::uint32_t accepted = std::min<std::uint32_t>(r.h.size, j.asked);
    if (std::uint64_t(j.offset) + accepted > kFftpMaxLength) {
      fail(e, " offset past 24 bits");
      return true;
    }
    // The offset moves by what the device took, so after 40 of 86 bytes the next request starts at
    // byte 40.
    j.offset += accepted;
    e.done_bytes += accepted;
    if (j.direction == kFftpWriteReadBack && !r.data.empty() && j.data_cb) {
      std::vector<std::uint8_t> copy(r.data.begin(), r.data.end());
      j.data_cb(j.data_ctx, kFftpRead, j.id, j.offset, copy.data(), std::uint32_t(copy.size()));
    }
  }
  j.state = kJobReady;
  j.op = j.direction == kFftpWriteReadBack ? kFftpOpWriteReadBack : kFftpOpWrite;
  return true;
}

void takeReadReply(fftp_engine_t& e, fftp_job_t& j, const FftpReply& r) {
  const bool last = (r.h.flags & kFftpReplyLast) != 0;
  if (j.offset == 0) {
    // The length given to FftpAddJob is replaced by the one the device reports, and the total
    // follows: 1000 replaced by 1500 raises it by 500.
    e.total_bytes -= j.length;
    j.length = r.fileLength;
    e.total_bytes += j.length;
    logf(e, " file size: %u", j.length);
    if (j.length > kFftpMaxLength) {
      fail(e, " file longer than 16 MiB");
      return;
    }
    if (j.flags & kFftpFlagCrc) {
      bool match = r.crc == j.expected_crc;
      if (j.crc_cb) {
        const std::uint32_t res = j.crc_cb(j.crc_ctx, 1, j.id, r.crc, match ? 1 : 0);
        if (j.expected_crc == 0) match = res != 0;
      }
      if (match) {
        e.done_bytes += j.length;
        logf(e, " CRC OK %u", j.id);
        endRead(e, j, last);
        return;
      }
    }
  }
  std::uint32_t size = r.h.size;
  if (r.zeroBlock && size > j.asked) size = j.asked;  // a zero block is never larger than what was asked for
  if (std::uint64_t(j.offset) + size > std::uint64_t(kFftpMaxLength) + 1) {
    fail(e, " offset past 24 bits");
    return;
  }
  e.done_bytes += size;
  std::uint32_t taken = 0;
  if (j.data_cb && size) {
    // The callback gets a buffer of its own: the zero bytes of a zero block, or a copy of the reply's data.
    std::vector<std::uint8_t> block(size, 0);
    if (!r.zeroBlock) std::copy_n(r.data.begin(), size, block.begin());
    taken = j.data_cb(j.data_ctx, kFftpRead, j.id, j.offset, block.data(), size);
    if (taken > size) taken = size;
  }
  if (last) taken = 0;
  if (taken) {
    // Progress follows what the callback took, not what arrived; taking less makes the next
    // request start at the first untaken byte.
    j.offset += taken;
    j.state = kJobReady;
    j.op = kFftpOpRead;
  }
  // Reaching the length exactly is not the end. A 100-byte file in blocks of 96 is read as 86 and
  // 14, and unless the second reply was marked last, another request goes out at offset 100; an
  // empty reply then ends the read.
  if (taken == 0 || (j.length != 0 && j.offset > j.length)) endRead(e, j, last);
}

}  // namespace

void FftpServices::send(const Ip4& destination, std::uint16_t port, std::span<const std::uint8_t> datagram) {
  SendToNode(destination, port, datagram.data(), std::uint16_t(datagram.size()));
}

// One slot serves the whole process: it is taken only when empty, so a second engine gets -1 until
// the first lets go.
int FftpServices::registerForward(fftp_engine_t& engine) {
  fftp_engine_t* expected = nullptr;
  return g_forwardSlot.compare_exchange_strong(expected, &engine) ? 0 : -1;
}

int FftpServices::unregisterForward(fftp_engine_t& engine) {
  fftp_engine_t* expected = &engine;
  return g_forwardSlot.compare_exchange_strong(expected, nullptr) ? 0 : -1;
}

void FftpSetDefaultServices(FftpServices* s) { g_default.store(s); }
FftpServices& FftpDefaultServices() {
  FftpServices* s = g_default.load();
  return s ? *s : g_builtIn;
}

void FftpApplyDefaults(fftp_engine_t& e, const fftp_params_t& p) {
  e.timeout = p.timeout ? p.timeout : 4;
  e.retries = p.retries ? p.retries : 5;
  std::uint8_t b = p.block_size ? p.block_size : 96;
  if (b < kFftpMinBlock) b = kFftpMinBlock;
  if (b > kFftpMaxBlock) b = kFftpMaxBlock;
  e.block_size = b;
  e.flows = p.flows ? p.flows : 2;
  e.flags = p.flags;
}

int FftpInit(fftp_engine_t& e, const fftp_params_t& p) {
  e.destination = p.destination;
  e.node.port = p.port ? p.port : kFftpPort;
  e.node.owner = p.owner;
  e.total_bytes = 0;
  e.done_bytes = 0;
  e.resends = 0;
  e.dropped = 0;
  FftpApplyDefaults(e, p);
  return 0;
}

void FftpReinit(fftp_engine_t& e, const fftp_params_t& p) {
  // Jobs added from now on form a new group with the new parameters; those already queued keep the
  // values copied when they were added.
  ++e.group;
  FftpApplyDefaults(e, p);
}

std::int64_t FftpAddJob(fftp_engine_t& e, std::uint32_t id, const char* name, std::uint32_t length,
                        FftpDataCallback cb, void* ctx, std::uint32_t direction) {
  if (length > kFftpMaxLength) return -1;
  if (name && std::strlen(name) > kFftpMaxName) return -1;
  if (direction > kFftpWriteReadBack) return -1;
  std::unique_ptr<fftp_job_t> j(new (std::nothrow) fftp_job_t);
  if (!j) return -1;
  // FftpStart begins at group 0, so the first job of an empty list must be in it, even after
  // FftpReinit raised the number.
  if (e.jobs.empty()) e.group = 0;
  j->id = id;
  if (name) {
    j->name = name;
    j->named = true;
    j->file_id = -1;
  } else {
    j->file_id = std::int32_t(id);
  }
  j->direction = direction;
  j->flags = e.flags;
  j->data_cb = cb;
  j->data_ctx = ctx;
  j->length = length;
  j->timeout = e.timeout;
  j->retries = e.retries;
  j->block_size = e.block_size;
  j->group = e.group;
  try {
    e.jobs.push_back(std::move(j));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  e.total_bytes += length;
  return id;
}

int FftpSetJobParams(fftp_engine_t& e, std::uint32_t id, const fftp_params_t* p) {
  fftp_job_t* j = findJob(e, id);
  if (!j) return -1;
  if (!p) return 0;
  if (p->timeout) j->timeout = p->timeout;
  if (p->retries) j->retries = p->retries;
  if (p->block_size) j->block_size = std::clamp(p->block_size, kFftpMinBlock, kFftpMaxBlock);
  // Flags are replaced even when zero, which drops the CRC flag unless p sets it; call
  // FftpExpectCrc after this, not before.
  j->flags = p->flags;
  return 0;
}

int FftpExpectCrc(fftp_engine_t& e, std::uint32_t id, const std::uint16_t* expected, FftpCrcCallback cb,
                  void* ctx) {
  fftp_job_t* j = findJob(e, id);
  if (!j) return -1;
  if (expected) j->expected_crc = *expected;
  j->flags |= kFftpFlagCrc;
  j->crc_cb = cb;
  j->crc_ctx = ctx;
  return 0;
}

void FftpFreeJobs(fftp_engine_t& e) { e.jobs.clear(); }

bool FftpOpenJobs(fftp_engine_t& e) {
  std::uint32_t active = 0;
  for (auto& jp : e.jobs) {
    fftp_job_t& j = *jp;
    if (j.group != e.group) continue;
    if (j.state == kJobIdle) {
      j.state = kJobReady;
      // An id of -1 means the name is not resolved yet. The job comes back here idle once its
      // file-id reply has arrived, and then takes the other branch.
      if (j.named && j.file_id == -1) {
        j.op = kFftpOpFileId;
        if (e.log_cb) e.log_cb(e.log_ctx, ("reqfid: " + j.name).c_str());
      } else {
        j.op = opOf(j.direction);
        logf(e, "start: %u", j.id);
      }
    }
    // Relies on the state values from ready to closing being contiguous. With 2 flows a third job
    // stays idle until one finishes.
    if (j.state >= kJobReady && j.state <= kJobClosing && ++active >= e.flows) break;
  }
  return active >= 1;
}

bool FftpAllFinished(const fftp_engine_t& e) {
  for (const auto& j : e.jobs)
    if (j->state != kJobFinished) return false;
  return true;
}

int FftpStart(fftp_engine_t& e) {
  e.group = 0;
  if (!e.registered) {
    if (services(e).registerForward(e) != 0) return -1;
    e.registered = true;
  }
  if (e.jobs.empty() || !FftpOpenJobs(e)) return -1;
  e.done_bytes = 0;
  e.resends = 0;
  e.dropped = 0;
  e.result = kFftpRunning;
  e.failing = false;
  // The callback holds a reference, so the engine must not move or die while the timer exists.
  e.timer = services(e).createTimer(200, [&e] { FftpTick(e); });
  if (!e.timer) return -1;
  e.timer->setEnabled(true);
  FftpTick(e);
  return 0;
}

void FftpStop(fftp_engine_t& e) {
  if (e.registered) {
    services(e).unregisterForward(e);  // a mismatch is ignored
    e.registered = false;
  }
  // FftpTick can get here from the timer's own callback, so a timer must tolerate being destroyed
  // while that callback runs.
  e.timer.reset();
  e.jobs.clear();
}

void FftpTick(fftp_engine_t& e) {
  if (!e.timer) return;
  // Switched off during the pass so that a slow one is not entered again; it comes back on only
  // while the transfer is running.
  e.timer->setEnabled(false);
  if (!sendPass(e)) e.result = kFftpFailed;
  else if (FftpAllFinished(e)) e.result = kFftpDone;
  if (e.result == kFftpRunning) e.timer->setEnabled(true);
  else FftpStop(e);
}

int FftpReceive(fftp_engine_t& e, const std::uint8_t* data, std::size_t length, std::uint16_t,
                const std::uint8_t* source) {
  if (!data || !source) return 0;
  const Ip4 src{source[0], source[1], source[2], source[3]};
  if (src != e.destination) return 0;
  const std::span<const std::uint8_t> d(data, length);
  bool handled = false;
  if (length >= kFftpHeaderSize) {
    const std::uint8_t op = d[1];
    if (op == kFftpOpFileId) {
      if (auto r = FftpDecodeFileIdReply(d)) {
        // No early exit: one reply resolves each waiting job with that name.
        for (std::size_t i = 0; i < e.jobs.size(); ++i) {
          fftp_job_t& j = *e.jobs[i];
          if (j.state != kJobSent || j.op != kFftpOpFileId || r->name != j.name) continue;
          logf(e, "    recv fid: id %u, fid %u", j.id, unsigned(r->h.fileId));
          j.file_id = r->h.fileId;
          j.session = r->h.session;
          j.state = kJobIdle;
          FftpOpenJobs(e);
          handled = true;
        }
      }
    } else {
      for (std::size_t i = 0; i < e.jobs.size() && !handled; ++i) {
        fftp_job_t& j = *e.jobs[i];
        if (j.state != kJobSent || j.op != op || j.op == kFftpOpFileId) continue;
        if (d[5] != std::uint8_t(j.file_id)) continue;
        const std::uint32_t offset = std::uint32_t(d[7]) << 16 | std::uint32_t(d[8]) << 8 | d[9];
        logf(e, "    recv: id %u, offs %u, size %u", j.id, j.offset, unsigned(common::loadU16Be(&d[10])));
        if (offset != j.offset) continue;  // compared in full: a job past 24 bits never matches
        auto r = FftpDecodeReply(d, j.direction == kFftpRead ? FftpReplyKind::Read : FftpReplyKind::Write);
        if (!r) break;  // announces more than it carries: dropped
        if (j.direction == kFftpRead) takeReadReply(e, j, *r);
        else takeWriteReply(e, j, *r);
        handled = true;
      }
    }
  }
  if (!handled) ++e.dropped;
  if (!groupUnfinished(e) && !e.jobs.empty()) {
    ++e.group;
    FftpOpenJobs(e);
  }
  // Sends the follow-up request without waiting for the timer. The tick may stop the engine and
  // free the jobs, so no job reference may be used after it; an empty list then makes the return
  // value -1, also after a failure.
  if (handled) FftpTick(e);
  return FftpAllFinished(e) ? -1 : 0;
}

}  // namespace net
