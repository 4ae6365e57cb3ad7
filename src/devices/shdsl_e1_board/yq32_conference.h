// The ЯЧ-32 E1 editor's conference windows: the board's map as the shared conference engine sees it, and the
// pair of conference windows each editor gets on its first conference command.
#pragma once

#include "devices/common/crossconnect/cell_map.h"
#include "devices/shdsl_e1_board/yq32_e1_sections.h"

namespace devices::yq32 {

class Tfrm_YQ32_E1_CONFIG;

// 20 streams of 8-word cells, the option bytes, the DS masks and the signalling timeslots of the model.
class Yq32ConferenceMap : public crossconnect::CellMap {
 public:
  explicit Yq32ConferenceMap(Yq32E1Model& model) : m_model(&model) {}
  int streamCount() const override { return kE1Streams; }
  int cellWords() const override { return kE1CellWords; }
  std::span<std::uint16_t> cell(int s, int t) override { return m_model->map.cell(s, t); }
  std::uint8_t& option(int s, int t) override { return m_model->map.option(s, t); }
  bool dsReserved(int s, int t) override { return m_model->ds(s, t); }
  int vsk(int s) override { return m_model->stream(s).vsk; }
  void setVsk(int s, int v) override { m_model->stream(s).vsk = std::uint8_t(v); }

 private:
  Yq32E1Model* m_model;
};

// Registers the editor's conference hook (its "Конференц-связь" items then work).
void ProvideYq32ConferenceWindows();

}  // namespace devices::yq32
