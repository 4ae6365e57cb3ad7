/*
 * Converts DS settings to the fields of the settings window and back, rebuilds settings from a
 * node's parameter block and route table, and converts a call queue to and from its frame. Numbers
 * are edited as text and parsed with a fallback; choices are list positions, which can differ from
 * the stored codes. Many fields are clamped on the way, so an out-of-range stored value may come
 * back changed. dsSettingsViewApply settles the number length first because its BCD conversions
 * depend on it.
 */
#include "dispatch/windows/ds_settings_view.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>

#include "common/ByteReader.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::windows {

using engine::DsSettings;
using engine::ds_queue_config_t;

// The list is ordered differently from the codes: 0, 1, 2, 3 stand at positions 0, 2, 3, 1.
// dsItemCallKind is the inverse, so the two must change together. An unknown code gives -1, while
// an unknown position gives code 0.
int dsCallKindItem(std::uint8_t callKind) {
  switch (callKind) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return -1;
  }
}

std::uint8_t dsItemCallKind(int item) {
  static constexpr std::uint8_t kinds[] = {0, 3, 1, 2};
  return item >= 0 && item < 4 ? kinds[item] : 0;
}

// Ends at the length or at the first NUL, and shows anything but a digit as 0: "1#4" followed by
// NUL gives "104".
std::string dsCodeShown(const std::array<char, engine::kDsCodeSlot>& code, int len) {
  std::string out;
  for (int i = 0; i < std::clamp(len, 0, int(engine::kDsCodeSlot)); ++i) {
    const char c = code[std::size_t(i)];
    if (c == '\0') break;
    out.push_back(c >= '0' && c <= '9' ? c : '0');
  }
  return out;
}

// The two values add up to 87, so one shrinks as the other grows; length 4 gives 35 and 52.
DsCodeGeometry dsCodeGeometry(int len) { return {len * 6 + 11, 76 - len * 6}; }

// group is written only for a group mode and otherwise keeps the caller's value. Of several bits
// the highest counts: 0x14 shows group 4, which dsRadioModeOf turns into 0x10.
void dsRadioModeShown(std::uint8_t mode, int& item, int& group) {
  if (mode == 0) {
    item = 0;
  } else if (mode == 255) {
    item = 1;
  } else {
    item = 2;
    group = std::bit_width(unsigned(mode)) - 1;
  }
}

std::uint8_t dsRadioModeOf(int item, int group) {
  if (item == 0) return 0;
  if (item == 2) return std::uint8_t(1u << std::clamp(group, 0, 7));
  return 255;
}

// std::from_chars accepts neither blanks nor a plus sign, so both are skipped first. All the
// remaining text must be one number: " +60 " gives 60, while "60s", an empty text or an
// overflowing number gives the fallback.
int dsSettingsNumber(const std::string& text, int fallback) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b < e && text[b] == '+') ++b;
  int v = 0;
  const auto [p, ec] = std::from_chars(text.data() + b, text.data() + e, v);
  return ec == std::errc() && p == text.data() + e && b < e ? v : fallback;
}

DsSettingsView dsSettingsViewShow(const DsSettings& s, const DsScanGlobals& g) {
  DsSettingsView v;
  v.numDigits = std::to_string(s.num_digits);
  v.retries = std::to_string(g.retries);
  v.scanTout = std::to_string(g.tout_ms);
  v.scanToutInc = std::to_string(g.tout_inc_ms);
  v.useKnet = g.use_knet != 0;
  v.easyTransfer = s.easyTransfer();

  // Either a cleared flag or prefix 255 means disabled; dsSettingsViewApply stores both together.
  v.codesEnabled = s.codes_enabled != 0 && s.code_prefix < 255;
  v.codePrefix = std::min<int>(s.code_prefix, 9);
  v.codeLen = std::clamp<int>(s.code_len, 1, 11);
  v.permMask = s.code_perm_mask;
  for (std::size_t i = 0; i < v.codes.size(); ++i) v.codes[i] = dsCodeShown(s.codes[i], s.code_len);
  v.gsOffGroup = std::min<int>(s.gs_off_group, 7);

  for (std::size_t i = 0; i < s.multicalls.size() && i < v.multicalls.size(); ++i) {
    const auto& m = s.multicalls[i];
    DsMultiCallRow& r = v.multicalls[i];
    r.number = engine::ds_bcd_digits_text(m.number, s.num_digits);
    r.kind = dsCallKindItem(m.call_kind);
    // Groups 1 to 16 become positions 0 to 15. Anything else becomes -1, and dsSettingsViewApply
    // drops a row whose kind or group is negative.
    r.group = m.group >= 1 && m.group <= 16 ? m.group - 1 : -1;
  }
  for (std::size_t i = 0; i < v.quickDial.size(); ++i)
    if (s.quick_dial[i].used) v.quickDial[i] = engine::ds_bcd_digits_text(s.quick_dial[i].number, s.num_digits);

  const auto& t = s.trace;
  // Bit 0 of a key word tells that the keys were given and is no key itself, so the mask keeps
  // bits 1 to 12 only.
  v.trace1Keys = std::uint16_t(common::loadU16Le(t.data()) & 0x1FFE);
  v.trace2Keys = std::uint16_t(common::loadU16Le(t.data() + 2) & 0x1FFE);
  v.keysDefault = (t[0] & 1) == 0;
  // Bit 7 marks the count as given and the low seven bits hold the list position, capped at the
  // last item; without bit 7 the position is 0.
  const auto files = [](std::uint8_t b) { return (b & 0x80) ? std::min(b & 0x7F, kDsFileCountItems - 1) : 0; };
  v.trace1Files = files(t[4]);
  v.trace2Files = files(t[5]);
  v.errFiles = files(t[6]);
  v.flagsDefault = (t[9] & 1) == 0;
  v.sanity = (t[9] & 2) != 0;
  v.errHandler = (t[9] & 4) != 0;
  v.lockLocal = (t[9] & 8) != 0;

  dsRadioModeShown(s.rt_mode, v.rtItem, v.rtGroup);
  dsRadioModeShown(s.subs_rt_mode, v.subsItem, v.subsGroup);
  // Shown as signed: a stored 0xFFFF reads "-1", which dsSettingsViewApply turns back into 0xFFFF.
  v.keepCarrier = std::to_string(std::int16_t(s.keep_carrier_s));
  return v;
}

DsScanGlobals dsSettingsViewApply(const DsSettingsView& v, DsSettings& s) {
  DsScanGlobals g;
  g.digits = engine::dsClampDigits(dsSettingsNumber(v.numDigits, 5));
  g.retries = engine::dsClampRetries(dsSettingsNumber(v.retries, 5));
  g.use_knet = v.useKnet ? 1 : 0;
  // The fallback replaces only unreadable text; a readable number is clamped instead. "abc" gives
  // 1500 and "50" gives 100.
  g.tout_ms = std::uint16_t(std::clamp(dsSettingsNumber(v.scanTout, 1500), 100, 10000));
  g.tout_inc_ms = std::uint16_t(std::clamp(dsSettingsNumber(v.scanToutInc, 1000), 100, 10000));

  s.num_digits = g.digits;
  s.options = {};
  if (v.easyTransfer) s.options[0] |= 1;
  s.retries = g.retries;
  s.use_knet_tout = g.use_knet;
  s.scan_tout_ms = g.tout_ms;
  s.scan_tout_inc_ms = g.tout_inc_ms;

  s.codes_enabled = v.codesEnabled ? 1 : 0;
  s.code_prefix = v.codesEnabled ? std::uint8_t(std::clamp(v.codePrefix, 0, 9)) : 255;
  s.code_len = std::uint8_t(std::clamp(v.codeLen, 1, 11));
  s.code_perm_mask = v.permMask;
  for (std::size_t i = 0; i < v.codes.size(); ++i) {
    // The slot up to the code length takes the text and NULs after it; bytes past the length stay.
    auto& slot = s.codes[i];
    for (std::size_t k = 0; k < s.code_len; ++k) slot[k] = k < v.codes[i].size() ? v.codes[i][k] : '\0';
  }
  s.gs_off_group = std::uint8_t(std::clamp(v.gsOffGroup, 0, 7));

  for (std::size_t i = 0; i < v.quickDial.size(); ++i) {
    auto& q = s.quick_dial[i];
    // An emptied entry keeps its old digits, and used alone tells whether they count.
    q.used = v.quickDial[i].empty() ? 0 : 1;
    if (q.used) engine::ds_number_to_bcd(v.quickDial[i], q.number, g.digits);
  }

  // Rebuilt from the rows that have both a kind and a group, so later rows move up over incomplete
  // ones.
  s.multicalls.clear();
  for (const DsMultiCallRow& r : v.multicalls) {
    if (r.kind < 0 || r.group < 0) continue;
    engine::ds_multicall_cfg_t m;
    engine::ds_number_to_bcd(r.number, m.number, g.digits);
    m.call_kind = dsItemCallKind(r.kind);
    m.group = std::uint8_t(r.group + 1);
    s.multicalls.push_back(m);
  }

  auto& t = s.trace;
  // Clears the trace bytes that have no field in the view, such as t[7] and t[8].
  t = {};
  // One choice governs both key words, so the bit goes into both; dsSettingsViewShow reads it from
  // the first.
  const std::uint16_t given = v.keysDefault ? 0 : 1;
  common::storeU16Le(t.data(), std::uint16_t((v.trace1Keys & 0x1FFE) | given));
  common::storeU16Le(t.data() + 2, std::uint16_t((v.trace2Keys & 0x1FFE) | given));
  const auto files = [](int item) {
    item = std::clamp(item, 0, kDsFileCountItems - 1);
    // Position 3 is stored as 0x83, but position 0 as plain 0 without bit 7.
    return std::uint8_t(item ? item | 0x80 : 0);
  };
  t[4] = files(v.trace1Files);
  t[5] = files(v.trace2Files);
  t[6] = files(v.errFiles);
  t[9] = std::uint8_t((v.flagsDefault ? 0 : 1) | (v.sanity ? 2 : 0) | (v.errHandler ? 4 : 0) | (v.lockLocal ? 8 : 0));

  s.rt_mode = dsRadioModeOf(v.rtItem, v.rtGroup);
  s.subs_rt_mode = dsRadioModeOf(v.subsItem, v.subsGroup);
  s.keep_carrier_s = std::uint16_t(dsSettingsNumber(v.keepCarrier, 300));
  return g;
}

void dsSettingsFromNode(DsSettings& s, std::span<const std::uint8_t> p,
                        const std::vector<ds_queue_config_t>* queues,
                        const std::vector<std::array<std::uint8_t, engine::kDsRouteEntrySize>>& routes) {
  // Queues are taken before the size check, so they are replaced even when the parameter block is
  // too short and the rest of s stays as it was. Retries and scan timeouts are not read from the
  // node at all.
  if (queues) s.queues = *queues;
  if (p.size() < engine::kDsParamBlockSize) return;
  s.num_digits = 0;
  s.quick_dial = {};
  s.codes_enabled = s.code_prefix = s.code_len = s.gs_off_group = s.code_perm_mask = 0;
  s.codes = {};
  s.options = {};

  s.num_digits = p[0];
  s.codes_enabled = p[1] < 255 ? 1 : 0;
  s.code_prefix = p[1];
  s.code_len = p[2];
  s.gs_off_group = p[39];
  s.code_perm_mask = p[88];
  std::copy_n(p.begin() + 103, s.options.size(), s.options.begin());
  // The slots are not evenly spaced: byte 39, read above as gs_off_group, lies between the third
  // and the fourth.
  static constexpr std::size_t kCodeAt[7] = {3, 15, 27, 40, 52, 64, 76};
  for (std::size_t i = 0; i < 7; ++i)
    std::copy_n(p.begin() + std::ptrdiff_t(kCodeAt[i]), engine::kDsCodeSlot,
                reinterpret_cast<std::uint8_t*>(s.codes[i].data()));

  for (const auto& e : routes) {
    engine::phone_number_t number{};
    std::copy_n(e.begin(), number.size(), number.begin());
    // The high half of byte 0 is the entry's kind: 2 is a code, 4 a quick-dial number and 1 a
    // multicall, which the second loop collects. Coming after the parameter block, these entries
    // override what it gave.
    switch (e[0] >> 4) {
      case 2: {
        s.code_perm_mask = e[8];
        // There are seven code slots, so a higher index would write past the array; the permission
        // mask is taken even then.
        if (e[6] > 6) break;
        const std::string text = engine::ds_bcd_digits_text(number, std::min<int>(s.code_len, 12));
        auto& slot = s.codes[e[6]];
        slot = {};
        std::copy_n(text.begin(), std::min(text.size(), slot.size()), slot.begin());
        // Byte 7 is a bit mask whose lowest set bit gives the group: 0x08 gives 3. Zero is handled
        // apart because std::countr_zero would return 32 for it.
        if (e[6] == 2) s.gs_off_group = e[7] ? std::uint8_t(std::countr_zero(unsigned(e[7]))) : 0;
        break;
      }
      case 4:
        // Entries 0 to 9 exist; the index is in byte 5 and the number to dial starts at byte 6.
        if (e[5] <= 9) {
          auto& q = s.quick_dial[e[5]];
          q.used = 1;
          std::copy_n(e.begin() + 6, q.number.size(), q.number.begin());
        }
        break;
      default: break;
    }
  }
  s.multicalls.clear();
  for (const auto& e : routes) {
    if ((e[0] >> 4) != 1) continue;
    engine::ds_multicall_cfg_t m;
    std::copy_n(e.begin(), m.number.size(), m.number.begin());
    m.call_kind = e[7];
    m.group = e[6];
    s.multicalls.push_back(m);
  }
  std::copy_n(p.begin() + 89, s.trace.size(), s.trace.begin());
  s.rt_mode = p[99];
  s.keep_carrier_s = common::loadU16Le(p.data() + 100);
  s.subs_rt_mode = p[102];
}

// ---- the call-queue frame ----

void dsQueueViewShow(const ds_queue_config_t& q, DsQueueView& v) {
  v.number = engine::ds_bcd_to_number(q.number);
  v.strategy = q.strategy;
  v.maxWait = std::to_string(std::int16_t(q.max_wait_s));
  v.agentTout = std::to_string(std::int16_t(q.agent_tout_s));
  v.onBusy = q.on_busy;
  v.onTimeout = q.on_timeout;
  v.failover = engine::ds_bcd_to_number(q.failover);
  v.agents = q.agents;
  // An unknown call kind leaves the frame's previous choice in place.
  if (const int k = dsCallKindItem(q.call_kind); k >= 0) v.kind = k;
}

ds_queue_config_t dsQueueViewRead(const DsQueueView& v) {
  ds_queue_config_t q;
  engine::ds_number_to_bcd(v.number, q.number);
  // An empty choice is -1, which would become 255 as a byte without the lower bound.
  q.strategy = std::uint8_t(std::max(v.strategy, 0));
  q.max_wait_s = std::uint16_t(std::min(dsSettingsNumber(v.maxWait, 0), 255));
  q.agent_tout_s = std::uint16_t(dsSettingsNumber(v.agentTout, 0));
  q.on_busy = std::uint8_t(std::max(v.onBusy, 0));
  q.on_timeout = std::uint8_t(std::max(v.onTimeout, 0));
  engine::ds_number_to_bcd(v.failover, q.failover);
  q.call_kind = dsItemCallKind(v.kind);
  q.agents = v.agents;
  return q;
}

// Depends on both lists, so a change in either one calls for a new answer.
bool dsQueueFailoverVisible(int onBusy, int onTimeout) { return onTimeout == 1 || onBusy == 2; }
bool dsQueueStrategyVisible(int kind) { return kind == kDsKindItemGroupCall; }

bool dsQueueAgentsAccepts(char last, char c) {
  if (c == '\b' || (c >= '0' && c <= '9')) return true;
  // last is the character already entered before c: after "12," a digit is accepted and a second
  // comma refused.
  return c == ',' && last != ',';
}

bool dsQueueDigitAccepts(char c) { return c == '\b' || (c >= '0' && c <= '9'); }

ds_queue_config_t dsQueueNew() {
  ds_queue_config_t q;
  q.max_wait_s = q.agent_tout_s = 60;
  return q;
}

}  // namespace dispatch::windows
