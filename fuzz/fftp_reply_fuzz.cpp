// File transfer replies from a device: the reply decoders and an engine with a read and a write job in flight.
#include <cstddef>
#include <cstdint>

#include "net/fftp_engine.h"

namespace {
class NullTimer : public net::FftpTimer {
 public:
  void setEnabled(bool) override {}
};
class Quiet : public net::FftpServices {
 public:
  // The tick callback is dropped, so no timeout ever fires through it; with the clock also fixed,
  // a run depends on the input bytes alone.
  std::unique_ptr<net::FftpTimer> createTimer(unsigned, std::function<void()>) override {
    return std::make_unique<NullTimer>();
  }
  std::uint32_t nowSeconds() override { return 100; }
  void send(const net::Ip4&, std::uint16_t, std::span<const std::uint8_t>) override {}
  int registerForward(net::fftp_engine_t&) override { return 0; }
  int unregisterForward(net::fftp_engine_t&) override { return 0; }
};
// Reads every delivered byte through a volatile, so the compiler keeps the reads and a sanitizer
// can catch a bad pointer or count.
std::uint32_t take(void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* b, std::uint32_t n) {
  volatile std::uint8_t sink = 0;
  for (std::uint32_t i = 0; i < n; ++i) sink = std::uint8_t(sink ^ b[i]);
  return n;
}
// Each byte depends only on its offset, so asking again gives the same data: off 250 with i 10
// yields 4.
std::uint32_t give(void*, std::uint32_t, std::uint32_t, std::uint32_t off, std::uint8_t* b, std::uint32_t n) {
  if (off >= 1000) return 0;
  for (std::uint32_t i = 0; i < n; ++i) b[i] = std::uint8_t(off + i);
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> d(data, size);
  (void)net::FftpDecodeReply(d, net::FftpReplyKind::Read);
  (void)net::FftpDecodeReply(d, net::FftpReplyKind::Write);
  (void)net::FftpDecodeFileIdReply(d);
  // Declared before the engine, which keeps a pointer to it, so it is destroyed after the engine.
  Quiet services;
  net::fftp_engine_t e;
  e.services = &services;
  net::fftp_params_t p;
  p.destination = {1, 1, 2, 1};
  net::FftpInit(e, p);
  net::FftpAddJob(e, 0, nullptr, 0, take, nullptr, net::kFftpRead);
  // The size 1000 matches the offset at which give starts returning 0.
  net::FftpAddJob(e, 1, nullptr, 1000, give, nullptr, net::kFftpWriteReadBack);
  net::FftpAddJob(e, 2, "x", 0, take, nullptr, net::kFftpRead);
  if (net::FftpStart(e) == 0) {
    // The input as a run of replies, each led by its length byte.
    std::size_t at = 0;
    while (at < size) {
      // A length beyond the input is cut: with 5 bytes left and length 200, n is 4.
      const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
      net::FftpReceive(e, data + at + 1, n, net::kFftpPort, p.destination.data());
      // The extra 1 skips the length byte, so a zero length still advances.
      at += n + 1;
    }
  }
  net::FftpStop(e);
  return 0;
}
