// The board variants: what the identity reply (code and version bytes) makes of the editor's caption and of
// the controls it offers, as two data tables (4xE1 and 2xE1), and the error window's caption table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/DeviceRecord.h"

namespace devices::lys {

// The board's identity reply: code, then the version bytes V1, V2, V3.
using LysIdentity = std::array<std::uint8_t, 4>;

// What the 4xE1 editor shows for a board (visibility of named components and their texts, UTF-8).
struct LysVariant4 {
  bool recognised = false;
  std::string caption;  // the whole window caption
  bool gbFullDuplex = true;
  std::string duplexCaption = " Полный дуплекс ";
  bool Ethernet11 = true, Ethernet21 = true, Ethernet1 = true, Eth11 = true, Eth21 = true;
  bool CheckBox1 = true, CheckBox2 = true;
  std::string Ethernet11Text = "Ethernet 1", Ethernet21Text = "Ethernet 2", Ethernet1Text = "Отключить Ethernet",
              Eth11Text = "Eth 1", Eth21Text = "Eth 2";
  bool N13 = false;   // "Настройка V.35"
  bool N2 = false;    // group conference submenu
  bool N17 = true;    // single conference
  bool dataChannel = false;  // btnDataMaster, btnDataSlave
  bool lineCodes = false;    // Lcod1..4, cod1..4
  bool monitoring = false;   // cbMonitoringDisable1..4
  bool v35Port2 = true;      // the port-2 controls of TLYS_Conf_V35
  bool gbDataConf = false;   // shown when the settings are applied
};

struct LysVariant2 {
  bool recognised = false;
  std::string caption;
  bool gbFullDuplex = true;
  std::string duplexCaption = "Полный дуплекс";
  bool Ethernet11 = true, Ethernet21 = true, Ethernet1 = true, Eth11 = true, Eth21 = true;
  bool CheckBox1 = true, CheckBox2 = true;
  bool scr1 = false, scr2 = false;  // enabled
  bool gbCoding = true;
  bool ikmAmi = false;   // ComboBox5/6 offer a third item "AMI"
  bool e1Codes = false;  // ComboE1, ComboE2, LE1, LE2 shown
  bool extendedLineCodes = false;  // codes 23, 27..31: the AMI items are re-applied from byte 3
};

// The caption text "%s [%s], адрес: [%d.%d.%d.%d]".
std::string boardCaption(const std::string& text, const std::string& deviceName, const common::Addr4& address);

LysVariant4 setUpVariant4(const LysIdentity& id, const std::string& deviceName, const common::Addr4& address);
LysVariant2 setUpVariant2(const LysIdentity& id, const std::string& deviceName, const common::Addr4& address);

// The error window's caption by the editor's variant code (low byte of the hardware version).
std::string errorWindowCaption(std::uint16_t variantCode, bool fourE1);

}  // namespace devices::lys
