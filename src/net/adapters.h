// The Ethernet adapters of this network namespace: capture devices, their MAC, IPv4 address, mask and gateway.
#pragma once

#include <string>
#include <vector>

#include "net/ConnectionRecord.h"

namespace net {

// Fills one kind-2 record per capture device that is Ethernet and not loopback and whose MAC and IPv4 details
// can be read (link name = interface name), then one kind-1 record per phone-book entry of the dial-up service.
// Needs no capture rights. 0, or -1 when the network system is stopped.
int EnumerateNetworkAdapters(std::vector<ConnectionRecord>& out);
// Every such adapter whether or not the network system runs (the link selection dialog and tests).
std::vector<ConnectionRecord> ListEthernetAdapters();

// 0; -1 no such adapter; -3 its hardware address is not 6 bytes.
int GetAdapterMacAddress(const std::string& adapter, Mac& mac);
// 0; -3 the address list could not be read; -4 no such adapter with an IPv4 address. The gateway is the
// interface's default route in /proc/net/route (0.0.0.0 when none).
int GetAdapterIpInfo(const std::string& adapter, Ip4& ip, Ip4& gateway, Ip4& mask);

// The gateway of the default route of `adapter` from the text of /proc/net/route (tests give their own).
bool ParseDefaultGateway(const std::string& routeText, const std::string& adapter, Ip4& gateway);

}  // namespace net
