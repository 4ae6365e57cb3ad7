// Configuration editing of the ФНУ-83М pair without a screen: the additional options of the station record
// (bytes 22-24), the variant selections the codes are built from, and the write's warning and VIP trim.
#pragma once

#include <array>
#include <string>

#include "devices/dts/fnu83m_plan.h"

namespace devices::dts {

// "Дополнительные опции" as its controls hold them.
struct FnuOptions {
  int clients = 8;  // maximum simultaneously connected subscribers, 8-16
  bool unavailableSignal = false, dpOff = false, protect1 = false, protect2 = false;
  int protect1Time = 16, protect2Time = 16;  // seconds, 6-24
};
FnuOptions optionsFromRecord(const Fnu83mConfig& s);
// OK: bytes 22-24 of the station record and the plan's maximum of simultaneous subscribers (the values are
// brought into the controls' ranges first).
void applyOptions(Fnu83mState& st, const FnuOptions& o);
std::string protectTimeText(int seconds);

// The variant selections: one item index per radio group.
enum FnuVariantGroup { kTypeS, kBlockS, kTypeV, kBlockV, kClient, kSL, kPort, kPhoneV, kVariantGroups };
struct FnuVariantModel {
  std::array<int, kVariantGroups> index{};
  // From the station record S and the agreed record A.
  void refresh(const Fnu83mConfig& s, const Fnu83mConfig& a);
  // A change of one group; subscriber and trunk options together stay at most 4.
  void select(FnuVariantGroup g, int item);
  std::string stationCode() const;
  std::string remoteCode() const;
};
int variantItemCount(FnuVariantGroup g);

// "Записать": the question's text for the station record as it stands (the VIP warning first when free VIP
// slots below the VIP count would be trimmed); the record is not changed.
std::string writeQuestionText(const Fnu83mConfig& s);

}  // namespace devices::dts
