// The ЧЮ-51 working map as the conference engine sees it: 16 streams of 32-byte cells, the option nibbles,
// the DS masks and the signalling timeslots of the image.
#pragma once

#include "devices/common/crossconnect/cell_map.h"
#include "devices/e1_block/qy51_image.h"

namespace devices::qy51 {

class Qy51CellMap : public crossconnect::CellMap {
 public:
  explicit Qy51CellMap(Qy51ConfigImage& img) : m_img(&img) {}
  int streamCount() const override { return kCfgStreams; }
  int cellWords() const override { return kCellWords; }
  std::span<std::uint16_t> cell(int e, int t) override { return m_img->cell(e, t); }
  std::uint8_t& option(int e, int t) override { return m_img->options[std::size_t((e - 1) * 32 + t)]; }
  bool dsReserved(int e, int t) override { return (m_img->dsMask[std::size_t(e - 1)] >> t) & 1; }
  int vsk(int e) override { return m_img->general.vsk(e); }
  void setVsk(int e, int v) override { m_img->general.vsk(e) = std::uint8_t(v); }

 private:
  Qy51ConfigImage* m_img;
};

}  // namespace devices::qy51
