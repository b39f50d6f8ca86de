#include "iconv_codec.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Open descriptors by (code page, to-UTF-16 direction), kept for the life of
// the process.
class DescriptorCache {
 public:
  // Called with the lock held. kNoDescriptor when iconv lacks the code page.
  iconv_t Get(int32_t code_page, bool to_utf16) {
    auto key = std::make_pair(code_page, to_utf16);
    auto found = descriptors_.find(key);
    if (found != descriptors_.end()) return found->second;
    std::string name = IconvCodePageName(code_page);
    iconv_t cd =
        to_utf16 ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    descriptors_[key] = cd;
    return cd;
  }
  std::mutex lock;

 private:
  std::map<std::pair<int32_t, bool>, iconv_t> descriptors_;
};

// Never destroyed: a static destructor (a reporter writing a last message)
// may still convert text after this file's statics are gone.
DescriptorCache& Cache() {
  static DescriptorCache* cache = new DescriptorCache;
  return *cache;
}

// Runs iconv over the input and appends everything written to *out. On an
// invalid or incomplete input sequence `on_bad_input` appends a replacement
// and returns how many input bytes to skip (0 = stop). False on any other
// iconv failure.
template <typename Out, typename OnBadInput>
bool RunIconv(iconv_t cd, const char* in, size_t in_left, Out* out, OnBadInput on_bad_input) {
  alignas(4) char chunk[4096];
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  auto flush = [&](char* end) {
    out->append(reinterpret_cast<const typename Out::value_type*>(chunk),
                (end - chunk) / sizeof(typename Out::value_type));
  };
  char* in_ptr = const_cast<char*>(in);
  while (in_left > 0) {
    char* out_ptr = chunk;
    size_t out_left = sizeof chunk;
    size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    int error = errno;
    flush(out_ptr);
    if (result != static_cast<size_t>(-1)) break;
    if (error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) return false;
    size_t skip = on_bad_input(in_ptr, in_left, error == EINVAL);
    if (skip == 0 || skip > in_left) break;
    in_ptr += skip;
    in_left -= skip;
  }
  char* out_ptr = chunk;
  size_t out_left = sizeof chunk;
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);  // closing shift sequence, if any
  flush(out_ptr);
  return true;
}

}  // namespace

std::string IconvCodePageName(int32_t code_page) {
  if (code_page >= 28591 && code_page <= 28599)
    return "ISO-8859-" + std::to_string(code_page - 28590);
  switch (code_page) {
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 28603:
      return "ISO-8859-13";
    case 28605:
      return "ISO-8859-15";
    case 20932:
      return "EUC-JP";
    case 51932:
      return "EUC-JP-MS";
    case 51949:
      return "EUC-KR";
    case 50220:
      return "ISO-2022-JP";
    case 54936:
      return "GB18030";
    case 65000:
      return "UTF-7";
    case 1361:
      return "JOHAB";
    case 10000:
      return "MACINTOSH";
    case 20127:
      return "ASCII";
    default:
      // iconv writes the IBM code pages below 100 with three digits (CP037).
      if (code_page >= 0 && code_page < 100) {
        char name[8];
        std::snprintf(name, sizeof name, "CP%03d", static_cast<int>(code_page));
        return name;
      }
      return "CP" + std::to_string(code_page);
  }
}

bool IconvToUtf16(int32_t code_page, const uint8_t* src, size_t n, std::u16string* out) {
  try {
    out->clear();
    std::lock_guard<std::mutex> guard(Cache().lock);
    iconv_t cd = Cache().Get(code_page, true);
    if (cd == kNoDescriptor) return false;
    return RunIconv(cd, reinterpret_cast<const char*>(src), n, out,
                    [out](const char*, size_t left, bool incomplete) -> size_t {
                      out->push_back(u'\uFFFD');
                      return incomplete ? 0 : (left > 0 ? 1 : 0);
                    });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool IconvFromUtf16(int32_t code_page, const char16_t* src, size_t units, std::string* out,
                    bool* inexact) {
  try {
    out->clear();
    std::lock_guard<std::mutex> guard(Cache().lock);
    iconv_t cd = Cache().Get(code_page, false);
    if (cd == kNoDescriptor) return false;
    return RunIconv(cd, reinterpret_cast<const char*>(src), units * 2, out,
                    [out, inexact](const char* at, size_t left, bool incomplete) -> size_t {
                      out->push_back('?');
                      if (inexact) *inexact = true;
                      if (incomplete || left < 2) return 0;
                      // A pair that has no form is one character: one '?'.
                      char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(at[0]) |
                                                            static_cast<uint8_t>(at[1]) << 8);
                      if (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
                        char16_t next = static_cast<char16_t>(static_cast<uint8_t>(at[2]) |
                                                              static_cast<uint8_t>(at[3]) << 8);
                        if (next >= 0xDC00 && next <= 0xDFFF) return 4;
                      }
                      return 2;
                    });
  } catch (const std::bad_alloc&) {
    return false;
  }
}
