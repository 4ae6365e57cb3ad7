// The scan commands over the scanner and the raw scan tree.
#include "net/ScanDriver.h"

namespace net {

using common::DeviceRecord;

// Runs a scan as a chain of scanner operations: start one, wait until the scanner is idle, look at
// its last result, then copy the findings into the raw tree. FullScan goes through ScanRootNodes,
// puts the roots into the tree with UpdateRawTree, and calls ScanSubtree for each root, which
// scans the node itself, adds what was found below it and descends. An error code ends the descent
// and travels up to the caller. Hooks may be left unset and are tested before each call.
ScanDriver::ScanDriver(NetworkScanner& scanner, ScanDriverHooks hooks)
    : m_scanner(scanner), m_hooks(std::move(hooks)) {}

void ScanDriver::prepare() {
  const ScanSettings s = m_hooks.settings ? m_hooks.settings() : ScanSettings{};
  // With no replies configured the protocol keeps its values, and the division below cannot be by
  // zero.
  if (s.replyNum == 0) return;
  m_scanner.protocol().SetNodeRetryCount(s.replyNum);
  // The keep-alive time is split over the tries in whole units: 40 / 3 gives 13. The quotient has
  // to fit in a byte.
  m_scanner.protocol().SetNodeTimeUnit(std::uint8_t(s.keepAliveTime / s.replyNum));
}

void ScanDriver::waitRound() {
  // The window's hook is used only when the scanner has threads to do the work meanwhile;
  // otherwise awaitOperation takes the round.
  if (m_scanner.hasThreads() && m_hooks.waitStep) m_hooks.waitStep();
  else m_scanner.awaitOperation();
}

std::uint16_t ScanDriver::WaitForScanOperation() {
  for (;;) {
    // Read once per round, so the mode tested and the mode shown by the progress hook are the
    // same.
    const std::uint8_t mode = m_scanner.GetScanMode();
    if (mode == kScanIdle) break;
    if (m_hooks.progress) m_hooks.progress(mode, m_scanner.GetScanProgress());
    waitRound();
  }
  return m_scanner.lastResult();
}

std::uint16_t ScanDriver::ScanRootNodes() {
  m_scanner.setTargetNodeId(0);
  prepare();
  if (const std::uint16_t r = m_scanner.ScanStart(); r != kNodeOk) return r;
  RawScanTree& tree = m_scanner.rawTree();
  // A copy of the handles, so changes to the tree during the waits below do not disturb the loop.
  const std::vector<int> roots = tree.children(RawScanTree::kNone);
  if (m_hooks.stepText) m_hooks.stepText("Проверка корневых узлов", int(tree.size()));
  auto wait = [this] { waitRound(); };
  for (int item : roots) {
    DeviceRecord* node = common::NodeListFindById(m_scanner.results(), tree.nodeId(item), 0);
    if (!node) return kNodeInconsistent;
    m_scanner.ScanNode(*node, wait);
    if (m_hooks.gaugeStep) m_hooks.gaugeStep();
  }
  if (const std::uint16_t r = m_scanner.StartHardwareScan(); r != kNodeOk) return r;
  if (const std::uint16_t r = WaitForScanOperation(); r != kNodeOk) return r;
  if (const std::uint16_t r = m_scanner.StartReadLabels(); r != kNodeOk) return r;
  WaitForScanOperation();
  if (const std::uint16_t r = m_scanner.StartWriteLabels(); r != kNodeOk) return r;
  WaitForScanOperation();
  return m_scanner.lastResult();
}

std::uint16_t ScanDriver::ScanOneNode(std::uint16_t nodeId) {
  m_scanner.setTargetNodeId(nodeId);
  prepare();
  // Drops the marks of earlier passes from all records, not just the target's. Only bit 0x80 of
  // the state survives: 0x83 becomes 0x80, 0x03 becomes 0.
  for (DeviceRecord* r = m_scanner.results()->first; r; r = r->next) {
    r->write_address = 0;
    r->write_tables = 0;
    r->write_name = 0;
    r->state &= 0x80;
  }
  if (!common::NodeListFindById(m_scanner.results(), nodeId, 0)) return kNodeInconsistent;
  if (loadedFromProfile && m_hooks.pathCheck) m_hooks.pathCheck(nodeId);
  if (const std::uint16_t r = m_scanner.StartHardwareScan(); r != kNodeOk) return r;
  WaitForScanOperation();
  if (m_scanner.lastResult() == kNodeOk) {
    if (const std::uint16_t r = m_scanner.StartReadLabels(); r != kNodeOk) return r;
    WaitForScanOperation();
  }
  if (m_scanner.lastResult() == kNodeOk && m_scanner.StartWriteLabels() == kNodeOk) WaitForScanOperation();
  if (m_scanner.lastResult() != kNodeOk) return m_scanner.lastResult();
  // Reached only with a good last result; the earlier returns leave the flag as it was.
  routesDone = false;
  return kNodeOk;
}

std::uint16_t ScanDriver::ScanSubtree(std::uint16_t nodeId, bool recursive, std::uint16_t previousError) {
  // An error handed in comes straight back, and nothing is selected or scanned.
  if (previousError != kNodeOk) return previousError;
  if (m_hooks.selectNode) m_hooks.selectNode(nodeId);
  if (const std::uint16_t r = ScanOneNode(nodeId); r != kNodeOk) return r;
  RawScanTree& tree = m_scanner.rawTree();
  const int item = tree.find(nodeId);
  // Has to run before the children are read below: it is what adds the nodes just found as
  // children of this item.
  if (item != RawScanTree::kNone) UpdateRawTree(item);
  if (item == RawScanTree::kNone || !recursive) return kNodeOk;
  // Depth first: if 1 has children 2 and 3, everything below 2 is scanned before 3.
  for (int child : tree.children(item))
    if (const std::uint16_t r = ScanSubtree(tree.nodeId(child), true, kNodeOk); r != kNodeOk) return r;
  return kNodeOk;
}

FullScanResult ScanDriver::FullScan() {
  m_scanner.ClearScanCancel();
  loadedFromProfile = false;
  m_scanner.rawTree().clear();
  m_scanner.log().rotate();
  m_scanner.clearResults();
  m_scanner.setNextNodeId(1);
  if (const std::uint16_t r = ScanRootNodes(); r != kNodeOk) return {r, true};
  // Without this the roots just found would not be in the tree, and the loop below would not reach
  // them.
  UpdateRawTree(RawScanTree::kNone);
  RawScanTree& tree = m_scanner.rawTree();
  for (int root : tree.children(RawScanTree::kNone))
    if (const std::uint16_t r = ScanSubtree(tree.nodeId(root), true, kNodeOk); r != kNodeOk) return {r, false};
  return {};
}

void ScanDriver::UpdateRawTree(int parentItem) {
  RawScanTree& tree = m_scanner.rawTree();
  // A parent that has left the results gets no children, and the hooks are not called.
  if (parentItem != RawScanTree::kNone &&
      !common::NodeListFindById(m_scanner.results(), tree.nodeId(parentItem), 0))
    return;
  for (DeviceRecord* r = m_scanner.results()->first; r; r = r->next) {
    if (r->state == kScanNodeFound) {
      tree.add(parentItem, r->node_id, kItemNew);
      // Marks the record as handled, so the next update does not add the node a second time.
      r->state = kScanNodeShown;
    } else if (r->state == kScanNodeAnswered || (r->state & kScanNodeLost)) {
      const std::uint8_t st = r->state == kScanNodeAnswered ? kItemAnswered : kItemNoAnswer;
      // The raw tree changes only if it holds the node, while the configuration tree is told in
      // either case.
      if (const int item = tree.find(r->node_id); item != RawScanTree::kNone) tree.setState(item, st);
      if (m_hooks.configItemState) m_hooks.configItemState(r->node_id, st);
    }
  }
  if (m_hooks.rawTreeChanged) m_hooks.rawTreeChanged(parentItem);
}

}  // namespace net
