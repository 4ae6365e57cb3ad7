// ScanDriver: the scan window's scan commands as plain code over the scanner and its raw scan tree: the root
// scan (ScanRootNodes), the scan of one node (ScanOneNode), of a subtree (ScanSubtree), the full scan, and the
// raw tree update after each step. Every scanner operation is started and then awaited in a loop that calls
// the window's hooks (progress display, message processing); so is every ScanNode, which therefore runs on
// the scanner's dispatcher like an operation and leaves queue B to it alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/NetworkScanner.h"

namespace net {

// Knet_reply_num and Knet_keep_alive_time of the settings, read before every scan.
struct ScanSettings {
  std::uint8_t replyNum = 3;
  std::uint16_t keepAliveTime = 40;
};

struct ScanDriverHooks {
  // One round of a wait (the window processes its messages here). Unset: a 10 ms sleep.
  std::function<void()> waitStep;
  // The progress display of one round: the running operation and the scanner's progress snapshot.
  std::function<void(std::uint8_t mode, const ScanProgress& progress)> progress;
  // A step of the driver's own with its text and gauge maximum ("Проверка корневых узлов"), then each advance.
  std::function<void(const std::string& text, int gaugeMax)> stepText;
  std::function<void()> gaugeStep;
  // The path check of a node of a result loaded from the profile (InitPathToNode). Unset: 0.
  std::function<std::uint16_t(std::uint16_t nodeId)> pathCheck;
  // The settings. Unset: the defaults above.
  std::function<ScanSettings()> settings;
  // The raw tree gained items or changed states below `parentItem` (RawScanTree::kNone: the top level).
  std::function<void(int parentItem)> rawTreeChanged;
  // A node's items in the configuration tree take this item state.
  std::function<void(std::uint16_t nodeId, std::uint8_t itemState)> configItemState;
  // The node's raw tree item becomes the selected one.
  std::function<void(std::uint16_t nodeId)> selectNode;
};

struct FullScanResult {
  std::uint16_t code = 0;
  bool inRootScan = false;  // the root scan failed (its error text alone is shown), else a subtree
};

class ScanDriver {
 public:
  explicit ScanDriver(NetworkScanner& scanner, ScanDriverHooks hooks = {});

  // Waits while an operation is pending or running; returns the scanner's last result.
  std::uint16_t WaitForScanOperation();
  std::uint16_t ScanRootNodes();
  std::uint16_t ScanOneNode(std::uint16_t nodeId);
  std::uint16_t ScanSubtree(std::uint16_t nodeId, bool recursive, std::uint16_t previousError);
  // The scanner's part of a full scan: cancel cleared, a new scan log, the result and the raw tree emptied,
  // node ids from 1, the root scan, the roots into the raw tree, then every root's subtree in order.
  FullScanResult FullScan();
  // Adds the nodes found in this pass below `parentItem` (kNone: as top-level items) and sets the states of the
  // items of the nodes that answered again (1) or not (3).
  void UpdateRawTree(int parentItem);

  // Set by loading the scan files; the nodes of such a result get a path check before they are scanned.
  bool loadedFromProfile = false;
  // Cleared by a node scan whose three operations succeeded.
  bool routesDone = false;

  ScanDriverHooks& hooks() { return m_hooks; }

 private:
  void prepare();
  void waitRound();

  NetworkScanner& m_scanner;
  ScanDriverHooks m_hooks;
};

}  // namespace net
