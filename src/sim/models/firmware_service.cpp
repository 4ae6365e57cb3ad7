// The firmware upgrade a simulated device serves: prepare (with its busy tag and the space it has), parts into
// the block being written, block checks by CRC-16 (refused as often as simulate.ini says), start: the image's
// Adler-32 is checked and the device then reports the image's software version. The site controller board's
// own set ('p' with a sub-command): prepare, parts by mask, block check, finish and activate.
#include <cstring>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "net/firmware_image.h"
#include "sim/models/model_common.h"

namespace net::sim {

struct SimFirmwareJob {
  std::array<std::uint8_t, kFwHeaderSize> header{};
  std::uint32_t tag = 0;
  std::vector<std::uint8_t> image;  // the blocks written so far, grown as parts arrive
  std::uint32_t refused = 0;        // block checks refused so far
  std::uint8_t partMask = 0;        // site controller: parts of the current block received
  bool finished = false;            // site controller: the finish request came after the last block
};

void SimFirmwareJobDeleter::operator()(SimFirmwareJob* p) const { delete p; }

namespace {

constexpr std::size_t kMaxImage = kFwMaxBlocks * kFwBlockSize;

std::span<const std::uint8_t> blockOf(const SimFirmwareJob& j, std::uint16_t block) {
  static const std::array<std::uint8_t, kFwBlockSize> zero{};
  const std::size_t at = std::size_t(block) * kFwBlockSize;
  if (at + kFwBlockSize > j.image.size()) return zero;
  return std::span(j.image).subspan(at, kFwBlockSize);
}

}  // namespace

bool SimFirmwareRequest(Simulator& s, SimDevice& d) {
  const std::uint8_t* q = reqPayload(d);
  std::size_t n = reqLen(d);
  if (n < 1) return true;
  std::uint8_t op = q[0];
  // The channel block's group form: the first byte raised by 16, the device's address appended.
  if (d.type == 16 && op >= 0x80 && op <= 0x83) {
    if (n < 5) return true;
    op = std::uint8_t(op - 16);
    n -= 4;
  }
  SimFirmware& fw = d.firmware;
  switch (op) {
    case 'p': {
      if (n < 32) return true;
      std::array<std::uint8_t, 24> r{};
      r[0] = 'p';
      const std::uint32_t tag = common::loadU32Le(q + 28);
      if (fw.busy && fw.busyTag != tag) {
        r[1] = 1;
        common::storeU32Le(&r[2], fw.busyTag);
      } else {
        if (!fw.job) fw.job.reset(new SimFirmwareJob);
        if (fw.job->tag != tag) {
          *fw.job = SimFirmwareJob{};
          fw.job->tag = tag;
        }
        std::memcpy(fw.job->header.data(), q + 1, kFwHeaderSize);
      }
      common::storeU32Le(&r[8], fw.space);
      common::storeU32Le(&r[14], fw.space);
      common::storeU32Le(&r[20], fw.space);
      reply(s, d, r);
      return true;
    }
    case 'q': {
      if (n < 71 || !fw.job || q[4] != 'B') return true;
      const std::uint16_t block = common::loadU16Le(q + 1);
      const std::uint8_t offset = q[3];
      if (offset % kFwPartSize != 0 || offset >= kFwBlockSize) return true;
      const std::size_t at = std::size_t(block) * kFwBlockSize + offset;
      if (at + kFwPartSize > kMaxImage) return true;
      if (fw.job->image.size() < (std::size_t(block) + 1) * kFwBlockSize)
        fw.job->image.resize((std::size_t(block) + 1) * kFwBlockSize, 0);
      std::memcpy(&fw.job->image[at], q + 5, kFwPartSize);
      const std::uint8_t r[5] = {'q', q[1], q[2], q[3], q[4]};
      reply(s, d, r);
      return true;
    }
    case 'r': {
      if (n < 5 || !fw.job) return true;
      const std::uint16_t block = common::loadU16Le(q + 1);
      std::uint16_t crc = FwBlockCrc(blockOf(*fw.job, block));
      if (fw.job->refused < fw.refuseChecks) {
        ++fw.job->refused;
        crc = std::uint16_t(~crc);
      }
      std::uint8_t r[5] = {'r', q[1], q[2], 0, 0};
      common::storeU16Le(&r[3], crc);
      reply(s, d, r);
      return true;
    }
    case 's': {
      if (!fw.job) return true;
      const FwHeader h = DecodeFwHeader(fw.job->header);
      std::uint8_t status = 0;
      const std::size_t size = h.neededSpace;
      if (size > fw.job->image.size() ||
          common::Adler32(std::span(fw.job->image).first(size)) != h.adler)
        status = 236;
      const std::uint8_t r[2] = {'s', status};
      reply(s, d, r);
      if (status == 0) {
        d.soft = h.softVersion;
        fw.job.reset();
      }
      return true;
    }
    default:
      return false;
  }
}

bool SimZtFirmwareRequest(Simulator& s, SimDevice& d) {
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 2 || q[0] != 'p') return false;
  SimFirmware& fw = d.firmware;
  switch (q[1]) {
    case 0: {  // prepare: the header and the tag
      if (n < 2 + kFwHeaderSize + 4) return true;
      const std::uint32_t tag = common::loadU32Le(q + 2 + kFwHeaderSize);
      std::array<std::uint8_t, 14> r{};
      r[0] = 'p';
      if (fw.busy && fw.busyTag != tag) {
        r[2] = 1;
        common::storeU32Le(&r[4], fw.busyTag);
      } else {
        if (!fw.job || fw.job->tag != tag) {
          fw.job.reset(new SimFirmwareJob);
          fw.job->tag = tag;
        }
        std::memcpy(fw.job->header.data(), q + 2, kFwHeaderSize);
        common::storeU32Le(&r[4], tag);
      }
      common::storeU32Le(&r[10], fw.space);
      reply(s, d, r);
      return true;
    }
    case 1: {  // a part: u16 block, u16 part 0..2, 88 bytes
      if (n < 6 + kZtFwPartSize || !fw.job) return true;
      const std::uint16_t block = common::loadU16Le(q + 2), part = common::loadU16Le(q + 4);
      if (part > 2) return true;
      const std::size_t at = std::size_t(block) * kFwBlockSize + part * kZtFwPartSize;
      if (at + kZtFwPartSize > kMaxImage) return true;
      if (fw.job->image.size() < (std::size_t(block) + 1) * kFwBlockSize)
        fw.job->image.resize((std::size_t(block) + 1) * kFwBlockSize, 0);
      std::memcpy(&fw.job->image[at], q + 6, kZtFwPartSize);
      fw.job->partMask = std::uint8_t(fw.job->partMask | (1u << part));
      const std::uint8_t r[3] = {'p', 1, fw.job->partMask};
      reply(s, d, r);
      return true;
    }
    case 2: {  // block check: taken when the CRC is the block's (the next block starts with no parts)
      if (n < 6 || !fw.job) return true;
      const std::uint16_t block = common::loadU16Le(q + 2), crc = common::loadU16Le(q + 4);
      if (FwBlockCrc(blockOf(*fw.job, block)) != crc) return true;
      if (fw.job->refused < fw.refuseChecks) {
        ++fw.job->refused;
        return true;
      }
      fw.job->partMask = 0;
      const std::uint8_t r[2] = {'p', 2};
      reply(s, d, r);
      return true;
    }
    case 3: {  // finish
      if (n < 6 || !fw.job) return true;
      fw.job->finished = true;
      const std::uint8_t r[2] = {'p', 3};
      reply(s, d, r);
      return true;
    }
    case 4: {  // activate (no reply): a finished image whose Adler-32 holds becomes the running software
      if (n < 6 || !fw.job || !fw.job->finished) return true;
      const FwHeader h = DecodeFwHeader(fw.job->header);
      const std::size_t size = h.neededSpace;
      if (size <= fw.job->image.size() && common::Adler32(std::span(fw.job->image).first(size)) == h.adler) {
        d.soft = h.softVersion;
        fw.job.reset();
      }
      return true;
    }
    default:
      return true;
  }
}

}  // namespace net::sim
