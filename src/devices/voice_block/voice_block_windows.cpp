// The voice block's windows.
#include "devices/voice_block/voice_block_windows.h"

#include <algorithm>
#include <optional>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/window_placement.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_dialogs.h"
#include "devices/voice_block/voice_stat_dialogs.h"
#include "devices/voice_block/voice_subboard_dialogs.h"
#include "app/session/device_binding.h"

namespace devices::voice {

namespace {

QPointer<TF57_conf> g_voiceMain;
constexpr int kVoicePosition = 250;  // the last of the start-up windows
constexpr const char* kVoiceMime = "application/x-linkoscope-voice-cell";

QString vbText(const std::string& s) { return QString::fromStdString(s); }

const QColor kVoiceBlockWindowsStreamColours[4] = {QColor(101, 255, 101), QColor(255, 91, 91), QColor(101, 140, 255),
                                  QColor(255, 255, 101)};

// The drag payload is three bytes: side, unit, index. Timeslot 17 of the third stream travels as
// 1, 2, 17. vbCellFrom reads the same layout.
QByteArray vbCellBytes(const VoiceCell& c) {
  QByteArray b;
  b.append(char(c.e1 ? 1 : 0));
  b.append(char(c.unit));
  b.append(char(c.index));
  return b;
}
std::optional<VoiceCell> vbCellFrom(const QMimeData* m) {
  if (!m || !m->hasFormat(kVoiceMime)) return std::nullopt;
  const QByteArray b = m->data(kVoiceMime);
  // The bytes are indexed without further checks, so another length is refused first; the uint8_t
  // casts keep values above 127 from turning negative.
  if (b.size() != 3) return std::nullopt;
  return VoiceCell{b[0] != 0, unsigned(std::uint8_t(b[1])), unsigned(std::uint8_t(b[2]))};
}

// The position in this list is the stored clock value, 0 to 4, so the order must stay, and
// showSettings clamps to the same range.
QStringList vbClockItems() { return {"Внутр", "1E1", "2E1", "3E1", "4E1"}; }

// The largest square centred in `r`, shrunk to `share` of its side.
QRectF vbCentredSquare(const QRectF& r, qreal share) {
  const qreal side = std::min(r.width(), r.height()) * share;
  return {r.center().x() - side / 2, r.center().y() - side / 2, side, side};
}

// A looped timeslot: a ring open at the top right with an arrowhead at its end.
void vbPaintLoopPicture(QPainter& p, const QRect& r) {
  const QRectF ring = vbCentredSquare(r, 0.75);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::NoBrush);
  // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this one
  // starts at 60 degrees and runs 300, leaving the top right sixth open.
  p.drawArc(ring, 60 * 16, 300 * 16);
  // The arrow's tip lies on the ring at 60 degrees, where cos is 0.5 and sin 0.866, so it meets
  // the start of the arc.
  const QPointF tip(ring.center().x() + ring.width() / 2 * 0.5, ring.top() + ring.height() / 2 * (1 - 0.866));
  const qreal a = ring.width() / 4;
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygonF{tip, tip + QPointF(-a, -a / 3), tip + QPointF(-a / 3, a)});
  p.restore();
}

// A telephone set: a handset, its two cups joined by an arched grip.
void vbPaintPhonePicture(QPainter& p, const QRect& r) {
  const QRectF box = vbCentredSquare(r, 0.9);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, std::max<qreal>(2, box.width() / 8), Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF grip(box.left() + box.width() * 0.1, box.top() + box.height() * 0.2, box.width() * 0.8,
                    box.height() * 0.9);
  p.drawArc(grip, 30 * 16, 120 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  const QSizeF cup(box.width() * 0.3, box.height() * 0.22);
  p.drawRoundedRect(QRectF(QPointF(box.left(), box.top() + box.height() * 0.35), cup), 2, 2);
  p.drawRoundedRect(QRectF(QPointF(box.right() - cup.width(), box.top() + box.height() * 0.35), cup), 2, 2);
  p.restore();
}

// The signalling timeslot: a hatched box with its number.
void vbPaintSignallingPicture(QPainter& p, const QRect& r) {
  p.save();
  p.setBrush(QBrush(QColor(90, 90, 90), Qt::BDiagPattern));
  p.drawRect(r);
  p.restore();
  p.drawText(r, Qt::AlignCenter, "16");
}

}  // namespace

TF57_conf* voiceBlockWindow() { return g_voiceMain.data(); }

// ---- grid ----

VoiceGrid::VoiceGrid(Top& top, bool e1, int tag, int cw, int ch, QWidget* parent)
    : QWidget(parent), m_top(top), m_e1(e1), m_tag(tag), m_cw(cw), m_ch(ch) {
  setAcceptDrops(true);
  // An E1 grid is 8 columns by 4 rows for 32 timeslots, a sub-board grid one column of 8 channels;
  // with cells of 47 by 41 that is 376 x 164 and 47 x 328.
  setFixedSize(e1 ? 8 * cw : cw, e1 ? 4 * ch : 8 * ch);
  setProperty("Tag", tag);
}

// A point outside the grid falls to the nearest edge cell, so the result stays a valid index. In
// an E1 grid with 47 x 41 cells, (100, 90) gives column 2, row 2 and timeslot 18. A sub-board grid
// carries 100 plus its slot as the tag, hence the subtraction.
VoiceCell VoiceGrid::cellAt(const QPoint& p) const {
  const int col = std::clamp(p.x() / m_cw, 0, m_e1 ? 7 : 0);
  const int row = std::clamp(p.y() / m_ch, 0, m_e1 ? 3 : 7);
  if (m_e1) return {true, unsigned(m_tag), unsigned(row * 8 + col)};
  return {false, unsigned(m_tag - 100), unsigned(row)};
}

void VoiceGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int i = 0; i < (m_e1 ? 32 : 8); ++i) {
    const int col = m_e1 ? i % 8 : 0, row = m_e1 ? i / 8 : i;
    const QRect r(col * m_cw, row * m_ch, m_cw - 1, m_ch - 1);
    const VoiceCell c = m_e1 ? VoiceCell{true, unsigned(m_tag), unsigned(i)} : VoiceCell{false, unsigned(m_tag - 100), unsigned(i)};
    DrawCrossConnectCell(p, m_top.image, c, r);
  }
}

void VoiceGrid::mousePressEvent(QMouseEvent* e) {
  const VoiceCell c = cellAt(e->pos());
  if (e->button() == Qt::RightButton) {
    // The menu's actions run later and take their target from popupCell, so it is set before the
    // menu is asked for.
    popupCell = c;
    if (onPopup) onPopup(e->globalPosition().toPoint());
    return;
  }
  if (e->button() == Qt::LeftButton) {
    m_press = e->pos();
    m_pressed = true;
  }
}

// A drag begins once the pointer is 5 pixels from the press, so a plain click starts none. The
// dragged cell is the one under the press, not the one reached by then.
void VoiceGrid::mouseMoveEvent(QMouseEvent* e) {
  if (!m_pressed || (e->pos() - m_press).manhattanLength() < 5) return;
  // Cleared before exec, which runs its own event loop until the drop and may take the release of
  // the button with it.
  m_pressed = false;
  auto* mime = new QMimeData;
  mime->setData(kVoiceMime, vbCellBytes(cellAt(m_press)));
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction);
}

bool VoiceGrid::acceptFrom(const VoiceCell& src, const VoiceCell& dst) const {
  return dst.e1 ? AcceptDropOnTimeslot(m_top.image, src, dst.unit, dst.index)
                : AcceptDropOnChannel(m_top.image, src, dst.unit, dst.index);
}

void VoiceGrid::dragEnterEvent(QDragEnterEvent* e) {
  // Entry is granted to any payload with a readable cell, because Qt sends no move events after a
  // refused entry; dragMoveEvent then judges the cell under the pointer.
  if (vbCellFrom(e->mimeData())) e->acceptProposedAction();
}
void VoiceGrid::dragMoveEvent(QDragMoveEvent* e) {
  const auto src = vbCellFrom(e->mimeData());
  if (src && acceptFrom(*src, cellAt(e->position().toPoint()))) e->acceptProposedAction();
  else e->ignore();
}
void VoiceGrid::dropEvent(QDropEvent* e) {
  const auto src = vbCellFrom(e->mimeData());
  if (src && dropFrom(*src, e->position().toPoint())) e->acceptProposedAction();
}

// The acceptance test is repeated here, so a refused pair leaves the image unchanged also when
// this is called directly rather than by dropEvent.
bool VoiceGrid::dropFrom(const VoiceCell& src, const QPoint& at) {
  const VoiceCell dst = cellAt(at);
  if (!acceptFrom(src, dst)) return false;
  CompleteCrossConnectDrop(m_top.image, src, dst);
  // A link has two ends that can lie in different windows, so all grids are repainted, not just
  // this one.
  RepaintCrossConnectGrids();
  return true;
}

// State, kind and peer are first brought to common variables from either the timeslot or the
// channel, then one switch draws both. The kTs names are therefore also matched against the values
// that ChannelCellState returns for a channel.
void DrawCrossConnectCell(QPainter& p, const VoiceImage& img, const VoiceCell& c, const QRect& r) {
  p.fillRect(r, c.e1 ? kVoiceBlockWindowsStreamColours[c.unit & 3] : QColor(Qt::white));
  unsigned state = 0;
  unsigned kind = 0, peer = kNone, slot = 0;
  if (c.e1) {
    const E1Timeslot& e = img.e1[c.unit][c.index];
    // Timeslot 0 is drawn with state 0 whatever the image holds for it.
    state = c.index == 0 ? 0 : e.state;
    kind = e.kind;
    peer = e.peer;
    slot = e.peerSlot;
  } else {
    const SubChannel& ch = img.ch[c.unit][c.index];
    state = ChannelCellState(img, c.unit, c.index);
    kind = ch.kind;
    peer = ch.peer;
    slot = ch.peerSlot;
  }
  QFont small = p.font();
  small.setPointSize(7);
  p.setFont(small);
  if (c.e1) p.drawText(r.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(c.index));
  // The top 12 pixels stay clear for the timeslot number; a 46 x 40 cell leaves 38 x 26 for the
  // picture.
  const QRect inner = r.adjusted(4, 12, -4, -2);
  auto peerBox = [&](const QColor& bg, const QString& text) {
    p.fillRect(inner, bg);
    p.drawText(inner, Qt::AlignCenter, text);
  };
  switch (state) {
    case kTsLooped:
      p.fillRect(inner, QColor(200, 200, 200));
      vbPaintLoopPicture(p, inner);
      break;
    case kTsConnected:
      // A sub-channel peer is shown in grey with its text, any other peer in the colour of its
      // stream with the slot number. The peer < 4 test keeps a value that is no stream out of the
      // four-entry colour table.
      if (kind == kPeerSubChannel) peerBox(QColor(128, 128, 128), vbText(CellPeerText(img, c)));
      else if (peer < 4) peerBox(kVoiceBlockWindowsStreamColours[peer], QString::number(slot));
      break;
    case kTsFree: p.drawRect(inner); break;
    case kTsSignalling: vbPaintSignallingPicture(p, inner); break;
    case kTsPool: p.drawText(inner, Qt::AlignCenter, "ДС"); break;
    case kTsPhone: vbPaintPhonePicture(p, inner); break;
    case kTsDirectCall: p.drawText(inner, Qt::AlignCenter, "ДС\nпрямой\nвызов"); break;
    case kTsSpeaker: p.drawText(inner, Qt::AlignCenter, "ДС\nгромко-\n гов."); break;
    default: break;
  }
  if (!c.e1 && state == kChConnected && kind == kPeerTimeslot && peer < 4) peerBox(kVoiceBlockWindowsStreamColours[peer], QString::number(slot));
}

// update() just queues a paint event, so several calls in one handler cost one repaint. Before the
// main window is registered there is nothing to repaint, and slots without a frame are passed
// over.
void RepaintCrossConnectGrids() {
  TF57_conf* w = voiceBlockWindow();
  if (!w) return;
  for (auto* e : w->e1Windows)
    if (e) e->grid->update();
  for (auto* k : w->subWindows)
    if (k) k->grid->update();
  for (auto* f : w->SubBoardFrames)
    if (f) f->DrawGrid1->update();
}

// ---- E1 stream windows ----

TF57_E1Window::TF57_E1Window(Top& top, int stream, QWidget* parent) : QWidget(parent), m_top(top), m_stream(stream) {
  // The stream is counted from 0 inside and from 1 in names and captions: stream 0 gives 1E1, shl1
  // and DrawGrid1.
  const QString n = QString::number(stream + 1);
  setObjectName(QString("TF57_F%1E1").arg(n));
  setWindowTitle(n + "E1");
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto combo = [&](const char* name, const QStringList& items, const QString& label) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString(name) + n);
    c->addItems(items);
    row->addWidget(new QLabel(label, this));
    row->addWidget(c);
    return c;
  };
  shl = combo("shl", {"Off", "On"}, "Шлейф");
  shl->setToolTip("Отключение " + n + "Е1");
  cod = combo("cod", {"HDB3", "AMI"}, "Код");
  cod->setToolTip("Линейный код по приему и передаче");
  crc = combo("ComboBox", {"Off", "On"}, "CRC");
  clock = new QComboBox(this);
  clock->setObjectName(QString("Combo%1E1").arg(n));
  clock->addItems(vbClockItems());
  row->addWidget(new QLabel("Тактирование:", this));
  row->addWidget(clock);
  lay->addLayout(row);
  grid = new VoiceGrid(top, true, stream, 47, 41, this);
  grid->setObjectName(QString("DrawGrid%1").arg(n));
  lay->addWidget(grid);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  N1 = PopupMenu1->addAction("Завернуть");
  N2 = PopupMenu1->addAction("Блокировка");
  N3 = PopupMenu1->addAction("Зарезервировать для ДС");
  N4 = PopupMenu1->addAction("Использовать под телефон для ДС");
  N1->setObjectName("N1");
  N2->setObjectName("N2");
  N3->setObjectName("N3");
  N4->setObjectName("N4");
  N3->setVisible(false);
  // Timeslots 0 and 16 cannot be changed from the menu, nor can one in use for a direct call or a
  // speaker; the four actions are enabled or disabled together.
  grid->onPopup = [this](const QPoint& at) {
    const unsigned t = grid->popupCell.index;
    bool on = t != 0 && t != 16;
    const std::uint8_t st = m_top.image.e1[m_stream][t].state;
    if (st == kTsDirectCall || st == kTsSpeaker) on = false;
    for (QAction* a : {N1, N2, N3, N4}) a->setEnabled(on);
    PopupMenu1->popup(at);
  };
  auto cell = [this] { return grid->popupCell.index; };
  connect(N1, &QAction::triggered, this, [this, cell] {
    SetTimeslotLoop(m_top.image, unsigned(m_stream), cell());
    RepaintCrossConnectGrids();
  });
  connect(N2, &QAction::triggered, this, [this, cell] {
    ClearTimeslot(m_top.image, unsigned(m_stream), cell());
    RepaintCrossConnectGrids();
  });
  connect(N3, &QAction::triggered, this, [this, cell] {
    SetTimeslotPool(m_top.image, unsigned(m_stream), cell());
    RepaintCrossConnectGrids();
  });
  connect(N4, &QAction::triggered, this, [this, cell] {
    // Full means that the limit of 4 phones named in the message is reached; Unavailable has its
    // own text. A repaint follows whatever the result.
    const PhoneResult r = AssignE1Phone(m_top.image, unsigned(m_stream), cell(), phoneSetEditor(), m_top.FirmwareVersion);
    if (r == PhoneResult::Full)
      showMessage(this, QMessageBox::Critical, windowTitle() + ". Ошибка",
                  QString::fromUtf8(kPhonesLimitText).replace("%d", "4"));
    if (r == PhoneResult::Unavailable)
      showMessage(this, QMessageBox::Information, windowTitle(), QString::fromUtf8(kPhoneUnavailableText));
    RepaintCrossConnectGrids();
  });
}

void TF57_E1Window::showSettings(const VoiceSettings& s) {
  const std::size_t i = std::size_t(m_stream);
  // Off, code and CRC use the low bit alone, so 3 shows as index 1; the clock has five choices and
  // is clamped to 0..4.
  shl->setCurrentIndex(int(s.off[i] & 1));
  cod->setCurrentIndex(int(s.ami[i] & 1));
  crc->setCurrentIndex(int(s.crc[i] & 1));
  clock->setCurrentIndex(std::clamp(int(s.sync[i]), 0, 4));
}
void TF57_E1Window::takeSettings(VoiceSettings& s) const {
  const std::size_t i = std::size_t(m_stream);
  s.off[i] = std::uint32_t(shl->currentIndex());
  s.ami[i] = std::uint32_t(cod->currentIndex());
  s.crc[i] = std::uint32_t(crc->currentIndex());
  s.sync[i] = std::uint32_t(clock->currentIndex());
}

// ---- sub-board windows and frames ----

TFormKO::TFormKO(Top& top, int slot, QWidget* parent) : QWidget(parent), m_top(top), m_slot(slot) {
  setObjectName(QString("TFormKO%1").arg(slot + 1));
  setWindowTitle(QString::number(slot + 1));
  // The offset of 100 keeps channel grids apart from the E1 tags 0 to 3; slot 3 has tag 103, and
  // VoiceGrid gets unit 3 back from it.
  setProperty("Tag", 100 + slot);
  // Its place in the row along the screen's bottom (ShowSubBoardWindow) is kept.
  app::keepOwnPlacement(*this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(2, 2, 2, 2);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  auto* gl = new QVBoxLayout(GroupBox1);
  grid = new VoiceGrid(top, false, 100 + slot, 47, 41, GroupBox1);
  grid->setObjectName("DrawGrid1");
  gl->addWidget(grid);
  lay->addWidget(GroupBox1);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  N1 = PopupMenu1->addAction("Выключить");
  N2 = PopupMenu1->addAction("Использовать для ДС");
  Setup = PopupMenu1->addAction("Настроить");
  NState = PopupMenu1->addAction("Состояние");
  N1->setObjectName("N1");
  N2->setObjectName("N2");
  Setup->setObjectName("Setup");
  NState->setObjectName("NState");
  // Both entries depend on openLevels and openMz06, which this constructor does not fill; the
  // popup handler enables them once the callbacks are present.
  Setup->setEnabled(false);
  NState->setEnabled(false);
  grid->onPopup = [this](const QPoint& at) {
    const unsigned c = grid->popupCell.index;
    const std::uint8_t kind = m_top.image.subTypes[std::size_t(m_slot)];
    const bool speaker = m_top.image.ch[m_slot][c].mode == kChSpeaker;
    N1->setVisible(!speaker);
    // Phones are offered on kCht38 and kChr27 boards alone, and only when the block's versions
    // enable the DS controls.
    N2->setVisible(!speaker && (kind == kCht38 || kind == kChr27) && m_top.DsControlsEnabled);
    Setup->setVisible(kind == kJy08 || kind == kMz06);
    NState->setVisible(kind == kMz06);
    Setup->setEnabled(kind == kJy08 ? bool(openLevels) : bool(openMz06));
    NState->setEnabled(bool(openMz06));
    PopupMenu1->popup(at);
  };
  connect(Setup, &QAction::triggered, this, [this] {
    const std::uint8_t kind = m_top.image.subTypes[std::size_t(m_slot)];
    if (kind == kJy08 && openLevels) openLevels(m_slot, int(grid->popupCell.index));
    if (kind == kMz06 && openMz06) {
      // The second argument tells the two uses apart: 0 from the setup entry, 1 from the state
      // entry.
      openMz06(m_slot, 0);
      // This comes after the callback has returned, so it works on the image as the callback left
      // it, and the repaint shows the outcome.
      ReleaseMz06OddChannels(m_top.image, unsigned(m_slot));
      RepaintCrossConnectGrids();
    }
  });
  connect(NState, &QAction::triggered, this, [this] {
    // The kind is tested again, since the action can be triggered without the popup handler having
    // run.
    if (m_top.image.subTypes[std::size_t(m_slot)] != kMz06 || !openMz06) return;
    openMz06(m_slot, 1);
    ReleaseMz06OddChannels(m_top.image, unsigned(m_slot));
    RepaintCrossConnectGrids();
  });
  connect(N1, &QAction::triggered, this, [this] {
    ReleaseChannelConnection(m_top.image, unsigned(m_slot), grid->popupCell.index);
    RepaintCrossConnectGrids();
  });
  connect(N2, &QAction::triggered, this, [this] {
    // The firmware version passed along is the byte-swapped one that Top::OpenVoiceBlockWindow
    // stored, not the tree's word.
    const PhoneResult r = AssignChannelPhone(m_top.image, unsigned(m_slot), grid->popupCell.index, phoneSetEditor(),
                                             m_top.FirmwareVersion);
    if (r == PhoneResult::Full)
      showMessage(this, QMessageBox::NoIcon, windowTitle() + ". Ошибка",
                  QString::fromUtf8(kPhonesLimitText).replace("%d", "4"));
    if (r == PhoneResult::Unavailable)
      showMessage(this, QMessageBox::Information, windowTitle(), QString::fromUtf8(kPhoneUnavailableText));
    RepaintCrossConnectGrids();
  });
}

// The title and Tag are copies of the image's type, so this must be called after each change of
// subTypes; BuildSubBoardView does it.
void TFormKO::refreshKind() {
  const std::uint8_t kind = m_top.image.subTypes[std::size_t(m_slot)];
  GroupBox1->setTitle(QString::fromUtf8(GetSubBoardName(kind)));
  GroupBox1->setProperty("Tag", int(kind));
}

// Feeds the popup menus of both the slot labels and the frames. The codes go into the image
// through setSlotKind; 255 stands for no board, which BuildSubBoardView treats as an empty place.
const std::array<SubBoardKindItem, 6> kSubBoardKindItems = {
    {{"ЯЮ-05", 1}, {"ЧТ-38", 3}, {"ЧР-27", 4}, {"ЯЮ-08", 5}, {"МЦ-06", 7}, {"нет", 255}}};

namespace {

// The frame's grid: one column of eight 12 x 12 cells, each in the colour of what its channel is linked to.
class KoFrameGrid : public QWidget {
 public:
  KoFrameGrid(Top& top, int slot, QWidget* parent) : QWidget(parent), m_top(top), m_slot(slot) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    // Frames exist for 18 places, while channels are stored for kSubBoards of them; beyond that
    // there is nothing to read.
    if (m_slot >= kSubBoards) return;
    QPainter p(this);
    for (int c = 0; c < kChannels; ++c) {
      const SubChannel& ch = m_top.image.ch[m_slot][c];
      QColor col = Qt::white;
      if (ch.inUse)
        col = ch.kind == kPeerSubChannel ? QColor(128, 128, 128)
                                         : (ch.peer < 4 ? kVoiceBlockWindowsStreamColours[ch.peer] : QColor(Qt::white));
      if (ch.mode == kChPhone) col = QColor(255, 0, 255);
      // Cells of 12 at a step of 13: channel 7 starts at 91 and ends at 103, within the 104 the
      // frame gives this widget.
      const QRect r(0, 13 * c, 12, 12);
      p.fillRect(r, col);
      p.drawRect(r.adjusted(0, 0, -1, -1));
    }
  }

 private:
  Top& m_top;
  int m_slot;
};

void koColours(QWidget* w, const QColor& background, const QColor& text) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, background);
  pal.setColor(QPalette::WindowText, text);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

}  // namespace

TFrame_KO::TFrame_KO(Top& top, int slot, QWidget* parent)
    : QWidget(parent), selectedSlot(slot), m_top(top), m_slot(slot) {
  setObjectName(QString("TFrame_KO%1").arg(slot + 1));
  setProperty("Tag", slot);
  setFixedSize(43, 130);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setProperty("Tag", slot);
  GroupBox1->setGeometry(0, 0, 43, 130);
  // The children let mouse events through, so clicks and menu requests anywhere on the tile reach
  // the frame itself.
  GroupBox1->setAttribute(Qt::WA_TransparentForMouseEvents);
  DrawGrid1 = new KoFrameGrid(top, slot, this);
  DrawGrid1->setObjectName("DrawGrid1");
  DrawGrid1->setProperty("Tag", slot);
  DrawGrid1->setGeometry(15, 20, 12, 8 * 13);
  DrawGrid1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label1 = new QLabel("!", this);
  Label1->setObjectName("Label1");
  Label1->setProperty("Tag", slot);
  // 12 x 14 at the tile's top right, taller where the machine's font needs more for its line.
  Label1->setGeometry(30, 0, 12, std::max(14, Label1->fontMetrics().height()));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label1->hide();
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  for (const SubBoardKindItem& k : kSubBoardKindItems) {
    const std::uint8_t code = k.code;
    connect(PopupMenu1->addAction(QString::fromUtf8(k.name)), &QAction::triggered, this, [this, code] {
      // onKind is tested when the entry is chosen, because BuildSubBoardView sets it after the
      // constructor.
      if (onKind) onKind(selectedSlot, code);
    });
  }
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (PopupMenu1) PopupMenu1->popup(mapToGlobal(at));
  });
  setLook(Look::Normal);
}

// Used for places 17 and 18, whose kind cannot be chosen. The pointer is cleared because the menu
// request handler tests it.
void TFrame_KO::removePopupMenu() {
  delete PopupMenu1;
  PopupMenu1 = nullptr;
  setContextMenuPolicy(Qt::NoContextMenu);
}

// Label1's mark is shown for every look except Normal. Unsupported also hides the channel grid,
// and mousePressEvent takes a hidden grid as a reason to ignore clicks, so such a slot's window
// cannot be opened from its tile.
void TFrame_KO::setLook(Look look, const QString& hint) {
  const QPalette normal;
  Label1->setVisible(look != Look::Normal);
  DrawGrid1->setEnabled(look != Look::Unsupported);
  DrawGrid1->setVisible(look != Look::Unsupported);
  switch (look) {
    case Look::WriteError:
      koColours(GroupBox1, normal.color(QPalette::Button), Qt::red);
      koColours(Label1, Qt::red, Qt::yellow);
      break;
    case Look::Unsupported:
      koColours(GroupBox1, Qt::red, Qt::red);
      koColours(Label1, Qt::red, Qt::yellow);
      GroupBox1->setTitle("?");
      break;
    case Look::Differs:
      koColours(GroupBox1, Qt::yellow, Qt::red);
      koColours(Label1, Qt::yellow, Qt::red);
      break;
    case Look::Normal:
      GroupBox1->setPalette(normal);
      GroupBox1->setAutoFillBackground(false);
      break;
  }
  GroupBox1->setToolTip(hint);
  DrawGrid1->setToolTip(hint);
}

// selectedSlot is what the popup menu passes to onKind, so any press points it back at this tile's
// own slot.
void TFrame_KO::mousePressEvent(QMouseEvent* e) {
  selectedSlot = m_slot;
  // The frame holds nothing else to click than its grid: a left press opens or hides the slot's window,
  // unless the grid is hidden.
  if (e->button() == Qt::LeftButton && DrawGrid1->isVisible() && DrawGrid1->isEnabled() && onClick) onClick();
}

// ---- error window ----

TFormErr::TFormErr(Top& top, QWidget* parent) : QWidget(parent), m_top(top) {
  setObjectName("TFormErr");
  setWindowTitle("Ошибки");
  auto* lay = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  for (int n = 0; n < 4; ++n) g->addWidget(new QLabel(QString("%1E1").arg(n + 1), this), 0, n + 1);
  int row = 1;
  // Labels are found again by object name, prefix plus stream number from 1, as in ES1 or
  // MultFrame4. ShowE1Errors uses the same prefixes, so both places have to change together.
  auto counters = [&](const char* title, const char* prefix, const char* initial) {
    g->addWidget(new QLabel(title, this), row, 0);
    for (int n = 0; n < 4; ++n) {
      auto* l = new QLabel(initial, this);
      l->setObjectName(QString("%1%2").arg(prefix).arg(n + 1));
      g->addWidget(l, row, n + 1);
    }
    ++row;
  };
  counters("ES", "ES", "0");
  counters("SES", "SES", "0");
  counters("US", "US", "0");
  counters("ESR", "ESR", kInitialEsrText);
  auto lamps = [&](const char* title, const char* prefix) {
    g->addWidget(new QLabel(title, this), row, 0);
    for (int n = 0; n < 4; ++n) {
      auto* l = new QLabel("  ", this);
      l->setObjectName(QString("%1%2").arg(prefix).arg(n + 1));
      l->setAutoFillBackground(true);
      l->setStyleSheet("background: rgb(0,128,0);");
      g->addWidget(l, row, n + 1);
    }
    ++row;
  };
  lamps("LOS-потеря сигнала", "LOS");
  lamps("LOF-потеря цикла", "LOF");
  lamps("потеря сверхцикла", "MultFrame");
  lamps("авария цикла дальнего конца", "FrameF");
  lamps("авария сверхцикла дальнего конца", "MultiFrameF");
  lamps("ошибка CRC/цикл. синх.", "CRC");
  lamps("ошибка CRC/цикл. синх. дальнего конца", "CRCF");
  lamps("проскальзывание", "Slide");
  lay->addLayout(g);
  auto* tg = new QGroupBox("Время наблюдения:", this);
  auto* tl = new QHBoxLayout(tg);
  time = new QLabel(tg);
  time->setObjectName("time");
  tl->addWidget(time);
  lay->addWidget(tg);
  Button2 = new QPushButton("Сброс", this);
  Button2->setObjectName("Button2");
  lay->addWidget(Button2);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  lay->addWidget(StatusBar1);
  // The access level is tested first, then the question is asked, and only then does the request
  // go to the block. The counters on screen are not zeroed here; they change with the next decoded
  // reply.
  connect(Button2, &QPushButton::clicked, this, [this] {
    if (!app::CheckAccessLevel(1)) return;
    if (!askQuestion(this, QMessageBox::Question, "", "Сбросить ошибки ?", true)) return;
    m_top.RequestErrorReset();
  });
}

// Returns null for an unknown name. The lamps test for that; the counters below use the result
// directly, so the names ES, SES, US and ESR with 1 to 4 must exist.
QLabel* TFormErr::label(const QString& name) const { return findChild<QLabel*>(name); }

void TFormErr::ShowE1Errors(const E1Errors& e) {
  StatusBar1->showMessage("Идет прием ошибок...");
  auto lamp = [this](const char* prefix, const std::array<bool, 4>& bits) {
    for (int n = 0; n < 4; ++n)
      if (QLabel* l = label(QString("%1%2").arg(prefix).arg(n + 1)))
        l->setStyleSheet(bits[std::size_t(n)] ? "background: rgb(255,0,0);" : "background: rgb(0,128,0);");
  };
  lamp("LOS", e.los);
  lamp("LOF", e.lof);
  lamp("MultFrame", e.multiFrameLoss);
  lamp("FrameF", e.frameFar);
  lamp("MultiFrameF", e.multiFrameFar);
  lamp("CRC", e.crc);
  lamp("CRCF", e.crcFar);
  lamp("Slide", e.slip);
  for (int n = 0; n < 4; ++n) {
    const std::size_t i = std::size_t(n);
    label(QString("ES%1").arg(n + 1))->setText(QString::number(e.es[i]));
    label(QString("SES%1").arg(n + 1))->setText(QString::number(e.ses[i]));
    label(QString("US%1").arg(n + 1))->setText(QString::number(e.us[i]));
    // The ESR text is optional: without a value the label keeps its previous text, at first
    // kInitialEsrText.
    if (e.esr[i]) label(QString("ESR%1").arg(n + 1))->setText(vbText(*e.esr[i]));
  }
  time->setText(vbText(e.timeText));
}

// Closing is what ends the reception, so code that wants it stopped closes this window, as
// openFromTree and the main window's closeEvent do.
void TFormErr::closeEvent(QCloseEvent* e) {
  m_top.StopErrorReception();
  QWidget::closeEvent(e);
}

// The controls themselves hold the values: TF57_conf fills them in showSettings and reads them
// back in takeSettings.
Twnd_f57settings::Twnd_f57settings(QWidget* parent) : QDialog(parent) {
  setObjectName("Twnd_f57settings");
  setWindowTitle("Настройки");
  auto* lay = new QVBoxLayout(this);
  auto* g = new QGroupBox(" Установка даты/времени ", this);
  auto* gl = new QVBoxLayout(g);
  chkSyncSource = new QCheckBox("Синхронизировать с платой ЯХ", g);
  chkSyncSource->setObjectName("chkSyncSource");
  edtIPadrTime = new QLineEdit(g);
  edtIPadrTime->setObjectName("edtIPadrTime");
  gl->addWidget(chkSyncSource);
  gl->addWidget(new QLabel("Сетевой адрес источника", g));
  gl->addWidget(edtIPadrTime);
  lay->addWidget(g);
  auto* row = new QHBoxLayout;
  btnOK = new QPushButton("Применить", this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Закрыть", this);
  btnCancel->setObjectName("btnCancel");
  row->addWidget(btnOK);
  row->addWidget(btnCancel);
  lay->addLayout(row);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    std::array<std::uint8_t, 4> a{};
    if (chkSyncSource->isChecked() && !ParseTimeSourceAddress(edtIPadrTime->text().toStdString(), a))
      showMessage(this, QMessageBox::Critical, "Ошибка", QString::fromUtf8(kBadTimeSourceText));
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- synchronisation window ----

TF57_sync::TF57_sync(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("TF57_sync");
  setWindowTitle("Настройка синхронизации");
  auto* lay = new QVBoxLayout(this);
  auto* groups = new QHBoxLayout;
  auto* sources = new QGroupBox("Источники", this);
  auto* sinks = new QGroupBox("Приемники", this);
  auto* sg = new QGridLayout(sources);
  auto* rg = new QGridLayout(sinks);
  auto combo = [](QGroupBox* box, QGridLayout* g, const QString& name, const QString& text) {
    auto* c = new QComboBox(box);
    c->setObjectName(name);
    c->addItems(vbClockItems());
    const int row = g->rowCount();
    g->addWidget(new QLabel(text, box), row, 0);
    g->addWidget(c, row, 1);
    return c;
  };
  for (int n = 1; n <= 4; ++n)
    streamCombos[std::size_t(n - 1)] = combo(sources, sg, QString("Combo%1E1").arg(n), QString("Поток %1Е1").arg(n));
  Combo1ins = combo(sinks, rg, "Combo1ins", "1 шина вход");
  Combo2ins = combo(sinks, rg, "Combo2ins", "2 шина вход");
  Combo1outs = combo(sinks, rg, "Combo1outs", "1 шина выход");
  Combo2outs = combo(sinks, rg, "Combo2outs", "2 шина выход");
  groups->addWidget(sources);
  groups->addWidget(sinks);
  lay->addLayout(groups);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  lay->addWidget(StatusBar1);
}

// Clock combos of different windows copy to each other in both directions. The equality test and
// the blocker stop a copy from being reported as a new change, so one choice does not circle
// between them.
void TF57_sync::copyIndex(QComboBox* to, int index) {
  if (to->currentIndex() == index) return;
  const QSignalBlocker quiet(to);
  to->setCurrentIndex(index);
}

// ---- main window ----

TF57_conf::TF57_conf(Top& top, QWidget* parent) : app::TNetDevice(parent), m_top(top) {
  setObjectName("TF57_conf");
  setWindowTitle("Блок Ф-57");
  auto* lay = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  lay->setMenuBar(bar);
  QMenu* file = bar->addMenu("&Файл");
  NFileSave = file->addAction("&Записать");
  NFileOpen = file->addAction("&Прочитать");
  QMenu* set = bar->addMenu("&Настройки");
  menu_wr_conf = set->addAction("&Записать в плату");
  menu_wr_conf->setObjectName("menu_wr_conf");
  menu_rd_conf = set->addAction("&Прочитать из платы");
  menu_rd_conf->setObjectName("menu_rd_conf");
  QMenu* templ = set->addMenu("&Шаблоны");
  NTemplate1 = templ->addAction("Шаблон 1");
  NSettings = set->addAction("Дополнительно");
  NErrors = bar->addAction("&Ошибки");
  QMenu* stat = bar->addMenu("Статистика");
  NStatRs485 = stat->addAction("RS-485");
  NStatPpp = stat->addAction("PPP на RS-232");
  NStatEth = stat->addAction("Ethernet");
  NStatRadio = stat->addAction("Радио тракт");
  NStatDtmf = stat->addAction("DTMF");
  NStatSystem = stat->addAction("Система");
  NStatHdlc = stat->addAction("HDLC");
  const std::pair<QAction*, const char*> statItems[] = {
      {NStatRs485, "NStatRs485"}, {NStatPpp, "NStatPpp"},   {NStatEth, "NStatEth"},   {NStatRadio, "NStatRadio"},
      {NStatDtmf, "NStatDtmf"},   {NStatSystem, "NStatSystem"}, {NStatHdlc, "NStatHdlc"}};
  for (const auto& [item, name] : statItems) item->setObjectName(name);
  NHello = bar->addAction("&Приветствие");
  NHello->setCheckable(true);
  NHello->setChecked(true);
  NDebug = bar->addMenu("Отладка");
  NDebug->setObjectName("NDebug");
  NLog = NDebug->addAction("Вести лог");
  NLog->setObjectName("NLog");
  NLog->setCheckable(true);
  // The debug menu is out of sight until the key combination; unticking the log entry hides it
  // again.
  NDebug->menuAction()->setVisible(false);
  auto* dbgKey = new QAction(this);
  dbgKey->setShortcut(QKeySequence("Ctrl+Alt+D"));
  addAction(dbgKey);
  connect(dbgKey, &QAction::triggered, this, [this] { NDebug->menuAction()->setVisible(true); });
  // VoiceLogEnabled is static, so the tick outlives a change of block and applies to every line
  // Top logs.
  connect(NLog, &QAction::toggled, this, [this](bool on) {
    Top::VoiceLogEnabled = on;
    NDebug->menuAction()->setVisible(on);
  });

  Label_no_con = new QLabel("Отсутствует подключение к плате", this);
  Label_no_con->setObjectName("Label_no_con");
  Label_no_con->hide();
  lay->addWidget(Label_no_con);

  auto* clocks = new QHBoxLayout;
  auto busCombo = [&](const char* name) {
    auto* c = new QComboBox(this);
    c->setObjectName(name);
    c->addItems(vbClockItems());
    return c;
  };
  Combo1ins = busCombo("Combo1ins");
  Combo1outs = busCombo("Combo1outs");
  Combo2ins = busCombo("Combo2ins");
  Combo2outs = busCombo("Combo2outs");
  clocks->addWidget(new QLabel("Тактирование плат КО 1-8:  Прием:", this));
  clocks->addWidget(Combo1ins);
  clocks->addWidget(new QLabel("Передача:", this));
  clocks->addWidget(Combo1outs);
  clocks->addWidget(new QLabel("Тактирование плат КО 9-16:  Прием:", this));
  clocks->addWidget(Combo2ins);
  clocks->addWidget(new QLabel("Передача:", this));
  clocks->addWidget(Combo2outs);
  lay->addLayout(clocks);

  auto* slotRow = new QWidget(this);
  slotRow->setMinimumSize(50 * 18 + 60, 190);
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  // One menu serves all 16 labels; the label that was clicked leaves its number in selectedSlot,
  // which is read when an entry is chosen.
  for (const SubBoardKindItem& item : kSubBoardKindItems) {
    const std::uint8_t k = item.code;
    connect(PopupMenu1->addAction(QString::fromUtf8(item.name)), &QAction::triggered, this,
            [this, k] { setSlotKind(selectedSlot, k); });
  }
  for (int i = 0; i < 18; ++i) {
    auto* l = new QLabel(QString::number(i + 1), slotRow);
    l->setObjectName(i < 16 ? QString("label_ko%1").arg(i + 1) : QString("label_pos%1").arg(i + 1));
    // Places 0 to 7 start at 10, 60 and so on to 360; from place 8 on the offset is 52, so that
    // one starts at 452. The gap between 403 and 452 holds the ЖХ-44 label, set below at 408.
    l->setGeometry(i < 8 ? 50 * i + 10 : 50 * i + 52, 30, 43, 16);
    l->setAlignment(Qt::AlignCenter);
    l->setProperty("Tag", i);
    if (i < 16) {
      l->setContextMenuPolicy(Qt::CustomContextMenu);
      connect(l, &QLabel::customContextMenuRequested, this, [this, i, l](const QPoint& at) {
        selectedSlot = i;
        PopupMenu1->popup(l->mapToGlobal(at));
      });
    }
    slotLabels[std::size_t(i)] = l;
  }
  auto* main = new QLabel("ЖХ-44", slotRow);
  main->setGeometry(8 * 50 + 8, 30, 40, 16);
  lay->addWidget(slotRow);

  auto* buttons = new QHBoxLayout;
  Btn_showE1 = new QPushButton("Показать", this);
  Btn_showE1->setObjectName("Btn_showE1");
  Btn_ko_showall = new QPushButton("Показать все", this);
  Btn_ko_showall->setObjectName("Btn_ko_showall");
  buttons->addWidget(new QLabel("Потоки E1:", this));
  buttons->addWidget(Btn_showE1);
  for (int n = 1; n <= 4; ++n) {
    auto* b = new QPushButton(QString(" %1E1 ").arg(n), this);
    b->setObjectName(QString("lbl%1E1").arg(n));
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, n] {
      TF57_E1Window* w = e1Windows[std::size_t(n - 1)];
      const int x = this->x() + width() / 2;
      // Windows 1 and 3 end at the main window's middle, 2 and 4 begin there; 3 and 4 lie lower by
      // the height of the window above them, index n - 3 being that neighbour.
      w->move(n % 2 ? x - w->width() : x, n <= 2 ? 0 : e1Windows[std::size_t(n - 3)]->height());
      app::showAboveOwner(*w, *this);
    });
  }
  buttons->addWidget(new QLabel("Платы КО:", this));
  buttons->addWidget(Btn_ko_showall);
  lay->addLayout(buttons);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->hide();
  lay->addWidget(ProgressBar1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  lay->addWidget(StatusBar1);

  // These windows and the error window have no parent, so the destructor has to delete them.
  for (int s = 0; s < 4; ++s) e1Windows[std::size_t(s)] = new TF57_E1Window(top, s, nullptr);
  for (int i = 0; i < 16; ++i) subWindows[std::size_t(i)] = new TFormKO(top, i, nullptr);
  errorWindow = new TFormErr(top, nullptr);
  settingsDialog = new Twnd_f57settings(this);
  Tf57_sum = new QWidget(this, Qt::Dialog);
  Tf57_sum->setObjectName("Tf57_sum");
  Tf57_sum->setWindowTitle("Контрольная сумма");
  sumLabel = new QLabel(Tf57_sum);
  sumLabel->setObjectName("Label1");
  (new QVBoxLayout(Tf57_sum))->addWidget(sumLabel);
  syncWindow = new TF57_sync(this);
  // The clock choices are held equal in the three places; a change in the synchronisation window is the
  // only one that reports itself.
  const std::array<QComboBox*, 4> mainBus = {Combo1ins, Combo2ins, Combo1outs, Combo2outs};
  const std::array<QComboBox*, 4> syncBus = {syncWindow->Combo1ins, syncWindow->Combo2ins, syncWindow->Combo1outs,
                                             syncWindow->Combo2outs};
  for (std::size_t i = 0; i < 4; ++i) {
    QComboBox* to = syncBus[i];
    connect(mainBus[i], &QComboBox::currentIndexChanged, this, [to](int v) { TF57_sync::copyIndex(to, v); });
    // Whichever bus was changed, all four are copied back; the silent copy keeps the main combos
    // from answering.
    connect(syncBus[i], &QComboBox::currentIndexChanged, this, [this, mainBus, syncBus] {
      syncWindow->StatusBar1->showMessage("Сихронизация изменена");
      for (std::size_t k = 0; k < 4; ++k) TF57_sync::copyIndex(mainBus[k], syncBus[k]->currentIndex());
    });
    QComboBox* clock = e1Windows[i]->clock;
    QComboBox* mirror = syncWindow->streamCombos[i];
    connect(clock, &QComboBox::currentIndexChanged, this, [mirror](int v) { TF57_sync::copyIndex(mirror, v); });
    connect(mirror, &QComboBox::currentIndexChanged, this, [clock](int v) { TF57_sync::copyIndex(clock, v); });
  }

  connect(NFileSave, &QAction::triggered, this, [this] {
    // A chooseFile hook replaces the system dialog; the flag is true for saving, false for
    // opening. An empty path means the choice was cancelled.
    const QString p = hooks.chooseFile ? hooks.chooseFile(this, true)
                                       : QFileDialog::getSaveFileName(this, "Сохранить", {}, "Файл конфигурации платы (*.cfg)");
    if (!p.isEmpty()) saveToFile(p);
  });
  connect(NFileOpen, &QAction::triggered, this, [this] {
    const QString p = hooks.chooseFile ? hooks.chooseFile(this, false)
                                       : QFileDialog::getOpenFileName(this, "Открыть", {}, "Файл конфигурации платы (*.cfg)");
    if (!p.isEmpty()) loadFromFile(p);
  });
  connect(menu_wr_conf, &QAction::triggered, this, [this] { writeToBoard(); });
  connect(menu_rd_conf, &QAction::triggered, this, [this] { readFromBoard(); });
  connect(NTemplate1, &QAction::triggered, this, [this] { applyTemplate(); });
  connect(NSettings, &QAction::triggered, this, [this] { settingsDialog->exec(); });
  connect(NErrors, &QAction::triggered, this, [this] {
    app::showAboveOwner(*errorWindow, *this);
    m_top.OpenErrorReception();
  });
  // The click has already toggled the checkable entry, so the tick is put back. setChecked does
  // not emit triggered, so the handler is not entered again.
  connect(NHello, &QAction::triggered, this, [this] {
    NHello->setChecked(true);
    m_top.RequestChecksum();
  });
  connect(Btn_showE1, &QPushButton::clicked, this, [this] {
    e1Shown = !e1Shown;
    applyE1Shown();
  });
  connect(Btn_ko_showall, &QPushButton::clicked, this, [this] {
    subBoardsShown = !subBoardsShown;
    applySubBoardsShown();
  });
  // These hooks are called without a test: refreshHooks disables the entry of an empty one, and
  // calling an empty std::function would throw. Whoever fills the hooks later has to call
  // refreshHooks.
  connect(NStatRs485, &QAction::triggered, this, [this] { hooks.openRs485Stat(this); });
  connect(NStatPpp, &QAction::triggered, this, [this] { hooks.openPppStat(this); });
  connect(NStatEth, &QAction::triggered, this, [this] { hooks.openEthStat(this); });
  connect(NStatRadio, &QAction::triggered, this, [this] { hooks.openRadioPath(this); });
  connect(NStatDtmf, &QAction::triggered, this, [this] { hooks.openDtmf(this); });
  connect(NStatSystem, &QAction::triggered, this, [this] { hooks.openStatistics(this, 0); });
  connect(NStatHdlc, &QAction::triggered, this, [this] { hooks.openStatistics(this, 1); });
  refreshHooks();

  top.on.changed = [this] { onTopChanged(); };
  top.on.errorBox = [](const std::string& text, const std::string& cap) {
    showMessage(nullptr, QMessageBox::Critical, vbText(cap), vbText(text));
  };
  // The order matters: the frames are rebuilt from the new image before applySubBoardsShown, since
  // ShowSubBoardWindow hides a slot that has no frame. The last call refreshes menus and progress.
  top.on.readDone = [this] {
    syncWindow->StatusBar1->showMessage(vbText(m_top.exchange.statusText));
    showSettings();
    RebuildSubBoardViews();
    applySubBoardsShown();
    RepaintCrossConnectGrids();
    onTopChanged();
  };
  top.on.writeDone = [this] {
    syncWindow->StatusBar1->showMessage(vbText(m_top.exchange.statusText));
    onTopChanged();
  };
  top.on.errors = [this](const E1Errors& e) { errorWindow->ShowE1Errors(e); };
  top.on.checksum = [this](const std::string& s) {
    sumLabel->setText(vbText(s));
    Tf57_sum->show();
    Tf57_sum->raise();
  };
  registerForPackets("TF57_conf");
}

// Top outlives this window, being deleted later from its destroyed signal, so the listeners are
// dropped before the windows they use are deleted.
TF57_conf::~TF57_conf() {
  unregisterForPackets();
  m_top.on = {};
  for (auto* w : e1Windows) delete w;
  for (auto* w : subWindows) delete w;
  delete errorWindow;
}

void TF57_conf::refreshHooks() {
  NStatRs485->setEnabled(bool(hooks.openRs485Stat));
  NStatPpp->setEnabled(bool(hooks.openPppStat));
  NStatEth->setEnabled(bool(hooks.openEthStat));
  NStatRadio->setEnabled(bool(hooks.openRadioPath));
  NStatDtmf->setEnabled(bool(hooks.openDtmf));
  // System and HDLC share one hook and differ in the page they pass, 0 or 1.
  NStatSystem->setEnabled(bool(hooks.openStatistics));
  NStatHdlc->setEnabled(bool(hooks.openStatistics));
}

// Copies the exchange's state into this window. It is the changed listener, but user commands also
// call it directly, to show the effect of the command at once.
void TF57_conf::onTopChanged() {
  const VoiceExchange& ex = m_top.exchange;
  StatusBar1->showMessage(vbText(ex.statusText));
  ProgressBar1->setVisible(ex.progressShown);
  // Qt shows a bar with range 0..0 as a busy indicator, so the maximum is at least 1; a position
  // of 7 with a maximum of 5 shows as 5.
  ProgressBar1->setMaximum(std::max(ex.progressMax, 1));
  ProgressBar1->setValue(std::min(ex.progressPos, std::max(ex.progressMax, 1)));
  menu_rd_conf->setEnabled(ex.menusEnabled());
  menu_wr_conf->setEnabled(ex.menusEnabled());
  // Until the state is known, and for values other than 0, 1 and 2, the label stays as it was.
  if (ex.eepKnown) {
    if (ex.eepState == 0) {
      Label_no_con->setStyleSheet("background: rgb(255,0,0);");
      Label_no_con->setText("Отсутствует внешняя EEPROM");
      Label_no_con->show();
    } else if (ex.eepState == 1) {
      Label_no_con->setStyleSheet("background: rgb(255,255,0);");
      Label_no_con->setText("Внешняя EEPROM пуста или повреждена");
      Label_no_con->show();
    } else if (ex.eepState == 2) {
      Label_no_con->hide();
    }
  }
  if (!m_top.caption.empty()) setWindowTitle(vbText(m_top.caption));
  errorWindow->StatusBar1->showMessage(vbText(ex.errorStatusText));
}

// Moves the controls into the image. It has to run before the image is saved or written, because
// edits in the combos are not stored as they are made.
void TF57_conf::takeSettings() {
  VoiceSettings& s = m_top.image.settings;
  for (auto* w : e1Windows) w->takeSettings(s);
  s.busIn = {std::uint32_t(Combo1ins->currentIndex()), std::uint32_t(Combo2ins->currentIndex())};
  s.busOut = {std::uint32_t(Combo1outs->currentIndex()), std::uint32_t(Combo2outs->currentIndex())};
  s.timeFromBoard = settingsDialog->chkSyncSource->isChecked();
  s.timeSourceText = settingsDialog->edtIPadrTime->text().toStdString();
}

// Values in the image can lie outside the lists, so they are clamped: 9 selects index 4. The order
// of busIn and busOut is bus 1, bus 2, as in takeSettings.
void TF57_conf::showSettings() {
  const VoiceSettings& s = m_top.image.settings;
  for (auto* w : e1Windows) w->showSettings(s);
  Combo1ins->setCurrentIndex(std::clamp(int(s.busIn[0]), 0, 4));
  Combo2ins->setCurrentIndex(std::clamp(int(s.busIn[1]), 0, 4));
  Combo1outs->setCurrentIndex(std::clamp(int(s.busOut[0]), 0, 4));
  Combo2outs->setCurrentIndex(std::clamp(int(s.busOut[1]), 0, 4));
  settingsDialog->chkSyncSource->setChecked(s.timeFromBoard);
  if (s.timeFromBoard || !s.timeSourceText.empty()) settingsDialog->edtIPadrTime->setText(vbText(s.timeSourceText));
}

// The former block is left before the address changes, because leaveDevice compares the old
// address with the new one. Addresses and names are set next, and OpenVoiceBlockWindow then resets
// the image and starts a read, whose replies update the views through Top's listeners.
void TF57_conf::openFromTree(const common::DeviceRecord& d) {
  const QString name = QString::fromStdString(common::cp1251ToUtf8(d.nameText()));
  // Same block, same name and already visible: the window just comes forward, and edits in the
  // image are kept.
  if (isVisible() && m_top.DeviceAddress() == d.net_address && m_top.DeviceName == name) {
    raise();
    activateWindow();
    FormShow();
    return;
  }
  if (m_top.DeviceAddress() != d.net_address || m_top.exchange.busy()) {
    // Another block, or this one opened afresh while a read or write still runs (the image is reset below, and a
    // write going on would take the fresh image with it): the error reception stops and what runs with the
    // block ends first.
    if (errorWindow->isVisible()) errorWindow->close();
    m_top.leaveDevice(d);
  }
  m_top.setDeviceAddress(d.net_address);
  m_top.DeviceName = name;
  m_top.declareWrite();
  setDeviceAddress(d.net_address);
  DeviceName = name;
  // Otherwise onTopChanged would title this block with the former one's caption until the new
  // identification arrives.
  m_top.caption.clear();
  // The same thresholds as DsControlsEnabled in Top, on the tree's unswapped word. Such blocks
  // have the CRC choice locked and the reservation entry shown.
  const bool ds = d.hw_version >= 36 && d.sw_version >= 260;
  for (auto* w : e1Windows) {
    w->crc->setEnabled(!ds);
    w->N3->setVisible(ds);
  }
  setWindowOpacity(1.0);
  show();
  activateWindow();
  m_top.OpenVoiceBlockWindow(d.hw_version, d.sw_version);
  // Each call first drops the old frame, so the tiles of the former block vanish without waiting
  // for the reply to the read.
  for (int i = 0; i < 18; ++i) BuildSubBoardView(i);
  e1Shown = subBoardsShown = false;
  applyE1Shown();
  applySubBoardsShown();
  onTopChanged();
}

// Sets the plain title with name and address; a caption from an identification, if present,
// replaces it at the next onTopChanged.
void TF57_conf::FormShow() {
  const common::Addr4 a = m_top.DeviceAddress();
  setWindowTitle(QString("Блок Ф-57 [%1], адрес: [%2.%3.%4.%5]")
                     .arg(m_top.DeviceName)
                     .arg(a[0])
                     .arg(a[1])
                     .arg(a[2])
                     .arg(a[3]));
  NDebug->menuAction()->setVisible(NLog->isChecked());
}

// Parentless windows would stay on the screen after this one, so each is closed or hidden here.
// Closing the error window also ends its reception.
void TF57_conf::closeEvent(QCloseEvent* e) {
  for (auto* w : e1Windows) w->close();
  if (errorWindow->isVisible()) errorWindow->close();
  syncWindow->close();
  for (auto* w : subWindows) w->hide();
  // Pointers are set to null because RepaintCrossConnectGrids and ShowSubBoardWindow test them; a
  // later openFromTree builds new frames.
  for (auto& f : SubBoardFrames) {
    delete f;
    f = nullptr;
  }
  m_top.StopTimeoutTimer();
  app::TNetDevice::closeEvent(e);
}

void TF57_conf::saveToFile(const QString& path) {
  takeSettings();
  QString p = path;
  // The suffix is added when the name itself has no dot; dots in folder names do not count. A name
  // unit becomes unit.cfg, while unit.bak stays.
  if (!QFileInfo(p).fileName().contains('.')) p += ".cfg";
  if (SaveConfigFile(p.toStdString(), m_top.image) != CfgResult::Done)
    showMessage(this, QMessageBox::Critical, "Сохранить", "Ошибка записи файла.");
}

void TF57_conf::loadFromFile(const QString& path) {
  const CfgResult r = LoadConfigFile(path.toStdString(), m_top.image, phoneSetEditor());
  if (r == CfgResult::BadSignature) {
    showMessage(this, QMessageBox::Critical, "Открыть", "Данный файл конфигурации нельзя использовать с платой JX-44");
    return;
  }
  if (r != CfgResult::Done) {
    showMessage(this, QMessageBox::Critical, "Открыть", "Ошибка чтения файла.");
    return;
  }
  // From here the image holds the file's data: frames are rebuilt from its types, then the
  // controls and grids follow. Nothing is sent to the block until a write is ordered.
  for (int i = 0; i < 18; ++i) BuildSubBoardView(i);
  showSettings();
  RepaintCrossConnectGrids();
}

void TF57_conf::writeToBoard() {
  if (!app::CheckAccessLevel(1)) return;
  StatusBar1->showMessage("Идет запись конфигурации устройства...");
  takeSettings();
  std::array<std::uint8_t, 4> a{};
  // A bad address stops the write before the exchange starts. The check applies when the time is
  // to come from a board; otherwise the text is not examined.
  if (m_top.image.settings.timeFromBoard && !ParseTimeSourceAddress(m_top.image.settings.timeSourceText, a)) {
    showMessage(this, QMessageBox::Critical, "Ошибка", QString::fromUtf8(kBadTimeSourceText));
    return;
  }
  menu_wr_conf->setEnabled(false);
  menu_rd_conf->setEnabled(false);
  m_top.StartConfigWrite();
  onTopChanged();
}

void TF57_conf::readFromBoard() {
  menu_wr_conf->setEnabled(false);
  menu_rd_conf->setEnabled(false);
  m_top.StartConfigRead();
  onTopChanged();
}

// The change stays in the image; a write has to be ordered to bring it to the block. The companion
// windows are hidden, as after opening a block.
void TF57_conf::applyTemplate() {
  InitDefaultCrossConnect(m_top.image);
  e1Shown = subBoardsShown = false;
  applyE1Shown();
  applySubBoardsShown();
  RepaintCrossConnectGrids();
}

void TF57_conf::setSlotKind(int slot, std::uint8_t kind) {
  if (slot < 0 || slot >= 16) return;
  SetSubBoardKind(m_top.image, unsigned(slot), kind);
  BuildSubBoardView(slot);
  if (kind == kEmptySlot) subWindows[std::size_t(slot)]->hide();
  RepaintCrossConnectGrids();
}

// Rebuilds one place from scratch instead of updating its tile, so it can be called whenever the
// type, the reported id or the state bits change. The result is either no frame or one whose look,
// menu and callbacks fit the place.
void TF57_conf::BuildSubBoardView(int i) {
  if (i < 0 || i >= 18) return;
  // The old frame may be the one whose menu asked for the change: it goes once that is over.
  if (TFrame_KO* old = SubBoardFrames[std::size_t(i)]) {
    old->hide();
    // deleteLater leaves the object alive for a while, so its name is cleared to keep a search by
    // name from returning it instead of its successor.
    old->setObjectName(QString());
    old->deleteLater();
  }
  SubBoardFrames[std::size_t(i)] = nullptr;
  VoiceImage& img = m_top.image;
  const std::uint16_t id = img.subIds[std::size_t(i)];
  std::uint8_t& type = img.subTypes[std::size_t(i)];
  // 0 and 255 both count as empty. Id 255 with type 255 gives no frame. With clear state bits, id
  // 255 with type 3 gives one marked as not installed, and id 3 with type 255 one that names the
  // installed board.
  if ((id == 0 || id == 255) && (type == 0 || type == 255)) {
    if (type == 0) type = 255;
    if (i < 16) subWindows[std::size_t(i)]->refreshKind();
    return;
  }
  QWidget* row = slotLabels[0]->parentWidget();
  auto* f = new TFrame_KO(m_top, i, row);
  f->move(i < 8 ? 50 * i + 10 : 50 * i + 52, 50);
  f->GroupBox1->setTitle(QString::fromUtf8(GetSubBoardName(type)));
  if (i >= 16) f->removePopupMenu();
  const std::uint8_t st = img.subState[std::size_t(i)];
  // The first match wins: a state of 3 shows the write error, not the unsupported mark, and a
  // difference between type and id shows when both bits are clear.
  if (st & 2)
    f->setLook(TFrame_KO::Look::WriteError, "Ошибка записи");
  else if (st & 1)
    f->setLook(TFrame_KO::Look::Unsupported, "не поддерживается оборудованием");
  else if (type != id)
    f->setLook(TFrame_KO::Look::Differs,
               id == 255 ? QString("не установлено")
                         : QString("установлено: %1").arg(QString::fromUtf8(GetSubBoardName(id))));
  // ЯХ-28 and ЯХ-29 show no channel grid.
  if (type == kJh28 || type == kJh29) {
    f->DrawGrid1->setEnabled(false);
    f->DrawGrid1->hide();
  }
  if (i < 16) {
    f->onClick = [this, i] {
      TFormKO* w = subWindows[std::size_t(i)];
      if (w->isVisible()) w->hide();
      else ShowSubBoardWindow(i);
    };
    f->onKind = [this](int slot, std::uint8_t kind) { setSlotKind(slot, kind); };
  }
  // A child created while its parent is already visible stays hidden until shown.
  f->show();
  SubBoardFrames[std::size_t(i)] = f;
  if (i < 16) subWindows[std::size_t(i)]->refreshKind();
}

void TF57_conf::RebuildSubBoardViews() {
  for (int i = 0; i < 18; ++i) {
    BuildSubBoardView(i);
    // The frames paint later, from the event loop, so they already show the image as this call
    // leaves it.
    if (i < 16) ReleaseMz06OddChannels(m_top.image, unsigned(i));
  }
}

void TF57_conf::applyE1Shown() {
  const int x = this->x() + width() / 2;
  for (int n = 0; n < 4; ++n) {
    TF57_E1Window* w = e1Windows[std::size_t(n)];
    if (!e1Shown) {
      w->hide();
      continue;
    }
    // Two by two around the main window's middle: indices 0 and 2 end there, 1 and 3 begin there,
    // and the lower pair starts at the height of the window above, index n - 2.
    w->move(n % 2 == 0 ? x - w->width() : x, n < 2 ? 0 : e1Windows[std::size_t(n - 2)]->height());
    app::keepAboveOwner(*w, *this);
    w->show();
  }
  Btn_showE1->setText(e1Shown ? "Скрыть" : "Показать");
}

// A slot without a frame is empty, so its window is hidden rather than shown; this lets
// applySubBoardsShown call it for all 16.
void TF57_conf::ShowSubBoardWindow(int slot) {
  TFormKO* w = subWindows[std::size_t(slot)];
  if (!SubBoardFrames[std::size_t(slot)]) {
    w->hide();
    return;
  }
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1280, 1024);
  // The divisor is a little more than 16, so the places share the screen's width with room at the
  // right: on 1920 pixels slot 1 starts at 116 and slot 15 at 1745.
  w->move(int(screen.width() * slot / 16.5), screen.height() - w->height());
  w->setWindowTitle(QString::number(slot + 1));
  app::keepAboveOwner(*w, *this);
  w->show();
}

void TF57_conf::applySubBoardsShown() {
  for (int i = 0; i < 16; ++i) {
    if (subBoardsShown) ShowSubBoardWindow(i);
    else subWindows[std::size_t(i)]->hide();
  }
  Btn_ko_showall->setText(subBoardsShown ? "Скрыть все" : "Показать все");
}

void TF57_conf::refreshFromImage() {
  showSettings();
  RebuildSubBoardViews();
  RepaintCrossConnectGrids();
}

// Registers a builder and builds nothing itself; the windows come into being when the start-up
// list runs it.
void ProvideVoiceBlockWindows() {
  // CreateVoiceBlockWindows: the main window, its companions and Top, the last of the start-up windows.
  app::startupWindows().provide("TF57_conf", [] {
    auto* top = new Top();
    setVoiceTop(top);
    auto* w = new TF57_conf(*top);
    g_voiceMain = w;
    InstallVoiceStatDialogs(*w);
    InstallVoiceSubBoardDialogs(*w);
    // The window holds a reference to Top and uses it in its destructor, so Top may go only after
    // it. The deletion is deferred to the event loop.
    QObject::connect(w, &QObject::destroyed, top, &QObject::deleteLater);
    // With this attribute Qt treats the widget as shown without putting it on the screen; it has
    // to be set before show().
    top->setAttribute(Qt::WA_DontShowOnScreen);
    top->show();
    app::familyWindows().set(app::FamilyWindow::TF57_conf, [](const app::OpenRequest& r) {
      if (!g_voiceMain || !r.device) return;
      // The block's exchanges with the former block send nothing more, not even their wind-down.
      if (app::bindings().heldBy(&g_voiceMain->top()).address() != r.device->net_address)
        app::bindings().endHeldBy(&g_voiceMain->top(), app::BindingEnd::OtherDevice);
      g_voiceMain->openFromTree(*r.device);
    });
    // The profile's close: a write under way ends, said, and the block's dialogs close (the window closes after).
    QPointer<Top> block(top);
    app::familyWindows().setLeave(app::FamilyWindow::TF57_conf, [block](const app::LeaveRequest& r) {
      // A leave with a next device is dealt with by the open path above; block is a guarded
      // pointer, since the handler may outlive Top.
      if (block && !r.next) block->leaveForProfile();
    });
    return static_cast<QWidget*>(w);
  }, kVoicePosition);
}

}  // namespace devices::voice
