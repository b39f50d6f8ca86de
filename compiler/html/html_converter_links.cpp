// HtmlConverter: links, anchors and images. A book has no files: every
// internal link becomes a text position and every picture a media record, both
// known only once all documents are converted. The handlers here record link
// targets, link references and media references in the build context and
// write fixed-width placeholders that BuildContext::WriteHyperlinks patches
// at the end of the build:
//   " filepos=XXXXXXXXXX "   a link: the target's text position
//   "recindex=\"XXXXX\""     an image source: its media record number + 1
//   " href=\"$XXXXX\""       a link to an image: the same
// The source attributes the book does not understand are dropped.
#include <algorithm>
#include <cstring>
#include <string>

#include "html_converter.h"
#include "path_services.h"
#include "reporter.h"
#include "text_codecs.h"

namespace {

const char kLinkPlaceholder[] = " filepos=XXXXXXXXXX ";
constexpr uint32_t kLinkPlaceholderLength = 20;
// The first X lies this many bytes before the end of the placeholder.
constexpr uint32_t kLinkDigitsFromEnd = 11;
const char kImageHrefPlaceholder[] = " href=\"$XXXXX\"";
constexpr uint32_t kImageHrefLength = 14;
constexpr uint32_t kImageHrefDigits = 8;  // offset of the first X
const char kRecindexPlaceholder[] = "recindex=\"XXXXX\"";
constexpr uint32_t kRecindexLength = 16;
constexpr uint32_t kRecindexDigits = 10;  // offset of the first X

// Links with these schemes leave the book and stay as written.
const char16_t* const kExternalSchemes[] = {u"http:", u"https:", u"ftp:",   u"gopher:",
                                            u"oeb:",  u"news:",  u"mailto:"};
const char16_t* const kImageExtensions[] = {u"gif", u"jpg", u"jpeg", u"bmp", u"png"};

struct ImageSourceName {
  const char16_t* name;
  const char* prefix;  // written before the placeholder
};
const ImageSourceName kImageSources[] = {{u"src", " "}, {u"losrc", " lo"}, {u"hisrc", " hi"}};

bool IsLinkElement(const String& name) {
  return name.EqualsWide(u"a") || name.EqualsWide(u"reference") || name.EqualsWide(u"metadata");
}

bool IsFormElement(const String& name) {
  return name.EqualsWide(u"form") || name.EqualsWide(u"input") || name.EqualsWide(u"select");
}

// A muted UTF-16 copy of the text, selected whole.
String Utf16Copy(const String& text) {
  String copy = CopyInCodePage(text, kCodePageUtf16);
  if (!copy.IsUtf16()) copy.InitFromWide(u"");
  copy.SelectAll();
  return copy;
}

// The text with its character references decoded (UTF-16 in, UTF-16 out).
String DecodeReferences(const String& text) {
  String decoded;
  decoded.mute = true;
  DecodeHtmlEntities(text, decoded);
  if (!decoded.IsUtf16()) decoded = Utf16Copy(decoded);
  decoded.SelectAll();
  return decoded;
}

// The text with its URL escapes decoded (UTF-16 in, UTF-16 out).
String DecodeUrl(const String& text) {
  String decoded;
  decoded.mute = true;
  if (!ConvertUrlEncoding(text, decoded, false)) return Utf16Copy(text);
  decoded.SelectAll();
  return decoded;
}

bool WriteRaw(File* output, const char* bytes, uint32_t count, Reportable* owner) {
  if (output->Write(count, bytes) == count) return true;
  Reporter::ReportError(23, owner);
  return false;
}

// The selected bytes of the text (what a copy of it holds) and its code
// page: equal keys, equal copies.
std::string TextKeyOf(const String& text) {
  const uint32_t end = std::min(text.selection_end(), text.length());
  std::string key;
  if (text.data() != nullptr && text.selection_start() < end)
    key.assign(reinterpret_cast<const char*>(text.selection_data()), end - text.selection_start());
  const int32_t code_page = text.code_page();
  key.append(reinterpret_cast<const char*>(&code_page), sizeof code_page);
  return key;
}

uint32_t OutputPosition(File* output) {
  const int64_t position = output->GetPosition();
  return position < 0 ? 0 : static_cast<uint32_t>(position);
}

}  // namespace

void StripUrlQuery(String* url) {
  const uint8_t* data = url->data();
  const uint32_t unit = url->IsUtf16() ? 2 : 1;
  for (uint32_t i = 0; data != nullptr && i + unit <= url->length(); i += unit) {
    // '?' is ASCII in every code page the compiler reads, and no trail byte
    // of a multi-byte character the compiler knows is below 0x40.
    if (data[i] == '?' && (unit == 1 || data[i + 1] == 0)) {
      url->SetSelection(0, i);
      url->CropToSelection();
      return;
    }
  }
}

bool ResolveStyleSheetHref(const String& href, HtmlConverter& converter, String* path) {
  *path = Utf16Copy(href);
  String base = Utf16Copy(converter.documentPath);
  base.ResolveRelativePath(path);
  path->SelectAll();

  String extension(*path);
  extension.mute = true;
  extension.SelectExtension(false);
  PathAttributeData data;
  if (extension.EqualsWide(u"css") && GetPathAttributes(*path, &data) &&
      (data.attributes & kPathAttributeDirectory) == 0 && data.size != 0) {
    return true;
  }
  // A sheet that cannot be found is replaced by the one sheet of the
  // document's folder, when there is exactly one.
  String pattern(base);
  pattern.mute = true;
  pattern.CombinePath(String(u"*.css"), true);
  Stack<String> matches;
  if (!ListDirectory(pattern, &matches) || matches.Count() != 2) return false;
  *path = matches.GetOrDefault(0);
  path->SelectAll();
  return true;
}

bool HtmlConverter::FilterIdAttribute(File* /*output*/, uint32_t attribute) {
  const XmlNode& node = NodeAt(attribute);
  if (!node.second_text().EqualsWide(u"name") && !node.second_text().EqualsWide(u"id")) return true;
  if (!IsNode(node.parent)) return false;
  const XmlNode& element = NodeAt(node.parent);
  if (IsFormElement(element.text)) return true;
  // The anchor itself lives on as a link target; the attribute is kept only
  // where scripts may name the element.
  for (const char16_t* name : {u"href", u"onclick", u"title"}) {
    if (IsNode(FindAttributeOfNode(String(name), *this, element))) return true;
  }
  return false;
}

bool HtmlConverter::HandleAnchorTargets(File* output, uint32_t element) {
  const String& name = NodeAt(element).text;
  bool keep = !(name.EqualsWide(u"a") && NodeAt(element).self_closed != 0);
  if (IsFormElement(name)) return true;  // their names are form names
  // Looked up at the first name or id: most elements have neither.
  bool looked_up = false, global = false, external = false;
  const uint32_t children = NodeAt(element).ChildCount();
  for (uint32_t i = 0; i < children; ++i) {
    const uint32_t child = NodeAt(element).Child(i);
    if (!IsNode(child)) continue;
    if (NodeAt(child).kind != kXmlAttribute) {
      keep = true;
      continue;
    }
    const String& attribute = NodeAt(child).second_text();
    if (attribute.EqualsWide(u"name") || attribute.EqualsWide(u"id")) {
      if (!looked_up) {
        looked_up = true;
        global = HasYesAttribute(element, u"global");
        external = NodeAt(element).text.EqualsWide(u"tvx:frameset") ||
                   NodeAt(element).text.EqualsWide(u"tvx:section") ||
                   HasYesAttribute(element, u"external");
      }
      AddLinkTarget(output, child, global, external);
    } else if (!attribute.EqualsWide(u"global") && !attribute.EqualsWide(u"external")) {
      keep = true;
    }
  }
  return keep;
}

void HtmlConverter::AddLinkTarget(File* output, uint32_t attribute, bool global, bool external) {
  FileposRef* target = context->linkTargets.AppendNew();
  if (target == nullptr) {
    Reporter::ReportError(14, this);
    return;
  }
  target->position = OutputPosition(output);
  target->mainFlow = mainFlow;
  if (global) {
    target->targetFile.InitFromWide(u"");
  } else {
    target->targetFile = Utf16Copy(documentPath);
    target->targetFile.RemoveUrlFragment();
    target->targetFile.SelectAll();
  }
  String anchor = Utf16Copy(NodeAt(attribute).text);
  if (anchor.length() >= 2 && anchor.data()[0] == '#' && anchor.data()[1] == 0) {
    anchor.SetSelection(2, anchor.length());
    anchor.CropToSelection();
  }
  target->targetAnchor = DecodeReferences(anchor);
  if (external) context->AddExternalAnchor(*target);
}

bool HtmlConverter::HasYesAttribute(uint32_t element, const char16_t* name) {
  // Read in place: copying the name and the value into Strings cost more than
  // the rest of the test.
  const uint32_t attribute = FindAttributeWide(element, name);
  return attribute != kXmlNoNode && NodeAt(attribute).text.EqualsWide(u"yes");
}

bool HtmlConverter::HandleHref(File* output, uint32_t attribute) {
  const XmlNode& node = NodeAt(attribute);
  const uint32_t element = node.parent;
  const bool on_link = IsNode(element) && IsLinkElement(NodeAt(element).text);
  if (!on_link) return true;
  if (!node.second_text().EqualsWide(u"href")) {
    return !node.second_text().EqualsWide(u"global") && !node.second_text().EqualsWide(u"external");
  }
  const String value = Utf16Copy(node.text);
  for (const char16_t* scheme : kExternalSchemes) {
    if (value.StartsWithWide(scheme)) return true;
  }
  String extension(value);
  StripUrlQuery(&extension);
  extension.SelectExtension(false);
  if (extension.EqualsWide(u"asp")) return true;
  for (const char16_t* image : kImageExtensions) {
    if (extension.EqualsWide(image)) return HandleImageHref(output, attribute);
  }

  if (!WriteRaw(output, kLinkPlaceholder, kLinkPlaceholderLength, this)) return false;
  if (value.length() == 0) return false;  // the ten X stay in the book
  LinkRef* reference = context->linkReferences.AppendNew();
  if (reference == nullptr) {
    Reporter::ReportError(14, this);
    return false;
  }
  reference->position = OutputPosition(output) - kLinkDigitsFromEnd;
  reference->mainFlow = mainFlow;
  reference->targetAnchor = LinkAnchorOf(DecodeReferences(value));
  if (HasYesAttribute(element, u"global")) {
    reference->targetFile.InitFromWide(u"");
  } else {
    String file(value);
    file.RemoveUrlFragment();
    file.SelectAll();
    reference->targetFile = ResolveAgainstDocument(file, true);
  }
  return false;
}

bool HtmlConverter::HandleImageHref(File* output, uint32_t attribute) {
  const String value = Utf16Copy(NodeAt(attribute).text);
  for (const char16_t* scheme : {u"http:", u"oeb:", u"mailto:"}) {
    if (value.StartsWithWide(scheme)) return true;
  }
  ImageRef reference;
  reference.position = OutputPosition(output) + kImageHrefDigits;
  reference.mainFlow = mainFlow;
  reference.targetFile = ResolveAgainstDocument(value, true);
  reference.targetAnchor.InitFromWide(u"");
  if (context->AddLinkFixup(reference)) {
    WriteRaw(output, kImageHrefPlaceholder, kImageHrefLength, this);
  }
  return false;
}

bool HtmlConverter::HandleImageSource(File* output, uint32_t attribute) {
  const XmlNode& node = NodeAt(attribute);
  const ImageSourceName* source = nullptr;
  for (const ImageSourceName& candidate : kImageSources) {
    if (node.second_text().EqualsWide(candidate.name)) source = &candidate;
  }
  const uint32_t element = node.parent;
  if (source == nullptr || !IsNode(element) || !NodeAt(element).text.EqualsWide(u"img")) {
    return true;
  }
  const String value = Utf16Copy(node.text);
  if (value.StartsWithWide(u"oeb:")) return true;

  const uint32_t prefix_length = static_cast<uint32_t>(std::strlen(source->prefix));
  ImageRef reference;
  reference.position = OutputPosition(output) + prefix_length + kRecindexDigits;
  reference.mainFlow = mainFlow;
  reference.targetFile = ResolveAgainstDocument(DecodeReferences(value), true);
  reference.targetAnchor.InitFromWide(u"");
  if (source == &kImageSources[0] && HasYesAttribute(element, u"thumbnail")) {
    reference.thumbnail = 1;
    reference.thumbnailWidth = ReadDimension(element, u"width");
    reference.thumbnailHeight = ReadDimension(element, u"height");
  }
  if (context->AddLinkFixup(reference) && WriteRaw(output, source->prefix, prefix_length, this)) {
    WriteRaw(output, kRecindexPlaceholder, kRecindexLength, this);
  }
  return false;
}

uint32_t HtmlConverter::ReadDimension(uint32_t element, const char16_t* name) {
  String value;
  value.mute = true;
  if (!GetAttribute(element, String(name), value, false)) return 0;
  const int32_t number = ReadDecimalText(value);
  return number < 0 ? 0 : static_cast<uint32_t>(number);
}

String HtmlConverter::ResolveAgainstDocument(const String& relative, bool url_encoded) {
  std::string base_key = TextKeyOf(documentPath);
  if (base_key != resolved_against_) {
    resolved_paths_.clear();
    resolved_against_ = std::move(base_key);
  }
  std::string key = TextKeyOf(relative);
  key.push_back(url_encoded ? 'u' : 'p');
  auto known = resolved_paths_.find(key);
  if (known == resolved_paths_.end()) {
    ++resolved_references_;
    const String decoded = url_encoded ? DecodeUrl(relative) : String();
    String resolved(url_encoded ? decoded : relative);
    resolved.mute = true;
    String base = Utf16Copy(documentPath);
    base.ResolveRelativePath(&resolved);
    resolved.SelectAll();
    known = resolved_paths_.emplace(std::move(key), std::move(resolved)).first;
  }
  String path(known->second);
  path.mute = true;
  path.SelectAll();
  return path;
}
