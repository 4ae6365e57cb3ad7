/*
 * Runs the telephone-set panel as a modal dialog over the set that the routing window's shared
 * selection names. Showing loads that record into the panel; accepting reads the panel back into
 * the same record and raises the node's phones_to_write, while cancelling clears it.
 * DsEditPhoneSet takes the same path for a record outside the network: it points the selection at
 * a temporary node and reads phones_to_write as the operator's answer.
 */
#include "dispatch/windows/TwndSetPhone.h"

#include <memory>

#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

#include "dispatch/windows/TfrmSetPhone.h"
#include "dispatch/windows/TwndDsRouting.h"

namespace dispatch {

namespace {

std::function<void(TwndSetPhone&)>& setPhoneTestAnswer() {
  static std::function<void(TwndSetPhone&)> answer;
  return answer;
}

// The selected set, or null when no node or no valid index is selected.
engine::DsPhoneRecord* setPhoneSelectedSet() {
  engine::DsNode* node = DsSelectedNode();
  const int i = DsSelectedPhone();
  // The index is checked against both the node's count and the array's size, so a count larger
  // than the array cannot lead past it.
  if (!node || i < 0 || i >= int(node->phone_count) || std::size_t(i) >= engine::kDsPhonesMax) return nullptr;
  return &node->phones[std::size_t(i)];
}

}  // namespace

TwndSetPhone::TwndSetPhone(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndSetPhone"));
  setWindowTitle(QStringLiteral("Свойства ТА"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  fSetPhone = new TfrmSetPhone(this);
  fSetPhone->numberKeyFilter = false;  // a non-digit is refused by the read instead
  connect(fSetPhone->btnSetAddr, &QPushButton::clicked, this, &TwndSetPhone::btnSetAddrClick);
  connect(fSetPhone->btnCancel, &QPushButton::clicked, this, &TwndSetPhone::btnCancelClick);
}

void TwndSetPhone::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show comes from the window system, for instance when a minimised window is
  // restored; loading the record again then would discard what the operator has typed.
  if (!e->spontaneous()) FormShow();
}

void TwndSetPhone::FormShow() {
  if (engine::DsPhoneRecord* rec = setPhoneSelectedSet()) fSetPhone->SetPhoneShowRecord(rec, DsSelectedNode()->dsVersion());
  else fSetPhone->SetPhoneShowRecord(nullptr, 0);
  fSetPhone->move(0, 0);
  fSetPhone->adjustSize();
  setFixedSize(fSetPhone->size());
}

void TwndSetPhone::btnSetAddrClick() {
  engine::DsPhoneRecord* rec = setPhoneSelectedSet();
  if (!rec) return;  // nothing selected: the dialog stays
  // A non-zero result means the panel's contents were refused: the dialog stays open and the node
  // is not marked.
  if (fSetPhone->SetPhoneReadRecord(rec) != 0) return;
  DsSelectedNode()->phones_to_write = 1;
  accept();
}

void TwndSetPhone::btnCancelClick() {
  if (DsSelectedNode()) DsSelectedNode()->phones_to_write = 0;
  reject();
}

void TwndSetPhone::setAnswerForTests(std::function<void(TwndSetPhone&)> answer) {
  setPhoneTestAnswer() = std::move(answer);
}

void TwndSetPhone::Run(QWidget*) {
  TwndSetPhone& d = setPhoneDialog();
  if (setPhoneTestAnswer()) {
    // The test path never shows the window, so showEvent does not run and the selection has to be
    // loaded here.
    d.FormShow();
    return setPhoneTestAnswer()(d);
  }
  d.exec();
}

TwndSetPhone& setPhoneDialog() {
  // The pointer turns null if the dialog is destroyed elsewhere, and the next call then makes a
  // new one.
  static QPointer<TwndSetPhone> dialog;
  if (!dialog) dialog = new TwndSetPhone;
  return *dialog;
}

bool DsEditPhoneSet(QWidget* owner, engine::DsPhoneRecord& rec, std::uint16_t version,
                    const std::vector<windows::SetPhoneItem>& streams, const std::vector<windows::SetPhoneItem>& e1) {
  auto node = std::make_unique<engine::DsNode>();
  // Low byte first: version 788 is 0x0314 and becomes 0x14, 0x03. FormShow hands the node's
  // version on to the panel.
  node->ds_header[17] = std::uint8_t(version);
  node->ds_header[18] = std::uint8_t(version >> 8);
  node->phone_count = 1;
  node->phones[0] = rec;
  // The routing window's selection is kept across the dialog, so nothing points at the temporary node after it.
  engine::DsNode* const savedNode = DsSelectedNode();
  const int savedPhone = DsSelectedPhone();
  DsSelectedNode() = node.get();
  DsSelectedPhone() = 0;
  TfrmSetPhone* frame = setPhoneDialog().frame();
  for (const auto& s : streams) frame->SetPhoneAddStreamItem(s.value, s.text, s.mask);
  for (const auto& s : e1) frame->SetPhoneAddE1Item(s.value, s.text, s.mask);
  TwndSetPhone::Run(owner);
  // The frame belongs to the one shared dialog, so items added above would otherwise still be
  // offered to the next caller.
  frame->SetPhoneClearStreamItems();
  frame->SetPhoneClearE1Items();
  DsSelectedNode() = savedNode;
  DsSelectedPhone() = savedPhone;
  if (node->phones_to_write == 0) return false;
  // The panel worked on the node's copy; the caller's record changes only here, after acceptance.
  rec = node->phones[0];
  return true;
}

}  // namespace dispatch
