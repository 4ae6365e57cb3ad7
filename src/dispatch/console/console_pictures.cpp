/*
 * Paints the console's pictures with QPainter. A picture number is first turned into a
 * PictureParts description, which one painter draws on a 32-unit grid; the small cell pictures
 * have a painter of their own. The public pixmap functions paint on first request and keep the
 * result in caches that are neither locked nor freed, so they belong on the GUI thread once the
 * application object exists. The two item delegates and the status-bar panel take a number from
 * the model or a field and draw the cached pixmap.
 */
#include "dispatch/console/console_pictures.h"

#include "dispatch/console/console_tiles.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace dispatch::console {

namespace {

enum class Arrow { None, In, Out };

// What one picture is made of.
struct PictureParts {
  enum Base { Blank, Phone, Group, Conference, VoiceGroup, NoticeGroup, Quick, Polled, Mixed, Member, GroupMark };
  // Base and colour have to stay first and in this order: entries such as {P::Polled, kBlue} fill
  // just these two and leave the rest at their defaults.
  Base base = Blank;
  QColor colour;
  // lifted, arrow, held and missing are read only for the Phone base and running only for
  // Conference; lost, conf and dim apply to whatever base is drawn.
  bool lifted = false;     // a handset off its rest
  Arrow arrow = Arrow::None;
  bool held = false;       // two pause bars
  bool lost = false;       // a red cross
  bool missing = false;    // a dashed outline: not in the network
  bool conf = false;       // the "К" badge of a telephone in a conference call
  bool running = false;    // a green ring: the conference is on
  bool dim = false;        // the blinking half of a call state
  const char* hint = "";
};

const QColor kGreen(0x1E, 0xA0, 0x3C), kBlue(0x1E, 0x5A, 0xD2), kRed(0xD2, 0x28, 0x1E), kOrange(0xE6, 0x8C, 0x14),
    kYellow(0xC8, 0xA0, 0x00), kGrey(0x8C, 0x8C, 0x8C), kViolet(0x8C, 0x3C, 0xB4);

// A telephone of colour `c`, its handset lifted or not, with an arrow and a hint.
void setPhone(PictureParts& p, QColor c, bool lifted, Arrow a, const char* hint) {
  p.base = PictureParts::Phone;
  p.colour = c;
  p.lifted = lifted;
  p.arrow = a;
  p.hint = hint;
}

// setPhone leaves the flags alone, so entries set held, conf and the like after it; a braced entry
// replaces the whole of p and must also come before its flags. A number without a case, such as 0
// or 1, stays Blank with an empty hint.
PictureParts partsOf(int picture) {
  using P = PictureParts;
  P p;
  auto phone = [&](QColor c, bool lifted, Arrow a, const char* hint) { setPhone(p, c, lifted, a, hint); };
  switch (picture) {
    case 2: p = {P::GroupMark, kGrey}; p.hint = "Группа"; break;
    case 3: p = {P::Polled, kBlue}; p.hint = "Опрос телефона"; break;
    case 4: phone(kGrey, false, Arrow::None, "Телефон не найден в сети"); p.missing = true; break;
    case 5: phone(kGreen, true, Arrow::In, "Входящий вызов оператора"); break;
    case 6: phone(kBlue, true, Arrow::Out, "Исходящий вызов оператора"); break;
    case 7: phone(kOrange, true, Arrow::In, "Входящий вызов на удержании"); p.held = true; break;
    case 8: phone(kOrange, true, Arrow::Out, "Исходящий вызов на удержании"); p.held = true; break;
    case 9: p = {P::Mixed, kViolet}; p.hint = "Вызовы в разных состояниях"; break;
    case 10: p = {P::Conference, kGreen}; p.running = true; p.hint = "Идёт конференция"; break;
    case 11: p = {P::Group, kBlue}; p.hint = "Группа"; break;
    case 12: p = {P::Group, kBlue}; p.lost = true; p.hint = "Группа: есть недоступный телефон"; break;
    case 13: p = {P::Conference, kViolet}; p.hint = "Конференция"; break;
    case 14: p = {P::Conference, kViolet}; p.lost = true; p.hint = "Конференция: есть недоступный телефон"; break;
    case 15: phone(kGrey, false, Arrow::None, "Телефон недоступен"); p.lost = true; break;
    // From 16 to 29 the entries go in pairs: the odd number is the even one's telephone with the
    // conference badge, so 24 and 25 share the red colour, the lifted handset and the inward
    // arrow.
    case 16: phone(kGreen, false, Arrow::None, "Свободен, трубка положена"); break;
    case 17: phone(kGreen, false, Arrow::None, "Свободен (конференция)"); p.conf = true; break;
    case 18: phone(kRed, false, Arrow::In, "Занят входящим вызовом, трубка положена"); break;
    case 19: phone(kRed, false, Arrow::In, "Входящий вызов конференции, трубка положена"); p.conf = true; break;
    case 20: phone(kRed, false, Arrow::Out, "Занят исходящим вызовом, трубка положена"); break;
    case 21: phone(kRed, false, Arrow::Out, "Исходящий вызов конференции, трубка положена"); p.conf = true; break;
    case 22: phone(kYellow, true, Arrow::None, "Свободен, трубка снята"); break;
    case 23: phone(kYellow, true, Arrow::None, "Трубка снята (конференция)"); p.conf = true; break;
    case 24: phone(kRed, true, Arrow::In, "Разговор: входящий вызов"); break;
    case 25: phone(kRed, true, Arrow::In, "Разговор в конференции: входящий вызов"); p.conf = true; break;
    case 26: phone(kRed, true, Arrow::Out, "Разговор: исходящий вызов"); break;
    case 27: phone(kRed, true, Arrow::Out, "Разговор в конференции: исходящий вызов"); p.conf = true; break;
    case 28: phone(kRed, true, Arrow::None, "Занят"); break;
    case 29: phone(kRed, true, Arrow::None, "Занят (конференция)"); p.conf = true; break;
    case 32: p = {P::Quick, kOrange}; p.hint = "Быстрые вызовы"; break;
    // Pictures 33 and 36 are 5 and 8 with dim set; alternating the two numbers of a pair gives the
    // blinking.
    case 33: phone(kGreen, true, Arrow::In, "Входящий вызов оператора"); p.dim = true; break;
    case 34: p = {P::VoiceGroup, kGreen}; p.hint = "Группа голосового вызова"; break;
    case 35: p = {P::NoticeGroup, kOrange}; p.hint = "Группа оповещения"; break;
    case 36: phone(kOrange, true, Arrow::Out, "Исходящий вызов на удержании"); p.held = true; p.dim = true; break;
    case kTileConfMemberPicture: p = {P::Member, kViolet}; p.hint = "Участник конференции"; break;
    default: break;
  }
  return p;
}

// A handset: two ear pieces joined by a bow, lying on its rest or lifted off it.
void drawHandset(QPainter& g, QColor c, bool lifted) {
  g.save();
  if (lifted) {
    // Turns the handset 30 degrees anticlockwise about (16, 14): the last translate acts on the
    // points first. The save and restore around it keep the tilt off the arrow and marks drawn
    // later.
    g.translate(16, 14);
    g.rotate(-30);
    g.translate(-16, -14);
  }
  QPainterPath bow;
  bow.moveTo(5, 16);
  // The bow rises from y 16 at its ends to y 8.5 at its middle, x 16. The brush is switched off
  // below so that the open curve is not filled.
  bow.cubicTo(8, 6, 24, 6, 27, 16);
  g.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
  g.setBrush(Qt::NoBrush);
  g.drawPath(bow);
  g.setPen(Qt::NoPen);
  g.setBrush(c);
  g.drawRoundedRect(QRectF(2, 14, 9, 6), 2, 2);
  g.drawRoundedRect(QRectF(21, 14, 9, 6), 2, 2);
  g.restore();
  if (!lifted) {  // the rest
    g.setPen(QPen(c.darker(130), 2));
    g.drawLine(7, 24, 25, 24);
  }
}

void drawArrow(QPainter& g, Arrow a, QColor c) {
  if (a == Arrow::None) return;
  g.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(Qt::NoBrush);
  // In: into the telephone from the top right; out: away from it.
  const QPointF from = a == Arrow::In ? QPointF(30, 2) : QPointF(20, 12);
  const QPointF to = a == Arrow::In ? QPointF(20, 12) : QPointF(30, 2);
  g.drawLine(from, to);
  // d is three tenths of the shaft and n is d turned by a right angle. For an inward arrow d is
  // (-3, 3) and n is (-3, -3), so the head has its corners at (20, 12), (20, 6) and (26, 12).
  const QPointF d = (to - from) / 10.0 * 3.0;
  const QPointF n(-d.y(), d.x());
  QPolygonF head;
  head << to << to - d + n << to - d - n;
  g.setBrush(c);
  g.drawPolygon(head);
}

void drawHeads(QPainter& g, QColor c, int count) {
  g.setPen(Qt::NoPen);
  g.setBrush(c);
  // Heads are spread from x 5 to 27: three stand at 5, 16 and 27, two at 5 and 27. A single head
  // takes x 16, and the test on count avoids dividing by zero.
  const double step = count > 1 ? 22.0 / (count - 1) : 0;
  for (int i = 0; i < count; ++i) {
    const double x = count > 1 ? 5 + step * i : 16;
    g.drawEllipse(QPointF(x, 11), 4, 4);
    // Qt measures these angles in sixteenths of a degree, so 180 * 16 covers the upper half of the
    // box, which forms the shoulders.
    g.drawChord(QRectF(x - 6, 16, 12, 12), 0, 180 * 16);
  }
}

void drawCross(QPainter& g) {
  g.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
  g.drawLine(20, 20, 30, 30);
  g.drawLine(30, 20, 20, 30);
}

void drawBadge(QPainter& g, const QString& text, QColor c) {
  g.setPen(Qt::NoPen);
  g.setBrush(c);
  g.drawEllipse(QRectF(19, 19, 13, 13));
  QFont f = g.font();
  // The size is in grid units because the painter is scaled: 10 becomes 20 pixels in a 64-pixel
  // picture.
  f.setPixelSize(10);
  f.setBold(true);
  g.setFont(f);
  g.setPen(Qt::white);
  g.drawText(QRectF(19, 19, 13, 13), Qt::AlignCenter, text);
}

// The parts of one picture of the call-status lists (ilCallStatus, ilCallStatus64, ilStatusPhone64): the
// operator's or a subscriber's telephone as the status bar, the call panel and the status panels show it. The
// second of each pair (3, 5, 8, 10) is the ringing half that alternates with the first until the call connects.
PictureParts callStatusPartsOf(int picture) {
  using P = PictureParts;
  P p;
  auto phone = [&](QColor c, bool lifted, Arrow a, const char* hint) { setPhone(p, c, lifted, a, hint); };
  // These numbers are separate from those in partsOf: 4 is an incoming call here but a telephone
  // missing from the network there. ConsoleCallStatusPixmap passes -1 for numbers outside the
  // list, which falls to the default and stays Blank.
  switch (picture) {
    case 0: phone(kGrey, false, Arrow::None, "Телефон недоступен"); p.lost = true; break;
    case 1: phone(kGreen, false, Arrow::None, "Свободен, трубка положена"); break;
    case 2: phone(kBlue, false, Arrow::Out, "Исходящий вызов"); break;
    case 3: phone(kBlue, false, Arrow::Out, "Исходящий вызов"); p.dim = true; break;
    case 4: phone(kRed, false, Arrow::In, "Входящий вызов"); break;
    case 5: phone(kRed, false, Arrow::In, "Входящий вызов"); p.dim = true; break;
    case 6: phone(kYellow, true, Arrow::None, "Свободен, трубка снята"); break;
    case 7: phone(kBlue, true, Arrow::Out, "Исходящий вызов, трубка снята"); break;
    case 8: phone(kBlue, true, Arrow::Out, "Исходящий вызов, трубка снята"); p.dim = true; break;
    case 9: phone(kRed, true, Arrow::In, "Входящий вызов, трубка снята"); break;
    case 10: phone(kRed, true, Arrow::In, "Входящий вызов, трубка снята"); p.dim = true; break;
    case 11: phone(kOrange, true, Arrow::None, "Вызовы на удержании"); p.held = true; break;
    case 12: phone(kViolet, false, Arrow::In, "Пропущенные вызовы"); p.lost = true; break;
    case 13: phone(kRed, false, Arrow::None, "Завершить вызов"); break;
    case 14: phone(kGrey, false, Arrow::None, "Вызов завершён"); break;
    default: break;
  }
  return p;
}

QPixmap paintParts(const PictureParts& p, int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before anything is drawn and before the
  // blank picture returns.
  img.fill(Qt::transparent);
  if (p.base == PictureParts::Blank) return QPixmap::fromImage(img);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 32-pixel grid whatever the size.
  g.scale(size / double(kConsolePictureSize), size / double(kConsolePictureSize));
  // Set before any drawing, so the cross and the badge fade with the rest.
  if (p.dim) g.setOpacity(0.35);
  switch (p.base) {
    case PictureParts::Phone:
      if (p.missing) {
        g.setPen(QPen(kGrey, 1.5, Qt::DashLine));
        g.setBrush(Qt::NoBrush);
        g.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
      }
      drawHandset(g, p.colour, p.lifted);
      drawArrow(g, p.arrow, p.colour.darker(120));
      if (p.held) {
        g.setPen(Qt::NoPen);
        g.setBrush(p.colour.darker(150));
        g.drawRect(QRectF(3, 2, 3, 9));
        g.drawRect(QRectF(9, 2, 3, 9));
      }
      break;
    case PictureParts::Group:
    case PictureParts::GroupMark:
      drawHeads(g, p.colour, p.base == PictureParts::Group ? 3 : 2);
      break;
    case PictureParts::Conference:
      drawHeads(g, p.colour, 3);
      g.setPen(QPen(p.colour.darker(140), 2));
      g.drawLine(4, 29, 28, 29);
      if (p.running) {
        g.setPen(QPen(kGreen, 2.5));
        g.setBrush(Qt::NoBrush);
        // With its 2.5 pen the ring reaches from 0.25 to 31.75, just inside the grid.
        g.drawEllipse(QRectF(1.5, 1.5, 29, 29));
      }
      break;
    case PictureParts::VoiceGroup: {
      drawHeads(g, p.colour, 2);
      g.setPen(QPen(p.colour.darker(130), 2));
      g.setBrush(Qt::white);
      g.drawEllipse(QRectF(17, 1, 14, 9));
      break;
    }
    case PictureParts::NoticeGroup: {
      QPolygonF horn;
      horn << QPointF(4, 12) << QPointF(10, 12) << QPointF(20, 5) << QPointF(20, 27) << QPointF(10, 20)
           << QPointF(4, 20);
      g.setPen(Qt::NoPen);
      g.setBrush(p.colour);
      g.drawPolygon(horn);
      g.setPen(QPen(p.colour, 2));
      g.setBrush(Qt::NoBrush);
      // Starting at -60 degrees and spanning 120, each arc lies evenly about the horn's right
      // side. The wider one gives the second sound wave.
      g.drawArc(QRectF(16, 9, 10, 14), -60 * 16, 120 * 16);
      g.drawArc(QRectF(16, 4, 15, 24), -60 * 16, 120 * 16);
      break;
    }
    case PictureParts::Quick: {
      QPolygonF bolt;
      bolt << QPointF(19, 1) << QPointF(7, 18) << QPointF(15, 18) << QPointF(12, 31) << QPointF(25, 12)
           << QPointF(17, 12);
      g.setPen(QPen(p.colour.darker(140), 1));
      g.setBrush(p.colour);
      g.drawPolygon(bolt);
      break;
    }
    case PictureParts::Polled:
      g.setPen(QPen(p.colour, 2.5));
      g.setBrush(Qt::NoBrush);
      g.drawEllipse(QRectF(4, 4, 24, 24));
      g.drawLine(16, 16, 16, 8);
      g.drawLine(16, 16, 22, 19);
      break;
    case PictureParts::Mixed:
      g.setPen(Qt::NoPen);
      for (const auto& [c, x, y] : {std::tuple{kGreen, 9.0, 9.0}, std::tuple{kBlue, 23.0, 9.0},
                                    std::tuple{kOrange, 9.0, 23.0}, std::tuple{kRed, 23.0, 23.0}}) {
        g.setBrush(c);
        g.drawEllipse(QPointF(x, y), 6, 6);
      }
      break;
    case PictureParts::Member:
      drawHeads(g, p.colour, 1);
      drawBadge(g, QStringLiteral("К"), p.colour);
      break;
    case PictureParts::Blank:
      break;
  }
  // Both marks use the lower right corner and are drawn last, over the base. No entry in either
  // table sets both.
  if (p.lost) drawCross(g);
  if (p.conf) drawBadge(g, QStringLiteral("К"), kViolet);
  g.end();
  return QPixmap::fromImage(img);
}

QPixmap paint(int picture) { return paintParts(partsOf(picture), kConsolePictureSize); }

}  // namespace

const QPixmap& ConsoleCallStatusPixmap(int picture, int size) {
  // Kept for the program's life, as the state pictures.
  static auto* cache = new std::map<std::pair<int, int>, QPixmap>;
  const int k = picture >= 0 && picture < kConsoleCallStatusCount ? picture : -1;
  // The size is part of the key, so one picture may be held at 24 and at 64 pixels. A std::map
  // does not move its elements on insertion, which keeps references returned earlier valid.
  auto& pm = (*cache)[{k, size}];
  // A new entry is a null pixmap. Even a blank picture of positive size is not null once painted,
  // so it is not painted again.
  if (pm.isNull()) pm = paintParts(callStatusPartsOf(k), size);
  return pm;
}

QString ConsoleCallStatusHint(int picture) { return QString::fromUtf8(callStatusPartsOf(picture).hint); }

ConsolePhonePictureDelegate::ConsolePhonePictureDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ConsolePhonePictureDelegate::paint(QPainter* g, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The tooltip background, then the cell's picture at its top-left corner.
  g->fillRect(option.rect, option.palette.color(QPalette::ToolTipBase));
  const QVariant v = index.data(kConsolePictureDataRole);
  // Only the low byte is the picture number: 0x0104 draws picture 4. The base paint is not called,
  // so text and selection do not appear in these cells.
  if (v.isValid()) g->drawPixmap(option.rect.topLeft(), ConsoleCallStatusPixmap(v.toInt() & 0xFF, kConsolePhonePictureSize));
}

QSize ConsolePhonePictureDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {kConsolePhonePictureSize + 3, kConsolePhonePictureSize + 3};
}

ConsoleStatePictureCellDelegate::ConsoleStatePictureCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ConsoleStatePictureCellDelegate::paint(QPainter* g, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  QStyledItemDelegate::paint(g, option, index);
  const QVariant v = index.data(kConsolePictureDataRole);
  // The cell's text and selection are drawn first and the picture goes over them. A number of 0 or
  // less draws nothing.
  if (v.isValid() && v.toInt() > 0) g->drawPixmap(option.rect.topLeft() + QPoint(4, 4), ConsoleStatePixmap(v.toInt()));
}

ConsoleStatusBarPanel::ConsoleStatusBarPanel(QWidget* parent, int pictureX) : QLabel(parent), m_pictureX(pictureX) {}

void ConsoleStatusBarPanel::setPicture(int picture) {
  if (picture == m_picture) return;
  m_picture = picture;
  setProperty("picture", picture);
  update();
}

void ConsoleStatusBarPanel::paintEvent(QPaintEvent* e) {
  QLabel::paintEvent(e);
  if (m_picture < 0) return;
  // Created after the label has painted, since a widget can have just one active painter at a
  // time.
  QPainter g(this);
  const auto& pm = ConsoleCallStatusPixmap(m_picture, kConsoleBarPictureSize);
  // Centred vertically: in a bar 30 pixels high the 24-pixel picture starts at y 3.
  g.drawPixmap(m_pictureX, (height() - pm.height()) / 2, pm);
}

const QPixmap& ConsoleStatePixmap(int picture) {
  // Kept for the program's life and never destroyed: a picture must not outlive the application object.
  static auto* cache = new std::array<QPixmap, kConsolePictureCount + 1>;
  // Numbers outside 0 to 37 share the extra last slot: 50 goes to slot 38, which is painted as
  // picture 0 and so is transparent.
  const std::size_t k = picture >= 0 && picture < kConsolePictureCount ? std::size_t(picture) : kConsolePictureCount;
  if ((*cache)[k].isNull()) (*cache)[k] = paint(k == kConsolePictureCount ? 0 : int(k));
  return (*cache)[k];
}

namespace {

bool cellMicOn(int picture) { return (picture >= 7 && picture <= 12) || picture == 14; }

QPixmap paintCell(CellImages list, int picture) {
  const int n = kConsoleCellPictureSize;
  // The telephone column reuses the cached 32-pixel picture at half size, so it follows changes to
  // the partsOf table.
  if (list == CellImages::GroupState)
    return ConsoleStatePixmap(picture).scaled(n, n, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage img(n, n, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);
  if (list == CellImages::ConfStat) {
    // Two links of a chain: joined on line, one ringing while called, apart and red when not connected.
    const QColor c = picture == 0 ? kGreen : picture == 1 ? kYellow : kRed;
    g.setPen(QPen(c, 2));
    g.setBrush(Qt::NoBrush);
    if (picture == 0) {
      g.drawEllipse(QRectF(1, 4, 8, 8));
      g.drawEllipse(QRectF(7, 4, 8, 8));
    } else if (picture == 1) {
      g.drawEllipse(QRectF(1, 4, 8, 8));
      g.drawArc(QRectF(8, 3, 6, 10), -60 * 16, 120 * 16);
      g.drawArc(QRectF(8, 0, 8, 16), -60 * 16, 120 * 16);
    } else {
      g.drawEllipse(QRectF(0, 4, 7, 8));
      g.drawEllipse(QRectF(9, 4, 7, 8));
      g.drawLine(6, 1, 10, 15);
    }
  } else if (list == CellImages::ButtonC) {
    // A microphone: blue while on, grey and struck through while off.
    const bool on = cellMicOn(picture);
    const QColor c = on ? kBlue : kGrey;
    g.setPen(Qt::NoPen);
    g.setBrush(c);
    g.drawRoundedRect(QRectF(5, 1, 6, 9), 3, 3);
    g.setPen(QPen(c, 1.5));
    g.setBrush(Qt::NoBrush);
    // The lower half of the oval cradles the microphone; it ends at y 13, where the stem starts.
    g.drawArc(QRectF(3, 4, 10, 9), 180 * 16, 180 * 16);
    g.drawLine(8, 13, 8, 15);
    if (!on) {
      g.setPen(QPen(kRed, 1.5));
      g.drawLine(2, 14, 14, 2);
    }
  }
  g.end();
  return QPixmap::fromImage(img);
}

}  // namespace

const QPixmap& ConsoleCellPixmap(CellImages list, int picture) {
  static auto* cache = new std::array<std::array<QPixmap, kConsolePictureCount + 1>, 4>;  // as above
  const std::size_t l = std::min<std::size_t>(std::size_t(list), 3);
  const std::size_t k = picture >= 0 && picture < kConsolePictureCount ? std::size_t(picture) : kConsolePictureCount;
  // An outside number is passed as -1, not 0, because 0 means on line in the ConfStat list.
  if ((*cache)[l][k].isNull()) (*cache)[l][k] = paintCell(list, k == kConsolePictureCount ? -1 : int(k));
  return (*cache)[l][k];
}

QString ConsoleCellPictureHint(CellImages list, int picture) {
  // These tests repeat the ones in paintCell, so a change to one has to be made in the other to
  // keep hint and picture in agreement.
  switch (list) {
    case CellImages::ConfStat:
      return QString::fromUtf8(picture == 0 ? "На связи" : picture == 1 ? "Вызов участника" : "Не подключён");
    case CellImages::GroupState: return ConsoleStatePictureHint(picture);
    case CellImages::ButtonC: return QString::fromUtf8(cellMicOn(picture) ? "Микрофон включён" : "Микрофон выключен");
    default: return {};
  }
}

QString ConsoleStatePictureHint(int picture) {
  // The count also limits ConsoleStatePixmap: a case added at 38 or above shows neither picture
  // nor hint until kConsolePictureCount grows.
  if (picture < 0 || picture >= kConsolePictureCount) return {};
  return QString::fromUtf8(partsOf(picture).hint);
}

}  // namespace dispatch::console
