/*
 * Packs and unpacks the datagrams exchanged with the gate. Both builders go through one header
 * writer, so requests and keep-alives differ only in the field values and byte 7. The parser reads
 * the same offsets and returns spans into the received buffer, which must stay alive while the
 * view is used. It checks sizes only: comparing magic, session and request id is left to the
 * caller.
 */
#include "dispatch/engine/ds_frame.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"

namespace dispatch::engine {

// Test for success before calling: a good reply to command 1 has status 17, which would come out
// here as kDsUnexpectedStatus.
std::uint16_t dsnet_error_from_reply(std::uint8_t status) {
  switch (status) {
    case 241: return kDsStatus241;
    case 242: return kDsStatus242;
    case 243: return kDsStatus243;
    case 244: return kDsStatus244;
    case 245: return kDsStatus245;
    default: return kDsUnexpectedStatus;
  }
}

namespace {

void writeDsHeader(std::uint8_t* p, const DsFrameFields& f, std::uint8_t routeLen, std::uint8_t lengthByte) {
  // The bytes not written below go out as zero. Byte order is mixed: the words at 3 and 5 are
  // big-endian, those from 16 on little-endian.
  std::memset(p, 0, kDsHeaderSize);
  p[0] = 0x15;
  common::storeU16Be(p + 3, 5378);
  common::storeU16Be(p + 5, 5376);
  p[7] = lengthByte;
  common::storeU16Le(p + 16, f.magic);
  common::storeU16Le(p + 18, f.requestId);
  common::storeU32Le(p + 20, f.session);
  common::storeU16Le(p + 24, f.timeoutTotal);
  common::storeU16Le(p + 26, f.target);
  p[28] = f.command;
  p[29] = routeLen;
}

}  // namespace

std::size_t buildDsFrame(std::span<std::uint8_t> out, const DsFrameFields& f, std::span<const std::uint8_t> route,
                         std::span<const std::uint8_t> payload) {
  if (route.size() > kDsRouteMax || payload.size() > kDsPayloadMax) return 0;
  const std::size_t n = kDsHeaderSize + route.size() + payload.size();
  if (out.size() < n) return 0;
  // The route length is stored twice: a 3-byte route gives 3 in byte 29 and 4 in byte 7.
  writeDsHeader(out.data(), f, std::uint8_t(route.size()), std::uint8_t(route.size() + 1));
  std::copy(route.begin(), route.end(), out.begin() + kDsHeaderSize);
  std::copy(payload.begin(), payload.end(), out.begin() + std::ptrdiff_t(kDsHeaderSize + route.size()));
  return n;
}

std::vector<std::uint8_t> buildDsFrame(const DsFrameFields& f, std::span<const std::uint8_t> route,
                                       std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out(kDsFrameMax);
  // The largest frame is 32 + 64 + 255 = 351 bytes, so the buffer always suffices; a refused route
  // or payload leaves an empty vector.
  out.resize(buildDsFrame(out, f, route, payload));
  return out;
}

std::vector<std::uint8_t> buildDsKeepAlive(std::uint16_t requestId, std::uint32_t session,
                                           std::uint16_t timeoutTotal) {
  std::vector<std::uint8_t> out(kDsHeaderSize);
  DsFrameFields f;
  f.magic = kDsKeepAliveMagic;
  f.requestId = requestId;
  f.session = session;
  f.timeoutTotal = timeoutTotal;
  f.target = kDsKeepAliveTarget;
  f.command = kDsCmdKeepAlive;
  writeDsHeader(out.data(), f, 0, 0xFF);
  return out;
}

std::optional<DsFrameView> parseDsFrame(std::span<const std::uint8_t> data) {
  if (data.size() < kDsHeaderSize) return std::nullopt;
  const std::uint8_t* p = data.data();
  DsFrameView v;
  v.lengthByte = p[7];
  v.magic = common::loadU16Le(p + 16);
  v.requestId = common::loadU16Le(p + 18);
  v.session = common::loadU32Le(p + 20);
  v.timeoutTotal = common::loadU16Le(p + 24);
  v.target = common::loadU16Le(p + 26);
  v.command = p[28];
  const std::size_t n = p[29];
  // The route length comes from byte 29, not byte 7, and is checked before the spans are cut.
  // Everything after the route is payload.
  if (n > kDsRouteMax || data.size() < kDsHeaderSize + n) return std::nullopt;
  v.route = data.subspan(kDsHeaderSize, n);
  v.payload = data.subspan(kDsHeaderSize + n);
  return v;
}

}  // namespace dispatch::engine
