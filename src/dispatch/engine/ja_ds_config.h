// The polling controller's dispatcher console image, built from a plain configuration tree and the scanned node
// list, and read back from an image the device returned. Texts here are Windows-1251 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/DeviceRecord.h"
#include "dispatch/JaDispatcherSet.h"
#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

// One group of the console: its name and its subscribers' texts ("name number" or the number alone).
struct JaDsGroup {
  std::string name;
  std::vector<std::string> subscribers;
};

// The poll intervals as typed (texts that are not numbers give the defaults) and the two flags.
struct JaDsPollOptions {
  std::string poll = "250", pollOperator = "500", pollBackground = "750";
  bool autoStart = false, debug = false;
};
inline constexpr int kJaDsPollDefault = 250, kJaDsPollOperatorDefault = 500, kJaDsPollBackgroundDefault = 750;

// An interval text as an integer, or `fallback` when the text is not a whole number in 16 bits.
int jaDsIntervalFromText(std::string_view text, int fallback);

// Builds `out` from the groups (group 0 is the operator's) and the nodes. Returns 0, or -1 when there is no
// gate, the tree holds more groups or subscribers than the image, or the route buffer would pass its 16-bit
// length (`out` then holds no route buffer).
int JaDsBuildConfig(const std::vector<JaDsGroup>& groups, const DsNodeList& nodes,
                    const std::optional<common::DeviceRecord>& gate, const JaDsPollOptions& options,
                    int digits, JaDispatcherSet& out);

// What a read image gives back: the groups (group 0 named `operatorName`, the image's name unused), the
// intervals as signed decimal texts and the flags.
struct JaDsReadBack {
  std::vector<JaDsGroup> groups;
  JaDsPollOptions options;
};
// A group count above 10 is taken as 10, a subscriber count above 255 as 255; records whose group index is not
// below the group count are skipped. Names end at their first zero or after 16 bytes.
JaDsReadBack jaDsParseConfig(const JaDispatcherSet& set, std::string_view operatorName, int digits);

// A subscriber's text split at its first blank into name and number (no blank: no name, the whole text the
// number), and joined again (a blank only after a name).
struct JaDsSubscriberText {
  std::string name, number;
};
JaDsSubscriberText jaDsSplitSubscriberText(std::string_view text);
std::string jaDsJoinSubscriberText(std::string_view name, std::string_view number);
// Every character that is not a decimal digit replaced by 0.
std::string jaDsDigitsOnly(std::string_view number);

// Fills `set` from a flat image: header, 10 group records, 255 subscriber records, then the route buffer (u16 0,
// u16 L, L bytes). Missing bytes stay 0; a route length past the bytes held is cut to them. False when the
// image is shorter than its header.
bool jaDsSetFromBytes(std::span<const std::uint8_t> image, JaDispatcherSet& set);

}  // namespace dispatch::engine
