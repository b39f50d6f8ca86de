#include "epub_source.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "native_path.h"
#include "path_services.h"
#include "xml_parser.h"

namespace {

constexpr uint32_t kMaxNameBytes = 4096;
constexpr size_t kCopyChunk = 64 * 1024;
constexpr uint32_t kUnixHost = 3;  // "version made by" of archives written on Unix

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The archive, closed when it goes.
struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

// The components of an entry name, '\' read as '/', empty and "."
// components dropped. False for a name the unpacker refuses: empty,
// absolute, or with a ".." step.
bool SplitEntryName(const std::string& name, std::vector<std::string>* parts, bool* folder) {
  parts->clear();
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : '/';
    if (c != '/' && c != '\\') {
      part.push_back(c);
      continue;
    }
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts->push_back(part);
    part.clear();
  }
  *folder = name.back() == '/' || name.back() == '\\';
  return !parts->empty();
}

// Opens (creating when missing) the folder below `parent`, never through a
// link.
Descriptor OpenFolderBelow(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return Descriptor();
  return Descriptor(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether an entry is a plain file or folder: archives written on Unix carry
// the file type in the high half of the external attributes, and anything
// there but a file or folder (a link, a device) is refused.
bool IsPlainEntry(const unz_file_info64& info) {
  if ((info.version >> 8) != kUnixHost) return true;
  const uint32_t type = static_cast<uint32_t>(info.external_fa >> 16) & S_IFMT;
  return type == 0 || type == S_IFREG || type == S_IFDIR;
}

// One unpacking run: the work folder's handle and the budgets.
class Unpacker {
 public:
  Unpacker(unzFile archive, int root) : archive_(archive), root_(root) {}

  // Extracts the current entry under its name. False when it was skipped;
  // *exceeded when it would pass the byte budget (nothing of it is kept).
  bool ExtractCurrent(const std::string& name, const unz_file_info64& info, bool* exceeded) {
    *exceeded = false;
    std::vector<std::string> parts;
    bool folder = false;
    if (!SplitEntryName(name, &parts, &folder) || !IsPlainEntry(info)) return false;
    if (!IsValidUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size())) return false;
    if (info.uncompressed_size > kBudgetLeft()) {
      *exceeded = true;
      return false;
    }
    Descriptor parent(dup(root_));
    const size_t folders = folder ? parts.size() : parts.size() - 1;
    for (size_t i = 0; i < folders && parent.get() >= 0; ++i) {
      parent = OpenFolderBelow(parent.get(), parts[i]);
    }
    if (parent.get() < 0) return false;
    if (folder) return true;
    const std::string& leaf = parts.back();
    if (unzOpenCurrentFile(archive_) != UNZ_OK) return false;
    Descriptor file(openat(parent.get(), leaf.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = file.get() >= 0;
    std::vector<char> buffer(kCopyChunk);
    while (ok) {
      const int got = unzReadCurrentFile(archive_, buffer.data(), kCopyChunk);
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      written_ += static_cast<uint64_t>(got);
      if (written_ > EpubSource::kMaxUnpackedBytes) {
        *exceeded = true;
        ok = false;
        break;
      }
      ok = write(file.get(), buffer.data(), static_cast<size_t>(got)) == got;
    }
    // The CRC is checked when the entry is closed.
    ok = unzCloseCurrentFile(archive_) == UNZ_OK && ok;
    if (!ok && file.get() >= 0) unlinkat(parent.get(), leaf.c_str(), 0);
    return ok;
  }

 private:
  uint64_t kBudgetLeft() const { return EpubSource::kMaxUnpackedBytes - written_; }

  unzFile archive_;
  int root_;
  uint64_t written_ = 0;
};

// The name part after the last separator.
std::string LeafOf(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool IsPackageDocumentName(const std::string& name) {
  const std::string leaf = LeafOf(name);
  if (leaf.empty() || leaf[0] == '.') return false;
  const size_t dot = leaf.rfind('.');
  if (dot == std::string::npos || leaf.size() - dot != 4) return false;
  for (size_t i = 0; i < 3; ++i) {
    if ((leaf[dot + 1 + i] | 0x20) != "opf"[i]) return false;
  }
  return true;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 32 : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 32 : b[i];
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

// workFolder + '/' + the entry name with '/' between its components.
String PathBelow(const String& folder, const std::string& name) {
  std::string joined;
  for (const char c : name) joined.push_back(c == '\\' ? '/' : c);
  String path(folder);
  path.mute = true;
  String relative;
  relative.mute = true;
  AppendNativeName(&relative, joined.data(), joined.size());
  path.CombinePath(relative, false);
  path.NormalizePath();
  return path;
}

}  // namespace

ContainerSource::~ContainerSource() = default;

void ContainerSource::SetSourcePath(const String& path) {
  sourcePath_ = path;
  sourcePath_.mute = true;
  sourcePath_.SelectAll();
  sourcePath_.ConvertToUtf16();
}

bool ContainerSource::RemoveWorkFolder() {
  if (workFolder_.empty()) return true;
  const bool removed = DeleteTree(workFolder_);
  if (removed) workFolder_ = String();
  return removed;
}

bool ContainerSource::PrepareWorkFolder() {
  if (!workFolder_.empty()) return true;
  String folder;
  folder.mute = true;
  if (!CreateTempWorkDirectory(&folder)) return false;
  workFolder_ = std::move(folder);
  return true;
}

bool EpubSource::Unpack() {
  packagePath_ = String();
  limitPassed_ = kWithinLimits;
  if (!PrepareWorkFolder()) return false;
  std::string native_source, native_folder;
  if (!NativePathFromString(sourcePath_, &native_source) ||
      !NativePathFromString(workFolder_, &native_folder)) {
    return false;
  }
  Archive archive(unzOpen64(native_source.c_str()));
  const Descriptor root(
      open(native_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!archive || root.get() < 0) return false;
  // The entries are counted as they are read as well: the count the archive
  // declares may be smaller than what its directory holds.
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) return false;
  if (global.number_entry > kMaxEntries) {
    limitPassed_ = kEntryCount;
    return false;
  }

  Unpacker unpacker(archive.get(), root.get());
  String container, candidate;
  uint32_t packageDocuments = 0;
  uint32_t entries = 0;
  std::vector<char> name(kMaxNameBytes + 1);
  for (int step = unzGoToFirstFile(archive.get()); step == UNZ_OK;
       step = unzGoToNextFile(archive.get())) {
    if (++entries > kMaxEntries) {
      limitPassed_ = kEntryCount;
      return false;
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive.get(), &info, name.data(), kMaxNameBytes + 1, nullptr, 0,
                                nullptr, 0) != UNZ_OK ||
        info.size_filename > kMaxNameBytes) {
      continue;
    }
    const std::string entry(name.data(), info.size_filename);
    bool exceeded = false;
    if (!unpacker.ExtractCurrent(entry, info, &exceeded)) {
      if (exceeded) {
        limitPassed_ = kUnpackedBytes;
        return false;
      }
      continue;
    }
    std::string slashed;
    for (const char c : entry) slashed.push_back(c == '\\' ? '/' : c);
    if (EqualsIgnoringCase(slashed, "META-INF/container.xml")) {
      container = PathBelow(workFolder_, entry);
    } else if (IsPackageDocumentName(entry)) {
      candidate = PathBelow(workFolder_, entry);
      ++packageDocuments;
    }
  }
  archive.reset();

  String rootfile;
  if (!container.empty() && ReadContainerRootfile(container, rootfile)) {
    std::string native_name;
    if (NativePathFromString(rootfile, &native_name)) {
      const String path = PathBelow(workFolder_, native_name);
      uint32_t size = 0;
      // A rootfile naming something outside the folder is no rootfile.
      if (MayReadBelow(workFolder_, path) && GetFileSizeOfPath(path, &size)) {
        candidate = path;
        packageDocuments = 1;
      }
    }
  }
  packagePath_ = std::move(candidate);
  return packageDocuments == 1;
}

bool ReadContainerRootfile(const String& containerPath, String& rootfile) {
  XmlParser parser;
  parser.mute = true;
  if (parser.ParseFile(containerPath) == -1) return false;
  uint32_t container = parser.FindChildElement(0, String(u"container"));
  if (container == kXmlNoNode) return false;
  const uint32_t rootfiles = parser.FindChildElement(container, String(u"rootfiles"));
  if (rootfiles == kXmlNoNode) return false;
  const uint32_t first = parser.FindChildElement(rootfiles, String(u"rootfile"));
  if (first == kXmlNoNode) return false;
  String path;
  if (!parser.GetAttribute(first, String(u"full-path"), path, true)) return false;
  path.SelectAll();
  rootfile = std::move(path);
  return true;
}
