/*
 * Runs the four-E1 editor and ties it to the V.35 and group conference windows, which work
 * directly on the link's model. applyControls and collectWidgets carry the settings between model
 * and widgets, and SetUpVariant shows or hides controls and popup items by the board's identity. A
 * right-click sets the items by slot before the variant narrows them, and the popup handlers then
 * edit the remembered cell and repaint. Before a write to a group board, the group flags are
 * brought in line with the image.
 */
#include "devices/e1_board/TLYS_Config_Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "devices/e1_board/LysGrid.h"
#include "devices/e1_board/TLYS74_Form_Confer.h"
#include "devices/e1_board/TLYS_Conf_V35.h"
#include "devices/e1_board/TLYS_Form_Confer.h"
#include "devices/e1_board/lys_mapper_codec.h"

namespace devices::lys {

TLYS_Config_Form::TLYS_Config_Form(LysLink& link, QWidget* parent) : LysEditorBase(Family::FourE1, link, parent) {
  setObjectName("TLYS_Config_Form");
  m_filter = "lyt (*.lyt);;*.* (*)";
  m_extension = "lyt";
  for (int n = 0; n < 4; ++n) {
    auto* row = new QHBoxLayout;
    m_lcod[std::size_t(n)] = new QLabel("Код", this);
    m_lcod[std::size_t(n)]->setObjectName(QString("Lcod%1").arg(n + 1));
    m_cod[std::size_t(n)] = combo(QString("cod%1").arg(n + 1).toLatin1().constData(), {"HDB3", "AMI"}, 0, this);
    m_mon[std::size_t(n)] = check(QString("cbMonitoringDisable%1").arg(n + 1).toLatin1().constData(),
                                  "Отключить мониторинг", this);
    row->addWidget(m_lcod[std::size_t(n)]);
    row->addWidget(m_cod[std::size_t(n)]);
    row->addWidget(m_mon[std::size_t(n)]);
    m_streamBox[std::size_t(n)]->addLayout(row);
    // Hidden until SetUpVariant knows whether the variant has line codes and monitoring.
    m_lcod[std::size_t(n)]->hide();
    m_cod[std::size_t(n)]->hide();
    m_mon[std::size_t(n)]->hide();
    // This signal also fires on changes made by code, so loading must be told apart from the
    // operator's choice. The check box below uses clicked, which setChecked doesn't emit, and
    // needs no such test.
    connect(m_cod[std::size_t(n)], &QComboBox::currentIndexChanged, this, [this] {
      if (!m_applying) changed();
    });
    connect(m_mon[std::size_t(n)], &QCheckBox::clicked, this, [this] { changed(); });
  }
  m_gbDataConf = new QGroupBox(" Конференц-канал данных ", this);
  m_gbDataConf->setObjectName("gbDataConf");
  auto* dc = new QVBoxLayout(m_gbDataConf);
  m_nineBit = check("chk9bit", "9-битный режим", m_gbDataConf);
  dc->addWidget(m_nineBit);
  m_gbDataConf->hide();
  m_body->addWidget(m_gbDataConf);
  addConferenceButton();

  QMenu* tools = m_menu->addMenu("Сервис");
  m_N13 = addMenuItem(tools, "N13", "Настройка V.35", [this] {
    if (!m_v35) return;
    m_v35->loadBoxes();
    m_v35->show();
    m_v35->raise();
  });
  m_N13->setVisible(false);
  addMenuItem(tools, "N19", "Контрольная сумма Flash", [this] { N19Click(); });
  addMenuItem(tools, "N14", "Ошибки", [this] { ErrorsClick(); });
  addMenuItem(tools, "N15", "Приветствие", [this] { m_link.SendGreeting(); });

  m_N17 = m_popup->addAction("Конференц");
  m_N17->setObjectName("N17");
  connect(m_N17, &QAction::triggered, this, [this] { LYS_conf_click(); });
  auto* groups = new QMenu("&Конференц", m_popup);
  m_N2 = m_popup->insertMenu(m_N3, groups);
  m_N2->setObjectName("N2");
  m_N2->setVisible(false);
  QAction* head = groups->addAction("№ группы");
  head->setObjectName("N16");
  head->setEnabled(false);
  // Groups count from 0 in the code and from 1 on screen: the item "1", named CG1, passes group 0.
  for (int g = 0; g < 30; ++g) {
    QAction* a = groups->addAction(QString::number(g + 1));
    a->setObjectName(QString("CG%1").arg(g + 1));
    connect(a, &QAction::triggered, this, [this, g] { LYS74_conf_click(g); });
  }
  // m_N17 was appended before m_N2 existed; taking it out and inserting it again puts it right
  // before m_N2.
  m_popup->removeAction(m_N17);
  m_popup->insertAction(m_N2, m_N17);
  m_master = m_popup->addAction("Data Master");
  m_master->setObjectName("btnDataMaster");
  connect(m_master, &QAction::triggered, this, [this] { dataClick(true); });
  m_slave = m_popup->addAction("Data Slave");
  m_slave->setObjectName("btnDataSlave");
  connect(m_slave, &QAction::triggered, this, [this] { dataClick(false); });
  m_master->setVisible(false);
  m_slave->setVisible(false);
}

void TLYS_Config_Form::setGroupWindow(TLYS74_Form_Confer* w) {
  m_groupWindow = w;
  // The window receives pointers into the link's model, not copies, so the link must outlive its
  // use of them.
  if (w) w->bindGroups(&m_link.model().groups, &m_link.model().image);
}

void TLYS_Config_Form::setV35Window(TLYS_Conf_V35* w) {
  m_v35 = w;
  if (w) w->bind(&m_link.model().controls);
}

void TLYS_Config_Form::SetUpVariant() {
  m_variant = setUpVariant4(m_link.model().identity, deviceName(), boardAddress());
  const LysVariant4& v = m_variant;
  showVariantFrame(frameOf(v));
  m_Ethernet11->setText(QString::fromStdString(v.Ethernet11Text));
  m_Ethernet21->setText(QString::fromStdString(v.Ethernet21Text));
  m_ethMenu->setTitle(QString::fromStdString(v.Ethernet1Text));
  m_eth11->setText(QString::fromStdString(v.Eth11Text));
  m_eth21->setText(QString::fromStdString(v.Eth21Text));
  m_N13->setVisible(v.N13);
  // The variant can only take this item away. rightClick has to set its visibility by slot first,
  // and once hidden here the item stays so until the next right-click on a slot that allows it.
  m_N2->setVisible(m_N2->isVisible() && v.N2);
  m_N17->setVisible(v.N17);
  m_master->setVisible(v.dataChannel);
  m_slave->setVisible(v.dataChannel);
  for (std::size_t n = 0; n < 4; ++n) {
    m_lcod[n]->setVisible(v.lineCodes);
    m_cod[n]->setVisible(v.lineCodes);
    m_mon[n]->setVisible(v.monitoring);
  }
  if (m_v35) m_v35->setPort2Shown(v.v35Port2);
}

// Sets the popup by slot alone, as all four streams are alike here. SetUpVariant comes last
// because its test for m_N2 reads the visibility set above it.
void TLYS_Config_Form::rightClick(int stream, int slot) {
  (void)stream;
  const bool zero = slot == 0;
  m_N1->setVisible(!zero);
  m_N3->setVisible(!zero && slot != 16);
  m_N161->setVisible(slot == 16);
  m_N2->setVisible(!zero && slot != 16);
  m_Ethernet11->setVisible(!zero);
  m_Ethernet21->setVisible(!zero);
  if (!zero) SetUpVariant();
}

void TLYS_Config_Form::applyControls() {
  m_applying = true;
  const LysControls& c = m_link.model().controls;
  applyStreamControls(c);
  for (std::size_t n = 0; n < 4; ++n) {
    // The flags of the four streams must be consecutive: stream index 2 uses fAmi1 + 2 and fMon1 +
    // 2.
    m_cod[n]->setCurrentIndex(c.flag[fAmi1 + n] ? 1 : 0);
    m_mon[n]->setChecked(c.flag[fMon1 + n]);
  }
  m_nineBit->setChecked(c.flag[fNineBit]);
  m_gbDataConf->setVisible(hasDataConference(m_link.model().identity[0]));
  // Loads the V.35 boxes as well, so an open window doesn't keep showing the settings from before.
  if (m_v35) m_v35->loadBoxes();
  m_applying = false;
  syncInterlock();
  loopInterlock();
}

// Reads back what applyControls set, except the V.35 flags, which that window has already written
// into the same settings.
void TLYS_Config_Form::collectWidgets() {
  LysControls& c = m_link.model().controls;
  collectStreamControls(c);
  for (std::size_t n = 0; n < 4; ++n) {
    c.flag[fAmi1 + n] = m_cod[n]->currentIndex() == 1;
    c.flag[fMon1 + n] = m_mon[n]->isChecked();
  }
  c.flag[fNineBit] = m_nineBit->isChecked();
}

void TLYS_Config_Form::Button1Click() {
  // The variant code is the low 16 bits of the hardware word, as in variantCode().
  if (isGroupVariant(std::uint16_t(m_hw))) {
    if (m_groupWindow) m_groupWindow->TabControl1Change();
    return;
  }
  LysEditorBase::Button1Click();
}

void TLYS_Config_Form::LYS_conf_click() {
  m_edit.conference(std::size_t(popupStream()), std::size_t(popupSlot()));
  RepaintGrids();
  Button1Click();
}

// The group counts from 0. The cell is assigned before selectGroup, because the group window reads
// the link's image when it loads a group.
void TLYS_Config_Form::LYS74_conf_click(int group) {
  m_edit.groupConference(std::size_t(popupStream()), std::size_t(popupSlot()), std::uint8_t(group));
  RepaintGrids();
  if (m_groupWindow) m_groupWindow->selectGroup(group);
  Button1Click();
}

void TLYS_Config_Form::dataClick(bool master) {
  const PopupRefusal r = m_edit.dataChannel(std::size_t(popupStream()), std::size_t(popupSlot()), master);
  // Only these two refusals bring up a message; with another result the grids are just repainted.
  if (r == PopupRefusal::MasterBusy || r == PopupRefusal::NeedMaster)
    QMessageBox::information(this, "ЧЮ", refusalText(r));
  RepaintGrids();
}

// Group boards need this pass before a write: it stores the boxes of a visible group window and
// applies each group's present timeslots to its flags. Other variants skip it.
void TLYS_Config_Form::beforeWrite() {
  if (isGroupVariant(std::uint16_t(m_hw))) ClearCfgForm();
}

void TLYS_Config_Form::ClearCfgForm() {
  if (m_groupWindow) m_groupWindow->clearAllGroups();
}

void TLYS_Config_Form::formClosing() {
  if (m_v35) m_v35->hide();
  if (m_dialogs.conference) m_dialogs.conference->hide();
  // Hiding a visible group window stores its boxes in the group table, and this happens before the
  // base class closes the editor.
  if (m_groupWindow) m_groupWindow->hide();
  LysEditorBase::formClosing();
}

}  // namespace devices::lys
