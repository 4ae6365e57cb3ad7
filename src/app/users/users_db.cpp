// Users file and administrator record: slot codec, lookups, changes written whole and renamed.
#include "app/users/users_db.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "platform/KeyStore.h"

namespace app {

namespace {

// Keeps operator accounts in an encrypted file of a header followed by equal-sized slots, and the
// administrator's password in a separate key store record. Lookups load the whole file into a
// Snapshot and decrypt one slot at a time. Changes replace one block in a Snapshot, write the
// whole file atomically and refresh the backup users.sav. configure() has to supply folder, key
// and IV first, and OpenUsersDb repairs or creates the file before it is used. Results are 1 for
// success, 0 for "not there" and negative codes for failures.
constexpr std::size_t kNameOffset = 6;
constexpr std::size_t kPasswordOffset = 38;
constexpr std::size_t kTextField = 32;
// The fields run 6 + 32 = 38 and 38 + 32 = 70, then two reserved bytes. The checksum at 72 covers
// the 72 bytes before it and ends the record at 74.
constexpr std::size_t kCrcOffset = 72;
// Enough for the worst case: round one sets a bad users.sdi aside, round two does the same with
// the backup that took its place, round three creates a new file.
constexpr int kOpenRounds = 3;

void putText(std::uint8_t* field, const std::string& utf8) {
  std::string t = common::utf8ToCp1251(utf8);
  // Cut after conversion, where one letter is one byte, so no letter is split. At most 31 bytes
  // remain and the last byte of the field stays zero.
  if (t.size() > kTextField - 1) t.resize(kTextField - 1);
  // The whole field is zeroed first, so a short text leaves nothing of an earlier one behind it.
  std::fill(field, field + kTextField, 0);
  std::copy(t.begin(), t.end(), field);
}

// Looks at 31 bytes only, matching putText, so the text is bounded even if the last byte of the
// field is not zero.
std::string takeText(const std::uint8_t* field) {
  return common::cp1251ToUtf8(common::fixedFieldText(common::ByteSpan(field, kTextField - 1)));
}

// Local time to the second. Two files moved within one second get the same stamp; moveAside tells
// them apart.
std::string timeStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Compares without stopping at the first difference, so the time taken says nothing about the password.
bool constantTimeEqual(const std::string& a, const std::string& b) {
  // Unequal lengths start diff at 1, and the OR below can never clear it: "abcd" and "abcde"
  // differ although their shared 4 bytes match.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

std::string baseName(const std::string& p) {
  auto k = p.find_last_of('/');
  return k == std::string::npos ? p : p.substr(k + 1);
}

}  // namespace

// Has to run after the last field is set, since a later change to bytes 0 to 71 makes the stored
// checksum wrong. The buffer must hold at least 74 bytes.
void UserRecordSetCrc(std::uint8_t* record74) {
  common::storeU16Le(record74 + kCrcOffset, Crc16Update(0xFFFF, record74, kCrcOffset));
}

std::array<std::uint8_t, kUserBlockSize> EncodeUserRecord(const UserRecord& r) {
  // Starts as zeros, so the reserved bytes and any bytes after the checksum have a fixed value.
  std::array<std::uint8_t, kUserBlockSize> b{};
  common::storeU16Le(&b[0], r.flags);
  common::storeU16Le(&b[2], r.level);
  common::storeU16Le(&b[4], r.slot);
  putText(&b[kNameOffset], r.name);
  putText(&b[kPasswordOffset], r.password);
  // bytes 70..71 reserved, written as zero
  UserRecordSetCrc(b.data());
  return b;
}

// Returns a record only if the checksum matches. The optional raw output is filled even when it
// does not, which lets FindUserByName see whose record is damaged; a block that is too short
// leaves it untouched.
std::optional<UserRecord> DecodeUserRecord(common::ByteSpan block, UserRecord* raw) {
  if (block.size() < kUserRecordSize) return std::nullopt;
  UserRecord r;
  r.flags = common::loadU16Le(&block[0]);
  r.level = common::loadU16Le(&block[2]);
  r.slot = common::loadU16Le(&block[4]);
  r.name = takeText(&block[kNameOffset]);
  r.password = takeText(&block[kPasswordOffset]);
  const bool crcOk = Crc16Update(0xFFFF, block.data(), kCrcOffset) == common::loadU16Le(&block[kCrcOffset]);
  if (raw) *raw = r;
  if (!crcOk) return std::nullopt;
  return r;
}

// Four bytes of magic, two zero bytes, then a checksum over those six. The result is not encrypted
// yet; OpenUsersDb does that before writing it.
std::array<std::uint8_t, kUsersHeaderSize> UsersHeaderPlain() {
  std::array<std::uint8_t, kUsersHeaderSize> h{};
  common::storeU32Le(&h[0], kUsersMagic);
  common::storeU16Le(&h[4], 0);
  common::storeU16Le(&h[6], Crc16Update(0xFFFF, h.data(), 6));
  return h;
}

std::string UsersDbErrorText(int code) {
  switch (code) {
    case -1: return "users.sdi отсутствует";
    case -2: return "Ошибка восстановления users.sdi";
    case -3: return "Ошибка создания users.sdi";
    case -4: return "users.sdi поврежден";
    case -5: return "Неверная сигнатура users.sdi";
    case -6: return "Неверный заголовок";
    case -7: return "Ошибка открытия базы";
    case -8: return "Ошибка записи в базу";
    case -9: return "Ошибка чтения базы";
    case -10: return "Пользователь не найден";
    case -11: return "Пользователь уже существует";
    case -12: return "Неверное имя пользователя или пароль";
    case -13: return "В файле users.sdi больше записей, чем может быть";
    case -14: return "Нет свободной записи для нового пользователя";
    default: return "Неизвестная ошибка";
  }
}

// MD5 yields the 16 bytes an AES IV needs. With another BIOS identity the IV differs, and a header
// encrypted under the old one no longer passes its check.
common::AesIv BuildMachineIv(const std::string& dmiFolder) {
  return common::Md5Buffer(platform::BiosIdentityBytes(dmiFolder));
}

void UsersDb::configure(UsersDbConfig cfg) {
  // The old key is wiped before the move replaces it. Everything remembered for the former folder
  // goes too, so its administrator password is not accepted for the new one and its problems can
  // be reported afresh.
  common::SecureZero(m_cfg.key.data(), m_cfg.key.size());
  m_cfg = std::move(cfg);
  m_adminPassword.clear();
  m_adminKnown = false;
  m_badReported.clear();
  m_tooManyReported = false;
}

std::string UsersDb::sdiPath() const { return common::joinPath(m_cfg.folder, "users.sdi"); }
std::string UsersDb::savPath() const { return common::joinPath(m_cfg.folder, "users.sav"); }

void UsersDb::say(const std::string& text) const {
  // The callback is optional; without one the text is dropped.
  if (notify) notify(text);
}

// Renames the file to its path plus a time stamp and returns the new path, or an empty string if
// the rename failed and the file is still in place.
std::string UsersDb::moveAside(const std::string& path) const {
  std::string base = path + "." + timeStamp();
  std::string target = base;
  // rename() replaces an existing target, so a free name is looked for first: the stamp alone,
  // then with .1, .2 and so on.
  for (int i = 1; common::fileExists(target) && i < 1000; ++i) target = base + "." + std::to_string(i);
  if (std::rename(path.c_str(), target.c_str()) != 0) return {};
  return target;
}

// Decrypts a copy of the header, so the caller's bytes stay as they are on disk.
bool UsersDb::headerOk(const std::vector<std::uint8_t>& bytes) const {
  if (bytes.size() < kUsersHeaderSize) return false;
  std::uint8_t h[kUsersHeaderSize];
  std::copy(bytes.begin(), bytes.begin() + kUsersHeaderSize, h);
  common::AesCbcDecryptWith(m_cfg.key, m_cfg.iv, h, kUsersHeaderSize);
  return common::loadU32Le(h) == kUsersMagic && Crc16Update(0xFFFF, h, 6) == common::loadU16Le(h + 6);
}

// Reads the file anew on each call, so a caller sees changes made since its last one. Only the
// header is decrypted, in a copy; the slots stay encrypted until slotOf takes one out.
UsersDb::Snapshot UsersDb::load() const {
  Snapshot s;
  auto bytes = common::readWholeFile(sdiPath());
  if (!bytes) { s.status = -7; return s; }
  s.bytes = std::move(*bytes);
  if (s.bytes.size() < kUsersHeaderSize) { s.status = -6; return s; }
  std::uint8_t h[kUsersHeaderSize];
  std::copy(s.bytes.begin(), s.bytes.begin() + kUsersHeaderSize, h);
  common::AesCbcDecryptWith(m_cfg.key, m_cfg.iv, h, kUsersHeaderSize);
  if (Crc16Update(0xFFFF, h, 6) != common::loadU16Le(h + 6)) {
    s.status = -5;
  } else if (s.slotCount() > kMaxUserSlots) {
    // A copied or restored file with more slots than a record can name: refused rather than misread.
    s.status = -13;
    // Lookups call load() repeatedly, so the message is given once and then held back until
    // configure() resets the flag.
    if (!m_tooManyReported) {
      m_tooManyReported = true;
      say("Файл users.sdi содержит " + std::to_string(s.slotCount()) + " записей, больше " +
          std::to_string(kMaxUserSlots) + ", и не может быть прочитан");
    }
  }
  return s;
}

// Returns 1 with the record, 0 when n lies past the last slot, -9 when the checksum fails, or the
// snapshot's own error status. On anything but 1, out is left unchanged.
int UsersDb::slotOf(const Snapshot& s, std::size_t n, UserRecord& out, UserRecord* raw) const {
  if (s.status != 1) return s.status;
  if (n >= s.slotCount()) return 0;
  std::array<std::uint8_t, kUserBlockSize> b{};
  // Each block is encrypted by itself, starting from m_cfg.iv, so a slot can be read or replaced
  // without touching its neighbours.
  const std::size_t off = kUsersHeaderSize + n * kUserBlockSize;
  std::copy(s.bytes.begin() + off, s.bytes.begin() + off + kUserBlockSize, b.begin());
  common::AesCbcDecryptWith(m_cfg.key, m_cfg.iv, b.data(), b.size());
  auto r = DecodeUserRecord(b, raw);
  // The decrypted block contains the password, so it is wiped before either return.
  common::SecureZero(b.data(), b.size());
  if (!r) return -9;
  out = std::move(*r);
  return 1;
}

// Counterpart of slotOf: checksum first, then encryption, so the checksum is encrypted along with
// the fields.
std::array<std::uint8_t, kUserBlockSize> UsersDb::sealBlock(const UserRecord& r) const {
  auto b = EncodeUserRecord(r);
  common::AesCbcEncryptWith(m_cfg.key, m_cfg.iv, b.data(), b.size());
  return b;
}

// Every scan meets the same damaged slot again; remembering its number keeps this to one message
// per slot until configure().
void UsersDb::reportBad(UserSlot slot) {
  for (auto s : m_badReported)
    if (s == slot) return;
  m_badReported.push_back(slot);
  say("Ошибка чтения базы: запись " + std::to_string(slot) + " файла users.sdi повреждена и пропущена");
}

// Brings users.sdi into a usable state: tries the file, then the backup, then creates a new one.
// Returns 1 when the header is good, 0 when a file is there but cannot be read, and -3 when the
// folder or file could not be made or the rounds ran out.
int UsersDb::OpenUsersDb() {
  if (!common::makeDirs(m_cfg.folder, 0700)) return -3;
  ::chmod(m_cfg.folder.c_str(), 0700);
  std::vector<std::string> moved;
  // Called on the ways out of the loop, so the operator learns where the old files went even if
  // recovery then fails.
  auto report = [&] {
    if (moved.empty()) return;
    std::string t = "Файл пользователей поврежден или записан на другом компьютере.\nПрежние файлы сохранены как:";
    for (auto& m : moved) t += "\n" + baseName(m);
    say(t);
  };
  for (int round = 0; round < kOpenRounds; ++round) {
    const std::string sdi = sdiPath(), sav = savPath();
    if (!common::readWholeFile(sdi)) {
      // The file is there but cannot be read. It is moved rather than deleted, which frees the
      // name for the backup.
      if (common::fileExists(sdi)) {
        std::string m = moveAside(sdi);
        if (m.empty()) {  // neither readable nor movable: never overwrite it
          report();
          return 0;
        }
        moved.push_back(m);
      }
      // The backup is renamed, not copied, so if it turns out bad as well the next round does not
      // find it again.
      if (common::fileExists(sav)) std::rename(sav.c_str(), sdi.c_str());
    }
    // Neither file could be used: write a header and one visitor account in slot 0, so the new
    // database is not empty.
    if (!common::readWholeFile(sdi)) {
      common::ByteBuilder b;
      auto h = UsersHeaderPlain();
      common::AesCbcEncryptWith(m_cfg.key, m_cfg.iv, h.data(), h.size());
      b.bytes(h);
      UserRecord visitor;
      visitor.flags = 1;
      visitor.level = 0;
      visitor.slot = 0;
      visitor.name = m_cfg.visitorName;
      visitor.password = m_cfg.visitorPassword;
      auto block = sealBlock(visitor);
      b.bytes(block);
      std::string err;
      if (!common::writeFileAtomic(sdi, b.data(), &err, 0600)) {
        report();
        return -3;
      }
    }
    // Read again from disk, so the header check applies to what is stored there, whether old,
    // restored or new.
    auto bytes = common::readWholeFile(sdi);
    if (!bytes) {
      report();
      return 0;
    }
    if (headerOk(*bytes)) {
      report();
      // Only a file with a good header is copied, so one that failed the check does not replace
      // users.sav here.
      CopyToBackup();
      return 1;
    }
    std::string m = moveAside(sdi);
    if (m.empty()) break;  // cannot even move it: do not loop on it
    moved.push_back(m);
  }
  report();
  return -3;
}

int UsersDb::ReadUserRecord(UserSlot n, UserRecord& out) { return slotOf(load(), n, out); }

// Returns 1 and the slot, 0 if no slot has the name, or -1 if that cannot be told. Names are
// compared exactly, including upper and lower case.
int UsersDb::FindUserByName(const std::string& name, UserSlot& slot) {
  Snapshot s = load();
  if (s.status != 1) return -1;
  for (std::size_t n = 0; n < s.slotCount(); ++n) {
    UserRecord r, raw;
    int rc = slotOf(s, n, r, &raw);
    if (rc == -9) {
      reportBad(static_cast<UserSlot>(n));
      // Answering "not found" here would let AddUser create a second account under the same name.
      if (raw.name == name) return -1;  // the account itself is damaged
      continue;
    }
    if (rc != 1) return -1;
    if (r.name == name) {
      slot = static_cast<UserSlot>(n);
      return 1;
    }
  }
  return 0;
}

// Returns 1 with a free slot inside the file, or 0 with the number just past the end, where a new
// block can be appended.
int UsersDb::FindFreeUserSlot(UserSlot& slot) {
  Snapshot s = load();
  if (s.status != 1) return -1;
  for (std::size_t n = 0; n < s.slotCount(); ++n) {
    UserRecord r;
    int rc = slotOf(s, n, r);
    if (rc == -9) {
      reportBad(static_cast<UserSlot>(n));
      // A damaged slot does not count as free, so a new account does not overwrite it.
      continue;
    }
    if (rc != 1) return -1;
    if (!r.inUse()) {
      slot = static_cast<UserSlot>(n);
      return 1;
    }
  }
  // With slots 0 to 2 all taken the count is 3, and 3 is the slot to append.
  slot = static_cast<UserSlot>(s.slotCount());
  return 0;
}

int UsersDb::writeSlot(Snapshot& s, std::size_t n, const UserRecord& r) {
  auto block = sealBlock(r);
  // With 3 slots, writing slot 3 grows the file to 4 blocks, while writing slot 1 keeps it at 3,
  // because the larger of the two sizes is used.
  const std::size_t off = kUsersHeaderSize + n * kUserBlockSize;
  // A partial block at the end of the file is not a slot; appending replaces it.
  s.bytes.resize(std::max(kUsersHeaderSize + s.slotCount() * kUserBlockSize, off + kUserBlockSize));
  std::copy(block.begin(), block.end(), s.bytes.begin() + off);
  std::string err;
  // The complete file is replaced in one step, so a failed write leaves the earlier file in force.
  if (!common::writeFileAtomic(sdiPath(), s.bytes, &err, 0600)) return -8;
  // The account is already stored at this point; a failed backup is reported by CopyToBackup
  // itself and does not change the result.
  CopyToBackup();
  return 1;
}

int UsersDb::AddUser(const std::string& name, const std::string& password, std::uint8_t level) {
  UserSlot slot = 0;
  int rc = FindUserByName(name, slot);
  if (rc == 1) return -11;
  if (rc < 0) return rc;
  rc = FindFreeUserSlot(slot);
  if (rc < 0) return -9;
  // Only an appended slot can reach the limit; a reused one lies inside a file that load() has
  // already accepted.
  if (rc == 0 && slot >= kMaxUserSlots) return -14;
  // The two searches used snapshots of their own, so the file is loaded once more for the block to
  // be put in.
  Snapshot s = load();
  if (s.status != 1) return -7;
  UserRecord r;
  r.flags = 1;
  r.level = level;
  r.slot = static_cast<std::uint16_t>(slot);
  r.name = name;
  r.password = password;
  return writeSlot(s, slot, r);
}

int UsersDb::DeleteUser(const std::string& name) {
  UserSlot slot = 0;
  int rc = FindUserByName(name, slot);
  if (rc < 0) return -9;
  if (rc == 0) return -10;
  Snapshot s = load();
  if (s.status != 1) return -7;
  // The slot is overwritten with a default record that carries only its number. The file is not
  // shortened, so the accounts behind it keep their slots.
  UserRecord r;
  r.slot = static_cast<std::uint16_t>(slot);
  return writeSlot(s, slot, r);
}

int UsersDb::UpdateUser(UserSlot slot, const std::string& name, const std::string& password,
                        std::uint16_t level) {
  UserSlot other = 0;
  int rc = FindUserByName(name, other);
  // Finding the name in the account's own slot is fine: it means the name was not changed. Only
  // another slot with that name is a duplicate.
  if (rc == 1 && other != slot) return -11;
  if (rc < 0) return -9;
  Snapshot s = load();
  if (s.status != 1) return -7;
  UserRecord r;
  // Starts from the stored record, so its flags and slot number survive; name, password and level
  // are replaced.
  rc = slotOf(s, slot, r);
  if (rc != 1) return rc == 0 ? -10 : rc;
  r.name = name;
  r.password = password;
  r.level = level;
  return writeSlot(s, slot, r);
}

bool UsersDb::ListUsers(std::vector<ListedUser>& out) {
  out.clear();
  Snapshot s = load();
  if (s.status != 1) return false;
  for (std::size_t n = 0; n < s.slotCount(); ++n) {
    UserRecord r;
    int rc = slotOf(s, n, r);
    if (rc == -9) {
      reportBad(static_cast<UserSlot>(n));
      // One damaged slot is reported and skipped, so the other accounts can still be listed.
      continue;
    }
    if (rc != 1) return false;
    // Slots with zero flags hold no account. The slot number is passed on with the name, since
    // skipped slots make list position and slot differ.
    if (r.flags != 0) out.push_back({static_cast<UserSlot>(n), r.name, r.level});
  }
  return true;
}

int UsersDb::CheckUserLogin(const std::string& name, const std::string& password, std::uint16_t& level) {
  UserSlot slot = 0;
  int rc = FindUserByName(name, slot);
  if (rc < 0) return -9;
  // An unknown name gives the same code as a wrong password below, so the caller cannot tell which
  // was wrong. The level is set only on success.
  if (rc == 0) return -12;
  UserRecord r;
  rc = ReadUserRecord(slot, r);
  if (rc != 1) return rc;
  bool ok = r.inUse() && constantTimeEqual(r.password, password);
  common::SecureZero(r.password.data(), r.password.size());
  if (!ok) return -12;
  level = r.level;
  return 1;
}

// Reads and decrypts the administrator's record and keeps the password in memory for
// IsAdminPassword. Missing means the store has no such value; Unreadable covers a store error, a
// wrong size and a record with another name.
AdminRecordState UsersDb::ReadAdminRecord() {
  platform::KeyStore store(m_cfg.folder);
  std::vector<std::uint8_t> data;
  auto st = store.read(kAdminValueName, data);
  if (st == platform::KeyStore::Status::Missing) return AdminRecordState::Missing;
  if (st != platform::KeyStore::Status::Ok || data.size() != kUserBlockSize) {
    common::SecureZero(data.data(), data.size());
    return AdminRecordState::Unreadable;
  }
  common::AesCbcDecryptWith(m_cfg.key, m_cfg.iv, data.data(), data.size());
  UserRecord raw;
  DecodeUserRecord(data, &raw);  // the record's CRC is not part of its check: the name is
  common::SecureZero(data.data(), data.size());
  // Decrypting with a different key or IV does not bring back the expected name, so this
  // comparison shows whether the record belongs to the current configuration.
  if (raw.name != kAdministratorName) {
    common::SecureZero(raw.password.data(), raw.password.size());
    return AdminRecordState::Unreadable;
  }
  // The old password is wiped before the assignment, which may release its buffer without clearing
  // it.
  common::SecureZero(m_adminPassword.data(), m_adminPassword.size());
  m_adminPassword = raw.password;
  m_adminKnown = true;
  common::SecureZero(raw.password.data(), raw.password.size());
  return AdminRecordState::Ok;
}

bool UsersDb::WriteAdminRecord(const std::string& password, std::string* error) {
  if (!common::makeDirs(m_cfg.folder, 0700)) {
    if (error) *error = "cannot create " + m_cfg.folder;
    return false;
  }
  UserRecord r;
  r.flags = 1;
  r.level = 2;
  r.slot = 0;
  r.name = kAdministratorName;
  r.password = password;
  auto block = sealBlock(r);
  common::SecureZero(r.password.data(), r.password.size());
  platform::KeyStore store(m_cfg.folder);
  if (!store.write(kAdminValueName, std::vector<std::uint8_t>(block.begin(), block.end()), error)) return false;
  // The remembered password changes only after the store has accepted the new one; if the write
  // fails, the old password goes on working.
  common::SecureZero(m_adminPassword.data(), m_adminPassword.size());
  m_adminPassword = password;
  m_adminKnown = true;
  return true;
}

bool UsersDb::EraseAdminRecord() {
  platform::KeyStore store(m_cfg.folder);
  // Forgotten before the store is touched, so IsAdminPassword refuses everything from here on,
  // even if the erase fails.
  m_adminKnown = false;
  m_adminPassword.clear();
  return store.erase(kAdminValueName);
}

// An empty result means nothing was moved: either there was no store file or the rename failed.
std::string UsersDb::MoveKeyStoreAside() {
  platform::KeyStore store(m_cfg.folder);
  if (!common::fileExists(store.filePath())) return {};
  return moveAside(store.filePath());
}

bool UsersDb::IsAdminPassword(const std::string& password) const {
  // Until a record has been read or written, m_adminKnown is false and every password is refused,
  // including an empty one.
  return m_adminKnown && constantTimeEqual(m_adminPassword, password);
}

std::vector<std::string> UsersDb::MoveUsersFilesAside() {
  std::vector<std::string> out;
  for (const std::string& p : {sdiPath(), savPath()}) {
    if (!common::fileExists(p)) continue;
    // Each file is moved independently; one that cannot be moved is left out of the result and
    // does not stop the other.
    std::string m = moveAside(p);
    if (!m.empty()) out.push_back(m);
  }
  return out;
}

bool UsersDb::CopyToBackup(std::string* error) {
  std::string err;
  auto bytes = common::readWholeFile(sdiPath());
  bool ok = bytes && common::writeFileAtomic(savPath(), *bytes, &err, 0600);
  if (!bytes) err = "cannot read " + sdiPath();
  if (ok) {
    // The copy keeps the source's file time.
    struct stat st{};
    // Setting the time is an extra: if it fails, the copy still counts as made.
    if (::stat(sdiPath().c_str(), &st) == 0) {
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, savPath().c_str(), times, 0);
    }
    return true;
  }
  if (error) *error = err;
  // Reported here as well as through error, because OpenUsersDb and writeSlot call this without
  // looking at the result.
  say("Ошибка создания резервной копии users.sav: " + err);
  return false;
}

UsersDb& usersDb() {
  // One object for the whole program, created on first use, so the windows share the
  // configuration, the remembered administrator password and the list of slots already reported.
  static UsersDb db;
  return db;
}

}  // namespace app
