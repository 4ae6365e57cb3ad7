// The voice block's cross-connect editing.
#include "devices/voice_block/voice_crossconnect.h"

#include <cstdio>

namespace devices::voice {

namespace {

// Edits the cross-connect tables of a VoiceImage in memory and sends nothing to the board. A grid
// first asks the AcceptDrop rules, then CompleteCrossConnectDrop frees the old partners of both
// cells and writes the new link into both ends. Timeslots and channels name each other by peer and
// peerSlot, so an edit has to touch both tables, and the telephone sets add a third party through
// e1Phones, subPhones and dsPhonesNum. CheckInvariant walks the whole image and reports the first
// place where these disagree.
bool xcValid(const VoiceCell& c) {
  return c.e1 ? (c.unit < unsigned(kStreams) && c.index < unsigned(kTimeslots))
              : (c.unit < unsigned(kSubBoards) && c.index < unsigned(kChannels));
}
// A channel cell with index 0 is an ordinary channel, so the e1 test has to stay: without it the
// first channel of every sub-board would be refused in drops.
bool xcSignalling(const VoiceCell& c) { return c.e1 && (c.index == 0 || c.index == 16); }

// A channel's old partner released, when it still points back; a telephone set on the channel dropped.
void xcReleaseChannelPeer(VoiceImage& img, unsigned b, unsigned c) {
  // The partner is released when its own entry names (b, c) again. If channel 2/3 still names
  // timeslot 1/5 but that timeslot has since been linked elsewhere, clearing it would cut the
  // newer connection. The entry of (b, c) itself is left for xcFreeChannel to clear.
  const SubChannel ch = img.ch[b][c];
  if (ch.inUse) {
    if (ch.kind == kPeerSubChannel) {
      if (ch.peer < kSubBoards && ch.peerSlot < kChannels) {
        const SubChannel& q = img.ch[ch.peer][ch.peerSlot];
        if (q.inUse && q.kind == kPeerSubChannel && q.peer == b && q.peerSlot == c) ReleaseSubBoardChannel(img, ch.peer, ch.peerSlot);
      }
    } else if (ch.peer < kStreams && ch.peerSlot < kTimeslots) {
      const E1Timeslot& e = img.e1[ch.peer][ch.peerSlot];
      if (e.state == kTsConnected && e.kind == kPeerSubChannel && e.peer == b && e.peerSlot == c)
        ReleaseE1Timeslot(img, ch.peer, ch.peerSlot);
    }
  }
  // Runs also for a channel that is not in use, because a channel carrying a telephone set has
  // inUse clear and would otherwise keep its set.
  DropChannelPhone(img, b, c);
}

// A timeslot's old partner released and the timeslot itself freed (its telephone set dropped).
void xcFreeTimeslot(VoiceImage& img, unsigned s, unsigned t) {
  // The partner is found through this timeslot's own entry, so it has to be released before that
  // entry is cleared. xcFreeChannel keeps the same order.
  ReleaseTimeslotPeer(img, s, t);
  ReleaseE1Timeslot(img, s, t);
}
void xcFreeChannel(VoiceImage& img, unsigned b, unsigned c) {
  xcReleaseChannelPeer(img, b, c);
  ReleaseSubBoardChannel(img, b, c);
}

// Writes both ends and overwrites whatever they held, so the caller must have freed both cells
// first. The kinds are crosswise: the timeslot's kind says its peer is a channel, the channel's
// kind says its peer is a timeslot.
void xcLinkTimeslotChannel(VoiceImage& img, unsigned s, unsigned t, unsigned b, unsigned c) {
  E1Timeslot& e = img.e1[s][t];
  e.kind = kPeerSubChannel;
  e.state = kTsConnected;
  e.peer = std::uint8_t(b);
  e.peerSlot = std::uint8_t(c);
  SubChannel& ch = img.ch[b][c];
  ch.inUse = 1;
  ch.kind = kPeerTimeslot;
  ch.peer = std::uint8_t(s);
  ch.peerSlot = std::uint8_t(t);
  ch.mode = kChConnected;
}

}  // namespace

void CompleteCrossConnectDrop(VoiceImage& img, const VoiceCell& src, const VoiceCell& dst) {
  if (!xcValid(src) || !xcValid(dst) || xcSignalling(src) || xcSignalling(dst)) return;
  if (src.e1 && dst.e1) {
    // A timeslot dropped on itself becomes a loop, a state of its own, instead of a connection
    // whose two ends are one cell.
    if (src.unit == dst.unit && src.index == dst.index) {
      SetTimeslotLoop(img, src.unit, src.index);
      return;
    }
    // Both cells are freed before either is written. If A was linked to B and is now dropped on C,
    // B is released here and C's former partner by the next line, so no third cell keeps pointing
    // at A or C.
    xcFreeTimeslot(img, src.unit, src.index);
    xcFreeTimeslot(img, dst.unit, dst.index);
    E1Timeslot& a = img.e1[src.unit][src.index];
    E1Timeslot& b = img.e1[dst.unit][dst.index];
    a.kind = b.kind = kPeerTimeslot;
    a.state = b.state = kTsConnected;
    a.peer = std::uint8_t(dst.unit);
    a.peerSlot = std::uint8_t(dst.index);
    b.peer = std::uint8_t(src.unit);
    b.peerSlot = std::uint8_t(src.index);
    return;
  }
  if (src.e1 != dst.e1) {
    // The link is stored the same way whichever end was dragged, so the pair is sorted into
    // timeslot and channel first.
    const VoiceCell& ts = src.e1 ? src : dst;
    const VoiceCell& ch = src.e1 ? dst : src;
    xcFreeTimeslot(img, ts.unit, ts.index);
    xcFreeChannel(img, ch.unit, ch.index);
    xcLinkTimeslotChannel(img, ts.unit, ts.index, ch.unit, ch.index);
    return;
  }
  xcFreeChannel(img, src.unit, src.index);
  // For a channel dropped on itself the single free above is enough. Below, a and b are then the
  // same entry, which ends up as its own peer, and CheckInvariant accepts that as pointing back.
  if (src.unit != dst.unit || src.index != dst.index) xcFreeChannel(img, dst.unit, dst.index);
  SubChannel& a = img.ch[src.unit][src.index];
  SubChannel& b = img.ch[dst.unit][dst.index];
  a.inUse = b.inUse = 1;
  a.kind = b.kind = kPeerSubChannel;
  a.mode = b.mode = kChConnected;
  a.peer = std::uint8_t(dst.unit);
  a.peerSlot = std::uint8_t(dst.index);
  b.peer = std::uint8_t(src.unit);
  b.peerSlot = std::uint8_t(src.index);
}

void ReleaseChannelConnection(VoiceImage& img, unsigned b, unsigned c) {
  if (b >= unsigned(kSubBoards) || c >= unsigned(kChannels)) return;
  // A telephone set and a connection exclude each other on a channel, so in this mode there is no
  // partner to release and dropping the set is all that is needed.
  if (img.ch[b][c].mode == kChPhone) {
    DropChannelPhone(img, b, c);
    return;
  }
  xcFreeChannel(img, b, c);
}

bool IsMz06BlockedChannel(const VoiceImage& img, unsigned b, unsigned c) {
  // Two channels share a port and the port number is c / 2: channel 5 is the odd channel of port
  // 2. At 64000 bit/s it is blocked, at 128000 it is usable. Even channels are never blocked.
  if (b >= unsigned(kSubBoards) || c >= unsigned(kChannels) || img.subTypes[b] != kMz06 || !(c & 1)) return false;
  const int rate = GetMz06ChannelRate(img, int(b), int(c / 2));
  // A slot without its МЦ-06 record has no known rate and blocks nothing.
  return rate >= 0 && rate <= 64000;
}

void ReleaseMz06OddChannels(VoiceImage& img, unsigned slot) {
  // Works from the kind and the rates already stored in the image, so it belongs after a change of
  // either. The four ports give channels 1, 3, 5 and 7.
  if (slot >= unsigned(kSubBoards) || img.subTypes[slot] != kMz06) return;
  for (unsigned p = 0; p < 4; ++p)
    if (IsMz06BlockedChannel(img, slot, 2 * p + 1)) ReleaseChannelConnection(img, slot, 2 * p + 1);
}

bool AcceptDropOnTimeslot(const VoiceImage& img, const VoiceCell& src, unsigned s, unsigned t) {
  if (s >= unsigned(kStreams) || t >= unsigned(kTimeslots) || t == 0 || t == 16 || !xcValid(src)) return false;
  // Direct-call and speaker timeslots are marked from a telephone record by EditPhoneRecord, so
  // linking over them would leave that record naming a connected timeslot. A timeslot that carries
  // a set itself is accepted, and the drop then removes the set.
  const std::uint8_t st = img.e1[s][t].state;
  if (st == kTsDirectCall || st == kTsSpeaker) return false;
  if (src.e1) {
    if (xcSignalling(src)) return false;
    const std::uint8_t ss = img.e1[src.unit][src.index].state;
    return ss != kTsDirectCall && ss != kTsSpeaker;
  }
  return img.ch[src.unit][src.index].mode != kChSpeaker;
}

bool AcceptDropOnChannel(const VoiceImage& img, const VoiceCell& src, unsigned b, unsigned c) {
  if (b >= unsigned(kSubBoards) || c >= unsigned(kChannels) || !xcValid(src)) return false;
  if (img.ch[b][c].mode == kChSpeaker) return false;
  if (IsMz06BlockedChannel(img, b, c)) return false;
  // Between channels, a МЦ-06 target takes a source of the same parity: channel 2 accepts 0, 4 or
  // 6 but not 3. Its own channel is refused, so the self-link that other kinds allow cannot be
  // made here.
  if (img.subTypes[b] == kMz06 && !src.e1) {
    if (src.unit == b && src.index == c) return false;
    if ((src.index & 1) != (c & 1)) return false;
  }
  if (src.e1) {
    if (xcSignalling(src)) return false;
    const std::uint8_t ss = img.e1[src.unit][src.index].state;
    return ss != kTsDirectCall && ss != kTsSpeaker;
  }
  return img.ch[src.unit][src.index].mode != kChSpeaker;
}

bool EditPhoneRecord(VoiceImage& img, PhoneSlot& slot, std::uint8_t unit, std::uint8_t slotNumber, bool onSubBoard,
                     PhoneSetEditor& editor, std::uint16_t firmware) {
  // These bytes are written before the dialog opens, so they stay changed in the slot even when
  // the user cancels. xcAssignPhone therefore passes a copy.
  slot.rec[0] = unit;
  slot.rec[1] = slotNumber;
  if (onSubBoard) slot.rec[2] |= 1;
  std::vector<PhoneUnitChoice> choices;
  char name[16];
  for (int s = 0; s < kStreams; ++s) {
    PhoneUnitChoice ch;
    ch.port = std::uint8_t(s + 1);
    std::snprintf(name, sizeof name, "E1 #%2d", s + 1);
    ch.name = name;
    for (int t = 1; t < kTimeslots; ++t) {
      const std::uint8_t st = img.e1[s][t].state;
      // A timeslot already used for the purpose is offered beside the free ones, so the record's
      // present choice can be kept. Timeslot 0 is left out because t starts at 1.
      if (st == kTsFree || st == kTsDirectCall) ch.directCallMask |= 1u << t;
      if (st == kTsFree || st == kTsSpeaker) ch.loudspeakerMask |= 1u << t;
    }
    choices.push_back(ch);
  }
  for (int b = 0; b < kSubBoards; ++b) {
    PhoneUnitChoice ch;
    // Sub-boards are numbered from 129 in telephone records, so board 0 is 129 and board 15 is
    // 144. The range checks on byte 21 below rely on this, while 1 to 4 there mean streams.
    ch.port = std::uint8_t(b + 129);
    std::snprintf(name, sizeof name, "KO #%2d", b + 1);
    ch.name = name;
    for (int c = 0; c < kChannels; ++c)
      if (!img.ch[b][c].inUse && !img.subPhones[b][c].used) {
        ch.directCallMask |= 1u << c;
        // The speaker bit is shifted by one because byte 22 counts channels from 1: channel index
        // 0 is bit 1 and is read back below as work[22] - 1.
        ch.loudspeakerMask |= 1u << (c + 1);
      }
    choices.push_back(ch);
  }
  const PhoneRecord old = slot.rec;
  PhoneRecord work = slot.rec;
  if (!editor.edit(work, firmware >= 1032 ? 0xFFFF : 0, choices)) return false;
  slot.rec = work;
  // Old marks are removed before the new ones are set, so a cell chosen again ends up marked. Byte
  // 13 packs the stream in its top three bits and the timeslot in the low five: 0x25 is stream 1,
  // timeslot 5.
  if (old[2] & 0x04) ClearTimeslot(img, old[13] >> 5, old[13] & 31u);
  if (work[2] & 0x04) SetTimeslotDirectCall(img, work[13] >> 5, work[13] & 31u);
  if (old[2] & 0x40) {
    if (old[21] >= 1 && old[21] <= 4) {
      ClearTimeslot(img, old[21] - 1u, old[22]);
    } else if (old[21] >= 129 && old[21] <= 144 && old[22] >= 1 && old[22] <= 8) {
      SubChannel& c = img.ch[old[21] - 129u][old[22] - 1u];
      // Tests the mode first, so a channel that has meanwhile been given another use keeps it.
      if (c.mode == kChSpeaker) c.mode = kChOutside;
    }
  }
  if (work[2] & 0x40) {
    if (work[21] >= 1 && work[21] <= 4) {
      SetTimeslotSpeaker(img, work[21] - 1u, work[22]);
    } else if (work[21] >= 129 && work[21] <= 144 && work[22] >= 1 && work[22] <= 8) {
      const unsigned b = work[21] - 129u, c = work[22] - 1u;
      // A channel that holds a telephone set is not turned into a speaker channel, since freeing
      // it would drop that set.
      if (img.ch[b][c].mode != kChPhone) {
        xcFreeChannel(img, b, c);
        img.ch[b][c].mode = kChSpeaker;
      }
    }
  }
  return true;
}

namespace {
// The set on one cell: the limit (its own set not counted), the dialog, then the cell freed and marked.
template <class FreeCell, class MarkCell>
PhoneResult xcAssignPhone(VoiceImage& img, PhoneSlot& slot, bool hasSet, std::uint8_t unit, std::uint8_t number,
                          bool onSubBoard, PhoneSetEditor& editor, std::uint16_t firmware, FreeCell freeCell,
                          MarkCell markCell) {
  // With four sets in use, a fifth cell gives 4 - 0 >= 4 and is refused, while editing one of the
  // four gives 4 - 1 = 3 and goes on.
  if (img.dsPhonesNum - (hasSet ? 1 : 0) >= kMaxPhones) return PhoneResult::Full;
  if (!editor.available()) return PhoneResult::Unavailable;
  PhoneSlot edited = slot;
  if (!EditPhoneRecord(img, edited, unit, number, onSubBoard, editor, firmware)) return PhoneResult::Cancelled;
  // Freeing the cell also drops a set it already had, so the record, the used mark and the count
  // are written afterwards. Cancelling returns before this point and leaves the cell and its slot
  // as they were.
  freeCell();
  slot.rec = edited.rec;
  slot.used = 1;
  ++img.dsPhonesNum;
  markCell();
  return PhoneResult::Done;
}
}  // namespace

PhoneResult AssignE1Phone(VoiceImage& img, unsigned s, unsigned t, PhoneSetEditor& editor, std::uint16_t firmware) {
  if (s >= unsigned(kStreams) || t >= unsigned(kTimeslots)) return PhoneResult::Cancelled;
  // The telephone record counts streams from 1 but takes the timeslot number as it is; a sub-board
  // channel is recorded as board + 129 and channel + 1.
  return xcAssignPhone(
      img, img.e1Phones[s][t], img.e1[s][t].state == kTsPhone, std::uint8_t(s + 1), std::uint8_t(t), false, editor,
      firmware, [&] { xcFreeTimeslot(img, s, t); }, [&] { img.e1[s][t].state = kTsPhone; });
}

PhoneResult AssignChannelPhone(VoiceImage& img, unsigned b, unsigned c, PhoneSetEditor& editor,
                               std::uint16_t firmware) {
  if (b >= unsigned(kSubBoards) || c >= unsigned(kChannels)) return PhoneResult::Cancelled;
  return xcAssignPhone(
      img, img.subPhones[b][c], img.ch[b][c].mode == kChPhone, std::uint8_t(b + 129), std::uint8_t(c + 1), true,
      editor, firmware, [&] { xcFreeChannel(img, b, c); }, [&] { img.ch[b][c].mode = kChPhone; });
}

void SetSubBoardKind(VoiceImage& img, unsigned slot, std::uint8_t kind) {
  if (slot >= unsigned(kSubBoards)) return;
  // These kinds drop the slot's telephone sets before the new kind is stored. Connections of the
  // channels are not touched here.
  if (kind == kJy05 || kind == kChr27 || kind == kEmptySlot)
    for (unsigned c = 0; c < unsigned(kChannels); ++c) DropChannelPhone(img, slot, c);
  img.subTypes[slot] = kind;
  if (kind == kJy08) {
    img.jyOut[slot].fill(39);
    img.jyIn[slot].fill(16);
  }
}

unsigned ChannelCellState(const VoiceImage& img, unsigned b, unsigned c) {
  if (b >= unsigned(kSubBoards) || c >= unsigned(kChannels)) return 0;
  const SubChannel& ch = img.ch[b][c];
  unsigned st = ch.inUse ? 2 : 0;
  // Later tests win: a phone or speaker mode replaces the in-use value, and a blocked МЦ-06
  // channel shows 3 whatever else it holds.
  if (ch.mode == kChPhone || ch.mode == kChSpeaker) st = ch.mode;
  if (IsMz06BlockedChannel(img, b, c)) st = 3;
  return st;
}

std::string CellPeerText(const VoiceImage& img, const VoiceCell& cell) {
  if (!xcValid(cell)) return {};
  unsigned kind = 0, peer = kNone, slot = 0;
  if (cell.e1) {
    const E1Timeslot& e = img.e1[cell.unit][cell.index];
    if (e.state != kTsConnected && e.state != kTsLooped) return {};
    kind = e.kind;
    peer = e.peer;
    slot = e.peerSlot;
  } else {
    const SubChannel& c = img.ch[cell.unit][cell.index];
    if (!c.inUse) return {};
    kind = c.kind;
    peer = c.peer;
    slot = c.peerSlot;
  }
  if (peer == kNone) return {};
  // Channel peers are counted from 1 on both sides, so board 9, channel 3 reads "10/4". Cells with
  // a telephone set, direct call or speaker have no peer and give an empty text.
  if (kind == kPeerSubChannel) return std::to_string(peer + 1) + "/" + std::to_string(slot + 1);
  return std::to_string(slot);  // a timeslot peer shows its timeslot number on its stream's colour
}

std::string CheckInvariant(const VoiceImage& img) {
  char buf[128];
  for (int s = 0; s < kStreams; ++s)
    for (int t = 0; t < kTimeslots; ++t) {
      const E1Timeslot& e = img.e1[s][t];
      const bool phone = img.e1Phones[s][t].used != 0;
      if (phone != (e.state == kTsPhone)) {
        std::snprintf(buf, sizeof buf, "timeslot %d.%d: state %d, phone slot used %d", s, t, e.state, int(phone));
        return buf;
      }
      if (e.state != kTsConnected && e.state != kTsLooped) continue;
      bool back = false;
      if (e.kind == kPeerSubChannel) {
        // A loop can only be between timeslots, so a looped timeslot naming a channel fails here.
        // For timeslot peers both states must match, which lets a loop name itself. Numbers in the
        // messages count from 0.
        back = e.state == kTsConnected && e.peer < kSubBoards && e.peerSlot < kChannels &&
               img.ch[e.peer][e.peerSlot].inUse && img.ch[e.peer][e.peerSlot].kind == kPeerTimeslot &&
               img.ch[e.peer][e.peerSlot].peer == s && img.ch[e.peer][e.peerSlot].peerSlot == t;
      } else if (e.peer < kStreams && e.peerSlot < kTimeslots) {
        const E1Timeslot& q = img.e1[e.peer][e.peerSlot];
        back = q.state == e.state && q.kind == kPeerTimeslot && q.peer == s && q.peerSlot == t;
      }
      if (!back) {
        std::snprintf(buf, sizeof buf, "timeslot %d.%d: its peer does not point back", s, t);
        return buf;
      }
    }
  for (int b = 0; b < kSubBoards; ++b)
    for (int c = 0; c < kChannels; ++c) {
      const SubChannel& ch = img.ch[b][c];
      const bool phone = img.subPhones[b][c].used != 0;
      // Unlike a timeslot, whose single state covers both uses, a channel has mode and inUse
      // apart, so a set on a channel that is also connected has to be tested for.
      if (phone != (ch.mode == kChPhone) || (phone && ch.inUse)) {
        std::snprintf(buf, sizeof buf, "channel %d.%d: mode %d, phone slot used %d", b, c, ch.mode, int(phone));
        return buf;
      }
      if (!ch.inUse) continue;
      bool back = false;
      if (ch.kind == kPeerSubChannel) {
        back = ch.peer < kSubBoards && ch.peerSlot < kChannels && img.ch[ch.peer][ch.peerSlot].inUse &&
               img.ch[ch.peer][ch.peerSlot].kind == kPeerSubChannel && img.ch[ch.peer][ch.peerSlot].peer == b &&
               img.ch[ch.peer][ch.peerSlot].peerSlot == c;
      } else if (ch.peer < kStreams && ch.peerSlot < kTimeslots) {
        const E1Timeslot& e = img.e1[ch.peer][ch.peerSlot];
        back = e.state == kTsConnected && e.kind == kPeerSubChannel && e.peer == b && e.peerSlot == c;
      }
      if (!back) {
        std::snprintf(buf, sizeof buf, "channel %d.%d: its peer does not point back", b, c);
        return buf;
      }
    }
  const int used = CountUsedPhoneSlots(img);
  if (used != img.dsPhonesNum) {
    std::snprintf(buf, sizeof buf, "ds_phones_num %d, used phone slots %d", img.dsPhonesNum, used);
    return buf;
  }
  return {};
}

}  // namespace devices::voice
