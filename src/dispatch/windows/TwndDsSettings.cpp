/*
 * Edits the dispatcher-network settings in a tabbed dialog. The data sits in `m_model`, which the
 * Load methods fill from the profile files or from a node's parameter block. Each show turns the
 * model into a `DsSettingsView` and that into control values, so a load has to come before
 * `exec()`. "Применить" runs the same path backwards, then updates the engine globals and writes
 * the files. The call queues differ: their page edits `m_model.queues` directly, with no view
 * between. The free functions at the end keep one window per process and plug it into the routing
 * window's hooks.
 */
#include "dispatch/windows/TwndDsSettings.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dispatch/dispatch_windows.h"
#include "dispatch/engine/dsnet.h"
#include "dispatch/windows/TfrmDsQueue.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/ds_routing_checks.h"
#include "platform/qt_text.h"

namespace dispatch::windows {

using platform::u;

namespace {

constexpr int kDsSetValue = Qt::UserRole;  // a grid cell's list value, -1 none
constexpr const char* kDsTraceKeyNames[12] = {"call", "err",  "keep",   "ch",    "chstate", "ts",
                                              "dtmf", "tap", "tofile", "toerr", "dsnet",   "act"};
// The bit of each name in the table above, by position; the order is not plain counting, since
// "call" has bit 2 and "err" bit 1. With just these two checked the mask is (1 << 2) | (1 << 1) =
// 6. The highest bit, 12, still fits the 16-bit masks. Both tables must be changed together.
constexpr int kDsTraceKeyBits[12] = {2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

QSpinBox* dsSetSpin(QWidget* parent, const char* name, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(lo, hi);
  return s;
}
// A caption in column 0 of `row` and its up-down beside it.
QSpinBox* dsSetSpinRow(QGridLayout* grid, int row, const QString& caption, const char* name, int lo, int hi) {
  // The layout must already be installed on a widget: the label and the up-down take their parent
  // from it.
  QWidget* parent = grid->parentWidget();
  grid->addWidget(new QLabel(caption, parent), row, 0);
  QSpinBox* s = dsSetSpin(parent, name, lo, hi);
  grid->addWidget(s, row, 1);
  return s;
}
QCheckBox* dsSetCheck(QWidget* parent, const char* name, const QString& text) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}
QComboBox* dsSetList(QWidget* parent, const char* name, const QStringList& items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->addItems(items);
  return c;
}
// Used for lists whose index is what gets stored, so the index is the number less `from`: in
// `dsSetNumbers(1, 8)` the text "3" has index 2. With `from` above `to` the list is empty.
QStringList dsSetNumbers(int from, int to) {
  QStringList l;
  for (int i = from; i <= to; ++i) l << QString::number(i);
  return l;
}
// A cell that was never filled has no item and reads as empty text.
QString dsSetCell(const QTableWidget* t, int row, int col) {
  const QTableWidgetItem* it = t->item(row, col);
  return it ? it->text() : QString();
}
// The stored list index, not the text shown. A missing item and an item without the value both
// give -1, so a blank cell never passes for index 0.
int dsSetCellValue(const QTableWidget* t, int row, int col) {
  const QTableWidgetItem* it = t->item(row, col);
  return it && it->data(kDsSetValue).isValid() ? it->data(kDsSetValue).toInt() : -1;
}
// Puts a new item in place of the old one, which the table deletes, so a list value left from
// before goes too. A negative `value` is not stored, and `dsSetCellValue` then reads -1.
void dsSetCellPut(QTableWidget* t, int row, int col, const QString& text, int value = -1) {
  auto* it = new QTableWidgetItem(text);
  if (value >= 0) it->setData(kDsSetValue, value);
  t->setItem(row, col, it);
}
// Cell editing and selection are off: the callers handle `cellPressed` themselves and change cells
// by `dsSetCellPut`.
QTableWidget* dsSetGrid(QWidget* parent, const char* name, int rows, const QStringList& headers) {
  auto* g = new QTableWidget(rows, int(headers.size()), parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setHorizontalHeaderLabels(headers);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::NoSelection);
  g->verticalHeader()->hide();
  return g;
}
// A radio group of three buttons and its group list beside the third.
QGroupBox* dsSetRadio(QWidget* parent, const char* name, const QString& title, const QStringList& texts,
                      QButtonGroup*& group, QComboBox*& list, const char* listName) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(QString::fromLatin1(name));
  auto* l = new QGridLayout(box);
  // The buttons get their row as id, 0 to 2, which is the item number `showView` and
  // `viewOfControls` use. `group` and `list` are the caller's members, filled through the
  // references.
  group = new QButtonGroup(box);
  for (int i = 0; i < texts.size(); ++i) {
    auto* r = new QRadioButton(texts[i], box);
    r->setObjectName(QString::fromLatin1(name) + QString::number(i));
    group->addButton(r, i);
    l->addWidget(r, i, 0);
  }
  list = dsSetList(box, listName, dsSetNumbers(1, 8));
  l->addWidget(list, 2, 1);
  return box;
}

}  // namespace

TwndDsSettings::TwndDsSettings(engine::DsNet& engine, QWidget* parent) : QDialog(parent), m_engine(engine) {
  setObjectName(QStringLiteral("wndDsSettings"));
  setWindowTitle(QStringLiteral("Настройка диспетчерской связи"));
  // Both sources are replaceable functions. The constructor itself already calls them for
  // `DsSettingsCreate`, so a replacement assigned afterwards counts only from the next load.
  files = [this] { return m_engine.settingsFiles(); };
  deviceTable = [] { return DsDeviceTableCopy(); };
  auto* lay = new QVBoxLayout(this);
  pcPages = new QTabWidget(this);
  pcPages->setObjectName(QStringLiteral("pcPages"));
  lay->addWidget(pcPages);

  // "Общие"
  auto* general = new QWidget;
  {
    auto* g = new QGridLayout(general);
    udDigits = dsSetSpinRow(g, 0, QStringLiteral("Количество цифр в номере"), "udDigits", engine::kDsDigitsMin,
                            engine::kDsDigitsMax);
    auto* scan = new QGroupBox(QStringLiteral("Время ожидания ответа сканирования"), general);
    auto* sl = new QGridLayout(scan);
    cbUseKnet = dsSetCheck(scan, "cbUseKnet", QStringLiteral("Использовать настройки KNET"));
    sl->addWidget(cbUseKnet, 0, 0, 1, 2);
    udTout = dsSetSpinRow(sl, 1, QStringLiteral("Базовое время ожидания (мс)"), "udTout", 100, 10000);
    udToutInc = dsSetSpinRow(sl, 2, QStringLiteral("Дополнительное время ожидания (мс)"), "udToutInc", 100, 10000);
    udRetries = dsSetSpinRow(sl, 3, QStringLiteral("Количество повторов"), "udRetries", 1, 100);
    g->addWidget(scan, 1, 0, 1, 2);
    cbEasyTransfer = dsSetCheck(general, "cbEasyTransfer", QStringLiteral("Простой перевод вызовов"));
    g->addWidget(cbEasyTransfer, 2, 0, 1, 2);
    g->setRowStretch(3, 1);
    // With the KNET settings in use the base time cannot be edited; the additional time and the
    // retries stay open.
    connect(cbUseKnet, &QCheckBox::toggled, this, [this](bool on) { udTout->setEnabled(!on); });
  }
  pcPages->addTab(general, QStringLiteral("Общие"));

  // "Коды управления"
  auto* codes = new QWidget;
  {
    auto* g = new QGridLayout(codes);
    cbCodesEnabled = dsSetCheck(codes, "cbCodesEnabled", QStringLiteral("Включить"));
    g->addWidget(cbCodesEnabled, 0, 0);
    udCodePrefix = dsSetSpinRow(g, 1, QStringLiteral("Префикс кодов управления"), "udCodePrefix", 0, 9);
    udCodeLen = dsSetSpinRow(g, 2, QStringLiteral("Длина кодов управления"), "udCodeLen", 1, 11);
    auto* box = new QGroupBox(QStringLiteral("Коды управления"), codes);
    auto* bl = new QGridLayout(box);
    static constexpr const char* kCodeTexts[7] = {
        "Громкая связь всегда включена", "Выключать громкую связь при соединениии с абонентом",
        "Выключать громкую связь при соединениии с абонентом из группы",
        "Кратковременное отключение передатчиков РТ", "Групповой вызов", "Групповой вызов групп",
        "Групповой вызов - оповещение"};
    for (int i = 0; i < 7; ++i) {
      bl->addWidget(new QLabel(QString::fromUtf8(kCodeTexts[i]), box), i, 0);
      edCodes[std::size_t(i)] = new QLineEdit(box);
      edCodes[std::size_t(i)]->setObjectName(QStringLiteral("edCode%1").arg(i));
      edCodes[std::size_t(i)]->setAlignment(Qt::AlignRight);
      bl->addWidget(edCodes[std::size_t(i)], i, 2, Qt::AlignRight);
    }
    // Belongs to the third code only, the one that switches off for a subscriber "из группы", and
    // so stands in that row between caption and edit.
    cbGsOffGroup = dsSetList(box, "cbGsOffGroup", dsSetNumbers(1, 8));
    bl->addWidget(cbGsOffGroup, 2, 1);
    g->addWidget(box, 3, 0, 1, 2);
    auto* perm = new QGroupBox(QStringLiteral("Разрешено использовать коды управления из групп:"), codes);
    auto* pl = new QHBoxLayout(perm);
    for (int i = 0; i < 8; ++i) {
      cbPerm[std::size_t(i)] = dsSetCheck(perm, "", QString::number(i + 1));
      cbPerm[std::size_t(i)]->setObjectName(QStringLiteral("cbPerm%1").arg(i));
      pl->addWidget(cbPerm[std::size_t(i)]);
    }
    g->addWidget(perm, 4, 0, 1, 2);
    g->setRowStretch(5, 1);
    // Changing the length resizes the seven code edits at once and limits what they accept.
    connect(udCodeLen, &QSpinBox::valueChanged, this, [this](int len) { codeLayout(len); });
  }
  pcPages->addTab(codes, QStringLiteral("Коды управления"));

  // "Групповой вызов": the grid's inline editors lie over its cells.
  auto* multi = new QWidget;
  {
    auto* l = new QVBoxLayout(multi);
    sgMultiCall = dsSetGrid(multi, "sgMultiCall", kDsMultiCallRows, {"№", "Тип", "№ группы", ""});
    sgMultiCall->setColumnWidth(3, 24);
    l->addWidget(sgMultiCall);
    // The editors are children of the viewport, because `visualRect` gives cell positions in
    // viewport coordinates. One set of editors serves all rows, and `m_mcRow` tells which row they
    // write to.
    edMcNumber = new QLineEdit(sgMultiCall->viewport());
    edMcNumber->setObjectName(QStringLiteral("edMcNumber"));
    cbMcKind = dsSetList(sgMultiCall->viewport(), "cbMcKind",
                         {"Групповой вызов", "Голосовой вызов", "Оповещение", "Конференция"});
    cbMcGroup = dsSetList(sgMultiCall->viewport(), "cbMcGroup", dsSetNumbers(1, 15));
    btnMcDel = new QPushButton(QStringLiteral("X"), sgMultiCall->viewport());
    btnMcDel->setObjectName(QStringLiteral("btnMcDel"));
    // Each change of the text goes straight into the cell, so there is no separate commit step and
    // `viewOfControls` can read the grid alone. While `m_mcRow` is -1 the editor is being filled
    // and nothing is written.
    connect(edMcNumber, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (m_mcRow >= 0) dsSetCellPut(sgMultiCall, m_mcRow, 0, t);
    });
    // `activated` comes only from the user's choice, not from `setCurrentIndex`, so filling the
    // list never changes the cell. It also comes when the item already shown is picked, which lets
    // the first item be entered into an empty cell.
    connect(cbMcKind, &QComboBox::activated, this, [this](int i) {
      if (m_mcRow >= 0) dsSetCellPut(sgMultiCall, m_mcRow, 1, cbMcKind->itemText(i), i);
    });
    connect(cbMcGroup, &QComboBox::activated, this, [this](int i) {
      if (m_mcRow >= 0) dsSetCellPut(sgMultiCall, m_mcRow, 2, cbMcGroup->itemText(i), i);
    });
    // Empties the row but keeps it in the grid, which has a fixed number of rows. The cells are
    // put without a list value, so kind and group read back as -1.
    connect(btnMcDel, &QPushButton::clicked, this, [this] {
      if (m_mcRow < 0) return;
      for (int c = 0; c < 3; ++c) dsSetCellPut(sgMultiCall, m_mcRow, c, QString());
      hideGridEditors();
    });
    connect(sgMultiCall, &QTableWidget::cellPressed, this, &TwndDsSettings::sgMultiCallMouseDown);
  }
  pcPages->addTab(multi, QStringLiteral("Групповой вызов"));

  // "Быстрый набор"
  auto* quick = new QWidget;
  {
    auto* l = new QVBoxLayout(quick);
    sgQuickDial = dsSetGrid(quick, "sgQuickDial", kDsQuickDialRows, {"Быстрый номер", "Номер", ""});
    sgQuickDial->setColumnWidth(2, 24);
    l->addWidget(sgQuickDial);
    // Only the number has an editor; the quick number in column 0 is the row index and cannot be
    // changed.
    edQdNumber = new QLineEdit(sgQuickDial->viewport());
    edQdNumber->setObjectName(QStringLiteral("edQdNumber"));
    btnQdDel = new QPushButton(QStringLiteral("X"), sgQuickDial->viewport());
    btnQdDel->setObjectName(QStringLiteral("btnQdDel"));
    connect(edQdNumber, &QLineEdit::textChanged, this, [this](const QString& t) {
      if (m_qdRow >= 0) dsSetCellPut(sgQuickDial, m_qdRow, 1, t);
    });
    connect(btnQdDel, &QPushButton::clicked, this, [this] {
      if (m_qdRow < 0) return;
      dsSetCellPut(sgQuickDial, m_qdRow, 1, QString());
      hideGridEditors();
    });
    connect(sgQuickDial, &QTableWidget::cellPressed, this, &TwndDsSettings::sgQuickDialMouseDown);
  }
  pcPages->addTab(quick, QStringLiteral("Быстрый набор"));
  // Connected only here because the lambda needs the editors of both grid pages, which now exist.
  connect(udDigits, &QSpinBox::valueChanged, this, [this](int digits) {
    edMcNumber->setMaxLength(digits);
    edQdNumber->setMaxLength(digits);
  });
  // Number editors: a key that is no digit, backspace included, enters 0.
  const auto zeroRule = [](char c) { return c >= '0' && c <= '9' ? c : '0'; };
  // The event filter hides these editors when they lose the focus. The "X" buttons are left out of
  // it: pressing one may take the focus from the editor and hide it, while the button stays to
  // receive its click.
  for (QLineEdit* e : {edMcNumber, edQdNumber}) {
    new DsKeyRule(e, zeroRule);
    e->installEventFilter(this);
  }
  for (QWidget* w : {static_cast<QWidget*>(cbMcKind), static_cast<QWidget*>(cbMcGroup)}) w->installEventFilter(this);

  // "Трассировка"
  auto* trace = new QWidget;
  {
    auto* g = new QGridLayout(trace);
    auto* keys = new QGroupBox(QStringLiteral("Ключи"), trace);
    auto* kl = new QGridLayout(keys);
    cbKeysDefault = dsSetCheck(keys, "cbKeysDefault", QStringLiteral("По-умолчанию"));
    kl->addWidget(cbKeysDefault, 0, 0, 1, 2);
    for (int t = 0; t < 2; ++t) {
      // References pick the members for Trace1 or Trace2, so one loop builds both boxes.
      QGroupBox*& box = t == 0 ? gbTrace1 : gbTrace2;
      box = new QGroupBox(t == 0 ? QStringLiteral("Trace1") : QStringLiteral("Trace2"), keys);
      box->setObjectName(t == 0 ? QStringLiteral("gbTrace1") : QStringLiteral("gbTrace2"));
      auto* bl = new QGridLayout(box);
      auto& checks = t == 0 ? cbTrace1 : cbTrace2;
      for (int i = 0; i < 12; ++i) {
        checks[std::size_t(i)] = dsSetCheck(box, "", QString::fromLatin1(kDsTraceKeyNames[i]));
        checks[std::size_t(i)]->setObjectName(QStringLiteral("cbTrace%1_%2").arg(t + 1).arg(kDsTraceKeyNames[i]));
        // Two columns of six, filled downwards: key 7 ("tap") goes to row 1, column 1.
        bl->addWidget(checks[std::size_t(i)], i % 6, i / 6);
      }
      kl->addWidget(box, 1, t);
    }
    g->addWidget(keys, 0, 0, 1, 2);
    // Item 0 is the default and item n stands for n files, so the list index is stored as it is.
    // The default counts as one of the `kDsFileCountItems`, hence the - 1.
    QStringList counts{QStringLiteral("По-умолчанию")};
    counts << dsSetNumbers(1, kDsFileCountItems - 1);
    g->addWidget(new QLabel(QStringLiteral("Количество файлов trace1:"), trace), 1, 0);
    cbTrace1Files = dsSetList(trace, "cbTrace1Files", counts);
    g->addWidget(cbTrace1Files, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Количество файлов trace2:"), trace), 2, 0);
    cbTrace2Files = dsSetList(trace, "cbTrace2Files", counts);
    g->addWidget(cbTrace2Files, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Количество файлов error:"), trace), 3, 0);
    cbErrFiles = dsSetList(trace, "cbErrFiles", counts);
    g->addWidget(cbErrFiles, 3, 1);
    cbLockLocal = dsSetCheck(trace, "cbLockLocal", QStringLiteral("Блокировать локальные настройки"));
    g->addWidget(cbLockLocal, 4, 0, 1, 2);
    cbFlagsDefault = dsSetCheck(trace, "cbFlagsDefault", QStringLiteral("По-умолчанию"));
    g->addWidget(cbFlagsDefault, 5, 0, 1, 2);
    pnlFlags = new QWidget(trace);
    pnlFlags->setObjectName(QStringLiteral("pnlFlags"));
    auto* fl = new QHBoxLayout(pnlFlags);
    cbSanity = dsSetCheck(pnlFlags, "cbSanity", QStringLiteral("Sanity check"));
    cbErrHandler = dsSetCheck(pnlFlags, "cbErrHandler", QStringLiteral("Error handler"));
    fl->addWidget(cbSanity);
    fl->addWidget(cbErrHandler);
    g->addWidget(pnlFlags, 6, 0, 1, 2);
    g->setRowStretch(7, 1);
    connect(cbKeysDefault, &QCheckBox::toggled, this, [this](bool on) {
      gbTrace1->setVisible(!on);
      gbTrace2->setVisible(!on);
    });
    connect(cbFlagsDefault, &QCheckBox::toggled, this, [this](bool on) { pnlFlags->setVisible(!on); });
    cbKeysDefault->setChecked(true);
    cbFlagsDefault->setChecked(true);
    gbTrace1->hide();
    gbTrace2->hide();
    pnlFlags->hide();
  }
  pcPages->addTab(trace, QStringLiteral("Трассировка"));

  // "Радиотракт"
  auto* radio = new QWidget;
  {
    auto* l = new QVBoxLayout(radio);
    l->addWidget(dsSetRadio(radio, "rgRtMode", QStringLiteral("Радиотракт в громкой связи"),
                            {QStringLiteral("Всегда включен"), QStringLiteral("Выключать при соединениии с абонентом"),
                             QStringLiteral("Выключать при соединениии с абонентом из группы")},
                            rgRtMode, cbRtGroup, "cbRtGroup"));
    auto* hold = new QHBoxLayout;
    hold->addWidget(new QLabel(QStringLiteral("Удержание несущей, сек:"), radio));
    edKeepCarrier = new QLineEdit(radio);
    edKeepCarrier->setObjectName(QStringLiteral("edKeepCarrier"));
    new DsKeyRule(edKeepCarrier, zeroRule);
    hold->addWidget(edKeepCarrier);
    l->addLayout(hold);
    l->addWidget(dsSetRadio(radio, "rgSubsRtMode", QStringLiteral("Абонент в громкой связи"),
                            {QStringLiteral("Всегда включен"), QStringLiteral("Не включать "),
                             QStringLiteral("Не включать для абонента из группы")},
                            rgSubsRtMode, cbSubsGroup, "cbSubsGroup"));
    l->addStretch(1);
  }
  pcPages->addTab(radio, QStringLiteral("Радиотракт"));

  // "Очереди"
  auto* queues = new QWidget;
  {
    auto* l = new QHBoxLayout(queues);
    sgQueues = dsSetGrid(queues, "sgQueues", 1, {"Номер", ""});
    sgQueues->setColumnWidth(1, 24);
    sgQueues->setMaximumWidth(160);
    l->addWidget(sgQueues);
    // Lies over column 1 of the pressed queue's row; `sgQueuesMouseDown` moves and shows it.
    btnQueueDel = new QPushButton(QStringLiteral("X"), sgQueues->viewport());
    btnQueueDel->setObjectName(QStringLiteral("btnQueueDel"));
    btnQueueDel->hide();
    fQueue = new TfrmDsQueue(queues);
    l->addWidget(fQueue, 1);
    connect(sgQueues, &QTableWidget::cellPressed, this, [this](int row, int) { sgQueuesMouseDown(row); });
    // Pressing the header leaves the queue: the "X" and the frame go away.
    connect(sgQueues->horizontalHeader(), &QHeaderView::sectionPressed, this, [this] {
      btnQueueDel->hide();
      ShowQueueInFrame(-1);
    });
    connect(fQueue->btnSet, &QPushButton::clicked, this, &TwndDsSettings::queueFrameSet);
    // Shows the stored record again and so drops whatever was typed in the frame since the last
    // "set".
    connect(fQueue->btnReset, &QPushButton::clicked, this, [this] { ShowQueueInFrame(m_selectedQueue); });
    connect(btnQueueDel, &QPushButton::clicked, this, &TwndDsSettings::queueDelete);
  }
  pcPages->addTab(queues, QStringLiteral("Очереди"));
  // An editor left open on a grid would otherwise still be there on return to its page.
  connect(pcPages, &QTabWidget::currentChanged, this, [this] { hideGridEditors(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnApply = new QPushButton(QStringLiteral("Применить"), this);
  btnApply->setObjectName(QStringLiteral("btnApply"));
  buttons->addWidget(btnClose);
  buttons->addWidget(btnApply);
  lay->addLayout(buttons);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnApply, &QPushButton::clicked, this, &TwndDsSettings::btnApplyClick);

  pcPages->setCurrentIndex(1);
  // Child widgets that are not hidden explicitly appear together with their parent, so the inline
  // editors and the queue frame are put away before the first show.
  hideGridEditors();
  ShowQueueInFrame(-1);
  const auto table = deviceTable();
  engine::DsSettingsCreate(m_model, files(), table);
  // Every page's tab shows at once: the window is as wide as the tab row.
  pcPages->tabBar()->setUsesScrollButtons(false);
  pcPages->tabBar()->setElideMode(Qt::ElideNone);
  resize(std::max(640, minimumSizeHint().width()), std::max(520, minimumSizeHint().height()));
}

TwndDsSettings::~TwndDsSettings() = default;

// Every show refills the controls from `m_model`, which drops entries left in the controls by an
// earlier, cancelled session.
void TwndDsSettings::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

bool TwndDsSettings::eventFilter(QObject* watched, QEvent* e) {
  // An inline editor hides itself when it loses the focus (not for its own list popping up).
  if (e->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
    if (auto* w = qobject_cast<QWidget*>(watched)) w->hide();
  // The event is only observed: the editor still gets its own focus handling.
  return QDialog::eventFilter(watched, e);
}

// Reads the whole profile into the model, trace keys and group calls included, without touching
// the controls; `FormShow` moves the result into them.
void TwndDsSettings::DsSettingsLoadForShow() {
  const auto f = files();
  engine::DsSettingsLoad(m_model, f, deviceTable());
  engine::DsSettingsLoadTrace(m_model, f);
  engine::DsSettingsLoadMultiCalls(m_model, f);
}

// Takes the profile as the base and lays the node's values over it. The parameter block and the
// queues are the engine's last read ones, not part of `node`, so the engine must have read this
// very node just before.
void TwndDsSettings::DsSettingsLoadFromNode(const engine::DsNode& node) {
  const auto f = files();
  engine::DsSettingsLoad(m_model, f, deviceTable());
  // A node without call queues keeps the profile's: another node's last read would be stored for this one.
  const bool queues = node.dsVersion() >= kDsQueuesVersion;
  dsSettingsFromNode(m_model, m_engine.dsnet_param_block(), queues ? &m_engine.dsnet_queue_configs() : nullptr,
                     node.routes);
}

// Fits all code edits to `len` digits. The limit applies to text set by the program as well, so
// `showView` has to call this before it fills in the codes.
void TwndDsSettings::codeLayout(int len) {
  const DsCodeGeometry geo = dsCodeGeometry(len);
  for (QLineEdit* e : edCodes) {
    e->setMaxLength(len);
    e->setFixedWidth(geo.width + 8);  // the digits and the frame of the edit; right-aligned in its column
  }
}

// Writes the view into the controls. The dependent states (enabled, visible, lengths) are set
// explicitly besides, because `toggled` and `valueChanged` are sent only when a value really
// changes: a box that already has the wanted state would not run its handler.
void TwndDsSettings::showView(const DsSettingsView& v) {
  udDigits->setValue(dsSettingsNumber(v.numDigits, 5));
  udRetries->setValue(dsSettingsNumber(v.retries, 5));
  udTout->setValue(dsSettingsNumber(v.scanTout, 1500));
  udToutInc->setValue(dsSettingsNumber(v.scanToutInc, 1000));
  cbUseKnet->setChecked(v.useKnet);
  udTout->setEnabled(!v.useKnet);
  cbEasyTransfer->setChecked(v.easyTransfer);

  cbCodesEnabled->setChecked(v.codesEnabled);
  udCodePrefix->setValue(v.codePrefix);
  udCodeLen->setValue(v.codeLen);
  // Needed even though the up-down has a handler: if it already stood at this length no signal
  // came. It also precedes the texts, since `setText` cuts a code to the current maximum length.
  codeLayout(v.codeLen);
  // Bit i allows group i + 1: a mask of 5 (binary 101) checks groups 1 and 3.
  for (int i = 0; i < 8; ++i) cbPerm[std::size_t(i)]->setChecked((v.permMask >> i) & 1);
  for (std::size_t i = 0; i < edCodes.size(); ++i) edCodes[i]->setText(u(v.codes[i]));
  cbGsOffGroup->setCurrentIndex(v.gsOffGroup);

  for (int r = 0; r < kDsMultiCallRows; ++r) {
    const DsMultiCallRow& m = v.multicalls[std::size_t(r)];
    dsSetCellPut(sgMultiCall, r, 0, u(m.number));
    // Kind and group are list indexes, -1 for none, which gives an empty cell without a value.
    // Groups are shown one higher: index 2 appears as "3" and is still stored as 2.
    dsSetCellPut(sgMultiCall, r, 1, m.kind >= 0 ? cbMcKind->itemText(m.kind) : QString(), m.kind);
    dsSetCellPut(sgMultiCall, r, 2, m.group >= 0 ? QString::number(m.group + 1) : QString(), m.group);
  }
  for (int r = 0; r < kDsQuickDialRows; ++r) {
    dsSetCellPut(sgQuickDial, r, 0, QString::number(r));
    dsSetCellPut(sgQuickDial, r, 1, u(v.quickDial[std::size_t(r)]));
  }
  // The editors follow the number length here too, in case the up-down did not change and sent
  // nothing.
  edMcNumber->setMaxLength(dsSettingsNumber(v.numDigits, 5));
  edQdNumber->setMaxLength(dsSettingsNumber(v.numDigits, 5));

  cbKeysDefault->setChecked(v.keysDefault);
  gbTrace1->setVisible(!v.keysDefault);
  gbTrace2->setVisible(!v.keysDefault);
  for (int i = 0; i < 12; ++i) {
    // The check box's place and its bit differ, so the shift goes through `kDsTraceKeyBits`;
    // `viewOfControls` must use the same table.
    cbTrace1[std::size_t(i)]->setChecked((v.trace1Keys >> kDsTraceKeyBits[i]) & 1);
    cbTrace2[std::size_t(i)]->setChecked((v.trace2Keys >> kDsTraceKeyBits[i]) & 1);
  }
  cbTrace1Files->setCurrentIndex(v.trace1Files);
  cbTrace2Files->setCurrentIndex(v.trace2Files);
  cbErrFiles->setCurrentIndex(v.errFiles);
  cbFlagsDefault->setChecked(v.flagsDefault);
  pnlFlags->setVisible(!v.flagsDefault);
  cbSanity->setChecked(v.sanity);
  cbErrHandler->setChecked(v.errHandler);
  cbLockLocal->setChecked(v.lockLocal);

  // The item has to be 0, 1 or 2: for another id the group returns no button. The group list is
  // set only for item 2, the one that uses it; otherwise it keeps its earlier selection.
  rgRtMode->button(v.rtItem)->setChecked(true);
  if (v.rtItem == 2) cbRtGroup->setCurrentIndex(v.rtGroup);
  edKeepCarrier->setText(u(v.keepCarrier));
  rgSubsRtMode->button(v.subsItem)->setChecked(true);
  if (v.subsItem == 2) cbSubsGroup->setCurrentIndex(v.subsGroup);
}

// The reverse of `showView`: collects every page into a view and changes neither the model nor the
// controls. The grids are read from their cells, which are up to date even while an inline editor
// is open.
DsSettingsView TwndDsSettings::viewOfControls() const {
  DsSettingsView v;
  v.numDigits = udDigits->cleanText().toStdString();
  v.retries = udRetries->cleanText().toStdString();
  v.scanTout = udTout->cleanText().toStdString();
  v.scanToutInc = udToutInc->cleanText().toStdString();
  v.useKnet = cbUseKnet->isChecked();
  v.easyTransfer = cbEasyTransfer->isChecked();
  v.codesEnabled = cbCodesEnabled->isChecked();
  v.codePrefix = udCodePrefix->value();
  v.codeLen = udCodeLen->value();
  for (int i = 0; i < 8; ++i)
    if (cbPerm[std::size_t(i)]->isChecked()) v.permMask = std::uint8_t(v.permMask | (1u << i));
  for (std::size_t i = 0; i < edCodes.size(); ++i) v.codes[i] = edCodes[i]->text().toStdString();
  v.gsOffGroup = cbGsOffGroup->currentIndex();
  for (int r = 0; r < kDsMultiCallRows; ++r) {
    DsMultiCallRow& m = v.multicalls[std::size_t(r)];
    // The number is taken as text, but kind and group from the value stored with the cell; a row
    // cleared by "X" gives an empty number and -1 twice.
    m.number = dsSetCell(sgMultiCall, r, 0).toStdString();
    m.kind = dsSetCellValue(sgMultiCall, r, 1);
    m.group = dsSetCellValue(sgMultiCall, r, 2);
  }
  for (int r = 0; r < kDsQuickDialRows; ++r) v.quickDial[std::size_t(r)] = dsSetCell(sgQuickDial, r, 1).toStdString();
  v.keysDefault = cbKeysDefault->isChecked();
  for (int i = 0; i < 12; ++i) {
    // The inverse of the shift in `showView`: "err" alone, bit 1, gives the mask 2.
    if (cbTrace1[std::size_t(i)]->isChecked()) v.trace1Keys = std::uint16_t(v.trace1Keys | (1u << kDsTraceKeyBits[i]));
    if (cbTrace2[std::size_t(i)]->isChecked()) v.trace2Keys = std::uint16_t(v.trace2Keys | (1u << kDsTraceKeyBits[i]));
  }
  v.trace1Files = cbTrace1Files->currentIndex();
  v.trace2Files = cbTrace2Files->currentIndex();
  v.errFiles = cbErrFiles->currentIndex();
  v.flagsDefault = cbFlagsDefault->isChecked();
  v.sanity = cbSanity->isChecked();
  v.errHandler = cbErrHandler->isChecked();
  v.lockLocal = cbLockLocal->isChecked();
  v.rtItem = rgRtMode->checkedId();
  v.rtGroup = cbRtGroup->currentIndex();
  v.keepCarrier = edKeepCarrier->text().toStdString();
  v.subsItem = rgSubsRtMode->checkedId();
  v.subsGroup = cbSubsGroup->currentIndex();
  return v;
}

// The scan values are taken from the running engine's globals and handed over next to the model.
// The queue page is filled separately, as the queues do not pass through the view.
void TwndDsSettings::FormShow() {
  engine::DsGlobals& g = engine::dsGlobals();
  DsScanGlobals sg;
  sg.retries = g.retries;
  sg.tout_ms = g.scan_tout_ms;
  sg.tout_inc_ms = g.scan_tout_inc_ms;
  sg.use_knet = g.use_knet_tout;
  hideGridEditors();
  showView(dsSettingsViewShow(m_model, sg));
  queueGridRenew();
  ShowQueueInFrame(-1);
}

// The controls go into the model first, because the three saves write the model. The globals are
// set in between, so the running program uses the new number length and scan times without a
// restart. Queue changes are in the model already and are saved along with the rest.
void TwndDsSettings::btnApplyClick() {
  const DsScanGlobals sg = dsSettingsViewApply(viewOfControls(), m_model);
  engine::DsGlobals& g = engine::dsGlobals();
  engine::setDsNumDigits(sg.digits);
  g.retries = sg.retries;
  g.use_knet_tout = sg.use_knet;
  g.scan_tout_ms = sg.tout_ms;
  g.scan_tout_inc_ms = sg.tout_inc_ms;
  const auto f = files();
  engine::DsSettingsSaveMultiCalls(m_model, f);
  engine::DsSettingsSave(m_model, f);
  engine::DsSettingsSaveTrace(m_model, f);
  accept();
}

void TwndDsSettings::hideGridEditors() {
  for (QWidget* w : {static_cast<QWidget*>(edMcNumber), static_cast<QWidget*>(cbMcKind),
                     static_cast<QWidget*>(cbMcGroup), static_cast<QWidget*>(btnMcDel),
                     static_cast<QWidget*>(edQdNumber), static_cast<QWidget*>(btnQdDel)})
    w->hide();
}

// Lays `control` over a cell and raises it above its siblings. An edit or a list covers the grid
// lines too, one pixel more on each side; for a button the second `adjust` takes that back, so a
// 24-pixel cell gives a 26-pixel editor but a 24-pixel button. The row must be in view for the
// rectangle to be useful.
void TwndDsSettings::PlaceGridEditor(QWidget* control, QTableWidget* grid, int col, int row) {
  QRect r = grid->visualRect(grid->model()->index(row, col));
  r.adjust(-1, -1, 1, 1);
  if (qobject_cast<QPushButton*>(control)) r.adjust(1, 1, -1, -1);
  control->setGeometry(r);
  control->show();
  control->raise();
  if (auto* list = qobject_cast<QComboBox*>(control)) {
    list->setFocus();
    // A list is put to its first item here, so a caller that wants the cell's value must select it
    // after this call.
    list->setCurrentIndex(0);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setFocus();
    edit->selectAll();
  }
}

// Opens the editor that fits the pressed column and the "X" of the row. A press in column 3 or on
// a cell without an editor still brings the "X". The row counts as current only at the end: if row
// 2 were still current while row 4's number is loaded, `textChanged` would write that number into
// row 2.
void TwndDsSettings::sgMultiCallMouseDown(int row, int col) {
  if (row < 0 || row >= kDsMultiCallRows) return;
  hideGridEditors();
  m_mcRow = -1;  // the editors are filled before they write into the row
  if (col == 0) {
    edMcNumber->setText(dsSetCell(sgMultiCall, row, 0));
    PlaceGridEditor(edMcNumber, sgMultiCall, 0, row);
  } else if (col == 1 || col == 2) {
    QComboBox* list = col == 1 ? cbMcKind : cbMcGroup;
    PlaceGridEditor(list, sgMultiCall, col, row);
    // An empty cell has the value -1 and the list then shows its first item; the cell itself stays
    // empty until the user picks something.
    list->setCurrentIndex(std::max(dsSetCellValue(sgMultiCall, row, col), 0));
  }
  PlaceGridEditor(btnMcDel, sgMultiCall, 3, row);
  m_mcRow = row;
}

void TwndDsSettings::sgQuickDialMouseDown(int row, int col) {
  if (row < 0 || row >= kDsQuickDialRows) return;
  hideGridEditors();
  // As in the group-call grid, no row is current while the editor takes the new text, or the old
  // row would receive it.
  m_qdRow = -1;
  if (col == 1) {
    edQdNumber->setText(dsSetCell(sgQuickDial, row, 1));
    PlaceGridEditor(edQdNumber, sgQuickDial, 1, row);
  }
  PlaceGridEditor(btnQdDel, sgQuickDial, 2, row);
  m_qdRow = row;
}

// Rebuilds the list from the model and drops the current cell. `m_selectedQueue` is left alone, so
// `queueFrameSet` can go on with the same queue after the rebuild.
void TwndDsSettings::queueGridRenew() {
  const auto& q = m_model.queues;
  sgQueues->clearContents();
  sgQueues->setRowCount(int(q.size()) + 1);  // an empty row after the queues adds one
  for (std::size_t i = 0; i < q.size(); ++i) dsSetCellPut(sgQueues, int(i), 0, u(engine::ds_bcd_to_number(q[i].number)));
  sgQueues->setCurrentCell(-1, -1);
  btnQueueDel->hide();
}

// With three queues, rows 0 to 2 show their queue and an "X", while row 3, the empty one, has
// nothing to delete and opens a new record.
void TwndDsSettings::sgQueuesMouseDown(int row) {
  btnQueueDel->hide();
  if (row < 0) return;
  m_selectedQueue = row;
  if (std::size_t(row) < m_model.queues.size()) {
    QRect r = sgQueues->visualRect(sgQueues->model()->index(row, 1));
    btnQueueDel->setGeometry(r);
    btnQueueDel->show();
    btnQueueDel->raise();
  }
  ShowQueueInFrame(row);
}

// A negative index means no queue: the frame is reset, disabled and hidden. An index past the end
// shows a fresh record, which enters the model only through `queueFrameSet`.
void TwndDsSettings::ShowQueueInFrame(int index) {
  const auto& q = m_model.queues;
  if (index < 0) {
    fQueue->DsQueueFrameShow(dsQueueNew());
    fQueue->DsQueueFrameClear();
    fQueue->setEnabled(false);
    fQueue->hide();
    return;
  }
  fQueue->DsQueueFrameShow(std::size_t(index) < q.size() ? q[std::size_t(index)] : dsQueueNew());
  fQueue->setEnabled(true);
  fQueue->show();
}

// Replaces the selected queue or appends a new one. With three queues and the empty row 3
// selected, the record becomes queue 3; the selection now points at it, so a second press
// overwrites it instead of adding another. An index still past the end after appending is moved to
// the last queue.
void TwndDsSettings::queueFrameSet() {
  if (m_selectedQueue < 0) return;
  const engine::ds_queue_config_t rec = fQueue->DsQueueFrameRead();
  auto& q = m_model.queues;
  if (std::size_t(m_selectedQueue) < q.size())
    q[std::size_t(m_selectedQueue)] = rec;
  else
    q.push_back(rec);
  queueGridRenew();
  if (std::size_t(m_selectedQueue) >= q.size()) m_selectedQueue = int(q.size()) - 1;
}

// Removes the queue from the model; the files change only with "Применить". Hiding the frame
// matters, because `m_selectedQueue` now points at the queue that moved up, and a "set" from the
// old contents would overwrite it.
void TwndDsSettings::queueDelete() {
  auto& q = m_model.queues;
  if (m_selectedQueue >= 0 && std::size_t(m_selectedQueue) < q.size()) {
    q.erase(q.begin() + m_selectedQueue);
    queueGridRenew();
    ShowQueueInFrame(-1);
  }
}

// One window is kept and reused while the engine stays the same. It holds its engine by reference,
// which cannot be rebound, so another engine means a new window; deleting the old one clears the
// `QPointer`, and the next line makes the replacement. References returned earlier for the other
// engine are then dead.
TwndDsSettings& dsSettingsWindow(engine::DsNet& engine) {
  static QPointer<TwndDsSettings> w;
  if (w && &w->dsEngine() != &engine) delete w.data();
  if (!w) w = new TwndDsSettings(engine);
  return *w;
}

namespace {

// The window over the engine of the routing window that asks (with its device table), else the program's.
TwndDsSettings& dsSettingsWindowFor(QWidget* owner) {
  // A null owner or one of another class gives null here, and the program's engine is used.
  auto* routing = qobject_cast<TwndDsRouting*>(owner);
  TwndDsSettings& w = dsSettingsWindow(routing ? routing->dsEngine() : engine::dsnet());
  // Set on every call, since the shared window may still carry the table source of the previous
  // owner.
  if (routing)
    w.deviceTable = routing->deviceTable;
  else
    w.deviceTable = [] { return DsDeviceTableCopy(); };
  return w;
}

}  // namespace

// Modal; returns the dialog code, `Accepted` after "Применить". The model is loaded first because
// the show event inside `exec()` fills the controls from it.
int ShowDsSettings(QWidget* owner) {
  TwndDsSettings& w = dsSettingsWindowFor(owner);
  w.DsSettingsLoadForShow();
  return w.exec();
}

// Without a selected node nothing is loaded or shown, and the result is the same as for a closed
// dialog.
int ShowDsSettingsFromNode(QWidget* owner) {
  const engine::DsNode* node = DsSelectedNode();
  if (!node) return QDialog::Rejected;
  TwndDsSettings& w = dsSettingsWindowFor(owner);
  w.DsSettingsLoadFromNode(*node);
  return w.exec();
}

// Fills only hooks that are still unset, so one installed earlier stays in force and calling this
// again changes nothing. The dialog result is not passed on.
void InstallDsSettingsHooks() {
  auto& hooks = dsRoutingHooks();
  if (!hooks.showSettings) hooks.showSettings = [](QWidget* owner) { ShowDsSettings(owner); };
  if (!hooks.showSettingsFromNode) hooks.showSettingsFromNode = [](QWidget* owner) { ShowDsSettingsFromNode(owner); };
}

}  // namespace dispatch::windows
