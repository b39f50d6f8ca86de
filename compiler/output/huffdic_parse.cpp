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
#include <cstring>
#include <new>

#include "huffdic_compressor.h"
#include "work_sharing.h"

namespace {

constexpr uint32_t kMemoCells = 1u << 17;  // more than three entries of the longest
// A parse of one entry: positions in its range never share a cell.
constexpr uint32_t kAsideMemoCells = 1u << 15;
static_assert(kAsideMemoCells > HuffdicCompressor::kMaxEntryLength);
// Parses side by side count their work together in steps of so much.
constexpr uint64_t kSharedStep = 1024;
// Entries parsed aside: only when there are so many, in pieces of so many.
constexpr uint32_t kAsideEntries = 64;
constexpr uint32_t kAsidePiece = 32;
constexpr uint32_t kLongMatch = 4;         // longer matches are taken at once
constexpr uint32_t kEncodedEntry = 10;     // entries this long are written as entries
// The stored paths: a node number in the low 24 bits, at most so many
// entries per text byte (documentation text needs about 4).
constexpr uint32_t kStoredNode = (1u << 24) - 1;
constexpr uint32_t kStoredDepthShift = 24;
constexpr uint64_t kStoredPerByte = 6;
// The paths are walked and thinned in pieces of so many positions, each
// piece walked into a buffer of kPieceRoom entries per position.
constexpr uint32_t kStorePiece = 1u << 15;
constexpr uint32_t kPieceRoom = 8;
// The paths kept for the positions just ahead: node numbers in a ring. A
// path is at most as long as the longest entry; a kept path is used only
// while three more fit before it would be written over.
constexpr uint64_t kPathPool = 1u << 20;
constexpr uint64_t kLongestPath = HuffdicCompressor::kMaxEntryLength + 1;

}  // namespace

// A parse of entries beside others (CollectDictionaryEntries): its memo and
// what it found, the nodes taken and the forms, in turn.
struct HuffdicCompressor::ParseAside {
  std::unique_ptr<Memo[]> memo;  // two rings of kAsideMemoCells
  uint32_t generation = 0;
  Storage<uint32_t> uses{12};
  Storage<uint32_t> forms{12};
};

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
        sink_(sink) {}

  // False when a match could not be written (or, on a broken trie, found).
  bool Run() {
    // A new parse: nothing of the memo or the kept paths of another serves.
    ++*generation_;
    if (!aside_) ++c_.pathParse_;
    uint32_t p = start_;
    bool inRun = false;
    uint32_t runStart = 0;
    while (p < end_) {
      Match m{};
      if (*work_ != 0) m = Choose(p);
      if (*work_ == 0) m = Longest(p);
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

  // The parse spends from `work` instead of the compressor's budget, and,
  // with `shared`, counts its work there too: once the parses side by side
  // have spent more than the budget, `work` runs out.
  void SpendFrom(uint64_t* work, work_sharing::SharedBudget* shared = nullptr) {
    work_ = work;
    shared_ = shared;
  }
  // True when the shared budget made this parse's work run out.
  bool CutShort() const { return cut_; }

  // The parse reads `text` instead of the compressor's text, of which the
  // trie knows nothing: the kept paths do not serve, and every step
  // compares the whole edge it passes with the text.
  void ReadOther(const uint8_t* text) {
    text_ = text;
    other_ = true;
  }

  // The parse runs beside others (of entries, with every path kept): it
  // keeps its memo, the nodes it takes and the forms in `aside` instead of
  // counting the uses in the nodes.
  void RunAside(ParseAside* aside) {
    aside_ = aside;
    memo_ = aside->memo.get();
    memoMask_ = kAsideMemoCells - 1;
    generation_ = &aside->generation;
  }

  // Walks the trie path of every position in [from, to) into `entries` (a
  // node and, for a node of up to 4 bytes, its prefix length above bit 24),
  // starts[q] saying where the path of q begins in `entries`; *written gets
  // the number of entries. False when more than `capacity` entries would be
  // needed or the work ran out.
  bool StorePaths(uint32_t from, uint32_t to, uint32_t* starts, uint32_t* entries,
                  uint64_t capacity, uint64_t* written) {
    // Eight positions are walked side by side, a step at a time, so that
    // the nodes of their next steps are fetched together; a path longer
    // than a lane holds is walked again on its own.
    constexpr uint32_t kLanes = 8, kLaneRoom = 64;
    struct Lane {
      uint32_t at, depth, count;
      bool walking;
      uint32_t entries[kLaneRoom];
    };
    Lane lanes[kLanes];
    uint64_t n = 0;
    for (uint32_t first = from; first < to; first += kLanes) {
      const uint32_t used = to - first < kLanes ? to - first : kLanes;
      uint32_t walking = used;
      for (uint32_t k = 0; k < used; ++k) lanes[k] = Lane{0, 0, 0, true, {}};
      while (walking != 0) {
        for (uint32_t k = 0; k < used; ++k) {
          Lane& lane = lanes[k];
          if (!lane.walking) continue;
          const uint32_t q = first + k, most = end_ - q;
          const uint32_t next = Step(q, lane.at, lane.depth, most, true);
          if (next == kWorkSpent) return false;
          const MatchNode* node = next != 0 ? &c_.matchNodes_[next] : nullptr;
          if (node && node->usable) {
            if (lane.count < kLaneRoom) {
              lane.entries[lane.count] =
                  node->node | (node->depth <= kLongMatch ? node->depth << kStoredDepthShift : 0);
            }
            ++lane.count;
          }
          if (!node || node->depth >= most || lane.count > kLaneRoom) {
            lane.walking = false;
            --walking;
            continue;
          }
          lane.at = next;
          lane.depth = node->depth;
          __builtin_prefetch(&c_.matchLeads_[node->firstChild]);
          __builtin_prefetch(&c_.matchNodes_[node->firstChild]);
        }
      }
      for (uint32_t k = 0; k < used; ++k) {
        const uint32_t q = first + k;
        starts[q] = static_cast<uint32_t>(n);
        bool room = true;
        if (lanes[k].count <= kLaneRoom) {
          room = n + lanes[k].count <= capacity;
          for (uint32_t e = 0; room && e < lanes[k].count; ++e) entries[n++] = lanes[k].entries[e];
        } else if (!Walk(q, end_ - q, true, [&](uint32_t id, uint32_t depth) {
                     room = n < capacity;
                     if (room) entries[n++] = id | (depth <= kLongMatch ? depth << kStoredDepthShift : 0);
                     return room;
                   })) {
          return false;
        }
        if (!room) return false;
      }
    }
    *written = n;
    return true;
  }

 private:
  // Walks the parse's trie (BuildMatchTrie) along the text at q, calling
  // visit(trie node, prefix length) for every node a parse may use whose
  // prefix is at most `most` bytes, shortest first, until visit returns
  // false. With `spend`, each node passed costs the parse's work; false when
  // it ran out on the way.
  template <typename Visit>
  bool Walk(uint32_t q, uint32_t most, bool spend, Visit visit) {
    uint32_t at = 0, depth = 0;  // the root
    while (depth < most) {
      const uint32_t next = Step(q, at, depth, most, spend);
      if (next == kWorkSpent) return false;
      if (next == 0) break;
      const MatchNode& node = c_.matchNodes_[next];
      if (node.usable && node.node != excluded_ && !visit(node.node, node.depth)) break;
      at = next;
      depth = node.depth;
    }
    return true;
  }

  // One step of a walk along the text at q, from the parse's trie node `at`
  // of prefix length `depth` to the child the text leads to, whose prefix is
  // at most `most` bytes: its index, 0 where the walk ends, or kWorkSpent.
  static constexpr uint32_t kWorkSpent = UINT32_MAX;
  uint32_t Step(uint32_t q, uint32_t at, uint32_t depth, uint32_t most, bool spend) {
    const uint8_t* text = text_;
    const MatchNode& from = c_.matchNodes_[at];
    uint32_t next = 0;
    if (at == 0) {
      next = c_.matchRoot_[text[q]];
    } else {
      const uint8_t* leads = &c_.matchLeads_[from.firstChild];
      const uint8_t lead = text[q + depth];
      const uint32_t n = from.childCount;
      if (n <= 16) {
        uint32_t k = 0;
        while (k < n && leads[k] != lead) ++k;
        if (k < n) next = from.firstChild + k;
      } else if (const void* hit = std::memchr(leads, lead, n)) {
        next = from.firstChild + uint32_t(static_cast<const uint8_t*>(hit) - leads);
      }
    }
    if (next == 0) return 0;
    const MatchNode& node = c_.matchNodes_[next];
    const uint32_t checks = node.checked ? c_.matchCheckStart_[next] : 0;
    const uint32_t checksEnd = node.checked ? c_.matchCheckStart_[next + 1] : 0;
    if (spend && !SpendWork(1 + uint64_t{checksEnd - checks})) return kWorkSpent;
    if (node.depth > most) return 0;
    for (uint32_t k = checks; k < checksEnd; ++k) {
      const MatchCheck& check = c_.matchChecks_[k];
      if (text[q + check.offset] != check.lead) return 0;
    }
    if (other_) {
      // The edge's first byte was compared on the way; the rest from one
      // occurrence of the node's prefix in the trie's own text.
      const uint8_t* own = c_.text_ + c_.PrefixStart(node.node);
      if (std::memcmp(text + q + depth + 1, own + depth + 1, node.depth - depth - 1) != 0) return 0;
    }
    return next;
  }

  // Calls visit(match) for every node on the trie path at q whose prefix is
  // at most `most` bytes and that the switches do not refuse, shortest
  // first.
  template <typename Visit>
  void ForEachMatch(uint32_t q, uint32_t most, uint32_t switches, Visit visit) {
    ForEachPathNode(q, most, [&](uint32_t id, uint32_t depth) {
      const HuffdicTrieNode& node = c_.nodes_[id];
      const HuffdicScoreItem item{node.count, node.mark, depth};
      const int32_t score = ScoreCandidates(&item, 1, switches, 0);
      if (score != kRefused) visit(Match{id, depth, score});
    });
  }

  // Calls visit(trie node, prefix length) for every node of the path at q
  // a parse may use whose prefix is at most `most` bytes, shortest first:
  // from the kept paths when there are, else walking the parse's trie.
  template <typename Visit>
  void ForEachPathNode(uint32_t q, uint32_t most, Visit visit) {
    if (c_.storeStart_ && !other_) {
      for (uint32_t k = c_.storeStart_[q]; k < c_.storeStart_[q + 1]; ++k) {
        const uint32_t id = c_.storeEntries_[k] & kStoredNode;
        const uint32_t shortDepth = c_.storeEntries_[k] >> kStoredDepthShift;
        const uint32_t depth = shortDepth != 0 ? shortDepth : c_.nodes_[id].depth;
        if (depth > most) break;
        if (id != excluded_) visit(id, depth);
      }
      return;
    }
    Walk(q, most, false, [&](uint32_t id, uint32_t depth) {
      visit(id, depth);
      return true;
    });
  }

  // The nodes on the trie path at q up to the end of the range (the
  // excluded node left out), shortest first: walked once per position and
  // kept, since the look-ahead asks for the same positions up to three
  // times. *complete is false when the parse's work ran out on the way (the
  // part walked is given, and not kept).
  const PathNode* Path(uint32_t q, uint32_t* count, bool* complete) {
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
    PathNode* out = &c_.pathNodes_[start % kPathPool];
    uint32_t n = 0;
    *complete = Walk(q, end_ - q, true, [&](uint32_t id, uint32_t depth) {
      out[n++] = PathNode{id, depth};
      return n < kLongestPath;
    });
    c_.pathWritten_ += n;
    if (*complete) cell = PathCell{q, c_.pathParse_, n, start};
    *count = n;
    return out;
  }

  // Calls visit(match) for every usable node of the path at q, shortest
  // first, scored by the main switches. False when the work ran out.
  template <typename Visit>
  bool ForEachPathMatch(uint32_t q, Visit visit) {
    if (c_.storeStart_ && !other_) {
      // Every path of the text is kept (StorePaths): those of the range
      // are their beginnings.
      const uint32_t* entry = &c_.storeEntries_[c_.storeStart_[q]];
      const uint32_t* const stop = &c_.storeEntries_[c_.storeStart_[q + 1]];
      if (!SpendWork(uint64_t(stop - entry))) return false;
      const uint32_t most = end_ - q;
      for (; entry < stop; ++entry) {
        const uint32_t id = *entry & kStoredNode, shortDepth = *entry >> kStoredDepthShift;
        if (shortDepth != 0) {
          if (shortDepth > most) break;
          if (id != excluded_) visit(Match{id, shortDepth, 0});
          continue;
        }
        const HuffdicTrieNode& node = c_.nodes_[id];
        if (node.depth > most) break;
        if (id == excluded_) continue;
        const HuffdicScoreItem item{node.count, node.mark, node.depth};
        const int32_t score = ScoreCandidates(&item, 1, main_, 0);
        if (score != kRefused) visit(Match{id, node.depth, score});
      }
      return true;
    }
    uint32_t count = 0;
    bool complete = true;
    const PathNode* path = Path(q, &count, &complete);
    // Each match looked at costs work too: a kept path is looked at again
    // and again on a long run of one byte.
    if (!SpendWork(count)) return false;
    for (uint32_t k = 0; k < count; ++k) {
      const PathNode& at = path[k];
      // Matches of up to 4 bytes score nothing under these switches.
      if (at.depth <= kLongMatch) {
        visit(Match{at.node, at.depth, 0});
        continue;
      }
      const HuffdicTrieNode& node = c_.nodes_[at.node];
      const HuffdicScoreItem item{node.count, node.mark, at.depth};
      const int32_t score = ScoreCandidates(&item, 1, main_, 0);
      if (score != kRefused) visit(Match{at.node, at.depth, score});
    }
    return complete;
  }

  Memo* MemoAt(uint32_t ring, uint32_t q) { return &memo_[ring * (memoMask_ + 1) + (q & memoMask_)]; }

  // The best score of one match at r (0 at the end of the range).
  int32_t Best1(uint32_t r) {
    if (r == end_) return 0;
    Memo* memo = MemoAt(0, r);
    if (memo->position == r && memo->generation == *generation_) return memo->score;
    int32_t best = kRefused;
    bool complete = ForEachPathMatch(r, [&](const Match& m) {
      if (best == kRefused || m.score > best) best = m.score;
    });
    if (complete) *memo = Memo{r, *generation_, best};
    return best;
  }

  // The best score of two matches at q, or of one that ends the range.
  int32_t Best2(uint32_t q) {
    if (q == end_) return 0;
    Memo* memo = MemoAt(1, q);
    if (memo->position == q && memo->generation == *generation_) return memo->score;
    int32_t best = kRefused;
    bool complete = ForEachPathMatch(q, [&](const Match& m) {
      const int32_t rest = Best1(q + m.length);
      if (rest == kRefused) return;
      const int32_t total = huffdic_score::Add(m.score, rest);
      if (best == kRefused || total > best) best = total;
    });
    if (complete && *work_ != 0) *memo = Memo{q, *generation_, best};
    return best;
  }

  Match Choose(uint32_t p) {
    Match choice{};
    int32_t best = kRefused;
    ForEachPathMatch(p, [&](const Match& m) {
      const int32_t rest = Best2(p + m.length);
      if (rest == kRefused) return;
      const int32_t total = huffdic_score::Add(m.score, rest);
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
    ForEachMatch(p, end_ - p, main_, [&](const Match& m) { choice = m; });
    return choice;
  }

  // Calls visit(match) for every node of up to `most` (at most 4) bytes on
  // the trie path at q that the nested switches do not refuse, shortest
  // first. The nodes of the positions just ahead are kept: a run looks at
  // each position up to a dozen times.
  template <typename Visit>
  void ForEachShortMatch(uint32_t q, uint32_t most, Visit visit) {
    ShortPath& path = shortPaths_[q % kShortPaths];
    if (path.position != q) {
      path.position = q;
      path.count = 0;
      path.scored = shortScores_ - 1;
      const uint32_t left = end_ - q;
      ForEachPathNode(q, left < kLongMatch ? left : kLongMatch, [&](uint32_t id, uint32_t depth) {
        path.nodes[path.count++] = PathNode{id, depth};
      });
    }
    if (path.scored != shortScores_) {
      path.scored = shortScores_;
      for (uint32_t k = 0; k < path.count; ++k) {
        const HuffdicTrieNode& node = c_.nodes_[path.nodes[k].node];
        const HuffdicScoreItem item{node.count, node.mark, path.nodes[k].depth};
        path.scores[k] = ScoreCandidates(&item, 1, nested_, 0);
      }
    }
    for (uint32_t k = 0; k < path.count && path.nodes[k].depth <= most; ++k) {
      const int32_t score = path.scores[k];
      if (score != kRefused) visit(Match{path.nodes[k].node, path.nodes[k].depth, score});
    }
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
      ForEachShortMatch(p, most(p), [&](const Match& m1) {
        const uint32_t q = p + m1.length;
        if (q == y) return consider(m1, m1.score);
        ForEachShortMatch(q, most(q), [&](const Match& m2) {
          const uint32_t r = q + m2.length;
          const int32_t two = huffdic_score::Add(m1.score, m2.score);
          if (r == y) return consider(m1, two);
          ForEachShortMatch(r, most(r),
                            [&](const Match& m3) { consider(m1, huffdic_score::Add(two, m3.score)); });
        });
      });
      if (choice.node == 0 || !Take(choice)) return false;
      p += choice.length;
    }
    return true;
  }

  bool Take(const Match& m) {
    const int32_t mark = c_.nodes_[m.node].mark;
    // A node used for the first time scores differently from now on.
    if (mark == 0) {
      if (m.length > kLongMatch) {
        ++*generation_;
      } else {
        ++shortScores_;
      }
    }
    if (aside_) {
      if (aside_->uses.Append(m.node) < 0) return false;
      return sink_ != Sink::kForms || aside_->forms.Append(m.node) >= 0;
    }
    if (mark != INT32_MAX) ++c_.nodes_[m.node].mark;
    return c_.Emit(sink_, m.node, m.length);
  }

  // The nodes of up to 4 bytes at recent positions (ForEachShortMatch), and
  // their scores while no node of up to 4 bytes is used for the first time
  // (`shortScores_` counts those first uses).
  static constexpr uint32_t kShortPaths = 16;
  struct ShortPath {
    uint32_t position = UINT32_MAX;
    uint32_t count = 0;
    uint32_t scored = 0;
    PathNode nodes[kLongMatch];
    int32_t scores[kLongMatch];
  };
  ShortPath shortPaths_[kShortPaths];
  uint32_t shortScores_ = 1;

  bool SpendWork(uint64_t amount) {
    if (!c_.Spend(work_, amount)) return false;
    if (shared_ == nullptr) return true;
    unshared_ += amount;
    if (unshared_ < kSharedStep) return true;
    const bool within = shared_->Spend(unshared_);
    unshared_ = 0;
    if (!within) {
      *work_ = 0;
      cut_ = true;
    }
    return within;
  }

  HuffdicCompressor& c_;
  const uint8_t* text_ = c_.text_;  // the text parsed
  bool other_ = false;              // not the trie's own text (ReadOther)
  uint64_t* work_ = &c_.parseWork_;
  work_sharing::SharedBudget* shared_ = nullptr;
  uint64_t unshared_ = 0;  // spent, not yet counted in shared_
  bool cut_ = false;
  // The memo and its generation: the compressor's, or those of a parse
  // aside, which also keeps the uses and forms instead of writing them.
  Memo* memo_ = c_.memo_.get();
  uint32_t memoMask_ = kMemoCells - 1;
  uint32_t* generation_ = &c_.generation_;
  ParseAside* aside_ = nullptr;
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

bool HuffdicCompressor::BuildMatchTrie() {
  const uint32_t count = nodes_.Count();
  if (!matchNodes_) {
    // The trie keeps its shape from here on: a node of it at most once.
    matchNodes_.reset(new (std::nothrow) MatchNode[count + 1]);
    matchLeads_.reset(new (std::nothrow) uint8_t[count + 1]);
    matchChecks_.reset(new (std::nothrow) MatchCheck[count + 1]);
    matchCheckStart_.reset(new (std::nothrow) uint32_t[count + 2]);
    if (!matchNodes_ || !matchLeads_ || !matchChecks_ || !matchCheckStart_) {
      matchNodes_.reset();
      return false;
    }
  }
  // Which nodes have a node a parse may use in their subtree; on the way,
  // the first time, the list of the nodes a parse may use.
  std::unique_ptr<uint8_t[]> wanted(new (std::nothrow) uint8_t[count]());
  if (!wanted) return false;
  const bool listing = !usable_;
  if (listing) {
    usable_.reset(new (std::nothrow) uint32_t[liveNodes_ + 1]);
    usableCount_ = 0;
  }
  ForEachNodeChildrenFirst([&](uint32_t id) {
    const bool usable = MayMatch(id);
    bool any = usable;
    for (uint32_t c = nodes_[id].child; c != 0 && !any; c = nodes_[c].next) any = wanted[c] != 0;
    wanted[id] = any;
    if (listing && usable && usable_ && usableCount_ <= liveNodes_) usable_[usableCount_++] = id;
  });
  // Breadth first: the children of a node are made together.
  matchNodes_[0] = MatchNode{0, 0, 0, 0, false, false};
  matchCheckStart_[0] = 0;
  std::memset(matchRoot_, 0, sizeof matchRoot_);
  uint32_t made = 1, checks = 0;
  for (uint32_t at = 0; at < made; ++at) {
    const uint32_t first = made;
    const uint32_t parent = matchNodes_[at].node;
    for (uint32_t c = parent == 0 ? topRing_ : nodes_[parent].child; c != 0; c = nodes_[c].next) {
      if (!wanted[c]) continue;
      const uint32_t firstCheck = checks;
      uint32_t id = c;
      // Down the nodes no parse uses while only one way leads on.
      while (!MayMatch(id)) {
        uint32_t only = 0;
        bool parting = false;
        for (uint32_t k = nodes_[id].child; k != 0 && !parting; k = nodes_[k].next) {
          if (!wanted[k]) continue;
          parting = only != 0;
          only = k;
        }
        if (parting || only == 0) break;
        matchChecks_[checks++] = MatchCheck{nodes_[id].depth, Lead(only)};
        id = only;
      }
      matchLeads_[made] = Lead(c);
      if (at == 0) matchRoot_[Lead(c)] = made;
      matchCheckStart_[made] = firstCheck;
      matchNodes_[made++] =
          MatchNode{id, nodes_[id].depth, 0, 0, MayMatch(id), checks != firstCheck};
    }
    matchNodes_[at].firstChild = first;
    matchNodes_[at].childCount = static_cast<uint16_t>(made - first);
  }
  matchCheckStart_[made] = checks;
  return true;
}

void HuffdicCompressor::UpdateUsableNodes() {
  if (!usable_) {
    usable_.reset(new (std::nothrow) uint32_t[liveNodes_ + 1]);
    if (!usable_) return;  // every walk goes over the whole trie
    usableCount_ = 0;
    ForEachNodeChildrenFirst([&](uint32_t id) {
      if (usableCount_ <= liveNodes_) usable_[usableCount_++] = id;
    });
  }
  uint32_t kept = 0;
  for (uint32_t k = 0; k < usableCount_; ++k) {
    if (MayMatch(usable_[k])) usable_[kept++] = usable_[k];
  }
  usableCount_ = kept;
}

void HuffdicCompressor::UpdatePathStore() {
  const uint32_t pieces = (length_ + kStorePiece - 1) / kStorePiece;
  if (storeStart_) {
    // The nodes a parse may use only get fewer: the paths lose theirs. Each
    // piece of positions thins its own paths in place; the pieces then move
    // down in order.
    std::unique_ptr<uint32_t[]> bounds(new (std::nothrow) uint32_t[pieces + 1]);
    std::unique_ptr<uint32_t[]> kept(new (std::nothrow) uint32_t[pieces]);
    if (!bounds || !kept) {
      storeStart_.reset();  // the parses walk
      storeEntries_.reset();
      return;
    }
    for (uint32_t k = 0; k < pieces; ++k) bounds[k] = storeStart_[k * kStorePiece];
    bounds[pieces] = storeStart_[length_];
    work_sharing::RunPieces(pieces, [&](uint32_t k) {
      const uint32_t first = k * kStorePiece;
      const uint32_t last = length_ - first < kStorePiece ? length_ : first + kStorePiece;
      uint32_t written = bounds[k];
      for (uint32_t q = first; q < last; ++q) {
        const uint32_t from = storeStart_[q], to = q + 1 < last ? storeStart_[q + 1] : bounds[k + 1];
        storeStart_[q] = written;
        for (uint32_t e = from; e < to; ++e) {
          const uint32_t entry = storeEntries_[e];
          if ((entry >> kStoredDepthShift) != 0 || MayMatch(entry & kStoredNode)) {
            storeEntries_[written++] = entry;
          }
        }
      }
      kept[k] = written - bounds[k];
    });
    uint32_t written = 0;
    for (uint32_t k = 0; k < pieces; ++k) {
      const uint32_t shift = bounds[k] - written;
      if (shift != 0) {
        std::memmove(&storeEntries_[written], &storeEntries_[bounds[k]], kept[k] * sizeof(uint32_t));
        const uint32_t first = k * kStorePiece;
        const uint32_t last = length_ - first < kStorePiece ? length_ : first + kStorePiece;
        for (uint32_t q = first; q < last; ++q) storeStart_[q] -= shift;
      }
      written += kept[k];
    }
    storeStart_[length_] = written;
    return;
  }
  // Made at the first parse of the text, or at the second when it was too
  // large then (the nodes still usable are far fewer); left to the walks
  // when it is too large again.
  if (++textParses_ > 2 || nodes_.Count() > kStoredNode) return;
  const uint64_t capacity = kStoredPerByte * uint64_t{length_};
  storeStart_.reset(new (std::nothrow) uint32_t[uint64_t{length_} + 1]);
  storeEntries_.reset(capacity <= UINT32_MAX ? new (std::nothrow) uint32_t[capacity] : nullptr);
  if (!storeStart_ || !storeEntries_ || !StoreAllPaths(capacity)) {
    storeStart_.reset();
    storeEntries_.reset();
  }
}

bool HuffdicCompressor::StoreAllPaths(uint64_t capacity) {
  // The pieces of a round are walked side by side, each into a buffer of
  // its own, and then copied in order. A piece whose paths overflow its
  // buffer, or that ran out of work, is walked again on this thread with
  // what is left, as a walk of the whole text would have met it.
  const uint32_t pieces = (length_ + kStorePiece - 1) / kStorePiece;
  const uint32_t threads = work_sharing::ThreadCount();
  const uint32_t round = pieces < threads ? pieces : threads;
  constexpr uint64_t kRoom = uint64_t{kPieceRoom} * kStorePiece;
  struct Piece {
    uint64_t written, work;
    bool done;
  };
  std::unique_ptr<uint32_t[]> buffers(new (std::nothrow) uint32_t[round * kRoom]);
  std::unique_ptr<Piece[]> results(new (std::nothrow) Piece[round]);
  if (!buffers || !results) return false;
  uint64_t n = 0;
  // Once the pieces have spent more than the whole budget together, the
  // walk of the whole text would have run out.
  work_sharing::SharedBudget shared(parseWork_);
  for (uint32_t base = 0; base < pieces; base += round) {
    const uint32_t count = pieces - base < round ? pieces - base : round;
    const uint64_t budget = parseWork_;
    work_sharing::RunPieces(count, [&](uint32_t k) {
      const uint32_t first = (base + k) * kStorePiece;
      const uint32_t last = length_ - first < kStorePiece ? length_ : first + kStorePiece;
      uint64_t work = budget;
      Parser parser(*this, 0, length_, false, 0, Sink::kNone);
      parser.SpendFrom(&work, &shared);
      results[k].done = parser.StorePaths(first, last, storeStart_.get(), &buffers[k * kRoom],
                                          kRoom, &results[k].written);
      results[k].work = budget - work;
    });
    if (shared.Exceeded()) return false;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t first = (base + k) * kStorePiece;
      const uint32_t last = length_ - first < kStorePiece ? length_ : first + kStorePiece;
      const Piece& piece = results[k];
      uint64_t written = 0;
      if (piece.done && piece.work <= parseWork_ && n + piece.written <= capacity) {
        parseWork_ -= piece.work;
        std::memcpy(&storeEntries_[n], &buffers[k * kRoom], piece.written * sizeof(uint32_t));
        written = piece.written;
      } else {
        Parser parser(*this, 0, length_, false, 0, Sink::kNone);
        if (!parser.StorePaths(first, last, storeStart_.get(), &storeEntries_[n], capacity - n,
                               &written)) {
          return false;
        }
      }
      for (uint32_t q = first; q < last; ++q) storeStart_[q] += static_cast<uint32_t>(n);
      n += written;
    }
  }
  storeStart_[length_] = static_cast<uint32_t>(n);
  return true;
}

bool HuffdicCompressor::PrepareParse(bool walked) {
  if (!top_) return false;
  // The trie keeps its shape from here on; the parses walk a trie of their
  // own, made again for each parse since the nodes they may use get fewer,
  // until the paths are kept.
  edges_.reset();
  if ((walked || !storeStart_) && !BuildMatchTrie()) return false;
  parseWork_ = parseBudget_;
  UpdatePathStore();
  UpdateUsableNodes();
  parseWork_ = parseBudget_;
  if (!memo_) {
    memo_.reset(new (std::nothrow) Memo[2 * kMemoCells]());
    pathCells_.reset(new (std::nothrow) PathCell[kMemoCells]());
    pathNodes_.reset(new (std::nothrow) PathNode[kPathPool]);
    if (!memo_ || !pathCells_ || !pathNodes_) {
      memo_.reset();
      return false;
    }
  }
  recordLengths_.Clear();
  recordFill_ = 0;
  return true;
}

bool HuffdicCompressor::ParseText(bool write) {
  if (!PrepareParse(false)) return true;
  if (write && !codeFile_.IsOpen()) return true;
  Parser parser(*this, 0, length_, false, 0, write ? Sink::kCodeFile : Sink::kNone);
  if (!parser.Run()) return true;
  if (!write) return false;
  if (recordFill_ > 0 && recordLengths_.Append(recordFill_) < 0) return true;
  return !FlushCodeBuffer();
}

bool HuffdicCompressor::CodeText(const uint8_t* text, uint32_t length) {
  if (!PrepareParse(true) || !codeFile_.IsOpen()) return true;
  parseWork_ = ParseBudget(length);
  Parser parser(*this, 0, length, false, 0, Sink::kCodeFile);
  parser.ReadOther(text);
  if (!parser.Run()) return true;
  if (recordFill_ > 0 && recordLengths_.Append(recordFill_) < 0) return true;
  return !FlushCodeBuffer();
}

bool HuffdicCompressor::CollectDictionaryEntries(bool recursive) {
  if (!top_ || !memo_ || !matchNodes_) return true;
  entries_.Reset();
  forms_.Clear();
  parseWork_ = parseBudget_;
  bool failed = entries_.last_error != 0;
  // An entry has been used, or is one byte long: a node a parse may use.
  // The parses of the entries add uses only to nodes used already (in an
  // entry's own text an unused node of two bytes or more is refused), so
  // the list is made first.
  ForEachUsableNode([&](uint32_t id) {
    if (failed) return;
    const HuffdicTrieNode& node = nodes_[id];
    if (node.mark <= 0 && node.depth != 1) return;
    entries_.Append(HuffdicEntry{id, node.depth, 0, 0});
    failed = entries_.last_error != 0;
  });
  const uint32_t count = entries_.Count() - 1;
  uint32_t e = failed ? count : ParseEntriesAside(recursive, &failed);
  for (; e < count && !failed; ++e) {
    HuffdicEntry& entry = entries_.SlotAt(e);
    if (entry.length < kEncodedEntry) continue;
    // Counts the uses of the entries it is made of, even when it stays
    // literal.
    const uint32_t start = PrefixStart(entry.node);
    entry.formStart = forms_.Count();
    Parser parser(*this, start, start + entry.length, true, entry.node,
                  recursive ? Sink::kForms : Sink::kNone);
    failed = !parser.Run();
    if (recursive) entry.formCount = forms_.Count() - entry.formStart;
  }
  return failed;
}

uint32_t HuffdicCompressor::ParseEntriesAside(bool recursive, bool* failed) {
  // The entries' parses depend on each other only through the budget they
  // share: each is parsed on its own with all of it, and taken in list
  // order while it spent less than what the parses before it left. From
  // the first that did not, the rest are parsed one after the other.
  const uint32_t count = entries_.Count() - 1;
  if (!storeStart_ || work_sharing::ThreadCount() < 2) return 0;
  std::unique_ptr<uint32_t[]> todo(new (std::nothrow) uint32_t[count + 1]);
  if (!todo) return 0;
  uint32_t n = 0;
  for (uint32_t e = 0; e < count; ++e) {
    if (entries_.GetOrDefault(e).length >= kEncodedEntry) todo[n++] = e;
  }
  if (n < kAsideEntries) return 0;
  struct Result {
    uint64_t work;
    uint32_t worker, uses, usesEnd, forms, formsEnd;
    bool done;
  };
  const uint32_t pieces = (n + kAsidePiece - 1) / kAsidePiece;
  const uint32_t workers = work_sharing::WorkerCount(pieces);
  std::unique_ptr<Result[]> results(new (std::nothrow) Result[n]);
  std::unique_ptr<ParseAside[]> asides(new (std::nothrow) ParseAside[workers]);
  if (!results || !asides) return 0;
  for (uint32_t w = 0; w < workers; ++w) {
    asides[w].memo.reset(new (std::nothrow) Memo[2 * kAsideMemoCells]());
    if (!asides[w].memo) return 0;
  }
  const uint64_t budget = parseWork_;
  // Once the parses have spent more than the budget together, the entries
  // from there on are parsed in turn.
  work_sharing::SharedBudget shared(budget);
  work_sharing::RunPiecesOnWorkers(pieces, [&](uint32_t piece, uint32_t worker) {
    ParseAside& aside = asides[worker];
    const uint32_t last = n - piece * kAsidePiece < kAsidePiece ? n : (piece + 1) * kAsidePiece;
    for (uint32_t t = piece * kAsidePiece; t < last; ++t) {
      const HuffdicEntry& entry = entries_.GetOrDefault(todo[t]);
      const uint32_t start = PrefixStart(entry.node);
      Result& result = results[t];
      result.worker = worker;
      result.uses = aside.uses.Count();
      result.forms = aside.forms.Count();
      uint64_t work = budget;
      Parser parser(*this, start, start + entry.length, true, entry.node,
                    recursive ? Sink::kForms : Sink::kNone);
      parser.SpendFrom(&work, &shared);
      parser.RunAside(&aside);
      result.done = !shared.Exceeded() && parser.Run() && !parser.CutShort();
      result.work = budget - work;
      result.usesEnd = aside.uses.Count();
      result.formsEnd = aside.forms.Count();
    }
  });
  for (uint32_t t = 0; t < n; ++t) {
    const Result& result = results[t];
    if (!result.done || result.work >= parseWork_) return todo[t];
    parseWork_ -= result.work;
    ParseAside& aside = asides[result.worker];
    for (uint32_t u = result.uses; u < result.usesEnd; ++u) {
      int32_t& mark = nodes_[aside.uses[u]].mark;
      if (mark != INT32_MAX) ++mark;
    }
    HuffdicEntry& entry = entries_.SlotAt(todo[t]);
    entry.formStart = forms_.Count();
    for (uint32_t f = result.forms; f < result.formsEnd; ++f) {
      if (forms_.Append(aside.forms[f]) < 0) {
        *failed = true;
        return count;
      }
    }
    if (recursive) entry.formCount = forms_.Count() - entry.formStart;
  }
  return count;
}
