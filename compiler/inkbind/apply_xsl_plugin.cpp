/*
 * Runs an XSLT stylesheet over an XML document for one build item and writes the result as a
 * UTF-16 file. Declare and Execute both obtain their paths from ReadApplyXslArguments, so what is
 * announced to the build and what is later loaded and written follow the same rules. Execute needs
 * the stylesheet document that Init creates. It loads the stylesheet into it, merges the item's
 * inline fragments, transforms the input and writes the output. Declare also gathers, across
 * items, whether the named stylesheets carry a valid checksum marker. Messages go to a sink
 * pointer that is never null, because a built-in sink stands in for a missing one.
 */
#include "apply_xsl_plugin.h"

#include <new>
#include <string>
#include <vector>

#include "com/error_info.h"
#include "crc32_table.h"
#include "file.h"
#include "path_services.h"
#include "text_codecs.h"
#include "xml_make.h"
#include "xml_make_text.h"
#include "xml_parser.h"

namespace {

// The stylesheet that add-to-xsl fragments go into when an item names none.
// The tvx and idx prefixes are those of the book mark-up and of the index
// mark-up, so fragments may use them without declaring them.
constexpr char16_t kEmptyStylesheet[] =
    u"<xsl:stylesheet version=\"1.0\" xmlns:tvx=\"urn:folivane:inkbind:tvx\" "
    u"xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
    u"xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:idx=\"urn:folivane:inkbind:idx\">"
    u"<xsl:output method=\"xml\"/></xsl:stylesheet>";

constexpr char16_t kMarkerStart[] = u"[[CHECKSUM:";
constexpr uint32_t kMarkerLength = 21;  // "[[CHECKSUM:" + 8 digits + "]]"

// Digits and the minus sign are ASCII, so widening each char to one UTF-16 unit gives the right
// text.
std::u16string Decimal(int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The instance element's attribute, XML escapes decoded, in UTF-16; false
// (and empty) when absent.
bool Attribute(const XmlMakeItem& item, uint32_t node, const char16_t* name, String& out) {
  out = String(u"");
  if (!item.parser->GetAttribute(node, String(name), out, true)) return false;
  out.ConvertToUtf16();
  return true;
}

// The extension after the last '.' of the file-name part, in UTF-16 units.
std::u16string ExtensionOf(const String& path) {
  const std::u16string units = Utf16Units(path);
  const size_t name = units.find_last_of(u"/\\");
  const size_t dot = units.rfind(u'.');
  // A dot in a folder name does not count: "a.b/file" has its last dot before the last slash and
  // yields an empty extension, while "x.html" yields "html" without the dot.
  if (dot == std::u16string::npos || (name != std::u16string::npos && dot < name)) return u"";
  return units.substr(dot + 1);
}

// The element's markup with its own tags, attributes and content, in its own
// code page and then as UTF-16.
String ElementMarkup(const XmlMakeItem& item, uint32_t node) {
  String markup;
  item.parser->GetNodeMarkup(item.parser->NodeAt(node).text.code_page(), node, markup, true);
  markup.ConvertToUtf16();
  return markup;
}

}  // namespace

bool HasValidStylesheetMarker(const String& path) {
  String name(path);
  name.ConvertToUtf16();
  File file;
  if (!file.Open(name.AsWideCStringOrEmpty(), kFileAccessRead | kFileOpenExisting | kFileShareRead))
    return false;
  const int64_t size = file.GetSize();
  // More than 20 bytes are required so that content.size() - kMarkerLength below cannot wrap
  // around; a file of exactly 21 bytes leaves one position to try. A negative size fails the same
  // test. The upper limit exists because the size is narrowed to 32 bits for Read.
  if (size <= kMarkerLength - 1 || size > UINT32_MAX) return false;
  std::vector<uint8_t> content(static_cast<size_t>(size));
  if (file.Read(static_cast<uint32_t>(size), content.data()) != content.size()) return false;

  const size_t last = content.size() - kMarkerLength;
  // The first complete marker decides. A bad digit or a wrong checksum in it returns at once,
  // without looking for another marker further on.
  for (size_t p = 0; p <= last; ++p) {
    // The closing brackets stand at offsets 19 and 20, after 11 characters of prefix and 8 digits.
    // The match is made on single bytes, so a marker in a file stored as UTF-16 is not found.
    bool found = content[p + 19] == ']' && content[p + 20] == ']';
    for (size_t i = 0; found && i < 11; ++i) found = content[p + i] == kMarkerStart[i];
    if (!found) continue;
    uint32_t marker = 0;
    for (size_t i = p + 11; i < p + 19; ++i) {
      const uint8_t c = content[i];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return false;
      }
      // Eight digits of four bits each fill the 32 bits exactly. For "0000001F" the value goes
      // from 0 to 1 and then to 0x1F.
      marker = (marker << 4) | digit;
      content[i] = 0;  // the checksum covers the file with its digits zeroed
    }
    Crc32Table table;
    // The digits must hold the checksum XORed with the key, so a file whose checksum is 0 would
    // need the digits 6B1D4E37. The zeroing above must be finished before this point, since a
    // marker cannot be part of the checksum it states.
    return (marker ^ kStylesheetMarkerKey) == table.Compute(content.data(), content.size());
  }
  return false;
}

void ReportFileMessage(XmlMakeSink* sink, XmlMakePlugin* plugin, const XmlMakeItem* item,
                       const String& path, int32_t kind) {
  // The order of the texts is the meaning of `kind`, so new texts can only go at the end, together
  // with a wider range test below.
  static const char16_t* const kTexts[] = {u"Loaded file: %1", u"Loading file: %1",
                                           u"Saving file: %1", u"Saved file: %1"};
  // Negative kinds fall back to the first text as well, which keeps the index inside the table.
  std::u16string text = kTexts[kind >= 0 && kind <= 3 ? kind : 0];
  ReplaceAllUnits(text, u"%1", Utf16Units(path));
  sink->Message(plugin, item, 0, String(text.c_str()));
}

// Messages sent before SetSink need a receiver, so the pointer starts at the plug-in's own sink.
ApplyXslPlugin::ApplyXslPlugin() : sink_(&nullSink_) {}

// Covers a plug-in destroyed without Term; after Term the pointer is null and this does nothing.
ApplyXslPlugin::~ApplyXslPlugin() { delete stylesheetDocument_; }

bool ApplyXslPlugin::Init() {
  // A second Init keeps the existing document. The allocation does not throw, so lack of memory
  // shows up as a false result.
  if (stylesheetDocument_ == nullptr) stylesheetDocument_ = new (std::nothrow) DomDocument;
  return stylesheetDocument_ != nullptr;
}

bool ApplyXslPlugin::Term() {
  delete stylesheetDocument_;
  // Clearing the pointer keeps the destructor from deleting the document twice and makes Execute
  // return false until Init runs again.
  stylesheetDocument_ = nullptr;
  return true;
}

// Passing null returns to the built-in sink, so callers in this class need no null test.
void ApplyXslPlugin::SetSink(XmlMakeSink* sink) { sink_ = sink != nullptr ? sink : &nullSink_; }

// The caller owns the document and must delete it; null means out of memory. The read root is set
// here, before anything is loaded, so that it already applies to the first load.
DomDocument* ApplyXslPlugin::CreateDomDocument(const XmlMakeItem& item) {
  DomDocument* document = new (std::nothrow) DomDocument;
  if (document != nullptr && item.host != nullptr) document->SetReadRoot(item.host->ReadRoot());
  return document;
}

// Child elements are read first, the item's own attributes then fill what the children left open,
// and the output kind and path are settled after that. Relative paths are resolved last. On a
// false result `arguments` may be partly filled and must not be used.
bool ApplyXslPlugin::ReadApplyXslArguments(const XmlMakeItem& item, ApplyXslArguments& arguments) {
  arguments = ApplyXslArguments();
  if (item.parser == nullptr) return false;
  const XmlNode& element = item.parser->NodeAt(item.node);
  int inputs = 0, stylesheets = 0, outputs = 0;
  bool add_to_xsl = false, empty_output_id = false;
  String media_type;
  for (uint32_t c = 0; c < element.ChildCount(); ++c) {
    const uint32_t child = element.Child(c);
    const XmlNode& node = item.parser->NodeAt(child);
    if (node.kind != kXmlElement) continue;
    if (node.text.EqualsWide(u"input")) {
      // The count is raised before the test, so a second input element is refused even if its href
      // is good. An input or stylesheet child must name a file, whereas an output child may leave
      // its href out.
      if (++inputs > 1 || !Attribute(item, child, u"href", arguments.inputPath) ||
          arguments.inputPath.empty())
        return false;
      item.parser->GetAttribute(child, String(u"idref"), arguments.inputIdref, true);
    } else if (node.text.EqualsWide(u"stylesheet")) {
      if (++stylesheets > 1 || !Attribute(item, child, u"href", arguments.stylesheetPath) ||
          arguments.stylesheetPath.empty())
        return false;
    } else if (node.text.EqualsWide(u"output")) {
      if (++outputs > 1) return false;
      Attribute(item, child, u"href", arguments.outputPath);
      Attribute(item, child, u"media-type", media_type);
      // An output child with id="" is a deliberate empty id; it is remembered so that the item's
      // own id does not replace it below.
      if (Attribute(item, child, u"id", arguments.outputId) && arguments.outputId.empty())
        empty_output_id = true;
    } else if (node.text.EqualsWide(u"add-to-xsl")) {
      add_to_xsl = true;
    }
  }
  if (stylesheets == 0) Attribute(item, item.node, u"stylesheet", arguments.stylesheetPath);
  // One of the two is enough. With only add-to-xsl the path stays empty, which is the sign for
  // Execute to load the built-in stylesheet.
  if (arguments.stylesheetPath.empty() && !add_to_xsl) return false;
  if (inputs == 0) Attribute(item, item.node, u"href", arguments.inputPath);
  if (arguments.outputId.empty() && !empty_output_id)
    Attribute(item, item.node, u"id", arguments.outputId);

  // An unknown media type leaves the kind undecided, exactly as a missing one does.
  int32_t kind = -1;  // undecided
  if (media_type.EqualsWide(u"text/html")) kind = 0;
  if (media_type.EqualsWide(u"text/xml")) kind = 1;
  if (!arguments.outputPath.empty()) {
    const std::u16string extension = ExtensionOf(arguments.outputPath);
    // Only the first three letters count, so "htm" and "html" both mean HTML. Anything else means
    // XML, including "xhtml" and a name without an extension.
    const int32_t by_name = EqualsFolded(extension.substr(0, 3), u"htm") ? 0 : 1;
    if (kind == -1) kind = by_name;
    // A media type that contradicts the file name makes the item invalid: text/html with "out.xml"
    // gives 0 against 1.
    if (kind != by_name) return false;
  } else {
    if (kind == -1) kind = 0;
    std::u16string output;
    if (!arguments.inputPath.empty()) {
      output = Utf16Units(arguments.inputPath);
      const std::u16string extension = ExtensionOf(arguments.inputPath);
      // Strips the dot and the extension. For "a/ch.xml" the length is 8, the extension 3 and the
      // unit at index 4 is the dot, so "a/ch" remains and later becomes "a/ch.html". Without an
      // extension nothing is cut.
      if (output.size() > extension.size() && output[output.size() - extension.size() - 1] == u'.')
        output.resize(output.size() - extension.size() - 1);
    } else {
      // With no input to take a name from, the id becomes part of the file name: id "toc" gives
      // "xslapply-toc.html" in the cache folder.
      if (item.cacheFolder.empty() || arguments.outputId.empty()) return false;
      output = Utf16Units(item.cacheFolder) + u"/xslapply-" + Utf16Units(arguments.outputId);
    }
    output += kind == 0 ? u".html" : u".xml";
    arguments.outputPath = String(output.c_str());
  }
  arguments.outputKind = kind;

  String base(item.packagePath);
  base.ConvertToUtf16();
  // ResolveRelativePath answers true when it fails. Empty input and stylesheet paths are left
  // alone because later code reads them as "not given"; the output path cannot be empty here.
  if (!arguments.inputPath.empty() && base.ResolveRelativePath(&arguments.inputPath)) return false;
  if (base.ResolveRelativePath(&arguments.outputPath)) return false;
  if (!arguments.stylesheetPath.empty() && base.ResolveRelativePath(&arguments.stylesheetPath))
    return false;
  return true;
}

bool ApplyXslPlugin::AddDependencyRecord(Storage<XmlMakeDependency>& list, int32_t kind,
                                         const String& file, const String& id, int32_t outputKind) {
  XmlMakeDependency record;
  record.kind = kind;
  record.file = file;
  record.id = id;
  if (kind == kXmlMakeProduct && outputKind == 0) record.mediaType = String(u"text/html");
  if (kind == kXmlMakeProduct && outputKind == 1) record.mediaType = String(u"text/xml");
  // Append reports failure with a negative index.
  return list.Append(record) >= 0;
}

bool ApplyXslPlugin::Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) {
  ApplyXslArguments arguments;
  if (!ReadApplyXslArguments(item, arguments)) return false;
  if (!arguments.stylesheetPath.empty()) {
    // These two flags describe all items declared so far and are not reset, not even by Init or
    // Term.
    stylesheetUsed_ = true;
    // Once one stylesheet fails, the book is decided: the rest need no test.
    // One the build may not read cannot be marked.
    if (allStylesheetsMarked_ &&
        ((item.host != nullptr && !item.host->MayRead(arguments.stylesheetPath)) ||
         !HasValidStylesheetMarker(arguments.stylesheetPath)))
      allStylesheetsMarked_ = false;
  }
  bool ok = AddDependencyRecord(dependencies, kXmlMakeProduct, arguments.outputPath,
                                arguments.outputId, arguments.outputKind);
  // An idref alone is enough for a dependency record, whose file is then empty.
  if (!arguments.inputPath.empty() || !arguments.inputIdref.empty())
    ok = ok && AddDependencyRecord(dependencies, kXmlMakeDependency, arguments.inputPath,
                                   arguments.inputIdref);
  if (!arguments.stylesheetPath.empty())
    ok = ok &&
         AddDependencyRecord(dependencies, kXmlMakeDependency, arguments.stylesheetPath, String());
  return ok;
}

bool ApplyXslPlugin::MergeFragment(const XmlMakeItem& item, const char16_t* name,
                                   DomDocument& target) {
  const XmlNode& element = item.parser->NodeAt(item.node);
  const String wanted(name);
  uint32_t fragment_node = kXmlNoNode;
  for (uint32_t c = 0; c < element.ChildCount() && fragment_node == kXmlNoNode; ++c) {
    const XmlNode& node = item.parser->NodeAt(element.Child(c));
    if (node.kind == kXmlElement && node.text.Compare(wanted, false, true) == 0)
      fragment_node = element.Child(c);
  }
  // Fragments are optional, so a missing one is success and leaves the target unchanged.
  if (fragment_node == kXmlNoNode) return true;

  DomDocument* fragment = CreateDomDocument(item);
  if (fragment == nullptr) return false;
  // The fragment is parsed as a document of its own, with the add-to element as root. Appending
  // that root's children moves the content over without the wrapper element.
  bool ok = fragment->LoadXml(ElementMarkup(item, fragment_node));
  if (!ok) {
    ReportParseError(*fragment, item, String(u"embedded add-to-xml/xsl"));
  } else {
    ok = target.AppendChildrenOfRoot(*fragment);
  }
  delete fragment;
  return ok;
}

void ApplyXslPlugin::ReportParseError(DomDocument& document, const XmlMakeItem& item,
                                      const String& name) {
  ReportFileMessage(sink_, this, &item, name, 1);
  const DomParseError& error = document.parseError();
  std::u16string text =
      u"Parsing error: %1 (code: %5) at line %2,%3 (filepos: %6) (source text is: \"%4\")";
  // The source text is put in last, so that a mark such as %2 occurring in it stays as it is.
  ReplaceAllUnits(text, u"%5", UpperHexUnits(static_cast<uint32_t>(error.errorCode)));
  ReplaceAllUnits(text, u"%6", Decimal(error.filepos));
  ReplaceAllUnits(text, u"%2", Decimal(error.line));
  ReplaceAllUnits(text, u"%3", Decimal(error.linepos));
  ReplaceAllUnits(text, u"%1", error.reason);
  ReplaceAllUnits(text, u"%4", error.srcText);
  sink_->Message(this, &item, 2, String(text.c_str()));
}

void ApplyXslPlugin::ReportComFailure(const XmlMakeItem& item, HRESULT hr, const String& path) {
  ReportFileMessage(sink_, this, &item, path, 0);
  String text;
  if (FormatComError(text, hr)) sink_->Message(this, &item, 2, text);
}

bool ApplyXslPlugin::Execute(const XmlMakeItem& item) {
  ApplyXslArguments arguments;
  if (stylesheetDocument_ == nullptr || !ReadApplyXslArguments(item, arguments)) return false;
  // The stylesheet document is reused from item to item, so the read root is set again before each
  // load.
  if (item.host != nullptr) stylesheetDocument_->SetReadRoot(item.host->ReadRoot());

  const bool loaded = arguments.stylesheetPath.empty()
                          ? stylesheetDocument_->LoadXml(String(kEmptyStylesheet))
                          : stylesheetDocument_->Load(arguments.stylesheetPath);
  if (!loaded) {
    ReportParseError(*stylesheetDocument_, item, arguments.stylesheetPath);
    return false;
  }
  // The merge changes only the document in memory, and it has to precede the transformation to
  // have an effect.
  if (!MergeFragment(item, u"add-to-xsl", *stylesheetDocument_)) return false;

  // The input is held by a plain pointer, so each return between here and the transformation has
  // to delete it first.
  DomDocument* input = CreateDomDocument(item);
  if (input == nullptr) return false;
  std::u16string output;
  bool result = false;
  if (!arguments.inputPath.empty()) {
    if (!input->Load(arguments.inputPath)) {
      ReportParseError(*input, item, arguments.inputPath);
      delete input;
      return false;
    }
    // Only a separate input file gets this merge. When the item element itself is the input, its
    // add-to-xml child is already part of the document.
    if (!MergeFragment(item, u"add-to-xml", *input)) {
      delete input;
      return false;
    }
  } else if (!input->LoadXml(ElementMarkup(item, item.node))) {
    ReportParseError(*input, item, String(u"embedded XML"));
    delete input;
    return false;
  }
  // Drops error information left on the thread by earlier calls, which ReportComFailure would
  // otherwise show as the cause of this failure.
  ClearErrorInfo();
  const HRESULT hr = input->TransformNode(*stylesheetDocument_, &output);
  delete input;
  if (Failed(hr)) {
    ReportFileMessage(sink_, this, &item, arguments.inputPath, 0);
    ReportComFailure(item, hr, arguments.stylesheetPath);
    return false;
  }

  // The output is written only below the build's product root (the package,
  // or an unpacked container's work folder); the declaration checked the
  // same path, so this fails only when the input was redirected since.
  String place(arguments.outputPath);
  if (item.host == nullptr || item.host->PlaceProduct(place)) {
    File file;
    if (file.Open(place.AsWideCStringOrEmpty(),
                  kFileAccessRead | kFileAccessWrite | kFileCreateAlways)) {
      // An empty result leaves an empty file, which is deleted below: a
      // byte-order mark alone is no document.
      std::vector<uint8_t> bytes;
      bytes.reserve(output.size() * 2 + 2);
      // The mark and the units are written low byte first: U+0041 becomes 41 00.
      if (!output.empty()) bytes = {0xFF, 0xFE};
      for (char16_t unit : output) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
      }
      const uint32_t size = static_cast<uint32_t>(bytes.size());
      // A short write counts as failure. The result also stays false if the place is refused or
      // the file cannot be opened.
      result = file.Write(size, bytes.data()) == size;
      // The file is closed before its size is asked for by path and before it may be deleted.
      file.Close();
    }
    uint32_t size = 0;
    // This test, not the write, is what turns an empty transformation result into a failure.
    if (!GetFileSizeOfPath(place, &size)) {
      DeleteTree(place);
      result = false;
    }
  }
  if (!result) {
    String saved(item.cacheFolder);
    saved.ConvertToUtf16();
    saved.CombinePath(String(u"badxsl.xsl"), false);
    // Saves the stylesheet as merged, fragments included, because that is the text the
    // transformation saw. Whether the save works does not change the result.
    stylesheetDocument_->Save(saved);
    ReportFileMessage(sink_, this, &item, arguments.inputPath, 0);
  }
  return result;
}
