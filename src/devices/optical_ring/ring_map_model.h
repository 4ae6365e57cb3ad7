// The configuration editors' state without widgets: the marks of the five grids (two 9 x 9 channel maps,
// the stream row and the two Ethernet cells), the states of the port, mode, stream and Ethernet controls and
// the rules that run whenever one of them changes, by the operator or by the editor itself. Both the
// line-mode and the ring-mode editor use it; the windows copy the state into their widgets (with their
// signals blocked) and hand every mouse action and every check to it.
#pragma once

#include <array>
#include <cstdint>

#include "devices/optical_ring/ring_config.h"

namespace devices::ring {

constexpr int kMarkNone = 255;
constexpr int kMapperCells = 81;

enum class RingPortMode { None, Master, Slave, Transit };

// What the editors use of the unit's identification.
struct RingUnitFacts {
  int opticalPorts = 2, groups = 4, ethernetPorts = 2;
  std::uint16_t software = 0;
  int streams() const { return groups == 1 ? 4 : groups == 2 ? 8 : groups == 3 ? 12 : 16; }
};

struct RingControls {
  std::array<bool, 2> ju{};                     // chk_JU1, chk_JU2 (line mode)
  std::array<RingPortMode, 2> mode{};           // the checked radio of each port (line mode)
  std::array<bool, 2> modeBoxVisible{};         // GroupBox4 / GroupBox8 with Master and Slave
  std::array<bool, 2> transitVisible{};         // Transit, Transit2
  std::array<bool, 2> mapperVisible{true, true};
  bool port2Box = true;                         // GroupBox2
  std::array<bool, 16> stream{}, streamVisible{};
  std::array<bool, 2> eth{}, filter{}, filterEnabled{}, ethBoxVisible{};
  int streamCount = 16;                         // columns of sg_E1
  bool ringChecked = false;                     // mni_Ring
  int priority = 255;                           // sedt_priority (ring mode)
};

// What the channel popup offers for a cell.
struct RingChannelMenu {
  bool disableVisible = false, transitVisible = false, transitEnabled = false, reservVisible = false,
       reservEnabled = false;
};

// The grid a drag starts from.
struct RingDragSource {
  enum Kind { Stream, Ethernet, Mapper } kind = Stream;
  int index = 0;  // the stream column, the Ethernet port (0, 1) or the channel index
  int port = 0;   // the mapper's port (0, 1)
};

enum class RingTemplate { New, MasterE1, MasterE1Eth, SlaveE1, SlaveE1Eth, Transit, TransitE1, TransitE1Eth };

class RingMapModel {
 public:
  // `working` is the configuration every action edits at once; it outlives the model.
  RingMapModel(RingConfig& working, bool ringMode);

  bool ringMode() const { return m_ring; }
  const RingControls& controls() const { return m_c; }
  RingConfig& working() { return m_w; }
  int mapperMark(int port, int cell) const { return m_mapper[std::size_t(port)][std::size_t(cell)]; }
  int streamMark(int n) const { return m_stream[std::size_t(n)]; }
  int ethernetMark(int m) const { return m_eth[std::size_t(m)]; }
  bool streamMapped(int n) const { return m_stream[std::size_t(n)] != kMarkNone; }
  // Entries of Ethernet port m in both maps (the label shows it and it x 2112 kbit/s).
  int ethernetChannels(int m) const;

  // FormShow's marks: unused cells, streams and Ethernet cells 255; the menu item of the unit's mode.
  void opened(bool unitInRing);
  void ShowMaps();
  void ShowConfiguration(const RingUnitFacts& unit);
  void FreeE1Stream(int n, bool refresh);
  void ClearChannel(int port, int i);

  // The rules of the controls (they run only on a change, as a box's click does).
  void setPortChecked(int port, bool checked);
  void selectMode(int port, RingPortMode mode);
  void setStreamChecked(int n, bool checked);
  void setEthernetChecked(int m, bool checked);
  void setFilterChecked(int m, bool checked);
  void setPriority(int value);
  void setRingChecked(bool ring) { m_c.ringChecked = ring; }

  bool dropAccepted(const RingDragSource& from, int port, int target) const;
  // Drops onto channel `target` of `port`; false (and nothing changed) when the drop is refused.
  bool drop(const RingDragSource& from, int port, int target);

  RingChannelMenu channelMenu(int port, int i) const;
  // "Заблокировать", "Транзит" and "Резервировать" on the channel of the last popup.
  void disableChannel(int port, int i);
  void transitChannel(int i);
  void reserveChannel(int port, int i);

  void applyTemplate(RingTemplate t, const RingUnitFacts& unit);
  // The outgoing record from the controls and the working copy (spare bytes zero).
  RingConfigRecord BuildConfigRecord() const;

 private:
  std::uint8_t& entry(int port, int i) { return m_w.maps[std::size_t(port)][std::size_t(i)]; }
  bool e1Entry(std::uint8_t e) const;
  void freeEthernetEverywhere(int m);

  RingConfig& m_w;
  bool m_ring;
  RingControls m_c;
  std::array<std::array<int, kMapperCells>, 2> m_mapper{};
  std::array<int, 16> m_stream{};
  std::array<int, 2> m_eth{};
};

// The E1 stream settings dialog's controls for stream n (0..15), filled from the working copy's record.
struct RingE1Settings {
  bool unstructured = false, crc4 = false, crc4Enabled = true, reserve = false, reserveVisible = false, ami = false;
};
RingE1Settings ringE1Show(const RingConfigRecord& r, int n, std::uint16_t software);
// The dialog's rules: each edits the record at once.
void ringE1SetUnstructured(RingConfigRecord& r, RingE1Settings& s, int n, bool on);
void ringE1SetCrc4(RingConfigRecord& r, RingE1Settings& s, int n, bool on);
void ringE1SetAmi(RingConfigRecord& r, RingE1Settings& s, int n, bool ami);
void ringE1SetReserve(RingConfigRecord& r, RingE1Settings& s, int n, bool on);

}  // namespace devices::ring
