// simulate.ini: the simulated devices, their ports and the wiring between them.
#include "sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "sim/sim_packets.h"
#include <cerrno>
#include <cstdlib>

namespace net::sim {

namespace {

// Reads a dotted address. The output is written only on success, so a bad value leaves the
// caller's address as it was.
bool parseIp(const std::string& s, Ip4& out) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  out = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
  return true;
}

// Reads six hex groups of at most two digits joined by dashes; the colon form is refused. As in
// parseIp, the output stays untouched on failure.
bool parseMac(const std::string& s, Mac& out) {
  unsigned v[6];
  char tail;
  if (std::sscanf(s.c_str(), "%2x-%2x-%2x-%2x-%2x-%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) out[i] = std::uint8_t(v[i]);
  return true;
}

// Base 0 lets the prefix choose the notation: "0x1F" is 31, and "010" is octal 8, not ten.
bool parseNumber(const std::string& s, std::uint32_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  // strtoul accepts a minus sign and negates the result, so the sign is refused explicitly. The
  // upper limit matters where unsigned long has 64 bits.
  if (errno != 0 || *end != 0 || s[0] == '-' || v > 0xFFFFFFFFul) return false;
  out = std::uint32_t(v);
  return true;
}

// The line number serves the error messages and also marks where the words of a DS_ entry end.
struct Token {
  std::string text;
  int line;
};

// Splits the text at white space. There is no quoting and no comment syntax, so a value can
// neither contain a space nor be empty.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> out;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { ++i; continue; }
    std::size_t j = i;
    // The scan stops at a newline without consuming it, so the outer loop counts that line exactly
    // once.
    while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n' ||
                                text[j] == '\f' || text[j] == '\v'))
      ++j;
    out.push_back({std::string(text.substr(i, j - i)), line});
    i = j;
  }
  return out;
}

}  // namespace


// Reads keyword by keyword; each keyword takes its own number of values, and line breaks matter
// only for DS_ words. Device keywords apply to the latest DEVICE; before the first one their
// values are consumed and dropped. Bad values are reported and reading goes on, but a value
// missing at the end of the text ends the loop. What was read up to then is still checked and
// returned.
SimConfig ParseSimulateIni(std::string_view text, const std::string& file, std::vector<std::string>& errors) {
  SimConfig cfg;
  auto tokens = tokenize(text);
  auto report = [&](int line, const std::string& what) {
    errors.push_back(file + ":" + std::to_string(line) + ": " + what);
  };
  SimDevice* cur = nullptr;
  std::size_t i = 0;
  // Takes the next word as it stands, even if it is a keyword: "MAC DEVICE A" reads DEVICE as the
  // address and then skips A as unknown. Only the end of the text counts as a missing value.
  auto next = [&](std::string& out, int line, const char* key) -> bool {
    if (i >= tokens.size()) {
      report(line, std::string(key) + ": value missing");
      return false;
    }
    out = tokens[i++].text;
    return true;
  };
  while (i < tokens.size()) {
    const Token t = tokens[i++];
    const std::string& w = t.text;
    std::string v;
    if (w == "MAC") {
      if (!next(v, t.line, "MAC")) break;
      if (!parseMac(v, cfg.side.mac)) report(t.line, "bad MAC address \"" + v + "\"");
    } else if (w == "IP" || w == "GATEWAY" || w == "NETMASK") {
      if (!next(v, t.line, w.c_str())) break;
      Ip4& dst = w == "IP" ? cfg.side.ip : w == "GATEWAY" ? cfg.side.gateway : cfg.side.mask;
      if (!parseIp(v, dst)) report(t.line, "bad address \"" + v + "\" after " + w);
    } else if (w == "MODEM") {
      SimModemEntry m;
      if (!next(m.dial, t.line, "MODEM") || !next(m.device, t.line, "MODEM") || !next(m.password, t.line, "MODEM"))
        break;
      // A dash stands for no password, as the tokenizer cannot deliver an empty word.
      if (m.password == "-") m.password.clear();
      cfg.modems.push_back(std::move(m));
    } else if (w == "MODEM_NO_CARRIER" || w == "MODEM_SPEED") {
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      // The setting belongs to the last MODEM entry, so without one even a good number is
      // reported.
      if (!parseNumber(v, n) || cfg.modems.empty()) {
        report(t.line, "bad " + w + " \"" + v + "\" (a number after a MODEM line)");
        continue;
      }
      if (w == "MODEM_NO_CARRIER") cfg.modems.back().noCarrier = n;
      else cfg.modems.back().speed = n;
    } else if (w == "SHELL_USER" || w == "SHELL_PASSWORD") {
      if (!next(v, t.line, w.c_str())) break;
      (w == "SHELL_USER" ? cfg.shellUser : cfg.shellPassword) = v;
    } else if (w == "JX42_GUARD" || w == "ETHERNET_WRITE_GUARD") {
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      if (parseNumber(v, n)) (w == "JX42_GUARD" ? cfg.jx42Guard : cfg.ethernetWriteGuard) = n;
      else report(t.line, "bad " + w + " \"" + v + "\" (a number)");
    } else if (w == "DEVICE") {
      if (!next(v, t.line, "DEVICE")) break;
      // The saved record holds no more than kSimNameMax characters of the name, and state is
      // matched by name; a longer one would not find its record again.
      if (v.size() > kSimNameMax) {
        report(t.line, "device name longer than 63 characters, cut");
        v.resize(kSimNameMax);
      }
      SimDevice d;
      d.name = v;
      d.nodeName = v;
      cfg.devices.push_back(std::move(d));
      // Adding a device can move the whole vector, so the pointer is taken anew after each
      // push_back.
      cur = &cfg.devices.back();
    } else if (w == "ID" || w == "HARD" || w == "SOFT" || w == "CROSS_TYPE") {
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      // CROSS_TYPE may use all 32 bits; the others are stored in 16, where 65536 would turn into
      // 0.
      if (!parseNumber(v, n) || (w != "CROSS_TYPE" && n > 0xFFFF)) {
        report(t.line, "bad number \"" + v + "\" after " + w);
        continue;
      }
      if (!cur) continue;
      if (w == "ID") cur->type = std::uint16_t(n);
      else if (w == "HARD") cur->hard = std::uint16_t(n);
      else if (w == "SOFT") cur->soft = std::uint16_t(n);
      else cur->crossType = n;
    } else if (w == "APPLY_REFUSE") {
      if (cur) cur->refuseApply = true;
    } else if (w == "UNIT_SILENT") {
      if (cur) cur->unitSilent = true;
    } else if (w.rfind("DS_", 0) == 0) {
      // A dispatcher network word takes the rest of its line; the network model reads it.
      std::vector<std::string> words{w};
      while (i < tokens.size() && tokens[i].line == t.line) words.push_back(tokens[i++].text);
      if (cur) cur->dsWords.push_back(std::move(words));
    } else if (w == "BOARD_ID") {
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      if (!parseNumber(v, n) || n > 0xFF) {
        report(t.line, "bad number \"" + v + "\" after " + w);
        continue;
      }
      if (cur) cur->boardId = std::uint16_t(n);
    } else if (w == "FW_BUSY" || w == "FW_SPACE" || w == "FW_REFUSE_CHECK") {
      // Firmware upgrade behaviour: busy with another upgrade of the given tag, the space it has for an
      // image, how many block checks it refuses before it takes one.
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      if (!parseNumber(v, n)) {
        report(t.line, "bad number \"" + v + "\" after " + w);
        continue;
      }
      if (!cur) continue;
      if (w == "FW_BUSY") {
        // The flag is separate from the tag, so "FW_BUSY 0" also makes the device busy.
        cur->firmware.busy = true;
        cur->firmware.busyTag = n;
      } else if (w == "FW_SPACE") {
        cur->firmware.space = n;
      } else {
        cur->firmware.refuseChecks = n;
      }
    } else if (w == "PORT") {
      // Two forms: "PORT ETHERNET mac ip gateway mask name" and "PORT type name" with a numeric
      // type from 1 to 65535.
      if (!next(v, t.line, "PORT")) break;
      SimPort port;
      bool ok = true;
      if (v == "ETHERNET") {
        std::string mac, ip, gw, mask, name;
        // All five values are taken before any is checked, so after a bad one reading resumes at
        // the next keyword.
        if (!next(mac, t.line, "PORT") || !next(ip, t.line, "PORT") || !next(gw, t.line, "PORT") ||
            !next(mask, t.line, "PORT") || !next(name, t.line, "PORT"))
          break;
        port.type = kSimPortEthernet;
        port.name = name;
        if (!parseMac(mac, port.mac)) { report(t.line, "bad MAC address \"" + mac + "\""); ok = false; }
        if (!parseIp(ip, port.ip) || !parseIp(gw, port.gateway) || !parseIp(mask, port.mask)) {
          report(t.line, "bad address in Ethernet port");
          ok = false;
        }
      } else {
        std::string name;
        if (!next(name, t.line, "PORT")) break;
        std::uint32_t n = 0;
        if (!parseNumber(v, n) || n == 0 || n > 0xFFFF) {
          report(t.line, "bad port type \"" + v + "\"");
          ok = false;
        }
        port.type = n;
        port.name = name;
      }
      // A refused port takes no slot, so the ports after it move down by one position, the
      // position by which ApplySimRecord pairs them.
      if (!ok || !cur) continue;
      if (cur->ports.size() >= kSimMaxPorts) {
        report(t.line, "more than 255 ports on device \"" + cur->name + "\"");
        continue;
      }
      // The first port with an address allocates the host and router tables; later ones only raise
      // the count.
      if (port.hasIp()) {
        if (!cur->hasEth) {
          cur->hosts.assign(kSimMaxHosts, SimHost{});
          cur->routers.assign(kSimMaxRouters, SimRouter{});
        }
        cur->hasEth = 1;
        ++cur->ethCount;
      }
      cur->ports.push_back(std::move(port));
    }
    // Unknown words are skipped.
  }
  // Peers of point-to-point ports must exist; link numbers for bus ports.
  for (auto& d : cfg.devices) {
    // This waits until all devices are read, so a port may name a device defined further down.
    // Ports with an address are left out because their name is a shared segment:
    // Simulator::transferPass delivers between such ports of equal name.
    for (auto& p : d.ports) {
      if (p.hasIp() || p.name == "MODEM" || p.name == "SIM") continue;  // "MODEM": the far side of a simulated modem; "SIM": a point-to-point port facing the program's dial link
      SimDevice* peer = nullptr;
      for (auto& e : cfg.devices)
        if (e.name == p.name) peer = &e;
      if (!peer) {
        errors.push_back(file + ": device \"" + d.name + "\": unknown peer \"" + p.name + "\"");
        continue;
      }
      // Types 128 to 159 give the device at the far end link number 1 to 32: a port of type 130
      // makes its peer number 3. If several such ports name one peer, the last sets it.
      if (p.type >= 128 && p.type <= 159) peer->linkNumber = std::uint8_t(p.type - 127);
    }
  }
  return cfg;
}

}  // namespace net::sim
