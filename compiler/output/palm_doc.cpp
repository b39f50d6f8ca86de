#include "palm_doc.h"

#include <cstring>
#include <new>

#include "byte_words.h"

namespace {

constexpr uint32_t kWindow = 2047;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 10;

// Output of the encoder: literals with the held-back space, escapes merged
// as they come (the same bytes as merging them in a second pass).
class TokenWriter {
 public:
  explicit TokenWriter(uint8_t* out) : out_(out) {}

  void Literal(uint8_t c) {
    if (pendingSpace_) {
      pendingSpace_ = false;
      if (c >= 0x40 && c <= 0x7F) {
        Put(c ^ 0x80);
        return;
      }
      Put(0x20);
    } else if (c == 0x20) {
      pendingSpace_ = true;
      return;
    }
    if ((c >= 0x01 && c <= 0x08) || c >= 0x80) {
      Escaped(c);
    } else {
      Put(c);
    }
  }

  void Copy(uint32_t distance, uint32_t length) {
    FlushSpace();
    uint32_t code = 8 * distance + length - kMinMatch;
    Put(static_cast<uint8_t>(0x80 + (code >> 8)));
    Put(static_cast<uint8_t>(code));
  }

  void FlushSpace() {
    if (!pendingSpace_) return;
    pendingSpace_ = false;
    Put(0x20);
  }

  uint32_t size() const { return size_; }

 private:
  void Put(uint8_t c) {
    out_[size_++] = c;
    escapeCount_ = -1;
  }
  void Escaped(uint8_t c) {
    if (escapeCount_ >= 0 && out_[escapeCount_] < 8) {
      ++out_[escapeCount_];
      out_[size_++] = c;
      return;
    }
    escapeCount_ = static_cast<int64_t>(size_);
    out_[size_++] = 1;
    out_[size_++] = c;
  }

  uint8_t* out_;
  uint32_t size_ = 0;
  bool pendingSpace_ = false;
  int64_t escapeCount_ = -1;  // count byte of the escape group just written
};

inline uint32_t Hash(const uint8_t* p) {
  uint32_t key = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  return (key * 2654435761u) >> 20;  // 12 bits
}

}  // namespace

bool PalmDocEncoder::Reserve(uint32_t length) {
  if (!head_) {
    head_.reset(new (std::nothrow) int32_t[1u << kHashBits]);
    tail_.reset(new (std::nothrow) int32_t[1u << kHashBits]);
    if (!head_ || !tail_) {
      head_.reset();
      return false;
    }
  }
  if (length > capacity_) {
    next_.reset(new (std::nothrow) int32_t[length]);
    capacity_ = next_ ? length : 0;
    if (!next_) return false;
  }
  return true;
}

uint32_t PalmDocEncoder::Compress(uint8_t* output, uint32_t length, const uint8_t* input) {
  if (length == 0 || length > INT32_MAX || !Reserve(length)) return 0;
  std::memset(head_.get(), 0xFF, sizeof(int32_t) << kHashBits);
  int32_t* head = head_.get();
  int32_t* tail = tail_.get();
  int32_t* next = next_.get();

  TokenWriter out(output);
  uint32_t inserted = 0;  // positions below this are in the chains
  // Chains hold every earlier position that has three bytes after it: puts
  // the positions below `to` (at most length - 4) in them.
  auto insertUpTo = [&](uint32_t to) {
    for (; inserted < to; ++inserted) {
      const uint8_t* q = input + inserted;
      uint32_t h = Hash(q);
      next[inserted] = -1;
      if (head[h] < 0) {
        head[h] = static_cast<int32_t>(inserted);
      } else {
        next[tail[h]] = static_cast<int32_t>(inserted);
      }
      tail[h] = static_cast<int32_t>(inserted);
      if (q[0] == q[1] && q[1] == q[2]) {
        // Inside a run of one byte every position has the same three bytes,
        // so the same chain, and goes at its end right behind the one
        // before: linked without hashing. The run is read no further than
        // input[to + 1].
        const uint32_t last = inserted + RunLength(q + 3, to - inserted - 1, q[0]);
        for (uint32_t k = inserted; k < last; ++k) next[k] = static_cast<int32_t>(k + 1);
        next[last] = -1;
        tail[h] = static_cast<int32_t>(last);
        inserted = last;
      }
    }
  };
  // The oldest position of the window of a position.
  auto windowStart = [](uint32_t at) { return at > kWindow ? at - kWindow : 0; };
  uint32_t p = 0;
  while (p < length) {
    // A match never reaches the last byte, so at most length - p - 1 bytes.
    const uint32_t room = length - p - 1;
    const uint32_t cap = room < kMaxMatch ? room : kMaxMatch;
    uint32_t best = 0;
    uint32_t bestFrom = 0;
    if (cap == kMaxMatch && p > 0 && input[windowStart(p)] == input[p] &&
        LoadWord(input + p) == kEveryByte * input[p] &&
        RunLength(input + windowStart(p), p - windowStart(p), input[p]) == p - windowStart(p)) {
      // A run of one byte fills the whole window and goes on ahead: the
      // search below would take the longest match from the window's oldest
      // position (the first of its chain), step after step, for as long as
      // the run holds a whole match ahead. Those steps are taken at once,
      // and the chains left as the search leaves them at the last one.
      const uint32_t ahead = RunLength(input + p, length - p, input[p]);
      const uint32_t roomy = (length - kMaxMatch - 1 - p) / kMaxMatch + 1;
      const uint32_t steps = ahead / kMaxMatch < roomy ? ahead / kMaxMatch : roomy;
      if (steps > 0) {
        const uint32_t last = p + (steps - 1) * kMaxMatch;
        for (uint32_t at = p; at <= last; at += kMaxMatch) {
          out.Copy(at - windowStart(at), kMaxMatch);
        }
        insertUpTo(last);
        head[Hash(input + last)] = static_cast<int32_t>(windowStart(last));
        p = last + kMaxMatch;
        continue;
      }
    }
    if (cap >= kMinMatch) {
      insertUpTo(p);
      const uint32_t h = Hash(input + p);
      const int32_t oldest = static_cast<int32_t>(windowStart(p));
      // Positions that fell out of the window never return to it.
      while (head[h] >= 0 && head[h] < oldest) head[h] = next[head[h]];
      // Oldest first: the first position reaching a length is the lowest.
      const uint8_t* b = input + p;
      // Where the text ahead is a run of one byte, at least as long as the
      // chain's prefix (so that the chain is that of the run) and shorter
      // than the longest match, then another byte: its length.
      uint32_t shortRun = 0;
      if (b[0] == b[1] && b[0] == b[2]) {
        const uint32_t r = kMinMatch + RunLength(b + kMinMatch, cap - kMinMatch, b[0]);
        if (r < cap) shortRun = r;
      }
      for (int32_t f = head[h]; f >= 0;) {
        const uint8_t* a = input + f;
        // Only a candidate that also holds the byte at `best` can reach
        // further: most of a long chain is passed over on that one byte.
        if (a[best] == b[best]) {
          const uint32_t k = CommonLength(a, b, cap);
          if (k > best) {
            best = k;
            bestFrom = static_cast<uint32_t>(f);
            if (k == cap) break;
          }
        }
        // In a longer run of that byte (indentation: the chain of three
        // spaces holds every space of it), each position matches the run
        // ahead and no more until the one whose run is as long: the chain
        // holds every position in between, so the walk goes there at once.
        if (shortRun != 0 && a[0] == b[0]) {
          const uint32_t most = length - static_cast<uint32_t>(f);
          const uint32_t r = 1 + RunLength(a + 1, most - 1, a[0]);
          if (r > shortRun) {
            const uint32_t to = static_cast<uint32_t>(f) + r - shortRun;
            if (to >= p) break;
            f = static_cast<int32_t>(to);
            continue;
          }
        }
        f = next[f];
      }
    }
    if (best >= kMinMatch) {
      out.Copy(p - bestFrom, best);
      p += best;
    } else {
      out.Literal(input[p]);
      ++p;
    }
  }
  out.FlushSpace();
  return out.size();
}

uint32_t CompressPalmDoc(uint8_t* output, uint32_t length, const uint8_t* input) {
  PalmDocEncoder encoder;
  return encoder.Compress(output, length, input);
}

bool DecompressPalmDoc(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                       uint32_t capacity, uint32_t* length) {
  uint32_t out = 0;
  uint32_t i = 0;
  bool ok = true;
  while (i < inputLength) {
    const uint8_t c = input[i++];
    if (c >= 0x01 && c <= 0x08) {
      if (c > inputLength - i || c > capacity - out) {
        ok = false;
        break;
      }
      std::memcpy(output + out, input + i, c);
      i += c;
      out += c;
    } else if (c < 0x80) {
      if (out == capacity) {
        ok = false;
        break;
      }
      output[out++] = c;
    } else if (c >= 0xC0) {
      if (capacity - out < 2) {
        ok = false;
        break;
      }
      output[out++] = ' ';
      output[out++] = c ^ 0x80;
    } else {
      if (i == inputLength) {
        ok = false;
        break;
      }
      const uint32_t code = uint32_t{c} << 8 | input[i++];
      const uint32_t distance = (code >> 3) & 0x7FF;
      const uint32_t n = (code & 7) + kMinMatch;
      if (distance == 0 || distance > out || n > capacity - out) {
        ok = false;
        break;
      }
      // Byte by byte: the copy may overlap what it writes.
      for (uint32_t k = 0; k < n; ++k, ++out) output[out] = output[out - distance];
    }
  }
  *length = out;
  return ok;
}
