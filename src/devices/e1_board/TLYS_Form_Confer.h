// The single conference window of a board ("Конференц связь"): twelve boxes, one per ordered pair of
// streams, shown for the streams that hold a conference timeslot. The boxes mirror the conference flags of
// the link's settings controls.
#pragma once

#include <QWidget>
#include <array>

#include "devices/e1_board/lys_editor_model.h"

class QCheckBox;
class QGridLayout;
class QLabel;

namespace devices::lys {

class TLYS_Form_Confer : public QWidget {
  Q_OBJECT
 public:
  explicit TLYS_Form_Confer(QWidget* parent = nullptr, const char* name = "TLYS_Form_Confer");
  // The boxes' states live in `controls` (fConf0..fConf11).
  void bind(LysControls* controls) { m_controls = controls; }
  // LYS_conf_label: labels and visibility from the image (group < 0: the single conference), then shown.
  void fill(const LysImage& image, int group = -1);
  const ConferenceFill& shown() const { return m_fill; }
  QCheckBox* box(std::size_t k) const { return m_boxes[k]; }
  // The boxes into / from the controls.
  void loadBoxes();

 protected:
  QGridLayout* m_grid = nullptr;
  std::array<QCheckBox*, kConfFlags> m_boxes{};
  std::array<QLabel*, 8> m_labels{};
  std::array<QLabel*, 4> m_headers{};
  ConferenceFill m_fill;
  LysControls* m_controls = nullptr;
};

// The 2xE1 boards' single conference window.
class TForm_confer62 : public TLYS_Form_Confer {
  Q_OBJECT
 public:
  explicit TForm_confer62(QWidget* parent = nullptr) : TLYS_Form_Confer(parent, "TForm_confer62") {}
};

}  // namespace devices::lys
