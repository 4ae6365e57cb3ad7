// The scan result files.
#include "netui/scan_result_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace netui {

namespace {

// Builds and reads the images of the scan result files, writes them to a folder, and checks the
// lines of a configuration tree. The raw tree is a record count followed by fixed-size records;
// parseRawTree reads back what encodeRawTree writes, and restoreRawTreeParents turns the levels of
// the records into parent indexes. Problems in the data are collected as texts while the usable
// records are kept. writeScanResultFiles finishes all its temporary files before it renames the
// first, so a failed write leaves the old set in place.
std::string recordName(const std::string& file, std::size_t index) {
  return "Файл " + file + ", запись " + std::to_string(index + 1) + ": ";
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // One call may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and 0 counts as failure so that the loop cannot spin.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

bool writeTemp(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data is forced to disk before the caller renames the file, so that the final name does not
  // come to stand for contents not yet stored.
  bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

std::string rootLinkFor(const std::vector<RootLinkEntry>& table, std::uint16_t nodeId) {
  std::string out;
  // No early exit: the last entry for a node wins, and an unknown node gives an empty link.
  for (const RootLinkEntry& e : table)
    if (e.nodeId == nodeId) out = e.link;
  return out;
}

std::vector<std::uint8_t> encodeRawTree(const std::vector<RawTreeRecord>& records) {
  common::ByteBuilder b;
  b.u32le(std::uint32_t(records.size()));
  for (const RawTreeRecord& r : records) {
    b.fixedText(r.text, kRawTreeTextBytes);
    // Cut to one byte less than the field so that a closing zero has room; parseRawTree reports a
    // link that fills its field.
    b.fixedText(std::string_view(r.link).substr(0, kRawTreeLinkBytes - 1), kRawTreeLinkBytes);
    b.u16le(r.level);
    b.u16le(r.nodeId);
  }
  return b.take();
}

RawTreeRead parseRawTree(std::span<const std::uint8_t> bytes, const std::string& fileName) {
  RawTreeRead out;
  if (bytes.size() < 4) {
    out.tooShort = true;
    out.problems.push_back("Файл " + fileName + ": нет числа записей");
    return out;
  }
  common::ByteReader rd(bytes);
  const std::uint32_t count = *rd.readU32Le();
  const std::size_t whole = (bytes.size() - 4) / app::kRawTreeRecordSize;
  // The smaller number bounds the loop, so too large a count cannot lead past the end of the file.
  // A count of 5 with 2 whole records gives 2 and a message.
  const std::size_t take = std::min<std::size_t>(count, whole);
  if (count != whole || (bytes.size() - 4) % app::kRawTreeRecordSize != 0)
    out.problems.push_back("Файл " + fileName + ": указано записей " + std::to_string(count) + ", в файле целых " +
                           std::to_string(whole) + "; загружено " + std::to_string(take));
  out.records.reserve(take);
  for (std::size_t i = 0; i < take; ++i) {
    // The reads of one pass must add up to kRawTreeRecordSize, since their results are used
    // unchecked.
    RawTreeRecord r;
    r.text = common::fixedFieldText(*rd.readBytes(kRawTreeTextBytes));
    r.link = common::fixedFieldText(*rd.readBytes(kRawTreeLinkBytes));
    if (r.link.size() == kRawTreeLinkBytes) {
      r.link.resize(kRawTreeLinkBytes - 1);
      out.problems.push_back(recordName(fileName, i) + "имя подключения без завершающего нуля");
    }
    r.level = *rd.readU16Le();
    r.nodeId = *rd.readU16Le();
    if (r.nodeId == 0) {
      out.problems.push_back(recordName(fileName, i) + "номер узла 0, запись пропущена");
      continue;
    }
    out.records.push_back(std::move(r));
  }
  return out;
}

std::vector<int> restoreRawTreeParents(const std::vector<RawTreeRecord>& records, std::vector<std::string>* problems,
                                       const std::string& fileName) {
  // A record stands below the nearest record before it that is one level up, provided every level between them
  // was introduced; a record deeper than the one before allows is skipped with everything below it until a
  // level that has a parent again.
  std::vector<int> parent(records.size(), kSkipped);
  std::vector<int> open;  // open[l]: index of the current record at level l
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Levels 0, 1, 2, 1, 3 give parents -1, 0, 1, 0 and kSkipped: the fourth record cuts `open`
    // back to one entry before adding itself, and the fifth would need three entries where there
    // are two.
    const std::size_t level = records[i].level;
    if (level <= open.size()) {
      open.resize(level);
      parent[i] = level == 0 ? -1 : open[level - 1];
      open.push_back(int(i));
    } else if (problems) {
      problems->push_back(recordName(fileName, i) + "уровень " + std::to_string(level) +
                          " глубже уровня родителя, запись пропущена");
    }
  }
  return parent;
}

std::vector<std::uint8_t> encodeConfNodes(const std::vector<const common::DeviceRecord*>& nodes) {
  common::ByteBuilder b;
  b.u16le(app::kConfNodesMagic);
  // The count field is 16 bits wide, so it can express at most 65535 nodes.
  b.u16le(std::uint16_t(nodes.size()));
  for (const common::DeviceRecord* n : nodes) b.bytes(common::encodeDeviceRecord(*n));
  return b.take();
}

bool writeScanResultFiles(const std::string& folder, const ScanResultImages& images, std::string* error) {
  struct One {
    std::string name;
    const void* data;
    std::size_t size;
  };
  std::vector<One> files{{kConfNodesFile, images.confNodes.data(), images.confNodes.size()},
                         {kDevTreeFile, images.devTree.data(), images.devTree.size()}};
  if (images.writeRawTree) files.push_back({kRawTreeFile, images.rawTree.data(), images.rawTree.size()});
  std::vector<std::string> temps;
  auto dropTemps = [&] {
    for (const std::string& t : temps) ::unlink(t.c_str());
  };
  for (const One& f : files) {
    // Placed in the target folder itself, because rename replaces a file in one step only within
    // one file system.
    const std::string tmp = common::joinPath(folder, f.name + ".tmp~");
    if (!writeTemp(tmp, f.data, f.size)) {
      if (error) *error = "Не удалось записать файл " + common::joinPath(folder, f.name) + ": " + std::strerror(errno);
      dropTemps();
      return false;
    }
    temps.push_back(tmp);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = common::joinPath(folder, files[i].name);
    if (std::rename(temps[i].c_str(), path.c_str()) != 0) {
      if (error) *error = "Не удалось заменить файл " + path + ": " + std::strerror(errno);
      // Files before `i` already carry their new contents; only the temporaries not yet renamed
      // are removed.
      for (std::size_t j = i; j < temps.size(); ++j) ::unlink(temps[j].c_str());
      return false;
    }
  }
  return true;
}

std::string checkConfigLines(const std::vector<app::DevTreeLine>& lines, const std::vector<std::uint16_t>& nodeIds) {
  // A nonzero node id marks a device, 0 a folder.
  if (!nodeIds.empty() && nodeIds[0] != 0)
    return "Устройство не может стоять первым пунктом рабочей конфигурации.\nПоместите его в папку.";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Devices need no text here; a line past the end of `nodeIds` is checked like a folder.
    if (i < nodeIds.size() && nodeIds[i] != 0) continue;
    const std::string& t = lines[i].text;
    if (t.find_first_not_of(" \t\r\n") == std::string::npos)
      return "Пункт рабочей конфигурации " + std::to_string(i + 1) + " не имеет названия.";
  }
  return {};
}

}  // namespace netui
