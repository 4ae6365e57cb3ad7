// The 16-stream E1 block's (ЧЮ-51) state replies on service port 0x2C0F (payload byte 0 = 1, byte 1 the code):
// the 69-byte block state, the G.826 groups (big-endian), the Ethernet state, and the texts of the block
// window's grids, panels and caption.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace devices::qy51 {

inline constexpr std::uint16_t kPort = 0x2C0F;
inline constexpr std::size_t kStateReplyMin = 69;
inline constexpr std::size_t kG826ReplyMin = 90;
inline constexpr std::size_t kEthStateReplyMin = 6;
inline constexpr int kStreams = 16;

struct Qy51BlockState {
  std::array<std::uint8_t, 67> raw{};  // payload bytes 2 to 68 as received
  std::uint16_t hardware = 0;          // bytes 14, 15 as a big-endian number
  std::uint16_t software = 0;          // bytes 16, 17 big-endian
  std::uint8_t groups = 0, ethPorts = 0, alarms = 0;
  std::array<std::uint8_t, 16> status{};
  std::uint16_t loop = 0, crc4 = 0;    // bit i: stream i + 1
  std::uint8_t ami = 0;                // bit g: streams 4g+1..4g+4 AMI
  std::array<std::uint8_t, 16> sync{};
  std::uint8_t ethEnable = 0;          // bit 4 Ethernet 1, bit 5 Ethernet 2
  std::array<std::uint8_t, 3> pld{};
  int kind() const { return (hardware >> 8) & 0x0F; }
};
std::optional<Qy51BlockState> decodeBlockState(std::span<const std::uint8_t> p);

struct Qy51G826Counters {
  std::uint32_t ses = 0, es = 0, errors = 0, uas = 0, total = 0;
  std::uint8_t mode = 0;  // bit 0 code violations, else bit 1 BBE, else frame alignment errors
};
// Replies 2 to 5: the four streams 4(code − 2) + 1 onward.
std::optional<std::array<Qy51G826Counters, 4>> decodeG826(std::span<const std::uint8_t> p);

struct Qy51EthState {
  std::uint8_t speed1 = 0, speed2 = 0, filter = 0, link = 0;
};
std::optional<Qy51EthState> decodeEthState(std::span<const std::uint8_t> p);

// Columns 1 to 5 of stream row i (0-based) of sg_E1, and whether the row carries the alarm marker.
struct E1RowTexts {
  std::array<std::string, 5> cells;
  bool alarm = false;
};
E1RowTexts e1RowTexts(const Qy51BlockState& s, int stream);

// Columns 1 to 10 of a G.826 row.
std::array<std::string, 10> g826RowTexts(const Qy51G826Counters& c);

// The kind nibble of the hardware version: two board kinds and two block kinds; any other is unknown.
enum Qy51Kind : int { kQy51BoardKind1 = 1, kQy51BlockKind1 = 2, kQy51BoardKind2 = 3, kQy51BlockKind2 = 4 };
inline bool qy51KindIsBoard(int kind) { return kind == kQy51BoardKind1 || kind == kQy51BoardKind2; }
inline bool qy51KindIsBlock(int kind) { return kind == kQy51BlockKind1 || kind == kQy51BlockKind2; }
// "Плата ЧЮ-51", "Блок ЧЮ-51" or "ЧЮ-???" by the kind nibble.
const char* kindText(int kind);
// The form caption: kind, " [name], адрес: [a.b.c.d]", the stream count and the Ethernet ports.
std::string titleText(const Qy51BlockState& s, const std::string& name, const std::array<std::uint8_t, 4>& addr);
// " 1-4 E1 " ... " 1-16 E1 " and the grid row count 5 ... 17.
std::string groupCaption(std::uint8_t groups);
int gridRows(std::uint8_t groups);
// Whether the date/time button shows: software 0x0203 on, or 0x0110 to 0x01FF.
bool dateButtonVisible(std::uint16_t software);

}  // namespace devices::qy51
