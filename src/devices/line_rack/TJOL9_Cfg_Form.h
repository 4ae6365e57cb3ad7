// TJOL9_Cfg_Form: "Конфигурация регенератора ЖОЛ", the editor of a regenerator's 23-byte configuration:
// the NT and LT channel counts of both pairs, the LT side's TC-PAM coding, the label, the channel-block
// support, the output lock and jitter suppression. It reads the configuration when shown, writes it on
// request and then offers to apply it; the transfers run in TJOL9_GetConf / TJOL9_PutConf.
#pragma once

#include <array>
#include <span>

#include <QDialog>
#include <QPointer>

#include "devices/line_rack/rack_poll.h"
#include "devices/line_rack/regen_codec.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollBar;

namespace devices::rack {

class TJOL9_GetConf;

// What the regenerator window hands the editor.
struct RegenEditorUnit {
  Addr address{};             // the rack head
  std::uint16_t type = 0, hardware = 0, software = 0;
  int slot = 0;
  std::uint8_t status = 0;    // bit 0 pair A, bit 1 pair B
  std::uint8_t maxLtChannels = 88;
};

class TJOL9_Cfg_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TJOL9_Cfg_Form(QWidget* parent = nullptr);

  void setUnit(const RegenEditorUnit& u) { m_unit = u; }
  // Rack replies for the slot that the regenerator window does not take itself.
  void HandlePacket(std::span<const std::uint8_t> data, std::uint16_t port, const std::uint8_t* source);

  void btGetConfClick();
  void btPutConfClick();
  void Speed_as_LTClick();
  void Fix_LT_SpeedClick();
  // The image the controls give now, and loading one into them.
  RegenImage imageFromControls() const;
  void loadImage(const RegenImage& img);

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void FormShow();
  void drawNt();
  void drawLt();
  void applyCoding();
  void codingClicked(int pair, int box);
  void barMoved(bool lt, int pair);
  int version() const { return (m_unit.software & 0xFF) * 256 + (m_unit.software >> 8); }

  RegenEditorUnit m_unit;
  QCheckBox *Speed_as_LT = nullptr, *Check_unlink_NT = nullptr, *Fix_LT_Speed = nullptr, *Check_unlink_LT = nullptr;
  std::array<QScrollBar*, 2> Speed_NT{}, Speed_LT{};
  std::array<QLabel*, 2> ch_NT{}, speed_NT{}, ch_LT{}, speed_LT{};
  std::array<std::array<QWidget*, 4>, 2> rowNT{}, rowLT{};  // label, count, rate, bar per pair
  QLabel* lblTCPAM = nullptr;
  std::array<std::array<QCheckBox*, 4>, 2> TCPAM{};  // [pair][16, 32, 64, 128]
  QLineEdit* JOL_ename = nullptr;
  QCheckBox *YW_IS_ON = nullptr, *chkLockLT = nullptr, *chkJitter = nullptr;
  QAction *btGetConf = nullptr, *btPutConf = nullptr;
  QPointer<TJOL9_GetConf> m_transfer;
  bool m_loading = false, m_inCoding = false;
};

}  // namespace devices::rack
