// HtmlConverter: the index mark-up of dictionaries (the "idx" and "tei-ms"
// elements), turned into entries of the index set.
//
// The mark-up's own tags never reach the book text (their content does). An
// entry becomes one index entry per headword (tag 257 on the first: the
// entry's text position; 278 on the others: the first's number), its
// grammar groups keys of the inflection rule index linked from the
// headwords before them (296), its idx:infl forms rule groups, the forms
// of an older "infl" list entries of their own (281), a "format" label an
// interned string (261), its keys
// entries of their key tables pointing back at it; a scriptable entry keeps
// the length of its text (258) and a position entry; its subentries (their
// offset in the entry's text) and strings become properties of the entry;
// its short parts become text ranges of the entry (520 for one that covers
// the entry, else 518 each). An external subentry is a reference to the
// entry whose id it extends, made a property of that entry by the index
// stage. The descendants of an entry are walked iteratively.
#include <initializer_list>
#include <string>
#include <vector>

#include "html_converter.h"
#include "index_name_table.h"
#include "index_set.h"
#include "reporter.h"
#include "text_codecs.h"

namespace {

bool NameIsOneOf(const String& name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* candidate : names) {
    if (name.EqualsWide(candidate)) return true;
  }
  return false;
}

bool IsEntryName(const String& name) { return NameIsOneOf(name, {u"idx:entry", u"tei-ms:entry"}); }

bool IsShortName(const String& name) { return NameIsOneOf(name, {u"idx:short", u"tei-ms:short"}); }

constexpr int32_t kErrorIndex = 186;
constexpr int32_t kWarningNoHeadword = 71;
constexpr int32_t kWarningNoIformValue = 69;
constexpr int32_t kWarningNoInflections = 70;
constexpr int32_t kWarningEmptyKey = 68;
constexpr int32_t kErrorNameInUse = 198;
constexpr int32_t kErrorExactKeys = 206;
// The kinds stored with the names in reservedNames. The built-in words are entered there with 0,
// which is none of these, so a key clashes with them just as it does with a string or a subentry.
constexpr uint32_t kReservedKindKey = 1;
constexpr uint32_t kReservedKindString = 2;
constexpr uint32_t kReservedKindSubentry = 4;
constexpr int32_t kErrorUnnamedSubentry = 195;
constexpr int32_t kErrorStringAttributes = 197;
constexpr int32_t kErrorNestedShortEntries = 194;
constexpr int32_t kErrorNoExtends = 196;
constexpr int32_t kErrorFormatSyntax = 205;
constexpr int32_t kWarningFormatBlank = 84;
constexpr uint32_t kTagEntryPosition = 257;
constexpr uint32_t kTagTextLength = 258;
constexpr uint32_t kTagFormatLabel = 261;
constexpr uint32_t kTagMainEntry = 278;
constexpr uint32_t kTagBaseEntry = 281;
constexpr uint32_t kTagGroup = 296;
constexpr uint32_t kTagShortPart = 518;
constexpr uint32_t kTagWholeShortPart = 520;
// A lone short part counts as the whole entry when it is shorter than the
// entry's text by less than this.
constexpr int32_t kShortPartSlack = 8;

// Names that a key, string or subentry of an entry may not take. StartIndexEntry enters them
// afresh for each entry, in the index set's code page.
const char16_t* const kReservedNames[] = {
    u"anchor",        u"url",       u"bof",        u"eof",         u"orth",        u"gramgrp",
    u"move_previous", u"move_next", u"move_first", u"move_last",   u"move_random", u"find_next",
    u"find_first",    u"infl",      u"add_line",   u"remove_line", u"format"};

// The text in the code page (a copy; the text as it is when it cannot be
// converted).
String InCodePage(const String& text, int32_t code_page) {
  String copy(text);
  copy.mute = true;
  if (code_page != text.code_page()) copy.ConvertToCodePage(code_page);
  return copy;
}

// Only the word "yes" switches an option on; a missing attribute, "true" or "1" leaves it off.
bool IsYes(HtmlConverter& converter, uint32_t node, const char16_t* name) {
  String value;
  converter.GetAttributeText(node, &value, name, false);
  return value.EqualsWide(u"yes");
}

// The attribute's value, else the older attribute's, else (with use_text)
// the text below the node.
void ReadValue(HtmlConverter& converter, uint32_t node, const char16_t* name, const char16_t* older,
               bool use_text, String* out) {
  // An empty attribute is treated like a missing one. use_text goes to the second call alone, so
  // the text below the node is the last resort and cannot hide the older attribute.
  converter.GetAttributeText(node, out, name, false);
  if (out->length() == 0) converter.GetAttributeText(node, out, older, use_text);
}

// A muted UTF-16 copy, selected whole.
String Utf16(const String& text) {
  String copy(text);
  copy.mute = true;
  copy.ConvertToUtf16();
  copy.SelectAll();
  return copy;
}

// The trimmed, non-empty items of a comma-separated list.
std::vector<String> CommaItems(const String& list) {
  std::vector<String> items;
  Stack<String> pieces;
  list.Split(String(u","), &pieces);
  // The loop stops one short of Count(), as the loops over the record lists further down do. Blank
  // items are dropped after trimming: "bold, ,italic" gives "bold" and "italic".
  for (uint32_t i = 0; i + 1 < pieces.Count(); ++i) {
    String item = pieces.GetOrDefault(i);
    item.SelectAll();
    item.TrimSelection();
    item.CropToSelection();
    if (item.length() != 0) items.push_back(item);
  }
  return items;
}

// The comma-separated style words as the entry's five style flags.
void ApplyStyleWords(IndexTable* table, int32_t entry, const String& style) {
  // The order of kStyles is the order of SetEntryStyle's arguments, so the two must change
  // together. All five flags are passed: "bold, numbered" sets the first and the last and passes
  // false for the other three. A word that is not listed changes nothing.
  bool flags[5] = {false, false, false, false, false};
  const char16_t* const kStyles[] = {u"bold", u"italic", u"underlined", u"inactive", u"numbered"};
  for (const String& word : CommaItems(style)) {
    for (int k = 0; k < 5; ++k) flags[k] |= word.EqualsWide(kStyles[k]);
  }
  table->SetEntryStyle(entry, flags[0], flags[1], flags[2], flags[3], flags[4]);
}

// One headword or grammar group of an entry, in document order.
struct HeadwordItem {
  String text;
  uint32_t node;
  int32_t number;  // the headword's entry, or the group's rule-index key
  bool group;
};

// The older "infl" lists of one run (headwords [first, groups), their groups
// [groups, end)): a headword's forms are inflected forms of it, a group's
// forms of the run's headwords. Each accepted form is an entry of its own
// pointing at the headword (281; for a group the run's first headword).
void AddOlderInflections(HtmlConverter& converter, const std::vector<HeadwordItem>& items,
                         size_t first, size_t groups, size_t end, IndexTable* table) {
  InflectionTable* inflections = converter.context->indexSet->inflections.get();
  // These pointers lead into the texts held by items, which must stay unchanged and in place until
  // the loop below is done.
  std::vector<const uint8_t*> bases;
  std::vector<uint32_t> base_lengths;
  for (size_t h = first; h < groups; ++h) {
    bases.push_back(items[h].text.data());
    base_lengths.push_back(items[h].text.length());
  }
  for (size_t i = first; i < end; ++i) {
    const HeadwordItem& item = items[i];
    // With no headword in the run, items[first] would be a group itself, and the base entry below
    // would be a key number of the rule index instead of an entry of the table.
    if (item.group && groups == first) continue;  // a group without headwords
    String list;
    converter.GetAttributeText(item.node, &list, u"infl", false);
    if (list.length() == 0) continue;
    const int32_t code_page = item.group ? items[first].text.code_page() : item.text.code_page();
    const uint32_t base_entry =
        static_cast<uint32_t>(item.group ? items[first].number : item.number);
    // A form gets its entry only when the inflection table took it, that is, when the call did not
    // fail and reported one addition. With the headword "go" as entry 12 and the list "goes,
    // went", both forms, once accepted, become entries whose tag 281 holds 12.
    for (const String& raw : CommaItems(list)) {
      const String form = InCodePage(raw, code_page);
      int added = 0;
      const bool failed =
          item.group
              ? inflections->AddInflectionGroup(bases.data(), base_lengths.data(),
                                                static_cast<uint32_t>(bases.size()), form.data(),
                                                form.length(), &added, -1, code_page)
              : inflections->AddInflectedForm(item.text.data(), item.text.length(), form.data(),
                                              form.length(), &added, -1, code_page);
      if (failed || added != 1) continue;
      int32_t entry = -1;
      table->AddKeyText(form.length(), form.data(), true, &base_entry, kTagBaseEntry, &entry,
                        code_page);
    }
  }
}

}  // namespace

// Runs when the converter reaches an element's start tag. The records looked up here were made
// earlier, when the entry around the element started; the text position was not known then and is
// filled in now.
void HtmlConverter::RunIndexStartActions(File* /*output*/, uint32_t element) {
  IndexSet* set = context->indexSet.get();
  if (set == nullptr) return;
  // A subentry starts here: its offset in the entry's text becomes the
  // entry's property.
  if (const IndexNodeRecord* record = subentryRecords.Find(element)) {
    IndexTable* table = set->Table(static_cast<uint32_t>(record->table));
    // The record's start is the entry's position. For an entry at 1000 and a subentry reached at
    // 1040, the value stored is 40, under the tag that AddEntryProperties put into extra.
    const uint32_t offset = context->TextPosition() - static_cast<uint32_t>(record->start);
    // SetEntryTagValue returns true when it fails, so it stands last in a chain of failures. The
    // entry number is checked for being negative before the cast to unsigned.
    if (table == nullptr || record->entry < 0 ||
        static_cast<uint32_t>(record->entry) >= table->EntryCount() ||
        table->SetEntryTagValue(&offset, record->entry, static_cast<uint32_t>(record->extra))) {
      Reporter::ReportError(kErrorIndex, context);
    }
  }
  // A short part starts here.
  if (!IsShortName(NodeAt(element).text)) return;
  // Only parts that belong to the current entry have a record. The end is filled in by
  // RunIndexEndTagActions, and StoreShortParts leaves out a part whose start is negative or whose
  // end lies before its start.
  if (IndexNodeRecord* record = shortRecords.Find(element)) {
    record->start = static_cast<int32_t>(context->TextPosition());
  }
}

// Returns false for an element whose own tag is to be kept out of the text. Without an index set,
// true is returned before any name is looked at, so the index elements are then treated like other
// mark-up here.
bool HtmlConverter::HandleIndexEntry(File* /*output*/, uint32_t element) {
  IndexSet* set = context->indexSet.get();
  if (set == nullptr) return true;
  const String& name = NodeAt(element).text;
  const bool exclude = name.EqualsWide(u"idx:exclude-keys");
  // The two word lists belong to the whole index set, not to an entry. AddEntryKeys reads them
  // when an entry starts, so they affect the entries that come after them.
  if (exclude || name.EqualsWide(u"idx:compound-keys")) {
    String words;
    GetAttributeText(element, &words, u"value", false);
    if (!AddCommaListToDictionary(words, exclude ? &set->excludeKeys : &set->compoundKeys)) {
      Reporter::ReportError(14, this);
    }
    return false;
  }
  if (!IsEntryName(name)) return true;
  StartIndexEntry(element);
  return false;
}

// Collects the elements below an entry, the entry itself left out. Other mark-up is walked through
// as well, so a headword inside a paragraph is found. AddEntryHeadwords, AddEntryKeys and the
// methods for parts and properties all work from this order.
std::vector<uint32_t> HtmlConverter::EntryElements(uint32_t entry) {
  std::vector<uint32_t> elements;
  // Depth first, in document order, not into nested entries.
  std::vector<uint32_t> pending;
  // The pending list is used as a stack, so children are pushed last to first to come off in
  // document order.
  for (uint32_t i = NodeAt(entry).ChildCount(); i > 0; --i) {
    pending.push_back(NodeAt(entry).Child(i - 1));
  }
  while (!pending.empty()) {
    const uint32_t n = pending.back();
    pending.pop_back();
    const XmlNode& node = NodeAt(n);
    // Leaving before the children are pushed drops a nested entry with its whole subtree; its
    // headwords and keys are read when that entry starts itself.
    if (node.kind != kXmlElement || IsEntryName(node.text)) continue;
    elements.push_back(n);
    for (uint32_t i = node.ChildCount(); i > 0; --i) pending.push_back(node.Child(i - 1));
  }
  return elements;
}

// Registers the path of the current document as a file name and returns the slot number, which the
// reports pass along with a line number.
int32_t HtmlConverter::IndexFileSlot() {
  return Reporter::RegisterText(documentPath, kSlotKindFileName);
}

// Starts at the parent, so an entry does not count as being inside itself. StartIndexEntry and
// EndIndexEntry use this to clear their records at the outermost entry only.
bool HtmlConverter::IsInsideEntry(uint32_t element) {
  for (uint32_t n = NodeAt(element).parent; IsNode(n); n = NodeAt(n).parent) {
    if (NodeAt(n).kind == kXmlElement && IsEntryName(NodeAt(n).text)) return true;
  }
  return false;
}

// Reads the whole entry at its start tag, before its text is written. The headwords come first
// because they give the entry number to which keys, parts, properties and the id are attached.
// Values that depend on the text positions of inner elements are left as records for the start and
// end actions.
void HtmlConverter::StartIndexEntry(uint32_t element) {
  IndexSet* set = context->indexSet.get();
  const XmlNode& node = NodeAt(element);
  const int32_t line = node.line;

  // The entry's position: here, or the start of the document its href names.
  uint32_t position = context->TextPosition();
  String href;
  GetAttributeText(element, &href, u"href", false);
  if (href.length() != 0) {
    // The fragment is cut off, so the entry points at the start of the target document. The search
    // runs over UTF-16 units but the selection counts bytes: in "a.htm#x" the sign is at unit 5,
    // and bytes 0 to 10 are kept.
    String file = Utf16(href);
    const char16_t* units = reinterpret_cast<const char16_t*>(file.data());
    for (uint32_t i = 0; i < file.length() / 2; ++i) {
      if (units[i] != u'#') continue;
      file.SetSelection(0, 2 * i);
      file.CropToSelection();
      break;
    }
    String base = Utf16(documentPath);
    base.ResolveRelativePath(&file);
    FileposRef target;
    target.targetFile = file;
    const uint32_t found = context->FindLinkTarget(target);
    // 0 means that no target was found; the entry then keeps the current text position.
    if (found != 0) position = found;
  }

  // Names have to be unique within one entry, not across entries, so the list starts anew each
  // time. The words get kind 0, which differs from all three reserved kinds.
  reservedNames.Clear();
  for (const char16_t* word : kReservedNames) {
    const String reserved = InCodePage(String(word), set->codePage);
    reservedNames.Set(reserved.data(), reserved.length(), 0);
  }
  shortRecords.Reset();
  entryPosition = position;
  // A nested entry must leave this list alone: the entry around it still needs its record when its
  // own end tag arrives.
  if (!IsInsideEntry(element)) scriptableRecords.Reset();

  // The name is converted to the set's code page before the lookup, so documents in different code
  // pages that use the same name reach the same table. An entry without a name goes to the unnamed
  // table.
  String table_name;
  ReadValue(*this, element, u"name", u"type", false, &table_name);
  table_name = InCodePage(table_name, set->codePage);
  const int32_t table_number = table_name.length() == 0
                                   ? set->GetUnnamedTable()
                                   : set->GetTable(table_name.data(), table_name.length());
  IndexTable* table = set->Table(static_cast<uint32_t>(table_number));
  if (table_number < 0 || table == nullptr) {
    Reporter::ReportError(kErrorIndex, this);
    return;
  }
  table->SetSpellAndWildcard(IsYes(*this, element, u"wild"), IsYes(*this, element, u"spell"), line,
                             IndexFileSlot());
  const int32_t entry = AddEntryHeadwords(element, table_number, position);
  // Without an accepted headword there is no entry number to attach anything to, so the rest of
  // the mark-up of this entry is skipped with a warning.
  if (entry < 0) {
    Reporter::ReportWarning(kWarningNoHeadword, context, line, IndexFileSlot());
    return;
  }
  if (table_number == set->unnamedTable) set->markupInUnnamedTable = 1;
  // When a key fails, the headwords already added stay, but the entry gets no short parts,
  // properties, scriptable record or id.
  if (!AddEntryKeys(element, table_number, entry)) return;
  AddEntryShortParts(element, table_number, entry);
  AddEntryProperties(element, table_number, entry);
  // The length is not known yet. EndIndexEntry finds this record by its node and works the length
  // out from start.
  if (IsYes(*this, element, u"scriptable")) {
    IndexNodeRecord record;
    record.node = element;
    record.entry = entry;
    record.table = table_number;
    record.start = static_cast<int32_t>(position);
    scriptableRecords.Append(record);
  }
  String id;
  GetAttributeText(element, &id, u"id", false);
  if (id.length() != 0) {
    // The return value is itself the number of the error to report, with 0 for success. External
    // subentries refer to entries by this id.
    const int32_t code = set->entryIds.DefineEntry(id, entry, table_number);
    if (code != 0) Reporter::ReportError(code, this, line, IndexFileSlot());
  }
}

// Works in three passes: it collects the headwords and groups in document order, marks the first
// headword as the main entry and points the others at it, then links headwords to the groups that
// follow them. Returns the number of the main entry, or -1 when there is none.
int32_t HtmlConverter::AddEntryHeadwords(uint32_t element, int32_t table_number,
                                         uint32_t position) {
  IndexSet* set = context->indexSet.get();
  IndexTable* table = set->Table(static_cast<uint32_t>(table_number));
  IndexTable* groups = set->inflections->rule_index();
  std::vector<HeadwordItem> items;
  for (const uint32_t n : EntryElements(element)) {
    const XmlNode& node = NodeAt(n);
    const bool group = NameIsOneOf(node.text, {u"idx:gramgrp", u"tei-ms:gramgrp"});
    if (!group && !NameIsOneOf(node.text, {u"idx:orth", u"tei-ms:orth"})) continue;
    String text;
    ReadValue(*this, n, u"value", group ? u"gramgrp" : u"orth", true, &text);
    int32_t number = -1;
    if (group) {
      // A group's number is a key of the inflection rule index, while a headword's is an entry of
      // the table. Both end up in HeadwordItem::number, so the group flag has to be looked at
      // before the number is used.
      groups->AddKeyIfNew(text.data(), text.length(), false, &number, text.code_page());
    } else if (text.length() != 0) {
      table->AddKeyText(text.length(), text.data(), true, nullptr, 0, &number, text.code_page());
      if (number >= 0) {
        // Inflections, indent, style and format are all stored on the headword's entry, so they
        // wait until it has a number.
        AddInflectionGroups(n, text, table_number, number);
        String indent;
        GetAttributeText(n, &indent, u"indent", false);
        if (indent.length() != 0) {
          // The indent is narrowed to one byte, so 0 to 255 are the values kept as written.
          table->SetEntryIndent(number, static_cast<uint8_t>(ReadDecimalText(indent)));
        }
        String style;
        GetAttributeText(n, &style, u"style", false);
        if (style.length() != 0) ApplyStyleWords(table, number, style);
        String format;
        GetAttributeText(n, &format, u"format", false);
        if (format.length() != 0) StoreFormatLabel(table, number, format, node.line);
      }
    }
    // Items that were not accepted are left out here, which is why the later passes can cast
    // number to unsigned without a check.
    if (number >= 0) items.push_back(HeadwordItem{text, n, number, group});
  }

  // For headwords stored as entries 7, 8 and 9 at text position 1000, entry 7 gets 1000 under tag
  // 257, and entries 8 and 9 get 7 under tag 278.
  int32_t main_entry = -1;
  for (const HeadwordItem& item : items) {
    if (item.group) continue;
    if (main_entry < 0) {
      main_entry = item.number;
      table->SetEntryTagValue(&position, main_entry, kTagEntryPosition);
    } else {
      const uint32_t main = static_cast<uint32_t>(main_entry);
      table->SetEntryTagValue(&main, item.number, kTagMainEntry);
    }
  }
  if (main_entry < 0) return -1;
  // Runs of headwords, each followed by a run of groups: every headword of
  // a run is linked to every group after it.
  size_t run_start = 0;
  // With headwords A, B, groups x, y, headword C and group z, the first round links A and B to x
  // and y, the second C to z. Groups before the first headword form a run without headwords and
  // are linked to nothing. Each round takes in at least the item at i, so the loop ends.
  for (size_t i = 0; i < items.size();) {
    size_t groups_start = i;
    while (groups_start < items.size() && !items[groups_start].group) ++groups_start;
    size_t groups_end = groups_start;
    while (groups_end < items.size() && items[groups_end].group) ++groups_end;
    for (size_t h = run_start; h < groups_start; ++h) {
      for (size_t g = groups_start; g < groups_end; ++g) {
        const uint32_t value = static_cast<uint32_t>(items[g].number);
        table->SetEntryTagValue(&value, items[h].number, kTagGroup);
      }
    }
    // Called for a run without groups too, since headwords can carry an older list of their own.
    AddOlderInflections(*this, items, run_start, groups_start, groups_end, table);
    i = run_start = groups_end;
  }
  return main_entry;
}

// Checks the label's syntax before storing it. The UTF-16 copy and the tokens serve the check
// alone; what is interned is the decoded label in its own code page.
void HtmlConverter::StoreFormatLabel(IndexTable* table, int32_t entry, const String& format,
                                     int32_t line) {
  String label;
  DecodeHtmlEntities(format, label);  // a reference it cannot decode stays as written
  label.mute = true;
  const String wide = Utf16(label);
  IndexTokenBuffer tokens;
  const int result = TokenizeIndexFormat(reinterpret_cast<const char16_t*>(wide.data()),
                                         wide.length() / 2, &tokens);
  // Result 1 is a syntax error and stores nothing. Result 2 still stores the label and adds a
  // warning at the end.
  if (result == 1) {
    Reporter::ReportError(kErrorFormatSyntax, context, line, IndexFileSlot());
    return;
  }
  const int32_t reference = table->InternString(label);
  const uint32_t value = static_cast<uint32_t>(reference);
  if (reference < 0 || table->SetEntryTagValue(&value, entry, kTagFormatLabel)) {
    Reporter::ReportError(kErrorIndex, context, line, IndexFileSlot());
  }
  if (result == 2) Reporter::ReportWarning(kWarningFormatBlank, context);
}

// Returns false when the entry should not be completed. A name clash stops at once; a failure in a
// key table or with a single key is noted in ok and the remaining keys are still tried. An empty
// key only draws a warning and leaves the result true.
bool HtmlConverter::AddEntryKeys(uint32_t element, int32_t table_number, int32_t entry) {
  IndexSet* set = context->indexSet.get();
  IndexTable* table = set->Table(static_cast<uint32_t>(table_number));
  bool ok = true;
  for (const uint32_t n : EntryElements(element)) {
    const XmlNode& node = NodeAt(n);
    if (!NameIsOneOf(node.text, {u"idx:key", u"tei-ms:key"})) continue;
    String text;
    ReadValue(*this, n, u"value", u"key", true, &text);
    if (text.length() == 0) {
      Reporter::ReportWarning(kWarningEmptyKey, context, node.line, IndexFileSlot());
      continue;
    }
    String name;
    ReadValue(*this, n, u"name", u"type", false, &name);
    name = InCodePage(name, set->codePage);
    // A key name may repeat; a reserved word or the name of a string or
    // subentry may not (names compare ignoring ASCII case).
    String folded(name);
    folded.MakeLower();
    // Two keys named "pos" pass, because the name found has the key kind. A key named "Orth" folds
    // to "orth", is found with kind 0 and is refused. ReserveName is stricter and refuses any name
    // that is already there.
    const int32_t known = reservedNames.Find(folded.data(), folded.length());
    if (known >= 0 && reservedNames.Value(static_cast<uint32_t>(known)) != kReservedKindKey) {
      Reporter::ReportError(kErrorNameInUse, this, node.line, IndexFileSlot());
      return false;
    }
    reservedNames.Set(folded.data(), folded.length(), kReservedKindKey);
    int32_t tag = -1;
    // The tag returned here is the one under which an entry of the key table points back to its
    // entry in this index table.
    const int32_t key_table_number =
        set->GetKeyTable(name.data(), name.length(), table_number, &tag);
    IndexTable* keys = set->KeyTable(static_cast<uint32_t>(key_table_number));
    if (key_table_number < 0 || keys == nullptr || tag < 0) {
      Reporter::ReportError(kErrorIndex, this, node.line, IndexFileSlot());
      ok = false;
      continue;
    }
    const bool exact = IsYes(*this, n, u"exact");
    // Exact and other keys do not mix in one key table: either making the table exact fails, or a
    // key that is not exact meets a table that already is. The call stands before the test of
    // last_error so that it is made even when this error was the last one.
    if ((exact ? keys->SetExactKeys() : keys->exact_keys()) && last_error != kErrorExactKeys) {
      Reporter::ReportError(kErrorExactKeys, this, node.line, IndexFileSlot());
      ok = false;
    }

    // The keys: every word (lower-cased, behind the compound words before
    // it; excluded words dropped), or the whole text.
    std::vector<String> key_texts;
    // Any non-empty value turns word mode on; unlike the other switches, this one is not read
    // through IsYes.
    String each_word;
    GetAttributeText(n, &each_word, u"each-word", false);
    if (each_word.length() == 0) {
      key_texts.push_back(text);
    } else {
      // Bytes in the text's code page.
      std::string prefix;
      text.SetCursor(-1, 1);
      for (;;) {
        text.SelectWord();
        if (text.selection_length() == 0) break;
        String word(text.selection_data(), text.selection_length(), text.code_page());
        // Moving the cursor behind the word is what lets the next SelectWord go forward; the loop
        // ends when it selects nothing. The word is a copy, so lower-casing it leaves the text as
        // it was.
        text.SetCursor(static_cast<int32_t>(text.selection_end()), 0);
        word.MakeLower();
        // With "the" excluded and "new" a compound word, "The New York Times" gives the keys "new
        // york" and "times". An excluded word also discards the compound words waiting before it,
        // and a compound word with nothing after it gives no key. A word in both lists counts as
        // excluded, since that test comes first.
        if (set->excludeKeys.Find(word.data(), word.length()) >= 0) {
          prefix.clear();
        } else if (set->compoundKeys.Find(word.data(), word.length()) >= 0) {
          prefix.append(reinterpret_cast<const char*>(word.data()), word.length());
          prefix += ' ';
        } else {
          prefix.append(reinterpret_cast<const char*>(word.data()), word.length());
          key_texts.emplace_back(prefix.data(), static_cast<uint32_t>(prefix.size()),
                                 text.code_page());
          prefix.clear();
        }
      }
    }
    const uint32_t value = static_cast<uint32_t>(entry);
    const bool scriptable = IsYes(*this, n, u"scriptable");
    String indent, style;
    GetAttributeText(n, &indent, u"indent", false);
    GetAttributeText(n, &style, u"style", false);
    for (const String& key_text : key_texts) {
      int32_t key_entry = -1;
      // The key's entry is given the number of the main entry as its value, so several keys can
      // lead to one entry. A key that fails is skipped without stopping the others.
      if (keys->AddKeyText(key_text.length(), key_text.data(), false, &value,
                           static_cast<uint32_t>(tag), &key_entry, key_text.code_page()) ||
          key_entry < 0) {
        ok = false;
        continue;
      }
      // A scriptable key is linked the other way as well: the entry receives the number of the
      // key's entry under a tag that AssignForeignKeyTag gives for this pair of tables.
      if (scriptable) {
        const int32_t foreign = set->AssignForeignKeyTag(table_number, key_table_number);
        const uint32_t key_value = static_cast<uint32_t>(key_entry);
        if (foreign < 0 ||
            table->SetEntryTagValue(&key_value, entry, static_cast<uint32_t>(foreign))) {
          ok = false;
        }
      }
      if (indent.length() != 0) {
        keys->SetEntryIndent(key_entry, static_cast<uint8_t>(ReadDecimalText(indent)));
      }
      if (style.length() != 0) ApplyStyleWords(keys, key_entry, style);
    }
  }
  return ok;
}

// Makes a record for each short part, without positions. RunIndexStartActions and
// RunIndexEndTagActions fill those in while the text is written, and StoreShortParts turns them
// into tag values at the entry's end.
void HtmlConverter::AddEntryShortParts(uint32_t element, int32_t table_number, int32_t entry) {
  uint32_t nested = kXmlNoNode;
  bool any = false;
  // EntryElements leaves nested entries out: look for one among all the
  // descendants, iteratively.
  std::vector<uint32_t> pending(1, element);
  // The search ends at the first nested entry found, since one is enough for the error and gives
  // it its line.
  while (!pending.empty() && nested == kXmlNoNode) {
    const XmlNode& node = NodeAt(pending.back());
    pending.pop_back();
    for (uint32_t i = 0; i < node.ChildCount(); ++i) {
      const uint32_t child = node.Child(i);
      if (NodeAt(child).kind != kXmlElement) continue;
      if (IsEntryName(NodeAt(child).text)) {
        nested = child;
        break;
      }
      pending.push_back(child);
    }
  }
  for (const uint32_t n : EntryElements(element)) {
    if (!IsShortName(NodeAt(n).text)) continue;
    IndexNodeRecord record;
    record.node = n;
    record.entry = entry;
    record.table = table_number;
    shortRecords.Append(record);
    any = true;
  }
  // A nested entry would take the positions the short parts are measured
  // against.
  if (any && nested != kXmlNoNode) {
    Reporter::ReportError(kErrorNestedShortEntries, context, NodeAt(nested).line, IndexFileSlot());
  }
}

// Shared by strings and subentries. The name is reserved first, so a clash within the entry is
// reported before the index set is touched. Returns the tag under which the value goes onto the
// entry, or -1 after an error has been reported.
int32_t HtmlConverter::DefineEntryProperty(const String& name, int32_t table_number, int32_t type,
                                           uint32_t node) {
  if (!ReserveName(name, type == kPropertySubentry ? kReservedKindSubentry : kReservedKindString,
                   node)) {
    return -1;
  }
  IndexSet* set = context->indexSet.get();
  const String property_name = InCodePage(name, set->codePage);
  int32_t tag = -1, property = -1;
  const int32_t code = set->DefineProperty(property_name.data(), property_name.length(),
                                           table_number, type, &tag, &property);
  if (code != 0) {
    Reporter::ReportError(code, context, NodeAt(node).line, IndexFileSlot());
    return -1;
  }
  return tag;
}

// Any earlier use of the name in this entry is a clash, even one of the same kind: two strings
// named "pos" fail within one entry, while the next entry may use the name again. The comparison
// runs on a lower-cased copy in the set's code page.
bool HtmlConverter::ReserveName(const String& name, uint32_t kind, uint32_t node) {
  String folded = InCodePage(name, context->indexSet->codePage);
  folded.MakeLower();
  if (reservedNames.Find(folded.data(), folded.length()) >= 0) {
    Reporter::ReportError(kErrorNameInUse, context, NodeAt(node).line, IndexFileSlot());
    return false;
  }
  reservedNames.Set(folded.data(), folded.length(), kind);
  return true;
}

// Subentries and strings differ in how they go on after an error: the first bad subentry ends the
// subentry loop, while a bad string is skipped and the next one is tried.
void HtmlConverter::AddEntryProperties(uint32_t element, int32_t table_number, int32_t entry) {
  IndexSet* set = context->indexSet.get();
  IndexTable* table = set->Table(static_cast<uint32_t>(table_number));
  const std::vector<uint32_t> elements = EntryElements(element);
  // Subentries, up to the first error: their start becomes a property of
  // the entry when the converter reaches it (StoreSubentryOffset).
  for (const uint32_t n : elements) {
    if (!NodeAt(n).text.EqualsWide(u"idx:subentry")) continue;
    const int32_t line = NodeAt(n).line;
    String name;
    GetAttributeText(n, &name, u"name", false);
    if (name.length() == 0) {
      Reporter::ReportError(kErrorUnnamedSubentry, context, line, IndexFileSlot());
      break;
    }
    const int32_t tag = DefineEntryProperty(name, table_number, kPropertySubentry, n);
    if (tag < 0) break;
    // The tag travels in extra and the entry's position in start; RunIndexStartActions needs both
    // to store the offset once it reaches this element.
    IndexNodeRecord record;
    record.node = n;
    record.entry = entry;
    record.table = table_number;
    record.start = static_cast<int32_t>(entryPosition);
    record.extra = tag;
    subentryRecords.Append(record);
  }
  // Strings: named values stored on the entry.
  for (const uint32_t n : elements) {
    if (!NodeAt(n).text.EqualsWide(u"idx:string")) continue;
    const int32_t line = NodeAt(n).line;
    String name, value;
    GetAttributeText(n, &name, u"name", false);
    GetAttributeText(n, &value, u"value", false);
    if (name.length() == 0 || value.length() == 0) {
      Reporter::ReportError(kErrorStringAttributes, context, line, IndexFileSlot());
      continue;
    }
    const int32_t tag = DefineEntryProperty(name, table_number, kPropertyString, n);
    if (tag < 0) continue;
    // The entry holds a reference to the interned string, not the text itself, so a string that
    // could not be interned must not be stored.
    const int32_t reference = table->InternCountedString(value);
    const uint32_t word = static_cast<uint32_t>(reference);
    if (reference < 0 || table->SetEntryTagValue(&word, entry, static_cast<uint32_t>(tag))) {
      Reporter::ReportError(kErrorIndex, context, line, IndexFileSlot());
    }
  }
}

// Each idx:infl directly below the headword becomes one rule group, made of the idx:iform elements
// directly below it. Unlike the headwords, forms deeper in other mark-up are not looked for.
void HtmlConverter::AddInflectionGroups(uint32_t headword_node, const String& headword,
                                        int32_t table_number, int32_t entry) {
  InflectionTable* inflections = context->indexSet->inflections.get();
  IndexTable* names = inflections->rule_index();
  const XmlNode& headword_element = NodeAt(headword_node);
  for (uint32_t c = 0; c < headword_element.ChildCount(); ++c) {
    const uint32_t infl = headword_element.Child(c);
    if (NodeAt(infl).kind != kXmlElement || !NodeAt(infl).text.EqualsWide(u"idx:infl")) continue;
    // Parallel lists: the rule at an index belongs to the name at the same index. They are filled
    // together at the end of the loop, so a form that fails on either side adds to neither.
    std::vector<uint32_t> rules, name_numbers;
    for (uint32_t f = 0; f < NodeAt(infl).ChildCount(); ++f) {
      const uint32_t form = NodeAt(infl).Child(f);
      if (NodeAt(form).kind != kXmlElement || !NodeAt(form).text.EqualsWide(u"idx:iform")) {
        continue;
      }
      String value, name;
      GetAttributeText(form, &value, u"value", false);
      if (value.length() == 0) {
        Reporter::ReportWarning(kWarningNoIformValue, context, NodeAt(form).line, IndexFileSlot());
        continue;
      }
      GetAttributeText(form, &name, u"name", false);
      int32_t name_number = -1;
      names->AddKeyIfNew(name.data(), name.length(), false, &name_number, name.code_page());
      // The rule describes the form as an edit of the headword, so both have to be in the same
      // code page.
      const String form_text = InCodePage(value, headword.code_page());
      const int32_t rule =
          inflections->AddEditRule(headword.data(), headword.length(), form_text.data(),
                                   form_text.length(), headword.code_page());
      if (name_number < 0 || rule < 0) continue;
      rules.push_back(static_cast<uint32_t>(rule));
      name_numbers.push_back(static_cast<uint32_t>(name_number));
    }
    // Reached when there were no forms or none was usable; no empty group is added for them.
    if (rules.empty()) {
      Reporter::ReportWarning(kWarningNoInflections, context, NodeAt(infl).line, IndexFileSlot());
      continue;
    }
    inflections->AddRuleGroup(rules.data(), name_numbers.data(),
                              static_cast<uint32_t>(rules.size()), table_number, entry);
  }
}

// Returns true only for other elements. This one is kept out of the text even when a name or an id
// is missing or the reference is refused.
bool HtmlConverter::HandleExternalSubentry(File* /*output*/, uint32_t element) {
  if (!NodeAt(element).text.EqualsWide(u"idx:ext-subentry")) return true;
  IndexSet* set = context->indexSet.get();
  if (set == nullptr) return false;
  const int32_t line = NodeAt(element).line;
  String name, extends;
  GetAttributeText(element, &name, u"name", false);
  if (name.length() == 0) {
    Reporter::ReportError(kErrorUnnamedSubentry, this, line, IndexFileSlot());
    return false;
  }
  const String key = InCodePage(name, set->codePage);
  // The number of the name, not the name itself, goes into the reference and into the record that
  // EndExternalSubentry looks at.
  const int32_t name_key = set->externalSubentryNames.Insert(key.data(), key.length(), false);
  if (name_key < 0) {
    Reporter::ReportError(kErrorIndex, this, line, IndexFileSlot());
    return false;
  }
  GetAttributeText(element, &extends, u"extends", false);
  if (extends.length() == 0) {
    Reporter::ReportError(kErrorNoExtends, this, line, IndexFileSlot());
    return false;
  }
  const bool scriptable = IsYes(*this, element, u"scriptable");
  // The text position at the start tag; it goes into the reference now, while the end becomes
  // known at the end tag.
  const int32_t start = static_cast<int32_t>(context->TextPosition());
  int32_t id_index = -1;
  const int32_t code = set->entryIds.AddReference(extends, scriptable, name_key, start, &id_index);
  if (code != 0) {
    Reporter::ReportError(code, this, line, IndexFileSlot());
    return false;
  }
  // The end tag gives a scriptable subentry its length.
  if (scriptable) externalSubentryRecords.Append({element, id_index, name_key, start});
  return false;
}

// The elements that belong to an entry: read when the entry starts, their
// own tags never written.
bool HtmlConverter::CheckIndexChild(File* /*output*/, uint32_t element) {
  // False keeps the element's tag out of the text. Entries and keys are not in this list because
  // HandleIndexEntry and CheckIndexKey answer for them.
  return !NameIsOneOf(NodeAt(element).text,
                      {u"idx:orth", u"tei-ms:orth", u"idx:gramgrp", u"tei-ms:gramgrp", u"idx:short",
                       u"tei-ms:short", u"idx:subentry", u"idx:string", u"idx:ext-subentry",
                       u"idx:infl", u"idx:iform", u"idx:link", u"idx:uint", u"idx:int"});
}

bool HtmlConverter::CheckIndexKey(File* /*output*/, uint32_t element) {
  return !NameIsOneOf(NodeAt(element).text, {u"idx:key", u"tei-ms:key"});
}

// The counterpart of RunIndexStartActions: it completes the record of a short part, or finishes
// the entry itself. A short part must have its end before the entry's end tag arrives, as its
// range is stored there.
void HtmlConverter::RunIndexEndTagActions(File* output, uint32_t element) {
  if (!context->indexSet) return;
  const uint32_t end = context->TextPosition();
  if (IsShortName(NodeAt(element).text)) {
    if (IndexNodeRecord* record = shortRecords.Find(element)) {
      record->end = static_cast<int32_t>(end);
    }
    return;
  }
  if (IsEntryName(NodeAt(element).text)) EndIndexEntry(output, element);
}

// Stores what could not be known before the entry's text was written: the ranges of its short
// parts and, for a scriptable entry, its length.
void HtmlConverter::EndIndexEntry(File* output, uint32_t element) {
  const uint32_t end = context->TextPosition();
  IndexSet* set = context->indexSet.get();
  StoreShortParts(output, end);
  // A scriptable entry keeps the length of its text and a position entry.
  if (IndexNodeRecord* record = scriptableRecords.Find(element)) {
    record->end = static_cast<int32_t>(end);
    // For a start of 1000 and an end of 1250 the tag gets 250, and the position entry covers 250
    // from 1000. An entry without text still gets its tag, with 0, but no position entry.
    const uint32_t length = end - static_cast<uint32_t>(record->start);
    IndexTable* table = set->Table(static_cast<uint32_t>(record->table));
    if (table != nullptr) table->SetEntryTagValue(&length, record->entry, kTagTextLength);
    if (length != 0) {
      IndexPosition entry_position;
      entry_position.textStart = static_cast<uint32_t>(record->start);
      entry_position.length = length;
      entry_position.indexNumber = record->table;
      entry_position.entryNumber = record->entry;
      if (set->positions.Append(entry_position) < 0) Reporter::ReportError(kErrorIndex, this);
    }
  }
  // Waits for the outermost entry, because the end of a nested one must not remove the records of
  // the entries around it.
  if (!IsInsideEntry(element)) {
    scriptableRecords.Reset();
    subentryRecords.Reset();
  }
}

// The parameter hides the member of the same name: here context is the state of the writer, not
// the build context used elsewhere in this class.
void HtmlConverter::RunIndexAfterEndActions(XmlWriteContext& context, uint32_t element) {
  // As after white space: the leading blanks of the text that follows the
  // entry are dropped.
  if (IsEntryName(NodeAt(element).text)) context.last_char = ' ';
}

void HtmlConverter::StoreShortParts(File* output, uint32_t end) {
  // The list counts one slot more than it has records, so a count of 1 means that there are no
  // short parts.
  if (shortRecords.records.Count() <= 1) return;
  // The length passed below is an unsigned difference and would wrap around if the end lay before
  // the entry's position.
  if (end > entryPosition) {
    // Mark-up and blanks between the parts or at the entry's ends do not
    // split them.
    XmlWriteContext writer(context, output, String(), nullptr, -1, 0);
    CoalesceTextRanges(writer, shortRecords.records, entryPosition, end - entryPosition);
  }
  IndexSet* set = context->indexSet.get();
  // Counted after the ranges have been coalesced, since that may change the records in the list.
  const uint32_t count = shortRecords.records.Count() - 1;
  // Widened before the subtraction, so an end before the entry's position gives a negative length
  // instead of a huge one.
  const int64_t entry_length = int64_t{end} - entryPosition;
  for (uint32_t i = 0; i < count; ++i) {
    const IndexNodeRecord& record = shortRecords.records.GetOrDefault(i);
    if (record.start < 0 || record.end < record.start) continue;
    const uint32_t values[2] = {static_cast<uint32_t>(record.start),
                                static_cast<uint32_t>(record.end - record.start)};
    // In an entry of 100, a lone part of 93 counts as the whole, since 93 + 8 is more than 100;
    // one of 92 gives exactly 100 and stays an ordinary part. Two parts never count as the whole,
    // however much they cover.
    const bool whole = count == 1 && values[1] + int64_t{kShortPartSlack} > entry_length;
    IndexTable* table = set->Table(static_cast<uint32_t>(record.table));
    if (table == nullptr ||
        table->SetEntryTagValue(values, record.entry, whole ? kTagWholeShortPart : kTagShortPart)) {
      Reporter::ReportError(kErrorIndex, context);
    }
  }
  // Emptying the list keeps a later end tag, such as that of an enclosing entry, from storing the
  // same parts again.
  shortRecords.Reset();
}

// Completes the references that HandleExternalSubentry recorded for this element; those that are
// not scriptable have no record and pass through unchanged.
void HtmlConverter::EndExternalSubentry(XmlWriteContext& /*context*/, uint32_t element) {
  IndexSet* set = context->indexSet.get();
  if (set == nullptr) return;
  for (uint32_t i = 0; i + 1 < externalSubentryRecords.Count();) {
    const ExternalSubentryRecord record = externalSubentryRecords.GetOrDefault(i);
    if (record.node != element) {
      ++i;
      continue;
    }
    // The record's name and id numbers pick out the reference; what is handed over is the text
    // position at the end, not a difference worked out here.
    set->entryIds.SetRefLength(record.nameKey, record.idIndex,
                               static_cast<int32_t>(context->TextPosition()));
    // i is not advanced after a removal, because another record may now stand in that slot.
    externalSubentryRecords.RemoveAt(i);
  }
}
