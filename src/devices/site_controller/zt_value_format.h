// How the main window shows the controller's values, as pure functions: the value text by input number,
// the line-mode bands of the resistance meters, the state colours, the two-column frame layout, the input
// names of the editors' list, the analog frame's hint and the status bar texts. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

// Colours as 0x00BBGGRR (the state fields' palette); Normal is the button face of the platform.
enum class ZtShade : std::uint8_t { Normal, Alarm, Warning, Disarmed };
std::uint32_t shadeRgb(ZtShade s);  // 0xRRGGBB for the widgets; Normal answers 0 (use the palette)

inline constexpr std::uint16_t kModelZt73 = 0x0002, kModelZt73_1 = 0x0102, kModelZt73_2 = 0x0202;

// ZtFormatAnalogValue: the value text of input 0..22 (23 for the 1-Wire sensors); empty for others.
std::string formatAnalogValue(std::size_t input, float v, std::uint16_t model);

struct ZtAnalogView {
  std::optional<std::string> text;   // nothing: the text stays as it is
  std::optional<ZtShade> state;      // nothing: the state field stays as it is
  bool broken = false;               // "Обрыв": red bold text, state field hidden
};
// The analog frame of input `input` with the parameter and its value record (line mode 0/1/2 bands,
// inputs 21 and 22 red at or below -200, the "Обрыв" rule).
ZtAnalogView analogView(std::size_t input, const ZtAnalogParam& p, const ZtValueRecord& v, std::uint16_t model);
// A 1-Wire temperature frame (formatted as input 23, coloured as mode 0).
ZtAnalogView temperatureView(const ZtValueRecord& v);

struct ZtDiscreteView {
  std::optional<ZtShade> state;  // nothing: left as it is (states 2 and 3)
  bool bold = false;
};
ZtDiscreteView discreteView(std::uint8_t stateByte);

// Frame k of n in the two-column layout: Left 2 or frame width + 2, Top 15 + row × frame height.
struct ZtFramePos {
  int left = 0, top = 0;
};
inline constexpr int kFrameWidth = 280, kFrameHeight = 30, kGroupWidth = 565;
ZtFramePos framePosition(std::size_t k, std::size_t n);
int groupHeight(std::size_t n);  // ⌈n/2⌉ × 30 + 18, 0 for n = 0

// The editors' list texts of the analog inputs ("Измеритель сопротивления [1]" ...); `model24V` gives the
// 24 V names of inputs 16 and 17 (model ЦТ-73-2).
std::string analogInputName(std::size_t input, bool model24V = false);
// The analog frame's hint with the limits of the device copy's record.
std::string analogHint(const ZtAnalogParam& p);

// Status bar texts of the clock record and the key record (owner lookup comes with the key users).
std::string clockDateText(const ZtClock& c);
std::string clockTimeText(const ZtClock& c);
std::string boardTemperatureText(const ZtClock& c);  // empty without a temperature
std::string keyText(const ZtKey& k, const std::string& owner);

// Captions: the connecting caption, the connected one, the alarm strip texts and the offer.
std::string connectingCaption(std::uint16_t firmware, std::uint16_t model);
std::string connectedCaption(std::uint16_t firmware, std::uint16_t model, const std::string& deviceName,
                             const std::array<std::uint8_t, 4>& address);
std::string noConfigStripText(std::uint16_t firmware, std::uint16_t model);
std::string mismatchStripText(std::uint16_t firmware, std::uint16_t model);
std::string configOfferText(std::uint16_t firmware, std::uint16_t model);
std::string modelTitle(std::uint16_t firmware, std::uint16_t model);  // ZtModelName mode 1, UTF-8

// Firmware gates of the family: true when `firmware` is newer than `reference`.
bool firmwareAbove(std::uint16_t firmware, std::uint16_t reference);

}  // namespace devices::zt
