// The feed board windows' shared controls.
#include "devices/power_feed/feed_window_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace devices::feed {

namespace {

// Builds the controls the feed board windows share and copies a FeedView into them. buildFeedParts
// creates the groups under the given widget and returns raw pointers to them; Qt's parent tree
// owns the widgets, so the struct is valid only while the window lives. applyFeedView needs a
// struct filled that way, because it uses most of the pointers unchecked. Lamps pass through
// feedApplyLamp, and text colours through feedPaint, which keeps the palette and the colorName
// property in step. No signal is connected here, so the caller wires the buttons and boxes.
QColor feedQColour(FeedColour c) {
  switch (c) {
    case FeedColour::Green: return QColor(0, 128, 0);
    case FeedColour::Maroon: return QColor(128, 0, 0);
    case FeedColour::Red: return QColor(255, 0, 0);
    case FeedColour::Olive: return QColor(128, 128, 0);
    case FeedColour::Lime: return QColor(0, 255, 0);
    default: return QColor();
  }
}

// The result goes into the label's colorName property. ButtonFace has a name here but no colour in
// feedQColour, because feedPaint returns before the palette in that case.
const char* feedColourName(FeedColour c) {
  switch (c) {
    case FeedColour::Green: return "green";
    case FeedColour::Maroon: return "maroon";
    case FeedColour::Red: return "red";
    case FeedColour::Olive: return "olive";
    case FeedColour::Lime: return "lime";
    case FeedColour::ButtonFace: return "btnface";
    default: return "";
  }
}

QPushButton* feedButton(QWidget* owner, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), owner);
  b->setObjectName(name);
  return b;
}

}  // namespace

void feedPaint(QLabel* l, FeedColour c) {
  // Keep returns before the property is written, so colorName still names the colour last painted.
  if (c == FeedColour::Keep) return;
  l->setProperty("colorName", QString::fromUtf8(feedColourName(c)));
  if (c == FeedColour::ButtonFace) return;  // the label's background is the button face already
  // Only the Active and Inactive groups are set. Calling setColor without a group would overwrite
  // the Disabled one too, and a lamp that is off would then look lit.
  QPalette p = l->palette();
  p.setColor(QPalette::Active, QPalette::WindowText, feedQColour(c));
  p.setColor(QPalette::Inactive, QPalette::WindowText, feedQColour(c));
  l->setPalette(p);
}

QLabel* feedAlarmLabel(QWidget* owner, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), owner);
  l->setObjectName(name);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  feedPaint(l, FeedColour::Red);
  // The red is already in the palette, so a lamp lights up by being enabled and goes grey by being
  // disabled.
  l->setEnabled(false);
  return l;
}

QLabel* feedStateLabel(QWidget* owner, const char* name, const char* text) {
  // Takes over the bold font and the disabled start of the alarm label; the second paint replaces
  // red with green in both the palette and colorName.
  QLabel* l = feedAlarmLabel(owner, name, text);
  feedPaint(l, FeedColour::Green);
  return l;
}

void feedApplyLamp(QLabel* l, const FeedLamp& lamp) {
  if (!l) return;
  // `keep` protects the enabled state only; the text and colour below are still applied.
  if (!lamp.keep) l->setEnabled(lamp.enabled);
  // An empty text means "leave the label as it is", so a lamp cannot be blanked by sending an
  // empty string.
  if (!lamp.text.empty()) l->setText(QString::fromStdString(lamp.text));
  feedPaint(l, lamp.colour);
}

// Expects a widget that has no layout yet, since the root layout installs itself on `w`. The
// groups are stacked as the top row, the control box and the Ok button.
FeedWindowParts buildFeedParts(QWidget* w, const FeedPartsLayout& layout) {
  FeedWindowParts p;
  p.root = new QVBoxLayout(w);
  auto* top = new QHBoxLayout();
  auto* params = new QGroupBox(" Параметры ЗГ ", w);
  params->setObjectName("GroupBox1");
  auto* pg = new QGridLayout(params);
  static const char* const kNames[] = {"I_NAGR", "U_ZG", "U_ZGP", "U_ZGM", "I_UT"};
  static const char* const kCaptions[] = {"Ток нагрузки:", "Напряжение ЗГ:", "+ЗГ относительно 0 В:",
                                          "-ЗГ относительно 0 В:", "Ток утечек:"};
  static const char* const kUnits[] = {"мА", "В", "В", "В", "мА"};
  // The row number is also the index in p.values, and applyFeedView fills the labels by that
  // index. The three arrays above and FeedView::values must therefore keep the same order.
  for (int i = 0; i < 5; ++i) {
    pg->addWidget(new QLabel(QString::fromUtf8(kCaptions[i]), params), i, 0);
    auto* v = new QLabel(" ", params);
    v->setObjectName(kNames[i]);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setMinimumWidth(60);
    pg->addWidget(v, i, 1);
    pg->addWidget(new QLabel(QString::fromUtf8(kUnits[i]), params), i, 2);
    p.values[std::size_t(i)] = v;
  }
  top->addWidget(params);
  auto* alarms = new QGroupBox(" Аварийные сигналы ", w);
  alarms->setObjectName("GroupBox2");
  auto* ag = new QGridLayout(alarms);
  p.SALARM = feedAlarmLabel(alarms, "SALARM", "Авария");
  p.SBELL = feedAlarmLabel(alarms, "SBELL", "Звонок");
  p.SU600V = feedAlarmLabel(alarms, "SU600V", layout.overText);
  p.SUTECH = feedAlarmLabel(alarms, "SUTECH", " Утечки ");
  p.SBREAK = feedAlarmLabel(alarms, "SBREAK", " Обрыв ");
  p.SEEPROM = feedAlarmLabel(alarms, layout.sixthName, layout.sixthText);
  QLabel* al[] = {p.SALARM, p.SBELL, p.SU600V, p.SUTECH, p.SBREAK, p.SEEPROM};
  // Two columns, filled row by row: index 3 (SUTECH) goes to row 1, column 1.
  for (int i = 0; i < 6; ++i) ag->addWidget(al[i], i / 2, i % 2);
  top->addWidget(alarms);
  p.stateBox = new QGroupBox(" Состояние ", w);
  p.stateBox->setObjectName("GroupBox3");
  p.stateLayout = new QVBoxLayout(p.stateBox);
  p.ZG_IS_ON = feedStateLabel(p.stateBox, "ZG_IS_ON", "ЗГ ВКЛЮЧЕНО");
  // Undoes the disabled start from feedStateLabel. applyFeedView drives this label by visibility,
  // text and colour and does not enable it, so without this line it would stay grey.
  p.ZG_IS_ON->setEnabled(true);
  p.stateLayout->addWidget(p.ZG_IS_ON);
  // This label and IND_DIST get a parent but no place in stateLayout, unlike ZG_IS_ON; placing
  // them is left to the holder of the returned parts.
  p.TUNE_MODE = feedStateLabel(p.stateBox, "TUNE_MODE", "Настройка");
  p.IND_DIST = feedStateLabel(p.stateBox, "IND_DIST", "Управление от ПК");
  top->addWidget(p.stateBox);
  p.root->addLayout(top);

  p.controlBox = new QGroupBox(" Управление ", w);
  p.controlBox->setObjectName("GroupBox4");
  p.controlLayout = new QGridLayout(p.controlBox);
  p.controlLayout->addWidget(new QLabel("Управление от ПК", p.controlBox), 0, 0);
  p.BTN_DIST = feedButton(p.controlBox, "BTN_DIST", "Включить");
  p.BTN_MAN = feedButton(p.controlBox, "BTN_MAN", "Выключить");
  p.controlLayout->addWidget(p.BTN_DIST, 0, 1);
  p.controlLayout->addWidget(p.BTN_MAN, 0, 2);
  p.controlLayout->addWidget(new QLabel("Источник ЗГ", p.controlBox), 1, 0);
  p.BTN_ZG_ON = feedButton(p.controlBox, "BTN_ZG_ON", "Включить");
  p.BTN_ZG_OFF = feedButton(p.controlBox, "BTN_ZG_OFF", "Выключить");
  p.controlLayout->addWidget(p.BTN_ZG_ON, 1, 1);
  p.controlLayout->addWidget(p.BTN_ZG_OFF, 1, 2);
  auto* settings = new QGroupBox("Установки", p.controlBox);
  settings->setObjectName("GroupBox5");
  auto* sg = new QGridLayout(settings);
  p.ZG_UTECH_WORK = new QCheckBox("Разрешить работу при утечках", settings);
  p.ZG_UTECH_WORK->setObjectName("ZG_UTECH_WORK");
  p.ZG_AUTO_RES = new QCheckBox("Разрешить автоматический перезапуск", settings);
  p.ZG_AUTO_RES->setObjectName("ZG_AUTO_RES");
  p.list = new QComboBox(settings);
  p.list->setObjectName(layout.listName);
  p.list->addItems(layout.items);
  // Has to follow addItems, because filling an empty combo box selects its first item. With -1
  // nothing appears chosen before a view has been loaded.
  p.list->setCurrentIndex(-1);
  sg->addWidget(p.ZG_UTECH_WORK, 0, 0, 1, 2);
  sg->addWidget(p.ZG_AUTO_RES, 1, 0, 1, 2);
  sg->addWidget(p.list, 2, 0);
  sg->addWidget(new QLabel(QString::fromUtf8(layout.listCaption), settings), 2, 1);
  p.controlLayout->addWidget(settings, 2, 0, 1, 3);
  // The operator's inputs stay disabled until applyFeedView enables them. The casts give the
  // braced list one common element type.
  for (QWidget* c : {static_cast<QWidget*>(p.BTN_DIST), static_cast<QWidget*>(p.BTN_MAN),
                     static_cast<QWidget*>(p.BTN_ZG_ON), static_cast<QWidget*>(p.BTN_ZG_OFF),
                     static_cast<QWidget*>(p.ZG_UTECH_WORK), static_cast<QWidget*>(p.ZG_AUTO_RES),
                     static_cast<QWidget*>(p.list)})
    c->setEnabled(false);
  p.root->addWidget(p.controlBox);
  p.Button1 = feedButton(w, "Button1", "Ok");
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  bottom->addWidget(p.Button1);
  p.root->addLayout(bottom);
  return p;
}

void applyFeedView(FeedWindowParts& p, const FeedView& v, QWidget* window) {
  for (std::size_t i = 0; i < 5; ++i) p.values[i]->setText(QString::fromStdString(v.values[i]));
  feedApplyLamp(p.SALARM, v.alarm);
  feedApplyLamp(p.SBELL, v.bell);
  feedApplyLamp(p.SU600V, v.overVoltage);
  feedApplyLamp(p.SUTECH, v.leak);
  feedApplyLamp(p.SBREAK, v.lineBreak);
  feedApplyLamp(p.TUNE_MODE, v.tune);
  p.ZG_IS_ON->setVisible(v.feedOnVisible);
  p.ZG_IS_ON->setText(QString::fromStdString(v.feedOnText));
  feedPaint(p.ZG_IS_ON, v.feedOnGreen ? FeedColour::Green : FeedColour::Maroon);
  // An absent value leaves the button as it was, whereas BTN_DIST and BTN_MAN below are set on
  // every call.
  if (v.zgOn) p.BTN_ZG_ON->setEnabled(*v.zgOn);
  if (v.zgOff) p.BTN_ZG_OFF->setEnabled(*v.zgOff);
  p.BTN_DIST->setEnabled(v.dist);
  p.BTN_MAN->setEnabled(v.man);
  p.IND_DIST->setEnabled(v.indDist);
  const FeedSettingsView& s = v.settings;
  // Without `load` the selection and ticks stay as they are, so a refresh does not overwrite what
  // the operator has just chosen.
  if (s.load) {
    // These calls raise currentIndexChanged and toggled when the value differs, but not activated
    // or clicked. A handler on the first two would therefore also run when settings are merely
    // loaded.
    p.list->setCurrentIndex(s.item);
    if (s.item < 0) p.list->setCurrentText(" ");
    p.ZG_AUTO_RES->setChecked(s.autoRestart);
    p.ZG_UTECH_WORK->setChecked(s.leakWork);
  }
  p.list->setEnabled(s.listEnabled);
  p.ZG_AUTO_RES->setEnabled(s.boxesEnabled);
  p.ZG_UTECH_WORK->setEnabled(s.boxesEnabled);
  window->setWindowTitle(QString::fromStdString(v.caption));
}

}  // namespace devices::feed
