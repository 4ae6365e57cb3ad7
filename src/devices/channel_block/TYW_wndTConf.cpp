// The channel block's conference editor.
#include "devices/channel_block/TYW_wndTConf.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/IniFile.h"
#include "devices/channel_block/TYW_wndConfig.h"
#include "devices/channel_block/yw_cell_painter.h"
#include "devices/channel_block/yw_conference.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"

namespace devices::yw {

namespace {
// Edits one conference directly in the configuration editor's mapper; the window itself keeps the
// conference number, the chosen slot and that slot's five source addresses. openFor sets the
// number and shows the window, FormShow resets the view, a left click loads a member through
// memberClick, and the tick boxes write back through Apply. Drops, removal and the summing switch
// change the mapper and then hand the ports from takeChangedPorts to the editor for redrawing. A
// number above 255 stands for no conference, and the editing methods refuse it.
constexpr const char* kTConfSection = "YW-61";

// The member row: drop target for grid cells, left and right clicks on a slot.
class MemberGrid : public QTableWidget {
 public:
  // Mouse and drag events of an item view arrive through its viewport, so that has to accept drops
  // too.
  explicit MemberGrid(TYW_wndTConf& owner) : QTableWidget(1, 5, &owner), m_owner(owner) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
  }

 protected:
  // The base handler is not called, so the table adds no press handling of its own. Any button but
  // the right one counts as a left click.
  void mousePressEvent(QMouseEvent* e) override {
    const QModelIndex i = indexAt(e->position().toPoint());
    if (i.isValid()) m_owner.memberClick(i.column(), e->button() == Qt::RightButton, e->globalPosition().toPoint());
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasFormat(kYwCellMime)) e->acceptProposedAction();
  }
  // Moves are refused outside a slot, so the cursor shows there that a drop is not possible.
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->mimeData()->hasFormat(kYwCellMime) && indexAt(e->position().toPoint()).isValid()) e->acceptProposedAction();
    else e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    const QModelIndex i = indexAt(e->position().toPoint());
    const QByteArray d = e->mimeData()->data(kYwCellMime);
    // The payload is exactly one byte, the cell's address; any other length is dropped without a
    // change.
    if (!i.isValid() || d.size() != 1) return;
    if (m_owner.dropOnMember(std::uint8_t(d[0]), i.column())) e->acceptProposedAction();
  }

 private:
  TYW_wndTConf& m_owner;
};

void squareCells(QTableWidget* t, int size) {
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  t->verticalHeader()->hide();
  t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int c = 0; c < t->columnCount(); ++c) t->setColumnWidth(c, size);
  t->setRowHeight(0, size);
}
}  // namespace

TYW_wndTConf::TYW_wndTConf(TYW_wndConfig& editor) : QWidget(nullptr, Qt::Window), m_editor(editor) {
  setObjectName("YW_wndTConf");
  setWindowTitle(QStringLiteral("Конференц-канал"));
  m_sources.fill(kYwNoSource);
  auto* l = new QVBoxLayout(this);
  sgChan = new MemberGrid(*this);
  sgChan->setObjectName("sgChan");
  sgChan->setHorizontalHeaderLabels({"1", "2", "3", "4", "5"});
  squareCells(sgChan, 48);
  sgChan->setFixedSize(5 * 48 + 8, 48 + sgChan->horizontalHeader()->sizeHint().height() + 4);
  m_memberFaces = new YwCellDelegate(
      [this](const QModelIndex& i) {
        // The index is masked to 0..255 because the grid may be painted while the number is
        // 0x8000. Entry 0 is then referenced, but the test below leaves its members undrawn. In
        // the mask, bit k marks slot k as taken: 00101 in binary means slots 1 and 3 as the user
        // counts them.
        const auto& c = m_editor.mapper().conferences()[m_number & 0xFF];
        const bool used = m_number < 256 && (c.mask >> i.column() & 1);
        return YwConferenceCellFace(m_editor.mapper(), used ? std::optional(c.members[std::size_t(i.column())]) : std::nullopt, 16, 18);
      },
      this);
  sgChan->setItemDelegate(m_memberFaces);
  l->addWidget(sgChan);
  lblSrc = new QLabel(QStringLiteral("Источники данных"), this);
  lblSrc->setObjectName("lblSrc");
  l->addWidget(lblSrc);
  sgSrc = new QTableWidget(1, 5, this);
  sgSrc->setObjectName("sgSrc");
  sgSrc->horizontalHeader()->hide();
  squareCells(sgSrc, 48);
  sgSrc->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgSrc->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgSrc->setFixedSize(5 * 48 + 8, 48 + 4);
  sgSrc->setItemDelegate(new YwCellDelegate(
      [this](const QModelIndex& i) {
        // Sources are held in 16 bits so that kYwNoSource fits beside the byte addresses; the cast
        // to a byte comes after that value is ruled out.
        const std::uint16_t a = m_sources[std::size_t(i.column())];
        return YwConferenceCellFace(m_editor.mapper(), a == kYwNoSource ? std::nullopt : std::optional(std::uint8_t(a)), 15, 15, false);
      },
      sgSrc));
  l->addWidget(sgSrc);
  auto* boxes = new QHBoxLayout;
  for (int j = 0; j < 5; ++j) {
    auto* c = new QCheckBox(this);
    c->setObjectName(QStringLiteral("chk%1").arg(j + 1));
    c->setFixedWidth(48);
    c->hide();
    // The clicked signal comes from the user and not from setChecked, so loading a member does not
    // write it straight back.
    connect(c, &QCheckBox::clicked, this, &TYW_wndTConf::Apply);
    chk[std::size_t(j)] = c;
    boxes->addWidget(c);
  }
  boxes->addStretch();
  l->addLayout(boxes);
  lblSUV = new QLabel(QStringLiteral("Настройка СУВ"), this);
  lblSUV->setObjectName("lblSUV");
  l->addWidget(lblSUV);
  auto box = [&](const char* name, const QString& text) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    l->addWidget(c);
    return c;
  };
  chkSUVa = box("chkSUVa", QStringLiteral("Инвертировать СУВ \"a\""));
  chkSUVb = box("chkSUVb", QStringLiteral("Инвертировать СУВ \"b\""));
  chkSUM = box("chkSUM", QStringLiteral("СУВ \"a\" управляет суммированием"));
  for (auto* c : {chkSUVa, chkSUVb, chkSUM}) connect(c, &QCheckBox::clicked, this, &TYW_wndTConf::Apply);
  chkDSum = box("chkDSum", QStringLiteral("Включить цифровое суммирование"));
  connect(chkDSum, &QCheckBox::clicked, this, &TYW_wndTConf::chkDSumClick);
  pmTConf = new QMenu(this);
  pmTConf->setObjectName("pmTConf");
  mniDelChan = pmTConf->addAction(QStringLiteral("Отключить от конференции"), this, &TYW_wndTConf::mniDelChanClick);
  mniDelChan->setObjectName("mniDelChan");
}

void TYW_wndTConf::openFor(std::uint16_t number) {
  // A window already on screen gets no new show event from show(), and FormShow would not run for
  // the new number. Closing first also saves the position that FormShow then restores.
  if (isVisible()) close();
  m_number = number;
  setProperty("Tag", int(number));
  show();
  raise();
}

void TYW_wndTConf::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous show events come from the window system, for instance after minimising; resetting
  // the view then would lose the chosen member.
  if (!e->spontaneous()) FormShow();
}

void TYW_wndTConf::FormShow() {
  const common::IniFile ini(platform::settingsFilePath());
  move(ini.readInteger(kTConfSection, "TConf_Left", 100), ini.readInteger(kTConfSection, "TConf_Top", 100));
  m_filling = true;
  // Bit 15 means no conference was free. m_filling is cleared before this exit, since Apply and
  // chkDSumClick do nothing while it is set.
  if (m_number & 0x8000) {
    m_filling = false;
    ywBoxes().tell(this, QStringLiteral("Нет свободных конференц-каналов"), QString(), YwIcon::Information);
    close();
    return;
  }
  // The chosen slot is kept twice, here for the logic and in the delegate for painting, and the
  // two must change together. -1 means none.
  m_selected = -1;
  m_memberFaces->selectedColumn = -1;
  chkDSum->setChecked(m_editor.mapper().digitalSum(m_number));
  setWindowTitle(QStringLiteral("Конференц-канал %1").arg(m_number + 1));
  clearSources();
  lblSrc->setText(QStringLiteral("Источники данных"));
  lblSUV->setText(QStringLiteral("Настройка СУВ"));
  sgChan->viewport()->update();
  m_filling = false;
}

void TYW_wndTConf::clearSources() {
  m_sources.fill(kYwNoSource);
  for (auto* c : chk) c->hide();
  sgSrc->viewport()->update();
}

// If the chosen member has left the conference, its sources are cleared; otherwise memberClick
// loads them again, so the boxes show what the mapper holds now.
void TYW_wndTConf::YwRefresh() {
  if (m_number > 255) return;
  chkDSum->setChecked(m_editor.mapper().digitalSum(m_number));
  if (m_selected >= 0 && !(m_editor.mapper().conferences()[m_number].mask >> m_selected & 1)) {
    m_selected = -1;
    m_memberFaces->selectedColumn = -1;
    clearSources();
  } else if (m_selected >= 0) {
    memberClick(m_selected, false);
  }
  sgChan->viewport()->update();
}

void TYW_wndTConf::memberClick(int k, bool right, const QPoint& at) {
  if (m_number > 255 || k < 0 || k > 4) return;
  // A right click notes its slot in the action's Tag for mniDelChanClick and leaves the chosen
  // member as it was.
  if (right) {
    mniDelChan->setProperty("Tag", k);
    pmTConf->popup(at);
    return;
  }
  const auto s = YwConferenceSourcesOf(m_editor.mapper(), m_number, k);
  // Without sources for the slot, the earlier choice and its boxes stay in place.
  if (!s) return;
  m_filling = true;
  m_selected = k;
  m_memberFaces->selectedColumn = k;
  lblSrc->setText(QStringLiteral("Источники даных для канала %1").arg(k + 1));
  lblSUV->setText(QStringLiteral("Настройка СУВ для канала %1").arg(k + 1));
  m_sources = s->cells;
  for (int j = 0; j < 5; ++j) {
    chk[std::size_t(j)]->setVisible(s->shown(j));
    chk[std::size_t(j)]->setChecked(s->ticked[std::size_t(j)]);
  }
  chkSUM->setChecked(s->sumControl);
  chkSUVb->setChecked(s->invertB);
  chkSUVa->setChecked(s->invertA);
  sgSrc->viewport()->update();
  sgChan->viewport()->update();
  m_filling = false;
}

// Collects the boxes into one YwConferenceSources and applies it to the chosen member. Needs a
// slot that is still taken, because the member's address is read from it.
void TYW_wndTConf::Apply() {
  if (m_filling || m_selected < 0 || m_number > 255) return;
  const auto& c = m_editor.mapper().conferences()[m_number];
  if (!(c.mask >> m_selected & 1)) return;
  YwConferenceSources s;
  // The cells go back as memberClick loaded them, so that tick j still belongs to source j.
  s.cells = m_sources;
  for (int j = 0; j < 5; ++j) s.ticked[std::size_t(j)] = chk[std::size_t(j)]->isChecked();
  s.sumControl = chkSUM->isChecked();
  s.invertB = chkSUVb->isChecked();
  s.invertA = chkSUVa->isChecked();
  YwConferenceApply(m_editor.mapper(), c.members[std::size_t(m_selected)], s);
}

// Returns false with nothing changed for a bad slot, a missing conference or an address the mapper
// cannot assign; the caller then leaves the drop unaccepted. The current state of the summing box
// goes along with the join.
bool TYW_wndTConf::dropOnMember(std::uint8_t a, int k) {
  auto& map = m_editor.mapper();
  if (m_number > 255 || k < 0 || k > 4 || !map.assignable(a)) return false;
  map.joinConference(m_number, k, a, chkDSum->isChecked());
  m_editor.refreshPorts(map.takeChangedPorts());
  return true;
}

void TYW_wndTConf::mniDelChanClick() {
  // The slot comes from the right click and may differ from m_selected.
  const int k = mniDelChan->property("Tag").toInt();
  if (m_number > 255 || k < 0 || k > 4) return;
  const auto& c = m_editor.mapper().conferences()[m_number];
  // The popup also opens on empty slots, so the bit is tested here: with mask 00101 and k = 1
  // nothing is disconnected.
  if (!(c.mask >> k & 1)) return;
  m_editor.mapper().disconnect(c.members[std::size_t(k)]);
  m_editor.refreshPorts(m_editor.mapper().takeChangedPorts());
}

void TYW_wndTConf::chkDSumClick() {
  if (m_filling || m_number > 255) return;
  m_editor.mapper().setDigitalSum(m_number, chkDSum->isChecked());
  m_editor.refreshPorts(m_editor.mapper().takeChangedPorts());
}

void TYW_wndTConf::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Minimising hides the window spontaneously too; the position is saved just for a real hide or
  // close.
  if (e->spontaneous()) return;
  common::IniFile ini(platform::settingsFilePath());
  ini.writeInteger(kTConfSection, "TConf_Top", y());
  ini.writeInteger(kTConfSection, "TConf_Left", x());
  ini.commit();
}

}  // namespace devices::yw
