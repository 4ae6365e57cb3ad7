// The ЯЧ-32 E1 cross-connect without its window: the twenty 1061-byte E1 sections and the 5162-byte
// telephone-set block decoded into the editor's state (20 streams × 32 timeslots of 16-byte cells, per-stream
// options, DS and telephone-set masks, labels, the telephone-set slot table), the cell texts of the grid, the
// channel and stream actions the editor offers, and the encoding back. Also the ".txt" table export and the
// grid hints.
//
// Cell: word 0 header (bits 0-3 conference, 4-7 number of sources n, 8 channel reserve, 9 in TS0 only: stream
// blocked, 14 digital summing, 15 loop); words 1..n sources (bits 0-4 timeslot, 5-9 stream − 1, bit 15: not a
// timeslot of this board). A point-to-point connection is two cells with n = 1 naming each other.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace devices::yq32 {

inline constexpr int kE1Streams = 20, kE1Slots = 32, kE1CellWords = 8, kConferenceMembers = 8;
inline constexpr int kMaxPhoneSets = 120;
inline constexpr std::size_t kStreamLabelLen = 20, kSlotLabelLen = 15;

using Yq32Cell = std::array<std::uint16_t, kE1CellWords>;

inline int cellConference(const Yq32Cell& c) { return c[0] & 15; }
inline int cellSources(const Yq32Cell& c) { return (c[0] >> 4) & 15; }
inline std::uint16_t sourceWord(int stream, int slot) { return std::uint16_t(((stream - 1) << 5) | slot); }

// The cross-connect map a conference engine works on: streams 1..20 × timeslots 0..31 of 8-word cells and the
// signalling option byte of each timeslot (bit 0 invert b, bit 1 invert a, bit 2 a controls summing).
struct Yq32CellMap {
  std::array<std::array<Yq32Cell, kE1Slots>, kE1Streams> cells{};
  std::array<std::array<std::uint8_t, kE1Slots>, kE1Streams> options{};
  Yq32Cell& cell(int s, int t) { return cells[std::size_t(s - 1)][std::size_t(t)]; }
  const Yq32Cell& cell(int s, int t) const { return cells[std::size_t(s - 1)][std::size_t(t)]; }
  std::uint8_t& option(int s, int t) { return options[std::size_t(s - 1)][std::size_t(t)]; }
};

struct Yq32PhoneSlot {
  bool used = false;
  dispatch::engine::DsPhoneRecord rec;
};

struct Yq32Stream {
  std::array<std::uint8_t, kStreamLabelLen> label{};
  std::uint8_t vsk = 0;         // signalling timeslot: 0 or 16
  std::uint8_t sync = 0;        // 0 internal, n = stream n
  std::uint8_t paired = 0;      // paired stream, 0 none
  std::uint8_t pairMode = 0;    // 1 unstructured, 0 passed around the switch
  std::uint32_t dsMask = 0, phoneMask = 0;
  std::array<std::array<std::uint8_t, kSlotLabelLen>, kE1Slots> slotLabels{};
  bool loop = false, crcIn = false, crcOut = false, ami = false;
};

using E1SectionBytes = std::array<std::uint8_t, 1061>;
using PhoneBlockBytes = std::array<std::uint8_t, 5162>;

class Yq32E1Model {
 public:
  Yq32CellMap map;
  std::array<Yq32Stream, kE1Streams> streams{};
  std::array<std::array<Yq32PhoneSlot, kE1Slots>, kE1Streams> phoneSlots{};
  int phoneCount = 0;

  Yq32Stream& stream(int s) { return streams[std::size_t(s - 1)]; }
  const Yq32Stream& stream(int s) const { return streams[std::size_t(s - 1)]; }
  Yq32PhoneSlot& slot(int s, int t) { return phoneSlots[std::size_t(s - 1)][std::size_t(t)]; }
  const Yq32PhoneSlot& slot(int s, int t) const { return phoneSlots[std::size_t(s - 1)][std::size_t(t)]; }
  bool blocked(int s) const { return (map.cell(s, 0)[0] & 0x0200) != 0; }
  bool ds(int s, int t) const { return (stream(s).dsMask >> t) & 1; }
  bool phoneBit(int s, int t) const { return (stream(s).phoneMask >> t) & 1; }
  bool member(int s, int t) const { return cellConference(map.cell(s, t)) != 0; }
  // The partner of a one-source cell whose source is a timeslot of this board; false otherwise.
  bool partner(int s, int t, int& ps, int& pt) const;

  // From the sections and the block (at most 120 sets placed; a set with stream 0 ends the list; a set
  // naming no channel of the board is skipped; the count becomes the number of sets placed).
  void decode(std::span<const E1SectionBytes, kE1Streams> sections, const PhoneBlockBytes& block);
  void encode(std::span<E1SectionBytes, kE1Streams> sections, PhoneBlockBytes& block) const;

  // The grid text of stream s, timeslot t (UTF-8); TS0 is "  X".
  std::string cellText(int s, int t) const;
  // Conferences with members (bit c).
  std::bitset<16> conferencesInUse() const;

  // Channel actions on one cell each (the editor applies them to its selection).
  void clearPartner(int s, int t);
  void clearCell(int s, int t);
  void disableChannel(int s, int t);  // "Отключить канал"
  void toggleLoop(int s, int t);      // "Шлейф канала"
  void toggleReserve(int s, int t);   // "Резерв"
  void toggleVsk(int s, int t);       // "ВСК"
  void toggleDs(int s, int t);        // "Зарезервировать для ДС"
  // Whether a cell takes part in a drag (as either end) and a connection between two cells.
  bool connectable(int s, int t) const { return !member(s, t) && !ds(s, t); }
  bool connect(int s1, int t1, int s2, int t2);
  // A drop: source cells (stream sSrc, timeslots from..to) onto stream sDst from timeslot `at`; a header drop
  // is timeslots 1..31 onto 1..31. Dissolves the pairing of both streams.
  void drop(int sSrc, int from, int to, int sDst, int at);
  // A telephone set in slot (s, t) accepted by the dialog: a free slot is first disabled and counted; the old
  // E1 timeslot of the set loses its mark, a new one gets it. False when 120 sets are held already.
  bool setPhone(int s, int t, const dispatch::engine::DsPhoneRecord& rec);
  // Free timeslots 1..31 of stream s for a set's E1 timeslot.
  std::uint32_t freeForPhone(int s) const;

  // Stream actions.
  void dissolvePairing(int s);
  void pairStreams(int s, int k, std::uint8_t mode);  // 1 unstructured, 0 bypass
  void unstructuredOff(int s);                        // "Отключить"
  void bypassOff(int s);                              // "Отключена"
  void toggleBlock(int s) { map.cell(s, 0)[0] ^= 0x0200; }
  void newConfiguration();

  // Labels (UTF-8 in, bounded); empty clears.
  void setStreamLabel(int s, const std::string& utf8);
  void setSlotLabel(int s, int t, const std::string& utf8);
  std::string streamLabel(int s) const;
  std::string slotLabel(int s, int t) const;

  // Hints of a data cell and a header (UTF-8).
  std::string cellHint(int s, int t) const;
  std::string headerHint(int s) const;
  // The ".txt" export (Windows-1251), for the board's name (Windows-1251) and address.
  std::string exportTables(const std::string& boardNameCp1251, const std::array<std::uint8_t, 4>& address) const;

 private:
  void clearSlot(int s, int t);
};

}  // namespace devices::yq32
