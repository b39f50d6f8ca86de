// Fuzz target: arbitrary bytes as an EPUB container to unpack. Each input is
// unpacked into a fresh work folder below a temporary folder of its own;
// afterwards nothing may lie outside the work folder, nothing inside may be
// a link, and cleaning up must leave the temporary folder empty. A breach
// aborts (a finding).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "epub_source.h"
#include "native_path.h"
#include "path_services.h"

namespace {

struct Folders {
  std::string root;  // holds the container and the temporary folder
  std::string tmp;
};

const Folders& Scratch() {
  static Folders folders;
  if (folders.root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/epub_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folders.root = pattern;
    folders.tmp = folders.root + "/tmp";
    if (mkdir(folders.tmp.c_str(), 0700) != 0) std::abort();
    setenv("TMPDIR", folders.tmp.c_str(), 1);
  }
  return folders;
}

// The names in a folder other than "." and ".."; -1 when it cannot be read.
int CountEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(dir);
  return count;
}

// Aborts when anything below the folder is a link or neither file nor
// folder.
void CheckTree(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) std::abort();
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) std::abort();
    if (S_ISDIR(info.st_mode)) {
      CheckTree(path);
    } else if (!S_ISREG(info.st_mode)) {
      std::abort();
    }
  }
  closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Folders& folders = Scratch();
  const std::string source = folders.root + "/book.epub";
  std::FILE* file = std::fopen(source.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  EpubSource epub;
  epub.SetSourcePath(String(source.data(), static_cast<uint32_t>(source.size()), kCodePageUtf8));
  epub.Unpack();
  std::string work;
  if (!NativePathFromString(epub.workFolder(), &work)) std::abort();
  // Only the work folder in the temporary folder, and beside the container
  // nothing but the temporary folder.
  if (CountEntries(folders.tmp) != 1 || CountEntries(folders.root) != 2) std::abort();
  CheckTree(work);
  const String package = epub.GetPackagePath();
  if (!package.empty() && !MayReadBelow(epub.workFolder(), package)) std::abort();
  if (!epub.Cleanup() || CountEntries(folders.tmp) != 0) std::abort();
  return 0;
}
