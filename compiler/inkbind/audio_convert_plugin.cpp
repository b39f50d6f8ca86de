#include "audio_convert_plugin.h"

#include "path_services.h"
#include "text_codecs.h"
#include "xml_parser.h"

namespace {

// The instance element's attribute in UTF-16, XML escapes decoded; empty when
// absent.
String Utf16Attribute(const XmlMakeItem& item, const char16_t* name) {
  String value;
  if (item.parser == nullptr || !item.parser->GetAttribute(item.node, String(name), value, true))
    return String(u"");
  value.ConvertToUtf16();
  return value;
}

// The input named by the href (URL-decoded) and the product beside it with
// the extension "ogg" (decoded once more), both made absolute against the
// package path. Relative names would otherwise be looked up in whatever
// folder the compiler was started from.
void AudioNames(const XmlMakeItem& item, String* input, String* output) {
  String href = Utf16Attribute(item, u"href");
  ConvertUrlEncoding(href, *input, false);
  String ogg(*input);
  ogg.OverwriteExtension(String(u"ogg"));
  ConvertUrlEncoding(ogg, *output, false);
  String base(item.packagePath);
  base.ConvertToUtf16();
  if (input->selection_length() > 0) base.ResolveRelativePath(input);
  if (output->selection_length() > 0) base.ResolveRelativePath(output);
}

}  // namespace

bool AudioConvertPlugin::Declare(const XmlMakeItem& item,
                                 Storage<XmlMakeDependency>& dependencies) {
  String input, output;
  AudioNames(item, &input, &output);
  String id = Utf16Attribute(item, u"id");
  if (input.empty() || id.empty()) return false;

  XmlMakeDependency record;
  record.kind = kXmlMakeDependency;
  record.file = input;
  record.id = id;
  if (dependencies.Append(record) < 0) return false;
  record.kind = kXmlMakeProduct;
  record.file = output;
  record.mediaType = String(u"audio/x-ogg");
  return dependencies.Append(record) >= 0;
}

void AudioConvertPlugin::EstimateWork(const XmlMakeItem& item) {
  String input, output;
  AudioNames(item, &input, &output);
  if (sink_ == nullptr) return;
  uint32_t size = 0;
  if (!input.empty()) GetFileSizeOfPath(input, &size);
  int32_t amount = static_cast<int32_t>(size);
  sink_->SetProgressRange(this, &item, amount, amount);
}
