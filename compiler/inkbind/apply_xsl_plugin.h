// ApplyXslPlugin: the plug-in for the plugin-id "apply-xsl". It runs an XSLT
// 1.0 stylesheet over an XML document and writes the result, always UTF-16
// with a byte-order mark, as the HTML or XML file the rest of the package
// uses like any other document. The item reads:
//
//   <item id="..." plugin-id="apply-xsl" [href="input"] [stylesheet="x.xsl"]>
//     <input href="chapter.xml" [idref="..."]/>       at most one
//     <stylesheet href="x.xsl"/>                      at most one
//     <output [href="..."] [media-type="text/html|text/xml"] [id="..."]/>
//     <add-to-xsl>...</add-to-xsl>   appended to the stylesheet's root element
//     <add-to-xml>...</add-to-xml>   appended to the input's root element
//   </item>
//
// Without an input the item element itself is the input document; without
// a stylesheet, add-to-xsl fragments go into a built-in empty one. Without
// an output href the output lies beside the input (its extension replaced)
// or, with neither, in the cache folder as "xslapply-<id>".
//
// Stylesheets are untrusted: every load and transformation runs in an
// XslSandbox (no network, no writes, reads confined when the build confines
// them); the only file written is the output, and only below the product
// root of the build handing out the item.
//
// The plug-in also learns, while items are declared, whether every
// stylesheet applied carries a valid "[[CHECKSUM:XXXXXXXX]]" marker: a book
// whose stylesheets are all marked may run all its scripts.
//
// Failures are false results; loading and parse errors are reported through
// the sink ("Loading file: ..." then the parse error text). Not thread-safe.
#ifndef COMPILER_INKBIND_APPLY_XSL_PLUGIN_H_
#define COMPILER_INKBIND_APPLY_XSL_PLUGIN_H_

#include <cstdint>

#include "core_string.h"
#include "dom_document.h"
#include "null_xml_make_sink.h"
#include "xml_make_plugin.h"

// What an apply-xsl item names; paths absolute, in UTF-16.
struct ApplyXslArguments {
  String inputPath;
  String inputIdref;
  String stylesheetPath;
  String outputPath;
  String outputId;
  int32_t outputKind = 0;  // 0 HTML, 1 XML
};

// The 32-bit constant a stylesheet marker's digits are XORed with. Markers
// made for other systems, with other keys, do not validate here.
constexpr uint32_t kStylesheetMarkerKey = 0x6B1D4E37;

// True when the file holds a marker "[[CHECKSUM:" + 8 upper-case hex digits +
// "]]" (the first one found) whose value XOR kStylesheetMarkerKey equals the
// compiler's checksum (crc32_table.h) of the whole file with those 8 digit
// bytes set to 0. Lower-case digits, a missing or unreadable file, or one of
// 20 bytes or less: false.
bool HasValidStylesheetMarker(const String& path);

// Sends "Loaded file: %1" (kind 0), "Loading file: %1" (1), "Saving file: %1"
// (2) or "Saved file: %1" (3; larger kinds read as 0) with the path to the
// sink as an info message of the plug-in about the item (may be null).
void ReportFileMessage(XmlMakeSink* sink, XmlMakePlugin* plugin, const XmlMakeItem* item,
                       const String& path, int32_t kind);

class ApplyXslPlugin : public XmlMakePlugin {
 public:
  ApplyXslPlugin();
  ~ApplyXslPlugin() override;

  // Creates the stylesheet document.
  bool Init() override;
  // Releases the stylesheet document.
  bool Term() override;
  // Output (product), input and stylesheet (dependencies); records the
  // stylesheet's marker. False, declaring nothing, for invalid arguments.
  bool Declare(const XmlMakeItem& item, Storage<XmlMakeDependency>& dependencies) override;
  // Loads, merges, transforms and writes. False for invalid arguments (no
  // message), a load or parse error, a failed transformation or an empty
  // result (the output is then deleted and the merged stylesheet saved as
  // "badxsl.xsl" in the cache folder).
  bool Execute(const XmlMakeItem& item) override;
  void SetSink(XmlMakeSink* sink) override;

  // False for an invalid item: two input, stylesheet or output children, an
  // empty href, no stylesheet and no add-to-xsl, an output kind against the
  // output's extension, or no input, output href or id to name the output.
  bool ReadApplyXslArguments(const XmlMakeItem& item, ApplyXslArguments& arguments);
  // Appends a record; a product gets "text/html" (kind 0) or "text/xml"
  // (kind 1) as media type. False when it cannot be appended.
  static bool AddDependencyRecord(Storage<XmlMakeDependency>& list, int32_t kind,
                                  const String& file, const String& id, int32_t outputKind = -1);
  // Appends the top-level nodes of the item's first child element named
  // exactly `name` (letter case counts) to the target's document element.
  // True when there is no such child.
  bool MergeFragment(const XmlMakeItem& item, const char16_t* name, DomDocument& target);
  // "Loading file: <name>", then the document's parse error text, an error.
  void ReportParseError(DomDocument& document, const XmlMakeItem& item, const String& name);
  // "Loaded file: <path>", then the thread's error information for the
  // HRESULT (com/error_info.h), when there is some, as an error.
  void ReportComFailure(const XmlMakeItem& item, HRESULT hr, const String& path);

  // For the book: a stylesheet was named by a declared item, and every one
  // so named carries a valid marker.
  bool stylesheetUsed() const { return stylesheetUsed_; }
  bool allStylesheetsMarked() const { return allStylesheetsMarked_; }

 private:
  DomDocument* CreateDomDocument(const XmlMakeItem& item);

  DomDocument* stylesheetDocument_ = nullptr;
  NullXmlMakeSink nullSink_;
  XmlMakeSink* sink_;
  bool stylesheetUsed_ = false;
  bool allStylesheetsMarked_ = true;
};

#endif  // COMPILER_INKBIND_APPLY_XSL_PLUGIN_H_
