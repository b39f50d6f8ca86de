/*
 * Turns the HTML lexer's tokens into events: text, white space, raw script text, CDATA, and tags
 * checked against a stack of open elements. Next scans until Token yields an event; a tag's tokens
 * fill tag_ and attributes_ until its end, where EndTag has Validate reject it, report it, or
 * first report the elements it closes implicitly. Those closes wait in pending_ and the tag in
 * waitingTag_ for later Next calls. A failed allocation for the stack or the text sets failed_,
 * and Next then gives the end event until Reset.
 */
#include "html_tag_reader.h"

#include "byte_order.h"
#include "html_entity_table.h"
#include "html_lexer.h"
#include "html_name_table.h"

namespace {

// A set of groups is one uint32_t with a bit per group, so kGroupCount has to stay below 32.
constexpr uint32_t Bit(HtmlGroup g) { return 1u << g; }

constexpr uint32_t kAllGroups = (1u << kGroupCount) - 1;
constexpr uint32_t kAllButStructure = kAllGroups & ~(Bit(kGroupStructure) | Bit(kGroupRoot));
// What most elements may hold.
constexpr uint32_t kFlow = Bit(kGroupInline) | Bit(kGroupBlock) | Bit(kGroupHeadLevel) |
                           Bit(kGroupStructure) | Bit(kGroupTable) | Bit(kGroupDefinitionList) |
                           Bit(kGroupList) | Bit(kGroupForm) | Bit(kGroupControl) |
                           Bit(kGroupDivision) | Bit(kGroupRawContent);
// Compared with kFlow, a cell also takes definition items, list items and options without their
// enclosing element, but no structure elements.
constexpr uint32_t kCellContent = Bit(kGroupInline) | Bit(kGroupBlock) | Bit(kGroupHeadLevel) |
                                  Bit(kGroupTable) | Bit(kGroupDefinitionList) |
                                  Bit(kGroupDefinitionItem) | Bit(kGroupList) |
                                  Bit(kGroupListItem) | Bit(kGroupForm) | Bit(kGroupControl) |
                                  Bit(kGroupOption) | Bit(kGroupDivision) | Bit(kGroupRawContent);

// The groups an element of each group may hold. ORDER HTML_GROUPS.
constexpr uint32_t kChildren[kGroupCount] = {
    kFlow,                                         // inline
    kFlow,                                         // block
    Bit(kGroupHeadLevel) | Bit(kGroupRawContent),  // head-level
    kFlow,                                         // structure
    kCellContent,                                  // cell
    Bit(kGroupCell),                               // row
    Bit(kGroupRow),                                // row group
    Bit(kGroupRow) | Bit(kGroupRowGroup),          // table
    kFlow,                                         // root
    Bit(kGroupDefinitionItem),                     // definition list
    kFlow,                                         // definition item
    kFlow | Bit(kGroupListItem),                   // list
    kFlow,                                         // list item
    kFlow,                                         // form
    Bit(kGroupOption),                             // control
    Bit(kGroupOption),                             // option
    kFlow,                                         // division
    0,                                             // raw content
};

// The groups an arriving element may close implicitly on its way down the
// stack: as a plain start tag, and as an end tag or a start tag whose end
// tag may be left out.
constexpr uint32_t kCellCloses = Bit(kGroupInline) | Bit(kGroupBlock) | Bit(kGroupHeadLevel) |
                                 Bit(kGroupCell) | Bit(kGroupDefinitionList) |
                                 Bit(kGroupDefinitionItem) | Bit(kGroupList) | Bit(kGroupListItem) |
                                 Bit(kGroupForm) | Bit(kGroupControl) | Bit(kGroupOption) |
                                 Bit(kGroupDivision) | Bit(kGroupRawContent);
// None of the cell, row and row group sets holds kGroupTable, so the walk down the stack stops at
// an open table: a cell of a nested table cannot close a cell of the outer one.
constexpr uint32_t kRowCloses = kCellCloses | Bit(kGroupRow);
constexpr uint32_t kRowGroupCloses = kRowCloses | Bit(kGroupRowGroup);
constexpr uint32_t kBlockCloses = Bit(kGroupInline) | Bit(kGroupBlock) | Bit(kGroupHeadLevel) |
                                  Bit(kGroupDefinitionList) | Bit(kGroupDefinitionItem) |
                                  Bit(kGroupList) | Bit(kGroupListItem) | Bit(kGroupControl) |
                                  Bit(kGroupOption);
// A block stops at an open form or division; a list passes them, but like a block stops at an open
// cell or table.
constexpr uint32_t kListCloses =
    kBlockCloses | Bit(kGroupForm) | Bit(kGroupDivision) | Bit(kGroupRawContent);

constexpr uint32_t kClosesAsStart[kGroupCount] = {
    0, 0, 0, kAllButStructure, kCellCloses, kRowCloses, kRowGroupCloses, 0, 0, 0, kListCloses, 0, 0,
    0, 0, 0, kBlockCloses,     0,
};
// The list item row leaves out lists: with a list, an item and an inner list open, a new item
// stops at the inner list and does not close the outer item.
constexpr uint32_t kClosesAsEnd[kGroupCount] = {
    Bit(kGroupInline),     // inline
    kBlockCloses,          // block
    Bit(kGroupHeadLevel),  // head-level
    kAllButStructure,      // structure
    kCellCloses,           // cell
    kRowCloses,            // row
    kRowGroupCloses,       // row group
    kRowGroupCloses,       // table
    0,                     // root
    kListCloses,           // definition list
    kListCloses,           // definition item
    kListCloses,           // list
    Bit(kGroupInline) | Bit(kGroupBlock) | Bit(kGroupHeadLevel) | Bit(kGroupListItem),
    kAllButStructure,       // form
    Bit(kGroupOption),      // control
    Bit(kGroupOption),      // option
    kBlockCloses,           // division
    Bit(kGroupRawContent),  // raw content
};

// Start tags of these groups match an open element of the same group.
constexpr uint32_t kMatchByGroup =
    Bit(kGroupBlock) | Bit(kGroupCell) | Bit(kGroupRowGroup) | Bit(kGroupDefinitionItem);
// These are pushed even when written self-contained.
constexpr uint32_t kAlwaysPushed =
    Bit(kGroupCell) | Bit(kGroupRow) | Bit(kGroupRowGroup) | Bit(kGroupTable);

uint8_t GroupOf(uint32_t number) { return HtmlNameClass(number) & kHtmlGroupMask; }

// Covers three Unicode blocks of combining marks. A text should not end just before such a mark,
// since the mark belongs to the character before it.
bool IsCombining(char16_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

bool IsElement(uint8_t number) { return (HtmlNameClass(number) & kHtmlIsElement) != 0; }

// Bounds one text event to six tokens, the first and five joined to it.
constexpr uint32_t kMaxJoins = 5;

void WriteBigEndian(ByteStream& out, uint32_t value) {
  uint8_t bytes[4];
  StoreUInt32BigEndian(bytes, value);
  out.WriteBytes(bytes, 4);
}

}  // namespace

HtmlTagReader::HtmlTagReader() { reader_.SetLexer(&kHtmlLexerTables); }

HtmlTagReader::~HtmlTagReader() { ClearAttributes(); }

// While implicit closes are being reported, the lexer already stands past the tag that caused
// them. The tag's own start is given instead, so that resuming there reads the tag again.
int64_t HtmlTagReader::Position() {
  return closingPending_ ? pendingPosition_ : reader_.Position();
}

// During pending closes attributes_ already holds the waiting tag's attributes, which must not
// appear to belong to the closed elements.
uint32_t HtmlTagReader::AttributeCount() const { return closingPending_ ? 0 : attributes_.Count(); }

void HtmlTagReader::SetSource(ScriptSource* source, int32_t context) {
  source_ = source;
  context_ = context;
  ClearAttributes();
  text_.Release();
  reader_.SetSource(source, context);
  Reset(0, false);
}

// nameEntry_ is an index into attributes_, so it has to be reset together with them.
void HtmlTagReader::ClearAttributes() {
  for (uint32_t i = 0; i < attributes_.Count(); ++i) attributes_[i].value.Release();
  while (attributes_.Count() > 0) attributes_.RemoveLast();
  nameEntry_ = -1;
}

void HtmlTagReader::ClearPending() {
  while (pending_.Count() > 0) pending_.RemoveLast();
  pendingRead_ = 0;
  closingPending_ = false;
  waiting_ = false;
}

void HtmlTagReader::ClearTagState() {
  declaration_ = false;
  rawEnd_ = false;
  joining_ = false;
  joins_ = 0;
}

// Leaves stack_ alone: SetPosition and SeekBack go on with the same open elements, and only Reset
// empties the stack.
void HtmlTagReader::Restart(int64_t position, uint32_t mode) {
  ClearTagState();
  ClearPending();
  ClearAttributes();
  reader_.ClearPieces();
  reader_.SetPosition(position);
  reader_.SetMode(mode);
}

void HtmlTagReader::Reset(int64_t position, bool skip) {
  Restart(position, kHtmlModeText);
  text_.Release();
  tag_ = HtmlTag();
  lastEvent_ = kHtmlEventEnd;
  seekBackMark_ = -1;
  failed_ = false;
  while (stack_.Count() > 0) stack_.RemoveLast();
  // At the start of the text nothing is open. Elsewhere HTML and BODY are taken as open, because
  // Validate refuses nearly all elements on an empty stack.
  if (position == 0) return;
  Push(kHtmlHtml);
  Push(kHtmlBody);
  if (!skip) return;
  // Right after a '>' the text starts at the position itself.
  reader_.SetPosition(position - 1);
  bool afterTag = reader_.CurrentUnit() == u'>';
  reader_.SetPosition(position);
  if (afterTag) return;
  // The position may lie inside a tag. From "ass=x>Hi" one scan drops "ass=x>" and the text starts
  // at "Hi"; from "ass=x id=y>" it stops at the space. At white space or '<' there is no token and
  // so no mode switch, which is why the text mode is set by hand below.
  reader_.SetMode(kHtmlModeResync);
  int32_t entry = -1;
  uint16_t type = 0;
  if (reader_.ScanToken(&entry) == ScriptTextReader::kScanToken) reader_.AcceptInfo(entry, &type);
  reader_.ClearPieces();
  reader_.SetMode(kHtmlModeText);
}

void HtmlTagReader::SetPosition(int64_t position) {
  // With SCRIPT innermost the new position lies in raw text, where '<' does not open a tag.
  bool raw = stack_.Count() > 0 && stack_[stack_.Count() - 1] == kHtmlScript;
  Restart(position, raw ? kHtmlModeRaw : kHtmlModeText);
}

// Goes back without undoing the stack. seekBackMark_ keeps the furthest position reached, and
// until the reader is there again Validate reports non-empty elements without touching the stack,
// which already reflects them.
void HtmlTagReader::SeekBack(int64_t position) {
  int64_t now = Position();
  if (now <= position) return;
  if (now > seekBackMark_) seekBackMark_ = now;
  Restart(position, kHtmlModeText);
}

void HtmlTagReader::ReleasePages() {
  // After a tag event the attributes are still there for the caller to read; after other events
  // nothing refers to them.
  if (lastEvent_ != kHtmlEventTag) ClearAttributes();
  reader_.ReleaseUnusedPages();
}

// Next's results pass through here, because ReleasePages and SkipElement decide by the last event.
int32_t HtmlTagReader::Report(int32_t event) {
  lastEvent_ = event;
  return event;
}

bool HtmlTagReader::Push(uint8_t number) {
  if (stack_.Append(number) >= 0) return true;
  failed_ = true;
  return false;
}

int32_t HtmlTagReader::Next() {
  if (failed_) return Report(kHtmlEventEnd);
  if (closingPending_) {
    if (pendingRead_ < pending_.Count()) return ReportPendingClose();
    // ClearPending also resets waiting_, so it is copied first. After RestoreState it is false,
    // and the scan below reads the causing tag again from the text.
    bool waiting = waiting_;
    ClearPending();
    if (waiting) return ReportWaitingTag();
  }
  reader_.ReleaseUnusedPages();
  for (;;) {
    // AcceptInfo may switch the mode, so the mode the token was read in is kept: a quoted value
    // has already left the value mode when Token sees it. The position before the scan becomes the
    // tag's start.
    uint32_t mode = reader_.Mode();
    int64_t before = reader_.Position();
    int32_t entry = -1;
    int32_t scan = reader_.ScanToken(&entry);
    if (scan == ScriptTextReader::kScanEnd || scan == ScriptTextReader::kScanNoMemory) {
      failed_ = scan == ScriptTextReader::kScanNoMemory;
      // A text that was waiting for more to join is delivered first; the following call reports
      // the end.
      if (joining_) {
        joining_ = false;
        joins_ = 0;
        return Report(kHtmlEventText);
      }
      return Report(kHtmlEventEnd);
    }
    if (scan == ScriptTextReader::kScanNoToken) {
      NoToken(mode, before);
      if (failed_) return Report(kHtmlEventEnd);
      continue;
    }
    uint16_t type = 0;
    // A skipped token, such as a comment or white space inside a tag, gives no event, but its mode
    // switch has taken place.
    if (!reader_.AcceptInfo(entry, &type)) continue;
    int32_t event = Token(mode, type, entry, before);
    if (failed_) return Report(kHtmlEventEnd);
    if (event >= 0) return event;
  }
}

// Chooses the mode to go on in after the lexer refused the input, since without a token no switch
// happens by itself.
void HtmlTagReader::NoToken(uint32_t mode, int64_t before) {
  switch (mode) {
    case kHtmlModeTagName:
      if (rawEnd_) {
        // "</" in raw text without a name after it: still raw text.
        ClearTagState();
        reader_.SetMode(kHtmlModeRaw);
      } else {
        tag_.number = 0;  // no name: the tag is dropped
        reader_.SetMode(kHtmlModeSkipTag);
      }
      return;
    case kHtmlModeAttributes:
    case kHtmlModeValue:
      // The tag is cut at the next '>'.
      reader_.SetMode(kHtmlModeSkipTag);
      return;
    default:
      // Only the end of the text cuts these modes short; the next scan
      // finds it. Should a scan ever stand still, the walk ends.
      if (reader_.Position() == before) failed_ = true;
      return;
  }
}

// Returns the event to report, or -1 when the token only adds to the tag being read and scanning
// goes on.
int32_t HtmlTagReader::Token(uint32_t mode, uint16_t type, int32_t entry, int64_t before) {
  switch (type) {
    case kHtmlTokenWord:
      return TextEvent(TokenTextClass(text_, joining_));
    case kHtmlTokenReference:
      return TextEvent(DecodeReferenceToken(text_, joining_));
    case kHtmlTokenWhitespace:
      TokenTextClass(text_, false);
      return Report(kHtmlEventSpace);
    case kHtmlTokenStartTagOpen:
    case kHtmlTokenEndTagOpen:
      BeginTag(type == kHtmlTokenEndTagOpen, before);
      return -1;
    case kHtmlTokenProcessing:
    case kHtmlTokenDeclaration:
      BeginTag(false, before);
      // BeginTag clears this flag, so it is set afterwards. EndTag then swallows the '>' without
      // an event.
      declaration_ = true;
      return -1;
    case kHtmlTokenCdata:
      if (!reportCdata_) return -1;
      // The token includes its closing "]]>", three units that are not part of the section's text.
      if (!TokenTextWithout(3, text_)) failed_ = true;
      return Report(kHtmlEventCdata);
    case kHtmlTokenName:
      if (mode == kHtmlModeTagName) {
        TagName();
      } else {
        AttributeName();
      }
      return -1;
    case kHtmlTokenQuoted:
    case kHtmlTokenUnquoted:
      // Between attributes a stray value means nothing.
      if (mode == kHtmlModeValue) AttributeValueToken();
      return -1;
    case kHtmlTokenTagEnd:
      return EndTag(false, mode == kHtmlModeSkipTag);
    case kHtmlTokenSelfClose:
      return EndTag(true, false);
    case kHtmlTokenRaw:
      return RawPiece(entry, before);
    default:  // '=', "<![CDATA["
      return -1;
  }
}

// Joins neighbouring tokens into one text. For "a&amp;b" the word "a" is followed by '&', so it
// gives kHtmlEventNothing; the reference is appended and "a&" is reported, while "b" becomes a
// text of its own. The class is that of the first token, whatever joins it.
int32_t HtmlTagReader::TextEvent(int32_t textClass) {
  if (!joining_) textClass_ = textClass;
  joining_ = false;
  if (joins_ < kMaxJoins && textClass_ != kTextClassJoinless) {
    char16_t next = reader_.CurrentUnit();
    // A word token already runs through combining marks, so that test matters after a reference.
    if (next == u'&' || IsCombining(next)) {
      joining_ = true;
      ++joins_;
      return Report(kHtmlEventNothing);
    }
  }
  joins_ = 0;
  return Report(kHtmlEventText);
}

// The class comes from the first unit this token added, not from the start of a text it was
// appended to.
int32_t HtmlTagReader::TokenTextClass(TextSlice& text, bool append) {
  uint32_t before = append ? text.Length() : 0;
  if (!DecodeTokenText(reader_, text, false, false, append)) {
    failed_ = true;
    return kTextClassEmpty;
  }
  return text.Length() > before ? TextClassOf(text.Data()[before]) : kTextClassPlain;
}

// A reference that cannot be decoded stays in the text as written. For kReferenceEntity the value
// is an index into kHtmlEntities, otherwise a character to append.
int32_t HtmlTagReader::DecodeReferenceToken(TextSlice& text, bool append) {
  TextSlice joined;
  const char16_t* units = nullptr;
  uint32_t n = 0;
  // The token's units are joined into a slice of their own only when they are spread over several
  // pieces.
  if (reader_.PieceCount() == 1) {
    units = reader_.Piece(0).Data();
    n = reader_.Piece(0).Length();
  } else if (reader_.TokenText(joined)) {
    units = joined.Data();
    n = joined.Length();
  }
  uint32_t value = 0;
  ReferenceKind kind = kReferenceUnknown;
  if (n > 0 && units[0] == u'&') kind = DecodeEntityReference(units, n, &value);
  if (kind == kReferenceUnknown) return TokenTextClass(text, append);

  if (!append) text.Release();
  uint32_t before = text.Length();
  bool ok;
  if (kind == kReferenceEntity) {
    char16_t unit = kHtmlEntities[value].code_point;
    // The zero-width non-joiner only keeps its neighbours apart.
    if (unit == 0x200C) return kTextClassJoinless;
    ok = text.AppendUnits(1, &unit);
  } else {
    ok = AppendCharacter(value, text);
  }
  if (!ok) {
    failed_ = true;
    return kTextClassEmpty;
  }
  return text.Length() > before ? TextClassOf(text.Data()[before]) : kTextClassEmpty;
}

// Gives the token's text without its last `tail` units, which may be spread over pieces. With
// pieces of 5 and 1 units and a tail of 2, the second piece is used up, one unit is left to drop,
// and the text ends at unit 4 of the first. A token no longer than the tail gives an empty text.
bool HtmlTagReader::TokenTextWithout(uint32_t tail, TextSlice& out) {
  out.Release();
  uint32_t count = reader_.PieceCount();
  uint32_t last = count;
  uint32_t end = 0;
  // Walk back `tail` units over the pieces (none is empty).
  while (last > 0) {
    uint32_t length = reader_.Piece(last - 1).Length();
    if (length > tail) {
      end = length - tail;
      break;
    }
    tail -= length;
    --last;
  }
  if (last == 0) return true;
  if (last == 1) {
    TextSlice::GetSubSlice(reader_.Piece(0), out, 0, end);
    return true;
  }
  return reader_.TokenTextRange(0, 0, last - 1, end, out);
}

void HtmlTagReader::BeginTag(bool closing, int64_t start) {
  ClearAttributes();
  declaration_ = false;
  rawEnd_ = false;
  tag_ = HtmlTag();
  tag_.closing = closing;
  tagStart_ = start;
}

// Accepting the name has already switched to the attribute mode; the other outcomes override that
// here. Number 0 makes EndTag drop the tag without an event.
void HtmlTagReader::TagName() {
  uint8_t number = static_cast<uint8_t>(reader_.LookupToken(kHtmlNameTree));
  if (rawEnd_) {
    rawEnd_ = false;
    if (number == kHtmlScript) {
      tag_.number = number;
    } else {
      // "</name" inside a script is dropped; the raw text goes on.
      reader_.SetMode(kHtmlModeRaw);
    }
    return;
  }
  if (number != 0 && IsElement(number)) {
    tag_.number = number;
  } else {
    tag_.number = 0;
    reader_.SetMode(kHtmlModeSkipTag);
  }
}

void HtmlTagReader::AttributeName() {
  // A value-less attribute is complete once another name follows.
  if (nameEntry_ >= 0) attributes_[nameEntry_].complete = 1;
  // Stands for a name that is not recorded. Being negative, it makes AttributeValueToken ignore
  // the value that may follow.
  nameEntry_ = -2;
  // End tags and dropped tags keep no attributes.
  if (tag_.closing || tag_.number == 0) return;
  uint8_t number = static_cast<uint8_t>(reader_.LookupToken(kHtmlNameTree));
  if (number == 0) return;
  HtmlAttribute* attribute = attributes_.AppendNew();
  if (attribute == nullptr) return;
  attribute->number = number;
  attribute->complete = 0;
  attribute->value.Release();
  // When not negative, nameEntry_ is the index of the last attribute, which is why the places that
  // discard an unfinished attribute can use RemoveLast.
  nameEntry_ = static_cast<int32_t>(attributes_.Count() - 1);
}

// Completes the attribute named last; if its value cannot be decoded, the whole attribute goes, so
// none is left with half a value.
void HtmlTagReader::AttributeValueToken() {
  if (nameEntry_ >= 0) {
    HtmlAttribute& attribute = attributes_[nameEntry_];
    if (DecodeTokenText(reader_, attribute.value, true, true, false)) {
      attribute.complete = 1;
    } else {
      attribute.value.Release();
      attributes_.RemoveLast();
    }
  }
  nameEntry_ = -1;
}

// `cut` means the '>' was found in the skip-tag mode after a refused token. For <a href="x> the
// quoted value never closes, so HREF is removed while the tag itself is still judged.
int32_t HtmlTagReader::EndTag(bool selfContained, bool cut) {
  bool declaration = declaration_;
  declaration_ = false;
  if (declaration || tag_.number == 0) return -1;
  if (nameEntry_ >= 0) {
    HtmlAttribute& attribute = attributes_[nameEntry_];
    if (!cut) {
      attribute.complete = 1;  // value-less before '>' or "/>"
    } else if (attribute.complete == 0) {
      attribute.value.Release();  // its value was cut off
      attributes_.RemoveLast();
    }
    nameEntry_ = -1;
  }
  tag_.selfContained = selfContained;
  // Validate may replace tag_ with an implicit close or zero its number. The copy lets even a
  // rejected SCRIPT start tag switch to raw mode, so its content is not read as markup.
  HtmlTag read = tag_;
  int32_t event = Validate();
  EnterRawAfter(read);
  return event;
}

void HtmlTagReader::EnterRawAfter(const HtmlTag& tag) {
  if (tag.number == kHtmlScript && !tag.closing && !tag.selfContained) {
    reader_.SetMode(kHtmlModeRaw);
  }
}

// Splits raw text from the "</" that may end it. "var a;</script>" first gives an 8-unit token,
// reported as the 6 units "var a;"; the next scan yields just "</", which opens a possible end
// tag.
int32_t HtmlTagReader::RawPiece(int32_t entry, int64_t before) {
  uint32_t length = reader_.TokenLength();
  if (entry != kHtmlRawUpToEndTagEntry) {
    // The end of the text ended the piece.
    if (!TokenTextWithout(0, text_)) failed_ = true;
    return Report(kHtmlEventRaw);
  }
  if (length > 2) {
    if (!TokenTextWithout(2, text_)) failed_ = true;
    // The "</" is read again as a piece of its own, so the position after
    // this event lies before it (a saved state goes on from there).
    reader_.SetPosition(reader_.Position() - 2);
    reader_.SetMode(kHtmlModeRaw);
    return Report(kHtmlEventRaw);
  }
  BeginTag(true, before);
  // Tells TagName and NoToken that the name decides between ending the script and going on with
  // raw text.
  rawEnd_ = true;
  return -1;
}

// The stack must not be empty; Validate checks the depth before calling.
bool HtmlTagReader::Allowed(uint8_t child) const {
  uint8_t top = GroupOf(stack_[stack_.Count() - 1]);
  return (kChildren[top] & Bit(static_cast<HtmlGroup>(child))) != 0;
}

// Applies two settings: one refuses a table without the INLINE attribute, the other a table at any
// depth inside an open one.
bool HtmlTagReader::TableRefused() const {
  if (tag_.number != kHtmlTable) return false;
  if (inlineTablesOnly_ && !HasAttribute(kHtmlInline)) return true;
  if (!noNestedTables_) return false;
  for (uint32_t i = 0; i < stack_.Count(); ++i) {
    if (stack_[i] == kHtmlTable) return true;
  }
  return false;
}

// Leaves the stack as it was. The caller gets kHtmlEventNothing, so a refused tag still ends the
// Next call.
int32_t HtmlTagReader::Reject() {
  tag_.number = 0;
  ClearAttributes();
  return Report(kHtmlEventNothing);
}

int32_t HtmlTagReader::Validate() {
  uint16_t cls = HtmlNameClass(tag_.number);
  uint8_t group = cls & kHtmlGroupMask;
  bool empty = (cls & kHtmlEmpty) != 0;
  // From the mark on, tags are new again and are judged in full.
  if (seekBackMark_ >= 0 && tagStart_ >= seekBackMark_) seekBackMark_ = -1;
  // Read again after SeekBack: these tags were judged the first time.
  if (seekBackMark_ >= 0 && !empty) return Report(kHtmlEventTag);

  if ((tag_.closing && empty) || HasAttribute(kHtmlTvxIgnore)) return Reject();
  uint32_t depth = stack_.Count();
  if (empty) {
    // An empty element never enters the stack, and marked as self-contained it makes SkipElement
    // return at once.
    tag_.selfContained = true;
    bool accepted = depth > 0 ? Allowed(group) : group == kGroupHeadLevel;
    return accepted ? Report(kHtmlEventTag) : Reject();
  }

  bool optionalEnd = (cls & kHtmlOptionalEnd) != 0;
  uint32_t passable = tag_.closing || optionalEnd ? kClosesAsEnd[group] : kClosesAsStart[group];
  // Start tags of these groups match any open element of their group, so one kind of cell can end
  // another.
  bool byGroup = !tag_.closing && (kMatchByGroup & Bit(static_cast<HtmlGroup>(group))) != 0;
  int64_t match = -1;
  // Walks from the innermost element outwards. The match is tested before the passable set, so the
  // matching element itself need not be in it.
  for (uint32_t i = depth; i-- > 0;) {
    uint8_t open = GroupOf(stack_[i]);
    if (stack_[i] == tag_.number || (byGroup && open == group)) {
      match = i;
      break;
    }
    if ((passable & Bit(static_cast<HtmlGroup>(open))) == 0) break;
  }

  uint32_t keep;  // the elements that stay open
  if (tag_.closing) {
    if (match < 0) return Reject();
    // The match stays for Apply to pop. With five elements open and the match at index 3, four are
    // kept: the innermost is closed implicitly, the match by the tag itself.
    keep = static_cast<uint32_t>(match) + 1;
  } else if (match >= 0 && optionalEnd) {
    // The match is closed too: in the same example three are kept and two closed, and the new
    // element takes the match's place without asking Allowed.
    keep = static_cast<uint32_t>(match);
  } else {
    bool accepted = depth > 0 ? Allowed(group) && !TableRefused()
                              : group == kGroupStructure || group == kGroupRoot;
    if (!accepted) return Reject();
    keep = depth;
  }
  if (keep == depth) {
    Apply();
    return Report(kHtmlEventTag);
  }
  // The closed elements are reported first, then this tag (which changes
  // the stack when it is reported, so a state saved in between reads it
  // again and judges it the same way).
  ClearPending();
  while (stack_.Count() > keep) {
    // Elements leave the stack at once, innermost first, which is also the order in which they are
    // reported.
    if (pending_.Append(stack_[stack_.Count() - 1]) < 0) failed_ = true;
    stack_.RemoveLast();
  }
  pendingPosition_ = tagStart_;
  closingPending_ = true;
  waiting_ = true;
  waitingTag_ = tag_;
  return ReportPendingClose();
}

// For an end tag Validate has already removed everything above the match, so the top is the
// element to close.
void HtmlTagReader::Apply() {
  if (tag_.closing) {
    if (stack_.Count() > 0) stack_.RemoveLast();
    return;
  }
  uint8_t group = GroupOf(tag_.number);
  // A self-contained tag opens nothing, except in the table groups, where the element stays open
  // for what follows.
  if (!tag_.selfContained || (kAlwaysPushed & Bit(static_cast<HtmlGroup>(group))) != 0) {
    Push(tag_.number);
  }
}

int32_t HtmlTagReader::ReportPendingClose() {
  tag_ = HtmlTag();
  tag_.number = pending_[pendingRead_++];
  tag_.closing = true;
  return Report(kHtmlEventTag);
}

int32_t HtmlTagReader::ReportWaitingTag() {
  tag_ = waitingTag_;
  Apply();
  EnterRawAfter(tag_);
  return Report(kHtmlEventTag);
}

// Reads on to the end of the element just reported, counting nested elements of the same name: a
// second DIV raises the depth to 2 and needs its own close. Implicit closes arrive as tag events
// as well, so an element without a written end tag also ends the skip.
void HtmlTagReader::SkipElement() {
  if (lastEvent_ != kHtmlEventTag || tag_.closing || tag_.selfContained || tag_.number == 0) {
    return;
  }
  const uint8_t number = tag_.number;
  uint32_t depth = 1;
  while (depth > 0) {
    int32_t event = Next();
    if (event == kHtmlEventEnd) return;
    if (event != kHtmlEventTag || tag_.number != number) continue;
    if (tag_.closing) {
      --depth;
    } else if (!tag_.selfContained) {
      ++depth;
    }
  }
}

// Writes big-endian position, stack depth and pending count, then one byte per open element from
// the outermost in, one per unreported close, zero padding to a multiple of four, and the pending
// position if closes remain. A position beyond 32 bits fails before anything is written.
bool HtmlTagReader::SaveState(ByteStream& out) {
  const uint32_t start = out.Count();
  int64_t position = Position();
  if (position < 0 || position > UINT32_MAX) return false;
  uint32_t pending = closingPending_ ? pending_.Count() - pendingRead_ : 0;
  WriteBigEndian(out, static_cast<uint32_t>(position));
  WriteBigEndian(out, stack_.Count());
  WriteBigEndian(out, pending);
  for (uint32_t i = 0; i < stack_.Count(); ++i) out.WriteBytes(&stack_[i], 1);
  for (uint32_t i = pendingRead_; i < pendingRead_ + pending; ++i) out.WriteBytes(&pending_[i], 1);
  // Padding is measured from this state's start, not the stream's, and stops when a write fails.
  const uint8_t zero = 0;
  while ((out.Count() - start) % 4 != 0 && out.Ok()) out.WriteBytes(&zero, 1);
  if (pending > 0) WriteBigEndian(out, static_cast<uint32_t>(pendingPosition_));
  return out.Ok();
}

bool HtmlTagReader::RestoreState(ByteStream& in) {
  const uint32_t start = in.Cursor();
  if (in.Count() < start || in.Count() - start < 12) return false;
  uint8_t head[12];
  in.ReadRange(start, 12, head);
  const uint32_t position = LoadUInt32BigEndian(head);
  const uint32_t depth = LoadUInt32BigEndian(head + 4);
  const uint32_t pending = LoadUInt32BigEndian(head + 8);
  // The sum is made in 64 bits so that huge counts cannot wrap past the size check. Depth 3 with 2
  // pending gives 17 bytes, rounded to 20, plus 4 for the position: 24.
  uint64_t size = 12 + uint64_t{depth} + pending;
  size = (size + 3) / 4 * 4 + (pending > 0 ? 4 : 0);
  if (size > in.Count() - start) return false;
  // Every byte must name an element.
  for (uint32_t i = 0; i < depth + pending; ++i) {
    uint8_t number = 0;
    in.ReadRange(start + 12 + i, 1, &number);
    if (!IsElement(number)) return false;
  }

  // Checks are done by now, so a refused state leaves the reader unchanged. Reset opens HTML and
  // BODY for a position other than 0; the saved stack replaces them.
  Reset(position, false);
  while (stack_.Count() > 0) stack_.RemoveLast();
  in.Skip(12);
  for (uint32_t i = 0; i < depth; ++i) {
    uint8_t number = 0;
    in.ReadChecked(&number, 1);
    Push(number);
  }
  for (uint32_t i = 0; i < pending; ++i) {
    uint8_t number = 0;
    in.ReadChecked(&number, 1);
    if (pending_.Append(number) < 0) failed_ = true;
  }
  // Skips the padding: in the example above 24 - 17 - 4 leaves 3 bytes.
  in.Skip(static_cast<uint32_t>(start + size - in.Cursor() - (pending > 0 ? 4 : 0)));
  if (pending > 0) {
    uint32_t at = 0;
    in.ReadUInt32BE(at);
    pendingPosition_ = at;
    // waiting_ stays false: the waiting tag was not saved and is read again at this position once
    // the closes are reported.
    closingPending_ = true;
  } else if (depth > 0 && stack_[depth - 1] == kHtmlScript) {
    reader_.SetMode(kHtmlModeRaw);
  }
  return true;
}
