/*
 * Moves the operator's choices between the station record and plain values that dialogs can show.
 * Options are unpacked from bytes 22-24 and packed back with the same bit layout, with ranges
 * enforced both ways. The variant model holds item indexes, and builds its codes by filling a
 * temporary record for the free code functions, so no device record changes.
 */
#include "devices/dts/fnu83m_edit.h"

#include <algorithm>

namespace devices::dts {

// The high half of byte 22 is the subscriber count less 8, the low half four flags. 0x4A gives 12
// subscribers, unavailableSignal and protect1; 0xF0 would give 23 and is cut to 16.
FnuOptions optionsFromRecord(const Fnu83mConfig& s) {
  FnuOptions o;
  o.clients = std::min((s[22] >> 4) + 8, 16);
  o.unavailableSignal = s[22] & 0x08;
  o.dpOff = s[22] & 0x01;
  o.protect1 = s[22] & 0x02;
  o.protect2 = s[22] & 0x04;
  o.protect1Time = std::clamp<int>(s[23], 6, 24);
  o.protect2Time = std::clamp<int>(s[24], 6, 24);
  return o;
}

void applyOptions(Fnu83mState& st, const FnuOptions& o) {
  const int clients = std::clamp(o.clients, 8, 16);
  st.maxSubscribers = clients;
  Fnu83mConfig& s = st.station;
  // The count adds at most 0x80 and the flags 0x0F, so the sum fits the byte.
  s[22] = std::uint8_t((clients - 8) * 16 + (o.unavailableSignal ? 8 : 0) + (o.dpOff ? 1 : 0) + (o.protect1 ? 2 : 0) +
                       (o.protect2 ? 4 : 0));
  s[23] = std::uint8_t(std::clamp(o.protect1Time, 6, 24));
  s[24] = std::uint8_t(std::clamp(o.protect2Time, 6, 24));
}

std::string protectTimeText(int seconds) { return "Отключение через " + std::to_string(seconds) + " сек"; }

int variantItemCount(FnuVariantGroup g) {
  switch (g) {
    case kBlockV:
    case kPort: return 3;
    case kClient:
    case kSL: return 5;
    default: return 2;
  }
}

// The remote's own selections come from the high halves in `a`; subscribers, trunks and port are
// taken from `s` alone.
void FnuVariantModel::refresh(const Fnu83mConfig& s, const Fnu83mConfig& a) {
  const int values[kVariantGroups] = {s[0] & 0x0F, s[1] & 0x0F, a[0] >> 4, a[1] >> 4, s[2], s[3], s[4], a[5] >> 4};
  // A value no item stands for selects none (-1), as a radio group does.
  for (int g = 0; g < kVariantGroups; ++g)
    index[std::size_t(g)] = values[g] < variantItemCount(FnuVariantGroup(g)) ? values[g] : -1;
}

void FnuVariantModel::select(FnuVariantGroup g, int item) {
  if (item < -1 || item >= variantItemCount(g)) return;
  index[std::size_t(g)] = item;
  if (g != kClient && g != kSL) return;
  const FnuVariantGroup other = g == kClient ? kSL : kClient;
  // The group just changed wins and the other gives way: with kSL at 2, choosing kClient 3 lowers
  // kSL to 1. An unselected group (-1) never passes the limit.
  if (item + index[std::size_t(other)] > 4) index[std::size_t(other)] = 4 - item;
}

namespace {

// No selection (-1) counts as item 0, since a cast of -1 would give 0xFF.
std::uint8_t fnuVariantValue(const FnuVariantModel& m, FnuVariantGroup g) {
  return std::uint8_t(std::max(m.index[std::size_t(g)], 0));
}

}  // namespace

std::string FnuVariantModel::stationCode() const {
  Fnu83mConfig s;
  s[0] = fnuVariantValue(*this, kTypeS);
  s[1] = fnuVariantValue(*this, kBlockS);
  s[2] = fnuVariantValue(*this, kClient);
  s[3] = fnuVariantValue(*this, kSL);
  s[4] = fnuVariantValue(*this, kPort);
  // The qualified name is needed: inside the class the member hides the free function.
  return devices::dts::stationCode(s);
}

std::string FnuVariantModel::remoteCode() const {
  Fnu83mConfig a;
  a[0] = std::uint8_t(fnuVariantValue(*this, kTypeV) << 4);
  a[1] = std::uint8_t(fnuVariantValue(*this, kBlockV) << 4);
  a[2] = fnuVariantValue(*this, kClient);
  a[3] = fnuVariantValue(*this, kSL);
  a[4] = fnuVariantValue(*this, kPort);
  a[5] = std::uint8_t(fnuVariantValue(*this, kPhoneV) << 4);
  return devices::dts::remoteCode(a);
}

std::string writeQuestionText(const Fnu83mConfig& s) {
  Fnu83mConfig probe = s;
  std::string t;
  // The trim runs on a copy, and its result only decides whether the warning comes first.
  if (trimFreeVipSlots(probe))
    t = "Не все VIP-каналы в DSL-линии заняты VIP-абонентами.\n"
        "Неназначенные VIP-каналы будут переданы в пользование обычными абонентами.\n"
        "\n";
  return t + "При записи конфигурации в устройство все разговоры абонентов оборвутся!\n"
             "\n"
             "Продолжить запись конфигурации в устройство?";
}

}  // namespace devices::dts
