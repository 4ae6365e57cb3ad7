// The simulated devices' file service on UDP 15430: every device serves its own folder
// <profile>/Simulate/Files/<device name> (reads, writes and "*.*" listings) over the file transfer protocol.
// Device names use "\" between folders; every name is checked so that nothing outside that folder is reached.
//
// Choices of the simulated device: a file id request opens the file (read: its bytes are taken at once; write:
// a buffer is kept) and gives an id from 1 to 255 with a session byte; an id the device never gave names the
// file of that decimal number (the numbered jobs). A read block of zero bytes goes out as a zero block (flag
// 0x20); the last block has flag 0x40. A write is stored through a temporary file and a rename once its
// end-of-data request arrives with every byte before it; a name the device cannot serve gets no answer.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/fftp_codec.h"
#include "net/fftp_listing.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

namespace fs = std::filesystem;

struct OpenFile {
  bool write = false;
  std::string path;                 // the file on the PC
  std::vector<std::uint8_t> bytes;  // read: the file (or listing); write: what arrived so far
  std::uint32_t announced = 0;      // write: the length the first block gave
  std::uint8_t session = 0;
  bool byNumber = false;            // opened by a numbered request, closed with its last block
};

struct DeviceFiles {
  std::map<std::uint8_t, OpenFile> open;  // by file id
  std::uint8_t nextId = 1;
  std::uint8_t nextSession = 0x11;
};

using FileTable = std::map<std::string, DeviceFiles>;  // by device name

// A device name ("\a\b.txt", "a\*.*") as a path below `root`; nothing when a part is empty after the first,
// ".", "..", holds "/" or a control character. `listing` is set for a last part "*.*".
std::optional<std::string> fileResolve(const std::string& root, std::string_view name, bool& listing) {
  listing = false;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      if (end == name.size()) break;  // a trailing "\"
      continue;                        // the leading "\" and doubled ones
    }
    if (part == "*.*" && end == name.size()) {
      listing = true;
      break;
    }
    if (ListedNameProblem(part)) return std::nullopt;
    parts.push_back(common::cp1251ToUtf8(part));
  }
  std::string path = root;
  for (const auto& p : parts) path = common::joinPath(path, p);
  return path;
}

std::uint32_t mtimeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return std::uint32_t(st.st_mtime);
}

std::optional<std::vector<std::uint8_t>> listFolder(const std::string& folder, bool top) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  std::vector<ListingRecord> recs;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    ListingRecord r;
    const std::string name = e.path().filename().string();
    if (!common::fitsCp1251(name)) continue;
    r.name = common::utf8ToCp1251(name);
    r.folder = e.is_directory(ec);
    r.size = r.folder ? 0 : std::uint32_t(std::min<std::uintmax_t>(e.file_size(ec), 0xFFFFFFFFu));
    r.time = mtimeOf(e.path().string());
    recs.push_back(std::move(r));
  }
  std::sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::vector<std::uint8_t> out;
  if (!top) AppendListingRecord(out, ListingRecord{mtimeOf(folder), 0, true, ".."});
  for (const auto& r : recs) AppendListingRecord(out, r);
  return out;
}

void reply(Simulator& s, SimDevice& d, const SimServiceRequest& req, const FftpHeader& h,
           std::span<const std::uint8_t> body, bool sizeLowFirst = false) {
  std::uint8_t buf[kFftpMaxDatagram + 16] = {};
  FftpWriteHeader(buf, h, sizeLowFirst);
  const std::size_t n = std::min(body.size(), sizeof buf - kFftpHeaderSize);
  if (n) std::memcpy(buf + kFftpHeaderSize, body.data(), n);
  s.sendServiceReply(d, req, std::span<const std::uint8_t>(buf, kFftpHeaderSize + n));
}

void fileIdRequest(Simulator& s, SimDevice& d, DeviceFiles& files, const SimServiceRequest& req,
                   const FftpHeader& h) {
  auto name = FftpNameAt(req.payload, kFftpHeaderSize);
  if (!name || name->size() > kFftpMaxName) return;
  bool listing = false;
  const std::string root = s.filesFolder(d);
  auto path = fileResolve(root, *name, listing);
  if (!path) return;
  OpenFile f;
  f.write = h.fileId == 1;
  f.path = *path;
  if (f.write) {
    std::error_code ec;
    if (listing || !fs::is_directory(fs::path(*path).parent_path(), ec) || fs::is_directory(*path, ec)) return;
  } else if (listing) {
    auto l = listFolder(*path, *path == root);
    if (!l) return;
    f.bytes = std::move(*l);
  } else {
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return;
    auto bytes = common::readWholeFile(*path);
    if (!bytes || bytes->size() > kFftpMaxLength) return;
    f.bytes = std::move(*bytes);
  }
  // The lowest free id from the rotating start; a full table reuses the oldest place.
  std::uint8_t id = files.nextId;
  for (int tries = 0; tries < 255 && files.open.count(id); ++tries) id = std::uint8_t(id % 255 + 1);
  files.nextId = std::uint8_t(id % 255 + 1);
  f.session = files.nextSession;
  files.nextSession = std::uint8_t(files.nextSession == 255 ? 1 : files.nextSession + 1);
  files.open[id] = std::move(f);
  FftpHeader r;
  r.op = kFftpOpFileId;
  r.fileId = id;
  r.session = files.open[id].session;
  r.size = h.size;
  std::vector<std::uint8_t> body(name->begin(), name->end());
  body.push_back(0);
  reply(s, d, req, r, body, true);
}

// A numbered read: the file named by the id's decimal number, opened for this request only.
OpenFile* numbered(Simulator& s, SimDevice& d, DeviceFiles& files, std::uint8_t id, bool write) {
  auto it = files.open.find(id);
  if (it != files.open.end()) return it->second.write == write ? &it->second : nullptr;
  OpenFile f;
  f.write = write;
  f.byNumber = true;
  f.path = common::joinPath(s.filesFolder(d), std::to_string(id));
  if (!write) {
    auto bytes = common::readWholeFile(f.path);
    if (!bytes || bytes->size() > kFftpMaxLength) return nullptr;
    f.bytes = std::move(*bytes);
  }
  return &(files.open[id] = std::move(f));
}

void readRequest(Simulator& s, SimDevice& d, DeviceFiles& files, const SimServiceRequest& req,
                 const FftpHeader& h) {
  if (h.size == 0) {  // the closing request
    files.open.erase(h.fileId);
    return;
  }
  OpenFile* f = numbered(s, d, files, h.fileId, false);
  if (!f || h.offset > f->bytes.size()) return;
  const bool first = h.offset == 0;
  const std::size_t room = kFftpMaxDatagram - (first ? kFftpFirstDataOffset : kFftpHeaderSize);
  const std::size_t n = std::min<std::size_t>({h.size, room, f->bytes.size() - h.offset});
  const auto data = std::span<const std::uint8_t>(f->bytes).subspan(h.offset, n);
  FftpHeader r;
  r.op = kFftpOpRead;
  r.fileId = h.fileId;
  r.session = f->session;
  r.offset = h.offset;
  r.size = std::uint16_t(n);
  if (h.offset + n >= f->bytes.size()) r.flags |= kFftpReplyLast;
  const bool zero = n > 0 && std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
  if (zero) r.flags |= kFftpReplyZeroBlock;
  std::vector<std::uint8_t> body;
  if (first) {
    body.resize(kFftpFirstExtra);
    common::storeU32Be(&body[0], std::uint32_t(f->bytes.size()));
    common::storeU16Be(&body[4], Crc16Update(0xFFFF, f->bytes));
  }
  if (!zero) body.insert(body.end(), data.begin(), data.end());
  const bool byNumberDone = f->byNumber && (r.flags & kFftpReplyLast);
  reply(s, d, req, r, body);
  if (byNumberDone) files.open.erase(h.fileId);
}

void writeRequest(Simulator& s, SimDevice& d, DeviceFiles& files, const SimServiceRequest& req,
                  const FftpHeader& h) {
  OpenFile* f = numbered(s, d, files, h.fileId, true);
  if (!f) return;
  const auto& p = req.payload;
  const bool first = h.offset == 0;
  const std::size_t at = first ? kFftpFirstDataOffset : kFftpHeaderSize;
  if (p.size() < at || p.size() - at < h.size) return;
  if (h.size == 0 && (h.flags & kFftpFlagEndOfData)) {
    // Stored only with every byte before the end: a write skipped by a matching CRC keeps the old file.
    if (h.offset == f->bytes.size() && (f->announced == 0 || f->announced == f->bytes.size()))
      common::writeFileAtomic(f->path, f->bytes);
    files.open.erase(h.fileId);
    return;
  }
  std::uint16_t crcNow = 0;
  if (first) {
    f->announced = common::loadU32Le(&p[12]);
    if (f->announced > kFftpMaxLength) return;
    if (auto old = common::readWholeFile(f->path)) crcNow = Crc16Update(0xFFFF, *old);
  }
  if (h.offset > f->bytes.size()) return;  // a gap: the program resends from where the device is
  if (std::size_t(h.offset) + h.size > kFftpMaxLength) return;
  f->bytes.resize(h.offset);  // a resent block replaces what it covers
  f->bytes.insert(f->bytes.end(), p.begin() + long(at), p.begin() + long(at + h.size));
  FftpHeader r;
  r.op = h.op;
  r.fileId = h.fileId;
  r.session = f->session;
  r.offset = h.offset;
  r.size = h.size;
  std::vector<std::uint8_t> body;
  if (first) {
    body.resize(kFftpFirstExtra);
    common::storeU16Be(&body[4], crcNow);
  }
  // A write with read-back gets its block back, as far as the datagram holds it, unless the device's model
  // answers a numbered command file itself.
  std::optional<std::vector<std::uint8_t>> own;
  if (h.op == kFftpOpWriteReadBack && f->byNumber && d.ops && d.ops->readBack)
    own = d.ops->readBack(d, h.fileId, f->bytes);
  std::size_t back = 0;
  const std::size_t room = kFftpMaxDatagram - kFftpHeaderSize - body.size() - 1;
  if (own) {
    back = std::min(own->size(), room);
    body.push_back(std::uint8_t(back));
    body.insert(body.end(), own->begin(), own->begin() + long(back));
  } else {
    if (h.op == kFftpOpWriteReadBack) back = std::min<std::size_t>(h.size, room);
    body.push_back(std::uint8_t(back));
    body.insert(body.end(), p.begin() + long(at), p.begin() + long(at + back));
  }
  reply(s, d, req, r, body);
}

}  // namespace

void RegisterSimFileService(Simulator& s) {
  auto table = std::make_shared<FileTable>();
  s.registerService(kFftpPort, [&s, table](SimDevice& d, const SimServiceRequest& req) {
    auto h = FftpReadRequestHeader(req.payload);
    if (!h || req.payload[2] != kFftpVersion) return;
    DeviceFiles& files = (*table)[d.name];
    switch (h->op) {
      case kFftpOpFileId: fileIdRequest(s, d, files, req, *h); break;
      case kFftpOpRead: readRequest(s, d, files, req, *h); break;
      case kFftpOpWrite:
      case kFftpOpWriteReadBack: writeRequest(s, d, files, req, *h); break;
      default: break;
    }
  });
}

}  // namespace net::sim
