// String: the text type of the compiler. Every file name, tag and attribute
// name, metadata field and piece of book text passes through it.
//
// A String is a byte buffer labelled with an encoding kind and a Windows code
// page (code_page.h): kind 1 single-byte, kind 2 UTF-16 (code page 65002),
// kind 3 multi-byte (double-byte code pages and UTF-8, 65001), kind 0 none.
// It carries
//   - a selection, the byte range [selection_start, selection_end) that most
//     operations read or write ("whole" means [0, length));
//   - a cursor for walking character by character: the byte offset of the
//     current character, -1 before the first, with the byte length of the
//     character there (0 = not yet known);
//   - its Reportable header: failures are reported on the String itself
//     through Reporter (codes below) and nothing is thrown. Callers test
//     last_error; the walkers record warning 2 (end of text) without printing.
//
// Offsets are bytes in every encoding (even in UTF-16 text). Characters are
// bytes in kind 1, 16-bit units in kind 2 (surrogates unpaired) and decoded
// characters in kind 3 (a double-byte character reads as lead * 256 + trail,
// a UTF-8 sequence as its code point). Case-insensitive operations fold ASCII
// A-Z only.
//
// Ownership: the String owns its buffer and every copy is deep; a copy (copy
// construction, Assign) carries only the source's selection, which is how a
// sub-text is cut out. Whenever a buffer exists capacity >= length + 2, so a
// two-byte terminator always fits; the text is not kept terminated. An empty
// String adopts the encoding of the first text appended to it. With the wipe
// flag set, every buffer the String releases is zeroed over its capacity
// first; the flag travels with the text into copies and appended texts.
//
// Not thread-safe. Codes: error 3 allocation failed (the text stays as it
// was; an assignment leaves the String empty), 4 null data, 5 operation on a
// String without encoding, 6 encoding not supported, 8 character access at
// offset -1, 10 conversion to UTF-16 failed, 11 encodings do not match;
// warning 2 end of text, warning 3 inexact conversion.
#ifndef COMPILER_CORE_CORE_STRING_H_
#define COMPILER_CORE_CORE_STRING_H_

#include <cstdint>
#include <string>

#include "code_page.h"
#include "reportable.h"

template <typename T>
class Stack;
class FileFilter;
class TextSlice;

class String : public Reportable {
 public:
  // Empty: kind 0, code page -1, no buffer.
  String() = default;
  // CopyConstruct: a copy of the other's selection (see Assign).
  String(const String& other);
  String& operator=(const String& other);
  // Moves take the whole text with selection and cursor as they are; the
  // source is left empty (kind 0, no buffer).
  String(String&& other) noexcept;
  String& operator=(String&& other) noexcept;
  // InitFromWide.
  explicit String(const char16_t* text);
  // n bytes labelled with the code page (AssignBytesWithCodePage).
  String(const void* bytes, uint32_t n, int32_t code_page);
  ~String();

  // ---- Construction, assignment and conversion ----

  // UTF-16 String holding a copy of the zero-terminated text; null gives an
  // empty UTF-16 String without buffer. Error 3 on allocation failure.
  void InitFromWide(const char16_t* text);
  // Copy of the zero-terminated bytes labelled with the code page. 65002 is
  // not a byte code page: error 5, nothing stored.
  void InitFromMultiByte(const char* text, int32_t code_page);
  // Clears the header (mute flag and codes), then Assign.
  void CopyConstruct(const String& source);
  // Releases this text, then takes the source's encoding, file slot and wipe
  // flag and the bytes of its selection; the selection becomes whole, the
  // cursor -1, last error and warning 0. An empty source selection gives an
  // empty String without buffer (keeping the source's encoding). Assigning a
  // String to itself does nothing.
  void Assign(const String& source);
  // Replaces the text by n raw bytes: kind 0, code page -1, wipe flag clear.
  // Null data with n > 0: error 4 and nothing changes.
  bool AssignBytes(uint32_t n, const void* data);
  bool AssignBytesWithCodePage(uint32_t n, const void* data, int32_t code_page);
  // Relabels without converting (kind from the code page; 65002 gives 2).
  void SetCodePage(int32_t code_page);
  // Makes this String's encoding match the other's. Exact for ASCII text,
  // which is all its callers give it: UTF-16 <-> byte goes through the ANSI
  // code page, everything else is relabelled.
  void AdoptEncodingOf(const String& other);
  // Converts the whole text through UTF-16. On failure the old text stays and
  // false is returned; a String that still holds an error code from before
  // cannot be converted (clear last_error first). Warning 3 (argument: the
  // file slot) when a character had no exact form; the conversion stands.
  // The selection becomes whole and the cursor -1.
  bool ConvertTo(int32_t kind, int32_t code_page);
  bool ConvertToCodePage(int32_t code_page);
  bool ConvertToUtf16();
  // Releases the buffer; kind and code page are kept.
  void Clear();
  // Length 0 keeping buffer and encoding; file slot -1.
  void MakeEmpty();
  // Grow when capacity < n + 2 bytes (ReserveChars: n characters, doubled for
  // UTF-16). False (error 3) when the buffer cannot grow. For a final size
  // that is known; appends grow by ReserveToAppend.
  bool ReserveBytes(uint32_t n);
  bool ReserveChars(uint32_t n);
  // As ReserveBytes, for a text built piece by piece: when it must grow, the
  // capacity grows by half at least, so that n bytes appended in any pieces
  // are copied O(n) times in all (growing to the exact size would copy the
  // whole text once per piece).
  bool ReserveToAppend(uint32_t n);
  // New buffer of n + 22 bytes holding the text. Error 3 (old buffer kept).
  bool Grow(uint32_t n);
  // Terminate the text in place (two zero bytes / one zero byte) and return
  // the buffer; null when there is none (OrEmpty: a static empty text).
  char16_t* AsWideCString();
  const char16_t* AsWideCStringOrEmpty();
  char* AsByteCString();
  // Lower-cases A-Z in place (trail bytes of double-byte characters are left
  // alone) and returns the buffer (null when there is none).
  char* MakeLower();

  // ---- Characters and walking ----
  // The end of the text is result 0 with last_warning 2.

  // Character at the byte offset. For kind 3, *char_length (1 + trail bytes)
  // is computed when 0 on entry and is used and stored; for kinds 1 and 2 it
  // is set to 1 and 2. Offset at or past the end, or -1 on an empty text:
  // warning 2, 0. Offset -1 on a non-empty text: error 8, 0. Kind 0: error 5.
  uint32_t DecodeCharAt(int32_t offset, uint8_t* char_length);
  uint32_t CharAtCursor() { return DecodeCharAt(cursor_, &cursor_char_length_); }
  // Moves *cursor to the next character of `source` (from -1 to 0) and
  // returns it; codes go to `codes`. At the end: warning 2, cursor parked at
  // the length, 0. On an empty text a cursor of -1 becomes 0 with character
  // length 0. Counts a returned line feed into *line_counter when given.
  // Kind 0: error 5, 0.
  static uint32_t AdvanceCursor(Reportable* codes, uint8_t* char_length, int32_t* cursor,
                                const String& source, int32_t* line_counter = nullptr);
  // AdvanceCursor on this String's own cursor (the second is meant for kind 3).
  uint32_t NextChar(int32_t* line_counter = nullptr) {
    return AdvanceCursor(this, &cursor_char_length_, &cursor_, *this, line_counter);
  }
  uint32_t NextMultiByteChar() { return NextChar(); }
  // A set of characters for WalkWhileIn: ASCII characters by membership, and
  // every character from 128 up as one.
  class CharSet {
   public:
    constexpr CharSet(const char* ascii, bool non_ascii) : non_ascii_(non_ascii) {
      for (; *ascii != 0; ++ascii) {
        const auto c = static_cast<uint8_t>(*ascii);
        bits_[c >> 6] |= uint64_t{1} << (c & 63);
      }
    }
    // Every character but the listed ASCII ones.
    static constexpr CharSet AllBut(const char* ascii) {
      CharSet set(ascii, false);
      set.bits_[0] = ~set.bits_[0];
      set.bits_[1] = ~set.bits_[1];
      set.non_ascii_ = true;
      if (ascii[0] != 0 && ascii[1] == 0) set.only_stop_ = static_cast<int16_t>(ascii[0]);
      return set;
    }
    constexpr bool Has(uint32_t c) const {
      return c < 128 ? ((bits_[c >> 6] >> (c & 63)) & 1) != 0 : non_ascii_;
    }
    // The one character outside a set made by AllBut of one character (the
    // parser's "to the next '<'" and the like), else -1.
    constexpr int only_stop() const { return only_stop_; }

   private:
    uint64_t bits_[2] = {0, 0};
    bool non_ascii_;
    int16_t only_stop_ = -1;
  };
  // From the character at the cursor (not -1), moves the cursor on exactly as
  // NextChar(line_counter) called again and again would, while the character
  // is in `set` and the cursor lies before `limit`; returns the character it
  // stopped on (the end of the text: 0, warning 2, cursor at the length).
  // One loop over the bytes instead of a call per character: the parser
  // walks every byte of a text run or attribute value this way.
  uint32_t WalkWhileIn(const CharSet& set, int32_t* line_counter = nullptr,
                       uint32_t limit = UINT32_MAX);
  // Moves the cursor on as NextChar(line_counter) calls would while it lies
  // before `offset` and the text goes on.
  void WalkToOffset(uint32_t offset, int32_t* line_counter = nullptr);
  // Characters read so far on this thread by DecodeCharAt, AdvanceCursor, the
  // walks and FindCharInRange: the measure of a parse's work that tests bound
  // per byte of input.
  static uint64_t CharsRead();
  // Bytes of text buffers allocated so far on this thread: String buffers,
  // files loaded and the work buffers of conversions. The measure of the
  // copies a text's processing makes, which tests bound per byte of input.
  static uint64_t BufferBytesAllocated();
  // Adds to BufferBytesAllocated: for the allocations of this library's
  // String code only.
  static void CountBufferBytes(uint64_t bytes);
  // Offset of the first character c in [start, end), the characters read
  // one after another from `start` as DecodeCharAt reads them; `end` when
  // there is none. Cursor and selection stay.
  uint32_t FindCharInRange(uint32_t c, uint32_t start, uint32_t end);
  // Trail bytes that follow the byte in this String's code page: 932, 936,
  // 949, 950, 51932 (0x8F takes two), 65001; 0 for -1; any other code page:
  // error 6 and 0 (such text walks byte by byte).
  int LeadByteTrailCount(uint8_t lead);
  // Bytes one character takes in this String (see AppendChar); kind 0:
  // error 5 and 1.
  int EncodedCharSize(uint32_t c);
  // Characters in the whole text / in the selection (kind 0: 0).
  uint32_t CharCount() const;
  uint32_t SelectionCharCount() const;
  // Number of equal leading characters of the two selections.
  uint32_t CommonPrefixLength(const String& other) const;
  bool IsCursorInSelection() const;
  // Cursor -1, character length 1, selection [0,0), last error and warning 0.
  void ResetCursor();

  // ---- Selection ----

  // Selects characters first .. end-1, clamped to the text; returns the
  // number of characters selected (kind 0: error 5, 0).
  uint32_t SelectCharRange(uint32_t first, uint32_t end);
  // Keeps only the selected bytes; the selection becomes whole. A cursor
  // before the selection becomes -1, inside it moves with the text, at or
  // after its end lands on the new length. An empty selection empties the
  // String (as MakeEmpty).
  void CropToSelection();
  // From the cursor (the first character when -1) skips tab, LF, CR and
  // space, then selects up to the end of the last non-blank character of the
  // text; an all-blank rest selects [0,0). Cursor kept, warning cleared.
  void TrimSelection();
  // True when the selection holds only tab, LF, CR and space (or nothing).
  bool IsBlank() const;
  // Copies the other's selected bytes over this selection without changing
  // the length; the rest of the selection becomes spaces. Different kind or
  // code page: error 5, nothing changes.
  void OverwriteSelection(const String& other);
  // Walks up to `count` characters (-1: all) from the cursor (the first
  // character when -1) and finds the last one equal to a or b. Found: the
  // selection becomes [0, separator), or [0, past it) with include_separator;
  // with take_after it then becomes the rest of the text after that range,
  // [separator, length) or [past it, length). Not found: the selection stays,
  // or with take_after becomes [selection end, length). So the file-name
  // part of a path is (u'/', u'\\', true, true). Cursor kept, warning cleared.
  void SelectByLastSeparator(uint32_t a, uint32_t b, bool take_after, bool include_separator,
                             int32_t count = -1);

  // Selection and cursor as fields; callers that tokenise set them directly.
  void SelectAll() { selection_start_ = 0, selection_end_ = length_; }
  // Clamped to the text.
  void SetSelection(uint32_t start, uint32_t end);
  void SetCursor(int32_t cursor, uint8_t char_length) {
    cursor_ = cursor, cursor_char_length_ = char_length;
  }
  void ClearCodes() { last_error = 0, last_warning = 0; }

  // ---- Appending and building ----
  // Each returns false when nothing was appended because of a failure.

  // Raw bytes in the code page. An empty String first adopts the code page.
  // Accepted when kind and code page equal this String's, or this String is
  // UTF-16 (code page -1 or 65002) and the bytes are 65002; else error 11.
  // A count of 0 does nothing.
  bool AppendRaw(int32_t code_page, const void* data, uint32_t count);
  // One character encoded for this String (kind 2 with 65002 writes a
  // surrogate pair above U+FFFF; UTF-8 up to six bytes; a double-byte code
  // page one byte below 256, else high byte then low). Kind 0: error 5 and
  // the low byte is appended.
  bool AppendChar(uint32_t c);
  // Zero-terminated UTF-16 text, as AppendRaw with 65002.
  bool AppendWide(const char16_t* text);
  // The other's selection in the other's code page (error 11 when the
  // encodings differ); takes over the other's wipe flag.
  bool AppendExact(const String& other);
  // As AppendExact, but a copy of the other's selection is first converted to
  // this String's code page when the code pages differ (its warning and
  // error codes land on this String). Only an empty String without a code
  // page (-1) takes the other's; an empty labelled one converts.
  bool Append(const String& other);
  // The value in the base (2-36) with digits 0-9, A-Z; no sign, no padding.
  bool AppendNumber(uint32_t value, uint32_t base = 10);
  // The same, left-padded with '0' to `width` characters.
  bool AppendPaddedNumber(uint32_t value, uint32_t base, uint32_t width);
  // n '0' characters.
  bool AppendZeros(uint32_t n);
  // This selection `count` times, in this String's code page.
  String Repeat(uint32_t count) const;
  // Rebuilds this String from the items with the separator between them,
  // each converted to the code page of the first; no items: empty, kind 0.
  void Join(const Stack<String>& items, const String& separator);

  // ---- Searching, comparing, splitting, replacing ----

  // Compares the two selections character by character (A-Z folded unless
  // case_sensitive): -1, 0 or 1 by the first difference, or the shorter is
  // smaller. With `prefix`, 0 when the other is a prefix of this selection
  // and non-zero (read it only as such) otherwise.
  int Compare(const String& other, bool prefix, bool case_sensitive) const;
  bool Equals(const String& other) const { return Compare(other, false, false) == 0; }
  // The selection's characters with A-Z folded, each ASCII one as its byte
  // and any other as 0xFF and its four bytes: two selections give the same
  // key exactly when Compare(other, false, false) is 0, so the key can stand
  // for a name in a hash table (a short ASCII name needs no allocation).
  std::string FoldedKey() const;
  // The values Compare reads from the selection (bytes of a single-byte
  // text, units of a UTF-16 one, characters of a multi-byte one), A-Z
  // folded: two keys compare as Compare(other, false, false) orders their
  // selections, so a sort can read each text once instead of at every
  // comparison.
  std::u32string CompareKey() const;
  // Compare (case-insensitive) against a zero-terminated UTF-16 literal,
  // without copying it.
  int CompareWithWide(const char16_t* literal, bool prefix) const;
  bool EqualsWide(const char16_t* literal) const { return CompareWithWide(literal, false) == 0; }
  bool StartsWithWide(const char16_t* literal) const { return CompareWithWide(literal, true) == 0; }
  // Searches the pattern's selection from the cursor's character (the first
  // when -1) to the end of the text. Found: the selection becomes the match,
  // true. Not found: the selection becomes empty at the cursor (0 when -1).
  // The cursor stays. Does nothing (false) when this String or the pattern
  // holds an error code.
  bool Find(const String& pattern, bool case_sensitive);
  // Non-overlapping matches inside this selection; an empty pattern has none.
  uint32_t CountMatches(const String& pattern, bool case_sensitive) const;
  // Empties *pieces (to room for 5), then appends the pieces of the text from
  // the selection start to the end, cut at every case-sensitive occurrence of
  // the separator's selection (n separators give n + 1 pieces, empty ones
  // included); returns the last piece.
  String& Split(const String& separator, Stack<String>* pieces) const;
  // Replaces, inside the selection, up to max_count (-1 = all) occurrences of
  // the pattern (case-insensitive, left to right) by the replacement's
  // selection; returns the number replaced. The selection becomes the
  // rewritten range; a cursor after the old selection moves by the change in
  // length, one inside it moves to its start. A replacement of another
  // encoding is left out (error 11).
  int32_t Replace(const String& pattern, const String& replacement, int32_t max_count = -1);

  // ---- Numbers ----

  // The selection read as digits in the base: c >= 'a' counts c - 'a' + 10,
  // c <= '@' counts c - '0', else c - 'A' + 10. Nothing is validated and the
  // value wraps modulo 2^32.
  uint32_t ParseUnsigned(uint32_t base) const;
  // Optional '+' or '-', then the same rule in base 10.
  int32_t ParseInt() const;

  // ---- Text scanner (string_scanner.cpp) ----
  // Each saves the cursor, skips white space (tab, LF, CR, space) from it,
  // leaves the token as the selection and puts the cursor back; the caller
  // moves the cursor. A token that ends the text clears warning 2 and the
  // last error (SelectName, SelectWord, SelectDigits).

  // Moves the cursor itself past white space; the one that keeps its move.
  void SkipWhitespace();
  // A name: starts with A-Z, a-z, '_' or (unless identifier_only) ':', goes on
  // with letters, digits, '_' and (unless identifier_only) '-', '.', ':'.
  // Empty at the scan position when none starts there.
  void SelectName(bool identifier_only);
  // A run of '0'-'9', possibly empty.
  void SelectDigits();
  // The next word: characters of a word class of the Windows-1252 character
  // table (others mapped into Windows-1252 first), with character references
  // (from '&' to ';') kept inside. Empty at the starting cursor when none.
  void SelectWord();
  // After an apostrophe or double quote: the text up to the same quote (a
  // backslash takes the next character into the text). No closing quote: an
  // empty selection at the end. No quote: the selection is unchanged.
  void SelectQuoted();
  // Quoted: up to the same quote or '>', whichever first (neither: empty at
  // the end). Unquoted: up to white space or '>'.
  void SelectAttributeValue();
  // With the opening character taken as read (nesting 1), scans for the close
  // character that balances it (open == 0: no nesting). Balanced: selects up
  // to it, excluded, and returns false. Otherwise (end of text, or with
  // stop_at_open an open character) selects up to the scan position and
  // returns true.
  bool SelectBalanced(uint32_t open, uint32_t close, bool stop_at_open);
  // As SelectBalanced, but quoted texts are stepped over whole, read as by
  // SelectQuoted (quote_mode 0) or SelectAttributeValue (quote_mode 1).
  bool SelectBalancedSkipQuotes(uint32_t open, uint32_t close, int quote_mode, bool stop_at_open);

  // ---- Paths, URL fragments and file loading (string_path.cpp,
  // string_safe_name.cpp, string_load.cpp) ----
  // The separator is '/'; '\\' is accepted as one wherever a path is read
  // (hrefs in source documents may use it) and NormalizePath turns it into
  // '/'. An absolute path starts with '/', which is its root. Selections
  // reset the cursor to -1.

  // Selects the whole text less one final separator (a lone "/" stays).
  void SelectWithoutTrailingBackslash();
  // Selects the root: "/" of an absolute path; for a relative path its first
  // component with the separator after it, or the whole text without one.
  void SelectToFirstBackslash();
  // Removes one final separator unless it is the whole text; selection whole.
  void DropTrailingBackslash();
  // Selects the extension of the file-name part (after the last separator):
  // the text after its last '.', or from the '.' with `with_dot`; no '.':
  // an empty selection at the end.
  void SelectExtension(bool with_dot);
  // Selects [0, last separator), or up to and including it with
  // `with_separator`; a text without separator: an empty selection at 0.
  void SelectDirectory(bool with_separator);
  // Selects the file-name part (the whole text with `whole_text`) without
  // its extension (from the last '.' of the file-name part on), or with it
  // when `keep_extension` is set.
  void SelectBaseName(bool whole_text, bool keep_extension);
  // A '#' met before any '?': *out = the text after it, true. Otherwise *out
  // is emptied and the result is false. Selection and cursor are kept.
  bool GetUrlFragment(String* out) const;
  // Cuts the text at its first '#' ('?' does not stop the search) and returns
  // true; selection and cursor are clamped. No '#': false, nothing changes.
  bool RemoveUrlFragment();
  // Makes this String a file-system-safe name built from the source's
  // selection: letters and digits of Windows-1252 (accents stripped), '_',
  // '.' and '-' are kept, a space becomes '_' (dropped at the start),
  // everything else is dropped. When anything changed, '_' (unless the name
  // is empty) and the CRC-32 of the source text in UTF-16 as 8 upper-case
  // hex digits follow, so different sources keep different names; a name of
  // dots only (".", "..") counts as changed too. Returns true when changed.
  bool MakeSafeFileName(const String& source);
  // Rewrites this absolute path relative to the base folder (the base file's
  // folder with `base_is_file`) with "../" steps. False when the path was
  // rewritten or lies under no common root (then it is left as it was); true
  // when the path is not absolute (left as it was) or an error was recorded.
  bool MakeRelativePath(const String& base, bool base_is_file);
  // This base folder (the base file's folder with `base_is_file`) followed by
  // the relative path's selection, leading "../" steps taking folders off the
  // base (never the root "/") and leading "./" steps dropped. Error 11 when
  // the encodings differ. Selection whole; returns false.
  bool CombinePath(const String& relative, bool base_is_file);
  // Turns '\\' into '/' in the selection, then drops empty and "."
  // components of the text and resolves ".." against the component before it
  // (at the root of an absolute path it is dropped; a relative path keeps
  // the ".." it cannot resolve). Selection whole.
  void NormalizePath();
  // With this String a base file path: an absolute *relative, or one starting
  // with "http:" or "https:" (any case), stays; an empty one becomes a copy
  // of the base; any other becomes CombinePath of the base's folder and it,
  // normalised. True when an error was recorded on either String.
  bool ResolveRelativePath(String* relative);
  // Replaces the extension of the file-name part by the given one (without
  // its dot), whatever its length; a name without extension gets '.' and the
  // extension. Selection whole.
  void OverwriteExtension(const String& extension);
  // Reads the whole file named by this String into *target (see
  // string_load.cpp for the byte-order marks); bytes pass through the filter
  // when one is given. The file name is registered as the target's file
  // slot. Error 7 on the target when the file cannot be opened or read in
  // full (or a UTF-16 file has an odd length), error 3 when no buffer can be
  // had. True when the target holds the whole file.
  bool LoadFromFile(String* target, FileFilter* filter = nullptr) const;
  // Replaces the slice's text by this String's text in UTF-16 (text_slice.h).
  // An empty String releases the slice and gives true. On a failed
  // conversion the slice stays as it was and the result is false; otherwise
  // the result is whether the slice now holds text.
  bool CopyToTextSlice(TextSlice& slice) const;
  friend class PathText;

  // ---- Fields ----

  int32_t kind() const { return kind_; }
  int32_t code_page() const { return code_page_; }
  bool IsUtf16() const { return kind_ == kEncodingUtf16; }
  // Relabel kind and code page exactly as given (no table, no conversion).
  void SetEncoding(int32_t kind, int32_t code_page) { kind_ = kind, code_page_ = code_page; }
  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  const uint8_t* data() const { return buffer_; }
  uint8_t* data() { return buffer_; }
  uint32_t selection_start() const { return selection_start_; }
  uint32_t selection_end() const { return selection_end_; }
  uint32_t selection_length() const { return selection_end_ - selection_start_; }
  const uint8_t* selection_data() const { return buffer_ ? buffer_ + selection_start_ : nullptr; }
  int32_t cursor() const { return cursor_; }
  uint8_t cursor_char_length() const { return cursor_char_length_; }
  int32_t file_slot() const { return file_slot_; }
  void set_file_slot(int32_t slot) { file_slot_ = slot; }
  bool wipe_on_release() const { return wipe_on_release_; }
  void set_wipe_on_release(bool on) { wipe_on_release_ = on; }

 protected:
  // Bytes of the character at the offset (at least 1, never past the end).
  uint32_t CharSizeAt(uint32_t offset) const;
  // Character of `size` bytes at the offset, decoded without reporting.
  uint32_t PeekChar(uint32_t offset, uint32_t size) const;
  // Byte offset past `count` characters from `offset` (stops at the end).
  uint32_t SkipChars(uint32_t offset, uint32_t count) const;
  // Case-folded comparison of a pattern String's selection at `offset`;
  // the end of the match in *match_end.
  bool MatchesAt(uint32_t offset, const String& pattern, bool case_sensitive, uint32_t limit,
                 uint32_t* match_end) const;
  // Takes a new buffer of n + 2 bytes holding a copy of the data (nothing
  // for n = 0) and selects it whole; error 3 when it cannot be had. The old
  // buffer must be released already.
  bool StoreCopy(const void* data, uint32_t n);
  // Releases the buffer (zeroed first when flagged); length and capacity 0.
  void ReleaseBuffer();
  // Moves every field of the other String here (this buffer already released).
  void TakeFrom(String& other);
  // The loop of WalkWhileIn and WalkToOffset: steps while pass(c, offset)
  // holds for the character c at the cursor's offset (string_walk.cpp).
  template <class Pass>
  uint32_t WalkOn(uint32_t c, Pass pass, int32_t* line_counter);

 private:
  // Fields in the order of the String record; the Reportable header comes
  // first (base class).
  int32_t kind_ = kEncodingNone;
  int32_t code_page_ = kCodePageNone;
  uint32_t selection_start_ = 0;
  uint32_t selection_end_ = 0;
  int32_t cursor_ = -1;
  int32_t file_slot_ = -1;  // message-argument slot of the file the text came from
  uint8_t cursor_char_length_ = 1;
  bool wipe_on_release_ = false;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  uint8_t* buffer_ = nullptr;
};

// Folds A-Z to a-z; every other character is itself.
inline uint32_t FoldAscii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

#endif  // COMPILER_CORE_CORE_STRING_H_
