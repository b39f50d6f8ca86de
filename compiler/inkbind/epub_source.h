// Package sources: where the package document of a build comes from when the
// user names a container rather than the document. An EPUB is a zip
// container holding an OPF package document and the files it names;
// EpubSource unpacks it into a fresh temporary work folder and finds the
// package document there (the rootfile "META-INF/container.xml" names, else
// the only ".opf" file of the archive), and BuildFromEpub builds from that
// document as if the user had named it.
//
// The archive comes from anywhere, so unpacking trusts nothing in it: entry
// names are read with '\' as '/', and an absolute name, a name with a ".."
// step, an empty name, a link or any other special entry is skipped like an
// unreadable entry. Files are created below the work folder only, through
// folder handles that never follow a link, and the archive may unpack to at
// most kMaxEntries entries and kMaxUnpackedBytes bytes (counted as written;
// an entry that declares more than is left is refused before anything of it
// is written); past either, unpacking fails as a whole.
//
// Ownership: a source owns its work folder and removes it with everything
// in it in Cleanup (also when unpacking failed). One thread; one run.
#ifndef COMPILER_INKBIND_EPUB_SOURCE_H_
#define COMPILER_INKBIND_EPUB_SOURCE_H_

#include <cstdint>

#include "core_string.h"

class PackageSource {
 public:
  virtual ~PackageSource() = default;
  // The path of the container file (a path, UTF-16 afterwards).
  virtual void SetSourcePath(const String& path) = 0;
  // The package document found by Unpack; empty before or when none.
  virtual String GetPackagePath() const = 0;
  // True when exactly one package document was found.
  virtual bool Unpack() = 0;
  // Removes what Unpack made; true when nothing is left.
  virtual bool Cleanup() = 0;
};

// A source that unpacks its container into a work folder of its own.
class ContainerSource : public PackageSource {
 public:
  ~ContainerSource() override;
  void SetSourcePath(const String& path) override;
  String GetPackagePath() const override { return packagePath_; }
  bool Cleanup() override { return RemoveWorkFolder(); }

  // Deletes the work folder with everything in it; true when there is none
  // left (also when none was made).
  bool RemoveWorkFolder();
  // Makes a fresh work folder in the temporary folder once; false when none
  // can be made.
  bool PrepareWorkFolder();
  const String& workFolder() const { return workFolder_; }
  const String& sourcePath() const { return sourcePath_; }

 protected:
  String packagePath_;
  String workFolder_;
  String sourcePath_;
};

class EpubSource : public ContainerSource {
 public:
  static constexpr uint32_t kMaxEntries = 65535;
  static constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 30;

  // Which limit an unpacking passed; kWithinLimits when it failed otherwise
  // or did not fail.
  enum Limit { kWithinLimits, kEntryCount, kUnpackedBytes };

  // False when the archive cannot be opened, passes a limit (limitPassed()
  // says which), or holds no usable package document (none, or several
  // without a container rootfile naming one that is there).
  bool Unpack() override;
  Limit limitPassed() const { return limitPassed_; }

 private:
  Limit limitPassed_ = kWithinLimits;
};

// The "full-path" of the first rootfile of the container file
// ("container/rootfiles/rootfile", names ignoring case); false when the file
// does not parse or any step finds nothing.
bool ReadContainerRootfile(const String& containerPath, String& rootfile);

#endif  // COMPILER_INKBIND_EPUB_SOURCE_H_
