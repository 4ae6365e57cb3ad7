/*
 * Translates a telephone-set record into form values and back. setPhoneShow decodes the flag word
 * and packed bytes into a view and ends with setPhoneApplyRules, which settles the enabled states
 * and clears choices the type rules out. setPhoneRead starts from a copy of the record shown,
 * rebuilds the flags and writes the edited bytes over it. Both need the node version, because the
 * voice and flash bits changed meaning, and both filter the stream list alike, so a stream index
 * from one fits the other. No state is kept between calls.
 */
#include "dispatch/windows/set_phone_rules.h"

#include <algorithm>
#include <cstdlib>

#include "common/typed_values.h"

namespace dispatch::windows {

using engine::DsPhoneRecord;

namespace {

// Items 3 and 4 are both stored as type 3 and differ only in bit 0x80: item 3 gives 0x20, item 4
// gives 0xA0.
std::uint16_t setPhoneTypeBits(int typeItem) {
  const int type = typeItem == 4 ? 3 : typeItem;
  std::uint16_t bits = type == 1 ? 0x22 : (type == 2 || type == 3) ? 0x20 : 0;
  if (typeItem == 4) bits |= 0x80;
  return bits;
}

int setPhoneType(int typeItem) { return typeItem == 4 ? 3 : typeItem; }

// Returns the channel number itself, not its position in the list, or -1 when the mask does not
// offer it.
int setPhoneFindChannel(const std::vector<int>& channels, int want) {
  const auto it = std::find(channels.begin(), channels.end(), want);
  return it == channels.end() ? -1 : *it;
}

}  // namespace

std::vector<SetPhoneItem> setPhoneDirectStreams(const std::vector<SetPhoneItem>& streams) {
  std::vector<SetPhoneItem> out;
  for (const auto& s : streams)
    if (s.value <= 7) out.push_back(s);
  return out;
}

std::vector<int> setPhoneChannels(std::uint32_t mask) {
  std::vector<int> out;
  for (int t = 0; t < 32; ++t)
    if (mask & (1u << t)) out.push_back(t);
  return out;
}

// The order matters: the type rule clears speakerOn first, so the speaker forces voice on only
// where the type still allows a speaker.
void setPhoneApplyRules(SetPhoneView& v) {
  const int t = setPhoneType(v.typeItem);
  v.voiceEnabled = v.speakerEnabled = v.flashEnabled = t == 0;
  if (t != 0) {
    v.speakerOn = false;
    v.flash = false;
  }
  v.directEnabled = v.zonesEnabled = t != 2;
  if (t == 2) v.directItem = 0;
  v.holdEnabled = t == 0 || t == 3;
  if (v.speakerOn) v.voice = true;
  v.thresholdEnabled = v.hold && v.forward;
}

SetPhoneView setPhoneShow(DsPhoneRecord& rec, std::uint16_t version, const std::vector<SetPhoneItem>& streamsIn,
                          const std::vector<SetPhoneItem>& e1) {
  const auto streams = setPhoneDirectStreams(streamsIn);
  const auto& b = rec.bytes;
  const std::uint16_t flags = rec.flags();
  SetPhoneView v;
  v.analogue = (flags & 1) != 0;
  // An analogue board is stored with 128 added, so byte 130 is shown as 2.
  v.board = v.analogue ? (b[0] + 128) % 256 : b[0];
  v.port = b[1];
  v.number = engine::ds_bcd_to_number(rec.number());
  if (flags & 0x02) rec.bytes[20] = 1;
  const int type = std::min<int>(rec.bytes[20], 3);
  // Type 3 uses bit 0x80 to tell item 4 from item 3, which is why the hold value below ignores
  // that bit for type 3.
  v.typeItem = type == 3 && (flags & 0x80) ? 4 : type;
  v.zone = b[11];
  v.zones = b[12];
  v.group1 = b[23] ? b[23] : -1;
  v.group2 = b[24] ? b[24] : -1;
  engine::phone_number_t direct{};
  std::copy_n(b.begin() + 13, 6, direct.begin());
  v.directNumber = engine::ds_bcd_to_number(direct);
  // Bit 0x04 wins when both direct-call bits are set.
  v.directItem = (flags & 0x04) ? 2 : (flags & 0x08) ? 1 : 0;
  if (streams.empty() && v.directItem == 2) v.directItem = 0;
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].value == std::uint32_t(b[13] >> 5)) v.streamIndex = int(i);
  if (v.streamIndex >= 0) v.channel = setPhoneFindChannel(setPhoneChannels(streams[std::size_t(v.streamIndex)].mask), b[13] & 31);
  if (!e1.empty()) {
    // A stored stream that is not in the list falls back to the first item, and a channel its mask
    // does not offer falls back to the first one offered.
    v.e1Index = 0;
    for (std::size_t i = 0; i < e1.size(); ++i)
      if (e1[i].value == b[21]) {
        v.e1Index = int(i);
        break;
      }
    const auto ch = setPhoneChannels(e1[std::size_t(v.e1Index)].mask);
    v.speakerChannel = setPhoneFindChannel(ch, b[22]);
    if (v.speakerChannel < 0 && !ch.empty()) v.speakerChannel = ch.front();
    v.speakerOn = (flags & 0x40) != 0;
  }
  // Below version 779 voice is also recognised by 0x40 and 0x20 set together.
  v.voice = (flags & 0x100) != 0 || (version < kSetPhoneVoiceVersion && (flags & 0x60) == 0x60);
  // Below version 776 the flash bit is inverted: clear means on.
  v.flash = version >= kSetPhoneFlashVersion ? (flags & 0x10) != 0 : (flags & 0x10) == 0;
  v.flashTime = b[19] > 0;
  // The byte counts steps of 5 ms, so 140 is shown as 700.
  if (v.flashTime) v.flashMs = b[19] * 5;
  v.hold = type != 3 && (flags & 0x80) != 0;
  v.forward = b[31] == 1;
  if (v.forward) {
    engine::phone_number_t fw{};
    std::copy_n(b.begin() + 25, 6, fw.begin());
    v.forwardNumber = engine::ds_bcd_to_number(fw);
    v.holdThreshold = std::to_string(b[32]);
  }
  // A zero byte means no pause was stored; the defaults 11 and 5 stand for 5 and 2 seconds.
  v.pause = b[33] ? b[33] : (type == 3 ? 11 : 5);
  if (e1.empty()) v.speakerOn = false;
  setPhoneApplyRules(v);
  return v;
}

SetPhoneReadResult setPhoneRead(const SetPhoneView& v, const DsPhoneRecord& shown, std::uint16_t version,
                                const std::vector<SetPhoneItem>& streamsIn, const std::vector<SetPhoneItem>& e1,
                                DsPhoneRecord& out) {
  const auto streams = setPhoneDirectStreams(streamsIn);
  // An empty text passes this test and is left to the length check below.
  if (!std::all_of(v.number.begin(), v.number.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {-1, "Номер содержит недопустимые символы!"};
  if (v.number.size() < engine::dsNumDigits()) return {-1, "Недостаточно цифр в номере!"};
  // Bytes the form does not edit, such as board and port, survive through this copy.
  DsPhoneRecord r = shown;
  auto& b = r.bytes;
  engine::phone_number_t n;
  engine::ds_number_to_bcd(v.number, n);
  r.setNumber(n);
  b[20] = std::uint8_t(setPhoneType(v.typeItem));
  // Only bit 0, the analogue mark, is carried over; each other flag must be set again below or it
  // is lost.
  std::uint16_t flags = std::uint16_t((shown.flags() & 1) | setPhoneTypeBits(v.typeItem));
  b[11] = std::uint8_t(v.zone);
  b[12] = v.zones;
  b[23] = std::uint8_t(v.group1 >= 1 ? v.group1 : 0);
  b[24] = std::uint8_t(v.group2 >= 1 ? v.group2 : 0);
  if (v.directItem == 1) {
    flags |= 0x08;
    engine::ds_number_to_bcd(v.directNumber, n);
    std::copy(n.begin(), n.end(), b.begin() + 13);
  } else if (v.directItem == 2) {
    if (v.streamIndex >= 0 && std::size_t(v.streamIndex) < streams.size() && v.channel >= 0) {
      flags |= 0x04;
      // The filtered list holds values up to 7, so stream 3 with channel 5 gives 96 + 5 = 101
      // without wrapping.
      b[13] = std::uint8_t((streams[std::size_t(v.streamIndex)].value * 32) % 256 + std::uint32_t(v.channel));
    } else {
      // Without a valid stream and channel bit 0x04 stays clear, so the record reads back with the
      // direct call off.
      b[13] = 0;
    }
  }
  if (v.voice) flags |= 0x100;
  if (v.speakerOn) {
    flags |= 0x40;
    if (version < kSetPhoneVoiceVersion && v.voice) flags |= 0x20;
    if (v.e1Index >= 0 && std::size_t(v.e1Index) < e1.size() && v.speakerChannel >= 0) {
      b[21] = std::uint8_t(e1[std::size_t(v.e1Index)].value);
      b[22] = std::uint8_t(v.speakerChannel);
    } else {
      b[21] = b[22] = 0;
      // The speaker bit is taken back when there is no channel to go with it.
      flags &= std::uint16_t(~0x40);
    }
  }
  if (version < kSetPhoneFlashVersion ? !v.flash : v.flash) flags |= 0x10;
  b[19] = v.flashTime ? std::uint8_t(v.flashMs / 5) : 0;
  // This has to follow both channel blocks, since it compares the bytes they wrote: byte 13 = 101
  // collides with speaker stream 3, channel 5.
  if ((flags & 0x44) == 0x44 && (b[13] >> 5) == b[21] && (b[13] & 31) == b[22])
    return {-1, "Каналы прямого вызова и громкоговорителя совпадают"};
  if (setPhoneType(v.typeItem) != 3 && v.hold) flags |= 0x80;
  if (v.forward) {
    b[31] = 1;
    engine::ds_number_to_bcd(v.forwardNumber, n);
    std::copy(n.begin(), n.end(), b.begin() + 25);
    // The queue threshold is a byte: a text that is no number 0..255 is refused, not taken as 5 or cut.
    const auto th = common::readTypedWhole(v.holdThreshold, 0, 255);
    // The threshold text matters only with hold on; this check is also what makes reading *th
    // below valid.
    if (v.hold && !th) return {-1, "Неверно задано количество вызовов в очереди"};
    b[32] = v.hold ? std::uint8_t(*th) : 0;
  } else {
    b[31] = 0;
  }
  // The flag word is stored low byte first.
  b[2] = std::uint8_t(flags);
  b[3] = std::uint8_t(flags >> 8);
  b[33] = std::uint8_t(v.pause);
  std::fill(b.begin() + 34, b.end(), 0);
  out = r;
  return {};
}

// Zero is stepped over in the direction of travel: -1 up gives 1, 1 down gives -1, and 16 up stays
// 16.
int setPhoneGroupStep(int from, int delta) {
  int v = from + delta;
  if (v == 0) v = delta > 0 ? 1 : -1;
  return std::clamp(v, -1, 16);
}

// Works in half seconds to avoid floating point: 6 gives 5 halves, "2.5", and 5 gives "2".
std::string setPhonePauseText(int v) {
  const int half = v - 1;
  return std::to_string(half / 2) + (half % 2 ? ".5" : "");
}

}  // namespace dispatch::windows
