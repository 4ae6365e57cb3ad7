/*
 * Appends files to an archive one entry at a time: each call opens the archive, writes a header
 * block and the data blocks behind it, and closes it again, so no state is kept between calls.
 * TarAppendFolder lists a folder and hands what it finds to TarAppendEntry, which locates the file
 * through TarHostPath and has TarMakeHeader fill the header. The entry name keeps its backslashes;
 * only the path used on the host gets slashes.
 */
#include "dispatch/engine/ds_tar.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace dispatch::engine {

namespace {

// Seven digits and the terminating zero just fill a field of 8. A longer text is cut at the width,
// so it does not run into the next field.
void dtOctal(std::uint8_t* field, std::size_t width, const char* format, unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  std::memcpy(field, buf, std::min(width, std::strlen(buf) + 1));
}

struct DtFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using DtFile = std::unique_ptr<std::FILE, DtFileCloser>;

}  // namespace

std::uint32_t TarChecksum(std::span<const std::uint8_t, kDsTarBlock> header) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kDsTarBlock; ++i) sum += (i >= 148 && i < 156) ? 32u : header[i];
  return sum;
}

void TarMakeHeader(std::span<std::uint8_t, kDsTarBlock> h, const std::string& name, std::uint64_t size,
                   std::uint64_t mtime, bool folder) {
  std::fill(h.begin(), h.end(), std::uint8_t(0));
  std::string n = !name.empty() && name[0] == '/' ? name.substr(1) : name;
  // The name field has 100 bytes; cutting to 99 leaves a zero at its end.
  if (n.size() > 99) n.resize(99);
  std::memcpy(h.data(), n.data(), n.size());
  dtOctal(h.data() + 100, 8, "%07llo", 0777);
  dtOctal(h.data() + 124, 12, "%011llo", folder ? 0 : size);
  dtOctal(h.data() + 136, 12, "%011llo", mtime);
  h[156] = folder ? '5' : '0';
  std::memcpy(h.data() + 257, "ustar  ", 8);
  // Last, because the sum covers the fields filled above.
  dtOctal(h.data() + 148, 8, "%07llo", TarChecksum(h));
}

std::string TarHostPath(const std::string& base, const std::string& name) {
  std::string rel = name;
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (base.empty()) return rel;
  return base.back() == '/' ? base + rel : base + "/" + rel;
}

int TarAppendEntry(const std::string& archive, const std::string& base, const std::string& name) {
  DtFile out(std::fopen(archive.c_str(), "ab"));
  if (!out) return -1;
  const std::string path = TarHostPath(base, name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  const bool folder = S_ISDIR(st.st_mode);
  DtFile in;
  if (!folder) {
    in.reset(std::fopen(path.c_str(), "rb"));
    if (!in) return -1;
  }
  // A file of 1000 bytes gives one header and two data blocks, 1536 bytes in all.
  const std::uint64_t size = folder ? 0 : std::uint64_t(st.st_size);
  std::array<std::uint8_t, kDsTarBlock> block{};
  TarMakeHeader(block, name, size, std::uint64_t(st.st_mtime), folder);
  if (std::fwrite(block.data(), 1, block.size(), out.get()) != block.size()) return -1;
  // The data up to its size rounded to whole blocks; what the file no longer holds is written as zeros.
  for (std::uint64_t done = 0; done < size; done += kDsTarBlock) {
    block.fill(0);
    if (in) (void)std::fread(block.data(), 1, block.size(), in.get());
    if (std::fwrite(block.data(), 1, block.size(), out.get()) != block.size()) return -1;
  }
  return std::fflush(out.get()) == 0 ? 0 : -1;
}

int TarAppendFolder(const std::string& archive, const std::string& base, const std::string& folder, bool recursive) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(TarHostPath(base, folder).c_str()), &::closedir);
  if (!dir) return -1;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get()))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string entry = folder.empty() || folder.back() == '\\' ? folder + n : folder + "\\" + n;
    struct stat st {};
    if (::stat(TarHostPath(base, entry).c_str(), &st) != 0) continue;
    // A sub-folder that is walked gets no entry of its own, only its files do; without `recursive`
    // it is entered as a bare header. An entry that fails is passed over, but a sub-folder that
    // cannot be opened ends the walk.
    if (S_ISDIR(st.st_mode) && recursive) {
      if (TarAppendFolder(archive, base, entry, recursive) != 0) return -1;
    } else {
      (void)TarAppendEntry(archive, base, entry);
    }
  }
  return 0;
}

}  // namespace dispatch::engine
