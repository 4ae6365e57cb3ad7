// The unit configuration editor's controls.
#include "devices/optical_path/PathConfigForm.h"

namespace devices::jupath {

// Holds the editor's boxes as plain data and keeps dependent boxes in step with the box that
// governs them. show resets the state and replays a record through the same handlers a click uses,
// and build turns the boxes back into a record. Whether a source box is enabled depends on the
// unit, so that part survives a reset.
PathConfigForm::PathConfigForm() {
  // A form never shown has every source box enabled; showing a record enables them by the unit's equipment.
  for (PathE1Page& p : m_c.e1) p.source.enabled = true;
  m_c.eth.enabled = true;
  reset();
}

void PathConfigForm::reset() {
  // The source boxes keep whether they are enabled: a new configuration is built for the same unit.
  const PathConfigControls before = m_c;
  // This wipes the whole state, so the page and the source enables must come from the copy taken
  // above.
  m_c = {};
  m_c.page = before.page;
  for (std::size_t n = 0; n < m_c.e1.size(); ++n) m_c.e1[n].source.enabled = before.e1[n].source.enabled;
  m_c.eth.enabled = before.eth.enabled;
}

void PathConfigForm::setSource(int n, bool checked) {
  PathE1Page& p = m_c.e1[std::size_t(n)];
  p.source.checked = checked;
  if (checked) {
    p.unstructured.enabled = true;
    p.crcIn.enabled = p.crcOut.enabled = true;
    p.codeEnabled = true;
    // Brings the port's page to the front. While show replays a record, the last port in use
    // therefore wins: sources 0 and 2 leave page 2 in front.
    m_c.page = n;
    // An unstructured port keeps its CRC-4 boxes off.
    if (p.unstructured.checked) setUnstructured(n, true);
  } else {
    // The checks are cleared along with the enables because build reads checks without looking at
    // enables. The line code choice stays.
    p.unstructured = {};
    p.crcIn = {};
    p.crcOut = {};
    p.codeEnabled = false;
  }
}

void PathConfigForm::setEthernet(bool checked) {
  m_c.eth.checked = checked;
  if (checked)
    m_c.filter.enabled = true;
  else
    m_c.filter = {};
}

void PathConfigForm::setUnstructured(int n, bool checked) {
  PathE1Page& p = m_c.e1[std::size_t(n)];
  p.unstructured.checked = checked;
  if (checked) {
    p.crcIn = {};
    p.crcOut = {};
  } else {
    p.crcIn.enabled = p.crcOut.enabled = true;
  }
}

void PathConfigForm::selectCode(int n, bool hdb) {
  // The code is shared through the first two ports, so changing either one overwrites the choice
  // of the other three.
  if (n < 2)
    for (PathE1Page& p : m_c.e1) p.hdb = hdb;
  else
    m_c.e1[std::size_t(n)].hdb = hdb;
}

void PathConfigForm::show(const OpticalPathConfig& c, std::uint8_t equipment) {
  reset();
  m_c.e1[0].source.enabled = m_c.e1[1].source.enabled = true;
  m_c.e1[2].source.enabled = (equipment & 0x02) != 0;
  m_c.e1[3].source.enabled = (equipment & 0x04) != 0;
  m_c.eth.enabled = (equipment & 0x08) != 0;
  for (int n = 0; n < 4; ++n) {
    PathE1Page& p = m_c.e1[std::size_t(n)];
    // A port that is not fitted keeps its reset state, so its bits in the record are not carried
    // into build.
    if (!p.source.enabled) continue;
    if ((c.sourceMask >> n) & 1) {
      setSource(n, true);
      if (((c.unstructuredMask >> n) & 1) == 0) {
        // Must follow setSource, which enables the boxes but does not check them. The low four
        // bits are the receive side and the high four the transmit side.
        p.crcIn = {((c.crc4Mask >> n) & 1) != 0, true};
        p.crcOut = {((c.crc4Mask >> (n + 4)) & 1) != 0, true};
      } else {
        setUnstructured(n, true);
      }
    } else {
      setSource(n, false);
    }
  }
  if (m_c.eth.enabled) {
    if (c.sourceMask & 0x10) {
      setEthernet(true);
      m_c.filter.checked = (c.filterOff & 0x01) == 0;
    } else {
      setEthernet(false);
    }
  }
  // The reset selected HDB everywhere, so only clear bits need work. A clear bit 0 or 1 puts all
  // four ports on AMI.
  for (int n = 0; n < 4; ++n)
    if (((c.hdb3Mask >> n) & 1) == 0) selectCode(n, false);
}

OpticalPathConfig PathConfigForm::build() const {
  OpticalPathConfig c;
  for (int n = 0; n < 4; ++n) {
    const PathE1Page& p = m_c.e1[std::size_t(n)];
    if (p.source.checked) c.sourceMask |= std::uint16_t(1u << n);
    if (p.unstructured.checked) c.unstructuredMask |= std::uint8_t(1u << n);
    if (p.crcIn.checked) c.crc4Mask |= std::uint8_t(1u << n);
    if (p.crcOut.checked) c.crc4Mask |= std::uint8_t(1u << (n + 4));
    if (p.hdb) c.hdb3Mask |= std::uint8_t(1u << n);
  }
  if (m_c.eth.checked) c.sourceMask |= 0x10;
  // The record's bit is the inverse of the box, so a filter cleared along with Ethernet is stored
  // as 1.
  c.filterOff = m_c.filter.checked ? 0 : 1;
  return c;
}

}  // namespace devices::jupath
