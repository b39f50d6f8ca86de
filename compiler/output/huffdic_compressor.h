// HuffdicCompressor: the dictionary of a book's "advanced" text compression
// (compression code 17480), and the coding passes over it.
//
// The compressor's text (the book text, or a sample of a long one) is read
// into a truncated substring trie, built one prefix length per pass and kept
// only where a substring is preceded by at least two different bytes
// (anything else always sits inside a longer string). The trie is pruned, a
// selection walk splits edges and marks the substrings worth keeping, and the
// text is parsed into dictionary entries by scoring up to three consecutive
// matches at a time. Each coding pass then gives the used entries canonical
// Huffman codes (huffdic_codes.cpp) and drops the weakest fifth of the
// dictionary for the next pass; a sample's dictionary finally codes the
// whole book (CodeText). BookWriter::CompressHuffdic drives the passes
// (compress_huffdic.cpp).
//
// Work and memory stay bounded on any text: the trie passes, the pruning, the
// selection and each parse spend from budgets proportional to the text
// length, and the trie from a node budget. A node over budget is not made; a
// pass that runs out of work is undone and ends the building; a selection out
// of work stops; a parse out of work takes the longest match at each position
// without looking ahead. The budgets are far above what ordinary text needs,
// so they only change the result on hostile text, which then compresses less.
//
// Every operation that can fail returns true on failure. The compressor
// reports through the Reportable it is given (the book writer). It holds
// pointers into the text, which must outlive it. Not thread-safe; it shares
// its passes over a long text among threads of its own (work_sharing.h),
// and the dictionary never depends on how many threads there are.
#ifndef COMPILER_OUTPUT_HUFFDIC_COMPRESSOR_H_
#define COMPILER_OUTPUT_HUFFDIC_COMPRESSOR_H_

#include <cstdint>
#include <memory>

#include "core_string.h"
#include "file.h"
#include "raw_storage.h"
#include "record_database.h"
#include "reportable.h"
#include "stack.h"
#include "storage.h"

// One node of the substring trie. Node 0 stands for "none". The children of a
// node form a sibling list walked from `child` (the ring's entry point); the
// top-level nodes form the list of the compressor's top ring.
struct HuffdicTrieNode {
  uint32_t next;      // next sibling
  uint32_t child;     // first child
  uint32_t count;     // occurrences; after a coding pass, the uses of that pass
  int32_t mark;       // 0 not selected, n > 0 uses, -1 unusable (while a trie
                      // pass runs: the byte before a new node's occurrences,
                      // 256 for "none", -1 for "different bytes")
  uint32_t position;  // where the node's edge bytes stand in the text
  uint32_t length;    // edge length; 0 for a node slot that is free
  uint32_t depth;     // prefix length: the edge lengths from the top added up
  uint8_t lead;       // the first byte of the edge (text[position]), kept here
                      // so that walking a sibling list stays in the node table
};

// One dictionary entry: a trie node, its prefix length and, for an entry
// written as other entries, where the list of those entries starts in the
// compressor's form list.
struct HuffdicEntry {
  uint32_t node;
  uint32_t length;
  uint32_t formStart;
  uint32_t formCount;  // 0: the entry is literal text
};

// The switches of HuffdicCompressor::ScoreCandidates.
constexpr uint32_t kScoreSubtract = 1;  // take `subtract` off the sum
constexpr uint32_t kScoreSquare = 2;    // weigh long matches by their length squared
constexpr uint32_t kScoreShort = 4;     // entries of up to 4 bytes count for their uses
constexpr uint32_t kScoreLiteral = 8;   // score bytes saved inside an entry's own text

// One item scored: the node's count and mark and the prefix length taken.
struct HuffdicScoreItem {
  uint32_t count;
  int32_t mark;
  uint32_t length;
};

class HuffdicCompressor {
 public:
  static constexpr int32_t kRefused = INT32_MIN;
  // The longest dictionary entry: its length must fit the 15 bits of its
  // length word in a CDIC record.
  static constexpr uint32_t kMaxEntryLength = 32767;

  // `reporter` receives the messages (the book writer). `recordSize` is the
  // uncompressed size of a text record (at most 61,440); it also bounds the
  // prefix length of the trie.
  HuffdicCompressor(Reportable* reporter, const uint8_t* text, uint32_t length,
                    uint32_t recordSize);
  ~HuffdicCompressor();
  HuffdicCompressor(const HuffdicCompressor&) = delete;
  HuffdicCompressor& operator=(const HuffdicCompressor&) = delete;

  // ---- The dictionary (huffdic_compressor.cpp, huffdic_parse.cpp) ----

  // Builds the trie, one prefix length per pass, until a pass changes
  // nothing or the prefix length reaches the record size; then every byte
  // of the text gets a top-level node of length 1. Info 58 at passes 1, 2,
  // 4, 8... and at the last. True when the live-position buffer or the
  // lookup tables cannot be allocated (the passes are skipped).
  bool CompileSourceText();
  // Sorts every sibling list so that a walk meets the nodes whose first byte
  // is most frequent first.
  void OrderSiblingsByLeadFrequency();
  // Marks unusable the nodes that an inner substring of nearly their length
  // makes redundant (the substring occurs far more often on its own).
  void PruneDominatedNodes();
  // Marks unusable the nodes longer than 4 bytes that never occur without
  // one of their usable extensions.
  void MarkRedundantNodes();
  // Walks the text choosing substrings, splitting edges where a prefix of
  // an edge scores better than the whole node by more than `limit`.
  void SelectSubstrings(int32_t limit);
  // Every node shorter than 5 bytes gets mark 0 again.
  void ClearShortNodeMarks();
  // Parses the whole text into dictionary entries, counting each use in the
  // entry's mark; with `write`, each entry is appended to the code file and
  // the record lengths are kept. True when the code file cannot be written.
  bool ParseText(bool write);
  // Lists the dictionary: every used node and every node of one byte, the
  // children of a node before it. Entries of 10 bytes or more are parsed with
  // the dictionary (adding to the uses of the entries they are made of); with
  // `recursive` they are kept as those entries. True on failure (memory).
  bool CollectDictionaryEntries(bool recursive);
  // Turns the uses of the pass into counts and marks the weakest fifth of the
  // used nodes of two bytes or more unusable.
  void DropWeakestEntries();
  // Forgets the uses counted since the last DropWeakestEntries (or the
  // selection), so that another text can be parsed with the same dictionary.
  void ForgetUses();
  // The dictionary between two coding passes: the nodes a parse may use,
  // with their counts and marks.
  struct SavedDictionary {
    std::unique_ptr<uint32_t[]> nodes, counts;
    std::unique_ptr<int32_t[]> marks;
    uint32_t count = 0;
  };
  // Saves the dictionary as it stands after DropWeakestEntries; false when
  // it cannot (memory, or no parse has listed the usable nodes yet).
  bool SaveDictionary(SavedDictionary* saved) const;
  // Returns to a saved dictionary: the nodes dropped since are usable again
  // and the uses counted since are forgotten.
  void RestoreDictionary(const SavedDictionary& saved);
  // Parses `text`, another text than the compressor's (the whole book, of
  // which the compressor's text is a sample holding every byte value of
  // it), into dictionary entries as ParseText(true) does: each entry is
  // appended to the code file and its use counted. The trie knows only its
  // own text, so every match is compared with the text byte for byte. True
  // when the code file cannot be written.
  bool CodeText(const uint8_t* text, uint32_t length);

  // The score of a sequence of `n` items under the switches (kScore*):
  // saturating 32-bit sums; kRefused when an item is refused.
  static int32_t ScoreCandidates(const HuffdicScoreItem* items, uint32_t n, uint32_t switches,
                                 int32_t subtract);
  // The substring limit g of the selection for a text of `length` bytes.
  static int32_t SubstringLimit(uint32_t length);

  // ---- Codes and records (huffdic_codes.cpp) ----

  // Sorts the used entries by uses, gives them canonical codes and, with
  // `write`, writes the text records (from the code file), the CDIC records
  // and the HUFF record into the three databases (a missing database is
  // replaced by a stand-in that is measured and deleted). Outputs the longest
  // code length, the total size of text and dictionary, the dictionary size
  // and the number of entries. True on failure (the code file or a database
  // could not be written, memory); the longest code is then 0.
  bool BuildCodes(bool write, RawStorage* recordLengths, uint32_t* longestCode, uint64_t* totalSize,
                  uint64_t* dictionarySize, uint32_t* entryCount, RecordDatabase* cdicDatabase,
                  RecordDatabase* huffDatabase, RecordDatabase* textDatabase);
  // Creates the code file in the temporary folder (error 184 when it cannot).
  bool OpenCodeFile();
  // Closes and deletes the code file.
  void CloseCodeFile();

  // ---- Inspection, for tests ----
  uint32_t NodeCount() const { return liveNodes_; }
  uint32_t PassCount() const { return passes_; }
  const Stack<HuffdicEntry>& Entries() const { return entries_; }
  const HuffdicTrieNode& Node(uint32_t id) const { return nodes_[id]; }
  HuffdicTrieNode& MutableNode(uint32_t id) { return nodes_[id]; }
  // The node whose prefix is `n` bytes at `start` of the text, or that holds
  // their end inside its edge; 0 when the trie has none.
  uint32_t FindNode(uint32_t start, uint32_t n);
  // Visits every node, the children of a node before it.
  template <typename Visit>
  void ForEachNodeChildrenFirst(Visit visit);
  // The work budgets (units: nodes visited, scores computed), to test them;
  // `parse` is given to every parse of the text and of the entries.
  void SetWorkBudgets(uint64_t trie, uint64_t select, uint64_t parse);
  void SetNodeBudget(uint32_t nodes) { nodeBudget_ = nodes; }
  bool TrieBudgetSpent() const { return trieWork_ == 0; }
  bool ParseBudgetSpent() const { return parseWork_ == 0; }

 private:
  struct PendingNode {
    uint32_t node;
    uint32_t parent;  // 0: top level
    uint32_t level;   // 0 for the top level, 1 below it...
  };
  struct Match {
    uint32_t node;
    uint32_t length;
    int32_t score;
  };
  class Parser;
  friend class Parser;
  struct ParseAside;
  // What a parse of a text of `length` bytes may spend.
  static uint64_t ParseBudget(uint32_t length);
  // Readies the parse's trie, the kept paths and the memo for a parse;
  // `walked` makes the parse's trie again even where the paths are kept.
  // False on failure (memory).
  bool PrepareParse(bool walked);
  // Parses the entries of the list side by side while the result is that
  // of parsing them in turn: the index of the first entry left to parse in
  // turn (the entry count when none).
  uint32_t ParseEntriesAside(bool recursive, bool* failed);

  // Trie building.
  uint32_t NewNode();
  void FreeNode(uint32_t id);
  bool Insert(uint32_t i, uint32_t k);
  bool CreatePending(uint32_t parent, uint32_t level, uint32_t i, uint32_t depth);
  void EndPass(bool undo);
  void RebuildLookup();
  bool AllocateEdges(uint64_t edges);
  void BuildEdgeIndex();
  void InsertEdge(uint32_t parent, uint8_t c, uint32_t child);
  void EraseEdge(uint32_t parent, uint8_t c);
  void AddByteNodes();
  uint32_t FindChild(uint32_t parent, uint32_t level, uint8_t topByte, uint8_t c, uint64_t* work);
  bool StorePosition(uint32_t position, uint32_t* written, uint32_t* last);
  // A pass's insert in two steps: the walk down to the node whose prefix is
  // k - 1 bytes long (left in startNode_, nodes of earlier passes only, so
  // positions may walk side by side), then counting or making its child.
  void WalkToPassParent(uint32_t i, uint32_t k, uint64_t* work);
  bool InsertBelowPassParent(uint32_t i, uint32_t k);
  // Counts the occurrence at i of a node made in this pass.
  void CountOccurrence(uint32_t id, uint32_t i);

  // Pruning. A node tested: long enough, not unusable.
  bool Prunable(uint32_t id) const {
    const HuffdicTrieNode& node = nodes_[id];
    return node.length != 0 && node.depth > 4 && node.mark != -1;
  }
  // The usable node whose count makes `id` unusable, or 0 (*dominator);
  // false when `work` ran out first.
  bool FindDominator(uint32_t id, uint64_t* work, uint32_t* dominator);
  // The nodes pruned one after the other.
  void PruneInTurn();

  // Selection.
  // The look-ahead cells of positions [from, to).
  void FillLookahead(uint32_t from, uint32_t to);
  // Where FillCells writes: the cell of a position is (position - base) &
  // mask; with `work`, the cells are filled ahead of time, each position
  // paying from a budget of its own and its work kept there.
  struct FillTarget;
  void FillCells(uint32_t from, uint32_t to, const FillTarget& target);
  // Fills the cells of the positions from `from` on ahead of time.
  void FillBatch(uint32_t from);
  void Select(int32_t limit);
  bool SplitNode(uint32_t id, uint32_t keep);

  // The first byte of a node's edge.
  uint8_t Lead(uint32_t id) const { return nodes_[id].lead; }
  void SetPosition(uint32_t id, uint32_t position) {
    nodes_[id].position = position;
    nodes_[id].lead = text_[position];
  }
  // Where a node's prefix starts in the text.
  uint32_t PrefixStart(uint32_t id) const {
    return nodes_[id].position + nodes_[id].length - nodes_[id].depth;
  }
  bool Spend(uint64_t* budget, uint64_t amount) {
    if (*budget < amount) {
      *budget = 0;
      return false;
    }
    *budget -= amount;
    return true;
  }

  Reportable* reporter_;
  const uint8_t* text_;
  uint32_t length_;
  uint32_t recordSize_;
  uint32_t maxDepth_;
  uint32_t passes_ = 0;

  Storage<HuffdicTrieNode> nodes_{15};
  uint32_t freeNodes_ = 0;  // free list through `next`
  uint32_t liveNodes_ = 0;
  uint32_t nodeBudget_;
  uint32_t topRing_ = 0;
  std::unique_ptr<uint32_t[]> top_;     // 256 top-level nodes by first byte
  std::unique_ptr<uint32_t[]> second_;  // 256 x 256 second-level nodes
  // Every (parent, first byte) -> child, open addressing with linear
  // probing; kept up to date while the trie grows and while the selection
  // splits nodes, dropped for the parses (they walk their own trie).
  struct Edge {
    uint32_t parent;  // 0: free slot
    uint32_t child;
    uint32_t lead;
  };
  std::unique_ptr<Edge[]> edges_;
  uint32_t edgeMask_ = 0;
  uint32_t edgeCount_ = 0;
  Storage<PendingNode> pending_{12};
  bool pendingNearTop_ = false;

  std::unique_ptr<uint8_t[]> live_;  // live positions as forward-varint deltas
  // Per text position, while the trie grows: the deepest node of an earlier
  // pass on its path, and that node's level (0 at the top).
  std::unique_ptr<uint32_t[]> startNode_;
  std::unique_ptr<uint16_t[]> startLevel_;
  uint32_t liveCapacity_ = 0;

  uint64_t trieWork_, pruneWork_, selectWork_, parseWork_;
  uint64_t parseBudget_;  // what each parse of the text (or of the entries) may spend

  // The look-ahead ring of the selection: the best one-item score of the
  // trie path at each of the next 8,192 positions.
  struct Lookahead {
    uint32_t node;
    uint32_t length;
    int32_t score;
    uint32_t count;
  };
  std::unique_ptr<Lookahead[]> lookahead_;
  // The trie path the look-ahead walked at each of those positions (up to
  // kKeptPathNodes nodes, with their prefix lengths then), for the
  // selection step there.
  static constexpr uint32_t kKeptPathNodes = 64;
  struct KeptPath {
    uint32_t position;
    uint32_t count;  // more than kKeptPathNodes: not all kept
    bool complete;   // false: the walk ran out of work
  };
  struct KeptNode {
    uint32_t node;
    uint32_t depth;
  };
  std::unique_ptr<KeptPath[]> keptPaths_;
  std::unique_ptr<KeptNode[]> keptNodes_;
  uint32_t filledTo_ = 0;
  struct FillTarget {
    Lookahead* cells;
    KeptPath* paths;
    KeptNode* nodes;
    uint64_t* work;
    uint32_t base, mask;
    uint32_t Index(uint32_t position) const { return (position - base) & mask; }
  };
  // Cells filled ahead of time on several threads, for positions [from,
  // to), and the nodes split or used for the first time since.
  struct FillAhead {
    std::unique_ptr<Lookahead[]> cells;
    std::unique_ptr<KeptPath[]> paths;
    std::unique_ptr<KeptNode[]> nodes;
    std::unique_ptr<uint64_t[]> work;
    std::unique_ptr<uint32_t[]> changed;  // open addressing, 0: free
    uint32_t changedCount = 0;
    bool overflow = false;  // too many changes to note: none serves
    uint32_t from = 0, to = 0;
    bool filled = true;               // false: the cells are filled in turn
    uint32_t served = 0, asked = 0;  // cells of the batch that served, asked for
    bool Allocate();
    void NoteChange(uint32_t node);
    bool WasChanged(uint32_t node) const;
  };
  std::unique_ptr<FillAhead> ahead_;

  // Memo of the parse (huffdic_parse.cpp): the best continuation of one and
  // of two matches at recent positions, for one generation of scores. The
  // generation changes with every parse and whenever a match's score changes
  // (its node is used for the first time).
  struct Memo {
    uint32_t position;
    uint32_t generation;
    int32_t score;
  };
  std::unique_ptr<Memo[]> memo_;  // two rings of kMemoCells
  // The trie paths of recent positions (huffdic_parse.cpp), for one parse.
  struct PathCell {
    uint32_t position;
    uint32_t parse;
    uint32_t count;
    uint64_t start;  // in pathNodes_, counted from the first node ever kept
  };
  std::unique_ptr<PathCell[]> pathCells_;
  // The trie as the parses walk it (huffdic_parse.cpp), made again for each
  // parse of the text: only the nodes a parse may still use (every node of
  // up to 4 bytes, and longer ones neither unusable nor used fewer than
  // twice), the nodes where their paths part, and the root (0). A node
  // left out between two kept ones becomes a check of its child's first
  // byte, so that a walk goes where a walk of the whole trie goes. Children
  // are stored together, their first bytes in `matchLeads_`.
  struct MatchNode {
    uint32_t node;        // the trie node
    uint32_t depth;       // its prefix length
    uint32_t firstChild;  // in matchNodes_
    uint16_t childCount;
    bool usable;   // false: only a parting of paths
    bool checked;  // nodes were passed over above it (matchCheckStart_)
  };
  struct MatchCheck {
    uint32_t offset;  // the text byte at this prefix length must be `lead`
    uint32_t lead;
  };
  // From the second parse of the text on, the path of every position
  // through the parse's trie (huffdic_parse.cpp), so that later parses walk
  // nothing: each parse drops the nodes it may no longer use.
  std::unique_ptr<uint32_t[]> storeStart_;
  std::unique_ptr<uint32_t[]> storeEntries_;
  uint32_t textParses_ = 0;
  void UpdatePathStore();
  bool StoreAllPaths(uint64_t capacity);
  // The nodes a parse may use, children first (ForEachNodeChildrenFirst's
  // order), listed at the first parse and fewer at each: the nodes that can
  // be used, and so become entries or are rated, are among them.
  std::unique_ptr<uint32_t[]> usable_;
  uint32_t usableCount_ = 0;
  void UpdateUsableNodes();
  template <typename Visit>
  void ForEachUsableNode(Visit visit) {
    if (!usable_) return ForEachNodeChildrenFirst(visit);
    for (uint32_t k = 0; k < usableCount_; ++k) visit(usable_[k]);
  }
  std::unique_ptr<MatchNode[]> matchNodes_;
  std::unique_ptr<uint8_t[]> matchLeads_;
  // The checks of node n are matchChecks_[matchCheckStart_[n] ..
  // matchCheckStart_[n + 1]).
  std::unique_ptr<uint32_t[]> matchCheckStart_;
  std::unique_ptr<MatchCheck[]> matchChecks_;
  uint32_t matchRoot_[256] = {};
  bool BuildMatchTrie();
  bool MayMatch(uint32_t id) const {
    const HuffdicTrieNode& node = nodes_[id];
    return node.depth <= 4 || (node.mark != -1 && node.count >= 2);
  }
  struct PathNode {
    uint32_t node;
    uint32_t depth;
  };
  std::unique_ptr<PathNode[]> pathNodes_;
  uint64_t pathWritten_ = 0;
  uint32_t pathParse_ = 0;
  uint32_t generation_ = 0;
  enum class Sink { kNone, kCodeFile, kForms };
  bool Emit(Sink sink, uint32_t node, uint32_t length);

  Stack<HuffdicEntry> entries_{6};
  Storage<uint32_t> forms_{12};  // encoded forms: the nodes of each entry in turn
  Storage<uint32_t> recordLengths_{10};
  uint32_t recordFill_ = 0;  // uncompressed bytes of the record being written

  File codeFile_;
  String codeFileName_;
  bool codeFileFailed_ = false;
  std::unique_ptr<uint8_t[]> codeBuffer_;  // tokens waiting to be written
  uint32_t codeBuffered_ = 0;
  // Marks literal (encoded[symbol] = 0) every entry that would nest more
  // than kMostEntryNesting levels of encoded entries, the entries being
  // `order` read from its end (symbol 0 first) and find(node) giving a
  // node's place in `order`. False when memory fails.
  template <typename Find>
  bool BoundEntryNesting(const uint32_t* order, uint32_t n, Find find, uint32_t* encoded);
  bool WriteReference(uint32_t reference);
  bool FlushCodeBuffer();
};

// Saturating 32-bit arithmetic of the scores.
namespace huffdic_score {
inline int32_t Clamp(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
inline int32_t Add(int32_t a, int32_t b) { return Clamp(int64_t{a} + b); }
inline int32_t Sub(int32_t a, int32_t b) { return Clamp(int64_t{a} - b); }
inline int32_t Mul(int32_t a, int32_t b) { return Clamp(int64_t{a} * b); }
}  // namespace huffdic_score

// Inline: the parses and the selection score one item at a time, millions
// of times.
inline int32_t HuffdicCompressor::ScoreCandidates(const HuffdicScoreItem* items, uint32_t n,
                                                  uint32_t switches, int32_t subtract) {
  const bool square = switches & kScoreSquare, shortEntries = switches & kScoreShort,
             literal = switches & kScoreLiteral;
  int32_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t d = huffdic_score::Clamp(items[k].length);
    const int32_t count = huffdic_score::Clamp(items[k].count);
    const int32_t mark = items[k].mark;
    int32_t e = 0, f = 0;
    if (d > 4) {
      if (count < 2 || mark == -1 || (literal && mark == 0)) return kRefused;
      if (literal) {
        e = d - 1;
      } else {
        e = square ? huffdic_score::Mul(huffdic_score::Mul(d, count), d) : huffdic_score::Mul(d, count);
        f = square ? huffdic_score::Mul(25, count) : huffdic_score::Mul(5, count);
        if (mark == 0) f = huffdic_score::Add(f, d + 5);
      }
    } else if (shortEntries) {
      if ((count < 2 && d > 1) || mark == -1 || (literal && mark == 0 && d > 1)) return kRefused;
      if (literal) {
        e = d - 1;
      } else {
        e = huffdic_score::Mul(d, count);
        f = count;
        if (mark == 0 && d > 1) f = huffdic_score::Add(f, 5);
      }
    }
    sum = huffdic_score::Add(sum, huffdic_score::Sub(e, f));
  }
  // Saturating too: a sum near the lower limit must not wrap to a high score.
  if (switches & kScoreSubtract) sum = huffdic_score::Sub(sum, subtract);
  return sum;
}

template <typename Visit>
void HuffdicCompressor::ForEachNodeChildrenFirst(Visit visit) {
  // Iterative: a trie of a long run of one byte is thousands of levels deep.
  Storage<uint32_t> parents(10);
  uint32_t current = topRing_;
  while (current != 0) {
    while (nodes_[current].child != 0) {
      if (parents.Append(current) < 0) return;
      current = nodes_[current].child;
    }
    for (;;) {
      visit(current);
      if (nodes_[current].next != 0) {
        current = nodes_[current].next;
        break;
      }
      if (parents.Count() == 0) {
        current = 0;
        break;
      }
      current = *parents.Last();
      parents.RemoveLast();
    }
  }
}

#endif  // COMPILER_OUTPUT_HUFFDIC_COMPRESSOR_H_
