// Sdfe4EditorModel: the controls of the SHDSL modem configuration editor as plain data, with the editor's
// rules: line modes and rates, line codes, sources and the channel split of a stream between the two lines,
// unstructured streams, the re-split after a timeslot selection, compatibility, independent pairs, expansion
// roles and the fixed hardware; building the record and the map from it and applying them to it. The window
// binds its widgets to this model and redraws from it.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "devices/line_rack/sdfe4_config.h"
#include "devices/common/shdsl_line_code.h"

namespace devices::rack {

// The modem as the rack reported it.
struct Sdfe4Unit {
  std::uint16_t type = 14, hardware = 0, software = 0;
  std::uint8_t status = 0;       // bit 2 extended model, bit 3 Ethernet
  std::uint8_t maxChannels = 0;  // the modem's maximum channel count
  bool extended() const { return (status & 4) != 0; }
  bool ethernet() const { return (status & 8) != 0; }
  // major × 256 + minor (the software word holds the major in its low byte).
  int version() const { return (software & 0xFF) * 256 + (software >> 8); }
};

struct Sdfe4Line {
  bool lt = true, blocked = false, speedAsLt = false;
  int speed = 3;
  std::array<bool, kSdfe4Streams> src{};
  bool eth = false;
  LineCodeBoxes code;
  std::array<std::uint8_t, kSdfe4Streams> ch{};
  bool carries(int k) const { return src[std::size_t(k)]; }
};

struct Sdfe4Stream {
  bool crcIn = false, crcOut = false, unstructured = false, hdb = true;
};

class Sdfe4EditorModel {
 public:
  static constexpr int kCompatMax = 88;
  static constexpr int kMinSpeed = 3;

  Sdfe4Unit unit;
  bool compatibility = false;  // the compatibility box is checked
  bool unlink = false, indepPairs = false, parMode = false, masterHalf = true, baseModem = true, ethFilter = true;
  std::array<Sdfe4Line, 2> line;
  std::array<Sdfe4Stream, kSdfe4Streams> e1;
  Sdfe4Selection sel = Sdfe4Selection::initial();
  int filling = 0;

  bool extended() const { return unit.extended(); }
  // The normal line-code thresholds hold only for an extended model with compatibility off.
  bool normalCodes() const { return !compatibility && extended(); }
  bool independent() const { return !compatibility && extended() && indepPairs; }
  bool expansionOffered() const { return !compatibility && extended() && unit.version() >= 0x0109; }
  bool expansionMaster() const { return parMode && masterHalf && baseModem; }
  int currentMax() const { return compatibility ? kCompatMax : std::max<int>(kMinSpeed, unit.maxChannels); }
  int usableStreams() const { return sdfe4UsableStreams(extended(), compatibility, expansionMaster()); }
  bool anyNt() const { return !line[0].lt || !line[1].lt; }
  // Line x carries stream k into the map (line A only when not blocked).
  bool carried(int k) const;
  // T(k): 32 unstructured, else the selected timeslots; an empty selection becomes timeslots 0 and 16 with
  // timeslot 16 as the signalling channel (T = 2).
  int streamSize(int k);
  std::array<int, kSdfe4Streams> streamSizes();
  // Ethernet channels of a line: its rate less its E1 channels, when positive.
  int ethChannels(int x) const;

  // Operator actions (each as its control's click).
  void reset();
  void setMode(int x, bool lt);
  void setSpeed(int x, int v);
  void setSpeedAsLt(int x, bool on);
  void setUnlink(bool on);
  void setCompatibility(bool on);
  void setIndepPairs(bool on);
  void setParMode(bool on);
  void setRoles(bool masterHalf, bool baseModem);
  void setBlockedA(bool on);
  void setSource(int x, int k, bool on);
  void plus(int x, int k);
  void setUnstructured(int k, bool on);
  void setHdb(int k, bool hdb);
  void chooseCode(int x, int index);
  // After the timeslot selector: streams whose size changed are re-split by the lines' ratio.
  void afterSelection(const std::array<int, kSdfe4Streams>& before);
  // The refresh's own rules on the data: usable streams, NT and blocked lines, Ethernet, the stream
  // parameters and the line codes.
  void normalize();

  std::pair<Sdfe4ModemConfig, Sdfe4TimeslotMap> build() const;
  void apply(const Sdfe4ModemConfig& record, const Sdfe4TimeslotMap& map);

 private:
  void expansionRule();
  void hardwareRule();
  void checkRule(int x, int k);
  void clampSpeeds();
};

}  // namespace devices::rack
