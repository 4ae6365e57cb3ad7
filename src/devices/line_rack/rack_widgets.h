// Widgets the line rack's unit windows share: named labels, the unit indicator (two colour cells on
// pnColor), the digital loop question, and one row of G.826 cells filled from its texts.
#pragma once

#include <QString>

#include "devices/line_rack/regen_codec.h"

class QBoxLayout;
class QLabel;
class QWidget;

namespace devices::rack {

QLabel* namedLabel(QWidget* owner, const QString& name, const QString& text = {});
// "background-color" of a cell, "color" of a text (empty: the default).
void cellColour(QLabel* l, const char* colour);
void textColour(QLabel* l, const char* colour);

// pnColor with lbColorL and lbColorR, added to `into`.
struct IndicatorCells {
  QLabel *left = nullptr, *right = nullptr;
};
IndicatorCells addIndicator(QWidget* owner, QBoxLayout* into);
// The indicator: left red on alarm (else green); right yellow while the loop is on, else as the left.
void showIndicator(const IndicatorCells& c, bool alarm, bool loopOn);

// The question before the digital loop goes on (Yes: go on).
bool askLoopOn(QWidget* owner);

struct G826Cells {
  QLabel *es = nullptr, *ses = nullptr, *bbe = nullptr, *esr = nullptr, *esrPow = nullptr, *sesr = nullptr,
         *sesrPow = nullptr, *bber = nullptr, *bberPow = nullptr, *as = nullptr, *uas = nullptr;
};
void showG826(const G826Cells& c, const G826Texts& t);
void clearG826(const G826Cells& c);

}  // namespace devices::rack
