// The 416-byte configuration image of a line path kit device: the channel mapper (entries 0-255, an
// entity's code is its index XOR 0xC0, 63 is "not connected"), the line parameter block from the LT and
// NT templates, the rate bits, the port and mode bytes and the check byte; the commit from the working
// copy, the mapper shift between the editor's and the device's channel numbering, the register blocks of
// a transfer and the ".gez" file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::kit {

inline constexpr std::size_t kImageSize = 416;
inline constexpr std::size_t kImageRegisters = 386;  // registers 0-385 are transferred and checked
inline constexpr std::uint8_t kMapFree = 63;
inline constexpr std::size_t kBlockMax = 64;         // registers per 0x2702 request
inline constexpr std::size_t kWriteDatagram = 68;    // a write request is always this long

using KitImage = std::array<std::uint8_t, kImageSize>;
using KitRegisterMap = std::array<std::uint32_t, 13>;

extern const std::array<std::uint8_t, 102> kKitLtTemplate;
extern const std::array<std::uint8_t, 102> kKitNtTemplate;

// What of the device's kind the image rules look at.
struct KitImageKind {
  bool twoPair = false;   // a second DSL pair (line B)
  bool secondE1 = false;  // a second E1 port (mapper entries 0-63 are its timeslots)
  bool regenerator = false;
  std::uint8_t kind = 0;
};
KitImageKind kitImageKind(std::uint8_t deviceKind);

// The working copy after "new": for a regenerator all 0xFF; for a modem a free mapper, the LT template,
// 0xFF up to byte 383 and the mode byte 0xB7.
void ResetWorkImage(KitImage& work, const KitImageKind& k);
// XOR of bytes 0-385 is 0.
bool ImageValid(const KitImage& image);
std::uint8_t ImageCheckByte(const KitImage& image);  // XOR of bytes 0-384

// Clears every mapper entry of the working copy that breaks the connection rules (with its partner where
// the rule names one).
void ValidateMapper(KitImage& work, const KitImageKind& k);

enum class KitShift { Commit, Load };
void ShiftMapper(KitImage& image, KitShift direction);

enum class KitCommitForm { Plain, MapperDump };
// Copies the registers marked in `done` from the working copy to the device image, clears `done`, shifts
// the mapper as the device numbers its channels and sets the check byte. A regenerator copies byte 384
// only.
void CommitWorkImage(KitImage& work, KitImage& config, KitRegisterMap& done, const KitImageKind& k, bool validate,
                     KitCommitForm form = KitCommitForm::Plain);

// Line rate bits (bytes 288-294 and their copy 298-304) for 3 to 36 channels, and the count they give.
void SetRateBits(KitImage& image, int channels);
int RateChannels(const KitImage& image);

// The editor's port choice: 0 both ports ("1E1 + 2E1" on a 2E1 device), 1 E1 only, 2 Ethernet only.
int PortMode(const KitImage& image, std::uint8_t deviceKind);

// Numbers the Ethernet slots of the channels below `channels` connected to Ethernet (line A first),
// frees the rest and stores the rate in byte 383; returns the rate in channels.
int NumberEthernetSlots(KitImage& work, int channels);

// Registers: mark, test, clear.
void MarkRegisters(KitRegisterMap& map, std::size_t first, std::size_t count);
bool RegisterMarked(const KitRegisterMap& map, std::size_t r);
void ClearRegisters(KitRegisterMap& map, std::size_t first, std::size_t count);

// The next block of a transfer: the first pending register and the run of pending registers after it
// (at most 64); nothing when none is pending.
struct KitBlock {
  std::uint16_t first = 0;
  std::uint8_t count = 0;
};
std::optional<KitBlock> NextPendingBlock(const KitRegisterMap& pending);
// [0x01][lo][hi][n] and [0x02][lo][hi][n][values][0...] (68 bytes) on port 0x2702.
std::vector<std::uint8_t> DirectReadRequest(const KitBlock& b);
std::vector<std::uint8_t> DirectWriteRequest(const KitBlock& b, const KitImage& config);

// The ".gez" file: the 416 bytes of the image.
enum class GezResult { Ok, CannotCreate, CannotOpen, ShortRead };
// Written through a temporary file and a rename (a failed or short write leaves an earlier file whole), in
// the normal mode (0644), so the next write to the name works. An existing read-only file is replaced.
GezResult SaveGezFile(const std::string& path, const KitImage& image);
// The bytes of a file as an image: exactly 416 (fewer is ShortRead, the image untouched).
GezResult ParseGezBytes(std::span<const std::uint8_t> bytes, KitImage& image);
// Reads exactly 416 bytes (a shorter file is ShortRead; validity is the caller's check).
GezResult LoadGezFile(const std::string& path, KitImage& image);
// A loaded configuration into the device's copies, as the editor's "open" does: false, with every copy
// left as it was, when its check byte does not agree; else the mapper turned to the editor's numbering when
// line B is used, and committed with validation.
bool LoadConfigImage(const KitImage& file, KitImage& work, KitImage& config, KitRegisterMap& done,
                     const KitImageKind& k);
// "mapper.dmp": the 256 mapper bytes, replaced through a temporary file.
bool WriteMapperDump(const std::string& path, const KitImage& image);

}  // namespace devices::kit
