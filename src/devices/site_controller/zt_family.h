// What the site controller's windows share: the program-wide configuration copies, the module table and the
// 1-Wire image owned by the main window's unit, the message boxes (replaceable by tests) and the named hooks
// through which the main window reaches the windows of later work. A hook that is empty keeps its menu item
// disabled (or, for the service tools' windows, makes the item say that the window is not built yet).
#pragma once

#include <QString>

class QComboBox;
class QDialog;
class QWidget;
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_key_users.h"
#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_sensor_images.h"

class QWidget;

namespace devices::zt {

class TZT73_MainForm;

struct ZtFamilyData {
  ZtConfigImage deviceCopy;      // the controller's records as last read, written or loaded from the cache
  ZtConfigImage editedCopy;      // the records the settings window and the transfer change
  std::uint16_t optionsConfigId = 0;  // the settings window's identifier
  ZtModuleTable moduleTable;
  std::string moduleTablePath;
  ZtOneWireImage oneWire;
  ZtFoundSensors oneWireFound{};  // sensors found on the bus but not registered (not kept in a file)
  std::array<ZtModuleSensorImage, kModuleEntries> moduleSensors{};  // per module table entry
  ZtKeyUserList keyUsers;         // the key reader's users as last read, opened or edited
};
ZtFamilyData& familyData();

using ZtWindowHook = std::function<void(TZT73_MainForm&)>;
struct ZtHooks {
  ZtWindowHook showOptions;        // mniSetParam: the settings window TZT_wndOptions
  ZtWindowHook showKeyReader;      // iButton1: TZT_wndLoad_iButtonCfg, then TZT_wnd_iButton
  ZtWindowHook showEthernet;       // mniEthernet1: TwndWiznetProp with 11269 and 'q' / 'r'
  ZtWindowHook showAddOptions;     // mniN11: TZT_wnd_Add_Opt
  ZtWindowHook showStatistics;     // N1: TfrmZT_Stat
  ZtWindowHook showJournal;        // N6: TZT73_wndLog
  ZtWindowHook showVoltageChart;   // N8: TZT73_Graph_Volt
  ZtWindowHook showModules;        // ShowPlan: TZT73_modul and the module windows
  ZtWindowHook showSensorList;     // ShowDTList: TZT_DTList_Form
  ZtWindowHook queryOneWire;       // RefreshDTList: the 1-Wire bus query
  ZtWindowHook showModem;          // N2: TZT73_Modem_Main
  ZtWindowHook showFirmware;       // mniUpdate: TZT_wndFirmware
  ZtWindowHook readModuleTable;    // the module transfer TZTwndModTR (state 255: read the registered table)
  ZtWindowHook closeModuleTransfer;  // the main window closes: TZTwndModTR closes when shown
  ZtWindowHook startSensorCheck;   // the sensor-module configuration check from entry 0
  ZtWindowHook rebuildModuleFrames;  // the module frames in gbModules
  ZtWindowHook destroyModuleFrames;  // the main window closes
  ZtWindowHook optionsListsChanged;  // the settings window rebuilds its parameter lists
  std::function<void(TZT73_MainForm&, int input)> showCalibration;  // TZTwndCalibration for an analog input
  std::function<std::string(const ZtKey&)> keyOwner;  // ZtLookupKeyOwner: UTF-8 owner, empty when unknown
  // The main window is built: the sensor, key and archive replies get their receivers.
  ZtWindowHook attachSensors;
  // TZT_Module_DTList_Form for an analog-input module, opened without waiting by the module's window: the
  // module number, the caption text (may be empty) and the sensors the module's bus poll found.
  std::function<void(TZT73_MainForm&, std::uint16_t module, const QString& caption,
                     const std::vector<std::array<std::uint8_t, 9>>& found)>
      showModuleSensorList;
  // ZtModulePresence of a module table entry (the expansion modules' work; empty: every module answers).
  std::function<bool(std::size_t entry)> modulePresent;
};
ZtHooks& hooks();

// Message boxes of the family; tests replace them. Texts and captions are UTF-8 QStrings.
struct ZtMessages {
  std::function<void(QWidget* owner, const QString& caption, const QString& text)> information;
  std::function<void(QWidget* owner, const QString& caption, const QString& text)> warning;
  std::function<void(QWidget* owner, const QString& caption, const QString& text)> error;
  std::function<bool(QWidget* owner, const QString& caption, const QString& text)> question;  // OK / Cancel
};
ZtMessages& messages();  // defaults show QMessageBox

// ZtShowFileError: the file error box of the family.
void showFileError(QWidget* owner, const QString& caption, std::uint16_t firmware, std::uint16_t model,
                   const QString& deviceName, const std::array<std::uint8_t, 4>& address, const std::string& file,
                   int errnoValue);

struct ZtEditOutcome;
// The end of a parameter editor's OK: the dialog accepted, or the refusal shown and the focus put on the control
// it names (the input list `cell` dropped down when asked); `fields` are the controls of the focus codes that
// follow the input list's, in their order.
void finishParamEdit(QDialog& dlg, const ZtEditOutcome& o, QComboBox* cell, std::initializer_list<QWidget*> fields);

// The send interval of the main window by the link the controller is reached through: 200 ms, over a COM
// dial-up link 1000 ms (9600, 14400, 19200), 2000 ms (4800) or 4000 ms (any other speed).
std::uint32_t sendIntervalForComSpeed(std::optional<std::uint32_t> comSpeed);

}  // namespace devices::zt
