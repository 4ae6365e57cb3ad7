// The voice block's configuration image: the cross-connect of the four E1 streams and the 16 sub-boards'
// channels, the DS timeslot pool and telephone sets, the sub-board types, the ЯЮ-08 levels, the МЦ-06 records
// and the general settings; the wire payloads of every configuration part, the apply checksums, the default
// map, the decoding of a read and the ".cfg" file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/common/phone_set_editor.h"

namespace devices::voice {

inline constexpr int kStreams = 4;
inline constexpr int kTimeslots = 32;
inline constexpr int kSubBoards = 16;
inline constexpr int kChannels = 8;
inline constexpr int kSlots = 18;  // sub-board positions the block reports
inline constexpr int kMaxPhones = 4;
inline constexpr std::uint8_t kNone = 255;
inline constexpr std::uint8_t kEmptySlot = 255;

// Sub-board type codes.
enum SubBoardType : std::uint8_t {
  kJy05 = 1, kJh28 = 2, kCht38 = 3, kChr27 = 4, kJy08 = 5, kJh29 = 6, kMz06 = 7,
};
// "ЯЮ-05" ... "МЦ-06", "-?-" for any other code.
const char* GetSubBoardName(unsigned type);

// E1 timeslot states.
enum E1State : std::uint8_t {
  kTsNotSet = 0, kTsLooped = 1, kTsConnected = 2, kTsFree = 3, kTsSignalling = 5, kTsPool = 6, kTsPhone = 7,
  kTsDirectCall = 8, kTsSpeaker = 9,
};
// Sub-board channel modes.
enum ChannelMode : std::uint8_t {
  kChOutside = 0, kChConnected = 2, kChFree = 3, kChPhone = 6, kChSpeaker = 9,
};

// What the peer of a timeslot or a sub-board channel is.
enum PeerKind : std::uint8_t { kPeerTimeslot = 0, kPeerSubChannel = 1 };

struct E1Timeslot {  // 6 bytes in the file
  std::uint8_t kind = 0;   // PeerKind
  std::uint8_t state = 0;
  std::uint8_t peer = 0;   // stream or sub-board, 255 none
  std::uint8_t peerSlot = 0;
  std::array<std::uint8_t, 2> spare{};
};
struct SubChannel {  // 12 bytes in the file
  std::uint32_t inUse = 0;
  std::uint8_t kind = 0;
  std::uint8_t mode = 0;
  std::uint8_t peer = 0;
  std::uint8_t peerSlot = 0;
  std::array<std::uint8_t, 4> spare{};
};
struct PhoneSlot {  // 47 bytes in the file
  std::uint32_t used = 0;
  PhoneRecord rec{};
};
using Mz06Record = std::array<std::uint8_t, 13>;

// The settings of the windows (sync window, main window, E1 windows, settings dialog) that CONF and the file's
// settings record carry.
struct VoiceSettings {
  std::array<std::uint32_t, 4> sync{};     // CONF 0..3
  std::array<std::uint32_t, 2> busIn{};    // CONF 4, 5
  std::array<std::uint32_t, 2> busOut{};   // CONF 6, 7
  std::array<std::uint32_t, 4> crc{};      // CONF 8 bits 0..3
  std::array<std::uint32_t, 4> ami{};      // CONF 8 bits 4..7
  std::array<std::uint32_t, 4> off{};      // CONF 9 bits 2..5
  bool timeFromBoard = false;              // chkSyncSource
  std::string timeSourceText;              // edtIPadrTime as typed
};

// Reads a time-source address as typed (four parts of digits 0..255 joined by points, blanks around the whole,
// leading zeros as "%03d" writes them); any other text is refused.
bool ParseTimeSourceAddress(const std::string& text, std::array<std::uint8_t, 4>& out);
inline constexpr const char* kBadTimeSourceText = "Неправильно задан IP адрес источника времени!";

struct VoiceImage {
  std::array<std::array<E1Timeslot, kTimeslots>, kStreams> e1{};
  std::array<std::array<SubChannel, kChannels>, kSubBoards> ch{};
  std::array<std::array<std::uint32_t, kTimeslots>, kStreams> dsPool{};
  std::array<std::array<PhoneSlot, kChannels>, kSubBoards> subPhones{};
  std::array<std::array<PhoneSlot, kTimeslots>, kStreams> e1Phones{};
  std::int32_t dsPhonesNum = 0;
  std::array<std::array<std::uint8_t, kChannels>, kSubBoards> jyOut{};
  std::array<std::array<std::uint8_t, kChannels>, kSubBoards> jyIn{};
  std::array<std::uint32_t, kSubBoards> jyPending{};
  std::array<std::array<std::uint8_t, 17>, kSubBoards> jyWriteImage{};
  std::array<Mz06Record, kSubBoards> mz06{};
  std::array<Mz06Record, kSubBoards> mz06Received{};
  std::array<std::uint32_t, kSubBoards> mzPending{};
  std::array<std::array<std::uint8_t, 64>, 4> mapper{};
  std::array<std::uint32_t, kSubBoards> kiswStart{};
  std::array<std::uint32_t, kSubBoards> kiswMask{};
  std::array<std::uint8_t, kSlots> subTypes{};
  std::array<std::uint16_t, kSlots> subIds{};
  std::array<std::uint8_t, kSlots> subState{};
  std::array<std::uint8_t, 20> general{};
  VoiceSettings settings;

  VoiceImage();
};

// ResetConfigImage: pool and phone tables cleared, ЯЮ-08 levels to 39 (output) and 16 (input).
void ResetConfigImage(VoiceImage& img);
void ResetPhoneTables(VoiceImage& img);
// The default cross-connect: each stream's 30 timeslots to four consecutive sub-boards.
void InitDefaultCrossConnect(VoiceImage& img);
// Rebuilds both cross-connect tables from the mappers, KISW, pool and phone tables after a read.
void DecodeCrossConnect(VoiceImage& img);
// The direct-call and speaker channels of every used telephone set (step 3 of the decoding).
void ApplyPhoneChannels(VoiceImage& img);

// Releases that keep both ends, the phone tables and the phone count in step. A stream or sub-board of 255
// (or out of range) releases nothing.
void ReleaseE1Timeslot(VoiceImage& img, unsigned stream, unsigned timeslot);
void ReleaseSubBoardChannel(VoiceImage& img, unsigned sub, unsigned channel);
void ReleaseTimeslotPeer(VoiceImage& img, unsigned stream, unsigned timeslot);
void ClearTimeslot(VoiceImage& img, unsigned stream, unsigned timeslot);
void SetTimeslotLoop(VoiceImage& img, unsigned stream, unsigned timeslot);
void SetTimeslotPool(VoiceImage& img, unsigned stream, unsigned timeslot);
void SetTimeslotDirectCall(VoiceImage& img, unsigned stream, unsigned timeslot);
void SetTimeslotSpeaker(VoiceImage& img, unsigned stream, unsigned timeslot);
// A sub-board channel's telephone set dropped (phone slot free, count less one, not below 0).
void DropChannelPhone(VoiceImage& img, unsigned sub, unsigned channel);
// Number of used phone slots of both tables.
int CountUsedPhoneSlots(const VoiceImage& img);

// МЦ-06 channel rate in bit/s, -1 when the slot has no record.
int GetMz06ChannelRate(const VoiceImage& img, int slot, int channel);

// ---- Wire payloads ----
// Mapper n (0..3), 64 bytes; encoding mappers 2 and 3 rebuilds the KISW table.
std::array<std::uint8_t, 64> EncodeMapper(VoiceImage& img, int n);
std::array<std::uint8_t, 32> EncodeKisw(const VoiceImage& img);
// CONF as written (15 bytes), from the settings; false when the time source is on and its address is bad.
bool BuildConfPayload(const VoiceSettings& s, std::array<std::uint8_t, 15>& out);
// CONF read reply (its 20 bytes) back into the settings; `firmware` decides the time-source part.
void ShowGeneralSettings(VoiceSettings& s, const std::array<std::uint8_t, 20>& general, std::uint16_t firmware);
std::array<std::uint8_t, 16> EncodeDsPool(const VoiceImage& img);
void DecodeDsPool(VoiceImage& img, const std::uint8_t* p16);
// Phones payload: count, format, records (43 bytes from firmware 1027, else 22-byte wire records through the
// dispatcher's packer).
std::vector<std::uint8_t> EncodePhones(const VoiceImage& img, std::uint16_t firmware, const PhoneSetEditor& wire);
// A phones read reply (`len` bytes); records counted past the packet, beyond 4 or fitting no slot are dropped.
void DecodePhones(VoiceImage& img, const std::uint8_t* p, std::size_t len, std::uint16_t firmware,
                  const PhoneSetEditor& wire);
// ЯЮ-08 write of the first two pending slots (35 bytes); copies each record into the write image.
std::array<std::uint8_t, 35> EncodeJy08Write(VoiceImage& img);
// МЦ-06 write of the first two pending slots (30 bytes), channel used bits recomputed.
std::array<std::uint8_t, 30> EncodeMz06Write(VoiceImage& img);
// The eight apply checksums over the payloads as they are written.
std::array<std::uint16_t, 8> BuildApplyChecksums(VoiceImage& img, const VoiceSettings& s, std::uint16_t firmware,
                                                 const PhoneSetEditor& wire);
std::array<std::uint8_t, 16> BuildApplyPayload(VoiceImage& img, const VoiceSettings& s, std::uint16_t firmware,
                                               const PhoneSetEditor& wire);
// The apply checksum over CONF (11 bytes below firmware 1039, 16 from 1039 on).
std::uint16_t ConfChecksum(const std::uint8_t* conf15, std::uint16_t firmware);
std::uint16_t KiswChecksum(const std::uint8_t* kisw32);

// ---- Configuration file ----
inline constexpr std::uint32_t kSigFef1 = 0xFEF1, kSigFef2 = 0xFEF2, kSigFef3 = 0xFEF3, kSigFefe = 0xFEFE;
enum class CfgResult { Done = 0, CannotOpen = 1, Short = 2, BadSignature = 3 };
std::vector<std::uint8_t> EncodeConfigFile(const VoiceImage& img);
// Parses into a copy and commits to `img` only when the whole file was read.
CfgResult DecodeConfigFile(std::span<const std::uint8_t> file, VoiceImage& img, const PhoneSetEditor& wire);
CfgResult SaveConfigFile(const std::string& path, const VoiceImage& img);
CfgResult LoadConfigFile(const std::string& path, VoiceImage& img, const PhoneSetEditor& wire);
inline constexpr std::size_t kFef3FileSize = 4 + 768 + 1536 + 104 + 18 + 512 + 4 + 6016 * 2 + 256;

}  // namespace devices::voice
