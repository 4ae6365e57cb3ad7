/*
 * Keeps the widgets of a 2xE1 board in step with the link's model. Settings go from the model to
 * the widgets in applyControls and back in collectWidgets, while SetUpVariant derives from the
 * board's identity what is shown and rebuilds the two ИКМ line code lists. The popup handlers act
 * on the cell that the base class remembers and repaint the grids after an edit. m_applying marks
 * a load in progress, during which half-loaded widgets must not be collected.
 */
#include "devices/e1_board/TLYS62_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "devices/e1_board/TLYS_Form_Confer.h"

namespace devices::lys {

TLYS62_Form::TLYS62_Form(LysLink& link, QWidget* parent) : LysEditorBase(Family::TwoE1, link, parent) {
  setObjectName("TLYS62_Form");
  m_filter = "*.ly62 (*.ly62);;*.* (*)";
  m_extension = "ly62";
  auto codeRow = [this](int stream, QComboBox*& comboOut, QLabel*& labelOut, const char* combo, const char* label,
                        const QStringList& items) {
    auto* row = new QHBoxLayout;
    labelOut = new QLabel("Код", this);
    labelOut->setObjectName(label);
    comboOut = this->combo(combo, items, 0, this);
    row->addWidget(labelOut);
    row->addWidget(comboOut);
    m_streamBox[std::size_t(stream)]->addLayout(row);
    // currentIndexChanged also fires when code sets the index, so the flag keeps the interlock
    // from running on half-loaded controls; applyControls runs it once at the end.
    connect(comboOut, &QComboBox::currentIndexChanged, this, [this] {
      if (!m_applying) syncInterlock();
    });
    return row;
  };
  codeRow(0, m_comboE1, m_le1, "ComboE1", "LE1", {"HDB3", "AMI"});
  QLabel* l9 = nullptr;
  QLabel* l10 = nullptr;
  auto* r1 = codeRow(1, m_combo5, l9, "ComboBox5", "Label9", {"HDB3", "OMC"});
  auto* r2 = codeRow(2, m_combo6, l10, "ComboBox6", "Label10", {"HDB3", "OMC"});
  codeRow(3, m_comboE2, m_le2, "ComboE2", "LE2", {"HDB3", "AMI"});
  m_off1k1 = check("off_1k1", "1к", this);
  m_off6131 = check("off_6_13_1", "6 <-> 13", this);
  m_off1k2 = check("off_1k2", "1к", this);
  m_off6132 = check("off_6_13_2", "6 <-> 13", this);
  r1->addWidget(m_off1k1);
  r1->addWidget(m_off6131);
  r2->addWidget(m_off1k2);
  r2->addWidget(m_off6132);
  // The E1 codes stay hidden until SetUpVariant finds a variant that has them.
  for (QWidget* w : {static_cast<QWidget*>(m_comboE1), static_cast<QWidget*>(m_comboE2), static_cast<QWidget*>(m_le1),
                     static_cast<QWidget*>(m_le2)})
    w->hide();
  m_gbCoding = new QGroupBox("Кодирование", this);
  m_gbCoding->setObjectName("gbCoding");
  auto* cl = new QVBoxLayout(m_gbCoding);
  m_scr1 = check("scr1", "Ethernet 1", m_gbCoding);
  m_scr2 = check("scr2", "Ethernet 2", m_gbCoding);
  m_scr1->setEnabled(false);
  m_scr2->setEnabled(false);
  cl->addWidget(m_scr1);
  cl->addWidget(m_scr2);
  m_body->addWidget(m_gbCoding);
  addConferenceButton()->hide();

  QMenu* tools = m_menu->addMenu("Сервис");
  tools->addSeparator()->setObjectName("N17");
  addMenuItem(tools, "Flash1", "Контрольная сумма Flash", [this] { N19Click(); });
  addMenuItem(tools, "N15", "Ошибки", [this] { ErrorsClick(); });
  addMenuItem(tools, "N16", "Приветствие", [this] { m_link.SendGreeting(); });

  m_N2 = new QAction("&Конференц", m_popup);
  m_N2->setObjectName("N2");
  m_N2->setVisible(false);
  // Inserting before m_N3 places the item among the common ones, whereas m_N13 is appended at the
  // end.
  m_popup->insertAction(m_N3, m_N2);
  connect(m_N2, &QAction::triggered, this, [this] { N2Click(); });
  m_N13 = m_popup->addAction("Кодирование");
  m_N13->setObjectName("N13");
  connect(m_N13, &QAction::triggered, this, [this] { N13Click(); });
}

void TLYS62_Form::SetUpVariant() {
  // The line code lists are rebuilt below: what the operator chose stays.
  if (!m_applying) collectWidgets();
  m_variant = setUpVariant2(m_link.model().identity, deviceName(), boardAddress());
  const LysVariant2& v = m_variant;
  showVariantFrame(frameOf(v));
  m_scr1->setEnabled(v.scr1);
  m_scr2->setEnabled(v.scr2);
  m_gbCoding->setVisible(v.gbCoding);
  for (QComboBox* c : {m_combo5, m_combo6}) {
    // Clearing and refilling would otherwise emit index changes and run the interlock against an
    // incomplete list.
    const QSignalBlocker b(c);
    const int was = c->currentIndex();
    c->clear();
    c->addItems(v.ikmAmi ? QStringList{"HDB3", "OMC", "AMI"} : QStringList{"HDB3", "OMC"});
    // A selection that the new list lacks falls back to HDB3: AMI was index 2, and a two-entry
    // list has count 2, so 2 < 2 fails.
    c->setCurrentIndex(was > 0 && was < c->count() ? was : 0);
  }
  for (QWidget* w : {static_cast<QWidget*>(m_comboE1), static_cast<QWidget*>(m_comboE2), static_cast<QWidget*>(m_le1),
                     static_cast<QWidget*>(m_le2)})
    w->setVisible(v.e1Codes);
  ApplyLineCodes();
}

// Sets the line code boxes from the model. SetUpVariant needs this after its rebuild, and
// applyControls uses it as part of the load.
void TLYS62_Form::ApplyLineCodes() {
  const LysControls& c = m_link.model().controls;
  const QSignalBlocker b5(m_combo5), b6(m_combo6);
  for (int i = 0; i < 2; ++i) {
    QComboBox* box = i ? m_combo6 : m_combo5;
    const IkmCode code = c.ikmCode[std::size_t(i)];
    // AMI can be selected only while the list has its third entry; otherwise the box shows HDB3
    // and the model keeps its value until the next collectWidgets.
    box->setCurrentIndex(code == IkmCode::Omc ? 1 : code == IkmCode::Ami && box->count() > 2 ? 2 : 0);
  }
  m_comboE1->setCurrentIndex(c.flag[fAmi1] ? 1 : 0);
  m_comboE2->setCurrentIndex(c.flag[fAmi4] ? 1 : 0);
}

// Prepares the popup for one cell. Slot 0 gets none of the items set here, and slot 16 gets m_N161
// in place of m_N3. The coding item is hidden first and comes back only for the ИКМ-15 streams 1
// and 2, outside slots 0 and 16.
void TLYS62_Form::rightClick(int stream, int slot) {
  const bool zero = slot == 0;
  m_N1->setVisible(!zero);
  m_N3->setVisible(!zero && slot != 16);
  m_N161->setVisible(slot == 16);
  m_Ethernet11->setVisible(!zero);
  m_Ethernet21->setVisible(!zero);
  m_N13->setVisible(false);
  if (zero) return;
  SetUpVariant();
  if (slot != 16) m_N13->setVisible(stream == 1 || stream == 2);
}

void TLYS62_Form::N2Click() {
  if (popupSlot() != 0) {
    auto& img = m_link.model().image;
    const std::size_t s = std::size_t(popupStream()), t = std::size_t(popupSlot());
    m_edit.block(s, t);  // frees a cross-connection peer
    // A stream keeps at most one conference cell, so an earlier one becomes blocked before the
    // chosen cell takes the kind. With slot 5 in conference and slot 9 chosen, 5 ends blocked and
    // 9 holds the conference.
    for (auto& c : img.cell[s])
      if (c.kind == kConference) c.kind = kBlocked;
    img.at(s, t).kind = kConference;
    RepaintGrids();
  }
  // Slot 0 can't join a conference, but the conference handler still runs for it.
  Button1Click();
}

void TLYS62_Form::N13Click() {
  m_edit.toggleCoding(std::size_t(popupStream()), std::size_t(popupSlot()));
  RepaintGrids();
}

void TLYS62_Form::applyControls() {
  m_applying = true;
  const LysControls& c = m_link.model().controls;
  applyStreamControls(c);
  m_off1k1->setChecked(c.flag[fOff1k1]);
  m_off1k2->setChecked(c.flag[fOff1k2]);
  m_off6131->setChecked(c.flag[fOff6131]);
  m_off6132->setChecked(c.flag[fOff6132]);
  m_scr1->setChecked(c.flag[fScr1]);
  m_scr2->setChecked(c.flag[fScr2]);
  ApplyLineCodes();
  m_applying = false;
  // The interlocks run after the flag is dropped, when all the controls hold their loaded values.
  syncInterlock();
  loopInterlock();
}

// The reverse of applyControls. Hidden widgets are read as well, so a value loaded for a control
// that the variant doesn't show is written back.
void TLYS62_Form::collectWidgets() {
  LysControls& c = m_link.model().controls;
  collectStreamControls(c);
  c.flag[fOff1k1] = m_off1k1->isChecked();
  c.flag[fOff1k2] = m_off1k2->isChecked();
  c.flag[fOff6131] = m_off6131->isChecked();
  c.flag[fOff6132] = m_off6132->isChecked();
  c.flag[fScr1] = m_scr1->isChecked();
  c.flag[fScr2] = m_scr2->isChecked();
  c.flag[fAmi1] = m_comboE1->currentIndex() == 1;
  c.flag[fAmi4] = m_comboE2->currentIndex() == 1;
  for (int i = 0; i < 2; ++i) {
    const int idx = (i ? m_combo6 : m_combo5)->currentIndex();
    // An index other than 1 or 2, including -1 for no selection, is stored as HDB3.
    c.ikmCode[std::size_t(i)] = idx == 1 ? IkmCode::Omc : idx == 2 ? IkmCode::Ami : IkmCode::Hdb3;
  }
}

void TLYS62_Form::paintExtra(QPainter& p, int stream, int slot, const QRect& r) {
  // The coding table has rows only for streams 1 and 2, at indexes 0 and 1, so this test also
  // guards the subtraction and the slot index below.
  if ((stream != 1 && stream != 2) || slot >= int(kCodingChannels)) return;
  if (!m_link.model().coding[std::size_t(stream - 1)][std::size_t(slot)]) return;
  p.drawText(r.adjusted(12, 12, 0, 0), Qt::AlignLeft | Qt::AlignTop, "S");
}

}  // namespace devices::lys
