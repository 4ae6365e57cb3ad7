// Chain devices: the base poll and the single-pair modems' answers.
#include "devices/line_kit/kit_device.h"

#include <cmath>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/common/g826_format.h"
#include "devices/line_kit/kit_log.h"

namespace devices::kit {

namespace {

// `f` has to contain exactly one int conversion, since a single int is passed. Text beyond 31
// characters is cut by snprintf.
std::string kitFmt(const char* f, int v) {
  char b[32];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
// Right-aligned in ten columns. A double holds every u32 exactly, so no digit is lost on the way.
std::string kitCount(std::uint32_t v) {
  return common::formatC("%10.0f", double(v));
}
std::uint32_t kitU32(const std::uint8_t* p) { return common::loadU32Le(p); }

// Rounded by adding 0.5 and truncating, then held to the u32 range.
std::uint32_t kitSeconds(long double v) {
  v = std::trunc(v + 0.5L);
  // Written as !(v > 0) so that NaN lands here too, along with the negative differences dslState
  // can pass in.
  if (!(v > 0)) return 0;
  // Converting a floating value outside the u32 range is undefined, so the limit has to be tested
  // before the cast.
  if (v >= 4294967295.0L) return 0xFFFFFFFFu;
  return std::uint32_t(v);
}

// Both templates share one signature so that kitTypeInfo can hold either as a plain function
// pointer. The regenerator form drops the kind because those constructors take just the context
// and the address.
template <class T>
TDevice* kitMake(KitContext& c, std::uint8_t a, std::uint8_t k) {
  return new T(c, a, k);
}
template <class T>
TDevice* kitMakeRegen(KitContext& c, std::uint8_t a, std::uint8_t) {
  return new T(c, a);
}

// The codes are the ones kitTypeInfo lists in decimal (0x40 is 64). A null result makes
// identification leave the caption alone; that also happens for 57, which has a factory but no
// text here.
const char* kitCaptionText(std::uint8_t type, std::uint8_t version) {
  const bool old = version < 4;
  switch (type) {
    case 0x33: return "GEC4-E1\\Eth";
    case 0x34: return "GEC4-E1";
    case 0x35: return "GEC4-Eth";
    case 0x36: return "GEC5-E1\\Eth";
    case 0x37: return "GEC5-E1";
    case 0x38: return "GEC5-Eth";
    case 0x3A: return "ЖОЛ-7 №";
    case 0x3B: case 0x3E: return "KY-83";
    case 0x3D: return "KY-84";
    case 0x3F: return "KY-85";
    case 0x40: return old ? "KY-86" : "KY-88";
    case 0x41: return old ? "KY-87" : "KY-89";
    case 0x46: return old ? "Блок КЮ87" : "Блок КЮ89";
    case 0x47: return old ? "Блок КЮ86" : "Блок КЮ88";
    default: return nullptr;
  }
}

// Control names are built as group + suffix, for example "lbA" + "_Rate". BlankInfoWindow walks
// the whole product, so a newly displayed value needs its suffix here to be emptied when the
// device is lost.
const char* const kKitValueSuffixes[] = {"_Status", "_StatusH", "_StatusA", "_Rate", "_LineLoss", "_Snr",
                                         "_SigQual", "_ES", "_SES", "_BBE", "_ESR", "_SESR", "_BBER",
                                         "_ESRpow", "_SESRpow", "_BBERpow", "_AvTime", "_UnavTime",
                                         "_Code", "_CRC4"};
const char* const kKitGroups[] = {"lbA", "lbB", "lbA2", "lbB2", "lbE1", "lb2E1"};
const char* const kKitE1Lamps[] = {"_AISGen", "_LOS", "_AIS", "_LFA", "_RA"};

}  // namespace

// Days appear only when nonzero, and both forms have the same width: 3661 gives "     1:01:01" and
// 90061 gives "  1. 1:01:01". From 1000 days on, the text stays at its maximum.
std::string SecondsText(std::uint32_t s) {
  if (s / 86400 > 999) return "999.23:59:59";
  const unsigned d = s / 86400, h = (s / 3600) % 24, m = (s / 60) % 60, sec = s % 60;
  char b[32];
  if (d) std::snprintf(b, sizeof b, "%3u.%2u:%02u:%02u", d, h, m, sec);
  else std::snprintf(b, sizeof b, "    %2u:%02u:%02u", h, m, sec);
  return b;
}

// One bit per register, 32 to a word: register 33 is bit 1 of word 1. Registers 0 to 385 leave
// only bits 0 and 1 used in the last word; the rest stay zero, so CountMarked returns 386 for a
// full map.
void MarkAllRegisters(std::array<std::uint32_t, 13>& map) {
  map = {};
  for (int r = 0; r < 386; ++r) map[std::size_t(r / 32)] |= 1u << (r % 32);
}

int CountMarked(const std::array<std::uint32_t, 13>& map) {
  int n = 0;
  // Each step clears the lowest set bit, so the loop runs once per marked register: 1100 becomes
  // 1000, then 0, which counts 2.
  for (std::uint32_t w : map)
    for (; w; w &= w - 1) ++n;
  return n;
}

// In the modem kinds bit 0 goes with Ethernet, bit 1 with E1, bit 2 with two pairs and bit 3 with
// 2E1: 7 is a two-pair modem with both ports, 14 a two-pair one with 1E1 and 2E1.
// TGEZ4::RequestDetails relies on bit 0. The version changes only the wording. An unknown code
// yields an empty record, recognised by its null factory.
KitTypeInfo kitTypeInfo(std::uint8_t t, std::uint8_t version) {
  const bool old = version < 4;
  switch (t) {
    case 51: return {3, "Однопарный модем. Порты: Е1, Ethernet", kitMake<TGEZ4_E1>};
    case 52: case 61: return {2, "Однопарный модем. Порт: Е1", kitMake<TGEZ4_E1>};
    case 53: return {1, "Однопарный модем. Порт: Ethernet", kitMake<TGEZ4>};
    case 54: return {7, "Двухпарный модем. Порты: Е1, Ethernet", kitMake<TGEZ5_E1>};
    case 55: case 59: case 62: return {6, "Двухпарный модем. Порт: Е1", kitMake<TGEZ5_E1>};
    case 56: return {5, "Двухпарный модем. Порт: Ethernet", kitMake<TGEZ5>};
    case 57: return {0x80, "Регенератор ЖОЛ", kitMakeRegen<TJOL>};
    case 58: return {0x40, "Регенератор ЖОЛ-7", kitMakeRegen<TJOL7>};
    case 63: return {14, "Двухпарный модем. Порты: 1Е1, 2E1", kitMake<TGEZ5_2E1>};
    case 64: case 71:
      return {3,
              old ? "Однопарный модем. Порты: Е1, Ethernet (10Base-T)"
                  : "Однопарный модем. Порты: Е1, Ethernet (100Base-TX)",
              kitMake<TGEZ4_E1>};
    case 65: case 70:
      return {7,
              old ? "Двухпарный модем. Порты: Е1, Ethernet (10Base-T)"
                  : "Двухпарный модем. Порты: Е1, Ethernet (100Base-TX)",
              kitMake<TGEZ5_E1>};
    default: return {};
  }
}

// ---- TDevice

TDevice::TDevice(KitContext& ctx, std::uint8_t chainAddress, std::uint8_t kind)
    : ChainAddress(chainAddress), DeviceKind(kind), m_ctx(ctx) {
  // Both images start as all 0xFF with every register marked pending, so nothing counts as known
  // before a transfer.
  ConfigImage.fill(0xFF);
  WorkImage.fill(0xFF);
  MarkAllRegisters(PendingMap);
}

// Every request starts with address and command; bit 0x80 of the address selects line B. The
// answer carries the command with 0x80 added, so 0x04 comes back as 0x84 in ParseAnswer.
void TDevice::send(std::uint8_t address, std::uint8_t command) {
  const std::uint8_t p[2] = {address, command};
  m_ctx.sendKit(p);
  ++RequestsSent;
}

void TDevice::setText(const char* name, std::string text, KitColour c) {
  KitControl& k = ctl(name);
  k.text = std::move(text);
  // None means "keep the colour", so a text update doesn't reset a lamp or status colour set
  // earlier.
  if (c != KitColour::None) k.colour = c;
}

// Side 2 polls over line B, any other value over line A. Each poll raises that line's silence
// counter and an answer zeroes it, so six unanswered polls in a row mark the line silent at the
// next call.
void TDevice::PollDevice(std::uint8_t& budget, int side) {
  view.infoStatus = "Пакеты:   записано=" + std::to_string(RequestsSent) + "   прочитано=" +
                    std::to_string(AnswersReceived) + ", из них с ошибками=" + std::to_string(BadAnswers);
  if (SilentPollsA >= 6 || SilentPollsB >= 6) {
    // Read before this call updates the flags. A two-line device therefore loses one line first
    // and stays reachable over the other; it is declared lost only on a call that finds both flags
    // already set.
    const bool both = (StateFlags & (kStLineASilent | kStLineBSilent)) == (kStLineASilent | kStLineBSilent);
    if (spansBothLines() && !both && ChainAddress != 0) {
      if (SilentPollsA >= 6) StateFlags |= kStLineASilent;
      if (SilentPollsB >= 6) StateFlags |= kStLineBSilent;
    } else {
      StateFlags &= ~std::uint32_t(kStLineASilent | kStLineBSilent);
      // The window is blanked once, on the change from enabled to disabled, while the lost flag
      // below is raised on every such call.
      if (view.enabled) {
        view.enabled = false;
        BlankInfoWindow();
      }
      m_ctx.kitFlags() |= kKitLostWaiting;
    }
    changed();
  }
  // Polls sent while a modal box is open don't count as silence, so a box left open can't by
  // itself make a device look lost.
  const bool modal = (m_ctx.kitFlags() & kKitModalBox) != 0;
  std::uint8_t addr;
  if (side == 2) {
    // Leaving before the counter is raised keeps a blocked line B from ever counting as silent
    // through these polls.
    if (StateFlags & kStLineBLocked) return;
    addr = std::uint8_t(ChainAddress | 0x80);
    if (!modal) ++SilentPollsB;
  } else {
    addr = std::uint8_t(ChainAddress & 0x7F);
    if (!modal) ++SilentPollsA;
  }
  send(addr, 0x01);
  // These requests are repeated on every poll for as long as their flag is set. The answer
  // handlers clear the flags, so a lost packet needs no retry logic of its own.
  if (StateFlags & kStConfigQuery) SendConfigQuery();
  if (StateFlags & kStG826Start) send(addr, 0x08);
  if (StateFlags & kStG826Stop) send(addr, 0x09);
  if (StateFlags & kStLoopOnRequest) send(addr, 0x02);
  if (StateFlags & kStLoopOffPending) send(addr, 0x03);
  // Address 0 doesn't use up the budget, and the test for zero keeps the unsigned byte from
  // wrapping to 255.
  if (ChainAddress != 0 && budget) --budget;
}

// Nothing is sent and false is returned without a guard value; its three bytes travel behind the
// command.
bool TDevice::SendRestart(const KitRestartGuard& guard) {
  if (!guard) return false;
  const std::uint8_t p[5] = {requestAddress(), 0x0D, (*guard)[0], (*guard)[1], (*guard)[2]};
  m_ctx.sendKit(p);
  ++RequestsSent;
  return true;
}

void TDevice::SendConfigQuery() {
  send(requestAddress(), 0x0A);
  // Setting the flag makes PollDevice repeat the query on later polls until the flag is cleared.
  StateFlags |= kStConfigQuery;
}

// `p` is the control group, such as "lbA" or "lbE1". `bbeFactor` scales block errors into a ratio;
// exactly 0.0 means the block counts don't apply and empties both BBE and BBER.
void TDevice::showG826(const std::string& p, std::uint32_t av, std::uint32_t un, std::uint32_t es, std::uint32_t ses,
                       std::uint32_t bbe, double bbeFactor) {
  setText((p + "_AvTime").c_str(), SecondsText(av));
  setText((p + "_UnavTime").c_str(), SecondsText(un));
  setText((p + "_ES").c_str(), kitCount(es));
  setText((p + "_SES").c_str(), kitCount(ses));
  const auto put = [this, &p](const char* which, const devices::G826Ratio& ratio) {
    const auto l = devices::g826RatioLabels(ratio);
    setText((p + "_" + which).c_str(), l.mantissa);
    setText((p + "_" + which + "pow").c_str(), l.exponent);
  };
  // A zero count is shown as 1; a zero denominator leaves the ratio empty.
  const devices::G826Ratio none;
  put("ESR", av ? devices::g826Ratio(es ? es : 1, av) : none);
  put("SESR", av ? devices::g826Ratio(ses ? ses : 1, av) : none);
  if (bbeFactor == 0.0) {
    setText((p + "_BBE").c_str(), "");
    put("BBER", none);
    return;
  }
  setText((p + "_BBE").c_str(), kitCount(bbe));
  // Block errors are related to the available time without the severely errored seconds. With av
  // 1000, ses 10, bbe 0 and factor 0.006 the ratio is 0.006 to 990.
  const std::uint32_t left = av - ses;
  put("BBER", left ? devices::g826Ratio((bbe ? bbe : 1) * bbeFactor, left) : none);
}

void TDevice::BlankInfoWindow() {
  ctl("lbColorL").colour = KitColour::Red;
  ctl("lbColorR").colour = KitColour::Red;
  ctl("lbEthernet_Link").colour = KitColour::Red;
  ctl("lbLoop").text = std::string();
  for (const char* g : kKitGroups)
    for (const char* s : kKitValueSuffixes) view.info[std::string(g) + s].text = std::string();
  for (const char* g : {"lbE1", "lb2E1"})
    for (const char* s : kKitE1Lamps) view.info[std::string(g) + s].enabled = false;
  changed();
}

// Bit 0x80 of the answer's address tells which line it came over. One answer is enough to bring a
// silent line back.
void TDevice::sideBookkeeping(std::uint8_t address) {
  if (address & 0x80) {
    StateFlags &= ~std::uint32_t(kStLineBSilent);
    SilentPollsB = 0;
  } else {
    StateFlags &= ~std::uint32_t(kStLineASilent);
    SilentPollsA = 0;
  }
}

// Bits 0x20 and 0x40 combine into four glyphs: 0 alarm, 1 warning, 2 neither, 3 both. For 0x60 the
// lamps split, red on the left and yellow on the right. The glyph is kept current even while the
// window is closed.
void TDevice::glyphFrom(std::uint8_t state) {
  const bool alarm = state & 0x20, warning = state & 0x40;
  KitColour l = KitColour::Green, rc = KitColour::Green;
  view.glyph = 2;
  if (alarm && warning) {
    view.glyph = 3;
    l = KitColour::Red;
    rc = KitColour::Yellow;
  } else if (alarm) {
    view.glyph = 0;
    l = rc = KitColour::Red;
  } else if (warning) {
    view.glyph = 1;
    l = rc = KitColour::Yellow;
  }
  if (InfoOpen) {
    ctl("lbColorL").colour = l;
    ctl("lbColorR").colour = rc;
  }
}

void TDevice::identification(const std::uint8_t* r, std::size_t n) {
  const bool regen = isRegenerator();
  // Regenerators answer without the four-byte node address at the end. The length is judged by the
  // kind known so far, before this answer can change it.
  if (n != (regen ? 5u : 9u)) return bad();
  if (!regen) NodeAddress = common::loadU32Be(r + 5);
  // The low three bits are copied unchanged, so the state flags 1, 2 and 4 must keep the same
  // meaning as in this byte.
  StateFlags = (StateFlags & ~std::uint32_t(7)) | (r[4] & 7u);
  // Must come after sideBookkeeping, which ParseAnswer runs first and which clears this flag when
  // the answer arrived over line B.
  if (r[4] & 1) StateFlags |= kStLineBSilent;
  Revision = r[3];
  const KitTypeInfo t = kitTypeInfo(r[2], r[3]);
  const char* text = t.make ? kitCaptionText(r[2], r[3]) : nullptr;
  // An unknown type is reported but keeps the previous kind, type code and caption; revision,
  // flags and glyph are still taken over.
  if (!t.make) bad();
  else {
    DeviceKind = t.kind;
    TypeCode = r[2];
  }
  glyphFrom(r[4]);
  if (text) {
    std::string c = LinkNumber >= 2 ? "[" + std::to_string(LinkNumber) + "] " : std::string();
    c += text;
    // Regenerators are numbered from the start of their section: address 5 with section start 3
    // gives 2. The mask drops the line bit.
    if (DeviceKind == 0x40) c += std::to_string((ChainAddress - SectionStart) & 0x7F);
    else c += (r[4] & 0x80) ? " [LT]" : " [NT]";
    view.caption = c;
  }
  if (InfoOpen) {
    ctl("panB").visible = !(StateFlags & kStLineBLocked);
    ctl("panE1").visible = !(StateFlags & kStE1Locked);
    const bool portLocked = StateFlags & kStPortLocked;
    ctl("lbEthernet_Lock").visible = portLocked;
    ctl("lbEthernet_LinkText").visible = !portLocked;
    ctl("lbEthernet_Link").visible = !portLocked;
    ctl("pan2E1").visible = !portLocked;
  }
}

// Returns false only for a bad length. With the window closed it returns true without touching
// anything, so kStLoopOn isn't refreshed from here either. At least 44 bytes are needed because
// the last counter occupies bytes 40 to 43.
bool TDevice::dslState(const std::uint8_t* r, std::size_t n, const char* prefix) {
  if (n < 44 || n > 76) {
    bad();
    return false;
  }
  if (!InfoOpen) return true;
  const std::string p = prefix;
  const auto lb = [&p](const char* item) { return p + item; };
  const std::uint8_t st = r[2];
  // Bit 0x10 overrides bit 0x40. So 0x40 is data and 0x00 is activating, while 0x10 alone shows
  // "Preac" and 0x30 shows "Deact".
  const bool data = !(st & 0x10) && (st & 0x40);
  const bool activating = !(st & 0x10) && !(st & 0x40);
  if (st & 0x10) {
    if (st & 0xE0) setText(lb("_Status").c_str(), "Deact", KitColour::Red);
    else setText(lb("_Status").c_str(), "Preac", KitColour::Black);
  } else {
    setText(lb("_Status").c_str(), data ? "DATA " : "Act  ", data ? KitColour::Green : KitColour::Black);
  }
  setText(lb("_StatusH").c_str(), "(" + kitFmt("%2x", st) + ")");
  const std::uint8_t al = r[7];
  // Only one alarm fits the field, so the order of the tests is the priority: SEGd, then LOSd,
  // then SEGa.
  setText(lb("_StatusA").c_str(), (al & 0x08) ? "SEGd" : (al & 0x04) ? "LOSd" : (al & 0x02) ? "SEGa" : "");
  setText(lb("_Rate").c_str(), (data || activating) ? kitFmt("%2d", r[3]) : std::string());
  setText(lb("_LineLoss").c_str(), data ? kitFmt("%2d", r[4]) : std::string());
  // The byte is signed: 0xFB is -5. The sign is put before the padded number, giving "- 5" and "+
  // 5".
  const int q = std::int8_t(r[6]);
  setText(lb("_SigQual").c_str(),
          !data ? std::string() : q < 0 ? "-" + kitFmt("%2d", -q) : "+" + kitFmt("%2d", q));
  if (al & 0x40) {
    StateFlags |= kStLoopOn;
    setText("lbLoop", "Вкл.");
    setText("btnLoop", "Выключить");
  } else {
    StateFlags &= ~std::uint32_t(kStLoopOn);
    setText("lbLoop", "Выкл.");
    setText("btnLoop", "Включить");
  }
  setText("btng826", r[11] ? "Стоп G.826" : "Пуск G.826");
  // The order here is BBE, ES, SES, unlike e1State, where BBE follows the other two.
  const std::uint32_t a = kitU32(r + 12), c = kitU32(r + 16), bbe = kitU32(r + 20), es = kitU32(r + 24),
                      ses = kitU32(r + 28), t = kitU32(r + 40);
  const long double k = 0.0044441224588215832L;
  // `a` and `t` count ticks of about 4.44 ms, while `c` is in seconds and moves time from
  // available to unavailable. With a = 225000, t = 450000 and c = 10, the ticks give 999.93 s
  // each, so 990 s are available and 1010 s unavailable.
  const std::uint32_t av = kitSeconds((long double)a * k - (long double)c);
  const std::uint32_t un = kitSeconds((long double)std::uint32_t(t - a) * k + (long double)c);
  showG826(p, av, un, es, ses, bbe, 0.006);
  changed();
  return true;
}

bool TDevice::e1State(const std::uint8_t* r, std::size_t n, const char* prefix, std::uint32_t& flags,
                      bool keepBbe) {
  if (n < 32 || n > 76) {
    bad();
    return false;
  }
  const bool crc4 = (r[3] & 0xC0) == 0x80;
  // The flags are written before the window check, so the caller's copy stays current while the
  // window is closed. A bad length leaves them untouched.
  flags = ((r[2] & 0xF0) == 0xF0 ? kE1Hdb3 : 0u) | (crc4 ? kE1Crc4 : 0u) | ((r[4] & 0x01) ? kE1AisGen : 0u) |
          ((r[5] & 0x10) ? kE1Ra : 0u) | ((r[5] & 0x20) ? kE1Lof : 0u) | ((r[5] & 0x40) ? kE1Ais : 0u) |
          ((r[5] & 0x80) ? kE1Los : 0u);
  if (!InfoOpen) return true;
  const std::string p = prefix;
  const auto lb = [&p](const char* item) { return p + item; };
  setText(lb("_Code").c_str(), (flags & kE1Hdb3) ? "HDB3" : "AMI");
  setText(lb("_CRC4").c_str(), crc4 ? "Вкл." : "Выкл.");
  ctl(lb("_AISGen").c_str()).enabled = (flags & kE1AisGen) != 0;
  ctl(lb("_LOS").c_str()).enabled = (flags & kE1Los) != 0;
  ctl(lb("_AIS").c_str()).enabled = (flags & kE1Ais) != 0;
  ctl(lb("_LFA").c_str()).enabled = (flags & kE1Lof) != 0;
  ctl(lb("_RA").c_str()).enabled = (flags & kE1Ra) != 0;
  // These times arrive as whole seconds and need no tick conversion, unlike those in dslState.
  const std::uint32_t es = kitU32(r + 12), ses = kitU32(r + 16), bbe = kitU32(r + 20), av = kitU32(r + 24),
                      un = kitU32(r + 28);
  ctl(lb("_BBERText").c_str()).enabled = crc4;
  if (keepBbe && !crc4) {
    // Without CRC4 there are no block errors to count: BBER empties, BBE keeps its last count.
    const std::string lastBbe = ctl(lb("_BBE").c_str()).text.value_or(std::string());
    showG826(p, av, un, es, ses, bbe, 0.0);
    setText(lb("_BBE").c_str(), lastBbe);
  } else {
    // BBE counts only with CRC4 on; without it the BBE texts are greyed and emptied.
    if (!keepBbe) ctl(lb("_BBEText").c_str()).enabled = crc4;
    showG826(p, av, un, es, ses, bbe, crc4 ? 0.001 : 0.0);
  }
  changed();
  return true;
}

void TDevice::loopOnAnswer(const std::uint8_t* r, std::size_t n, bool strictLoopOn) {
  if (n != 3) return bad();
  // 1 reports a loop switched on by request, 2 one set in hardware. Other codes are an error only
  // when `strictLoopOn` is set, as for TJOL.
  if (r[2] != 1 && r[2] != 2) {
    if (strictLoopOn) bad();
    return;
  }
  // kStLoopOnRequest stays set here, so PollDevice keeps sending 0x02; only the hardware answer
  // below ends the repeats.
  if (r[2] == 1) StateFlags |= kStLoopOn;
  else {
    if (InfoOpen) m_ctx.warnBox(*this, "Цифровой шлейф включен аппаратно!");
    StateFlags = (StateFlags | kStLoopOn | kStLoopHardware) & ~std::uint32_t(kStLoopOnRequest);
  }
  m_ctx.kitLog().text("ЦШ - включен");
  if (InfoOpen) {
    setText("lbLoop", "Вкл.");
    setText("btnLoop", "Выключить");
  }
  changed();
}

void TDevice::loopOffAnswer(const std::uint8_t* r, std::size_t n) {
  if (n != 3) return bad();
  if (r[2] == 1) {
    StateFlags &= ~std::uint32_t(kStLoopOffPending | kStLoopOn | kStLoopHardware);
    m_ctx.kitLog().text("ЦШ - выключен");
    if (InfoOpen) {
      setText("lbLoop", "Выкл.");
      setText("btnLoop", "Включить");
    }
  } else if (r[2] == 2) {
    if (InfoOpen) {
      m_ctx.warnBox(*this, "Цифровой шлейф включен аппаратно!");
      setText("lbLoop", "Вкл.");
      setText("btnLoop", "Выключить");
    }
    // A hardware loop can't be switched off by request, so the pending flag is dropped to stop the
    // repeats while the loop is still recorded as on.
    StateFlags = (StateFlags | kStLoopOn | kStLoopHardware) & ~std::uint32_t(kStLoopOffPending);
  } else {
    return bad();
  }
  changed();
}

void TDevice::g826Answer(const std::uint8_t* r, std::size_t n) {
  if (n != 2) return bad();
  // Clearing the flag ends the repeats in PollDevice. The button then offers the opposite action.
  StateFlags &= ~std::uint32_t(r[1] == 0x88 ? kStG826Start : kStG826Stop);
  if (InfoOpen) setText("btng826", r[1] == 0x88 ? "Стоп G.826" : "Пуск G.826");
  changed();
}

// ---- TGEZ4

void TGEZ4::ParseAnswer(const std::uint8_t* r, std::size_t n) {
  if (n < 2) return bad();
  // Register blocks come straight from the node address, over neither line.
  if (r[1] != 0x91 && r[1] != 0x92) sideBookkeeping(r[0]);
  switch (r[1]) {
    case 0x81: identification(r, n); break;
    case 0x82: return loopOnAnswer(r, n, false);
    case 0x83: return loopOffAnswer(r, n);
    case 0x84: dslState(r, n, "lbA"); return;
    case 0x87:
      if (n != 3) return bad();
      if (r[2]) StateFlags |= kStLinkUp;
      else StateFlags &= ~std::uint32_t(kStLinkUp);
      if (InfoOpen) ctl("lbEthernet_Link").colour = r[2] ? KitColour::Green : KitColour::Red;
      break;
    case 0x88:
    case 0x89: return g826Answer(r, n);
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x91:
    case 0x92: return configAnswer(r, n);
    default: return bad();
  }
  changed();
}

bool TGEZ4::RequestDetails(int side) {
  // A running configuration transfer takes over the turn on either side, so no detail requests
  // compete with it.
  if (StateFlags & (kStConfigRead | kStConfigWrite)) {
    transferTurn();
    return true;
  }
  const bool viaB = StateFlags & kStLineASilent;
  // Details go over one line only: A normally, B while A is silent. With A silent, side 1 returns
  // false and side 2 goes on with bit 0x80 set.
  if ((side % 2 == 1) == viaB) return false;
  const std::uint8_t addr = std::uint8_t(side % 2 == 1 ? (ChainAddress & 0x7F) : (ChainAddress | 0x80));
  if ((DeviceKind & 0x11) && !(StateFlags & kStPortLocked)) send(addr, 0x07);
  send(addr, 0x04);
  return true;
}

// ---- TGEZ4_E1

void TGEZ4_E1::ParseAnswer(const std::uint8_t* r, std::size_t n) {
  // An 0x86 answer handled here doesn't pass through sideBookkeeping, so it doesn't reset the
  // silence counters.
  if (n < 2 || r[1] != 0x86) return TGEZ4::ParseAnswer(r, n);
  std::uint32_t flags = 0;
  e1State(r, n, "lbE1", flags, false);
}

bool TGEZ4_E1::RequestDetails(int side) {
  if (!(StateFlags & (kStConfigRead | kStConfigWrite | kStE1Locked))) {
    const bool viaB = StateFlags & kStLineASilent;
    // The side test is made here as well, because 0x06 is sent before the base class gets to make
    // it.
    if ((side % 2 == 1) == viaB) return false;
    send(std::uint8_t(side % 2 == 1 ? (ChainAddress & 0x7F) : (ChainAddress | 0x80)), 0x06);
  }
  return TGEZ4::RequestDetails(side);
}

// ---- TGEZ5 and its E1 variants

bool TGEZ5::ownRequest(int side, std::uint8_t command) {
  const bool viaB = StateFlags & kStLineASilent;
  if ((side % 2 == 1) == viaB) return false;
  send(std::uint8_t(side % 2 == 1 ? (ChainAddress & 0x7F) : (ChainAddress | 0x80)), command);
  return true;
}

void TGEZ5::ParseAnswer(const std::uint8_t* r, std::size_t n) {
  if (n < 2 || r[1] != 0x85) return TGEZ4::ParseAnswer(r, n);
  dslState(r, n, "lbB");
}

bool TGEZ5::RequestDetails(int side) {
  // A transfer or a blocked line B skips the 0x05 request but must still reach the base, which
  // runs the transfer.
  if (StateFlags & (kStConfigRead | kStConfigWrite | kStLineBLocked)) return TGEZ4::RequestDetails(side);
  return ownRequest(side, 0x05) && TGEZ4::RequestDetails(side);
}

void TGEZ5_E1::ParseAnswer(const std::uint8_t* r, std::size_t n) {
  if (n < 2 || r[1] != 0x86) return TGEZ5::ParseAnswer(r, n);
  e1State(r, n, "lbE1", E1Flags, true);
}

bool TGEZ5_E1::RequestDetails(int side) {
  if (StateFlags & (kStConfigRead | kStConfigWrite | kStE1Locked)) return TGEZ5::RequestDetails(side);
  return ownRequest(side, 0x06) && TGEZ5::RequestDetails(side);
}

void TGEZ5_2E1::ParseAnswer(const std::uint8_t* r, std::size_t n) {
  // Taken before the base classes see it: TGEZ4 would read 0x87 as the Ethernet link state.
  if (n < 2 || r[1] != 0x87) return TGEZ5_E1::ParseAnswer(r, n);
  e1State(r, n, "lb2E1", E1Flags2, true);
}

bool TGEZ5_2E1::RequestDetails(int side) {
  if (StateFlags & (kStConfigRead | kStConfigWrite | kStE1Locked)) return TGEZ5_E1::RequestDetails(side);
  // The chain sends 0x07, 0x06, 0x05 and 0x04 in turn. Kind 14 has no bit in common with 0x11, so
  // TGEZ4 doesn't add a second 0x07.
  return ownRequest(side, 0x07) && TGEZ5_E1::RequestDetails(side);
}

// ---- TJOL7

void TJOL7::ParseAnswer(const std::uint8_t* r, std::size_t n) {
  // All four codes are line ports here, so 0x85 to 0x87 lose the meaning they have in the modem
  // classes. The range test also keeps the index into `ports` within 0 to 3.
  if (n < 2 || r[1] < 0x84 || r[1] > 0x87) return TGEZ4::ParseAnswer(r, n);
  if (n > 76) return bad();
  if (!InfoOpen) return;
  static const char* const ports[] = {"lbA2", "lbB2", "lbA", "lbB"};  // 0x84 .. 0x87
  if (!dslState(r, n, ports[r[1] - 0x84])) return;
  // Only the first port of each pair refreshes the window caption.
  if ((r[1] == 0x84 || r[1] == 0x86) && (DeviceKind & 0x40)) {
    view.infoCaption = view.caption + ", версия 58." + std::to_string(Revision) + " (" + view.hint + ")" +
                       telecontrolSuffix(r);
    changed();
  }
}

bool TJOL7::RequestDetails(int side) {
  // An unanswered register request is repeated while the port requests go on.
  if (StateFlags & (kStConfigRead | kStConfigWrite)) transferTurn();
  const bool lineA = side % 2 == 1;
  // Unlike the modems, both lines ask on their own turn. With B silent, line A sends 0x06, 0x07,
  // 0x04 and 0x05; with both answering it sends just the first two.
  if (StateFlags & (lineA ? kStLineASilent : kStLineBSilent)) return false;
  const std::uint8_t addr = std::uint8_t(lineA ? (ChainAddress & 0x7F) : (ChainAddress | 0x80));
  const bool otherSilent = StateFlags & (lineA ? kStLineBSilent : kStLineASilent);
  // Each line asks for its own two ports first, then for those of a silent other line.
  const std::uint8_t own = lineA ? 0x06 : 0x04, other = lineA ? 0x04 : 0x06;
  send(addr, own);
  send(addr, std::uint8_t(own + 1));
  if (otherSilent) {
    send(addr, other);
    send(addr, std::uint8_t(other + 1));
  }
  return true;
}

// ---- TJOL

std::string TJOL::lineCaption() const {
  return view.caption + ", линия " + ((ChainAddress & 0x80) ? "B" : "A");
}

// An answer enables the device again at once. Only the silence counters are reset, since
// sideBookkeeping isn't used here and the silent flags stay as they are.
void TJOL::ParseAnswer(const std::uint8_t* r, std::size_t n) {
  if (n < 2) return bad();
  view.enabled = true;
  if (r[0] & 0x80) SilentPollsB = 0;
  else SilentPollsA = 0;
  switch (r[1]) {
    case 0x81: {
      if (n != 5) return bad();
      DeviceKind = 0x80;
      view.caption = (LinkNumber > 1 ? "[" + std::to_string(LinkNumber) + "]" : std::string()) + "  ЖОЛ №" +
                     std::to_string((ChainAddress - SectionStart) & 0x7F);
      Revision = r[3];
      glyphFrom(r[4]);
      if (InfoOpen)
        view.infoCaption = lineCaption() + ", версия " + std::to_string(r[2]) + "." + std::to_string(Revision) +
                           " (" + view.hint + ")";
      break;
    }
    case 0x82: return loopOnAnswer(r, n, true);
    case 0x83: return loopOffAnswer(r, n);
    case 0x84:
      // With the window closed only an overlong answer is reported; a short one is noticed by
      // dslState once the window is open.
      if (!InfoOpen) {
        if (n > 76) bad();
        return;
      }
      if (!dslState(r, n, "lbA")) return;
      view.infoCaption = lineCaption() + ", версия 57." + std::to_string(Revision) + " (" + view.hint + ")" +
                         telecontrolSuffix(r);
      break;
    case 0x85:
      if (!InfoOpen) {
        if (n > 76) bad();
        return;
      }
      dslState(r, n, "lbB");
      return;
    case 0x88:
    case 0x89: return g826Answer(r, n);
    default: return bad();
  }
  changed();
}

// The side is ignored: the address already carries the line in bit 0x80, and both ports are asked
// for on every call.
bool TJOL::RequestDetails(int) {
  send(ChainAddress, 0x04);
  send(ChainAddress, 0x05);
  return true;
}

}  // namespace devices::kit
