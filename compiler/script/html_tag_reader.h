// HtmlTagReader: the script engine's own pull reader of HTML. It walks the
// text of a script source and reports tags, text, white space, raw script
// text and CDATA sections one event at a time, with the tag nesting repaired
// by a fixed content model (html_name_table.h gives each element its group).
// The document-information scan of a memory script source drives it.
//
// Events of Next:
//   0 end of the text (also after a read or memory failure)
//   1 a piece of raw text after a SCRIPT start tag, up to the next "</"
//     (left out); each "</" ends a piece, and when the name after it is not
//     SCRIPT that name is dropped and raw reading goes on after it. Empty
//     pieces are not reported.
//   2 a tag: CurrentTag and the attribute lookups describe it
//   3 a white-space run (Text)
//   4 nothing to report: a rejected tag, or text held back to be joined
//     with what follows; call again
//   5 text: a word or character reference, decoded (Text, TextClass)
//   6 a CDATA section's text without its "]]>", when ReportCdata is set;
//     otherwise sections are skipped. Comments are always skipped.
//
// Tags. A tag whose name is no element of the name table is dropped without
// an event (so is a tag whose name starts with a digit, and every "<!" and
// "<?" declaration). Attribute names are looked up in the same table; an
// unknown one is skipped with its value, and end tags carry no attributes.
// A value-less attribute (<input checked>) counts with an empty value. When
// a tag is cut short (a quoted value that reaches '>'), the tag ends at that
// '>' and keeps the attributes read so far.
//
// Validation, before a tag is reported (the element stack holds the open
// elements; "allowed" is the content model of html_name_table.h's groups):
//   1. an end tag of an empty element, and any tag carrying TVX:IGNORE, is
//      rejected (event 4, tag number 0, no attributes);
//   2. an empty element is self-contained and accepted when its group is
//      allowed in the top element's (with no open element: when it is
//      head-level);
//   3. otherwise the stack is searched from the top for a match (the same
//      number; for a start tag of the block, cell, row-group and
//      definition-item groups the same group), passing only elements that
//      the arriving group may close implicitly;
//   4. a match of an end tag, or of a start tag whose end tag may be left
//      out, closes the elements above it (for such a start tag the match
//      too): they are reported as end tags first, with Position at the
//      start of the arriving tag;
//   5. an end tag without a match is rejected; any other start tag must be
//      allowed in the top element (with no open element: only the structure
//      and root groups); with NoNestedTables a TABLE inside a TABLE is
//      rejected, with InlineTablesOnly a TABLE without INLINE;
//   6. an accepted start tag is pushed unless it is self-contained (cells,
//      rows, row groups and tables always are); an accepted end tag pops.
// Text is never validated. Joining: a word or reference followed right away
// by '&' or a combining character (U+0300-U+036F, U+20D0-U+20FF,
// U+FE20-U+FE2F) is held back (event 4) and what follows is appended to it,
// at most 5 times in a row, unless its class is kTextClassJoinless.
//
// SaveState writes, all numbers 32-bit big-endian: the position, the stack
// depth, the number of pending end tags, the stack's name numbers, the
// pending ones (a byte each), zero bytes up to a multiple of 4 counted from
// the start of the record, and when end tags are pending the position they
// apply at. RestoreState reads that back and goes on at the position as the
// saved reader would, inside a SCRIPT element in raw mode. Text held back
// for joining is not saved, nor the raw mode of a SCRIPT start tag that was
// rejected.
//
// The source is not owned and must outlive the reader. Failures end the
// walk with event 0; nothing is reported. Not thread-safe.
#ifndef FOLIVANE_COMPILER_SCRIPT_HTML_TAG_READER_H_
#define FOLIVANE_COMPILER_SCRIPT_HTML_TAG_READER_H_

#include <cstdint>

#include "byte_stream.h"
#include "html_tag_source.h"
#include "html_text_decoding.h"
#include "script_source.h"
#include "script_text_reader.h"
#include "storage.h"
#include "text_slice.h"

enum HtmlEvent : int32_t {
  kHtmlEventEnd = 0,
  kHtmlEventRaw = 1,
  kHtmlEventTag = 2,
  kHtmlEventSpace = 3,
  kHtmlEventNothing = 4,
  kHtmlEventText = 5,
  kHtmlEventCdata = 6,
};

class HtmlTagReader : public HtmlTagSource {
 public:
  HtmlTagReader();
  ~HtmlTagReader() override;

  // The position just after the last token read, or, while implicitly
  // closed elements are reported, the start of the tag that closed them.
  int64_t Position() override;
  HtmlTag CurrentTag() const override { return tag_; }
  uint32_t AttributeCount() const override;
  const HtmlAttribute& AttributeEntry(uint32_t index) const override { return attributes_[index]; }

  // Reads `source` (not owned) from position 0 with an empty element stack.
  void SetSource(ScriptSource* source, int32_t context);
  ScriptSource* Source() const { return source_; }
  int32_t SourceContext() const { return context_; }
  // Starts reading at `position`: 0 starts a document with an empty stack;
  // any other position starts inside one, with HTML and BODY open, and with
  // `skip` first moves on to the first white space or '<', or past a '>'
  // met before them (so a walk never starts inside a word or a tag).
  void Reset(int64_t position, bool skip);
  // Goes on reading at `position`, keeping the element stack.
  void SetPosition(int64_t position);
  // Moves back to `position` when the reader is past it. Until the reader
  // passes its former position again, tags other than empty elements are
  // reported without validation and leave the stack alone.
  void SeekBack(int64_t position);
  // Gives back the source pages nothing refers to any more; the attributes
  // survive only while a tag is the last event.
  void ReleasePages();

  // The next event (see the header comment).
  int32_t Next();
  int32_t LastEvent() const { return lastEvent_; }
  const TextSlice& Text() const { return text_; }
  int32_t TextClass() const { return textClass_; }
  // For the current start tag that is not self-contained: reads on to its
  // end tag at the same depth, or to the end of the text.
  void SkipElement();

  bool SaveState(ByteStream& out);
  // False when fewer than 12 bytes remain or the record is damaged (the
  // reader is then unchanged).
  bool RestoreState(ByteStream& in);

  // The current token, one character reference, decoded into `text`
  // (appended to it with `append`): a ZWNJ reference produces nothing and
  // gives kTextClassJoinless; a reference that names nothing stays as
  // written. The class of the first unit produced, kTextClassEmpty when
  // nothing was.
  int32_t DecodeReferenceToken(TextSlice& text, bool append);
  // The current token as it stands into `text`, and the class of its first
  // unit (kTextClassPlain for no text); kTextClassEmpty out of memory.
  int32_t TokenTextClass(TextSlice& text, bool append);

  void SetReportCdata(bool on) { reportCdata_ = on; }
  void SetNoNestedTables(bool on) { noNestedTables_ = on; }
  void SetInlineTablesOnly(bool on) { inlineTablesOnly_ = on; }

  // The open elements, bottom first.
  uint32_t Depth() const { return stack_.Count(); }
  uint8_t ElementAt(uint32_t i) const { return stack_[i]; }

 private:
  int32_t Report(int32_t event);
  int32_t ReportPendingClose();
  int32_t ReportWaitingTag();
  void ClearAttributes();
  void ClearTagState();
  // Text and references: the joining rule, then event 4 or 5.
  int32_t TextEvent(int32_t textClass);
  void BeginTag(bool closing, int64_t start);
  void AttributeName();
  void AttributeValueToken();
  // The '>' of a tag; `cut` when the rest of the tag was skipped.
  int32_t EndTag(bool selfContained, bool cut);
  int32_t RawPiece(int32_t entry, int64_t before);
  // Steps 1-6 of the validation; the event to report.
  int32_t Validate();
  int32_t Reject();
  bool Allowed(uint8_t child) const;
  bool TableRefused() const;
  // Applies the current tag to the stack (push or pop).
  void Apply();
  // Forgets the tag and text being read and goes on at `position` in the
  // given lexer mode.
  void Restart(int64_t position, uint32_t mode);
  void ClearPending();
  // The current token without its last `tail` units into `out`.
  bool TokenTextWithout(uint32_t tail, TextSlice& out);
  bool Push(uint8_t number);
  void EnterRawAfter(const HtmlTag& tag);
  void TagName();
  void NoToken(uint32_t mode, int64_t before);
  int32_t Token(uint32_t mode, uint16_t type, int32_t entry, int64_t before);

  ScriptSource* source_ = nullptr;
  int32_t context_ = 0;
  ScriptTextReader reader_;

  Storage<uint8_t> stack_{4};
  // End tags of implicitly closed elements, reported from pendingRead_ on,
  // then the tag that closed them (waiting_).
  Storage<uint8_t> pending_{4};
  uint32_t pendingRead_ = 0;
  int64_t pendingPosition_ = 0;
  bool closingPending_ = false;
  bool waiting_ = false;
  HtmlTag waitingTag_;

  Storage<HtmlAttribute> attributes_{3};
  HtmlTag tag_;
  TextSlice text_;
  int32_t textClass_ = kTextClassPlain;
  int32_t lastEvent_ = kHtmlEventEnd;

  // The tag being read.
  bool declaration_ = false;  // "<!" or "<?": skipped whole
  bool rawEnd_ = false;       // the "</" came from raw text
  int64_t tagStart_ = 0;
  int32_t nameEntry_ = -1;  // the attribute whose value may follow; -2 an unknown name
  // Text held back for joining.
  bool joining_ = false;
  uint32_t joins_ = 0;

  bool noNestedTables_ = true;
  bool inlineTablesOnly_ = true;
  bool reportCdata_ = false;
  int64_t seekBackMark_ = -1;
  bool failed_ = false;  // out of memory: the walk has ended
};

#endif  // FOLIVANE_COMPILER_SCRIPT_HTML_TAG_READER_H_
