// The simulated site controller's module bus.
#include "sim/models/site_controller_modules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

// Answers the requests that read and change a site controller's module bus: the registration
// table, the modules' configuration images, their live status and direct commands to one module.
// The first accepted request builds the bus and its table, and later ones work on that shared
// state. Table and image changes are staged first: '#' fills a written table that '$' makes
// current, and '\'' fills a module's pending image that '(' commits. A commit also updates the
// module's table entry, whose status size decides where each module's bytes lie in the status area
// that '2' reads.
constexpr std::size_t kEntry = 31, kEntries = 32;


// The images the modules come with: u16 status size, then the records.
std::vector<std::uint8_t> analogImage() {
  std::vector<std::uint8_t> b(2 + 5 * 46, 0);
  for (std::size_t i = 0; i < 5; ++i) {
    std::uint8_t* p = b.data() + 2 + i * 46;
    putCp1251Text(p, 20, i == 0 ? std::string("Ток нагрузки") : "Батарея " + std::to_string(i));
    // 255 in this byte marks a record as unused, and statusBlock skips such records without
    // leaving a gap.
    p[20] = i == 4 ? 255 : std::uint8_t(i);  // meter 4 off
    common::storeF32Le(p + 21, 1.0f);
    common::storeF32Le(p + 25, i == 0 ? -29.0f : 6.0f);
    common::storeF32Le(p + 29, i == 0 ? 29.0f : 15.0f);
    common::storeF32Le(p + 33, i == 0 ? -15.0f : 9.0f);
    common::storeF32Le(p + 37, i == 0 ? 15.0f : 14.5f);
    p[45] = 15;
  }
  // The size counts only the meters in use: 4 records of 5 status bytes, a flag and a float, give
  // 20. It has to agree with what statusBlock packs, or the last records are cut off or zeros
  // follow them.
  common::storeU16Le(b.data(), 4 * 5);
  return b;
}

std::vector<std::uint8_t> discreteImage() {
  // The same four codes stand in the '4' command, which finds the output by them and not by the
  // code in the image, so the two tables must stay equal.
  static constexpr std::uint8_t codes[4] = {0x1E, 0x78, 0xE1, 0x87};
  std::vector<std::uint8_t> b(2 + 4 * 50, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint8_t* p = b.data() + 2 + i * 50;
    p[0] = i < 2 ? 255 : 1;  // outputs 1 and 2 switched by the operator
    p[1] = 16;
    common::storeF32Le(p + 4, 55.0f);
    common::storeF32Le(p + 8, 50.0f);
    common::storeU16Le(p + 12, i == 1 ? 13 | (1u << 9) : 13);  // output 2 switches without confirmation
    common::storeU16Le(p + 14, 10);
    p[16] = i == 3 ? 255 : std::uint8_t(i);
    putCp1251Text(p + 17, 20, i == 0 ? std::string("Вентилятор") : "Выход_" + std::to_string(i + 1));
    p[37] = codes[i];
    p[38] = 0x33;
    p[39] = 0x20;
    common::storeU16Le(p + 42, 1);
    common::storeU16Le(p + 44, 200);
    common::storeU16Le(p + 46, 1);
    common::storeU16Le(p + 48, 1000);
  }
  // Output 4 is marked unused, so three outputs of 5 bytes make 15.
  common::storeU16Le(b.data(), 3 * 5);
  return b;
}

std::vector<std::uint8_t> dryImage() {
  std::vector<std::uint8_t> b(2 + 8 * 108, 0);
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint8_t* p = b.data() + 2 + i * 108;
    putCp1251Text(p, 20, i == 0 ? std::string("Дверь шкафа") : "\"Сухой\" контакт №" + std::to_string(i + 1));
    p[20] = i < 3 ? std::uint8_t(i) : 255;
    common::storeU16Le(p + 23, 200);
    common::storeU16Le(p + 25, 200);
    putCp1251Text(p + 27, 40, "Возникла авария");
    putCp1251Text(p + 67, 40, "Пропала авария");
    p[107] = i == 1 ? 0x05 : 15;
  }
  // Three inputs in use at 3 bytes each make 9; the other five records are there but marked 255.
  common::storeU16Le(b.data(), 3 * 3);
  return b;
}

std::vector<std::uint8_t> serialImage() {
  std::vector<std::uint8_t> b{1, 0, 5, 0, 0, 0, 0, 8, 0, 1};  // status 1, COM5, 9600 8N1
  // The rate goes in little-endian after the port number, so 9600 (0x2580) becomes 80 25 00 00 at
  // bytes 3 to 6.
  common::storeU32Le(&b[3], 9600);
  return b;
}

std::uint16_t imageChecksum(const std::vector<std::uint8_t>& img) {
  const std::uint16_t c = common::Crc16Update(0xFFFF, img.data(), img.size());
  // A real checksum is never 0, because the '(' answer uses 0 to say that nothing was committed.
  return c ? c : 1;
}

void putEntry(std::uint8_t* p, const SimBusModule& mod, const char* label) {
  // The entry is cleared first so that unused label bytes do not keep old data, which would change
  // the table's checksum. Type 0 in the first byte means a free entry.
  std::memset(p, 0, kEntry);
  p[0] = mod.type;
  common::storeU16Le(p + 1, mod.number);
  common::storeU16Le(p + 3, mod.hardware);
  common::storeU16Le(p + 5, mod.software);
  common::storeU16Le(p + 7, mod.checksum);
  putCp1251Text(p + 9, 20, label);
  // The status size is copied from the first word of the image; an image too short to hold that
  // word counts as size 0 and takes no room in the status area.
  common::storeU16Le(p + 29, mod.image.size() >= 2 ? common::loadU16Le(mod.image.data()) : 0);
}

void prepareModules(SiteControllerModules& m) {
  if (m.ready) return;
  m.ready = true;
  auto add = [&](std::uint8_t type, std::uint16_t number, std::uint16_t hw, std::uint16_t sw,
                 std::vector<std::uint8_t> image) {
    SimBusModule mod;
    mod.type = type;
    mod.number = number;
    mod.hardware = hw;
    mod.software = sw;
    mod.image = std::move(image);
    mod.checksum = imageChecksum(mod.image);
    // 15 is on and 240 is off, the same values the '4' command stores, so output 1 starts switched
    // on.
    mod.outputs = {15, 240, 240, 240};
    m.bus.push_back(std::move(mod));
  };
  add(22, kSimAnalogModuleNumber, kSimAnalogModuleHardware, kSimAnalogModuleSoftware, analogImage());
  add(23, 102, 0x0001, 0x0001, discreteImage());
  add(25, 103, 0x0001, 0x0001, dryImage());
  add(26, 104, 0x0001, 0x0001, serialImage());
  add(25, 105, 0x0001, 0x0001, dryImage());  // on the bus, not registered
  const char* labels[4] = {"Питание", "Реле", "Шкаф", "Порт"};
  // Only the first four modules get an entry. The fifth stays on the bus alone, so '!' has a
  // module to report as found but not registered.
  for (std::size_t i = 0; i < 4; ++i) putEntry(m.table.data() + i * kEntry, m.bus[i], labels[i]);
}

// Type and number must both match, as two modules of type 25 share the bus. The pointer leads into
// the bus vector and holds only until that vector grows; null means no such module.
SimBusModule* findModule(SiteControllerModules& m, std::uint8_t type, std::uint16_t number) {
  for (SimBusModule& mod : m.bus)
    if (mod.type == type && mod.number == number) return &mod;
  return nullptr;
}

bool registered(const SiteControllerModules& m, const SimBusModule& mod) {
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::uint8_t* p = m.table.data() + i * kEntry;
    // Checksum and versions are not compared, so a module stays registered after its image has
    // been replaced.
    if (p[0] == mod.type && common::loadU16Le(p + 1) == mod.number) return true;
  }
  return false;
}

// The status block of one module as long as its status size: values drift within their limits, output 1 is
// on, input 2 tripped.
void statusBlock(const SimBusModule& mod, std::uint32_t clockMs, std::uint16_t size, std::vector<std::uint8_t>& out) {
  // The block has exactly the size the table entry gives, whatever the image holds, so the blocks
  // after it keep their places. Records that do not fit are dropped and spare bytes stay zero.
  std::vector<std::uint8_t> b(size, 0);
  const double wave = std::sin(double(clockMs) / 5000.0);
  std::size_t at = 0;
  const std::uint8_t* rec = mod.image.data() + 2;
  switch (mod.type) {
    case 22:
      for (std::size_t i = 0; i < 5 && mod.image.size() >= 2 + 5 * 46; ++i) {
        // Since at moves only for meters in use, later ones close up: with meter 1 off, meter 2
        // would start at byte 5 instead of 10.
        if (rec[i * 46 + 20] == 255) continue;
        if (at + 5 > b.size()) break;
        // Both curves stay inside the limits of analogImage: the load current runs from 3.1 to 3.9
        // within -15 to 15, and battery 3 from 13.2 to 13.8 within 9 to 14.5.
        const float v = i == 0 ? float(3.5 + 0.4 * wave) : float(13.2 + 0.3 * wave + 0.1 * double(i));
        b[at] = 0;  // every meter in norm, as the controller reports
        common::storeF32Le(&b[at + 1], v);
        at += 5;
      }
      break;
    case 23:
      for (std::size_t i = 0; i < 4 && mod.image.size() >= 2 + 4 * 50; ++i) {
        if (rec[i * 50 + 16] == 255) continue;
        if (at + 5 > b.size()) break;
        b[at] = mod.outputs[i];
        at += 5;
      }
      break;
    case 25:
      // i walks the records and k counts those in use, so the input's number and its place in the
      // block may differ.
      for (std::size_t i = 0, k = 0; i < 8 && mod.image.size() >= 2 + 8 * 108; ++i) {
        if (rec[i * 108 + 20] == 255) continue;
        if (3 * k + 3 > b.size()) break;
        b[3 * k + 2] = i == 1 ? 1 : 0;  // input 2 tripped, which it reports without latching
        ++k;
      }
      break;
    default: break;
  }
  out.insert(out.end(), b.begin(), b.end());
}

std::vector<std::uint8_t> statusArea(SiteControllerModules& m, std::uint32_t clockMs) {
  std::vector<std::uint8_t> area;
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::uint8_t* p = m.table.data() + i * kEntry;
    const std::uint16_t size = common::loadU16Le(p + 29);
    // Blocks follow one another in table order. The starting table gives sizes 20, 15, 9 and 1, so
    // the modules begin at bytes 0, 20, 35 and 44 of a 45-byte area. A registered module that is
    // not on the bus still fills its size with zeros, which keeps the offsets of those after it.
    if (p[0] == 0 || size == 0) continue;
    const SimBusModule* mod = findModule(m, p[0], common::loadU16Le(p + 1));
    if (mod) statusBlock(*mod, clockMs, size, area);
    else area.insert(area.end(), size, 0);
  }
  return area;
}

void u16(std::vector<std::uint8_t>& v, std::uint16_t x) { v.insert(v.end(), {std::uint8_t(x), std::uint8_t(x >> 8)}); }

}  // namespace

// Entries carry the image checksum and status size, so this value changes after an image commit as
// well as after a new table.
std::uint16_t siteControllerModuleTableId(const SiteControllerModules& m) {
  return common::Crc16Update(0xFFFF, m.table.data(), m.table.size());
}

// False means the request is not for this bus and the caller goes on, ignoring out; true with an
// empty out means it was handled and gets no reply.
bool siteControllerModules(SiteControllerModules& m, std::uint32_t clockMs, const std::uint8_t* q, std::size_t n,
                           std::vector<std::uint8_t>& out) {
  if (n < 2 || q[0] != 0) return false;
  const std::uint8_t op = q[1];
  // A new command needs a place in this list as well as a case below, or the request is turned
  // away before the switch.
  if (op != '%' && op != '&' && op != '!' && op != ' ' && op != '#' && op != '$' && op != ')' && op != '\'' &&
      op != '(' && op != '2' && op != '3' && op != '4')
    return false;
  prepareModules(m);
  out = {0x00, op};
  switch (op) {
    case '%': u16(out, siteControllerModuleTableId(m)); return true;
    case '&':
      for (std::size_t i = 0; i < kEntries; ++i) {
        const std::uint8_t* p = m.table.data() + i * kEntry;
        out.push_back(p[0] && findModule(m, p[0], common::loadU16Le(p + 1)) ? 1 : 0);
      }
      return true;
    case ' ':
    case '!': {
      // The table travels in 16 pages of two entries, 62 bytes each: page 3 holds entries 6 and 7,
      // bytes 186 to 247.
      if (n < 3 || q[2] >= 16) {
        out.clear();
        return true;
      }
      out.push_back(q[2]);
      std::array<std::uint8_t, kEntries * kEntry> list{};
      if (op == ' ') {
        list = m.table;
      } else {
        // The unregistered modules are packed from entry 0 on without labels, and the free entries
        // after them stay zero.
        std::size_t k = 0;
        for (const SimBusModule& mod : m.bus)
          if (!registered(m, mod) && k < kEntries) putEntry(list.data() + kEntry * k++, mod, "");
      }
      out.insert(out.end(), list.begin() + q[2] * 2 * kEntry, list.begin() + (q[2] + 1) * 2 * kEntry);
      return true;
    }
    case '#':
      if (n < 3 + 2 * kEntry || q[2] >= 16) {
        out.clear();
        return true;
      }
      // The page goes into the staged copy only; reads and status keep using the current table
      // until '$'.
      std::memcpy(m.written.data() + q[2] * 2 * kEntry, q + 3, 2 * kEntry);
      out.push_back(q[2]);
      return true;
    case '$':
      // The staged table is taken whole, so pages not sent before this keep whatever the staged
      // copy already held.
      m.table = m.written;
      out.insert(out.end(), {0xC0, 1});
      return true;
    case ')':
    case '\'': {
      if (n < 10) {
        out.clear();
        return true;
      }
      const std::uint8_t type = q[3];
      const std::uint16_t number = common::loadU16Le(q + 4), off = common::loadU16Le(q + 6),
                          len = common::loadU16Le(q + 8);
      SimBusModule* mod = findModule(m, type, number);
      out.insert(out.end(), q + 2, q + 10);
      if (op == ')') {
        if (!mod || len > 200) {
          out.clear();
          return true;
        }
        // A read past the end of the image is filled with zeros, so the answer always has the
        // length asked for.
        for (std::size_t i = 0; i < len; ++i) out.push_back(off + i < mod->image.size() ? mod->image[off + i] : 0);
        return true;
      }
      // The request must really contain len bytes after its 10-byte header, and the image may not
      // grow beyond 2048 bytes.
      const bool ok = mod && n >= 10u + len && std::size_t(off) + len <= 2048;
      if (ok) {
        // Pieces may come in any order: one of 100 bytes at offset 200 makes the pending image 300
        // bytes long, with zeros in front until the earlier pieces arrive.
        if (mod->pending.size() < std::size_t(off) + len) mod->pending.resize(std::size_t(off) + len, 0);
        std::memcpy(mod->pending.data() + off, q + 10, len);
      }
      out.push_back(ok ? 1 : 0);
      return true;
    }
    case '(': {
      if (n < 6) {
        out.clear();
        return true;
      }
      SimBusModule* mod = findModule(m, q[3], common::loadU16Le(q + 4));
      out.insert(out.end(), q + 2, q + 6);
      out.insert(out.end(), 4, 0);
      std::uint16_t sum = 0;
      // At least two bytes are needed because the status size is read from the image's first word
      // below. Otherwise the live image stays and the answer carries checksum 0.
      if (mod && mod->pending.size() >= 2) {
        mod->image = mod->pending;
        // Emptied so that the next upload starts afresh and a shorter image does not keep the tail
        // of this one.
        mod->pending.clear();
        mod->checksum = sum = imageChecksum(mod->image);
        // The controller keeps the new checksum and status size in its table entry.
        for (std::size_t i = 0; i < kEntries; ++i) {
          std::uint8_t* p = m.table.data() + i * kEntry;
          if (p[0] != mod->type || common::loadU16Le(p + 1) != mod->number) continue;
          common::storeU16Le(p + 7, sum);
          common::storeU16Le(p + 29, common::loadU16Le(mod->image.data()));
        }
      }
      u16(out, sum);
      return true;
    }
    case '2': {
      if (n < 6) {
        out.clear();
        return true;
      }
      // An answer carries at most 75 status bytes, though the echoed header repeats the count as
      // it was asked.
      const std::uint16_t off = common::loadU16Le(q + 2), cnt = std::min<std::uint16_t>(common::loadU16Le(q + 4), 75);
      const std::vector<std::uint8_t> area = statusArea(m, clockMs);
      out.insert(out.end(), q + 2, q + 6);
      for (std::size_t i = 0; i < cnt; ++i) out.push_back(off + i < area.size() ? area[off + i] : 0);
      return true;
    }
    case '4':  // switching an output of the discrete module: no reply
      out.clear();
      if (n >= 8 && q[2] == 23 && q[5] == 1) {
        if (SimBusModule* mod = findModule(m, 23, common::loadU16Le(q + 3))) {
          static constexpr std::uint8_t codes[4] = {0x1E, 0x78, 0xE1, 0x87};
          // An unknown code or state changes nothing. Code 0x78 with 0x0F, for example, sets
          // output 2 to 15, which the next status read shows.
          for (std::size_t i = 0; i < 4; ++i)
            if (codes[i] == q[6] && (q[7] == 0x0F || q[7] == 0xF0)) mod->outputs[i] = q[7] == 0x0F ? 15 : 240;
        }
      }
      return true;
    case '3': {
      if (n < 6) {
        out.clear();
        return true;
      }
      const std::uint8_t type = q[2], sub = q[5];
      SimBusModule* mod = findModule(m, type, common::loadU16Le(q + 3));
      if (!mod) {
        out.clear();
        return true;
      }
      if (type == 26) {
        // The serial line echoes what it is sent; a keep-alive is answered with an empty data reply.
        const std::size_t len = sub == 1 && n > 6 ? std::min<std::size_t>(n - 6, 50) : 0;
        out.assign(q, q + 5);
        out.push_back(std::uint8_t(len));
        out.insert(out.end(), q + 6, q + 6 + len);
        mod->serialBytes += std::uint32_t(len);
        return true;
      }
      if (type == 22 && sub == 1 && n >= 12) {  // a calibration step: the command comes back
        // The step is only counted; the image and the reported values do not change.
        ++mod->calibrationSteps;
        out.assign(q, q + 12);
        return true;
      }
      if (type == 22 && sub == 17) {  // the current check: a raw reading near the zero point
        out.assign(q, q + 6);
        u16(out, 512);
        return true;
      }
      return false;  // the module's sensor bus belongs to the controller's sensor services
    }
    default: break;
  }
  return false;
}

}  // namespace net::sim
