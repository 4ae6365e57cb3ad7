// The ФНУ-83М pair's forms beside the main window: "Дополнительные опции" (the options of the station record),
// "Исполнение устройства" (the variant selections; the main window keeps its button hidden, so it is only
// the model the codes come from) and "FNU83M. Статистика" (the station unit's statistics, polled each second).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QDialog>

#include "devices/dts/fnu83m_edit.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class QTimer;

namespace devices::dts {

class TFNU83M_dlgCfgOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFNU83M_dlgCfgOptions(QWidget* parent = nullptr);
  // Shows the controls of the station record's options.
  void FormShow(const Fnu83mConfig& s);
  void cbProtect_Chan1Click();
  void cbProtect_Chan2Click();
  void tbProtect_Chan1Change();
  void tbProtect_Chan2Change();
  // The controls as they stand.
  FnuOptions values() const;
  void btnOKClick();

  QSpinBox* cseClients = nullptr;
  QCheckBox *cbDP_Off, *cbProtect_Chan1, *cbProtect_Chan2, *chkAnavailableSignal, *cbDisconnect;
  QGroupBox *gbProtect_Chan1, *gbProtect_Chan2;
  QSlider *tbProtect_Chan1, *tbProtect_Chan2;

 private:
  struct Channel {
    QCheckBox* check;
    QGroupBox* group;
    QSlider* bar;
    QLabel* value;
  };
  void protectClick(const Channel& c);
  std::array<Channel, 2> m_channels{};
};

class TFNU83M_dlgRelease : public QDialog {
  Q_OBJECT
 public:
  explicit TFNU83M_dlgRelease(QWidget* parent = nullptr);
  // From the records; rebuilds both codes.
  void refresh(const Fnu83mConfig& s, const Fnu83mConfig& a);
  void select(FnuVariantGroup g, int item);
  // The remote code the main window shows (from the remote record).
  void setRemoteCode(const std::string& code);
  const FnuVariantModel& model() const { return m_model; }
  QLabel *lbReleaseS = nullptr, *lbReleaseV = nullptr;

 private:
  FnuVariantModel m_model;
  std::array<QButtonGroup*, kVariantGroups> m_groups{};
  bool m_showing = false;
};

class TFNU83M_wndStat : public QWidget {
  Q_OBJECT
 public:
  // `send` takes a request to the station unit and returns the bytes sent; `polling` says whether the
  // station may be asked now (it is not in configuration mode).
  TFNU83M_wndStat(std::function<void(std::span<const std::uint8_t>)> send, std::function<bool()> polling,
                  QWidget* parent = nullptr);
  void Timer_Get_Stat_1secTimer();
  void BitBtn2Click();
  // A statistics reply (0x05, 41 bytes); a shorter one changes nothing.
  void showStats(std::span<const std::uint8_t> reply);
  QTimer* Timer_Get_Stat_1sec = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::function<void(std::span<const std::uint8_t>)> m_send;
  std::function<bool()> m_polling;
  std::vector<QLabel*> m_values;
};

}  // namespace devices::dts
