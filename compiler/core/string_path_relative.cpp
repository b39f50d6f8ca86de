// String: relative paths, resolving hrefs against a document, and
// extensions.

#include "core_string.h"
#include "path_services.h"
#include "reporter.h"
#include "string_path_text.h"

bool String::MakeRelativePath(const String& base, bool base_is_file) {
  if (!IsAbsolutePath(*this)) return true;

  // The base folder, ending with its separator.
  String folder(base);
  folder.mute = true;
  if (base_is_file) {
    folder.SelectDirectory(true);
    folder.CropToSelection();
  } else {
    folder.DropTrailingBackslash();
    uint32_t n = 0;
    int64_t last = PathText::LastSeparator(folder, 0, folder.length_, &n);
    if (last == PathText::kNone || static_cast<uint32_t>(last) + n != folder.length_)
      folder.AppendChar('/');
  }

  // The common prefix, character by character and case-sensitive; p and b
  // end as its byte length in each text.
  uint32_t p = 0, b = 0, common = 0;
  while (p < length_ && b < folder.length_) {
    uint32_t pn, bn;
    if (PathText::CharAt(*this, p, &pn) != PathText::CharAt(folder, b, &bn)) break;
    p += pn, b += bn, ++common;
  }
  // Shorter than the root "/": the base lies elsewhere (a relative base).
  if (common < 1) return last_error != 0;

  uint32_t steps = 0;
  for (uint32_t at = b, n; at < folder.length_; at += n)
    if (PathText::IsSeparator(PathText::CharAt(folder, at, &n))) ++steps;
  uint32_t n = 0;
  int64_t last = PathText::LastSeparator(*this, 0, p, &n);
  uint32_t tail = last == PathText::kNone ? 0 : static_cast<uint32_t>(last) + n;

  String result;
  result.SetEncoding(kind_, code_page_);
  result.mute = mute;
  for (uint32_t i = 0; i < steps; ++i) {
    result.AppendChar('.');
    result.AppendChar('.');
    result.AppendChar('/');
  }
  if (tail < length_) result.AppendRaw(code_page_, buffer_ + tail, length_ - tail);
  if (result.last_error != 0) {
    last_error = result.last_error;
    return true;
  }
  int32_t slot = file_slot_;
  bool wipe = wipe_on_release_;
  Reportable header = *this;
  *this = std::move(result);
  static_cast<Reportable&>(*this) = header;
  file_slot_ = slot;
  wipe_on_release_ = wipe;
  SelectAll();
  cursor_ = -1;
  return last_error != 0;
}

bool String::ResolveRelativePath(String* relative) {
  if (IsAbsolutePath(*relative) || relative->StartsWithWide(u"http:") ||
      relative->StartsWithWide(u"https:")) {
    return last_error != 0 || relative->last_error != 0;
  }
  if (relative->selection_length() == 0) {
    *relative = *this;
    return last_error != 0 || relative->last_error != 0;
  }
  String combined(*this);
  combined.mute = relative->mute;
  combined.CombinePath(*relative, true);
  combined.NormalizePath();
  *relative = std::move(combined);
  return last_error != 0 || relative->last_error != 0;
}

void String::OverwriteExtension(const String& extension) {
  // Overwriting the old extension in place would pad a shorter one
  // with spaces and cut a longer one; the name is rebuilt instead so that
  // "index.htm" with "x" is "index.x" and with "xhtml" is "index.xhtml".
  uint32_t name = PathText::FileNameStart(*this);
  int64_t dot = PathText::LastChar(*this, '.', name, length_);
  if (dot == PathText::kNone) {
    // No extension to replace: adding one keeps the new name apart from the
    // old (a converter writing "x" with extension "ogg" must not write "x").
    if (length_ > 0) AppendChar('.');
  } else {
    uint32_t n = 0;
    PathText::CharAt(*this, static_cast<uint32_t>(dot), &n);
    PathText::Truncate(this, static_cast<uint32_t>(dot) + n);
  }
  Append(extension);
  SelectAll();
  cursor_ = -1;
}
