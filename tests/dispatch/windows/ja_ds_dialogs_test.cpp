/*
 * Drives two dialogs through their child widgets, found by object name, and checks what each hands
 * back. The subscriber dialog takes and returns one string through its text member, while the
 * polling dialog exchanges an options struct whose intervals are strings.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "dispatch/engine/ds_node.h"
#include "dispatch/windows/TwndJDDSTapName.h"
#include "dispatch/windows/Tfrm_JA_DS_Option_Poll.h"

namespace {

using namespace dispatch;

TEST(JaDsDialogs, SubscriberTextSplitJoinedAndNumberHeldToDigits) {
  // Set before the dialog is built; the length limit expected below is this same 5.
  engine::setDsNumDigits(5);
  TwndJDDSTapName d;
  d.text = QStringLiteral("Иванов 20201");
  d.show();
  auto* name = d.findChild<QLineEdit*>("edtName");
  auto* number = d.findChild<QLineEdit*>("edtNumber");
  EXPECT_EQ(name->text(), QStringLiteral("Иванов"));
  EXPECT_EQ(number->text(), QStringLiteral("20201"));
  EXPECT_EQ(number->maxLength(), 5);
  number->setText(QStringLiteral("4a1"));
  // With no name, the joined text is the number alone, without a separating space.
  name->clear();
  QTest::keyClick(&d, Qt::Key_Return);
  EXPECT_EQ(d.text, QStringLiteral("4a1"));  // the text as set; the field is mended after Enter has acted
  EXPECT_EQ(number->text(), QStringLiteral("401"));

  TwndJDDSTapName e;
  // Text without a space counts as a number, so the name field starts empty.
  e.text = QStringLiteral("30301");
  e.show();
  EXPECT_TRUE(e.findChild<QLineEdit*>("edtName")->text().isEmpty());
  e.findChild<QLineEdit*>("edtName")->setText(QStringLiteral("Петров"));
  QTest::keyClick(&e, Qt::Key_Escape);
  EXPECT_EQ(e.text, QStringLiteral("30301"));
}

TEST(JaDsDialogs, PollIntervalsHeldToTheirRange) {
  Tfrm_JA_DS_Option_Poll d;
  auto o = d.options();
  EXPECT_EQ(o.poll, "250");
  EXPECT_EQ(o.pollOperator, "500");
  EXPECT_EQ(o.pollBackground, "750");
  auto* poll = d.findChild<QSpinBox*>("edtDsPoll");
  EXPECT_EQ(poll->minimum(), 10);
  EXPECT_EQ(poll->maximum(), 2000);
  EXPECT_EQ(poll->singleStep(), 5);
  // Out-of-range values move to the nearest bound: -5 becomes 10 and 5000 becomes 2000.
  o.poll = "-5";
  o.pollOperator = "5000";
  o.debug = true;
  d.setOptions(o);
  EXPECT_EQ(d.options().poll, "10");
  EXPECT_EQ(d.options().pollOperator, "2000");
  EXPECT_TRUE(d.findChild<QCheckBox*>("chkDebug")->isChecked());
  EXPECT_FALSE(d.findChild<QCheckBox*>("chkAutoStart")->isChecked());
}

}  // namespace
