// XmlParser: writing a tree back out through an XmlWriteContext and the four
// hooks, and the compact markup of one element.

#include "file.h"
#include "reporter.h"
#include "xml_parser.h"
#include "xml_write_context.h"

// Writes the node tree as markup, either through an XmlWriteContext or straight into a String.
// SaveFile sets up the context, BeginOutput settles the encoding, opens the target and emits the
// byte order mark, and WriteNode then walks down recursively from the document at index 0.
// Elements go to WriteElement, which calls back into WriteNode for attributes and content. The
// context carries the code page, the options and the last character from one write to the next.
// AppendNodeMarkup is a separate path that uses neither the context nor the hooks.
void XmlParser::BeginOutput(XmlWriteContext& context, const String& leading_text) {
  // With no code page asked for, the first node holding any text decides. If that text is neither
  // UTF-8 nor UTF-16 the value stays -1, no mark is written, and WriteString later adopts the code
  // page of the first text that has one.
  if (context.code_page == -1) {
    for (uint32_t i = 0; i < nodes_.Count(); ++i) {
      const XmlNode& n = nodes_[i];
      if (n.text.empty() && n.second_text().empty()) continue;
      if (n.text.code_page() == kCodePageUtf8 || n.second_text().code_page() == kCodePageUtf8)
        context.code_page = kCodePageUtf8;
      else if (n.text.IsUtf16() || n.second_text().IsUtf16())
        context.code_page = kCodePageUtf16;
      break;
    }
  }
  context.OpenFile();
  // A String target gets no mark. Without a File the mark's 2 or 3 bytes are added to byte_count,
  // so a counting run includes them.
  if (!context.output_text) {
    static const uint8_t kUtf16Mark[] = {0xFF, 0xFE};
    static const uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    const uint8_t* mark = nullptr;
    uint32_t n = 0;
    if (context.code_page == kCodePageUtf16) mark = kUtf16Mark, n = 2;
    if (context.code_page == kCodePageUtf8) mark = kUtf8Mark, n = 3;
    if (mark && context.output) {
      if (context.output->Write(n, mark) < n) Reporter::ReportError(23, context.owner);
    } else if (mark) {
      context.byte_count += n;
    }
  }
  context.WriteString(leading_text, false);
}

void XmlParser::WriteNode(XmlWriteContext& c, uint32_t index) {
  if (!IsNode(index)) return;
  XmlNode& node = nodes_[index];
  // Lowercasing changes the stored tree, not just the output. For an attribute only the name is
  // affected, since its value sits in text.
  if (c.option[3]) {
    if (node.kind == kXmlElement || node.kind == kXmlEndTag) node.text.MakeLower();
    if (node.kind == kXmlAttribute && !node.second_text().empty())
      node.mutable_second_text().MakeLower();
  }
  // Text, attributes and markup have no tags to drop separately, so either mark hides them under
  // either option. For an element the marks differ: b around "hi" marked kXmlOutputSkipTags gives
  // just "hi" with option[2], but is written in full when only option[1] is set.
  bool skip_all = false, skip_tags = false;
  if (node.kind == kXmlText || node.kind == kXmlAttribute || node.kind == kXmlMarkup) {
    skip_all = node.output_mark != kXmlOutputNormal && (c.option[1] || c.option[2]);
  } else {
    skip_all = node.output_mark == kXmlOutputSkipAll && c.option[1];
    skip_tags = node.output_mark == kXmlOutputSkipTags && c.option[2];
  }
  // Punctuation can be written before the context has a code page, so the node's own is the
  // fallback.
  const int32_t w = c.code_page != -1 ? c.code_page : node.text.code_page();
  const bool collapse = c.option[4];
  switch (node.kind) {
    case kXmlText:
      if (!skip_all && FilterNode(c.output, index)) c.WriteString(node.text, collapse);
      break;
    case kXmlAttribute:
      if (skip_all || !FilterNode(c.output, index)) break;
      c.WriteChar(' ', w);
      c.WriteString(node.second_text(), collapse);
      c.WriteChar('=', w);
      c.WriteChar('"', w);
      c.WriteString(node.text, false);
      c.WriteChar('"', w);
      break;
    case kXmlMarkup:
      if (skip_all || !FilterNode(c.output, index)) break;
      c.WriteChar('<', w);
      c.WriteString(node.text, collapse);
      c.WriteChar('>', w);
      break;
    case kXmlElement:
      if (!skip_all) WriteElement(c, index, skip_tags);
      break;
    case kXmlEndTag:
      if (skip_all || skip_tags) break;
      BeforeEndTag(c.output, index);
      c.WriteChar('<', w);
      c.WriteChar('/', w);
      c.WriteString(nodes_[index].text, collapse);
      c.WriteChar('>', w);
      AfterEndTag(c, index);
      break;
    case kXmlDocument:
      if (skip_all) break;
      for (uint32_t i = 0; i < nodes_[index].ChildCount(); ++i)
        WriteNode(c, nodes_[index].Child(i));
      break;
    default:
      Reporter::ReportError(24, this);
      break;
  }
}

// The element case of WriteNode. The node is re-read after every call that
// may run a hook: hooks may change the tree below it.
void XmlParser::WriteElement(XmlWriteContext& c, uint32_t index, bool skip_tags) {
  const bool collapse = c.option[4];
  bool written = true;
  bool closed_by_start_tag = false;
  if (!skip_tags) {
    // A refusal by FilterNode drops only the tags: AfterStartTag still runs and the content is
    // still written below.
    written = FilterNode(c.output, index);
    if (written) {
      const int32_t w = c.code_page != -1 ? c.code_page : nodes_[index].text.code_page();
      c.WriteChar('<', w);
      c.WriteString(nodes_[index].text, collapse);
      bool has_content = false;
      // Attributes must go out before the closing '>', so this pass writes them and only notes
      // that other children exist; the loop after the start tag writes those.
      for (uint32_t i = 0; i < nodes_[index].ChildCount(); ++i) {
        uint32_t child = nodes_[index].Child(i);
        if (IsNode(child) && nodes_[child].kind == kXmlAttribute)
          WriteNode(c, child);
        else
          has_content = true;
      }
      const XmlNode& node = nodes_[index];
      // Writing the name may have given the context its code page, so it is read again.
      const int32_t wc = c.code_page != -1 ? c.code_page : w;
      // An unclosed element gets no end tag; its start tag ends in ">", or in "/>" with option[0].
      // A self-closed br ends in "/>", or in ">" with option[5]. Once br has the text x it ends in
      // ">" and is followed by x and an end tag.
      if (!node.closed) {
        if (c.option[0]) c.WriteChar('/', wc);
        closed_by_start_tag = true;
      } else if (node.self_closed && !has_content) {
        if (!c.option[5]) c.WriteChar('/', wc);
        closed_by_start_tag = true;
      }
      c.WriteChar('>', wc);
    }
    AfterStartTag(c, index);
  }
  for (uint32_t i = 0; i < nodes_[index].ChildCount(); ++i) {
    uint32_t child = nodes_[index].Child(i);
    if (IsNode(child) && nodes_[child].kind != kXmlAttribute) WriteNode(c, child);
  }
  if (skip_tags) return;
  const XmlNode& node = nodes_[index];
  // The end hooks have different conditions: BeforeEndTag is passed over for a self-closed
  // element, while AfterEndTag runs for any closed one, even if no end tag was written.
  if (node.closed && !node.self_closed) BeforeEndTag(c.output, index);
  if (written && nodes_[index].closed && !closed_by_start_tag) {
    const int32_t w = c.code_page != -1 ? c.code_page : nodes_[index].text.code_page();
    c.WriteChar('<', w);
    c.WriteChar('/', w);
    c.WriteString(nodes_[index].text, collapse);
    c.WriteChar('>', w);
  }
  if (nodes_[index].closed) AfterEndTag(c, index);
}

// Passes -1 as code_page to have BeginOutput choose one from the tree. A failure to open is
// reported by OpenFile, so here the tree is just not written.
void XmlParser::SaveFile(int32_t code_page, const String& file_name, const String& leading_text) {
  File file;
  XmlWriteContext context(this, &file, file_name, nullptr, code_page, 0);
  BeginOutput(context, leading_text);
  if (file.IsOpen()) {
    context.last_char = 'A';
    WriteNode(context, 0);
  }
  file.Close();
}

// With with_tags false only the content is appended, which is how GetNodeMarkup treats a document.
// Children are looked up in parser, so node must belong to it. Children other than attributes,
// text and elements are left out.
void XmlParser::AppendNodeMarkup(XmlParser& parser, const XmlNode& node, String& out,
                                 bool with_tags) {
  // As WriteElement does: an element written self-closed that has since been
  // given content gets its content and an end tag, never "/>" before it.
  bool closed_by_start_tag = node.self_closed != 0;
  for (uint32_t i = 0; i < node.ChildCount() && closed_by_start_tag; ++i) {
    uint32_t child = node.Child(i);
    if (parser.IsNode(child) && parser.nodes_[child].kind != kXmlAttribute)
      closed_by_start_tag = false;
  }
  if (with_tags) {
    out.AppendChar('<');
    out.Append(node.text);
    for (uint32_t i = 0; i < node.ChildCount(); ++i) {
      uint32_t child = node.Child(i);
      if (!parser.IsNode(child) || parser.nodes_[child].kind != kXmlAttribute) continue;
      out.AppendChar(' ');
      out.Append(parser.nodes_[child].second_text());
      out.AppendChar('=');
      out.AppendChar('"');
      // Values go out as stored, with no escaping here; SetAttribute escapes on request when the
      // value is set.
      out.Append(parser.nodes_[child].text);
      out.AppendChar('"');
    }
    if (closed_by_start_tag) out.AppendChar('/');
    out.AppendChar('>');
  }
  for (uint32_t i = 0; i < node.ChildCount(); ++i) {
    uint32_t child = node.Child(i);
    if (!parser.IsNode(child)) continue;
    const XmlNode& c = parser.nodes_[child];
    if (c.kind == kXmlText) out.Append(c.text);
    if (c.kind == kXmlElement) AppendNodeMarkup(parser, c, out, true);
  }
  if (with_tags && !closed_by_start_tag) {
    out.AppendChar('<');
    out.AppendChar('/');
    out.Append(node.text);
    out.AppendChar('>');
  }
}
