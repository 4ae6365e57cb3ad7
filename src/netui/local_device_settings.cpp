// Local Ethernet device settings: model texts, field reading and the datagrams to the device's MAC.
#include "netui/local_device_settings.h"

#include <cstdio>
#include <limits>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/typed_values.h"
#include "net/net_system.h"

namespace netui {

namespace {

// Names local Ethernet devices, reads the address fields typed for them and sends them settings or
// a greeting. For a change, the texts go through ParseLocalDeviceSettings into one structure,
// which SendLocalDeviceSettings packs into 19 bytes and sends to the MAC of the found entry. Both
// senders look up the entry's link under the connection lock and keep the lock until they return,
// because they go on using the record they were pointed to. The scan functions write their result
// only when the read has succeeded.
constexpr std::uint16_t kTunnelPort = 5457;

// The frame is aimed by `mac` alone: both destination addresses are broadcast, so nothing here
// depends on the IP the device has now. The caller holds the connection lock while `rec` is in
// use.
void send(const std::string& linkName, const net::Mac& mac, const net::ConnectionRecord& rec,
          std::span<const std::uint8_t> payload) {
  net::dgram_addr_t a;
  a.outerDst = {255, 255, 255, 255};
  a.outerSrc = rec.ip;
  a.innerDst = {255, 255, 255, 255};
  a.innerSrc = {1, 1, 1, 1};
  net::dgram_ports_t p;
  p.outerDst = p.outerSrc = p.innerDst = p.innerSrc = kTunnelPort;
  net::SendDatagramToMac(linkName, mac, a, p, payload);
}

}  // namespace

std::string GetLocalDeviceTypeName(std::uint16_t typeCode, std::uint16_t hwVersion, std::uint16_t swVersion) {
  // Only the low byte selects the variant: for type 2, 0x0150 gives 80, which is past 79 and
  // within 96, so the second name.
  const unsigned v = hwVersion & 0xFF;
  switch (typeCode) {
    case 2: return v <= 79 ? "ЯХ-24" : v <= 96 ? "ЯХ-25" : "ЯХ-32";
    case 17: return "ЖХ-44";
    // This name is converted from Windows-1251, since the function returns UTF-8.
    case 18: return common::cp1251ToUtf8(common::ZtModelName(swVersion, hwVersion, 1));
    case 25: return v == 1 || v == 3 ? "ЯУ-21" : v == 2 || v == 4 ? "ЯУ-22" : "ЯУ-???";
    case 26: return v == 1 ? "ЖХ-45" : v == 2 ? "ЖХ-46" : v == 3 ? "ЖХ-47" : "ЖХ-???";
    case 29: return v >= 1 && v <= 4 ? "ЧЮ-51" : "ЧЮ-???";
    case 35: return v == 1 || v == 2 ? "ЯЧ-32" : "ЯЧ-???";
    case 36: return "ХН-45";
    case 37: return "ЦТ-74";
    case 38: return "ХН-47";
    case 39: return "ЯИ-08";
    default: return "Неизвестное устройство";
  }
}

bool LocalDeviceMacEditable(std::uint16_t typeCode, std::uint16_t hwVersion) {
  if (typeCode == 25 || typeCode == 29 || typeCode == 35) return false;
  // The same low byte and limit as the third name of type 2 in GetLocalDeviceTypeName: 0x0161
  // gives 97, so the MAC is fixed.
  return !(typeCode == 2 && (hwVersion & 0xFF) >= 97);
}

bool ScanMacText(const std::string& text, net::Mac& mac) {
  unsigned v[6];
  // A part may be one digit, so "1:2:3:4:5:A" reads as 01:02:03:04:05:0A; fewer than six parts
  // leave `mac` as it was.
  if (std::sscanf(text.c_str(), "%02X:%02X:%02X:%02X:%02X:%02X", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return false;
  for (int i = 0; i < 6; ++i) mac[std::size_t(i)] = std::uint8_t(v[i]);
  return true;
}

bool ScanIp4Text(const std::string& text, net::Ip4& ip) {
  const auto a = common::readTypedIp4(text);
  if (!a) return false;
  ip = *a;
  return true;
}

bool ScanIntText(const std::string& text, int& value) {
  // The limits passed are those of int, so the cast below loses nothing.
  const auto v = common::readTypedWhole(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  if (!v) return false;
  value = int(*v);
  return true;
}

const char* FieldErrorText(FieldError e) {
  switch (e) {
    case FieldError::None: return "";
    case FieldError::Mac: return "Неправильно задан MAC адрес !";
    case FieldError::Ip: return "Неправильно задан IP адрес !";
    case FieldError::Gateway: return "Неправильно задан IP адрес шлюза !";
    case FieldError::Mask: return "Неправильно задана маска подсети !";
    case FieldError::ArpWait: return "Неправильно задано время ожидания ARP-ответа !";
    case FieldError::ArpWaitRange: return "Время ожидания ARP-ответа должно быть в диапазоне 1..6553 ms !";
    case FieldError::ArpRetries: return "Неправильно задано количество повторов ARP-запроса !";
    case FieldError::ArpRetriesRange: return "Количество повторов ARP-запросов должно быть в диапазоне 1..255 !";
  }
  return "";
}

FieldError ParseLocalDeviceSettings(const std::string& mac, const std::string& ip, const std::string& gateway,
                                    const std::string& mask, LocalDeviceSettings& out) {
  // Fields are stored as they are read, so after an error `out` may already hold the earlier ones;
  // use it only on None.
  if (!ScanMacText(mac, out.mac)) return FieldError::Mac;
  if (!ScanIp4Text(ip, out.ip)) return FieldError::Ip;
  if (!ScanIp4Text(gateway, out.gateway)) return FieldError::Gateway;
  if (!ScanIp4Text(mask, out.mask)) return FieldError::Mask;
  return FieldError::None;
}

std::array<std::uint8_t, kLocalDevicePayloadSize> LocalDeviceSettingsPayload(const LocalDeviceSettings& s) {
  std::array<std::uint8_t, kLocalDevicePayloadSize> p{};
  p[0] = kLocalDeviceSetCommand;
  std::copy(s.mac.begin(), s.mac.end(), p.begin() + 1);
  std::copy(s.ip.begin(), s.ip.end(), p.begin() + 7);
  std::copy(s.gateway.begin(), s.gateway.end(), p.begin() + 11);
  std::copy(s.mask.begin(), s.mask.end(), p.begin() + 15);
  return p;
}

std::array<std::uint8_t, kLocalDevicePayloadSize> LocalDeviceGreetingPayload() {
  std::array<std::uint8_t, kLocalDevicePayloadSize> p{};
  p[0] = kLocalDeviceGreeting;
  return p;
}

bool SendLocalDeviceSettings(net::local_host_t& entry, const LocalDeviceSettings& s,
                             const std::function<void(int ms)>& wait) {
  // The lock is held over the five sends (about 250 ms) so that the link cannot go in between.
  net::ConnectionLock lock;
  const net::ConnectionRecord* rec = net::FindConnection(entry.linkName);
  if (!rec) return false;
  const auto payload = LocalDeviceSettingsPayload(s);
  for (int i = 0; i < 5; ++i) {
    // `entry.mac` must still be the old MAC here, which is why the entry is updated only after the
    // loop.
    send(entry.linkName, entry.mac, *rec, payload);
    // Runs with the lock held; an empty function is allowed, and the five sends then follow
    // without a pause.
    if (wait) wait(50);
  }
  entry.mac = s.mac;
  entry.ip = s.ip;
  entry.gateway = s.gateway;
  entry.mask = s.mask;
  return true;
}

bool SendLocalDeviceGreeting(const net::local_host_t& entry) {
  net::ConnectionLock lock;
  const net::ConnectionRecord* rec = net::FindConnection(entry.linkName);
  if (!rec) return false;
  send(entry.linkName, entry.mac, *rec, LocalDeviceGreetingPayload());
  return true;
}

}  // namespace netui
