// Window-system colour values to QColor.
#include "app/main/tcolor.h"

#include <QGuiApplication>
#include <QPalette>

namespace app {

namespace {
// Converts colours between the stored 0x00BBGGRR or flagged system form and QColor. A value with
// the system flag goes through tcolorToQColor to systemColor, which reads the application palette
// at each call, so the same value can give another colour after a palette change. An invalid
// QColor is the answer for whatever has no mapping: index 25, indexes above 30 and other non-zero
// high bytes. The way back, qcolorToTColor, writes plain values and never a system index.
QColor systemColor(unsigned index) {
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
    case 0: return pal.color(QPalette::Button);                          // scroll bar
    case 1: return pal.color(QPalette::Window);                          // desktop
    case 2: case 27: return pal.color(QPalette::Active, QPalette::Highlight);     // active caption
    case 3: case 28: return pal.color(QPalette::Inactive, QPalette::Highlight);   // inactive caption
    case 4: case 30: return pal.color(QPalette::Window);                 // menu, menu bar
    case 5: return pal.color(QPalette::Base);                            // window
    case 6: return pal.color(QPalette::Shadow);                          // window frame
    case 7: case 8: return pal.color(QPalette::Text);                    // menu text, window text
    case 9: return pal.color(QPalette::Active, QPalette::HighlightedText);
    case 10: case 11: return pal.color(QPalette::Button);                // borders
    case 12: return pal.color(QPalette::Dark);                           // application workspace
    case 13: case 29: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);                         // button face
    case 16: return pal.color(QPalette::Mid);                            // button shadow
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);       // gray text
    case 18: return pal.color(QPalette::ButtonText);
    case 19: return pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: return pal.color(QPalette::Light);                          // button highlight
    case 21: return pal.color(QPalette::Shadow);                         // 3D dark shadow
    case 22: return pal.color(QPalette::Midlight);                       // 3D light
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    case 26: return pal.color(QPalette::Link);                           // hot light
    default: return QColor();
  }
}
}  // namespace

QColor tcolorToQColor(std::uint32_t v) {
  // The flag test must come before the high-byte test, which would turn system colours away too.
  // Only the low byte picks the index: 0x8000000F gives 15, the button face.
  if ((v & 0xFF000000u) == kSysColorFlag) return systemColor(v & 0xFFu);
  if ((v & 0xFF000000u) != 0) return QColor();
  // Red sits in the lowest byte: 0x00FF8000 becomes red 0, green 128, blue 255.
  return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Alpha is dropped, and an invalid colour comes out as 0, the same value as black.
std::uint32_t qcolorToTColor(const QColor& c) {
  return std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) | (std::uint32_t(c.blue()) << 16);
}

}  // namespace app
