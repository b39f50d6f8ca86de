// HuffdicCompressor: parsing text into dictionary entries.
//
// At each position every combination of up to three consecutive matches
// (trie nodes met walking the path from where the previous match ends) is
// scored, and the first match of the best combination is taken; of equal
// scores the later combination wins, so on a tie the longer first match is
// taken. Matches of up to 4 bytes are gathered into a run that is parsed again
// with the short entries switched on once a longer match follows.
//
// The three-match search keeps, for the positions just ahead, the best
// score of one match and of two matches: those depend only on the scores of
// the nodes, which change when a node is used for the first time, and the memo
// is dropped then. The sums are taken from the last match back, which gives
// the same totals as the first-to-last order except at the 32-bit limits.
#include <new>

#include "huffdic_compressor.h"

namespace {

constexpr uint32_t kMemoCells = 1u << 17;  // more than three entries of the longest
constexpr uint32_t kLongMatch = 4;         // longer matches are taken at once
constexpr uint32_t kEncodedEntry = 10;     // entries this long are written as entries
// The paths kept for the positions just ahead: node numbers in a ring. A
// path is at most as long as the longest entry; a kept path is used only
// while three more fit before it would be written over.
constexpr uint64_t kPathPool = 1u << 20;
constexpr uint64_t kLongestPath = HuffdicCompressor::kMaxEntryLength + 1;

int32_t AddScores(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

}  // namespace

class HuffdicCompressor::Parser {
 public:
  // Parses text[start, end). `literal` scores the bytes an entry saves inside
  // another entry's text; `excluded` is a node that may not be used.
  Parser(HuffdicCompressor& c, uint32_t start, uint32_t end, bool literal, uint32_t excluded,
         Sink sink)
      : c_(c),
        start_(start),
        end_(end),
        main_(kScoreSquare | (literal ? kScoreLiteral : 0)),
        nested_(kScoreSquare | kScoreShort | (literal ? kScoreLiteral : 0)),
        excluded_(excluded),
        sink_(sink) {
    ++c_.generation_;
    ++c_.pathParse_;
  }

  // False when a match could not be written (or, on a broken trie, found).
  bool Run() {
    uint32_t p = start_;
    bool inRun = false;
    uint32_t runStart = 0;
    while (p < end_) {
      Match m{};
      if (c_.parseWork_ != 0) m = Choose(p);
      if (c_.parseWork_ == 0) m = Longest(p);
      if (m.node == 0) return false;
      if (m.length > kLongMatch) {
        if (inRun && !Nested(runStart, p)) return false;
        inRun = false;
        if (!Take(m)) return false;
      } else if (!inRun) {
        inRun = true;
        runStart = p;
      }
      p += m.length;
    }
    return !inRun || Nested(runStart, end_);
  }

 private:
  // Calls visit(match) for every usable node on the trie path at q whose
  // prefix is at most `most` bytes, shortest first. False when the parse's
  // work ran out on the way (only with `spend`).
  template <typename Visit>
  bool ForEachMatch(uint32_t q, uint32_t most, uint32_t switches, bool spend, Visit visit) {
    uint32_t id = c_.top_[c_.text_[q]];
    for (uint32_t level = 0; id != 0; ++level) {
      if (spend && !c_.Spend(&c_.parseWork_, 1)) return false;
      const HuffdicTrieNode& node = c_.nodes_[id];
      if (node.depth > most) break;
      if (id != excluded_) {
        const HuffdicScoreItem item{node.count, node.mark, node.depth};
        const int32_t score = ScoreCandidates(&item, 1, switches, 0);
        if (score != kRefused) visit(Match{id, node.depth, score});
      }
      if (node.depth >= most) break;
      id = c_.FindChild(id, level, c_.text_[q], c_.text_[q + node.depth],
                        spend ? &c_.parseWork_ : nullptr);
    }
    return true;
  }

  // The nodes on the trie path at q up to the end of the range (the
  // excluded node left out), shortest first: walked once per position and
  // kept, since the look-ahead asks for the same positions up to three
  // times. *complete is false when the parse's work ran out on the way (the
  // part walked is given, and not kept).
  const uint32_t* Path(uint32_t q, uint32_t* count, bool* complete) {
    PathCell& cell = c_.pathCells_[q % kMemoCells];
    if (cell.position == q && cell.parse == c_.pathParse_ &&
        c_.pathWritten_ + 3 * kLongestPath <= cell.start + kPathPool) {
      *count = cell.count;
      *complete = true;
      return &c_.pathNodes_[cell.start % kPathPool];
    }
    // A path never runs over the end of the ring.
    if (c_.pathWritten_ % kPathPool + kLongestPath > kPathPool) {
      c_.pathWritten_ += kPathPool - c_.pathWritten_ % kPathPool;
    }
    const uint64_t start = c_.pathWritten_;
    uint32_t* out = &c_.pathNodes_[start % kPathPool];
    uint32_t n = 0;
    *complete = true;
    const uint32_t most = end_ - q;
    uint32_t id = c_.top_[c_.text_[q]];
    for (uint32_t level = 0; id != 0 && n < kLongestPath; ++level) {
      if (!c_.Spend(&c_.parseWork_, 1)) {
        *complete = false;
        break;
      }
      const HuffdicTrieNode& node = c_.nodes_[id];
      if (node.depth > most) break;
      if (id != excluded_) out[n++] = id;
      if (node.depth >= most) break;
      id = c_.FindChild(id, level, c_.text_[q], c_.text_[q + node.depth], &c_.parseWork_);
    }
    c_.pathWritten_ += n;
    if (*complete) cell = PathCell{q, c_.pathParse_, n, start};
    *count = n;
    return out;
  }

  // Calls visit(match) for every usable node of the path at q, shortest
  // first, scored by the main switches. False when the work ran out.
  template <typename Visit>
  bool ForEachPathMatch(uint32_t q, Visit visit) {
    uint32_t count = 0;
    bool complete = true;
    const uint32_t* path = Path(q, &count, &complete);
    for (uint32_t k = 0; k < count; ++k) {
      const HuffdicTrieNode& node = c_.nodes_[path[k]];
      const HuffdicScoreItem item{node.count, node.mark, node.depth};
      const int32_t score = ScoreCandidates(&item, 1, main_, 0);
      if (score != kRefused) visit(Match{path[k], node.depth, score});
    }
    return complete;
  }

  Memo* MemoAt(uint32_t ring, uint32_t q) { return &c_.memo_[ring * kMemoCells + q % kMemoCells]; }

  // The best score of one match at r (0 at the end of the range).
  int32_t Best1(uint32_t r) {
    if (r == end_) return 0;
    Memo* memo = MemoAt(0, r);
    if (memo->position == r && memo->generation == c_.generation_) return memo->score;
    int32_t best = kRefused;
    bool complete = ForEachPathMatch(r, [&](const Match& m) {
      if (best == kRefused || m.score > best) best = m.score;
    });
    if (complete) *memo = Memo{r, c_.generation_, best};
    return best;
  }

  // The best score of two matches at q, or of one that ends the range.
  int32_t Best2(uint32_t q) {
    if (q == end_) return 0;
    Memo* memo = MemoAt(1, q);
    if (memo->position == q && memo->generation == c_.generation_) return memo->score;
    int32_t best = kRefused;
    bool complete = ForEachPathMatch(q, [&](const Match& m) {
      const int32_t rest = Best1(q + m.length);
      if (rest == kRefused) return;
      const int32_t total = AddScores(m.score, rest);
      if (best == kRefused || total > best) best = total;
    });
    if (complete && c_.parseWork_ != 0) *memo = Memo{q, c_.generation_, best};
    return best;
  }

  Match Choose(uint32_t p) {
    Match choice{};
    int32_t best = kRefused;
    ForEachPathMatch(p, [&](const Match& m) {
      const int32_t rest = Best2(p + m.length);
      if (rest == kRefused) return;
      const int32_t total = AddScores(m.score, rest);
      if (choice.node == 0 || total >= best) {
        best = total;
        choice = m;
      }
    });
    return choice;
  }

  // Without look-ahead: the longest usable match.
  Match Longest(uint32_t p) {
    Match choice{};
    ForEachMatch(p, end_ - p, main_, false, [&](const Match& m) { choice = m; });
    return choice;
  }

  // The run [x, y) in matches of at most 4 bytes, short entries counting.
  bool Nested(uint32_t x, uint32_t y) {
    auto most = [&](uint32_t q) { return y - q < kLongMatch ? y - q : kLongMatch; };
    for (uint32_t p = x; p < y;) {
      Match choice{};
      int32_t best = kRefused;
      auto consider = [&](const Match& first, int32_t total) {
        if (choice.node == 0 || total >= best) {
          best = total;
          choice = first;
        }
      };
      ForEachMatch(p, most(p), nested_, false, [&](const Match& m1) {
        const uint32_t q = p + m1.length;
        if (q == y) return consider(m1, m1.score);
        ForEachMatch(q, most(q), nested_, false, [&](const Match& m2) {
          const uint32_t r = q + m2.length;
          const int32_t two = AddScores(m1.score, m2.score);
          if (r == y) return consider(m1, two);
          ForEachMatch(r, most(r), nested_, false,
                       [&](const Match& m3) { consider(m1, AddScores(two, m3.score)); });
        });
      });
      if (choice.node == 0 || !Take(choice)) return false;
      p += choice.length;
    }
    return true;
  }

  bool Take(const Match& m) {
    int32_t& mark = c_.nodes_[m.node].mark;
    // A node used for the first time scores differently from now on.
    if (mark == 0 && m.length > kLongMatch) ++c_.generation_;
    if (mark != INT32_MAX) ++mark;
    return c_.Emit(sink_, m.node, m.length);
  }

  HuffdicCompressor& c_;
  const uint32_t start_, end_;
  const uint32_t main_, nested_;
  const uint32_t excluded_;
  const Sink sink_;
};

bool HuffdicCompressor::Emit(Sink sink, uint32_t node, uint32_t length) {
  switch (sink) {
    case Sink::kNone:
      return true;
    case Sink::kForms:
      return forms_.Append(node) >= 0;
    case Sink::kCodeFile:
      // A record ends before the token that would make it longer than the
      // record size; a zero reference marks the end.
      if (recordFill_ + uint64_t{length} > recordSize_) {
        if (recordLengths_.Append(recordFill_) < 0 || !WriteReference(0)) return false;
        recordFill_ = 0;
      }
      recordFill_ += length;
      return WriteReference(node);
  }
  return false;
}

bool HuffdicCompressor::ParseText(bool write) {
  if (!top_) return true;
  // The trie keeps its shape from here on: its edges are indexed once.
  if (!edges_) BuildEdgeIndex();
  parseWork_ = parseBudget_;
  if (!memo_) {
    memo_.reset(new (std::nothrow) Memo[2 * kMemoCells]());
    pathCells_.reset(new (std::nothrow) PathCell[kMemoCells]());
    pathNodes_.reset(new (std::nothrow) uint32_t[kPathPool]);
    if (!memo_ || !pathCells_ || !pathNodes_) {
      memo_.reset();
      return true;
    }
  }
  recordLengths_.Clear();
  recordFill_ = 0;
  if (write && !codeFile_.IsOpen()) return true;
  Parser parser(*this, 0, length_, false, 0, write ? Sink::kCodeFile : Sink::kNone);
  if (!parser.Run()) return true;
  if (!write) return false;
  if (recordFill_ > 0 && recordLengths_.Append(recordFill_) < 0) return true;
  return !FlushCodeBuffer();
}

bool HuffdicCompressor::CollectDictionaryEntries(bool recursive) {
  if (!top_ || !memo_) return true;
  entries_.Reset();
  forms_.Clear();
  parseWork_ = parseBudget_;
  bool failed = entries_.last_error != 0;
  ForEachNodeChildrenFirst([&](uint32_t id) {
    if (failed) return;
    const HuffdicTrieNode& node = nodes_[id];
    if (node.mark <= 0 && node.depth != 1) return;
    HuffdicEntry entry{id, node.depth, 0, 0};
    if (node.depth >= kEncodedEntry) {
      // Counts the uses of the entries it is made of, even when it stays
      // literal.
      const uint32_t start = PrefixStart(id);
      entry.formStart = forms_.Count();
      Parser parser(*this, start, start + node.depth, true, id,
                    recursive ? Sink::kForms : Sink::kNone);
      failed = !parser.Run();
      if (recursive) entry.formCount = forms_.Count() - entry.formStart;
    }
    entries_.Append(entry);
    failed = failed || entries_.last_error != 0;
  });
  return failed;
}
