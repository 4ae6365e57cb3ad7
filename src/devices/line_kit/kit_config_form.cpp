// The configuration editor's rules on the working copy.
#include "devices/line_kit/kit_config_form.h"

#include <algorithm>
#include <cstdio>

namespace devices::kit {

namespace {

// The first 256 registers are four parts of 64: second E1 slots from 0, line B channels from 64,
// line A channels from 128 and first E1 slots from 192. The XOR turns an index into the code
// stored at the other end, and the same XOR turns it back: 128 gives 64, 194 gives 2.
constexpr std::uint8_t kitFormCode(std::size_t index) { return std::uint8_t(index ^ 0xC0); }
constexpr std::size_t kitFormIndex(std::uint8_t code) { return std::size_t(code ^ 0xC0); }
// Interleaved timeslot of line channel i: even channels from 0, odd ones from 16.
constexpr int kitFormInterleaved(int i) { return (i % 2) ? 16 + i / 2 : i / 2; }

// A connection is written at both ends. Channel entry 128 with slot entry 194 gives w[128] = 2 and
// w[194] = 64.
void kitFormConnect(KitImage& w, std::size_t channel, std::size_t slotEntry) {
  w[channel] = kitFormCode(slotEntry);
  w[slotEntry] = kitFormCode(channel);
}

void kitFormSetBlock(KitImage& w, const std::array<std::uint8_t, 102>& t) {
  std::copy(t.begin(), t.end(), w.begin() + 256);
}

}  // namespace

// In port mode 1 both lines share the 32 timeslots of one E1, so each gets 16 unless line B is
// blocked. A request for 40 becomes 36 and then 16.
int ClampChannelCount(int n, int portMode, bool blocked, const KitImageKind& k) {
  n = std::clamp(n, 3, 36);
  if (portMode == 1) n = std::min(n, blocked ? 32 : 16);
  else if (portMode == 0 && k.secondE1) n = std::min(n, 32);
  return n;
}

// The channel count matters for LT only; NT takes its template block as it is.
void SetLtMode(KitImage& w, bool lt, int channels) {
  if (lt) {
    w[384] |= 0x80;
    kitFormSetBlock(w, kKitLtTemplate);
    SetRateBits(w, channels);
  } else {
    w[384] = std::uint8_t(w[384] & ~0x80);
    kitFormSetBlock(w, kKitNtTemplate);
  }
}

// The bit is inverted: clear means blocked. The mapper entries of line B are left alone.
void SetLineBBlocked(KitImage& w, bool blocked) {
  if (blocked) w[384] = std::uint8_t(w[384] & ~0x02);
  else w[384] |= 0x02;
}

void SetPortMode(KitImage& w, const KitImageKind& k, int mode) {
  if (k.secondE1) {
    if (mode == 0) {
      w[383] |= 0x04;
      // The first E1 no longer serves line B: those timeslots go at both ends.
      for (std::size_t i = 192; i < 256; i += 2)
        if (w[i] >= 128 && w[i] <= 163) {
          w[kitFormIndex(w[i])] = kMapFree;
          w[i] = kMapFree;
        }
    } else {
      w[383] = std::uint8_t(w[383] & ~0x04);
      // Leaving mode 0 disconnects the whole second E1, again at both ends.
      for (std::size_t i = 0; i < 64; ++i)
        if (w[i] != kMapFree) {
          w[kitFormIndex(w[i])] = kMapFree;
          w[i] = kMapFree;
        }
    }
    return;
  }
  // Without a second E1 two bits hold the mode: 0x80 of register 383 and 0x04 of 384. Mode 0 sets
  // both, mode 1 only the second, any other mode only the first. The mapper is not changed here.
  if (mode == 1) {
    w[383] = std::uint8_t(w[383] & ~0x80);
    w[384] |= 0x04;  // the E1 port carries everything
  } else {
    w[383] |= 0x80;
    if (mode == 0) w[384] |= 0x04;
    else w[384] = std::uint8_t(w[384] & ~0x04);
  }
}

// Gives a channel a timeslot, Ethernet (192) or nothing (kMapFree). A timeslot code must be even
// and below 64 after the modulo; other codes and channels outside 0 to 35 change nothing.
void ChooseChannel(KitImage& w, const KitImageKind& k, int portMode, bool lineB, int c, int code) {
  if (c < 0 || c > 35) return;
  const std::size_t ch = std::size_t((lineB ? 64 : 128) + c);
  const std::uint8_t v = w[ch];
  // What the channel holds now is released.
  const auto releaseOwn = [&] {
    if (v < 64) w[192 + v] = kMapFree;
    else if (k.secondE1 && v >= 192 && v != kMapFree) w[std::size_t(v - 192)] = kMapFree;
  };
  if (code == kMapFree) {
    releaseOwn();
    w[ch] = kMapFree;
    return;
  }
  if (code == 192) {
    if (v < 64) w[192 + v] = kMapFree;
    w[ch] = 192;
    return;
  }
  const std::uint8_t t = std::uint8_t(code % 256);
  if (t >= 64 || (t & 1)) return;
  const bool second = k.secondE1 && portMode == 0 && lineB;
  const std::size_t slot = second ? t : 192u + t;
  // A slot held by another channel is taken from it first. If line A channel 0 moves from code 2
  // to 4 while channel 1 holds 4, w[129] is freed, then w[194], and the new pair is w[128] = 4 and
  // w[196] = 64.
  if (w[slot] != kMapFree && w[slot] != kitFormCode(ch)) w[kitFormIndex(w[slot])] = kMapFree;
  // Must come before the two writes: when the same slot is chosen again, this frees it and the
  // writes restore it.
  releaseOwn();
  w[ch] = second ? std::uint8_t(192 + t) : t;
  w[slot] = kitFormCode(ch);
}

// Registers from 256 up hold settings, not connections, and are kept.
void ClearMapper(KitImage& w) { std::fill(w.begin(), w.begin() + 256, kMapFree); }

void ApplyMapperTemplate(KitImage& w, const KitImageKind& k, KitMapperTemplate t) {
  ClearMapper(w);
  const auto lineAOnE1 = [&w] {
    // Channel 1 goes to timeslot 16, which is entry 224.
    for (int c = 0; c < 32; ++c) kitFormConnect(w, std::size_t(128 + c), std::size_t(192 + 2 * kitFormInterleaved(c)));
  };
  switch (t) {
    case KitMapperTemplate::E1ToAEthernetToB:
      lineAOnE1();
      if (!k.secondE1) {
        for (int c = 0; c < 32; ++c) w[std::size_t(64 + c)] = 192;
        NumberEthernetSlots(w, 36);
      }
      break;
    case KitMapperTemplate::E1ToAAndB:
      // One E1 serves both lines, so line A takes timeslots 0 to 15 and line B 16 to 31, without
      // interleaving.
      for (int c = 0; c < 16; ++c) {
        kitFormConnect(w, std::size_t(128 + c), std::size_t(192 + 2 * c));
        kitFormConnect(w, std::size_t(64 + c), std::size_t(192 + 2 * (16 + c)));
      }
      break;
    case KitMapperTemplate::EthernetToAAndB:
      for (int c = 0; c < 32; ++c) w[std::size_t(128 + c)] = w[std::size_t(64 + c)] = 192;
      NumberEthernetSlots(w, 36);
      break;
    case KitMapperTemplate::E1ToASecondE1ToB:
      lineAOnE1();
      for (int c = 0; c < 32; ++c) kitFormConnect(w, std::size_t(64 + c), std::size_t(2 * kitFormInterleaved(c)));
      break;
  }
}

std::string GridCellText(std::uint8_t v, const KitImageKind& k) {
  // Tested first, because the free mark would otherwise fall into one of the ranges below.
  if (v == kMapFree) return "63";
  if (v < 64) return std::to_string(v / 2);
  // With a second E1 these codes are its timeslots, so 194 shows as 1; without one they mean
  // Ethernet.
  if (v >= 192) return k.secondE1 ? std::to_string((v & 63) / 2) : "192";
  return std::to_string(v);
}

std::string ChannelTakenQuestion(int ts, std::uint8_t holder, int channel, bool lineB) {
  const bool holderB = holder >= 128;
  // Turns the stored code into a channel number counted from 1: 64 is channel 1 of line A, 128 is
  // channel 1 of line B.
  const int holderChannel = holder - (holderB ? 127 : 63);
  char b[320];
  std::snprintf(b, sizeof b,
                "Канальный интервал %02d занят.\nСуществует коммутация КИ %02d<==>Канал %02d линии %s\n\n"
                "Скоммутировать КИ %02d с каналом %02d линии %s ?",
                ts, ts, holderChannel, holderB ? "В" : "A", ts, channel, lineB ? "B" : "A");
  return b;
}

namespace {
int kitFormDipChannels(int nibble) {
  static const int table[16] = {32, 32, 28, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 3, 32};
  return table[nibble & 15];
}
}  // namespace

// Rebuilds the mapper and the grid texts from the switch byte. 0xFF means the configuration comes
// from memory, and the image is then left untouched.
KitDipConfig ApplyDipConfig(KitImage& w, std::uint8_t dip, std::uint8_t kind) {
  KitDipConfig r;
  if (dip == 0xFF) {
    r.fromMemory = true;
    return r;
  }
  std::uint8_t d = dip;
  r.crc4 = (d >> 6) & 1;
  r.code = (d >> 5) & 1;
  const int nibble = d & 15;
  r.lt = nibble != 0;
  r.mode = r.lt ? 1 : 0;
  r.channels = r.lt ? kitFormDipChannels(nibble) : 32;
  // The kind overrides switches the device lacks, and the last rule wins over the one before. With
  // dip 0x05 and kind 0x06 the byte becomes 0x85: two lines on one E1, and the 20 channels of the
  // switch are cut to 16.
  if (!(kind & 0x04)) d |= 0x10;
  if (!(kind & 0x02)) d &= 0x7F;
  if (!(kind & 0x19)) d |= 0x80;
  ClearMapper(w);
  const bool secondE1 = kind & 0x08;
  const int n = r.channels;
  r.oneLine = d & 0x10;
  r.rows = r.oneLine ? 2 : 3;
  // Column 0 stays empty, row 1 is line A and row 2 line B. Three rows exist even when rows says
  // 2.
  r.cells.assign(3, std::vector<std::string>(std::size_t(n + 1)));
  const auto rate = [&r, nibble, n] {
    if (nibble) r.rateText = std::to_string(n * 64) + " Кбит";
  };
  const auto lineAInterleaved = [&] {
    for (int i = 0; i < n; ++i) {
      const int s = kitFormInterleaved(i);
      r.cells[1][std::size_t(i + 1)] = std::to_string(s);
      w[std::size_t(0x80 + i)] = std::uint8_t(2 * s);
      // The far end of the connection: for i = 1 the timeslot is 16, so w[0x81] = 32 and w[0xE0] =
      // 0x41.
      w[std::size_t(0xC0 + 2 * s)] = std::uint8_t(0x40 + i);
    }
  };
  if (r.oneLine) {
    if ((d & 0x80) || secondE1) {
      r.portMode = 1;
      lineAInterleaved();
    } else {
      r.portMode = 2;
      rate();
      for (int i = 0; i < n; ++i) {
        r.cells[1][std::size_t(i + 1)] = "192";
        w[std::size_t(0x80 + i)] = 0xC0;
      }
      NumberEthernetSlots(w, n);
    }
  } else if (d & 0x80) {
    r.portMode = 1;
    r.channels = std::min(n, 16);
    for (int i = 0; i < r.channels; ++i) {
      r.cells[1][std::size_t(i + 1)] = std::to_string(i);
      w[std::size_t(0x80 + i)] = std::uint8_t(2 * i);
      w[std::size_t(0xC0 + 2 * i)] = std::uint8_t(0x40 + i);
      r.cells[2][std::size_t(i + 1)] = std::to_string(16 + i);
      w[std::size_t(0x40 + i)] = std::uint8_t(2 * (16 + i));
      // 0xE0 is the entry of timeslot 16, where line B's half of the E1 begins.
      w[std::size_t(0xE0 + 2 * i)] = std::uint8_t(0x80 + i);
    }
  } else if (secondE1) {
    r.portMode = 0;
    lineAInterleaved();
    for (int i = 0; i < n; ++i) {
      const int s = kitFormInterleaved(i);
      r.cells[2][std::size_t(i + 1)] = std::to_string(s);
      // Codes from 0xC0 name second E1 slots: channel 1 of line B gets 0xE0, and entry 32 gets
      // 0x81 in return.
      w[std::size_t(0x40 + i)] = std::uint8_t(0xC0 + 2 * s);
      w[std::size_t(2 * s)] = std::uint8_t(0x80 + i);
    }
  } else {
    r.portMode = 0;
    lineAInterleaved();
    rate();
    for (int i = 0; i < n; ++i) {
      r.cells[2][std::size_t(i + 1)] = "192";
      w[std::size_t(0x40 + i)] = 0xC0;
    }
    NumberEthernetSlots(w, n);
  }
  return r;
}

GezResult SaveConfigFile(const std::string& path, KitImage& work, KitImage& config, KitRegisterMap& done,
                         const KitImageKind& k) {
  // Every register is marked as done, so the commit covers the whole image and not just what was
  // read from a device.
  MarkRegisters(done, 0, kImageSize);
  CommitWorkImage(work, config, done, k, false);
  return SaveGezFile(path, config);
}

GezResult SaveNtVariant(const std::string& path, KitImage& work, KitImage& config, KitRegisterMap& done,
                        const KitImageKind& k) {
  // The XOR toggles, so the image has to be LT on entry for the file to be NT: 0x8A becomes 0x02.
  // The second XOR below brings the bits back.
  work[384] ^= 0x88;
  if (k.secondE1) work[383] ^= 0x08;
  // The template overwrites registers 256 to 357, so they are kept here and put back after the
  // save, whatever its result.
  std::array<std::uint8_t, 102> block{};
  std::copy(work.begin() + 256, work.begin() + 358, block.begin());
  kitFormSetBlock(work, kKitNtTemplate);
  const GezResult r = SaveConfigFile(path, work, config, done, k);
  work[384] ^= 0x88;
  if (k.secondE1) work[383] ^= 0x08;
  kitFormSetBlock(work, block);
  return r;
}

}  // namespace devices::kit
