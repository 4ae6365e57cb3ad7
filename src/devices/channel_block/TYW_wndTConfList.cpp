// The list of the channel block's conference channels.
#include "devices/channel_block/TYW_wndTConfList.h"

#include <QHeaderView>
#include <QHideEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/IniFile.h"
#include "devices/channel_block/TYW_wndConfig.h"
#include "devices/channel_block/TYW_wndTConf.h"
#include "devices/channel_block/yw_cell_painter.h"
#include "devices/channel_block/yw_conference.h"
#include "platform/program_folder.h"

namespace devices::yw {

namespace {
// Shows the conferences reported by YwConferenceList as table rows and opens the clicked one in
// the conference editor. The rows are a snapshot: YwFillConferenceList rebuilds them at each
// non-spontaneous show and must be called again to pick up later changes. Cell data links the
// parts: the member items carry addresses that the delegate turns into faces, and the item in
// column 0 carries the conference number that rowClick passes to openFor. Position and size are
// kept in the settings file between openings.
constexpr const char* kTConfListSection = "YW-61";
constexpr int kCell = 24;  // the editor's 24 x 24 list
}  // namespace

TYW_wndTConfList::TYW_wndTConfList(TYW_wndConfig& editor) : QWidget(nullptr, Qt::Window), m_editor(editor) {
  setObjectName("YW_wndTConfList");
  setWindowTitle(QStringLiteral("Список конференц-каналов"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  sgList = new QTableWidget(0, 7, this);
  sgList->setObjectName("sgList");
  sgList->horizontalHeader()->hide();
  sgList->verticalHeader()->hide();
  sgList->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgList->setSelectionMode(QAbstractItemView::SingleSelection);
  sgList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sgList->setColumnWidth(0, 36);
  for (int c = 1; c < 7; ++c) sgList->setColumnWidth(c, kCell);
  sgList->verticalHeader()->setDefaultSectionSize(kCell);
  auto* faces = new YwCellDelegate(
      [this](const QModelIndex& i) {
        YwCellFace f;
        // A free slot has an item without data, so the variant is invalid and the face is drawn
        // for no member. Address 0 is stored as a valid value and stays distinct from that.
        const QVariant v = i.data(Qt::UserRole);
        if (i.column() < 1 || i.column() > 5) return f;
        return YwConferenceCellFace(m_editor.mapper(), v.isValid() ? std::optional(std::uint8_t(v.toInt())) : std::nullopt, 16, 18);
      },
      sgList);
  for (int c = 1; c <= 5; ++c) sgList->setItemDelegateForColumn(c, faces);
  connect(sgList, &QTableWidget::cellClicked, this, [this](int row, int) { rowClick(row); });
  l->addWidget(sgList);
  stat = new QStatusBar(this);
  stat->setObjectName("StatusBar1");
  l->addWidget(stat);
}

void TYW_wndTConfList::YwFillConferenceList() {
  const auto rows = YwConferenceList(m_editor.mapper());
  sgList->clearContents();
  sgList->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    // The text counts from one and the stored number from zero: conference 0 is shown as "1", and
    // rowClick needs the stored form.
    auto* n = new QTableWidgetItem(QString::number(rows[std::size_t(r)].number + 1));
    n->setData(Qt::UserRole + 1, int(rows[std::size_t(r)].number));
    sgList->setItem(r, 0, n);
    for (int k = 0; k < 5; ++k) {
      auto* m = new QTableWidgetItem;
      if (const auto a = rows[std::size_t(r)].members[std::size_t(k)]) {
        m->setData(Qt::UserRole, int(*a));
        // The upper three bits of the address select the port: 0x47 >> 5 gives 2. The timeslot is
        // asked of the mapper and not cut from the lower bits.
        m->setToolTip(QString::fromStdString(YwPortName(m_editor.config(), m_editor.mapper().software(), *a >> 5)) +
                      QStringLiteral(" #%1").arg(m_editor.mapper().timeslotOf(*a)));
      }
      sgList->setItem(r, k + 1, m);
    }
  }
  stat->showMessage(QStringLiteral("Конференц-каналов: %1").arg(rows.size()));
}

// A row without an item in column 0 has no number to open and is ignored.
void TYW_wndTConfList::rowClick(int row) {
  auto* item = sgList->item(row, 0);
  if (!item) return;
  m_editor.conference()->openFor(std::uint16_t(item->data(Qt::UserRole + 1).toInt()));
}

void TYW_wndTConfList::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A restore from the minimised state must not move, resize or refill the window.
  if (e->spontaneous()) return;
  const common::IniFile ini(platform::settingsFilePath());
  move(ini.readInteger(kTConfListSection, "TConfList_Left", 100), ini.readInteger(kTConfListSection, "TConfList_Top", 100));
  // With no saved size the list opens wide enough for its columns and a few rows (a 100 x 100 window would
  // show hardly one of them).
  int listWidth = sgList->frameWidth() * 2 + sgList->verticalScrollBar()->sizeHint().width();
  // The columns add up to 36 + 6 * 24 = 180 pixels, on top of the frame and the scroll bar, which
  // is always displayed.
  for (int c = 0; c < sgList->columnCount(); ++c) listWidth += sgList->columnWidth(c);
  // Eight rows of 24 pixels, 192 in all, plus the frame.
  const int listHeight = sgList->frameWidth() * 2 + 8 * kCell;
  resize(ini.readInteger(kTConfListSection, "TConfList_Width", listWidth), ini.readInteger(kTConfListSection, "TConfList_Height", listHeight));
  YwFillConferenceList();
}

void TYW_wndTConfList::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Minimising is skipped; geometry is written when the window is really hidden, and commit comes
  // after all four values.
  if (e->spontaneous()) return;
  common::IniFile ini(platform::settingsFilePath());
  ini.writeInteger(kTConfListSection, "TConfList_Top", y());
  ini.writeInteger(kTConfListSection, "TConfList_Left", x());
  ini.writeInteger(kTConfListSection, "TConfList_Height", height());
  ini.writeInteger(kTConfListSection, "TConfList_Width", width());
  ini.commit();
}

}  // namespace devices::yw
