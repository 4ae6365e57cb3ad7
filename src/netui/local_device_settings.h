// Local Ethernet device settings: the model text of a found device, the fields as the dialogs read them, and the
// 19-byte settings and greeting datagrams sent to the device's MAC through the link on which it was found.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "net/host_tables.h"

namespace netui {

// The model text of a device by type, hardware and software version words (UTF-8).
std::string GetLocalDeviceTypeName(std::uint16_t typeCode, std::uint16_t hwVersion, std::uint16_t swVersion);
// The MAC field is fixed for types 25, 29, 35 and for type 2 from hardware variant 97 on.
bool LocalDeviceMacEditable(std::uint16_t typeCode, std::uint16_t hwVersion);

// The MAC is read as "%02X:%02X:%02X:%02X:%02X:%02X" scans it. An address is four parts of digits 0..255 with
// blanks around the whole only, and a whole number is digits (and a sign) within an int: a part past 255 or a
// number past the int is refused, never wrapped.
bool ScanMacText(const std::string& text, net::Mac& mac);
bool ScanIp4Text(const std::string& text, net::Ip4& ip);
bool ScanIntText(const std::string& text, int& value);

// The texts of the dialogs' field checks.
enum class FieldError { None, Mac, Ip, Gateway, Mask, ArpWait, ArpWaitRange, ArpRetries, ArpRetriesRange };
const char* FieldErrorText(FieldError e);  // UTF-8; empty for None

struct LocalDeviceSettings {
  net::Mac mac{};
  net::Ip4 ip{}, gateway{}, mask{};
};
// The four fields in their order; the first that does not read is the error.
FieldError ParseLocalDeviceSettings(const std::string& mac, const std::string& ip, const std::string& gateway,
                                    const std::string& mask, LocalDeviceSettings& out);

constexpr std::size_t kLocalDevicePayloadSize = 19;
constexpr std::uint8_t kLocalDeviceSetCommand = 2;
constexpr std::uint8_t kLocalDeviceGreeting = 0xFF;
// [0] 2, [1..6] MAC, [7..10] IP, [11..14] gateway, [15..18] mask, each in written order.
std::array<std::uint8_t, kLocalDevicePayloadSize> LocalDeviceSettingsPayload(const LocalDeviceSettings& s);
// [0] 0xFF, the rest 0.
std::array<std::uint8_t, kLocalDevicePayloadSize> LocalDeviceGreetingPayload();

// Under the connection lock: finds the entry's link; sends the settings datagram five times to the entry's MAC,
// calling `wait(50)` after each send; then the entry takes the new values (whether or not the sends went out).
// False, with nothing sent and the entry unchanged, when the link no longer exists.
bool SendLocalDeviceSettings(net::local_host_t& entry, const LocalDeviceSettings& s,
                             const std::function<void(int ms)>& wait);
// The greeting once to the entry's MAC; false when its link no longer exists.
bool SendLocalDeviceGreeting(const net::local_host_t& entry);

}  // namespace netui
