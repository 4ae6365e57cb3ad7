// The voice block's configuration image, its wire payloads and its file.
#include "devices/voice_block/voice_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/typed_values.h"
#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"

namespace devices::voice {

namespace {

// The unsigned parameter makes one comparison enough: a negative index converted to it becomes
// huge and is refused.
bool voiceStreamOk(unsigned s) { return s < unsigned(kStreams); }
bool voiceSubOk(unsigned b) { return b < unsigned(kSubBoards); }

// Byte writer of the file and reader with a bounds check.
struct VoiceFileWriter {
  std::vector<std::uint8_t> out;
  void u8(std::uint8_t v) { out.push_back(v); }
  void u32(std::uint32_t v) {
    // The low byte goes first, the order in which VoiceFileReader::u32 takes it back.
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  }
  void bytes(const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }
};
// A failure sticks: once a read runs past the end, ok stays false, later numbers come back as 0
// and byte copies leave their destination as it was. DecodeConfigFile can therefore read a whole
// file straight through and test ok once at the end.
struct VoiceFileReader {
  std::span<const std::uint8_t> in;
  std::size_t pos = 0;
  bool ok = true;
  const std::uint8_t* take(std::size_t n) {
    // pos never passes in.size(), so the subtraction cannot wrap, while a test of pos + n could
    // for a large n.
    if (!ok || in.size() - pos < n) {
      ok = false;
      return nullptr;
    }
    const std::uint8_t* p = in.data() + pos;
    pos += n;
    return p;
  }
  std::uint8_t u8() {
    const std::uint8_t* p = take(1);
    return p ? *p : 0;
  }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    return p ? common::loadU32Le(p) : 0;
  }
  void bytes(std::uint8_t* dst, std::size_t n) {
    if (const std::uint8_t* p = take(n)) std::memcpy(dst, p, n);
  }
};

// One byte names the peer. With bit 7 set it is a sub-board channel, board * 8 + channel: board 3,
// channel 5 gives 0x80 + 24 + 5 = 0x9D. Otherwise it is stream * 32 + timeslot: stream 2, slot 7
// gives 71. A slot that is neither looped nor connected gives 0, which DecodeCrossConnect reads as
// no peer.
std::uint8_t mapperByteOfTimeslot(const E1Timeslot& e) {
  if (e.state != kTsLooped && e.state != kTsConnected) return 0;
  if (e.kind == kPeerSubChannel) return std::uint8_t(0x80 + (e.peer & 15) * 8 + (e.peerSlot & 7));
  return std::uint8_t((e.peer & 3) * 32 + (e.peerSlot & 31));
}
// Same byte form as for a timeslot, but here 0 alone does not tell an idle channel; the board's
// kiswMask bit does that when the byte is decoded.
std::uint8_t mapperByteOfChannel(const SubChannel& c) {
  if (!c.inUse) return 0;
  if (c.kind == kPeerSubChannel) return std::uint8_t(0x80 + (c.peer & 15) * 8 + (c.peerSlot & 7));
  return std::uint8_t((c.peer & 3) * 32 + (c.peerSlot & 31));
}

}  // namespace

// A type outside 1 to 7 gives the placeholder text, so the result is never null.
const char* GetSubBoardName(unsigned type) {
  switch (type) {
    case 1: return "ЯЮ-05";
    case 2: return "ЯХ-28";
    case 3: return "ЧТ-38";
    case 4: return "ЧР-27";
    case 5: return "ЯЮ-08";
    case 6: return "ЯХ-29";
    case 7: return "МЦ-06";
    default: return "-?-";
  }
}

// out is written only on success; on a text that does not parse the caller's bytes stay as they
// were.
bool ParseTimeSourceAddress(const std::string& text, std::array<std::uint8_t, 4>& out) {
  const auto a = common::readTypedIp4(text);
  if (!a) return false;
  out = *a;
  return true;
}

VoiceImage::VoiceImage() {
  subTypes.fill(kEmptySlot);
  ResetConfigImage(*this);
  InitDefaultCrossConnect(*this);
}

// Clears the counter together with both tables, because dsPhonesNum has to match the number of
// used slots.
void ResetPhoneTables(VoiceImage& img) {
  img.dsPhonesNum = 0;
  for (auto& row : img.subPhones) row.fill(PhoneSlot{});
  for (auto& row : img.e1Phones) row.fill(PhoneSlot{});
}

// Resets the pool, the sets and the two jy tables only; cross-connect, settings and board types
// keep their values.
void ResetConfigImage(VoiceImage& img) {
  for (auto& row : img.dsPool) row.fill(0);
  ResetPhoneTables(img);
  for (auto& row : img.jyOut) row.fill(39);
  for (auto& row : img.jyIn) row.fill(16);
}

// p numbers the sub-board channels in a row, eight to a board, and both ends of each pair are
// filled together. Stream 0 slot 1 gets board 0 channel 0; slot 15 gets p = 14, board 1 channel 6;
// slot 17 follows with p = 15, board 1 channel 7, since slot 16 uses up no number.
void InitDefaultCrossConnect(VoiceImage& img) {
  int p = 0;
  for (int s = 0; s < kStreams; ++s) {
    for (int t = 0; t < kTimeslots; ++t) {
      E1Timeslot& e = img.e1[s][t];
      if (t == 0 || t == 16) {
        e.kind = e.state = e.peer = e.peerSlot = 0;
        continue;
      }
      e.kind = kPeerSubChannel;
      e.state = kTsConnected;
      e.peer = std::uint8_t(p / 8);
      e.peerSlot = std::uint8_t(p % 8);
      SubChannel& c = img.ch[p / 8][p % 8];
      c.inUse = 1;
      c.kind = kPeerTimeslot;
      c.peer = std::uint8_t(s);
      c.peerSlot = std::uint8_t(t);
      c.mode = kChConnected;
      ++p;
    }
    // A stream uses 30 channels, so two are left unconnected to fill 32. That puts the next stream
    // on a board boundary: stream 1 slot 1 has p = 32, board 4 channel 0.
    for (int k = 0; k < 2; ++k, ++p) {
      SubChannel& c = img.ch[p / 8][p % 8];
      c.inUse = 0;
      c.kind = kPeerTimeslot;
      c.mode = kChOutside;
      c.peer = kNone;
      c.peerSlot = kNone;
    }
  }
}

int CountUsedPhoneSlots(const VoiceImage& img) {
  int n = 0;
  for (const auto& row : img.subPhones)
    for (const PhoneSlot& s : row) n += s.used ? 1 : 0;
  for (const auto& row : img.e1Phones)
    for (const PhoneSlot& s : row) n += s.used ? 1 : 0;
  return n;
}

// Frees this end only and leaves the peer pointing here; ClearTimeslot is the call that handles
// both ends.
void ReleaseE1Timeslot(VoiceImage& img, unsigned stream, unsigned ts) {
  if (!voiceStreamOk(stream) || ts >= unsigned(kTimeslots)) return;
  E1Timeslot& e = img.e1[stream][ts];
  // This test has to come before the state is overwritten, as the state alone tells that the slot
  // carries a set. The record's bytes stay; only the used flag and the count drop.
  if (e.state == kTsPhone) {
    img.e1Phones[stream][ts].used = 0;
    if (img.dsPhonesNum > 0) --img.dsPhonesNum;
  }
  e.state = kTsFree;
  e.kind = kPeerTimeslot;
  e.peer = kNone;
  e.peerSlot = 0;
}

void DropChannelPhone(VoiceImage& img, unsigned sub, unsigned channel) {
  if (!voiceSubOk(sub) || channel >= unsigned(kChannels)) return;
  SubChannel& c = img.ch[sub][channel];
  if (c.mode != kChPhone) return;
  img.subPhones[sub][channel].used = 0;
  if (img.dsPhonesNum > 0) --img.dsPhonesNum;
  c.mode = kChFree;
}

void ReleaseSubBoardChannel(VoiceImage& img, unsigned sub, unsigned channel) {
  if (!voiceSubOk(sub) || channel >= unsigned(kChannels)) return;
  // Must run before the fields below are reset: it looks at c.mode to decide whether a set has to
  // leave the table and the count.
  DropChannelPhone(img, sub, channel);
  SubChannel& c = img.ch[sub][channel];
  c.inUse = 0;
  c.kind = kPeerTimeslot;
  c.peer = kNone;
  c.peerSlot = kNone;
  c.mode = kChFree;
}

void ReleaseTimeslotPeer(VoiceImage& img, unsigned stream, unsigned ts) {
  if (!voiceStreamOk(stream) || ts >= unsigned(kTimeslots)) return;
  const E1Timeslot e = img.e1[stream][ts];
  // Only a connected timeslot has a peer; the peer is released only while it still points back, so a stale
  // entry never frees an unrelated connection.
  if (e.state != kTsLooped && e.state != kTsConnected) return;
  if (e.kind == kPeerSubChannel) {
    // Peer numbers can come unchecked from a configuration file or be kNone, so they are tested
    // before they serve as indexes.
    if (!voiceSubOk(e.peer) || e.peerSlot >= kChannels) return;
    const SubChannel& c = img.ch[e.peer][e.peerSlot];
    if (c.inUse && c.kind == kPeerTimeslot && c.peer == stream && c.peerSlot == ts) ReleaseSubBoardChannel(img, e.peer, e.peerSlot);
  } else {
    if (!voiceStreamOk(e.peer) || e.peerSlot >= kTimeslots) return;
    // For a looped timeslot the peer is the slot itself, so it is released here already, and the
    // ReleaseE1Timeslot that follows in ClearTimeslot finds it free.
    const E1Timeslot& q = img.e1[e.peer][e.peerSlot];
    if ((q.state == kTsLooped || q.state == kTsConnected) && q.kind == kPeerTimeslot && q.peer == stream && q.peerSlot == ts)
      ReleaseE1Timeslot(img, e.peer, e.peerSlot);
  }
}

// The peer goes first: ReleaseE1Timeslot wipes the state and peer fields by which
// ReleaseTimeslotPeer finds the other end.
void ClearTimeslot(VoiceImage& img, unsigned stream, unsigned ts) {
  ReleaseTimeslotPeer(img, stream, ts);
  ReleaseE1Timeslot(img, stream, ts);
}

namespace {
// For states without a peer. Clearing first releases the old connection's other end, or the set
// the slot carried, before the new state hides them.
void setTimeslotAlone(VoiceImage& img, unsigned stream, unsigned ts, std::uint8_t state) {
  if (!voiceStreamOk(stream) || ts >= unsigned(kTimeslots)) return;
  ClearTimeslot(img, stream, ts);
  E1Timeslot& e = img.e1[stream][ts];
  e.state = state;
  e.kind = kPeerTimeslot;
  e.peer = kNone;
  e.peerSlot = 0;
}
}  // namespace

// A loop is a slot that is its own peer. Stream 1 slot 5 encodes as 1 * 32 + 5 = 37, and
// DecodeCrossConnect recognises the loop because that byte names its own position.
void SetTimeslotLoop(VoiceImage& img, unsigned stream, unsigned ts) {
  if (!voiceStreamOk(stream) || ts >= unsigned(kTimeslots)) return;
  ClearTimeslot(img, stream, ts);
  E1Timeslot& e = img.e1[stream][ts];
  e.state = kTsLooped;
  e.kind = kPeerTimeslot;
  e.peer = std::uint8_t(stream);
  e.peerSlot = std::uint8_t(ts);
}
void SetTimeslotPool(VoiceImage& img, unsigned s, unsigned t) { setTimeslotAlone(img, s, t, kTsPool); }
void SetTimeslotDirectCall(VoiceImage& img, unsigned s, unsigned t) { setTimeslotAlone(img, s, t, kTsDirectCall); }
void SetTimeslotSpeaker(VoiceImage& img, unsigned s, unsigned t) { setTimeslotAlone(img, s, t, kTsSpeaker); }

// Marks the timeslots and channels that the sets' records claim for direct calls and speakers. It
// changes existing connections, so DecodeCrossConnect runs it last.
void ApplyPhoneChannels(VoiceImage& img) {
  auto apply = [&img](const PhoneRecord& r) {
    if (r[2] & 0x04) {
      // The byte packs the stream in its top three bits and the timeslot in the lower five: 0x45
      // is stream 2, slot 5. Three bits reach 7, hence the stream check.
      const unsigned s = r[13] >> 5, t = r[13] & 31u;
      if (voiceStreamOk(s)) SetTimeslotDirectCall(img, s, t);
    }
    if (r[2] & 0x40) {
      const unsigned unit = r[21], slot = r[22];
      // Units 1 to 4 are streams with the slot number taken as it is; units 129 to 144 are
      // sub-boards with channels counted from 1. Unit 130, slot 3 is board 1, channel 2.
      if (unit >= 1 && unit <= 4) {
        SetTimeslotSpeaker(img, unit - 1, slot);
      } else if (unit >= 129 && unit <= 144 && slot >= 1 && slot <= 8) {
        SubChannel& c = img.ch[unit - 129][slot - 1];
        if (c.mode == kChPhone) return;  // a channel that carries a set keeps it
        // A speaker channel can arrive here as connected: EncodeMapper sets its mask bit with a
        // mapper byte of 0, and DecodeCrossConnect reads that as a connection to stream 0 slot 0.
        if (c.inUse) ReleaseSubBoardChannel(img, unit - 129, slot - 1);
        c.inUse = 0;
        c.peer = kNone;
        c.peerSlot = kNone;
        c.mode = kChSpeaker;
      }
    }
  };
  for (auto& row : img.subPhones)
    for (PhoneSlot& p : row)
      if (p.used) apply(p.rec);
  for (auto& row : img.e1Phones)
    for (PhoneSlot& p : row)
      if (p.used) apply(p.rec);
}

// Rebuilds channels and timeslots from mapper, kiswMask, dsPool and the phone tables, so all four
// have to be filled before the call. Channels are done first because the timeslot pass looks at
// their inUse.
void DecodeCrossConnect(VoiceImage& img) {
  for (int b = 0; b < kSubBoards; ++b) {
    const std::uint32_t mask = img.kiswMask[b];
    // Mappers 2 and 3 hold boards 0 to 7 and 8 to 15, eight bytes a board. Board 10 channel 3 is
    // byte 8 * 2 + 3 = 19 of mapper 3.
    const auto& m = img.mapper[b < 8 ? 2 : 3];
    for (int c = 0; c < kChannels; ++c) {
      SubChannel& ch = img.ch[b][c];
      const std::uint8_t v = m[std::size_t(8 * (b % 8) + c)];
      const bool phone = img.subPhones[b][c].used != 0;
      ch.kind = kPeerTimeslot;
      // The mask bit alone is not enough: EncodeMapper sets it for channels with a set as well,
      // and those must not be taken for connections.
      if (!(mask & (1u << c)) || phone) {
        ch.inUse = 0;
        ch.peer = kNone;
        ch.peerSlot = kNone;
        ch.mode = phone ? kChPhone : kChFree;
        continue;
      }
      ch.inUse = 1;
      ch.mode = kChConnected;
      if (v & 0x80) {
        ch.kind = kPeerSubChannel;
        ch.peer = std::uint8_t((v - 128) >> 3);
        ch.peerSlot = v & 7;
      } else {
        ch.peer = v >> 5;
        ch.peerSlot = v & 31;
      }
    }
  }
  for (int s = 0; s < kStreams; ++s) {
    for (int t = 0; t < kTimeslots; ++t) {
      E1Timeslot& e = img.e1[s][t];
      // Mappers 0 and 1 hold two streams each, 32 bytes a stream: stream 3 slot 4 is byte 36 of
      // mapper 1.
      const std::uint8_t v = img.mapper[s / 2][std::size_t(32 * (s % 2) + t)];
      e.kind = kPeerTimeslot;
      e.peer = kNone;
      e.peerSlot = 0;
      // Slots 0 and 16 get a fixed state whatever their mapper byte says; they never carry a
      // connection here.
      if (t == 0) {
        e.state = kTsFree;
      } else if (t == 16) {
        e.state = kTsSignalling;
      } else if (v & 0x80) {
        const unsigned b = unsigned(v - 128) >> 3, c = v & 7u;
        // The byte counts only if the channel pass found that channel in use. A channel masked
        // off, or one that carries a set, leaves the timeslot free.
        if (img.ch[b][c].inUse) {
          e.kind = kPeerSubChannel;
          e.state = kTsConnected;
          e.peer = std::uint8_t(b);
          e.peerSlot = std::uint8_t(c);
        } else {
          e.state = kTsFree;
        }
      } else if (v & 31) {
        e.peer = v >> 5;
        e.peerSlot = v & 31;
        e.state = (e.peer == s && e.peerSlot == t) ? kTsLooped : kTsConnected;
      } else {
        e.state = kTsFree;
        // The set is tested after the pool and so wins when a slot is marked in both.
        if (img.dsPool[s][t]) e.state = kTsPool;
        if (img.e1Phones[s][t].used) e.state = kTsPhone;
      }
    }
  }
  ApplyPhoneChannels(img);
}

// Returns bits per second, or -1 for a bad index or a record whose first byte is 0. Each channel
// has three bytes from offset 1, so channel 2 has its flags in r[7] and its rate in r[8]. With
// flag 0x04 the low rate bit picks 64000 or 128000; otherwise three bits index the table, so 0x0B
// gives entry 3, 28800.
int GetMz06ChannelRate(const VoiceImage& img, int slot, int c) {
  if (slot < 0 || slot >= kSubBoards || c < 0 || c > 3) return -1;
  const Mz06Record& r = img.mz06[slot];
  if (r[0] == 0) return -1;
  const std::uint8_t flags = r[std::size_t(1 + 3 * c)], rate = r[std::size_t(2 + 3 * c)];
  if (flags & 0x04) return (rate & 1) ? 128000 : 64000;
  static constexpr int kRates[8] = {9600, 14400, 19200, 28800, 38400, 57600, 76800, 115200};
  return kRates[rate & 7];
}

// Numbers 0 and 1 encode a pair of streams, 2 and 3 eight sub-boards. The latter two also
// recompute kiswStart and kiswMask of their boards, so EncodeKisw gives current values only after
// both have run.
std::array<std::uint8_t, 64> EncodeMapper(VoiceImage& img, int n) {
  std::array<std::uint8_t, 64> out{};
  if (n < 2) {
    for (int k = 0; k < 2; ++k)
      for (int t = 0; t < kTimeslots; ++t) out[std::size_t(32 * k + t)] = mapperByteOfTimeslot(img.e1[2 * n + k][t]);
    return out;
  }
  for (int b = (n - 2) * 8; b < (n - 1) * 8 && b < kSubBoards; ++b) {
    // The offset of the board's eight bytes within its own 64-byte mapper: board 10 starts at 16.
    img.kiswStart[b] = std::uint32_t((b % 8) * 8);
    std::uint32_t mask = 0;
    for (int c = 0; c < kChannels; ++c) {
      const SubChannel& ch = img.ch[b][c];
      out[std::size_t((b % 8) * 8 + c)] = mapperByteOfChannel(ch);
      // Channels with a set or a speaker are marked too, though without inUse their mapper byte is
      // 0.
      if (ch.inUse || ch.mode == kChPhone || ch.mode == kChSpeaker) mask |= 1u << c;
    }
    img.kiswMask[b] = mask;
  }
  return out;
}

// Reads what EncodeMapper stored, one start and mask pair per board. Both fit a byte: the start is
// at most 56 and the mask has eight bits.
std::array<std::uint8_t, 32> EncodeKisw(const VoiceImage& img) {
  std::array<std::uint8_t, 32> out{};
  for (int k = 0; k < kSubBoards; ++k) {
    out[std::size_t(2 * k)] = std::uint8_t(img.kiswStart[k]);
    out[std::size_t(2 * k + 1)] = std::uint8_t(img.kiswMask[k]);
  }
  return out;
}

// Returns false only when the time source is on and its text is no address; the first ten bytes
// are filled by then and the last five stay 0.
bool BuildConfPayload(const VoiceSettings& s, std::array<std::uint8_t, 15>& out) {
  out.fill(0);
  for (int i = 0; i < 4; ++i) out[std::size_t(i)] = std::uint8_t(s.sync[std::size_t(i)]);
  out[4] = std::uint8_t(s.busIn[0]);
  out[5] = std::uint8_t(s.busIn[1]);
  out[6] = std::uint8_t(s.busOut[0]);
  out[7] = std::uint8_t(s.busOut[1]);
  for (int i = 0; i < 4; ++i) {
    // Byte 8 holds crc in the lower half and ami in the upper: crc of stream 1 with ami of stream
    // 2 gives 0x02 + 0x40 = 0x42. In byte 9 off starts at bit 2, so stream 3 gives 0x20.
    if (s.crc[std::size_t(i)]) out[8] |= std::uint8_t(1u << i);
    if (s.ami[std::size_t(i)]) out[8] |= std::uint8_t(0x10u << i);
    if (s.off[std::size_t(i)]) out[9] |= std::uint8_t(0x04u << i);
  }
  if (s.timeFromBoard) {
    std::array<std::uint8_t, 4> a{};
    if (!ParseTimeSourceAddress(s.timeSourceText, a)) return false;
    out[10] = 1;
    std::copy(a.begin(), a.end(), out.begin() + 11);
  }
  return true;
}

// The reverse of BuildConfPayload. Below firmware 1039 the time source bytes are ignored; when the
// source is off, timeSourceText keeps its former text.
void ShowGeneralSettings(VoiceSettings& s, const std::array<std::uint8_t, 20>& g, std::uint16_t firmware) {
  for (int i = 0; i < 4; ++i) s.sync[std::size_t(i)] = g[std::size_t(i)];
  s.busIn = {g[4], g[5]};
  s.busOut = {g[6], g[7]};
  for (int i = 0; i < 4; ++i) {
    s.crc[std::size_t(i)] = (g[8] >> i) & 1u;
    s.ami[std::size_t(i)] = (g[8] >> (4 + i)) & 1u;
    s.off[std::size_t(i)] = (g[9] >> (2 + i)) & 1u;
  }
  if (firmware >= 1039 && g[10]) {
    s.timeFromBoard = true;
    s.timeSourceText = std::to_string(g[11]) + "." + std::to_string(g[12]) + "." + std::to_string(g[13]) + "." +
                       std::to_string(g[14]);
  } else {
    s.timeFromBoard = false;
  }
}

// Built from the timeslot states, not from dsPool, so it follows edits made after decoding. Each
// stream is a little-endian word with bit t for slot t: stream 1 slot 10 is bit 2 of byte 5.
std::array<std::uint8_t, 16> EncodeDsPool(const VoiceImage& img) {
  std::array<std::uint8_t, 16> out{};
  for (int s = 0; s < kStreams; ++s) {
    std::uint32_t bits = 0;
    for (int t = 0; t < kTimeslots; ++t)
      if (img.e1[s][t].state == kTsPool) bits |= 1u << t;
    common::storeU32Le(&out[std::size_t(4 * s)], bits);
  }
  return out;
}

// Fills dsPool only; the timeslot states follow when DecodeCrossConnect runs.
void DecodeDsPool(VoiceImage& img, const std::uint8_t* p) {
  for (int s = 0; s < kStreams; ++s) {
    const std::uint32_t bits = common::loadU32Le(p + 4 * s);
    for (int t = 0; t < kTimeslots; ++t) img.dsPool[s][t] = (bits >> t) & 1u;
  }
}

// The payload is a count, a format flag and the records, sub-boards before streams. From firmware
// 1027 records go out whole; older firmware gets the shorter form made by wire. The collected
// pointers refer into img.
std::vector<std::uint8_t> EncodePhones(const VoiceImage& img, std::uint16_t firmware, const PhoneSetEditor& wire) {
  const bool full = firmware >= 1027;
  std::vector<const PhoneRecord*> recs;
  for (int b = 0; b < kSubBoards; ++b) {
    // Only these two board types contribute sets; a channel in phone mode on another type is left
    // out.
    if (img.subTypes[std::size_t(b)] != kCht38 && img.subTypes[std::size_t(b)] != kChr27) continue;
    for (int c = 0; c < kChannels; ++c)
      if (img.ch[b][c].mode == kChPhone && recs.size() < std::size_t(kMaxPhones)) recs.push_back(&img.subPhones[b][c].rec);
  }
  for (int s = 0; s < kStreams; ++s)
    for (int t = 0; t < kTimeslots; ++t)
      if (img.e1[s][t].state == kTsPhone && recs.size() < std::size_t(kMaxPhones)) recs.push_back(&img.e1Phones[s][t].rec);
  std::vector<std::uint8_t> out{std::uint8_t(recs.size()), std::uint8_t(full ? 1 : 0)};
  for (const PhoneRecord* r : recs) {
    if (full) {
      out.insert(out.end(), r->begin(), r->end());
    } else {
      std::array<std::uint8_t, kPhoneWireSize> w{};
      wire.toWire(*r, w.data());
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  return out;
}

void DecodePhones(VoiceImage& img, const std::uint8_t* p, std::size_t len, std::uint16_t firmware,
                  const PhoneSetEditor& wire) {
  // Comes before the length check, so a payload too short for its header still empties the tables.
  ResetPhoneTables(img);
  if (len < 2) return;
  const bool full = firmware >= 1027;
  // The record size follows from the firmware, as in EncodePhones; the format flag in p[1] is not
  // consulted.
  const std::size_t size = full ? kPhoneRecordSize : kPhoneWireSize;
  const std::size_t count = std::min<std::size_t>(p[0], std::size_t(kMaxPhones));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 2 + i * size;
    if (at + size > len) break;  // counted past the packet
    PhoneRecord r{};
    if (full) {
      std::memcpy(r.data(), p + at, size);
    } else {
      if (!wire.available()) break;
      r = wire.fromWire(p + at);
    }
    // The record names its own place. With bit 0 of r[2] set, unit 131 slot 4 goes to
    // subPhones[2][3]; unit 2 slot 17 goes to e1Phones[1][17], as stream slots are not shifted by
    // one.
    const unsigned unit = r[0], slot = r[1];
    PhoneSlot* target = nullptr;
    if ((r[2] & 1) && unit >= 129 && unit <= 144 && slot >= 1 && slot <= 8)
      target = &img.subPhones[unit - 129][slot - 1];
    else if (unit >= 1 && unit <= 4 && slot < 32)
      target = &img.e1Phones[unit - 1][slot];
    if (!target) continue;
    target->rec = r;
    target->used = 1;
  }
  // Counted from the tables and not in the loop, because two records naming the same place fill
  // one slot, the later one winning.
  img.dsPhonesNum = CountUsedPhoneSlots(img);
}

// Packs at most two pending boards, 17 bytes each after the count, which makes 1 + 2 * 17 = 35.
// jyPending is only read, so until it is cleared a repeated call yields the same boards.
std::array<std::uint8_t, 35> EncodeJy08Write(VoiceImage& img) {
  std::array<std::uint8_t, 35> out{};
  int n = 0;
  for (int slot = 0; slot < kSubBoards && n < 2; ++slot) {
    if (!img.jyPending[std::size_t(slot)]) continue;
    std::uint8_t* r = &out[std::size_t(1 + 17 * n)];
    r[0] = std::uint8_t(slot);
    std::copy(img.jyIn[slot].begin(), img.jyIn[slot].end(), r + 1);
    std::copy(img.jyOut[slot].begin(), img.jyOut[slot].end(), r + 9);
    auto& w = img.jyWriteImage[std::size_t(slot)];
    // Keeps a copy of what is sent, with 1 in place of the slot number; BuildApplyChecksums takes
    // its c[6] over these copies.
    w[0] = 1;
    std::copy(r + 1, r + 17, w.begin() + 1);
    ++n;
  }
  out[0] = std::uint8_t(n);
  return out;
}

// As with the jy boards, at most two pending slots go out and mzPending is left alone: 2 + 2 * 14
// = 30 bytes.
std::array<std::uint8_t, 30> EncodeMz06Write(VoiceImage& img) {
  std::array<std::uint8_t, 30> out{};
  out[0] = 1;
  int n = 0;
  for (int slot = 0; slot < kSubBoards && n < 2; ++slot) {
    if (!img.mzPending[std::size_t(slot)]) continue;
    Mz06Record& r = img.mz06[std::size_t(slot)];
    r[0] = 1;
    for (int c = 0; c < 4; ++c) {
      // Each of the four channels here spans two sub-board channels, so it counts as used when
      // either is connected: c = 1 looks at channels 2 and 3.
      const bool used = img.ch[slot][2 * c].inUse || img.ch[slot][2 * c + 1].inUse;
      std::uint8_t& f = r[std::size_t(1 + 3 * c)];
      // Changes only bit 0 and keeps the others, so 0x04 becomes 0x05 when used. The stored record
      // itself is updated, so c[7] covers the same bytes.
      f = std::uint8_t((f & ~1u) | (used ? 1u : 0u));
    }
    std::uint8_t* q = &out[std::size_t(2 + 14 * n)];
    q[0] = std::uint8_t(slot);
    std::copy(r.begin(), r.end(), q + 1);
    ++n;
  }
  out[1] = std::uint8_t(n);
  return out;
}

// The sum runs over an unpacked form: byte 8 is split into two bytes, upper half first, so 0x42
// goes in as 4, 2. That makes 11 bytes, or 16 from firmware 1039 on with the time source.
std::uint16_t ConfChecksum(const std::uint8_t* conf, std::uint16_t firmware) {
  std::vector<std::uint8_t> v(conf, conf + 8);
  v.push_back(std::uint8_t(conf[8] >> 4));
  v.push_back(std::uint8_t(conf[8] & 15));
  v.push_back(conf[9]);
  if (firmware >= 1039) v.insert(v.end(), conf + 10, conf + 15);
  return common::Crc16Update(0xFFFF, v.data(), v.size());
}

// The pairs are separated before summing: starts from offset 0, masks from offset 18. Bytes 16,
// 17, 34 and 35 stay 0 but still count in the sum.
std::uint16_t KiswChecksum(const std::uint8_t* kisw) {
  std::array<std::uint8_t, 36> v{};
  for (int k = 0; k < kSubBoards; ++k) {
    v[std::size_t(k)] = kisw[2 * k];
    v[std::size_t(18 + k)] = kisw[2 * k + 1];
  }
  return common::Crc16Update(0xFFFF, v.data(), v.size());
}

std::array<std::uint16_t, 8> BuildApplyChecksums(VoiceImage& img, const VoiceSettings& s, std::uint16_t firmware,
                                                 const PhoneSetEditor& wire) {
  std::array<std::uint16_t, 8> c{};
  c[0] = common::Crc16Update(0xFFFF, img.subTypes.data(), img.subTypes.size());
  std::array<std::uint8_t, 256> maps{};
  // All four mappers are encoded before EncodeKisw below, because this is what refreshes the
  // starts and masks it reads.
  for (int n = 0; n < 4; ++n) {
    const auto m = EncodeMapper(img, n);
    std::copy(m.begin(), m.end(), maps.begin() + 64 * n);
  }
  const auto kisw = EncodeKisw(img);
  c[1] = KiswChecksum(kisw.data());
  std::array<std::uint8_t, 15> conf{};
  (void)BuildConfPayload(s, conf);
  c[2] = ConfChecksum(conf.data(), firmware);
  c[3] = common::Crc16Update(0xFFFF, maps.data(), maps.size());
  std::vector<std::uint8_t> phones = EncodePhones(img, firmware, wire);
  // The sum is taken with the format flag ahead of the count, unlike the payload. Both bytes exist
  // even without any sets.
  std::swap(phones[0], phones[1]);
  c[4] = common::Crc16Update(0xFFFF, phones.data(), phones.size());
  const auto pool = EncodeDsPool(img);
  c[5] = common::Crc16Update(0xFFFF, pool.data(), pool.size());
  // The rows lie back to back, so the length takes in all 16 boards, 272 bytes, whether or not a
  // board was written.
  c[6] = common::Crc16Update(0xFFFF, img.jyWriteImage[0].data(), 16 * 17);
  c[7] = common::Crc16Update(0xFFFF, img.mz06[0].data(), 16 * 13);
  return c;
}

// Not a pure query: through EncodeMapper it also refreshes the image's starts and masks.
std::array<std::uint8_t, 16> BuildApplyPayload(VoiceImage& img, const VoiceSettings& s, std::uint16_t firmware,
                                               const PhoneSetEditor& wire) {
  const auto c = BuildApplyChecksums(img, s, firmware, wire);
  std::array<std::uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) common::storeU16Le(&out[std::size_t(2 * i)], c[std::size_t(i)]);
  return out;
}

// ---- file ----

std::vector<std::uint8_t> EncodeConfigFile(const VoiceImage& img) {
  // Fields go out in a fixed order without tags, so a change here needs the same change in
  // DecodeConfigFile. Only the kSigFef3 form is written.
  VoiceFileWriter w;
  w.u32(kSigFef3);
  for (const auto& row : img.e1)
    for (const E1Timeslot& e : row) {
      w.u8(e.kind);
      w.u8(e.state);
      w.u8(e.peer);
      w.u8(e.peerSlot);
      w.bytes(e.spare.data(), 2);
    }
  for (const auto& row : img.ch)
    for (const SubChannel& c : row) {
      w.u32(c.inUse);
      w.u8(c.kind);
      w.u8(c.mode);
      w.u8(c.peer);
      w.u8(c.peerSlot);
      w.bytes(c.spare.data(), 4);
    }
  const VoiceSettings& s = img.settings;
  for (auto v : s.sync) w.u32(v);
  for (auto v : s.busIn) w.u32(v);
  for (auto v : s.busOut) w.u32(v);
  for (auto v : s.crc) w.u32(v);
  for (auto v : s.ami) w.u32(v);
  for (auto v : s.off) w.u32(v);
  // The inUse flags are stored a second time as one bit per channel; on loading, these bits
  // replace the 32-bit values above.
  for (const auto& row : img.ch) {
    std::uint8_t bits = 0;
    for (int c = 0; c < kChannels; ++c)
      if (row[std::size_t(c)].inUse) bits |= std::uint8_t(1u << c);
    w.u8(bits);
  }
  std::array<std::uint8_t, 4> addr{};
  // The flag is set only if the text parses; otherwise the address goes out as zeros. With the
  // three filler bytes the block is always 8 bytes long.
  const bool flag = s.timeFromBoard && ParseTimeSourceAddress(s.timeSourceText, addr);
  w.u8(flag ? 1 : 0);
  w.bytes(addr.data(), 4);
  for (int i = 0; i < 3; ++i) w.u8(0);
  w.bytes(img.subTypes.data(), img.subTypes.size());
  for (const auto& row : img.dsPool)
    for (auto v : row) w.u32(v);
  w.u32(std::uint32_t(img.dsPhonesNum));
  // Unused slots are written as well, which keeps later fields at fixed offsets.
  auto phoneSlots = [&w](const auto& table) {
    for (const auto& row : table)
      for (const PhoneSlot& p : row) {
        w.u32(p.used);
        w.bytes(p.rec.data(), p.rec.size());
      }
  };
  phoneSlots(img.subPhones);
  phoneSlots(img.e1Phones);
  for (const auto& row : img.jyOut) w.bytes(row.data(), row.size());
  for (const auto& row : img.jyIn) w.bytes(row.data(), row.size());
  // out is a member, not a local variable, so without the move the return would copy it.
  return std::move(w.out);
}

CfgResult DecodeConfigFile(std::span<const std::uint8_t> file, VoiceImage& target, const PhoneSetEditor& wire) {
  VoiceFileReader r{file};
  const std::uint32_t sig = r.u32();
  if (!r.ok) return CfgResult::Short;
  if (sig != kSigFef1 && sig != kSigFef2 && sig != kSigFef3 && sig != kSigFefe) return CfgResult::BadSignature;
  // The 22-byte records of the oldest form need the dispatcher's unpacker.
  if (sig == kSigFefe && !wire.available()) return CfgResult::BadSignature;
  // Decoding works on a copy, so a file that ends early leaves target untouched. What the file
  // does not hold, such as the mappers and the mz06 records, keeps its values from target.
  VoiceImage img = target;
  for (auto& row : img.e1)
    for (E1Timeslot& e : row) {
      e.kind = r.u8();
      e.state = r.u8();
      e.peer = r.u8();
      e.peerSlot = r.u8();
      r.bytes(e.spare.data(), 2);
    }
  for (auto& row : img.ch)
    for (SubChannel& c : row) {
      c.inUse = r.u32();
      c.kind = r.u8();
      c.mode = r.u8();
      c.peer = r.u8();
      c.peerSlot = r.u8();
      r.bytes(c.spare.data(), 4);
    }
  VoiceSettings& s = img.settings;
  for (auto& v : s.sync) v = r.u32();
  for (auto& v : s.busIn) v = r.u32();
  for (auto& v : s.busOut) v = r.u32();
  for (auto& v : s.crc) v = r.u32();
  for (auto& v : s.ami) v = r.u32();
  for (auto& v : s.off) v = r.u32();
  for (auto& row : img.ch) {
    const std::uint8_t bits = r.u8();
    for (int c = 0; c < kChannels; ++c) row[std::size_t(c)].inUse = (bits >> c) & 1u;
  }
  std::uint8_t flag = 0;
  std::array<std::uint8_t, 4> addr{};
  // Only this form has the 8-byte time source block. For the others nothing is read here, and the
  // time source ends up off with an empty text.
  if (sig == kSigFef3) {
    flag = r.u8();
    r.bytes(addr.data(), 4);
    r.take(3);
  }
  s.timeFromBoard = flag != 0;
  s.timeSourceText = flag ? std::to_string(addr[0]) + "." + std::to_string(addr[1]) + "." + std::to_string(addr[2]) +
                                "." + std::to_string(addr[3])
                          : std::string();
  r.bytes(img.subTypes.data(), img.subTypes.size());
  for (auto& row : img.dsPool)
    for (auto& v : row) v = r.u32();
  (void)r.u32();  // the stored count; the count of used slots below is what the tables hold
  ResetPhoneTables(img);
  auto phoneSlots = [&r, &wire, sig](auto& table) {
    for (auto& row : table)
      for (PhoneSlot& p : row) {
        p.used = r.u32();
        if (sig == kSigFefe) {
          // The bytes are taken for unused slots too, or the reader would fall out of step with
          // the table.
          const std::uint8_t* w = r.take(kPhoneWireSize);
          p.rec = (w && p.used) ? wire.fromWire(w) : PhoneRecord{};
        } else {
          r.bytes(p.rec.data(), p.rec.size());
        }
      }
  };
  phoneSlots(img.subPhones);
  phoneSlots(img.e1Phones);
  // The other two forms end before these tables, so their jy values stay those of target.
  if (sig == kSigFef2 || sig == kSigFef3) {
    for (auto& row : img.jyOut) r.bytes(row.data(), row.size());
    for (auto& row : img.jyIn) r.bytes(row.data(), row.size());
  }
  // The one check for all reads above. Bytes left over after the last field are accepted.
  if (!r.ok) return CfgResult::Short;
  // Any nonzero value becomes 1, so a file saved from this image again carries only 0 or 1.
  for (auto& row : img.subPhones)
    for (PhoneSlot& p : row) p.used = p.used ? 1 : 0;
  for (auto& row : img.e1Phones)
    for (PhoneSlot& p : row) p.used = p.used ? 1 : 0;
  img.dsPhonesNum = CountUsedPhoneSlots(img);
  target = std::move(img);
  return CfgResult::Done;
}

CfgResult SaveConfigFile(const std::string& path, const VoiceImage& img) {
  const std::vector<std::uint8_t> bytes = EncodeConfigFile(img);
  // Any failed write is reported as CannotOpen, not just a failure to open the file.
  return common::writeFileAtomic(path, bytes) ? CfgResult::Done : CfgResult::CannotOpen;
}

CfgResult LoadConfigFile(const std::string& path, VoiceImage& img, const PhoneSetEditor& wire) {
  const auto data = common::readWholeFile(path);
  if (!data) return CfgResult::CannotOpen;
  return DecodeConfigFile(*data, img, wire);
}

}  // namespace devices::voice
