// The cross-connect editing rules of the two board editors, on the link's image: drag and drop, the popup
// actions with their refusals, the default template and the conference windows' fill. Windows call these and
// repaint.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devices/e1_board/lys_link.h"

namespace devices::lys {

enum class PopupRefusal { None, Silent, MasterBusy, NeedMaster };
// "Канал данного типа занят в другом потоке" / "Необходим канал типа Data Master".
const char* refusalText(PopupRefusal r);

class LysEditorModel {
 public:
  LysEditorModel(LysBoardModel& model, Family family) : m_model(model), m_family(family) {}
  void setVariantCode(std::uint16_t v) { m_variant = v; }
  std::uint16_t variantCode() const { return m_variant; }
  Family family() const { return m_family; }
  LysImage& image() { return m_model.image; }

  // The drop of (fromStream, fromSlot) on (toStream, toSlot); false when nothing may happen (timeslot 0).
  bool drop(std::size_t fromStream, std::size_t fromSlot, std::size_t toStream, std::size_t toSlot);
  void loop(std::size_t s, std::size_t t);         // "&Завернуть"
  void block(std::size_t s, std::size_t t);        // "&Блокировка"
  void conference(std::size_t s, std::size_t t);   // "Конференц": the stream's one conference timeslot
  void groupConference(std::size_t s, std::size_t t, std::uint8_t group);  // ЛЮС-Т74 group item
  void signalling(std::size_t s);                   // "ВСК" on timeslot 16
  bool ethernet(std::size_t s, std::size_t t, int port);  // 1 or 2; false: refused without a message
  PopupRefusal dataChannel(std::size_t s, std::size_t t, bool master);
  bool toggleCoding(std::size_t s, std::size_t t);  // 2xE1 ИКМ-15 only
  void disableEthernet(int port);                   // "Отключить Ethernet" → every such timeslot blocked
  // "Шаблон &1": the image part; the 4xE1 template also clears the single conference, the settings block
  // and the group table.
  void defaultTemplate();

  // The data channel partner of a timeslot with variant codes 69..71 (t ± 16; none for 0 and 16).
  static int partner(std::size_t t);

 private:
  void release(std::size_t s, std::size_t t, bool partnerToo, bool skipSlotZeroPeer = false);
  bool pairing() const;
  LysBoardModel& m_model;
  Family m_family;
  std::uint16_t m_variant = 0;
};

// What a conference window shows: per stream the lowest conference timeslot (-1: none), which of the twelve
// boxes are visible, and which column headers.
struct ConferenceFill {
  std::array<int, 4> slot{-1, -1, -1, -1};
  std::array<bool, kConfFlags> boxVisible{};
  std::array<bool, 4> headerVisible{};
};
// `group` < 0: the single conference; else the cells of kind 3 with byte 1 equal to the group.
ConferenceFill conferenceFill(const LysImage& image, int group = -1);
// Stores the shown boxes into group g's flags: a flag stays 1 only when its box is visible and checked.
void storeGroupFlags(GroupFlags& groups, std::size_t g, const std::array<bool, kConfFlags>& checked,
                     const ConferenceFill& fill);

}  // namespace devices::lys
