// XmlMake: reading the package through requests, process descriptions, star
// patterns and the making of item instances.

#include <string>

#include "text_codecs.h"
#include "xml_make.h"
#include "xml_make_text.h"
#include "xml_node_walker.h"

namespace {

// ORDER XMLMAKE REQUESTS
const char16_t* const kStandardRequestTexts[kXmlMakeParameterCount] = {
    u"/package/spine/itemref",
    u"/package/manifest/item",
    u"/package/manifest",
    u"@href",
    u"dependency|input",
    u"product|output",
    u"@plugin-id",
    u"@id",
    u"@type",
    u"@media-type",
    u"@idref",
    u"",
};
// Compiled by CompileRequests into the slots after the configurable requests, so the position here
// plus kXmlMakeParameterCount is the request's index. Callers cannot change these texts through
// XmlMakeParameters.
const char16_t* const kFixedRequestTexts[kXmlMakeRequestCount - kXmlMakeParameterCount] = {
    u"process-description",
    u"process|@process-id",
    u"@*",
};

// Process steps of one item, and nesting of process references and process
// elements. Packages come from anywhere (an EPUB is unpacked and read like a
// package the user wrote): a few descriptions that each refer twice to the
// next would otherwise multiply into millions of instances, and nesting
// would recurse without bound. Building an instance makes all instances of
// its item again, so an item's build costs the square of its steps.
constexpr uint32_t kMaxProcessSteps = 1000;
constexpr int kMaxProcessNesting = 256;

// The position ties each attribute to its entry in the stars arrays of BuildItemInstances and
// SubstituteStars, so reordering would put one attribute's star into another.
const char16_t* const kStarAttributes[3] = {u"idref", u"id", u"href"};

// The line that says which limit a package passed.
std::string LimitLine(const std::string& passed, const char* limit) {
  // Gives, for nesting, "the processes nest deeper than 256 (the limit of process nesting)", so
  // passed has to read on after "the".
  return "     the " + passed + " (the limit of " + limit + ")\n";
}

std::string NestingLine() {
  return LimitLine("processes nest deeper than " + std::to_string(kMaxProcessNesting),
                   "process nesting");
}

// SubstituteStars fills stars in these elements as well as in the instance's top element.
bool IsDeclarationElement(const String& name) {
  return name.EqualsWide(u"input") || name.EqualsWide(u"product") ||
         name.EqualsWide(u"dependency") || name.EqualsWide(u"output");
}

// Stack::Count() is one more than the number of entries held: 1 means empty and the last entry
// sits at Count() - 2. This explains the "i + 1 < Count()" loops throughout.
bool Contains(const Stack<uint32_t>& list, uint32_t value) {
  for (uint32_t i = 0; i + 1 < list.Count(); ++i)
    if (list.GetOrDefault(i) == value) return true;
  return false;
}

}  // namespace

// Hands back a filled copy, so a caller can change single request texts before passing it to
// ReadPackage.
XmlMakeParameters XmlMakeParameters::ForOpfPackage() {
  XmlMakeParameters parameters;
  for (int i = 0; i < kXmlMakeParameterCount; ++i)
    parameters.texts[i] = String(kStandardRequestTexts[i]);
  return parameters;
}

// Keeps a pointer to the document rather than a copy, so the document must outlive later calls
// that expand, build or select items. After a false return the id table may be partly filled.
bool XmlMake::ReadPackage(XmlParser& document, const XmlMakeParameters& parameters,
                          const String& packagePath) {
  last_error = 0;
  last_warning = 0;
  ids_.Clear();
  document_ = &document;
  parameters_ = parameters;
  packagePath_ = packagePath;
  // Has to precede CompileRequests and Select, which pass this slot along with their errors.
  packagePathText_ = Reporter::RegisterText(packagePath_, kSlotKindFileName);
  if (!CompileRequests()) return false;

  // Takes the code page from the first element with a non-empty name; -1 stays when there is none.
  documentCodePage_ = -1;
  for (uint32_t i = 0; i < document.NodeCount(); ++i) {
    const XmlNode& node = document.NodeAt(i);
    if (node.kind == kXmlElement && !node.text.empty()) {
      documentCodePage_ = node.text.code_page();
      break;
    }
  }

  Stack<uint32_t> items, manifests, descriptions;
  // Items and process descriptions share one id table, so an item and a description with the same
  // id count as duplicates.
  if (!Select(kXmlMakeItemsRequest, document, 0, items) || !RegisterElements(items)) return false;
  if (!Select(kXmlMakeManifestsRequest, document, 0, manifests)) return false;
  // Select resets descriptions for each manifest, so they are registered before the next round.
  // The id table is kept across manifests, which makes a repeated id in a second manifest an error
  // too.
  for (uint32_t i = 0; i + 1 < manifests.Count(); ++i) {
    if (!Select(kXmlMakeProcessDescriptionRequest, document, manifests.GetOrDefault(i),
                descriptions) ||
        !RegisterElements(descriptions))
      return false;
  }
  return true;
}

// Goes on after a faulty text so that later ones are examined as well; the errors collected decide
// the result at the end.
bool XmlMake::CompileRequests() {
  for (int32_t i = 0; i < kXmlMakeRequestCount; ++i) {
    String text = i < kXmlMakeParameterCount
                      ? parameters_.texts[i]
                      : String(kFixedRequestTexts[i - kXmlMakeParameterCount]);
    // A negative entry means "not usable": Select returns false for it without a message. An empty
    // href request keeps -2, so asking for that text yields an empty string.
    requests_[i] = -2;
    if (i == kXmlMakeHrefRequest && text.empty()) continue;
    if (i == kXmlMakeSpareRequest && text.empty()) text = String(u"@id");
    StringScanner scanner(text);
    scanner.SelectAll();
    scanner.set_file_slot(packagePathText_);
    requests_[i] = engine_.ParseRequest(kNoArgument, scanner, kXmlNoNode);
    if (requests_[i] < 0) Reporter::ReportError(24, this, kNoArgument, packagePathText_);
  }
  engine_.ClearCounters();
  return engine_.last_error == 0 && last_error == 0;
}

// Finding nothing still returns true, with result.Count() equal to 1. False means that the request
// is unusable or that running it failed.
bool XmlMake::Select(int32_t request, XmlParser& document, uint32_t context,
                     Stack<uint32_t>& result) {
  result.Reset();
  if (request < 0 || request >= kXmlMakeRequestCount || requests_[request] < 0) return false;
  // Cleared before the run so that an error left by an earlier request is not taken for this
  // one's, and again after reporting for the same reason.
  engine_.last_error = 0;
  engine_.ExecuteRequest(&engine_, kNoArgument, packagePathText_, document, requests_[request],
                         context, result, -1, kXslChildren);
  if (engine_.last_error != 0) {
    Reporter::ReportError(engine_.last_error, this, kNoArgument, packagePathText_);
    engine_.last_error = 0;
    return false;
  }
  return result.last_error == 0;
}

// Returns false with an empty out both when nothing matches, which is silent, and when several
// nodes match, which is reported. Many callers ignore the result and just work with the empty
// text. A null document means the package itself.
bool XmlMake::GetRequestText(String& out, uint32_t node, int32_t request, XmlParser* document) {
  out = String();
  XmlParser* source = document != nullptr ? document : document_;
  Stack<uint32_t> nodes;
  if (source == nullptr || !Select(request, *source, node, nodes)) return false;
  if (nodes.Count() == 1) return false;
  if (nodes.Count() > 2) {
    Reporter::ReportError(253, this);
    return false;
  }
  source->GetInnerText(out, nodes.GetOrDefault(0), -1, true);
  return out.last_error == 0 && source->last_error == 0;
}

// Gives the element's node index in the package document, or -1 for an empty or unknown id.
int32_t XmlMake::FindIdNode(const String& id) const {
  if (id.empty()) return -1;
  const TextKey key(id);
  int32_t entry = ids_.Find(key.bytes(), key.length());
  return entry < 0 ? -1 : static_cast<int32_t>(ids_.Value(static_cast<uint32_t>(entry)));
}

// An element without an id is left out of the table, so no reference can reach it, but its plugins
// are still loaded.
bool XmlMake::RegisterElements(const Stack<uint32_t>& elements) {
  for (uint32_t i = 0; i + 1 < elements.Count(); ++i) {
    uint32_t element = elements.GetOrDefault(i);
    String id;
    GetRequestText(id, element, kXmlMakeIdRequest);
    if (!id.empty()) {
      if (!FitsTables(id, "id", id)) return false;
      const TextKey key(id);
      // FindIdNode can return just one node per id, so a second element with the same id ends the
      // reading.
      if (ids_.Find(key.bytes(), key.length()) >= 0) {
        Reporter::ReportError(263, this, Reporter::RegisterText(id, kSlotKindText));
        return false;
      }
      if (ids_.Set(key.bytes(), key.length(), element)) {
        Reporter::ReportError(252, this);
        return false;
      }
    }
    if (!GetPlugin(element) || !LoadProcessPlugins(element, 0, id)) return false;
  }
  return true;
}

// Walks down nested process elements without following references to descriptions; those are
// loaded when RegisterElements reaches them. That is why a reference cycle cannot trap this
// recursion. Depth starts at 0, so 256 passes and 257 is refused.
bool XmlMake::LoadProcessPlugins(uint32_t node, int depth, const String& itemId) {
  if (depth > kMaxProcessNesting) {
    ReportLimit(itemId, NestingLine().c_str());
    return false;
  }
  Stack<uint32_t> references;
  if (!Select(kXmlMakeProcessReferenceRequest, *document_, node, references)) return false;
  for (uint32_t i = 0; i + 1 < references.Count(); ++i) {
    uint32_t reference = references.GetOrDefault(i);
    if (!GetPlugin(reference) || !LoadProcessPlugins(reference, depth + 1, itemId)) return false;
  }
  return true;
}

// Has three outcomes: true with a description's node index, true with -1 for a process that names
// nothing and is a step itself, and false after reporting a bad reference. An attribute holds the
// id as its value, an element in its idref.
bool XmlMake::ResolveProcessReference(uint32_t reference, int32_t* description, String* text) {
  *description = -1;
  const XmlNode& node = document_->NodeAt(reference);
  if (node.kind == kXmlAttribute)
    document_->GetInnerText(*text, reference, -1, true);
  else
    document_->GetAttribute(reference, String(u"idref"), *text, true);
  if (text->empty()) return true;
  int32_t target = FindIdNode(*text);
  // Ids of items are in the same table, so finding the id is not enough: the target must be a
  // process-description.
  if (target < 0 || document_->NodeAt(static_cast<uint32_t>(target)).kind != kXmlElement ||
      !document_->NodeAt(static_cast<uint32_t>(target)).text.EqualsWide(u"process-description")) {
    Reporter::ReportError(265, this, Reporter::RegisterText(*text, kSlotKindText));
    return false;
  }
  *description = target;
  return true;
}

// Flattens nested processes and descriptions into a list of step nodes in document order. With
// firstOnly it follows just the first reference at each level, which gives the pattern source for
// MatchPattern.
bool XmlMake::ExpandProcess(uint32_t node, Stack<uint32_t>& steps, bool firstOnly) {
  steps.Reset();
  if (document_ == nullptr) return false;
  Stack<uint32_t> chain;
  return ExpandInto(node, node, steps, firstOnly, chain);
}

// chain: the descriptions being expanded on the way down to this node; a
// reference to one of them closes a cycle.
bool XmlMake::ExpandInto(uint32_t item, uint32_t node, Stack<uint32_t>& steps, bool firstOnly,
                         Stack<uint32_t>& chain) {
  if (chain.Count() > static_cast<uint32_t>(kMaxProcessNesting)) {
    String id;
    GetRequestText(id, item, kXmlMakeIdRequest);
    ReportLimit(id, NestingLine().c_str());
    return false;
  }
  Stack<uint32_t> references;
  if (!Select(kXmlMakeProcessReferenceRequest, *document_, node, references)) return false;
  uint32_t count = references.Count() - 1;
  if (firstOnly && count > 1) count = 1;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t reference = references.GetOrDefault(i);
    int32_t description;
    String text;
    if (!ResolveProcessReference(reference, &description, &text)) return false;
    uint32_t target = reference;
    Stack<uint32_t> expansion;
    // The chain also counts plain nested process elements (pushed as
    // themselves), which bounds the depth of the recursion.
    if (description >= 0) {
      // If A refers to B and B back to A, the chain holds A and B when A turns up again, and the
      // expansion stops here.
      if (Contains(chain, static_cast<uint32_t>(description))) {
        Reporter::ReportError(265, this, Reporter::RegisterText(text, kSlotKindText));
        return false;
      }
      target = static_cast<uint32_t>(description);
    }
    // For the pattern source a step that refers to nothing is taken as it
    // is, without looking into it.
    if (!firstOnly || description >= 0) {
      chain.Append(target);
      bool expanded = ExpandInto(item, target, expansion, firstOnly, chain);
      // Removing the entry on the way back lets the same description be used twice in a row; just
      // a description inside itself is a cycle.
      chain.RemoveAt(chain.Count() - 2);
      if (!expanded) return false;
    }
    // A target without processes of its own is the step; otherwise its steps take its place. A
    // reference to a description holding p1 and p2 thus adds p1 and p2, not the description.
    if (expansion.Count() == 1) {
      steps.Append(target);
    } else {
      for (uint32_t k = 0; k + 1 < expansion.Count(); ++k) steps.Append(expansion.GetOrDefault(k));
    }
    // Exactly 1000 steps pass. Each expansion has met the same test, so the list cannot grow
    // beyond 2000 entries before it is refused.
    if (steps.Count() - 1 > kMaxProcessSteps) {
      String id;
      GetRequestText(id, item, kXmlMakeIdRequest);
      ReportLimit(id, LimitLine("process has more than " + std::to_string(kMaxProcessSteps) +
                                    " steps",
                                "process steps")
                          .c_str());
      return false;
    }
    if (steps.last_error != 0) {
      Reporter::ReportError(252, this);
      return false;
    }
  }
  return true;
}

// Finds the part of the item's attribute that the "*" in the first step's attribute stands for. An
// item without processes leaves star as it was and succeeds; a missing pattern or a bare "*" takes
// the whole value.
bool XmlMake::MatchPattern(uint32_t item, const char16_t* attribute, String& star) {
  const String name(attribute);
  String value;
  document_->GetAttribute(item, name, value, false);
  Stack<uint32_t> sources;
  if (!ExpandProcess(item, sources, true)) return false;
  if (sources.Count() == 1) return true;

  String pattern;
  if (!document_->GetAttribute(sources.GetOrDefault(0), name, pattern, false) ||
      pattern.EqualsWide(u"*")) {
    star = value;
    return true;
  }
  const std::u16string p = Utf16Units(pattern);
  const size_t first_star = p.find(u'*');
  // With two stars the value could be split in several ways, so such a pattern is refused.
  if (first_star != std::u16string::npos && p.find(u'*', first_star + 1) != std::u16string::npos) {
    String id;
    GetRequestText(id, item, kXmlMakeIdRequest);
    Reporter::ReportError(267, this, Reporter::RegisterText(id, kSlotKindText),
                          Reporter::RegisterText(pattern, kSlotKindText));
    return false;
  }
  // A pattern without a star is not compared with the value; it just yields an empty star.
  if (first_star == std::u16string::npos) {
    star = String();
    return true;
  }
  const std::u16string prefix = p.substr(0, first_star);
  const std::u16string suffix = p.substr(first_star + 1);
  const std::u16string v = Utf16Units(value);
  // The value must hold the prefix and the suffix side by side: with
  // "ab*ba", "aba" would otherwise pass both tests on shared letters.
  if (v.size() > prefix.size() && v.size() > suffix.size() &&
      v.size() >= prefix.size() + suffix.size() &&
      EqualsFolded(v.substr(0, prefix.size()), prefix) &&
      EqualsFolded(v.substr(v.size() - suffix.size()), suffix)) {
    // Pattern "ch*.xhtml" and value "ch01.xhtml" have lengths 2, 6 and 10 for prefix, suffix and
    // value, so 2 units from position 2 give "01". The star may be empty, as for "ch*.x" and
    // "ch.x", yet "ch*" refuses "ch", since the value must be longer than the prefix.
    star = StringFromUnits(v.substr(prefix.size(), v.size() - prefix.size() - suffix.size()),
                           value.code_page());
    return true;
  }
  String id;
  GetRequestText(id, item, kXmlMakeIdRequest);
  Reporter::ReportError(268, this, Reporter::RegisterText(id, kSlotKindText),
                        Reporter::RegisterText(pattern, kSlotKindText));
  return false;
}

// Fills work with one copy of the item per process step, or a single unchanged copy when it has
// none. After a false return work may hold some of the instances.
bool XmlMake::BuildItemInstances(uint32_t item, XmlParser& work, bool resolveIdrefs) {
  work.Reset();
  if (document_ == nullptr) return false;
  String stars[3];  // by kStarAttributes: idref, id, href
  for (int k = 0; k < 3; ++k)
    if (!MatchPattern(item, kStarAttributes[k], stars[k])) return false;
  // Stars in idref attributes are filled from the item's id. The idref match above still counts as
  // a test, because its failure ends the build.
  stars[0] = stars[1];

  Stack<uint32_t> steps;
  if (!ExpandProcess(item, steps, false)) return false;
  if (steps.Count() == 1) work.CopySubtree(0, item, *document_, false, -1);

  String item_id;
  GetRequestText(item_id, item, kXmlMakeIdRequest);
  for (uint32_t i = 0; i + 1 < steps.Count(); ++i) {
    const uint32_t step = steps.GetOrDefault(i);
    const uint32_t copy = work.CopySubtree(0, item, *document_, false, -1);
    if (copy == kXmlNoNode) return false;
    Stack<uint32_t> references;
    // The instance stands for a single step, so the item's own process references are taken out
    // before that step's content is merged in.
    if (!Select(kXmlMakeProcessReferenceRequest, work, copy, references)) return false;
    for (uint32_t r = 0; r + 1 < references.Count(); ++r)
      work.DeleteNode(references.GetOrDefault(r));

    // The step's attributes replace the item's of the same name.
    const XmlNode& step_node = document_->NodeAt(step);
    for (uint32_t c = 0; c < step_node.ChildCount(); ++c) {
      const XmlNode& child = document_->NodeAt(step_node.Child(c));
      if (child.kind != kXmlAttribute) continue;
      // Searches again after each deletion until no attribute of that name is left, before the
      // step's own is copied in.
      for (uint32_t old =
               XmlParser::FindAttributeOfNode(child.second_text(), work, work.NodeAt(copy));
           old != kXmlNoNode;
           old = XmlParser::FindAttributeOfNode(child.second_text(), work, work.NodeAt(copy)))
        work.DeleteNode(old);
    }
    work.CopySubtree(copy, step, *document_, true, -1);
    // Runs after the merge so that stars brought in by the step are replaced along with the
    // item's.
    if (!SubstituteStars(work, copy, item_id, stars)) return false;
  }
  if (resolveIdrefs) ResolveIdrefs(work);
  return work.last_error == 0;
}

bool XmlMake::SubstituteStars(XmlParser& work, uint32_t copy, const String& itemId,
                              const String (&stars)[3]) {
  Stack<uint32_t> elements;
  // The elements are gathered first and changed afterwards, so attributes are not altered while
  // the walker is still moving through the tree.
  elements.Append(copy);
  XmlNodeWalker walker;
  for (uint32_t n = walker.Start(work, copy, kXmlElement, true); n != kXmlNoNode;
       n = walker.Next(kXmlElement, true))
    if (IsDeclarationElement(work.NodeAt(n).text)) elements.Append(n);

  for (uint32_t e = 0; e + 1 < elements.Count(); ++e) {
    const uint32_t element = elements.GetOrDefault(e);
    for (int k = 0; k < 3; ++k) {
      const String name(kStarAttributes[k]);
      String value;
      if (!work.GetAttribute(element, name, value, false)) continue;
      std::u16string units = Utf16Units(value);
      const size_t at = units.find(u'*');
      if (at == std::u16string::npos) continue;
      if (units.find(u'*', at + 1) != std::u16string::npos) {
        Reporter::ReportError(266, this, Reporter::RegisterText(itemId, kSlotKindText),
                              Reporter::RegisterText(name, kSlotKindText));
        return false;
      }
      units.replace(at, 1, Utf16Units(stars[k]));
      work.SetAttribute(false, name, element, StringFromUnits(units, value.code_page()));
    }
  }
  return true;
}

// Turns an input's or dependency's idref into the href of the product with that id. Ids that no
// product carries are left alone without an error.
void XmlMake::ResolveIdrefs(XmlParser& work) {
  Stack<uint32_t> elements;
  XmlNodeWalker walker;
  for (uint32_t n = walker.Start(work, 0, kXmlElement, true); n != kXmlNoNode;
       n = walker.Next(kXmlElement, true)) {
    const String& name = work.NodeAt(n).text;
    if (name.EqualsWide(u"input") || name.EqualsWide(u"dependency")) elements.Append(n);
  }
  for (uint32_t e = 0; e + 1 < elements.Count(); ++e) {
    const uint32_t element = elements.GetOrDefault(e);
    String idref;
    if (!work.GetAttribute(element, String(u"idref"), idref, true) || idref.empty()) continue;
    const TextKey key(idref);
    int32_t entry = productIds_.Find(key.bytes(), key.length());
    if (entry < 0) continue;
    // The id leads to a product number, and that to the record holding the file name.
    const int32_t record = productRecords_[productIds_.Value(static_cast<uint32_t>(entry))];
    String href;
    ConvertUrlEncoding(records_[static_cast<uint32_t>(record)].file, href, true);
    if (idref.code_page() != -1 && href.code_page() != idref.code_page())
      href.ConvertToCodePage(idref.code_page());
    work.SetAttribute(false, String(u"href"), element, href);
  }
}

// Appends to out without clearing it, so items selected before a failure remain there.
bool XmlMake::SelectItems(const String& request, const String& textRequest,
                          Storage<SelectedItem>& out) {
  if (document_ == nullptr) return false;
  Stack<uint32_t> spine;
  if (!Select(kXmlMakeSpineRequest, *document_, 0, spine)) return false;
  SortedValueDictionary positions;
  for (uint32_t i = 0; i + 1 < spine.Count(); ++i) {
    String idref;
    GetRequestText(idref, spine.GetOrDefault(i), kXmlMakeIdrefRequest);
    const TextKey key(idref);
    // An item listed more than once in the spine keeps its first position, counted from 0.
    positions.AddIfAbsent(key.bytes(), key.length(), i);
  }

  Stack<uint32_t> nodes;
  if (SelectXmlNodes(request, *document_, 0, nodes) != 0) {
    Reporter::ReportError(24, this, kNoArgument, packagePathText_);
    return false;
  }
  // A separate engine keeps the caller's text request apart from the package requests compiled in
  // engine_. An entry of -1 means that no text was asked for.
  XslParser text_engine;
  int32_t text_entry = -1;
  if (!textRequest.empty()) {
    StringScanner scanner(textRequest);
    scanner.SelectAll();
    scanner.set_file_slot(packagePathText_);
    text_entry = text_engine.ParseRequest(kNoArgument, scanner, kXmlNoNode);
    if (text_entry < 0) {
      Reporter::ReportError(24, this, kNoArgument, packagePathText_);
      return false;
    }
  }

  for (uint32_t i = 0; i + 1 < nodes.Count(); ++i) {
    const uint32_t node = nodes.GetOrDefault(i);
    SelectedItem selected;
    GetRequestText(selected.id, node, kXmlMakeIdRequest);
    if (text_entry >= 0) {
      Stack<uint32_t> texts;
      text_engine.ExecuteRequest(&text_engine, kNoArgument, packagePathText_, *document_,
                                 text_entry, node, texts, -1, kXslChildren);
      if (texts.Count() == 2)
        document_->GetInnerText(selected.text, texts.GetOrDefault(0), -1, true);
      else if (texts.Count() > 2)
        Reporter::ReportError(253, this);
    }
    const TextKey key(selected.id);
    int32_t entry = positions.Find(key.bytes(), key.length());
    // Items outside the spine keep the default position of SelectedItem.
    if (entry >= 0) selected.spinePosition = static_cast<int32_t>(positions.Value(entry));
    if (out.Append(selected) < 0) {
      Reporter::ReportError(252, this);
      return false;
    }
  }
  return true;
}
