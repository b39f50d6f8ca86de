// Helpers of the item build tests: packages written into a scratch folder,
// one compiler run as a fresh XmlMake over a freshly parsed package, file
// times set with touch, and a test plug-in that declares through the
// standard declaration and writes its products.
#ifndef COMPILER_INKBIND_TESTS_ITEM_BUILD_TEST_UTIL_H_
#define COMPILER_INKBIND_TESTS_ITEM_BUILD_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console_capture.h"
#include "file_test_util.h"
#include "xml_make.h"
#include "xml_parser.h"

// A package document around the manifest items (and process descriptions)
// given, with an optional spine.
inline std::string PackageText(const std::string& manifest, const std::string& spine = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package>\n<manifest>\n" + manifest +
         "</manifest>\n<spine>" + spine + "</spine>\n</package>\n";
}

// The narrow (UTF-8 for the texts the tests use) form of a String.
inline std::string Narrow(const String& text) {
  String copy(text);
  if (copy.empty()) return "";
  copy.ConvertToCodePage(kCodePageUtf8);
  return std::string(reinterpret_cast<const char*>(copy.data()), copy.length());
}

inline String Utf8(const std::string& text) {
  return String(text.data(), static_cast<uint32_t>(text.size()), kCodePageUtf8);
}

// Sets the file's modification time, as a user would.
inline void Touch(const std::string& path, const std::string& when) {
  std::string command = "touch -d '" + when + "' '" + path + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}

// What the test plug-in saw: every Execute by instance id, in order.
struct PluginLog {
  std::vector<std::string> executed;
  int created = 0;
};

// Declares through XmlMake's standard declaration (against the package
// path) and writes every product with the instance id as content. Execute
// fails for the instance ids in `failing`; Init fails when `refuse_init`.
class DeclaringPlugin : public XmlMakePlugin {
 public:
  DeclaringPlugin(PluginLog* log, std::set<std::string> failing, bool refuse_init)
      : log_(log), failing_(std::move(failing)), refuseInit_(refuse_init) {}

  bool Init() override { return !refuseInit_; }
  bool Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) override {
    return XmlMake::ReadItemDependencies(*item.parser, item.node, dependencies, &item.packagePath,
                                         item.host);
  }
  bool Execute(const XmlMakeItem& item) override {
    String id;
    item.parser->GetAttribute(item.node, String(u"id"), id, true);
    log_->executed.push_back(Narrow(id));
    if (failing_.count(Narrow(id))) return false;
    Storage<XmlMakeDependency> records;
    XmlMake::ReadItemDependencies(*item.parser, item.node, records, &item.packagePath, nullptr);
    for (uint32_t r = 0; r < records.Count(); ++r)
      if (records[r].kind == kXmlMakeProduct) WriteBytes(Narrow(records[r].file), Narrow(id));
    return true;
  }
  void SetSink(XmlMakeSink* sink) override { sink_ = sink; }
  XmlMakeSink* sink() const { return sink_; }

 private:
  PluginLog* log_;
  std::set<std::string> failing_;
  bool refuseInit_;
  XmlMakeSink* sink_ = nullptr;
};

// XmlMake with the test plug-in under the ids "deps", "toc" (any case) and
// "refuse" (whose Init fails); every other id as the compiler has it.
class TestXmlMake : public XmlMake {
 public:
  explicit TestXmlMake(PluginLog* log, std::set<std::string> failing = {})
      : log_(log), failing_(std::move(failing)) {}

 protected:
  XmlMakePlugin* CreatePlugin(const String& id) override {
    if (id.EqualsWide(u"deps") || id.EqualsWide(u"toc") || id.EqualsWide(u"refuse")) {
      ++log_->created;
      return new DeclaringPlugin(log_, failing_, id.EqualsWide(u"refuse"));
    }
    return XmlMake::CreatePlugin(id);
  }

 private:
  PluginLog* log_;
  std::set<std::string> failing_;
};

// One compiler run over a package file: the parsed document and its item
// build. Messages go to the capture of the test.
class PackageRun {
 public:
  PackageRun(const std::string& path, PluginLog* log, std::set<std::string> failing = {})
      : make_(log, std::move(failing)), log_(log), path_(WidePath(path)) {
    document_.ParseFile(path_);
  }

  bool Load() { return make_.LoadPackage(document_, path_); }
  // Loading, then the build as an OPF package runs it.
  bool LoadAndBuild(bool rebuild = false) { return Load() && make_.BuildDependencies(rebuild); }

  TestXmlMake& make() { return make_; }
  PluginLog& log() { return *log_; }
  XmlParser& document() { return document_; }

  // The manifest item with the id (kXmlNoNode when there is none).
  uint32_t Item(const std::string& id) {
    int32_t node = make_.FindIdNode(Utf8(id));
    return node < 0 ? kXmlNoNode : static_cast<uint32_t>(node);
  }

  // "kind:id:file" for every record, files relative to `folder`.
  std::vector<std::string> Records(const std::string& folder) {
    std::vector<std::string> out;
    for (uint32_t r = 0; r < make_.records().Count(); ++r) {
      const XmlMakeDependency& d = make_.records()[r];
      std::string file = Narrow(d.file);
      if (file.rfind(folder + "/", 0) == 0) file = file.substr(folder.size() + 1);
      out.push_back(std::to_string(d.kind) + ":" + Narrow(d.id) + ":" + file);
    }
    return out;
  }

  // The build order as the ids of the instance elements.
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (uint32_t k = 0; k < make_.BuildOrderCount(); ++k) {
      XmlMakeInstanceKey key = make_.BuildOrderKey(k);
      XmlParser work;
      make_.BuildItemInstances(static_cast<uint32_t>(key.item), work, false);
      String id;
      work.GetAttribute(static_cast<uint32_t>(key.instance), String(u"id"), id, true);
      out.push_back(Narrow(id));
    }
    return out;
  }

 private:
  TestXmlMake make_;
  PluginLog* log_;
  XmlParser document_;
  String path_;
};

// One compiler run with the compiler's own plug-ins only.
class CompilerRun {
 public:
  explicit CompilerRun(const std::string& path) : path_(WidePath(path)) {
    document_.ParseFile(path_);
  }

  bool Load() { return make_.LoadPackage(document_, path_); }
  bool LoadAndBuild(bool rebuild = false) { return Load() && make_.BuildDependencies(rebuild); }
  XmlMake& make() { return make_; }
  XmlParser& document() { return document_; }

 private:
  XmlParser document_;
  XmlMake make_;
  String path_;
};

// A package written into a fresh scratch folder as "book.opf", with one run
// over it whose messages are captured.
class ScratchPackage {
 public:
  explicit ScratchPackage(const std::string& manifest, const std::string& spine = "") {
    EXPECT_TRUE(WriteBytes(dir_ / "book.opf", PackageText(manifest, spine)));
    run_ = std::make_unique<PackageRun>(dir_ / "book.opf", &log_);
  }

  PackageRun& run() { return *run_; }
  const std::string& folder() const { return dir_.path(); }
  std::string path() const { return dir_ / "book.opf"; }
  // Everything printed since the last call, the folder written as "DIR".
  std::string Output() {
    std::string text = capture_.Take();
    for (size_t at; (at = text.find(folder())) != std::string::npos;)
      text.replace(at, folder().size(), "DIR");
    return text;
  }

 private:
  ScratchDir dir_;
  ConsoleCapture capture_;
  PluginLog log_;
  std::unique_ptr<PackageRun> run_;
};

#endif  // COMPILER_INKBIND_TESTS_ITEM_BUILD_TEST_UTIL_H_
