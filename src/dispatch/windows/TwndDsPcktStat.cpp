/*
 * Shows statistics of the selected node as text, the kind being chosen by Tag. FormShow turns Tag
 * into the flags and mask of the shared DsPcktViewState; readAndRender then requests the matching
 * data through the routing window and appends the rendered lines. As that state outlives the
 * window, the buttons work by what the last FormShow or opened log file left in it. btn5Click
 * renders a file instead of asking the node. ShowDsPcktStat sets Tag before the window is shown.
 */
#include "dispatch/windows/TwndDsPcktStat.h"

#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/file_util.h"
#include "dispatch/engine/ds_log_file.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/ds_stat_fields.h"

namespace dispatch::windows {

DsPcktViewState& dsPcktViewState() {
  static DsPcktViewState s;
  return s;
}

TwndDsPcktStat::TwndDsPcktStat(TwndDsRouting& routing, QWidget* parent)
    : QWidget(parent, Qt::Window), m_routing(routing) {
  setObjectName(QStringLiteral("wndDsPcktStat"));
  setWindowTitle(QStringLiteral("Статистика пакетов ДС"));
  auto* lay = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  const auto button = [this, left](QPushButton*& b, const char* name, const char* text) {
    b = dsStatButton(this, left, name, text);
  };
  button(btn4, "btn4", "Прочитать");
  button(btn3, "btn3", "Очистить");
  button(btn2, "btn2", "Закрыть");
  edtTo = new QLineEdit(QStringLiteral("0"), this);
  edtTo->setObjectName(QStringLiteral("edtTo"));
  udTo = new QSpinBox(this);
  udTo->setObjectName(QStringLiteral("udTo"));
  udTo->setRange(-1, 900);
  udTo->setValue(0);
  left->addWidget(edtTo);
  left->addWidget(udTo);
  button(btn1, "btn1", "Все");
  button(btn5, "btn5", "Открыть");
  left->addStretch();
  mmoStat = new QPlainTextEdit(this);
  mmoStat->setObjectName(QStringLiteral("mmoStat"));
  mmoStat->setReadOnly(true);
  mmoStat->setFont(QFont(QStringLiteral("Courier New")));
  mmoStat->setLineWrapMode(QPlainTextEdit::NoWrap);
  lay->addLayout(left);
  lay->addWidget(mmoStat, 1);
  // The link goes one way: the spin box writes the edit, and btn4Click reads the edit alone. A
  // typed 5000 therefore counts, though the spin box stops at 900.
  connect(udTo, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { edtTo->setText(QString::number(v)); });
  connect(btn4, &QPushButton::clicked, this, &TwndDsPcktStat::btn4Click);
  connect(btn3, &QPushButton::clicked, this, &TwndDsPcktStat::btn3Click);
  connect(btn2, &QPushButton::clicked, this, &QWidget::close);
  connect(btn1, &QPushButton::clicked, this, &TwndDsPcktStat::btn1Click);
  connect(btn5, &QPushButton::clicked, this, &TwndDsPcktStat::btn5Click);
  askOpenFile = [this] { return QFileDialog::getOpenFileName(this); };
  resize(760, 520);
}

void TwndDsPcktStat::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TwndDsPcktStat::append(const engine::DsLines& lines) {
  for (const auto& l : lines) mmoStat->appendPlainText(QString::fromStdString(l));
}

void TwndDsPcktStat::FormShow() {
  DsPcktViewState& s = dsPcktViewState();
  // Modes 0 to 6 set the three flags afresh; another Tag keeps the flags as they were and changes
  // just the mode.
  if (Tag >= 0 && Tag <= 6) {
    s.routes = Tag == 1;
    s.view.channels = Tag == 2;
    s.view.history = Tag >= 3;
  }
  s.view.mode = Tag;
  // Only the counter modes use the mask, so the others leave it alone: after Tag 2 a history mode
  // still holds 0x0002 without effect.
  if (Tag == 0) s.mask = 0x00C0;
  if (Tag == 2) s.mask = 0x0002;
  static const char* const captions[7] = {"Статистика пакетов ДС", "Маршруты ДС", "Статистика каналов ДС",
                                          "История вызовов", "История вызовов", "История вызовов",
                                          "История вызовов"};
  if (Tag >= 0 && Tag <= 6) setWindowTitle(QString::fromUtf8(captions[Tag]));
  mmoStat->clear();
  readAndRender();
}

void TwndDsPcktStat::readAndRender() {
  engine::DsNode* node = DsSelectedNode();
  if (!node) return;
  const DsPcktViewState& s = dsPcktViewState();
  engine::DsLines out;
  if (s.routes) {
    DsRoutingReadTable(m_routing, engine::kDsTableRoutes, this);
    engine::DsSettings settings;
    // The settings are loaded for code_len, which the route listing needs.
    engine::DsSettingsLoad(settings, m_routing.dsEngine().settingsFiles(), {});
    engine::DsRouteTableList(out, *node, settings.code_len);
  } else {
    if (!s.view.history) {
      DsRoutingReadStats(m_routing, s.mask, 0, this);
    } else if (Tag == 3) {
      // Nodes from kDsHistory24From on give their history as events, older ones as table 2.
      if (node->dsVersion() >= engine::kDsHistory24From) DsRoutingReadEvents(m_routing, nullptr, 1, this);
      else DsRoutingReadTable(m_routing, 2, this);
    } else if (Tag == 4) {
      const int phone = DsSelectedPhone();
      // Without a valid phone index no request is made, but the node's present data is still
      // rendered below.
      if (phone >= 0 && phone < int(engine::kDsPhonesMax)) {
        const engine::phone_number_t number = node->phones[std::size_t(phone)].number();
        DsRoutingReadEvents(m_routing, number.data(), 1, this);
      }
    } else if (Tag == 5 || Tag == 6) {
      DsRoutingReadEvents(m_routing, nullptr, std::uint8_t(Tag == 5 ? 2 : 3), this);
    }
    // The request may have rescanned nothing; the node is taken again.
    node = DsSelectedNode();
    if (!node) return;
    engine::DsStatRender(out, s.view, *node, engine::dsNumDigits());
  }
  append(out);
}

void TwndDsPcktStat::btn4Click() {
  bool ok = false;
  const int limit = edtTo->text().trimmed().toInt(&ok);
  // Text that is not a number counts as -1, the same value that btn1 writes.
  m_routing.dsEngine().dsnet_set_event_limit(ok ? limit : -1);
  // The route list replaces the text; the other views add their lines below what is there.
  if (dsPcktViewState().routes) mmoStat->clear();
  readAndRender();
}

void TwndDsPcktStat::btn3Click() {
  mmoStat->clear();
  // Outside the history views just the text is cleared. Inside them a table request follows, 131
  // for Tag 5 and 6, otherwise 130, and nothing is rendered after it.
  if (dsPcktViewState().view.history && DsSelectedNode())
    DsRoutingReadTable(m_routing, std::uint16_t(Tag == 5 || Tag == 6 ? 131 : 130), this);
}

void TwndDsPcktStat::btn1Click() { edtTo->setText(QString::number(-1)); }

void TwndDsPcktStat::btn5Click() {
  const QString path = askOpenFile ? askOpenFile() : QString();
  if (path.isEmpty()) return;
  const auto bytes = common::readWholeFile(path.toStdString());
  if (!bytes) return;
  engine::DsLines out;
  DsPcktViewState& s = dsPcktViewState();
  // Tag has to follow the view into mode 7, and routes has to go, or btn4Click would go on reading
  // the route table. The lines are appended whatever the return value is.
  if (engine::DsLogFileShow(out, *bytes, s.view) == 0 && s.view.mode == 7) {
    Tag = 7;
    s.routes = false;
  }
  append(out);
}

TwndDsPcktStat& ShowDsPcktStat(TwndDsRouting& routing, int mode) {
  static QPointer<TwndDsPcktStat> w;
  if (!w) w = new TwndDsPcktStat(routing, &routing);
  w->Tag = mode;
  // A visible window gets no new show event, so FormShow is called directly; a hidden one reaches
  // it through showEvent, which is why Tag is set first.
  if (w->isVisible()) w->FormShow();
  else w->show();
  w->raise();
  return *w;
}

}  // namespace dispatch::windows
