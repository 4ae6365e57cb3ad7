// The telephone-set panel and the "Свойства ТА" dialog as an operator uses them: what a shown record puts in
// the controls, what the controls read back, the type change, the key filter, and the dialog's marks on the node.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "dispatch/windows/TfrmSetPhone.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndSetPhone.h"
#include "support/set_phone_record.h"

namespace {

using namespace dispatch;
using namespace dispatch::engine;

using dstest::setPhoneTestRecord;

class SetPhoneFrame : public ::testing::Test {
 protected:
  SetPhoneFrame() {
    setDsNumDigits(5);
    frame.inform = [this](QWidget*, const QString& text, const QString&) { boxes.push_back(text.toStdString()); };
  }
  TfrmSetPhone frame;
  std::vector<std::string> boxes;
};

TEST_F(SetPhoneFrame, ShownRecordFillsTheControlsAndReadsBackThroughThem) {
  frame.SetPhoneAddStreamItem(2, " 2", 0x30);
  frame.SetPhoneAddStreamItem(9, " 9", 0x30);  // would wrap in byte 13: not offered
  frame.SetPhoneAddE1Item(2, "E1 # 2", 0x30);
  DsPhoneRecord r = setPhoneTestRecord("30303", 0x01 | 0x10);
  r.bytes[0] = 5;
  r.bytes[1] = 3;
  r.bytes[19] = 140;
  r.bytes[23] = 0;
  r.bytes[24] = 4;
  frame.SetPhoneShowRecord(&r, 0x0314);
  EXPECT_EQ(frame.lblBoard->text(), QStringLiteral("Номер платы:"));
  EXPECT_EQ(frame.edBoard->text(), QStringLiteral("133"));
  EXPECT_EQ(frame.edPort->text(), QStringLiteral("3"));
  EXPECT_EQ(frame.edNumber->text(), QStringLiteral("30303"));
  EXPECT_EQ(frame.edNumber->maxLength(), 5);
  EXPECT_EQ(frame.edNumber->maximumWidth(), 5 * 6 + 11);
  EXPECT_EQ(frame.cbStream->count(), 1);
  EXPECT_TRUE(frame.chkFlash->isChecked());
  EXPECT_TRUE(frame.chkFlashTime->isChecked());
  EXPECT_EQ(frame.udFlash->value(), 700);
  EXPECT_EQ(frame.udGroup1->value(), -1);
  EXPECT_EQ(frame.udGroup2->value(), 4);
  EXPECT_TRUE(frame.udPause->isHidden());  // no direct call to a telephone

  // A direct call to stream 2, channel 5, the flash time at its top, the first group stepped up past 0.
  frame.cbDirect->setCurrentIndex(2);
  EXPECT_FALSE(frame.pnlDirectKi->isHidden());
  frame.cbStream->setCurrentIndex(0);
  frame.cbStreamKi->setCurrentIndex(frame.cbStreamKi->findText(QStringLiteral("5")));
  frame.udFlash->setValue(1000);
  frame.udGroup1->stepBy(1);
  EXPECT_EQ(frame.udGroup1->value(), 1);
  DsPhoneRecord out;
  ASSERT_EQ(frame.SetPhoneReadRecord(&out), 0);
  EXPECT_EQ(out.bytes[13], 0x45);
  EXPECT_EQ(out.flags() & 0x05, 0x05);
  EXPECT_EQ(out.bytes[19], 200);
  EXPECT_EQ(out.bytes[23], 1);
  EXPECT_EQ(out.bytes[24], 4);

  // The loudspeaker on the same stream and channel is refused and leaves the record untouched.
  frame.cbSpeaker->setCurrentIndex(1);
  EXPECT_TRUE(frame.chkVoice->isChecked());
  EXPECT_TRUE(frame.cbE1->isEnabled());
  frame.cbE1Ki->setCurrentIndex(frame.cbE1Ki->findText(QStringLiteral("5")));
  const DsPhoneRecord kept = out;
  EXPECT_EQ(frame.SetPhoneReadRecord(&out), -1);
  EXPECT_EQ(out, kept);
  EXPECT_EQ(boxes, std::vector<std::string>{"Каналы прямого вызова и громкоговорителя совпадают"});
}

TEST_F(SetPhoneFrame, TypeChangeResetsTheChannelsAndAnEmptyShowDisablesThePanel) {
  frame.SetPhoneAddE1Item(2, "E1 # 2", 0x30);
  DsPhoneRecord r = setPhoneTestRecord("30303", 0x02);  // a radio set marked by its old flag bit
  frame.SetPhoneShowRecord(&r, 0x0314);
  EXPECT_EQ(r.bytes[20], 1);
  EXPECT_EQ(frame.cbType->currentText(), QStringLiteral("Радиотракт"));
  EXPECT_FALSE(frame.cbSpeaker->isEnabled());

  DsPhoneRecord o = setPhoneTestRecord("30303", 0x40 | 0x08);
  o.bytes[21] = 2;
  o.bytes[22] = 4;
  frame.SetPhoneShowRecord(&o, 0x0314);
  EXPECT_EQ(frame.cbSpeaker->currentIndex(), 1);
  EXPECT_EQ(frame.cbDirect->currentIndex(), 1);
  EXPECT_FALSE(frame.udPause->isHidden());
  EXPECT_EQ(frame.udPause->text(), QStringLiteral("2"));  // 5 half-seconds after the first
  frame.cbType->setCurrentIndex(3);
  frame.cbTypeChange();
  EXPECT_EQ(frame.cbSpeaker->currentIndex(), 0);
  EXPECT_EQ(frame.cbDirect->currentIndex(), 0);
  EXPECT_EQ(frame.udPause->value(), 11);
  DsPhoneRecord out;
  ASSERT_EQ(frame.SetPhoneReadRecord(&out), 0);
  EXPECT_EQ(out.bytes[20], 3);
  EXPECT_EQ(out.flags() & 0x1FE, 0x20);

  frame.SetPhoneShowRecord(nullptr, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{frame.edNumber, frame.btnSetAddr, frame.btnCancel, frame.cbType,
                                                    frame.chkVoice, frame.udGroup1})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(frame.udPause->value(), 4);
  EXPECT_EQ(frame.SetPhoneReadRecord(&out), -1);
}

// In the panel every key that is not a digit becomes a 0; in the dialog the read refuses the letter instead.
TEST_F(SetPhoneFrame, NumberKeysFilteredInThePanelRefusedInTheDialog) {
  DsPhoneRecord r = setPhoneTestRecord("30303", 0);
  frame.SetPhoneShowRecord(&r, 0x0314);
  frame.edNumber->clear();
  QTest::keyClicks(frame.edNumber, QStringLiteral("3a1"));
  EXPECT_EQ(frame.edNumber->text(), QStringLiteral("301"));
  QTest::keyClick(frame.edNumber, Qt::Key_Backspace);
  EXPECT_EQ(frame.edNumber->text(), QStringLiteral("3010"));

  DsNode node;
  node.phone_count = 1;
  node.phones[0] = r;
  node.phones_to_write = 7;
  DsSelectedNode() = &node;
  DsSelectedPhone() = 0;
  TwndSetPhone& d = setPhoneDialog();
  std::vector<std::string> dialogBoxes;
  d.frame()->inform = [&](QWidget*, const QString& text, const QString&) { dialogBoxes.push_back(text.toStdString()); };
  d.FormShow();
  d.frame()->edNumber->clear();
  QTest::keyClicks(d.frame()->edNumber, QStringLiteral("3a1"));
  EXPECT_EQ(d.frame()->edNumber->text(), QStringLiteral("3a1"));
  d.btnSetAddrClick();
  EXPECT_EQ(dialogBoxes, std::vector<std::string>{"Номер содержит недопустимые символы!"});
  EXPECT_EQ(node.phones[0], r);
  d.frame()->edNumber->setText(QStringLiteral("40404"));
  d.btnSetAddrClick();
  EXPECT_EQ(node.phones_to_write, 1);
  EXPECT_EQ(ds_bcd_to_number(node.phones[0].number()), "40404");
  d.btnCancelClick();
  EXPECT_EQ(node.phones_to_write, 0);
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
}

// A device window's edit: its record comes back only when accepted, and the routing window's selection is the one
// it had before, whatever the answer.
TEST_F(SetPhoneFrame, DeviceWindowEditKeepsTheSelection) {
  DsNode routing;
  routing.phone_count = 2;
  DsSelectedNode() = &routing;
  DsSelectedPhone() = 1;
  DsPhoneRecord rec = setPhoneTestRecord("20202", 0x01);
  std::uint16_t versionSeen = 0;
  TwndSetPhone::setAnswerForTests([&](TwndSetPhone& d) {
    versionSeen = DsSelectedNode()->dsVersion();
    EXPECT_EQ(d.frame()->cbE1->count(), 2);
    d.frame()->cbSpeaker->setCurrentIndex(1);
    d.frame()->cbE1->setCurrentIndex(1);
    d.frame()->cbE1Ki->setCurrentIndex(d.frame()->cbE1Ki->findText(QStringLiteral("9")));
    d.btnSetAddrClick();
  });
  ASSERT_TRUE(DsEditPhoneSet(nullptr, rec, 0xFFFF, {}, {{"E1 # 1", 1, 0x6}, {"E1 # 4", 4, 0x600}}));
  EXPECT_EQ(versionSeen, 0xFFFF);
  EXPECT_EQ(rec.flags() & 0x40, 0x40);
  EXPECT_EQ(rec.bytes[21], 4);
  EXPECT_EQ(rec.bytes[22], 9);
  EXPECT_EQ(DsSelectedNode(), &routing);
  EXPECT_EQ(DsSelectedPhone(), 1);
  EXPECT_TRUE(setPhoneDialog().frame()->e1Items().empty());

  const DsPhoneRecord kept = rec;
  TwndSetPhone::setAnswerForTests([](TwndSetPhone& d) {
    d.frame()->edNumber->setText(QStringLiteral("11111"));
    d.btnCancelClick();
  });
  EXPECT_FALSE(DsEditPhoneSet(nullptr, rec, 0, {}, {}));
  EXPECT_EQ(rec, kept);
  EXPECT_EQ(DsSelectedNode(), &routing);
  TwndSetPhone::setAnswerForTests({});
  DsSelectedNode() = nullptr;
  DsSelectedPhone() = -1;
}

}  // namespace
