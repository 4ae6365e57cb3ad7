// TfrmSetPhone: the telephone-set panel. It shows one telephone-set record for editing and reads the operator's
// choices back into a record; the rules that tie the fields together are the plain code of set_phone_rules, the
// panel copies their values to and from its controls. The host (the routing window, the "Свойства ТА" dialog)
// gives the two choice lists before a show and connects the buttons "Задать" and "Отмена".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QWidget>

#include "dispatch/engine/ds_node.h"
#include "dispatch/windows/set_phone_rules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace dispatch {

class TfrmSetPhone : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSetPhone(QWidget* parent = nullptr);

  // The information box of a refused read (replaceable for tests); its caption is the host window's.
  std::function<void(QWidget*, const QString& text, const QString& caption)> inform;
  // Whether the set-number editor turns every key that is not a digit into the digit 0 (on in the routing window).
  bool numberKeyFilter = true;

  void SetPhoneAddStreamItem(std::uint32_t value, const std::string& text, std::uint32_t mask);
  void SetPhoneAddE1Item(std::uint32_t value, const std::string& text, std::uint32_t mask);
  void SetPhoneClearStreamItems();
  void SetPhoneClearE1Items();
  const std::vector<windows::SetPhoneItem>& streamItems() const { return m_streams; }
  const std::vector<windows::SetPhoneItem>& e1Items() const { return m_e1; }

  // Shows the record (its type byte may be changed, see the rules), or disables the panel for null.
  void SetPhoneShowRecord(engine::DsPhoneRecord* rec, std::uint16_t version);
  // 0 with the whole record in out, or -1 after the information box (out untouched).
  int SetPhoneReadRecord(engine::DsPhoneRecord* out);
  // The controls' values as they stand (no checks).
  windows::SetPhoneView currentView() const;

  void cbTypeChange();
  void cbDirectChange();
  void cbSpeakerChange();
  void cbStreamChange();
  void cbE1Change();
  void chkFlashClick();
  void chkInQueueClick();

  QLabel *lblBoard, *lblPort, *lblPause, *lblQueue;
  QLineEdit *edBoard, *edPort, *edNumber, *edDirect, *edForward, *edQueue;
  QComboBox *cbType, *cbZone, *cbDirect, *cbStream, *cbStreamKi, *cbSpeaker, *cbE1, *cbE1Ki;
  QSpinBox *udGroup1, *udGroup2, *udPause, *udFlash;
  QCheckBox* chkZone[8];
  QCheckBox *chkVoice, *chkInQueue, *chkForward, *chkFlash, *chkFlashTime;
  QGroupBox *gbZones, *gbDirect, *gbSpeaker, *gbFlash;
  QWidget *pnlDirectNumber, *pnlDirectKi;
  QPushButton *btnSetAddr, *btnCancel;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void showView(const windows::SetPhoneView& v);
  void applyRules();
  void setNumberEditor(QLineEdit* ed);
  void fillChannels(QComboBox* list, const std::vector<windows::SetPhoneItem>& items, int index);

  std::vector<windows::SetPhoneItem> m_streams, m_e1;
  std::uint16_t m_version = 0;
  engine::DsPhoneRecord m_record{};
  bool m_shown = false, m_updating = false;
};

}  // namespace dispatch
