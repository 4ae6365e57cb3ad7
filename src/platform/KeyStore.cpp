// Key store file and BIOS identification on Linux.
#include "platform/KeyStore.h"

#include <cstdio>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace platform {

namespace {
// Written low byte first, so the file begins 4C 54 53 4B. With another value here, load would
// report every existing store as Damaged.
constexpr std::uint32_t kMagic = 0x4B53544C;
constexpr const char* kFileName = "keystore.dat";
}  // namespace

KeyStore::KeyStore(std::string folder) : m_folder(std::move(folder)) {}

std::string KeyStore::filePath() const { return common::joinPath(m_folder, kFileName); }

// Parses the file strictly from front to back. `entries` may still hold the entries read before a
// bad one when the result is Damaged, so callers look at the status before using it.
KeyStore::Status KeyStore::load(std::vector<Entry>& entries) const {
  entries.clear();
  const std::string path = filePath();
  if (!common::fileExists(path)) return Status::Missing;
  auto bytes = common::readWholeFile(path);
  if (!bytes) return Status::IoError;
  common::ByteReader r(*bytes);
  auto magic = r.readU32Le();
  auto count = r.readU16Le();
  // A file too short for the magic and the count, even an empty one, is Damaged and not Missing.
  if (!magic || *magic != kMagic || !count) return Status::Damaged;
  for (unsigned i = 0; i < *count; ++i) {
    auto nlen = r.readU8();
    if (!nlen) return Status::Damaged;
    auto name = r.readBytes(*nlen);
    if (!name) return Status::Damaged;
    auto dlen = r.readU16Le();
    if (!dlen) return Status::Damaged;
    auto data = r.readBytes(*dlen);
    if (!data) return Status::Damaged;
    entries.push_back({std::string(name->begin(), name->end()), std::vector<std::uint8_t>(data->begin(), data->end())});
  }
  // Bytes left after the last counted entry are damage too. The smallest valid store is 6 bytes:
  // the magic and a count of 0.
  if (!r.atEnd()) return Status::Damaged;
  return Status::Ok;
}

bool KeyStore::save(const std::vector<Entry>& entries, std::string* error) {
  if (!common::makeDirs(m_folder, 0700)) {
    if (error) *error = "cannot create folder " + m_folder;
    return false;
  }
  common::ByteBuilder b;
  b.u32le(kMagic);
  b.u16le(static_cast<std::uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    // The length fields hold 8 and 16 bits, and write() admits only names of 1 to 255 bytes and
    // data up to 0xFFFF. Past those limits the cast would cut the length while all the bytes still
    // follow: a 300-byte name would be stored with length 44, and load would lose its place.
    b.u8(static_cast<std::uint8_t>(e.name.size()));
    b.bytes(common::ByteSpan(reinterpret_cast<const std::uint8_t*>(e.name.data()), e.name.size()));
    b.u16le(static_cast<std::uint16_t>(e.data.size()));
    b.bytes(e.data);
  }
  return common::writeFileAtomic(filePath(), b.data(), error, 0600);
}

KeyStore::Status KeyStore::read(std::string_view name, std::vector<std::uint8_t>& out) const {
  out.clear();
  std::vector<Entry> entries;
  Status s = load(entries);
  if (s != Status::Ok) return s;
  for (const Entry& e : entries)
    if (e.name == name) {
      out = e.data;
      return Status::Ok;
    }
  return Status::Missing;
}

bool KeyStore::write(std::string_view name, const std::vector<std::uint8_t>& data, std::string* error) {
  if (name.empty() || name.size() > 255 || data.size() > 0xFFFF) {
    if (error) *error = "bad key store value";
    return false;
  }
  std::vector<Entry> entries;
  Status s = load(entries);
  // Missing goes on with an empty list, which is how the first value creates the store. An
  // unreadable or damaged file stops here, because saving would replace it with the new value
  // alone.
  if (s == Status::IoError || s == Status::Damaged) {
    if (error) *error = "key store " + filePath() + " cannot be read";
    return false;
  }
  bool found = false;
  // No early exit: if a file lists the name twice, both entries get the new data.
  for (Entry& e : entries)
    if (e.name == name) {
      e.data = data;
      found = true;
    }
  if (!found) entries.push_back({std::string(name), data});
  return save(entries, error);
}

bool KeyStore::erase(std::string_view name, std::string* error) {
  std::vector<Entry> entries;
  Status s = load(entries);
  if (s == Status::Missing) return true;
  if (s != Status::Ok) {
    if (error) *error = "key store " + filePath() + " cannot be read";
    return false;
  }
  std::vector<Entry> kept;
  for (Entry& e : entries)
    if (e.name != name) kept.push_back(std::move(e));
  // Moving entries out doesn't change the vector's size, so equal sizes mean that no entry had the
  // name and the file needs no rewrite.
  if (kept.size() == entries.size()) return true;
  return save(kept, error);
}

// An existing file at `newPath` is replaced, and a rename can't cross file systems. Afterwards
// load finds the store Missing, so the next write starts a new one.
bool KeyStore::moveFileAside(const std::string& newPath, std::string* error) {
  if (std::rename(filePath().c_str(), newPath.c_str()) != 0) {
    if (error) *error = "cannot move " + filePath() + " to " + newPath;
    return false;
  }
  return true;
}

namespace {
std::string dmiText(const std::string& path) {
  auto bytes = common::readWholeFile(path);
  if (!bytes) return "unknown";
  std::string s(bytes->begin(), bytes->end());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
}  // namespace

std::vector<std::uint8_t> BiosIdentityBytes(const std::string& dmiFolder) {
  const std::string version = dmiText(common::joinPath(dmiFolder, "bios_version"));
  const std::string date = dmiText(common::joinPath(dmiFolder, "bios_date"));
  // For example, "1.2\n" and an unreadable date give 3 + 2 + 7 = 12 bytes.
  std::vector<std::uint8_t> out(version.begin(), version.end());
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), date.begin(), date.end());
  return out;
}

}  // namespace platform
