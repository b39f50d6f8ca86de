// String: path selections, URL fragments and the path operations.

#include <cstring>

#include "core_string.h"
#include "path_services.h"
#include "reporter.h"
#include "string_path_text.h"

namespace {

constexpr int64_t kNone = PathText::kNone;

}  // namespace

void String::SelectWithoutTrailingBackslash() {
  selection_start_ = 0;
  selection_end_ = length_;
  uint32_t n = 0;
  int64_t last = PathText::LastSeparator(*this, 0, length_, &n);
  if (last != kNone && last > 0 && static_cast<uint32_t>(last) + n == length_)
    selection_end_ = static_cast<uint32_t>(last);
  cursor_ = -1;
}

void String::SelectToFirstBackslash() {
  selection_start_ = 0;
  selection_end_ = length_;
  cursor_ = -1;
  for (uint32_t at = 0, n; at < length_; at += n) {
    if (PathText::IsSeparator(PathText::CharAt(*this, at, &n))) {
      selection_end_ = at + n;  // "/" for an absolute path, "first/" otherwise
      return;
    }
  }
}

void String::DropTrailingBackslash() {
  SelectWithoutTrailingBackslash();
  length_ = selection_end_;
}

void String::SelectExtension(bool with_dot) {
  uint32_t name = PathText::FileNameStart(*this);
  int64_t dot = PathText::LastChar(*this, '.', name, length_);
  selection_end_ = length_;
  if (dot == kNone) {
    selection_start_ = length_;
  } else {
    uint32_t n = 0;
    PathText::CharAt(*this, static_cast<uint32_t>(dot), &n);
    selection_start_ = static_cast<uint32_t>(dot) + (with_dot ? 0 : n);
  }
  cursor_ = -1;
}

void String::SelectDirectory(bool with_separator) {
  uint32_t n = 0;
  int64_t last = PathText::LastSeparator(*this, 0, length_, &n);
  selection_start_ = 0;
  selection_end_ = last == kNone ? 0 : static_cast<uint32_t>(last) + (with_separator ? n : 0);
  cursor_ = -1;
}

void String::SelectBaseName(bool whole_text, bool keep_extension) {
  uint32_t name = PathText::FileNameStart(*this);
  selection_start_ = whole_text ? 0 : name;
  selection_end_ = length_;
  if (!keep_extension) {
    int64_t dot = PathText::LastChar(*this, '.', name, length_);
    if (dot != kNone) selection_end_ = static_cast<uint32_t>(dot);
  }
  cursor_ = -1;
}

bool String::GetUrlFragment(String* out) const {
  for (uint32_t at = 0, n; at < length_; at += n) {
    uint32_t c = PathText::CharAt(*this, at, &n);
    if (c == '?') break;
    if (c == '#') {
      out->AssignBytesWithCodePage(length_ - at - n, buffer_ + at + n, code_page_);
      out->SetEncoding(kind_, code_page_);
      return true;
    }
  }
  out->AssignBytesWithCodePage(0, nullptr, code_page_);
  out->SetEncoding(kind_, code_page_);
  return false;
}

bool String::RemoveUrlFragment() {
  for (uint32_t at = 0, n; at < length_; at += n) {
    if (PathText::CharAt(*this, at, &n) == '#') {
      PathText::Truncate(this, at);
      return true;
    }
  }
  return false;
}

namespace {

// Cuts a base path to its parent folder: the text before its last separator,
// keeping the root "/" of an absolute path; a relative path without
// separator becomes empty.
uint32_t ParentLength(const String& base) {
  uint32_t n = 0;
  int64_t last = PathText::LastSeparator(base, 0, base.length(), &n);
  if (last == kNone) return 0;
  return last == 0 ? n : static_cast<uint32_t>(last);
}

}  // namespace

bool String::CombinePath(const String& relative, bool base_is_file) {
  if (base_is_file)
    PathText::Truncate(this, ParentLength(*this));
  else
    DropTrailingBackslash();

  // Leading steps of the relative path: "../" (or ".." alone) takes the last
  // folder off the base, "./" is dropped. A name such as "..x" is no step.
  // A relative base that runs out of folders keeps the remaining "../" steps
  // in the result; the root "/" never goes.
  uint32_t at = relative.selection_start_, end = relative.selection_end_ > relative.length_
                                                     ? relative.length_
                                                     : relative.selection_end_;
  for (;;) {
    uint32_t past = 0, n = 0;
    if (PathText::MatchesAt(relative, at, end, "..", &past) &&
        (past == end || PathText::IsSeparator(PathText::CharAt(relative, past, &n)))) {
      if (length_ == 0) break;  // nothing left to climb: the step stays
      PathText::Truncate(this, ParentLength(*this));
      at = past + n;
    } else if (PathText::MatchesAt(relative, at, end, ".", &past) && past < end &&
               PathText::IsSeparator(PathText::CharAt(relative, past, &n))) {
      at = past + n;
    } else {
      break;
    }
  }

  if (length_ > 0) {
    uint32_t n = 0;
    int64_t last = PathText::LastSeparator(*this, 0, length_, &n);
    if (last == kNone || static_cast<uint32_t>(last) + n != length_) AppendChar('/');
  }
  if (at < end) AppendRaw(relative.code_page_, relative.buffer_ + at, end - at);
  wipe_on_release_ = wipe_on_release_ || relative.wipe_on_release_;
  SelectAll();
  cursor_ = -1;
  return false;
}

void String::NormalizePath() {
  // '\\' -> '/' in the selection; both have one unit in every encoding.
  uint32_t sel_end = selection_end_ > length_ ? length_ : selection_end_;
  for (uint32_t at = selection_start_, n; at < sel_end; at += n) {
    if (PathText::CharAt(*this, at, &n) == '\\') buffer_[at] = '/';
  }

  // The text is rebuilt in place: the result never outgrows what has been
  // read, so `write` stays at or behind `read`.
  const uint32_t separator_size = kind_ == kEncodingUtf16 ? 2 : 1;
  uint32_t root = 0, n = 0;
  if (length_ > 0 && PathText::CharAt(*this, 0, &n) == '/') root = n;
  uint32_t write = root, read = root;
  uint32_t climbable = 0;  // components in the result that ".." may remove
  while (read < length_) {
    uint32_t start = read, stop = read;
    while (stop < length_ && PathText::CharAt(*this, stop, &n) != '/') stop += n;
    uint32_t next = stop < length_ ? stop + n : stop;  // past the separator
    uint32_t dot_end = 0;
    bool dot = PathText::MatchesAt(*this, start, stop, ".", &dot_end) && dot_end == stop;
    bool dot_dot = PathText::MatchesAt(*this, start, stop, "..", &dot_end) && dot_end == stop;
    if (start == stop || dot) {
      // dropped
    } else if (dot_dot && climbable > 0) {
      // The component before ends with its separator; cut after the one
      // before that (or back to the root).
      uint32_t m = 0;
      int64_t last = PathText::LastSeparator(*this, root, write - separator_size, &m);
      write = last == kNone ? root : static_cast<uint32_t>(last) + m;
      --climbable;
    } else if (dot_dot && root > 0) {
      // above the root of an absolute path: nothing to climb
    } else {
      std::memmove(buffer_ + write, buffer_ + start, next - start);
      write += next - start;
      if (!dot_dot) ++climbable;
    }
    read = next;
  }
  length_ = write;
  SelectAll();
  cursor_ = -1;
}
