/*
 * Builds the console's list of DS devices and telephones and uses it to fill the editor's group
 * and conference trees. A scan loads the nodes, the list is rebuilt from them, the trees'
 * telephone words are resolved against them, and the list's telephones found in the trees are
 * marked. Placing goes the other way: the selected list items become tree nodes whose word packs
 * kind, node id and set index. List items refer to their root by position, so items and selection
 * are rebuilt together, and marks have to be set after a rebuild.
 */
#include "dispatch/console/console_device_list.h"

#include <algorithm>
#include <initializer_list>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::console {

namespace {

// Shares the low byte of a node's word with the kind; the node id starts at bit 8 and the set
// index at bit 24.
constexpr std::uint32_t kCfgMicOnBit = 0x10;

// The text a placed telephone gets: the text of a DS telephone with its number already in one of `trees` (in that
// order), else "Абонент #" and the number.
std::string devlistPlacedText(const ConfigEditor& e, const std::string& number, std::initializer_list<int> trees) {
  // The first tree with a hit decides the text, so the order of `trees` is a priority.
  for (int t : trees) {
    const int found = CfgFindSubscriber(e.tree(t), number);
    if (found >= 0) return e.tree(t).at(found).text;
  }
  // Tree and list texts are Windows-1251 while this literal is UTF-8, so it is converted before
  // the number is joined on.
  return common::utf8ToCp1251("Абонент #") + number;
}

// Whether the telephone (node id, index) is already among the children of `parent` (-1: the roots).
bool devlistAlreadyThere(const CfgTree& tree, int parent, std::uint16_t id, int index) {
  // Roots have no parent to ask for a first child; their chain starts at item 0, and an empty tree
  // gives -1, which skips the loop.
  const int first = parent < 0 ? (tree.empty() ? -1 : 0) : tree.firstChild(parent);
  for (int c = first; c >= 0; c = tree.nextSibling(c)) {
    const auto& n = tree.at(c);
    // The index is cut to a byte because the word has just eight bits for it.
    if (n.kind() == kNodePhone && n.nodeId() == id && n.phoneIndex() == std::uint8_t(index)) return true;
  }
  return false;
}

}  // namespace

int DeviceList::findText(const std::string& text) const {
  for (int i = 0; i < count(); ++i)
    if (items[std::size_t(i)].text == text) return i;
  return -1;
}

// Root and telephones lie in one flat vector, the telephones right after their root. Two nodes
// with two sets and one set give root 0, telephones 1 and 2, root 3, telephone 4. The selection
// holds positions in this vector, so it is cleared along with the items.
void FillDeviceList(DeviceList& list, engine::DsNodeList& nodes) {
  list.items.clear();
  list.selection.clear();
  // Marks left by an earlier fill would make the loop skip those nodes.
  engine::dsnet_clear_marks(nodes);
  for (auto& node : nodes) {
    if (node->record.mark) continue;
    DeviceListItem root;
    root.text = common::GetDeviceModelName(node->record) + "[" + node->record.nameText() + "]";
    root.nodeId = node->id();
    // Taken before the push, so it is the position the root is about to get; the telephones below
    // store it as their parent.
    const int r = list.count();
    node->record.tree_index = r;
    node->record.mark = 1;
    list.items.push_back(std::move(root));
    // Keeps the loop within the node's `phones` even if its count says more.
    const int sets = std::min<int>(node->phone_count, int(engine::kDsPhonesMax));
    for (int k = 0; k < sets; ++k) {
      DeviceListItem c;
      c.number = node->phones[std::size_t(k)].number();
      c.text = engine::ds_bcd_to_number(c.number);
      c.parent = r;
      c.nodeId = node->id();
      c.phoneIndex = k;
      list.items.push_back(std::move(c));
    }
  }
}

void MarkDevicesInUse(DeviceList& list, const ConfigEditor& e) {
  // A telephone is in use when a DS telephone of either tree has a number beginning with its own. The trees'
  // numbers sorted once: the first of them not below a telephone's number is the one that begins with it, if
  // any does; a list of thousands of telephones is marked at once, not each against every tree item.
  std::vector<std::string_view> used;
  for (int t : {kCfgGroups, kCfgConferences})
    for (const CfgNode& n : e.tree(t).items())
      if (n.kind() == kNodePhone) used.push_back(CfgSubscriberNumberPart(n));
  std::sort(used.begin(), used.end());
  for (auto& item : list.items) {
    if (item.parent < 0) continue;
    // A text that begins with "12" never sorts below "12", and such texts stand together, so
    // looking at one candidate is enough: with "11", "123", "13" in use, the search for "12" lands
    // on "123".
    const auto at = std::lower_bound(used.begin(), used.end(), std::string_view(item.text));
    // The picture is only set here, never taken back; a telephone loses it when the list is filled
    // anew.
    if (at != used.end() && at->starts_with(item.text)) item.stateImage = kCfgStateInUse;
  }
}

// Each selected telephone not yet among its future siblings becomes a node at the target. A group
// takes it as first child, any other target as the item next after it. Since the target stays the
// same, a later telephone goes in ahead of an earlier one: selecting A, B, C leaves C, B, A.
int DropCfgPhones(ConfigEditor& e, int t, int target, DeviceList& list, bool copyButton, bool* copyDisabled) {
  CfgTree& tree = e.tree(t);
  if (!copyButton) e.deselectOthers(t);
  if (!tree.valid(target)) return 0;
  const int fc = tree.firstChild(target);
  // A drop is refused when the target's first child is of a kind up to kNodeGroup; CopyCfgPhones
  // makes its own, narrower test before calling.
  if (!copyButton && fc >= 0 && tree.at(fc).kind() <= kNodeGroup) return 0;
  const bool intoGroup = tree.at(target).group();
  // Duplicates are sought where the new node will live: under the group, or among the target's
  // siblings. A negative parent means the roots.
  const int dupParent = intoGroup ? target : tree.parent(target);
  const bool mic = e.micOnForAdded && (!copyButton || t == kCfgConferences);
  int placed = 0;
  for (int sel : list.selection) {
    if (!list.isPhone(sel)) continue;
    auto& item = list.items[std::size_t(sel)];
    // Asked again for each telephone, so one placed earlier in this loop counts too and a repeated
    // selection adds nothing.
    if (devlistAlreadyThere(tree, dupParent, item.nodeId, item.phoneIndex)) continue;
    CfgNode n;
    n.text = copyButton ? devlistPlacedText(e, item.text, {kCfgGroups, kCfgConferences})
                        : devlistPlacedText(e, item.text, {kCfgGroups, kCfgConferences, kCfgVoice, kCfgNotice});
    // With kind 5, node id 0x0102 and set index 3 the word is 0x03010205, or 0x03010215 with the
    // microphone bit.
    n.word = kNodePhone | (mic ? kCfgMicOnBit : 0) | (std::uint32_t(item.nodeId) << 8) |
             (std::uint32_t(std::uint8_t(item.phoneIndex)) << 24);
    n.image = kPicIdle;
    if (intoGroup) tree.insertFirstChild(target, std::move(n));
    else tree.insertAfter(target, std::move(n));
    item.stateImage = kCfgStateInUse;
    e.changed();
    e.sel(t) = target;
    tree.expandAll(target, true);
    ++placed;
    // Only ever set to true; the caller has to give it its starting value.
    if (copyDisabled) *copyDisabled = true;
  }
  return placed;
}

// When both trees have a valid selection the group tree wins. A 0 return leaves `copyDisabled`
// untouched.
int CopyCfgPhones(ConfigEditor& e, DeviceList& list, bool* copyDisabled) {
  int t = -1;
  if (e.tree(kCfgGroups).valid(e.sel(kCfgGroups))) t = kCfgGroups;
  else if (e.tree(kCfgConferences).valid(e.sel(kCfgConferences))) t = kCfgConferences;
  if (t < 0 || list.selection.empty()) return 0;
  const CfgTree& tree = e.tree(t);
  const int d = e.sel(t);
  const int fc = tree.firstChild(d);
  // DropCfgPhones skips its child test for the copy button, so a target that starts with a
  // subgroup has to be refused here.
  if (fc >= 0 && tree.at(fc).kind() == kNodeGroup) return 0;
  return DropCfgPhones(e, t, d, list, true, copyDisabled);
}

bool ChooseOperatorNumber(ConfigEditor& e, const DeviceList& list) {
  if (list.selection.size() != 1 || !list.isPhone(list.selection[0])) return false;
  e.pendingOperatorNumber = list.items[std::size_t(list.selection[0])].number;
  e.pendingOperatorNumberSet = 1;
  auto holds = [&](int t, std::uint8_t kind) {
    for (const auto& n : e.tree(t).items())
      if (n.kind() == kind) return true;
    return false;
  };
  // Assigned rather than only raised: with no group and no conference in the trees, saving is
  // switched off even if it was on.
  e.saveEnabled = holds(kCfgGroups, kNodeGroup) || holds(kCfgConferences, kNodeConference);
  return true;
}

// The lookup goes by the number in the node's text, not by the old word, so a telephone now found
// under another node gets that node's id and index.
void ResolveSubscriberWords(ConfigEditor& e, const engine::DsNodeList& nodes) {
  for (int t : {int(kCfgGroups), int(kCfgConferences)}) {
    CfgTree& tree = e.tree(t);
    for (int i = 0; i < tree.count(); ++i) {
      auto& n = tree.at(i);
      if (n.kind() != kNodePhone) continue;
      engine::phone_number_t number{};
      engine::ds_number_to_bcd(" " + SplitSubscriberText(n.text).number, number);
      std::uint8_t index = 0;
      const std::uint16_t id = engine::dsnet_find_phone(nodes, number, &index);
      // Node id 0 stands for "not found", and `index` is used only past this test.
      if (id != 0) {
        n.word = kNodePhone | (std::uint32_t(id) << 8) | (std::uint32_t(index) << 24);
        n.image = kPicIdle;
      } else {
        n.word = kNodePhone;
        n.image = kPicNotInNetwork;
      }
    }
  }
}

// Scan and telephone reading run one after the other, each started, waited for and then judged by
// the engine's result. `p.net` must be set; the callbacks may be empty.
bool ConsoleScan(ConfigEditor& e, DeviceList& list, const ConsoleScanPorts& p) {
  engine::DsNet& net = *p.net;
  net.setGate(p.gate);
  // The loader holds Knet_reply_num to 1..20; a 0 would still never divide here.
  const int retries = std::clamp(p.replyNum, 1, 255);
  // The timeout unit is worked out from the same clamped count, so the two settings have to change
  // together.
  net.dsnet_set_retries(std::uint8_t(retries));
  net.dsnet_set_timeout_unit(engine::dsTimeoutUnit(p.keepAliveSec, retries));
  // A starter that refuses leaves the result of an earlier operation: success is counted here, not read back.
  bool ok = false;
  if (net.dsnet_start() == 0) {
    if (net.dsnet_start_scan() == 0) {
      // The result belongs to this scan only once the operation has ended, hence the wait before
      // reading it.
      if (p.waitOperation) p.waitOperation();
      ok = net.dsnet_result() == 0;
    }
    if (ok) {
      const int rc = net.dsnet_start_read_phones();
      if (rc != 0) {
        if (p.starterError) p.starterError(rc);
        ok = false;
      } else {
        if (p.waitOperation) p.waitOperation();
        ok = net.dsnet_result() == 0;
      }
    }
  }
  if (ok) {
    engine::dsnet_save_devices(p.devicesPath, net.nodes());
    if (p.renewRouting) p.renewRouting();
  }
  // Must come before MarkDevicesInUse, because the rebuild replaces the items and their pictures
  // with them.
  FillDeviceList(list, net.nodes());
  if (ok) {
    ResolveSubscriberWords(e, net.nodes());
    MarkDevicesInUse(list, e);
    if (p.operatorNumberSet) e.saveEnabled = true;
  }
  // Reached on every path, including a refused start, so the engine is stopped whatever the
  // outcome.
  net.dsnet_stop();
  return ok;
}

}  // namespace dispatch::console
