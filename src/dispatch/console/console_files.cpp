/*
 * Converts the console's settings and its four tree files between bytes and memory. The settings
 * are one fixed-size record with fields at set offsets. A tree file is a run of items of varying
 * length that carry just a level, so the decoder rebuilds each parent from the items before it,
 * and the encoder relies on the same order. External subscribers tie the tree to the number list:
 * decoding appends each number and stores its index in the node's word, and encoding looks the
 * number up by that index. Tree and list therefore have to be cleared, loaded and saved together.
 */
#include "dispatch/console/console_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace dispatch::console {

namespace {

constexpr std::size_t kTreeItemSize = 100;
// The level starts at byte 92, so a name of full length still leaves byte 91 as zero.
constexpr std::size_t kTreeNameMax = 91;
constexpr std::size_t kExtNumberSize = 11;

const char* treeFileName(DsTreeFile f) {
  switch (f) {
    case DsTreeFile::Groups: return "DSGroupTV.dat";
    case DsTreeFile::VoiceGroups: return "DSGroupVoiceTV.dat";
    case DsTreeFile::NoticeGroups: return "DSGroupNoticeTV.dat";
    case DsTreeFile::Conferences: return "DSConferencTV.dat";
  }
  return "";
}

// The caller must have checked that max bytes are there; a text that fills them all needs no
// closing zero.
std::string boundedText(const std::uint8_t* p, std::size_t max) {
  std::size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void appendExtNumber(ExtLines& ext, const std::string& number) {
  // Duplicates are appended too, because a node's word holds a position in this list and skipping
  // one would shift the indexes after it.
  ext.numbers.push_back(number);
  const bool known = std::any_of(ext.lines.begin(), ext.lines.end(), [&](const ExtLineRecord& r) {
    return r.number.compare(0, number.size(), number) == 0;
  });
  if (!known) {
    ExtLineRecord r;
    r.number = number;
    ext.lines.push_back(std::move(r));
  }
}

}  // namespace

// Neither this nor the accessors below check the offset: the whole field must lie inside the 788
// bytes. Offsets need no alignment.
std::uint32_t ConsoleOptions::u32(std::size_t off) const { return common::loadU32Le(bytes.data() + off); }
void ConsoleOptions::setU32(std::size_t off, std::uint32_t v) { common::storeU32Le(bytes.data() + off, v); }
std::uint16_t ConsoleOptions::u16(std::size_t off) const { return common::loadU16Le(bytes.data() + off); }
void ConsoleOptions::setU16(std::size_t off, std::uint16_t v) { common::storeU16Le(bytes.data() + off, v); }

void ConsoleOptions::applyShowDefaults() {
  // The order must follow PollSlot: slot 3, kPollHiddenMs, gets 1000 and is stored at 206 + 3 * 4
  // = 218.
  static constexpr std::int32_t kPollDefaults[kPollSlots] = {250, 10, 3, 1000, 200, 10, 4, 500, 10, 5};
  // Slot 0 alone decides. If it holds 250 and slot 2 holds 0, that zero stays.
  if (poll(0) == 0)
    for (int s = 0; s < kPollSlots; ++s) setPoll(s, kPollDefaults[s]);
  if (bytes[kCallPanelCloseSec] == 0) bytes[kCallPanelCloseSec] = 10;
  if (bytes[kPhonePanelCloseSec] == 0) bytes[kPhonePanelCloseSec] = 10;
  if (bytes[kNameChars] == 0) bytes[kNameChars] = 8;
  if (u32(kLogFileSizeMb) == 0) setU32(kLogFileSizeMb, 100);
  if (u32(kLogFileCount) == 0) setU32(kLogFileCount, 3);
  if (u32(kLogRows) == 0) setU32(kLogRows, 300);
  if (bytes[kConfPendingIndex] == 0) setU32(kConfPendingCount, 0);
  bytes[kExtendedStates] = 0xFF;
}

std::string DsControlFolder(const std::string& devCfgPath) { return common::joinPath(devCfgPath, "DSControl"); }
std::string DsControlIniPath(const std::string& devCfgPath) {
  return common::joinPath(DsControlFolder(devCfgPath), "DSControl.ini");
}
std::string DsTreeFilePath(const std::string& devCfgPath, DsTreeFile f) {
  return common::joinPath(DsControlFolder(devCfgPath), treeFileName(f));
}
std::string DsDevicesPath(const std::string& devCfgPath) {
  return common::joinPath(DsControlFolder(devCfgPath), "DSDevices.dat");
}

// The fields follow one another without gaps: the name takes bytes 12 to 75, the number 76 to 81,
// the flag 82, and the options 83 to 870. DecodeDsControlIni repeats these offsets, so a change to
// one must be made in both.
std::vector<std::uint8_t> EncodeDsControlIni(const DsControlIni& ini) {
  std::vector<std::uint8_t> out(kDsControlIniSize, 0);
  std::uint8_t* p = out.data();
  common::storeU32Le(p, kDsControlMagic);
  common::storeU16Le(p + 4, ini.gatewayIndex);
  common::storeU16Le(p + 6, ini.gatewayType);
  std::copy(ini.gatewayAddress.begin(), ini.gatewayAddress.end(), p + 8);
  std::copy(ini.gatewayName.begin(), ini.gatewayName.end(), p + 12);
  std::copy(ini.operatorNumber.begin(), ini.operatorNumber.end(), p + 76);
  p[82] = ini.operatorNumberSet;
  std::copy(ini.options.bytes.begin(), ini.options.bytes.end(), p + kDsOptionsOffset);
  // Written as 0xFF whatever the options in memory hold, at byte 83 + 5 = 88.
  p[kDsOptionsOffset + ConsoleOptions::kExtendedStates] = 0xFF;
  return out;
}

int DecodeDsControlIni(const std::vector<std::uint8_t>& data, DsControlIni& ini) {
  ini = DsControlIni{};
  // Set before the magic is checked, so a rejected file also leaves this option on.
  ini.options.bytes[ConsoleOptions::kExtendedStates] = 0xFF;
  if (data.size() < 4 || common::loadU32Le(data.data()) != kDsControlMagic) return -2;
  // A short file leaves the rest cleared: read into a full-size copy.
  std::vector<std::uint8_t> full(kDsControlIniSize, 0);
  // The minimum guards both sides: bytes past 871 are ignored, and a 100-byte file fills the first
  // 17 option bytes and leaves the other 771 zero.
  std::copy_n(data.begin(), std::min(data.size(), kDsControlIniSize), full.begin());
  const std::uint8_t* p = full.data();
  ini.gatewayIndex = common::loadU16Le(p + 4);
  ini.gatewayType = common::loadU16Le(p + 6);
  std::copy_n(p + 8, 4, ini.gatewayAddress.begin());
  std::copy_n(p + 12, 64, ini.gatewayName.begin());
  std::copy_n(p + 76, 6, ini.operatorNumber.begin());
  ini.operatorNumberSet = p[82];
  std::copy_n(p + kDsOptionsOffset, kDsOptionsSize, ini.options.bytes.begin());
  ini.options.bytes[ConsoleOptions::kExtendedStates] = 0xFF;
  return 1;
}

int LoadDsControlIni(const std::string& path, DsControlIni& ini) {
  const auto data = common::readWholeFile(path);
  if (!data) {
    ini = DsControlIni{};
    ini.options.bytes[ConsoleOptions::kExtendedStates] = 0xFF;
    return -1;
  }
  return DecodeDsControlIni(*data, ini);
}

int SaveDsControlIni(const std::string& path, const DsControlIni& ini) {
  return common::writeFileAtomic(path, EncodeDsControlIni(ini)) ? 1 : -1;
}

std::uint32_t GroupWordForPicture(int groupPicture) {
  switch (groupPicture) {
    case kPicVoiceGroup: return kNodeVoiceGroup;
    case kPicNoticeGroup: return kNodeNoticeGroup;
    case kPicConference: return kNodeConference;
    default: return kNodeGroup;
  }
}

// Both bytes must be 0 or 1: 0x0101 and an unset 0 give 2, while 0x0002 and the current 0x0102
// give 0.
int TreeMigrationAddend(std::uint16_t treeFormat) {
  const std::uint8_t lo = std::uint8_t(treeFormat), hi = std::uint8_t(treeFormat >> 8);
  return (treeFormat < kDsTreeFormat && lo <= 1 && hi <= 1) ? 2 : 0;
}

// Walks the bytes item by item: 100 for a group, 104 for a subscriber, 115 for an external one
// with its number. to.tree must be set; to.ext may be null, and external words then keep the index
// from the file.
int DecodeDsTreeFile(const std::vector<std::uint8_t>& data, const TreeLoadTarget& to, int groupPicture,
                     std::uint16_t treeFormat) {
  ConsoleTree& tree = *to.tree;
  const int addend = TreeMigrationAddend(treeFormat);
  const std::uint32_t groupWord = GroupWordForPicture(groupPicture);
  // prev starts at -1 for each file, so its first item goes to the top level even when the tree
  // already holds other files' items.
  int prev = -1, added = 0;
  int prevLevel = 0;
  std::size_t pos = 0;
  while (pos + kTreeItemSize <= data.size()) {
    const std::uint8_t* item = data.data() + pos;
    const std::int32_t level = std::int32_t(common::loadU32Le(item + 92));
    bool isSubscriber = common::loadU32Le(item + 96) == 1;
    std::uint32_t word = groupWord;
    std::string number;
    std::size_t size = kTreeItemSize;
    if (isSubscriber) {
      if (pos + kTreeItemSize + 4 > data.size()) break;
      // The format shift has to precede the kind tests, or old subscribers would be taken for
      // groups: 0x0302 becomes 0x0304, an external one. Adding 2 to a kind of 2 or 3 cannot carry
      // into the index.
      word = common::loadU32Le(item + 100);
      // Files of the earlier format numbered the subscriber kinds 2 and 3.
      if (addend && ((word & 0x0F) == 2 || (word & 0x0F) == 3)) word += std::uint32_t(addend);
      size += 4;
      // A subscriber item holding a group's kind is a group of the file, as the writer takes every item below
      // kind 4 (its word is not written again).
      if ((word & 0x0F) < kNodeExternal) {
        // size already includes the word, so the next item is still found although this one is now
        // a group.
        isSubscriber = false;
        word = groupWord;
      } else if ((word & 0x0F) == kNodeExternal) {
        if (pos + size + kExtNumberSize > data.size()) break;
        number = boundedText(item + 104, kExtNumberSize);
        size += kExtNumberSize;
      }
    }
    // The parent: a sibling of the item before, its child (a deeper jump counts as one level), or the parent of
    // the ancestor at the item's level. The item's depth is its place in the tree, whatever the file says.
    int parent = -1;
    if (prev >= 0) {
      if (level > prevLevel) parent = prev;
      else if (level == prevLevel) parent = tree.at(prev).parent;
      else {
        // Climbs until an ancestor lies above the item's level. For levels 0, 1, 2, 1 the last
        // item starts at the second, whose level is not below 1, and ends at the first as its
        // parent.
        int a = tree.at(prev).parent;
        while (a >= 0 && tree.at(a).level >= level) a = tree.at(a).parent;
        parent = a;
      }
    }
    ConsoleNode n;
    n.text = boundedText(item, kTreeNameMax);
    n.word = word;
    n.image = (to.configGroupTree && prev < 0 && tree.empty()) ? kPicQuickCalls : groupPicture;
    if (isSubscriber) {
      // A telephone whose word has nothing above the kind bits gets the not-in-network picture.
      if ((word & 0x0F) == kNodePhone) n.image = (word & ~0x0Fu) ? kPicIdle : kPicNotInNetwork;
      else if ((word & 0x0F) == kNodeExternal) {
        n.image = kPicIdle;
        // The word points to the number this read adds to the list, whatever index the file held.
        if (to.ext) {
          // The size is read before the append, so it is the new entry's index: with two numbers
          // listed, the word is 4 | 2 << 8 = 0x0204. Indexes in the files start from 0 in each, so
          // they would collide in a shared list.
          n.word = kNodeExternal | (std::uint32_t(to.ext->numbers.size() & 0xFFFF) << 8);
          appendExtNumber(*to.ext, number);
        }
      }
    }
    if (to.generalTree) n.stateIndex = isSubscriber ? 1 : 2;
    prev = tree.append(parent, std::move(n));
    // Keeps the level from the file, not the depth in the tree: for levels 0, 5, 5 both later
    // items become children of the first.
    prevLevel = level;
    ++added;
    pos += size;
  }
  return added;
}

// 1 says just that the file was read; an empty one or one with a cut tail gives 1 as well.
int LoadDsTreeFile(const std::string& path, const TreeLoadTarget& to, int groupPicture, std::uint16_t treeFormat) {
  const auto data = common::readWholeFile(path);
  if (!data) return -1;
  DecodeDsTreeFile(*data, to, groupPicture, treeFormat);
  return 1;
}

// The reader derives parents from order and level, so nodes() must give each parent before its
// subtree, with siblings in sequence.
std::vector<std::uint8_t> EncodeDsTreeFile(const ConsoleTree& tree, const std::vector<std::string>& numbers) {
  std::vector<std::uint8_t> out;
  std::uint16_t external = 0;
  for (const auto& n : tree.nodes()) {
    std::uint8_t item[kTreeItemSize] = {};
    std::memcpy(item, n.text.data(), std::min(n.text.size(), kTreeNameMax));
    common::storeU32Le(item + 92, std::uint32_t(n.level));
    // A group is written without its word, and the reader supplies it from the picture given for
    // the file. The kind of a group is thus kept by which file it is saved to.
    const bool isSubscriber = n.kind() >= kNodeExternal;
    common::storeU32Le(item + 96, isSubscriber ? 1 : 0);
    out.insert(out.end(), item, item + kTreeItemSize);
    if (!isSubscriber) continue;
    std::uint8_t word[4];
    if (n.kind() == kNodeExternal) {
      // The index is numbered afresh while the number is looked up by the old one: the third
      // external node with index 7 is written as 0x0204, followed by numbers[7].
      common::storeU32Le(word, kNodeExternal | (std::uint32_t(external++) << 8));
      out.insert(out.end(), word, word + 4);
      // An index outside the list still writes 11 zero bytes; leaving them out would make the
      // reader take the next item's start for the number.
      std::uint8_t num[kExtNumberSize] = {};
      if (n.lineIndex() < numbers.size()) {
        const auto& s = numbers[n.lineIndex()];
        std::memcpy(num, s.data(), std::min(s.size(), kExtNumberSize));
      }
      out.insert(out.end(), num, num + kExtNumberSize);
    } else {
      common::storeU32Le(word, n.word);
      out.insert(out.end(), word, word + 4);
    }
  }
  return out;
}

bool SaveDsTreeFile(const ConsoleTree& tree, const std::string& path, const std::vector<std::string>& numbers,
                    std::string* error) {
  if (common::writeFileAtomic(path, EncodeDsTreeFile(tree, numbers))) return true;
  if (error) *error = "Не удалось записать файл " + path + ": " + std::strerror(errno);
  return false;
}

// The results of the loads are ignored, so a missing file just adds no items and the next ones
// still load. All four share one number list, which is why it is cleared once here and not per
// file.
void LoadConsoleTrees(const std::string& devCfgPath, std::uint16_t treeFormat, ConsoleTree& tree, ExtLines& ext) {
  tree.clear();
  ext.clear();
  const TreeLoadTarget to{&tree, &ext, true, false};
  LoadDsTreeFile(DsTreeFilePath(devCfgPath, DsTreeFile::Groups), to, kPicGroup, treeFormat);
  LoadDsTreeFile(DsTreeFilePath(devCfgPath, DsTreeFile::VoiceGroups), to, kPicVoiceGroup, treeFormat);
  LoadDsTreeFile(DsTreeFilePath(devCfgPath, DsTreeFile::NoticeGroups), to, kPicNoticeGroup, treeFormat);
  LoadDsTreeFile(DsTreeFilePath(devCfgPath, DsTreeFile::Conferences), to, kPicConference, treeFormat);
}

}  // namespace dispatch::console
