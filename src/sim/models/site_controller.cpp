// Simulated site controller (type 18): on the simulated Ethernet segment (or behind a board's neighbour port)
// it answers the hello and status polls and its own service port 11269: identity with the model and firmware
// words of its HARD and SOFT settings, the 23 + 8 configuration records (read, written, applied under a new
// identifier), drifting analog values inside their norm bands, discrete states at rest, the clock with the board
// temperature, a key read now and then, the disarm flags with their CRC and arm/disarm, an empty module table
// and empty presence answers; the sensors, keys and archive of site_controller_sensors; the board's firmware
// upgrade ('p').
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"
#include "sim/models/site_controller_modules.h"
#include "sim/models/site_controller_sensors.h"
#include "sim/models/site_controller_services.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kZtServicePort = 11269;
constexpr std::size_t kAnalog = 23, kDiscrete = 8, kAnalogSize = 94, kDiscreteSize = 108;
constexpr std::size_t kImage = kAnalog * kAnalogSize + kDiscrete * kDiscreteSize;  // the 31 records

struct SiteControllerState : SimModelState {
  bool configured = false;
  std::array<std::uint8_t, kImage> applied{};  // what the controller works with
  std::array<std::uint8_t, kImage> written{};  // records written since the last apply
  std::uint16_t configId = 0;
  std::array<std::uint8_t, kDiscrete> disarmed{};
  std::uint32_t applies = 0;
  SiteControllerServices services;  // journal, statistics, clock set, modem, options
  SiteControllerModules modules;    // the RS-485 bus with its expansion modules
  SiteControllerSensors sensors;    // 1-Wire bus, key reader, voltage archive, module sensor images
  SimEthernetExtras ethernet;       // the network chip's ARP settings
};

SiteControllerState& ztState(SimDevice& d) { return modelState<SiteControllerState>(d); }

std::uint8_t* analogRec(std::array<std::uint8_t, kImage>& img, std::size_t i) { return img.data() + i * kAnalogSize; }
std::uint8_t* discreteRec(std::array<std::uint8_t, kImage>& img, std::size_t j) {
  return img.data() + kAnalog * kAnalogSize + j * kDiscreteSize;
}

void freeRecords(std::array<std::uint8_t, kImage>& img) {
  img.fill(0);
  for (std::size_t i = 0; i < kAnalog; ++i) analogRec(img, i)[20] = 255;
  for (std::size_t j = 0; j < kDiscrete; ++j) discreteRec(img, j)[20] = 255;
}

void analog(std::array<std::uint8_t, kImage>& img, std::size_t i, const char* name, float kf, float amin, float amax,
            float rmin, float rmax, const char* alarm = "") {
  std::uint8_t* p = analogRec(img, i);
  putCp1251Text(p, 20, name);
  p[20] = std::uint8_t(i);
  common::storeF32Le(p + 41, kf);
  common::storeF32Le(p + 45, amin);
  common::storeF32Le(p + 49, amax);
  common::storeF32Le(p + 53, rmin);
  common::storeF32Le(p + 57, rmax);
  p[61] = 15;
  putCp1251Text(p + 62, 32, alarm);
}

void discrete(std::array<std::uint8_t, kImage>& img, std::size_t j, const char* name, const char* on,
              const char* off) {
  std::uint8_t* p = discreteRec(img, j);
  putCp1251Text(p, 20, name);
  p[20] = std::uint8_t(j);
  common::storeU16Le(p + 23, 200);
  common::storeU16Le(p + 25, 200);
  putCp1251Text(p + 27, 40, on);
  putCp1251Text(p + 67, 40, off);
}

// The configuration a new simulated controller holds.
void ztStartUp(SiteControllerState& m) {
  m.configured = true;
  freeRecords(m.applied);
  analog(m.applied, 0, "Шлейф 1", 0, 20, 900, 50, 800);
  analog(m.applied, 1, "Шлейф 2", 0, 20, 900, 50, 800);
  analog(m.applied, 2, "Охрана входа", 1, 100, 5000, 1000, 3000, "Вскрытие");
  analog(m.applied, 3, "Шлейф 4", 0, 20, 900, 50, 800);
  analog(m.applied, 16, "Ввод 60В", 0, 40, 70, 44, 66);
  analog(m.applied, 18, "Сеть 220В", 0, 170, 245, 190, 240);
  analog(m.applied, 21, "Температура", 0, 5, 40, 10, 30);
  analog(m.applied, 22, "Влажность", 0, 10, 90, 20, 80);
  for (std::size_t meter : {16, 18}) common::storeF32Le(analogRec(m.applied, meter) + 21, float(kSimArchivePeriod));  // archived
  discrete(m.applied, 0, "Дверь", "Дверь открыта", "Дверь закрыта");
  discrete(m.applied, 1, "Дым", "Задымление", "Задымления нет");
  discrete(m.applied, 2, "Затопление", "Затопление", "Затопления нет");
  m.written = m.applied;
  m.configId = 0x1234;
}


// The value of analog input i at clock `t` (ms): a slow drift inside the norm band of the parameter the
// controller holds for it (the controller reports the norm state, so no figure may read as an alarm).
void analogValue(std::size_t i, std::uint32_t t, std::uint8_t& flags, float& v) {
  const double wave = std::sin(double(t) / 7000.0 + double(i));
  flags = 0;
  switch (i) {
    case 2: v = float(600 + 100 * wave); break;  // line mode 1: "Норма" from amin 100 to rmin 1000
    case 16: v = float(60 + 0.8 * wave); break;
    case 17: v = float(60 + 0.5 * wave); break;
    case 18: case 19: case 20: v = float(225 + 3 * wave); break;
    case 21: v = float(23.5 + 1.5 * wave); break;
    case 22: v = float(45 + 5 * wave); break;
    default: v = float(300 + 40 * wave); break;
  }
}

std::array<std::uint8_t, 12> clockRecord(SimDevice& d) {
  const std::time_t now = siteControllerNow(ztState(d).services);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::array<std::uint8_t, 12> b{};
  common::storeU16Le(&b[0], std::uint16_t(tm.tm_year + 1900));
  b[2] = std::uint8_t(tm.tm_mon + 1);
  b[4] = std::uint8_t(tm.tm_mday);
  b[5] = std::uint8_t(tm.tm_hour);
  b[6] = std::uint8_t(tm.tm_min);
  b[7] = std::uint8_t(tm.tm_sec);
  b[8] = 1;                                  // board temperature present
  common::storeU16Le(&b[10], std::uint16_t(std::int16_t(31 * 4)));  // 31.0 degrees
  return b;
}

void serviceRequest(Simulator& s, SimDevice& d) {
  auto& m = ztState(d);
  if (!m.configured) ztStartUp(m);
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 2) return;
  if (SimZtFirmwareRequest(s, d)) return;
  if ((q[0] == 'q' || q[0] == 'r') && q[1] == 0) {
    // The network chip's settings: 'q' reads the block; 'r' writes it (after its 4-byte guard), no answer.
    SimPort* eth = nullptr;
    for (auto& p : d.ports)
      if (p.type == kSimPortEthernet) { eth = &p; break; }
    if (q[0] == 'q') {
      const SimPort none{};
      reply(s, d, ethernetSettingsReply(eth ? *eth : none, m.ethernet, 'q', 0));
    } else if (eth && n >= 6 + 22) {
      takeGuardedEthernetWrite(s, d, *eth, m.ethernet, q);
    }
    return;
  }
  std::vector<std::uint8_t> out{q[0], q[1]};
  if (std::vector<std::vector<std::uint8_t>> answers; siteControllerSensorsRequest(m.sensors, q, n, s.clock(), answers)) {
    for (const auto& a : answers) reply(s, d, a);
    return;
  }
  if (std::vector<std::uint8_t> answer; siteControllerService(m.services, q, n, answer)) {
    if (!answer.empty()) reply(s, d, answer);
    return;
  }
  if (std::vector<std::uint8_t> answer; siteControllerModules(m.modules, s.clock(), q, n, answer)) {
    if (!answer.empty()) reply(s, d, answer);
    return;
  }
  if (q[0] == 1) {
    switch (q[1]) {
      case 1:  // write analog record
        if (n < 3 + kAnalogSize || q[2] >= kAnalog) return;
        std::memcpy(analogRec(m.written, q[2]), q + 3, kAnalogSize);
        out.push_back(q[2]);
        break;
      case 2:  // write discrete record
        if (n < 3 + kDiscreteSize || q[2] >= kDiscrete) return;
        std::memcpy(discreteRec(m.written, q[2]), q + 3, kDiscreteSize);
        out.push_back(q[2]);
        break;
      case 3: {  // apply: the written records become the configuration under a new identifier
        m.applied = m.written;
        ++m.applies;
        m.configId = std::uint16_t(m.configId + 0x0101);
        if (m.configId == 0) m.configId = 1;
        out.insert(out.end(), {0, 0, std::uint8_t(m.configId), std::uint8_t(m.configId >> 8)});
        break;
      }
      default:
        return;
    }
    reply(s, d, out);
    return;
  }
  if (q[0] != 0) return;
  switch (q[1]) {
    case 1:  // identity: type, model, firmware (big-endian), configuration identifier (little-endian)
      for (std::uint16_t v : {d.type, d.hard, d.soft}) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
      out.insert(out.end(), {std::uint8_t(m.configId), std::uint8_t(m.configId >> 8)});
      break;
    case 3: out.insert(out.end(), {std::uint8_t(kDiscrete), std::uint8_t(kAnalog)}); break;
    case 5: {
      if (n < 3) return;
      const std::size_t count = std::min<std::size_t>({q[2], n - 3, 7});
      std::vector<std::uint8_t> recs;
      std::uint8_t stored = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t in = q[3 + k];
        if (in >= kAnalog) continue;
        std::uint8_t flags = 0;
        float v = 0;
        analogValue(in, s.clock(), flags, v);
        std::uint8_t b[4];
        common::storeU32Le(b, std::bit_cast<std::uint32_t>(v));
        recs.insert(recs.end(), {in, 0, flags, b[0], b[1], b[2], b[3]});
        ++stored;
      }
      out.push_back(stored);
      out.insert(out.end(), recs.begin(), recs.end());
      break;
    }
    case 6:
      if (n < 3 || q[2] >= kAnalog) return;
      out.push_back(q[2]);
      out.insert(out.end(), analogRec(m.applied, q[2]), analogRec(m.applied, q[2]) + kAnalogSize);
      break;
    case 7: {
      if (n < 3) return;
      const std::size_t count = std::min<std::size_t>({q[2], n - 3, kDiscrete});
      std::vector<std::uint8_t> recs;
      std::uint8_t stored = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t j = q[3 + k];
        if (j >= kDiscrete) continue;
        recs.insert(recs.end(), {j, 0, 0, 0});  // every input at rest, as the norm state says
        ++stored;
      }
      out.push_back(stored);
      out.insert(out.end(), recs.begin(), recs.end());
      break;
    }
    case 8:
      if (n < 3 || q[2] >= kDiscrete) return;
      out.push_back(q[2]);
      out.insert(out.end(), discreteRec(m.applied, q[2]), discreteRec(m.applied, q[2]) + kDiscreteSize);
      break;
    case 16: {
      const auto c = clockRecord(d);
      out.insert(out.end(), c.begin(), c.end());
      break;
    }
    case '@': {  // a key is read for five seconds in every half minute
      const bool present = (s.clock() / 1000) % 30 < 5;
      out.push_back(present ? 1 : 0);
      for (std::uint8_t b : {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}) out.push_back(present ? b : 0);
      out.insert(out.end(), 8, 0);
      break;
    }
    case '%': out.insert(out.end(), {0, 0}); break;  // no module table
    case '&': case 'G': out.insert(out.end(), 32, 0); break;  // nothing registered is present
    case 'M': out.push_back(0); break;
    case 'a': {
      out.insert(out.end(), m.disarmed.begin(), m.disarmed.end());
      const std::uint16_t crc = Crc16Update(0xFFFF, m.disarmed.data(), m.disarmed.size());
      out.insert(out.end(), {std::uint8_t(crc), std::uint8_t(crc >> 8)});
      break;
    }
    case 'Y':  // arm (1) or disarm (2), checked by the CRC of the two bytes; no reply
      if (n >= 6 && q[2] < kDiscrete && Crc16Update(0xFFFF, q + 2, 4) == 0 && (q[3] == 1 || q[3] == 2))
        m.disarmed[q[2]] = q[3] == 2 ? 1 : 0;
      return;
    default:
      return;
  }
  reply(s, d, out);
}

std::uint16_t siteRoute(Simulator& s, SimDevice& d, SimPacket& p, const Ip4& dst) {
  Simulator::HostHit hit;
  if (d.hasEth && s.findHostByAddress(d, dst, hit)) {
    p.retIp = hit.ip;
    p.retPort = hit.udpPort;
    p.eth = true;
    p.nextHopEth = true;
    return 1;
  }
  if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2] && (dst[3] & 0x1F) == d.nodeAddr[3]) return 0;
  return d.hasEth ? 0 : 1;
}

}  // namespace

std::vector<std::uint8_t> SimSiteControllerStartImage() {
  SiteControllerState m;
  ztStartUp(m);
  std::vector<std::uint8_t> out(m.applied.begin(), m.applied.end());
  out.push_back(std::uint8_t(m.configId));
  out.push_back(std::uint8_t(m.configId >> 8));
  return out;
}

void RegisterSiteControllerModel(Simulator& s) {
  SimDeviceModel m;
  m.type = 18;
  m.portList = [](SimDevice& d, std::uint8_t* buf, std::size_t room) -> std::size_t {
    if (room < 1) return 0;
    buf[0] = 1;
    buf[1] = d.hasEth ? 6 : 3;
    return 1;
  };
  m.send = [&s](SimDevice& d, SimPacket&& p) {
    if (p.code != 1) return;
    if (d.hasEth) s.sendEthernet(d, std::move(p));
    else s.sendToPort(d, std::move(p));
  };
  m.acceptAddress = [](SimDevice& d, std::span<const std::uint8_t> a) { return acceptAddress(d, a); };
  m.tablePorts = [](SimDevice&) { return 0; };
  m.tick = [&s](SimDevice& d) {
    secondDue(s, d);
    while (s.popUserPacket(d)) {  // every waiting request is answered in this tick
      switch (reqPort(d)) {
        case 0x2001: reply(s, d, identity(d)); break;
        case 0x2002: {
          const std::uint8_t st[1] = {d.stateByte};
          reply(s, d, st);
          break;
        }
        case kZtServicePort: serviceRequest(s, d); break;
        default: break;
      }
    }
    restUntilNextSecond(s, d);
  };
  m.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return siteRoute(s, d, p, dst); };
  m.setup = setupState<SiteControllerState>(s);
  s.registerModel(m);
}

}  // namespace net::sim
