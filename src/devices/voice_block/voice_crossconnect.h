// The voice block's cross-connect editing: drops of a timeslot or a channel onto another, the releases, the
// telephone sets on timeslots and channels, the sub-board kinds and the drop rules of the grids. Every
// operation keeps both ends of a connection, the phone slots and the phone count in step (CheckInvariant).
#pragma once

#include <cstdint>
#include <string>

#include "devices/voice_block/voice_image.h"

namespace devices::voice {

// One grid cell: an E1 timeslot (unit = stream, index = timeslot) or a sub-board channel (unit = sub-board,
// index = channel).
struct VoiceCell {
  bool e1 = true;
  unsigned unit = 0;
  unsigned index = 0;
};

// CompleteCrossConnectDrop: connects source and target; drops onto or from timeslots 0 and 16 do nothing.
void CompleteCrossConnectDrop(VoiceImage& img, const VoiceCell& source, const VoiceCell& target);
// Frees a channel and what it is connected to ("Выключить").
void ReleaseChannelConnection(VoiceImage& img, unsigned sub, unsigned channel);
// For a МЦ-06 slot: the odd channel of every port of 64000 bit/s or less is released.
void ReleaseMz06OddChannels(VoiceImage& img, unsigned slot);
// Sub-board channel (b, c) is the odd channel of a slow МЦ-06 port: it takes no connection.
bool IsMz06BlockedChannel(const VoiceImage& img, unsigned sub, unsigned channel);

// The drop rules of the grids.
bool AcceptDropOnTimeslot(const VoiceImage& img, const VoiceCell& source, unsigned stream, unsigned timeslot);
bool AcceptDropOnChannel(const VoiceImage& img, const VoiceCell& source, unsigned sub, unsigned channel);

// Telephone sets. Results: Done, Full (the fifth set: kPhonesLimitText with 4), Cancelled, Unavailable (the
// dispatcher's dialog is not there yet: kPhoneUnavailableText).
enum class PhoneResult { Done, Full, Cancelled, Unavailable };
inline constexpr const char* kPhonesLimitText = "Поддерживается не больше %d телефонных аппаратов";
// AssignE1Phone ("Использовать под телефон для ДС").
PhoneResult AssignE1Phone(VoiceImage& img, unsigned stream, unsigned timeslot, PhoneSetEditor& editor,
                          std::uint16_t firmware);
// "Использовать для ДС" on a sub-board channel.
PhoneResult AssignChannelPhone(VoiceImage& img, unsigned sub, unsigned channel, PhoneSetEditor& editor,
                               std::uint16_t firmware);
// EditPhoneRecord on a phone slot: the dialog, then the old and new direct-call and speaker channels.
bool EditPhoneRecord(VoiceImage& img, PhoneSlot& slot, std::uint8_t unit, std::uint8_t slotNumber, bool onSubBoard,
                     PhoneSetEditor& editor, std::uint16_t firmware);

// The main window's kind menu on a slot (before its frame is rebuilt): 1, 4 and 255 drop the slot's telephone
// sets, 5 resets the slot's levels; the kind is stored.
void SetSubBoardKind(VoiceImage& img, unsigned slot, std::uint8_t kind);

// The state a channel cell is drawn with: 2 in use, else 0; 6 or 9 by mode; 3 for a blocked МЦ-06 channel.
unsigned ChannelCellState(const VoiceImage& img, unsigned sub, unsigned channel);
// The peer text of a cell linked to a sub-board channel: "10/4" (both counted from 1); empty otherwise.
std::string CellPeerText(const VoiceImage& img, const VoiceCell& cell);

// Empty when the image is consistent, else what is wrong: both ends of every connection agree, each used
// phone slot matches its cell and the phone count equals the used slots.
std::string CheckInvariant(const VoiceImage& img);

}  // namespace devices::voice
