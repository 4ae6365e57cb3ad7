// The serial-to-network module frame.
#include "devices/site_controller/TZT91Frame.h"

#include <QEvent>
#include <QProcess>

#include "devices/site_controller/zt_family.h"

namespace devices::zt {

TZT91Frame::TZT91Frame(QWidget* parent) : ZtModuleFrameBase(0, false, parent) {
  setObjectName("TZT91Frame");
  setFixedHeight(70);
  // The texts arrive as plain char pointers with Cyrillic letters, hence the explicit UTF-8
  // conversion.
  auto label = [&](const char* name, const char* text, int x, int y, int w) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 30);
    return l;
  };
  auto panel = [&](const char* name, int x, int y) {
    auto* p = new QFrame(this);
    p->setObjectName(name);
    p->setGeometry(x, y, 14, 14);
    p->setFrameShape(QFrame::Box);
    p->setAutoFillBackground(true);
    return p;
  };
  lblLink = label("lblLink", "Состояние соединения \nс модулем ЦТ-091 ", 8, 16, 130);
  pnlLink = panel("pnlLink", 140, 24);
  lblPort = label("lblPort", "Состояние соединения\nс COM портом", 160, 16, 130);
  pnlPort = panel("pnlPort", 290, 24);
  lblCom = label("lblCom", "COM порт", 310, 16, 60);
  edt1 = new QLineEdit(this);
  edt1->setObjectName("edt1");
  edt1->setReadOnly(true);
  edt1->setGeometry(370, 20, 60, 22);
  // The filter is what keeps the keyboard focus out of this display-only field, see eventFilter.
  edt1->installEventFilter(this);
  lblNoConfig = label("lblNoConfig", "Конфигурация не найдена", 8, 40, 200);
  lblNoConfig->hide();
  pnlApp = new QFrame(this);
  pnlApp->setObjectName("pnlApp");
  pnlApp->setGeometry(436, 10, 118, 56);
  auto* cap = new QLabel(QStringLiteral("Запуск приложения"), pnlApp);
  cap->setGeometry(2, 0, 116, 14);
  cbb1 = new QComboBox(pnlApp);
  cbb1->setObjectName("cbb1");
  cbb1->setGeometry(2, 15, 114, 20);
  btn1 = new QPushButton(QStringLiteral("Запустить"), pnlApp);
  btn1->setObjectName("btn1");
  btn1->setGeometry(2, 36, 114, 20);
  btn1->setEnabled(false);
  connect(btn1, &QPushButton::clicked, this, &TZT91Frame::btn1Click);
  connect(cbb1, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Only a choice made outside loadPrograms is stored. Refilling the list also changes the
    // current index, and without m_filling that would overwrite the module's saved choice.
    // m_binding is null until the first load, and -1 means no selection.
    if (m_filling || !m_binding || i < 0) return;
    m_binding->store(moduleNumber, std::uint16_t(i));
  });
  // The default launcher starts a detached process, which keeps running after this program closes,
  // and returns false if it could not be started. It can be replaced, as launch is a plain
  // callable.
  launch = [](const std::string& path, const std::string& folder) {
    return QProcess::startDetached(QString::fromStdString(path), {}, QString::fromStdString(folder));
  };
  showLinkItems(false);
}

void TZT91Frame::showLinkItems(bool show) {
  for (QWidget* w : std::initializer_list<QWidget*>{lblLink, pnlLink, lblPort, pnlPort, lblCom, edt1, pnlApp})
    w->setVisible(show);
  // Hiding the link items does not bring lblStatus back; the caller has to show it if it is
  // wanted.
  if (show) lblStatus->hide();
}

void TZT91Frame::loadPrograms(const ZtAppList& list, ZtAppBinding& binding) {
  // Only the address is kept, and later selections write through it, so the binding must outlive
  // its use by this frame.
  m_binding = &binding;
  m_filling = true;
  cbb1->clear();
  cbb1->setEnabled(false);
  for (const ZtApp& a : list.apps) cbb1->addItem(QString::fromStdString(a.name));
  cbb1->setEnabled(cbb1->count() > 0);
  const int slot = binding.select(moduleNumber, cbb1->count() > 0);
  if (slot >= 0) {
    const std::uint16_t index = binding.entries[std::size_t(slot)].index;
    // A saved index beyond the list selects nothing: index 5 with three programs gives -1, and
    // btn1 is then disabled below. With a negative slot the combo box keeps the first item, which
    // Qt selects when filling an empty list.
    cbb1->setCurrentIndex(index < cbb1->count() ? int(index) : -1);
  }
  btn1->setEnabled(cbb1->currentIndex() >= 0);
  m_filling = false;
}

void TZT91Frame::setPortState(bool open, std::uint8_t port) {
  setLamp(pnlPort, open ? ZtLamp::Green : ZtLamp::Red);
  // Port 0 means no number to show and empties the field; port 3 reads COM3. The lamp depends on
  // open alone.
  edt1->setText(port ? QStringLiteral("COM%1").arg(port) : QString());
}

void TZT91Frame::setLinkState(ZtLamp lamp) { setLamp(pnlLink, lamp); }

void TZT91Frame::btn1Click() {
  const QString chosen = cbb1->currentText();
  if (chosen.isEmpty() || !devCfg) return;
  // The list is loaded again at each click, so the path is the current one rather than that of the
  // last fill. The match is by name, the first of equal names wins, and a name no longer listed
  // starts nothing.
  for (const ZtApp& a : loadAppList(devCfg()).apps) {
    if (QString::fromStdString(a.name) != chosen) continue;
    if (!launch || !launch(a.path, appWorkingFolder(a.path)))
      messages().error(nullptr, QString(), QStringLiteral("Запуск приложения невозможен!"));
    return;
  }
}

bool TZT91Frame::eventFilter(QObject* o, QEvent* e) {
  // Disabling a focused widget makes Qt move the focus away; the FocusOut that follows enables the
  // field again, so it does not stay greyed. The event still goes on to the base class.
  if (o == edt1 && e->type() == QEvent::FocusIn) edt1->setEnabled(false);
  if (o == edt1 && e->type() == QEvent::FocusOut) edt1->setEnabled(true);
  return ZtModuleFrameBase::eventFilter(o, e);
}

}  // namespace devices::zt
