// XmlParser: the node store, the node builders of the parse loop, the
// closing of open elements and the loading of files.

#include <cassert>
#include <memory>
#include <new>

#include "reporter.h"
#include "xml_parser.h"

// Inserts before position i; any i past the end, such as the largest uint32_t, appends. False
// means the larger array could not be had, and the list is then unchanged. A capacity_ of 0 marks
// a list whose indexes still lie in the object itself, so the room is then kInPlace and there is
// no heap array to delete.
bool XmlChildList::InsertAt(uint32_t i, uint32_t child) {
  if (i > count_) i = count_;
  const uint32_t room = capacity_ != 0 ? capacity_ : kInPlace;
  if (count_ == room) {
    // The growth of a Stack: the largest lists (a navMap's points, a long
    // page's paragraphs) grow by half, so filling one copies each index a
    // bounded number of times.
    const uint64_t slots = uint64_t{count_} + count_ / 2 + 2;
    // A full list of 10 grows to 10 + 5 + 2 = 17 slots. The sum is taken in 64 bits so that a huge
    // count is refused here instead of wrapping to a small array.
    uint32_t* items = slots <= UINT32_MAX ? AllocateArray<uint32_t>(slots) : nullptr;
    if (items == nullptr) return false;
    const uint32_t* old = Items();
    for (uint32_t k = 0; k < count_; ++k) items[k] = old[k];
    if (capacity_ != 0) delete[] heap_;
    heap_ = items;
    capacity_ = static_cast<uint32_t>(slots);
  }
  uint32_t* items = Items();
  // Runs from the end downwards, so each index is moved before its slot is overwritten.
  for (uint32_t k = count_; k > i; --k) items[k] = items[k - 1];
  items[i] = child;
  ++count_;
  return true;
}

// Keeps the order of the remaining children and ignores a position past the end. The capacity
// never shrinks: a list that once moved to the heap stays there until Clear, however few entries
// are left.
void XmlChildList::RemoveAt(uint32_t i) {
  if (i >= count_) return;
  uint32_t* items = Items();
  for (uint32_t k = i + 1; k < count_; ++k) items[k - 1] = items[k];
  --count_;
}

void XmlChildList::Clear() {
  if (capacity_ != 0) delete[] heap_;
  in_place_[0] = in_place_[1] = 0;
  count_ = 0;
  capacity_ = 0;
}

bool XmlChildList::CopyFrom(const XmlChildList& other) {
  if (&other == this) return true;
  // Decided by the count, not by where the other list keeps its indexes: one that shrank on the
  // heap is copied back into the object. Hence At here, while the longer case below may read heap_
  // directly.
  if (other.count_ <= kInPlace) {
    const uint32_t first = other.At(0), second = other.At(1);
    Clear();
    in_place_[0] = first, in_place_[1] = second;
    count_ = other.count_;
    return true;
  }
  // The new array is obtained before Clear, so a failed copy leaves this list as it was.
  uint32_t* items = AllocateArray<uint32_t>(other.capacity_);
  if (items == nullptr) return false;
  for (uint32_t k = 0; k < other.count_; ++k) items[k] = other.heap_[k];
  Clear();
  heap_ = items;
  capacity_ = other.capacity_;
  count_ = other.count_;
  return true;
}

const String& XmlNode::EmptyText() {
  static const String kEmpty;
  return kEmpty;
}

// The second text is allocated on first use, so nodes without one carry only the pointer. On false
// the argument has not been moved from.
bool XmlNode::SetSecondText(String&& name) {
  if (!second_text_) second_text_.reset(new (std::nothrow) String);
  if (!second_text_) return false;
  *second_text_ = std::move(name);
  return true;
}

String& XmlNode::mutable_second_text() {
  if (!second_text_) second_text_.reset(new (std::nothrow) String);
  if (second_text_) return *second_text_;
  // When no String can be allocated the caller still gets a valid reference: a per-thread spare,
  // emptied on each such call and carrying error 14. What is written to it never reaches the node.
  thread_local String spare;
  spare = String();
  Reporter::ReportError(14, &spare);
  return spare;
}

void XmlNode::Renew() {
  // Every field as its initialiser sets it.
  text = String();
  second_text_.reset();
  children.Clear();
  parent = kXmlNoNode;
  kind = kXmlDocument;
  closed = 0;
  self_closed = 0;
  output_mark = kXmlOutputNormal;
  loop_value = -1;
  start_offset = 0;
  end_offset = 0;
  line = 0;
}

// Copies the parent and child links as plain index numbers, not the nodes behind them. In another
// parser's store those numbers name other nodes, so the copy has to be relinked there.
XmlNode& XmlNode::operator=(const XmlNode& other) {
  if (this == &other) return *this;
  text.CopyConstruct(other.text);
  if (other.second_text_)
    mutable_second_text().CopyConstruct(*other.second_text_);
  else
    second_text_.reset();
  children.CopyFrom(other.children);
  parent = other.parent;
  kind = other.kind;
  closed = other.closed;
  self_closed = other.self_closed;
  output_mark = other.output_mark;
  loop_value = other.loop_value;
  start_offset = other.start_offset;
  end_offset = other.end_offset;
  line = other.line;
  return *this;
}

// The fallback hands out the real document node, so a write through a bad index changes the root
// of the tree.
XmlNode& XmlParser::NodeAt(uint32_t index) { return nodes_[index < nodes_.Count() ? index : 0]; }

XmlNode& XmlParser::GetNode(uint32_t index) {
  if (index >= nodes_.Count()) {
    Reporter::ReportError(19, this);
    index = 0;
  }
  return nodes_[index];
}

// Enters the child in the parent's list only; the caller sets the child's own parent field, and
// both must agree.
bool XmlParser::LinkChild(uint32_t parent, uint32_t child) {
  return nodes_[parent].children.Append(child);
}

// A node of the kind holding the scanner's selection, appended under the
// parent (which the caller has checked).
uint32_t XmlParser::NewNode(int32_t kind, StringScanner& scanner, uint32_t parent) {
  XmlNode* node = nodes_.AppendNew();
  if (!node) {
    Reporter::ReportError(14, this);
    return kXmlNoNode;
  }
  uint32_t index = nodes_.Count() - 1;
  // Slots past the count are as new (fresh pages are, and Clear empties the
  // slots it gives back), so the node needs no resetting here.
  assert(node->kind == kXmlDocument && node->text.length() == 0 && node->ChildCount() == 0);
  node->kind = kind;
  node->text.Assign(scanner);
  node->parent = parent;
  node->start_offset = scanner.selection_start();
  node->end_offset = scanner.selection_end();
  node->line = line_;
  // The slot stays counted even on failure, because removing it would go against indexes staying
  // valid; kind 6 marks it as dead instead.
  if (!LinkChild(parent, index)) {
    // The parent's list could not grow: the node stays unlinked and unused.
    node->kind = kXmlDeleted;
    return kXmlNoNode;
  }
  return index;
}

uint32_t XmlParser::AddElementNode(StringScanner& scanner, uint32_t start, uint32_t parent,
                                   bool end_tag) {
  if (parent >= nodes_.Count()) {
    Reporter::ReportError(30, this, line_, scanner.file_slot());
    return kXmlNoNode;
  }
  uint32_t index = NewNode(end_tag ? kXmlEndTag : kXmlElement, scanner, parent);
  // The selection covers just the name, so a caller that knows where the tag began passes that
  // offset: with start 10 and a name selected from 11, the node starts at 10. kXmlNoNode keeps the
  // name's offset.
  if (index != kXmlNoNode && start != kXmlNoNode) nodes_[index].start_offset = start;
  return index;
}

uint32_t XmlParser::AddAttributeNode(StringScanner& scanner, uint32_t parent) {
  if (parent >= nodes_.Count()) {
    Reporter::ReportError(30, this, line_, scanner.file_slot());
    return kXmlNoNode;
  }
  // Attributes on an end tag are dropped without an error; SetLastAttributeValue skips their
  // values in the same way.
  if (nodes_[parent].kind == kXmlEndTag) return kXmlNoNode;
  uint32_t index = NewNode(kXmlAttribute, scanner, parent);
  if (index == kXmlNoNode) return index;
  XmlNode& node = nodes_[index];
  // The selection was the name: it moves to the second text.
  String name = std::move(node.text);
  name.SelectAll();
  if (!node.SetSecondText(std::move(name))) {
    Reporter::ReportError(14, this);
    node.kind = kXmlDeleted;
    RemoveChildIndex(parent, index);
    return kXmlNoNode;
  }
  node.text = String();
  // An attribute that never gets a value keeps this empty text, which still carries the source's
  // encoding.
  node.text.SetEncoding(scanner.kind(), scanner.code_page());
  return index;
}

uint32_t XmlParser::AddTextNode(StringScanner& scanner, uint32_t parent) {
  if (parent >= nodes_.Count()) {
    Reporter::ReportError(30, this, line_, scanner.file_slot());
    return kXmlNoNode;
  }
  return NewNode(kXmlText, scanner, parent);
}

uint32_t XmlParser::AddMarkupNode(StringScanner& scanner, uint32_t parent) {
  if (parent >= nodes_.Count()) {
    Reporter::ReportError(30, this, line_, scanner.file_slot());
    return kXmlNoNode;
  }
  return NewNode(kXmlMarkup, scanner, parent);
}

bool XmlParser::SetLastAttributeValue(StringScanner& scanner, uint32_t node, bool check_raw_text) {
  if (node >= nodes_.Count()) {
    Reporter::ReportError(30, this, line_, scanner.file_slot());
    return false;
  }
  XmlNode& owner = nodes_[node];
  if (owner.kind == kXmlEndTag) return false;
  uint32_t last = owner.Child(owner.ChildCount() - 1);
  if (owner.ChildCount() == 0 || last >= nodes_.Count() || nodes_[last].kind != kXmlAttribute) {
    Reporter::ReportError(30, this, line_, scanner.file_slot());
    return false;
  }
  XmlNode& attribute = nodes_[last];
  const int32_t cursor = scanner.cursor();
  const uint8_t length = scanner.cursor_char_length();
  const uint32_t start = scanner.selection_start(), end = scanner.selection_end();
  // Values are written back in double quotes, so a double quote inside one
  // (possible only in a single-quoted value) is stored as its reference.
  const uint32_t found = scanner.FindCharInRange('"', start, end);
  const int32_t first_quote = found < end ? static_cast<int32_t>(found) : -1;
  if (first_quote < 0) {
    attribute.text.Assign(scanner);
  } else {
    // Traced for a"b selected at 20 to 23: the quote is found at 21, "a" is assigned as the
    // prefix, then the loop appends the reference and "b". The loop starts on the quote itself, so
    // later quotes are replaced too.
    scanner.SetSelection(start, static_cast<uint32_t>(first_quote));
    attribute.text.Assign(scanner);
    attribute.text.SetEncoding(scanner.kind(), scanner.code_page());
    for (uint32_t offset = static_cast<uint32_t>(first_quote); offset < end;) {
      uint8_t size = 0;
      uint32_t c = scanner.DecodeCharAt(static_cast<int32_t>(offset), &size);
      // A size of 0 would leave the offset standing still and the loop would not end.
      if (size == 0) break;
      if (c == '"') {
        for (const char* p = "&quot;"; *p; ++p) attribute.text.AppendChar(uint8_t(*p));
      } else {
        attribute.text.AppendChar(c);
      }
      offset += size;
    }
    attribute.text.SelectAll();
  }
  attribute.start_offset = start;
  attribute.end_offset = end;
  attribute.line = line_;
  // The selection was narrowed to the prefix above. It must be whole again before the comparison
  // below, which reads the scanner's selection, and the caller gets its cursor back as well.
  scanner.SetSelection(start, end);
  scanner.SetCursor(cursor, length);
  return check_raw_text && scanner.EqualsWide(u"raw-text") &&
         attribute.second_text().EqualsWide(u"content");
}

// Tries the innermost element first, then searches outwards. When it returns true, *closed is not
// written, but *out_flag may still be set.
bool XmlParser::CloseElement(StringScanner& scanner, bool* out_flag, uint32_t* closed,
                             uint32_t implicit_end, uint32_t remembered) {
  *out_flag = false;
  // In the two head modes the flag is raised for the name alone, even if no such element is open.
  if ((mode_ == kXmlModeHeadCharset || mode_ == kXmlModeHead) && scanner.EqualsWide(u"head"))
    *out_flag = true;
  // Count is one more than the number of elements held, as in the loop of ParseFiles; the
  // innermost element is at depth - 1.
  uint32_t depth = open_elements_.Count() - 1;
  if (depth == 0) return true;
  uint32_t top = open_elements_.GetOrDefault(depth - 1);
  ++closing_compares_;
  if (scanner.Compare(nodes_[top].text, false, false) == 0) {
    nodes_[top].closed = 1;
    current_ = nodes_[top].parent;
    PopOpen();
    *closed = top;
    if (top == remembered) *out_flag = true;
    return false;
  }
  Reporter::ReportWarning(9, this, line_, scanner.file_slot());
  // No open element bears the name: the walk below would find none.
  IndexOpenNames();
  if (open_names_.find(scanner.FoldedKey()) == open_names_.end()) return true;
  // The innermost element was already compared, so the walk starts one below it.
  uint32_t i = depth - 1;
  for (;;) {
    if (i == 0) return true;
    --i;
    ++closing_compares_;
    if (scanner.Compare(nodes_[open_elements_.GetOrDefault(i)].text, false, false) == 0) break;
  }
  uint32_t found = open_elements_.GetOrDefault(i);
  // With a, b and c open, each inside the one before, an end tag for a finds i = 0. b already is a
  // child of a and keeps its place; c is taken from b and appended to a, so b and c become
  // siblings. Neither gets its closed mark, which is how an element without an end tag is told
  // later.
  for (uint32_t k = i + 1; k < depth; ++k) {
    uint32_t inner = open_elements_.GetOrDefault(k);
    XmlNode& node = nodes_[inner];
    if (node.parent != found) {
      RemoveChildIndex(node.parent, inner);
      node.parent = found;
      LinkChild(found, inner);
    }
    if (implicit_end != kXmlNoNode) node.end_offset = implicit_end;
    if (inner == remembered) *out_flag = true;
  }
  nodes_[found].closed = 1;
  *closed = found;
  if (found == remembered) *out_flag = true;
  current_ = nodes_[found].parent;
  while (open_elements_.Count() - 1 > i) PopOpen();
  return false;
}

int32_t XmlParser::ParseFile(const String& file_name) {
  Stack<String> names;
  names.Append(file_name);
  return ParseFiles(names);
}

int32_t XmlParser::ParseFiles(const Stack<String>& file_names) {
  int32_t result = -1;
  bool first = true;
  for (uint32_t i = 0; i + 1 < file_names.Count(); ++i) {
    StringScanner scanner;
    scanner.mute = mute;
    // The result, not the codes: a muted scanner records no error.
    if (!file_names.GetOrDefault(i).LoadFromFile(&scanner) || scanner.last_error != 0) {
      Reporter::ReportError(29, this);
      continue;
    }
    {
      // A parser of its own keeps the prolog's nodes out of this tree; what is wanted from it is
      // the code page it leaves on the scanner. It is muted once a first file has been loaded.
      XmlParser prolog;
      prolog.mute = !first;
      prolog.SetMode(kXmlModePrologEncoding);
      prolog.Parse(scanner);
    }
    if (scanner.code_page() == kCodePageNone || scanner.code_page() == kCodePageRaw7Bit)
      scanner.SetCodePage(kCodePageUtf8);
    // Taken before the conversion, so the caller learns the file's own code page and not the
    // target.
    if (first) result = scanner.code_page();
    first = false;
    if (target_code_page_ != -1) {
      // Only the conversion's codes can stand on the scanner afterwards; if it leaves an error,
      // Parse stops with error 28 and adds nothing for this file.
      scanner.ClearCodes();
      scanner.ConvertToCodePage(target_code_page_);
    }
    // The prolog parse moved the cursor and selection; without the rewind the main parse would
    // begin after the part already read.
    scanner.ResetCursor();
    scanner.SetSelection(0, 0);
    // Set directly because SetMode would also empty the whole-element names and reset the parse
    // state.
    mode_ = kXmlModeFull;
    Parse(scanner);
  }
  return result;
}
