// Fuzz target: arbitrary bytes as an OPF package document (packages come
// inside EPUBs from anywhere). The bytes are written to a package file in a
// scratch folder and loaded as the opf road loads them, with its item build
// (plug-ins named, declarations, build order; nothing is built); then every
// query of the build is asked: manifest by index and by id, spine, guide,
// metadata, output options, media and audio collections.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "opf_package.h"
#include "reporter.h"

namespace {

std::string ScratchFolder() {
  static std::string folder;
  if (folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/opf_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
  }
  return folder;
}

String Utf8(const std::string& text) {
  return String(text.data(), static_cast<uint32_t>(text.size()), kCodePageUtf8);
}

void AskEverything(OpfPackage& package) {
  String id, href, type, text, title, onclick;
  const int32_t count = package.CountManifestItems();
  for (int32_t i = 0; i < count && i < 256; ++i) {
    if (package.GetManifestItem(i, id, href, type)) package.FindManifestItemById(id, href, type);
  }
  package.GetManifestItem(0, id, href, type);
  uint32_t position = 0;
  String linear;
  for (int n = 0; n < 256 && package.NextSpineItem(&position, href, type, &id, &linear); ++n) {
  }
  package.GetTocHref(href);
  for (int32_t i = 0; i < package.CountGuideReferences() && i < 64; ++i) {
    package.GetGuideReference(i, title, href, type, onclick);
  }
  for (const char16_t* name :
       {u"dc:Title", u"dc:Language", u"dc:Creator", u"DatabaseName", u"SRP", u"output"}) {
    package.GetMetadataText(String(name), text, 0);
    package.GetMetadataAttribute(String(name), String(u"id"), text, 0);
  }
  package.GetMetaContent(String(u"cover"), text);
  bool keep = false, asp = false;
  int32_t content = -1;
  AudioOutputSettings audio;
  package.ReadOutputOptions(&keep, &asp, &content, &audio);
  package.GetOutputEncoding();
  Storage<String> paths, types;
  package.CollectMediaFiles(paths, types);
  package.CollectAspPages(paths);
  Storage<StringPair> pairs;
  package.CollectAudioItems(pairs);
  package.FindManifestItemByType(String(u"tvx-special-medicinteract-definitions"), type, href);
  package.MoveSpineItemToEnd(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Current for the whole run, so reported codes cost no output.
  static Reporter* silent = new Reporter;
  (void)silent;
  const std::string path = ScratchFolder() + "/book.opf";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  OpfPackage package;
  if (package.Load(Utf8(path))) AskEverything(package);
  return 0;
}
