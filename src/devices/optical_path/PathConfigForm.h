// The unit configuration editor's controls as plain state: the coupling between them (the click handlers,
// which run also when the program itself changes a box), the record shown in them and the record built
// from them.
#pragma once

#include <array>

#include "devices/optical_path/path_codec.h"

namespace devices::jupath {

struct PathCheck {
  bool checked = false, enabled = false;
};

struct PathE1Page {
  PathCheck source, unstructured, crcIn, crcOut;
  bool hdb = true;           // HDB selected (else AMI)
  bool codeEnabled = false;  // both code buttons
};

struct PathConfigControls {
  std::array<PathE1Page, 4> e1{};
  PathCheck eth, filter;
  int page = 0;  // the page in front, 0 for "1 E1"
};

class PathConfigForm {
 public:
  PathConfigForm();

  // A new configuration: everything unchecked, the dependent controls disabled, HDB selected; the source
  // boxes stay enabled as the last record shown left them.
  void reset();
  // The click handlers (n = 0 for port 1).
  void setSource(int n, bool checked);
  void setEthernet(bool checked);
  void setUnstructured(int n, bool checked);
  void setFilter(bool checked) { m_c.filter.checked = checked; }
  void setCrcIn(int n, bool checked) { m_c.e1[std::size_t(n)].crcIn.checked = checked; }
  void setCrcOut(int n, bool checked) { m_c.e1[std::size_t(n)].crcOut.checked = checked; }
  // HDB (or AMI) on port 1 or 2 selects it on all four pages; ports 3 and 4 change their own page.
  void selectCode(int n, bool hdb);

  // The record in the controls, for a unit with these equipment bits (bit 1 port 3, bit 2 port 4, bit 3
  // Ethernet fitted).
  void show(const OpticalPathConfig& c, std::uint8_t equipment);
  // The record of the controls, read as checked whether enabled or not.
  OpticalPathConfig build() const;

  const PathConfigControls& controls() const { return m_c; }
  void setPage(int page) { m_c.page = page; }

 private:
  PathConfigControls m_c;
};

}  // namespace devices::jupath
