// TW305_wndTest: the V5 unit's test window ("Мониторинг блока Ш-305"): board place and port, the PSTN port
// state, line measurements and restart, the ISDN M4 bits, port state, EOC channel and CRC-12 counters with
// their dialogs, and the V5 state group that the status poll fills. Every request goes through the shared
// V5 exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "devices/v5_unit/W305WindowBase.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace devices::v5 {

class TW305_dlgPortState;
class TW305_dlgCRC12_NEBE;
class TW305_dlgCRC12_FEBE;
class TW305_dlgCRC12_BERC;
class TW305_dlgEOC_Channel;

class TW305_wndTest : public W305WindowBase {
  Q_OBJECT
 public:
  explicit TW305_wndTest(QWidget* parent = nullptr);
  ~TW305_wndTest() override;

  // Address, name and the device's table index copied, then shown (or brought to the front).
  void openFor(const common::DeviceRecord& device, int deviceIndex);

  // Bytes 3 and 4 of a status reply of the device at `deviceIndex` (main thread): kept as the unit's last known
  // state, and shown when the window shows that unit. Opened for a unit, the window shows its last known state
  // at once rather than waiting for the unit's next turn in the poll cycle.
  void stateReply(int deviceIndex, std::uint8_t b3, std::uint8_t b4);
  // The profile closes: its units' states are forgotten.
  void forgetKnownStates() { m_knownStates.clear(); }
  int deviceIndex() const { return m_deviceIndex; }

  void sgPlateNumSelectCell(int place);
  void sgPlatePortSelectCell(int port);
  void btnGetPortState_PSTNClick();
  void measureClick(int index);
  void btnRestartPortClick();
  void isdnClick(std::uint8_t code);  // the "Прочитать" buttons of the ISDN group: 0x12 .. 0x17
  void gbPortStateClick();
  void pnEOC_ChannelClick();
  void pnCRC12_NEBEClick();
  void pnCRC12_FEBEClick();
  void pnCRC12_BERCClick();
  void ResetTestView();

  TW305_dlgPortState* dlgPortState() const { return m_dlgPortState; }
  TW305_dlgCRC12_NEBE* dlgNebe() const { return m_dlgNebe; }
  TW305_dlgCRC12_FEBE* dlgFebe() const { return m_dlgFebe; }
  TW305_dlgCRC12_BERC* dlgBerc() const { return m_dlgBerc; }
  TW305_dlgEOC_Channel* dlgEoc() const { return m_dlgEoc; }

 protected:
  void decodeReply(std::span<const std::uint8_t> reply) override;
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void queue(std::initializer_list<std::uint8_t> bytes);
  void queueIsdn(std::uint8_t code, std::initializer_list<std::uint8_t> args, const std::vector<const char*>& cleared);
  void showBoard(int place, int type);
  void drawPlaceGrids();
  void hideForDialog(QWidget* panel, QDialog& dlg);

  QGroupBox *gbStateW305 = nullptr, *gbKO = nullptr, *gbPSTN = nullptr, *gbISDN = nullptr, *gbPortState = nullptr;
  QTableWidget *sgPlateNum = nullptr, *sgPlatePort = nullptr;
  QLabel *pnEOC_Channel = nullptr, *pnCRC12_NEBE = nullptr, *pnCRC12_FEBE = nullptr, *pnCRC12_BERC = nullptr;
  QLabel *pnPortState = nullptr;
  TW305_dlgPortState* m_dlgPortState = nullptr;
  TW305_dlgCRC12_NEBE* m_dlgNebe = nullptr;
  TW305_dlgCRC12_FEBE* m_dlgFebe = nullptr;
  TW305_dlgCRC12_BERC* m_dlgBerc = nullptr;
  TW305_dlgEOC_Channel* m_dlgEoc = nullptr;
  int m_deviceIndex = 0;
  std::map<int, std::pair<std::uint8_t, std::uint8_t>> m_knownStates;  // bytes 3 and 4 by device index
  int m_boardType = 0;
};

}  // namespace devices::v5
