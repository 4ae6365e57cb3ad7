// The mapper payloads of the board service ports 0x1400+m (write) and 0x1404+m (read reply), both families.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "devices/e1_board/lys_image.h"

namespace devices::lys {

constexpr std::size_t kMapperBytes = 32;
constexpr std::size_t kGroupMapperBytes = 72;  // 32 cells and the flags of ten conference groups

// ЛЮС-Т74 boards (editor's variant code 9, 10 or 11, low byte of the hardware version): group conferences.
bool isGroupVariant(std::uint16_t variantCode);
// The mapper payload length of mapper m of a 4xE1 board: 72 for the group variants and m < 3, else 32.
std::size_t mapperLength4(std::size_t m, std::uint16_t variantCode);

// 4xE1: the payload of mapper m.
std::vector<std::uint8_t> encodeMapper4(const LysImage& image, const GroupFlags& groups, std::size_t m,
                                        std::uint16_t variantCode);
// 4xE1: a mapper read reply into mapper m (cell 0 is left alone; bytes 2 and 3 of each cell are kept). False,
// changing nothing, when the reply is shorter than mapperLength4.
bool decodeMapper4(LysImage& image, GroupFlags& groups, std::size_t m, std::uint16_t variantCode,
                   std::span<const std::uint8_t> payload);

// 2xE1: mapper m (0 "1E1", 1 "1ИКМ-15", 2 "2ИКМ-15", 3 "2E1"), always 32 bytes. On the ИКМ-15 mappers
// channel c sits at byte 2c and a coded cross-connection has bit 7 set.
std::vector<std::uint8_t> encodeMapper2(const LysImage& image, const CodingFlags& coding, std::size_t m);
bool decodeMapper2(LysImage& image, CodingFlags& coding, std::size_t m, std::span<const std::uint8_t> payload);

}  // namespace devices::lys
