// HuffdicCompressor: the substring trie and the choice of the dictionary.
#include "huffdic_compressor.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "merge_sort.h"
#include "var_int.h"
#include "work_sharing.h"

namespace {

constexpr int32_t kInfoCompilingPass = 58;
constexpr uint32_t kLookaheadCells = 8192;  // 128 KiB of look-ahead scores
constexpr uint32_t kNoByte = 256;           // the byte before position 0
// The positions of a trie pass are taken in blocks, each walked in pieces
// on several threads.
constexpr uint32_t kTrieBlock = 1u << 18;
constexpr uint32_t kTriePiece = 1u << 13;
constexpr uint32_t kNoParent = UINT32_MAX;
// Look-ahead cells filled ahead of time: so many at once, in pieces of so
// many, and room to note the nodes changed meanwhile.
constexpr uint32_t kAheadCells = 1u << 14;
constexpr uint32_t kAheadPiece = 1u << 10;
constexpr uint32_t kChangedSlots = 4 * kAheadCells;
// Nodes tested side by side for pruning, in pieces of so many.
constexpr uint32_t kPrunePiece = 1u << 14;

// Work per text byte that each stage may spend, and a floor for short texts.
// Documentation text of 1 to 10 MB, and such a text with a long stretch
// repeated, spends at most 24 per byte building the trie, 2 pruning, 16
// selecting and 15 in a parse: these leave three times that or more. A long
// run of one byte reaches them.
constexpr uint64_t kTrieWorkPerByte = 80;
constexpr uint64_t kPruneWorkPerByte = 16;
constexpr uint64_t kSelectWorkPerByte = 48;
constexpr uint64_t kParseWorkPerByte = 48;
constexpr uint64_t kWorkFloor = uint64_t{1} << 22;
// Trie nodes per text byte (permanent and pending of one pass together), and
// the most of them: the code tables hold symbol numbers in 24 bits.
constexpr uint64_t kNodesPerByte = 2;
constexpr uint32_t kNodeFloor = 1u << 16;
constexpr uint32_t kMostNodes = (1u << 23) - 1;

// After these passes the sibling lists are sorted again, so the walks of
// the next passes meet the frequent first bytes early.
bool ReorderAfter(uint32_t pass) {
  return pass == 3 || pass == 5 || pass == 8 || pass == 15 || pass == 30 || pass == 100;
}

uint32_t EdgeHash(uint32_t parent, uint8_t c) {
  return (parent * 0x9E3779B1u) ^ (c * 0x85EBCA77u) ^ (parent >> 15);
}

}  // namespace

HuffdicCompressor::HuffdicCompressor(Reportable* reporter, const uint8_t* text, uint32_t length,
                                     uint32_t recordSize)
    : reporter_(reporter), text_(text), length_(length), recordSize_(recordSize) {
  maxDepth_ = recordSize < kMaxEntryLength ? recordSize : kMaxEntryLength;
  uint64_t nodes = kNodesPerByte * length + kNodeFloor;
  nodeBudget_ = nodes > kMostNodes ? kMostNodes : static_cast<uint32_t>(nodes);
  trieWork_ = kTrieWorkPerByte * length + kWorkFloor;
  pruneWork_ = kPruneWorkPerByte * length + kWorkFloor;
  selectWork_ = kSelectWorkPerByte * length + kWorkFloor;
  parseWork_ = parseBudget_ = ParseBudget(length);
  // Node 0 is "none".
  if (HuffdicTrieNode* none = nodes_.AppendNew()) *none = HuffdicTrieNode{};
}

HuffdicCompressor::~HuffdicCompressor() { CloseCodeFile(); }

uint64_t HuffdicCompressor::ParseBudget(uint32_t length) {
  return kParseWorkPerByte * length + kWorkFloor;
}

void HuffdicCompressor::SetWorkBudgets(uint64_t trie, uint64_t select, uint64_t parse) {
  trieWork_ = pruneWork_ = trie;
  selectWork_ = select;
  parseWork_ = parseBudget_ = parse;
}

uint32_t HuffdicCompressor::NewNode() {
  uint32_t id = freeNodes_;
  if (id != 0) {
    freeNodes_ = nodes_[id].next;
  } else {
    if (nodes_.Count() > nodeBudget_) return 0;
    if (!nodes_.AppendNew()) return 0;
    id = nodes_.Count() - 1;
  }
  nodes_[id] = HuffdicTrieNode{};
  ++liveNodes_;
  return id;
}

void HuffdicCompressor::FreeNode(uint32_t id) {
  nodes_[id] = HuffdicTrieNode{};
  nodes_[id].next = freeNodes_;
  freeNodes_ = id;
  --liveNodes_;
}

// ---------------------------------------------------------------------------
// Building the trie.

uint32_t HuffdicCompressor::FindChild(uint32_t parent, uint32_t level, uint8_t topByte, uint8_t c,
                                      uint64_t* work) {
  // The lookup table jumps the sibling list below the top level.
  if (level == 0) return second_[topByte * 256u + c];
  // The first child is the one whose first byte is most frequent (after
  // the sibling lists are sorted), and the one wanted is fetched anyway.
  const uint32_t first = nodes_[parent].child;
  if (first != 0 && Lead(first) == c) {
    if (work) Spend(work, 1);
    return first;
  }
  if (edges_) {
    if (work) Spend(work, 1);
    for (uint32_t slot = EdgeHash(parent, c) & edgeMask_;; slot = (slot + 1) & edgeMask_) {
      const Edge& edge = edges_[slot];
      if (edge.parent == 0) return 0;
      if (edge.parent == parent && edge.lead == c) return edge.child;
    }
  }
  uint32_t visited = 0;
  uint32_t id = nodes_[parent].child;
  while (id != 0 && Lead(id) != c) {
    id = nodes_[id].next;
    ++visited;
  }
  if (work) Spend(work, visited + 1);
  return id;
}

uint32_t HuffdicCompressor::FindNode(uint32_t start, uint32_t n) {
  if (n == 0 || uint64_t{start} + n > length_) return 0;
  uint32_t id = top_ ? top_[text_[start]] : 0;
  for (uint32_t level = 0; id != 0 && nodes_[id].depth < n; ++level) {
    id = FindChild(id, level, text_[start], text_[start + nodes_[id].depth], &pruneWork_);
  }
  return id;
}

bool HuffdicCompressor::CreatePending(uint32_t parent, uint32_t level, uint32_t i, uint32_t depth) {
  const uint32_t id = NewNode();
  if (id == 0) return false;  // over the node budget: skipped
  if (pending_.Append(PendingNode{id, parent, level}) < 0) {
    FreeNode(id);
    return false;
  }
  HuffdicTrieNode& node = nodes_[id];
  node.count = 1;
  node.mark = i > 0 ? text_[i - 1] : kNoByte;
  SetPosition(id, i + depth);
  node.length = 1;
  node.depth = depth + 1;
  // Linked at once, so that later positions of the pass count it.
  const uint8_t c = text_[i + depth];
  if (parent == 0) {
    node.next = topRing_;
    topRing_ = id;
    top_[c] = id;
  } else {
    node.next = nodes_[parent].child;
    nodes_[parent].child = id;
    if (level == 1) second_[text_[i] * 256u + c] = id;
    InsertEdge(parent, c, id);
  }
  if (level <= 1) pendingNearTop_ = true;
  return true;
}

// Inserts the prefix of length k at position i: counts it when its node was
// made in this pass, makes its node when the prefix of length k - 1 ends at
// a node. True when it counted or made a node.
bool HuffdicCompressor::Insert(uint32_t i, uint32_t k) {
  // A position goes on from the deepest node an earlier pass reached on its
  // path: nodes of earlier passes are never freed while the trie grows and
  // nothing is put above them, so it is still on the path.
  uint32_t id = 0, level = 0;
  if (startNode_) {
    id = startNode_[i];
    level = startLevel_[i];
  }
  if (id == 0) {
    id = top_[text_[i]];
    level = 0;
    if (id == 0) return k == 1 && CreatePending(0, 0, i, 0);
  }
  for (;; ++level) {
    HuffdicTrieNode& node = nodes_[id];
    const uint32_t depth = node.depth;
    if (depth == k) {
      // Only nodes made in this pass have the pass's prefix length.
      CountOccurrence(id, i);
      return true;
    }
    if (startNode_) {
      startNode_[i] = id;  // made in an earlier pass: it stays
      startLevel_[i] = static_cast<uint16_t>(level);
    }
    if (node.child == 0) return depth == k - 1 && CreatePending(id, level + 1, i, depth);
    const uint32_t child = FindChild(id, level, text_[i], text_[i + depth], &trieWork_);
    if (child == 0) return depth == k - 1 && CreatePending(id, level + 1, i, depth);
    id = child;
  }
}

void HuffdicCompressor::EndPass(bool undo) {
  const uint32_t count = pending_.Count();
  if (!undo) {
    for (uint32_t p = 0; p < count; ++p) {
      const PendingNode& pending = pending_[p];
      HuffdicTrieNode& node = nodes_[pending.node];
      if (pending.parent != 0) {
        HuffdicTrieNode& parent = nodes_[pending.parent];
        // Every occurrence of the parent goes on with this byte: the parent's
        // edge grows by it.
        if (parent.child == pending.node && node.next == 0 && node.count == parent.count) {
          ++parent.length;
          ++parent.depth;
          parent.child = 0;
          EraseEdge(pending.parent, node.lead);
          FreeNode(pending.node);
          continue;
        }
      }
      if (node.mark == -1) {
        node.mark = 0;  // preceded by different bytes: it stays
      } else {
        if (pending.parent != 0) EraseEdge(pending.parent, node.lead);
        FreeNode(pending.node);  // always inside one longer string
      }
    }
  }
  // Every sibling list a pass touched holds only that pass's nodes: rebuild
  // them from the nodes that stay, in the order they were made.
  for (uint32_t p = 0; p < count; ++p) {
    const uint32_t parent = pending_[p].parent;
    if (parent == 0) {
      topRing_ = 0;
    } else if (nodes_[parent].length != 0) {
      nodes_[parent].child = 0;
    }
  }
  for (uint32_t p = count; p-- > 0;) {
    const PendingNode& pending = pending_[p];
    if (undo) {
      if (pending.parent != 0) EraseEdge(pending.parent, nodes_[pending.node].lead);
      FreeNode(pending.node);
      continue;
    }
    if (nodes_[pending.node].length == 0) continue;
    uint32_t& head = pending.parent == 0 ? topRing_ : nodes_[pending.parent].child;
    nodes_[pending.node].next = head;
    head = pending.node;
  }
  pending_.Clear();
  if (pendingNearTop_) RebuildLookup();
  pendingNearTop_ = false;
}

void HuffdicCompressor::RebuildLookup() {
  std::memset(top_.get(), 0, 256 * sizeof(uint32_t));
  std::memset(second_.get(), 0, 65536 * sizeof(uint32_t));
  for (uint32_t t = topRing_; t != 0; t = nodes_[t].next) {
    const uint8_t lead = Lead(t);
    top_[lead] = t;
    for (uint32_t c = nodes_[t].child; c != 0; c = nodes_[c].next)
      second_[lead * 256u + Lead(c)] = c;
  }
}

bool HuffdicCompressor::AllocateEdges(uint64_t edges) {
  uint64_t slots = 1024;
  while (slots < 2 * edges) slots *= 2;
  edges_.reset();
  edgeCount_ = 0;
  if (slots > (uint64_t{1} << 28)) return false;  // the sibling lists serve
  edges_.reset(new (std::nothrow) Edge[slots]());
  edgeMask_ = static_cast<uint32_t>(slots - 1);
  return edges_ != nullptr;
}

void HuffdicCompressor::BuildEdgeIndex() {
  if (!AllocateEdges(nodes_.Count())) return;
  for (uint32_t parent = 1; parent < nodes_.Count(); ++parent) {
    if (nodes_[parent].length == 0) continue;
    for (uint32_t child = nodes_[parent].child; child != 0; child = nodes_[child].next) {
      InsertEdge(parent, Lead(child), child);
    }
  }
}

void HuffdicCompressor::InsertEdge(uint32_t parent, uint8_t c, uint32_t child) {
  if (!edges_) return;
  if (4 * (uint64_t{edgeCount_} + 1) > 3 * (uint64_t{edgeMask_} + 1)) {
    // Grown by building it again from the sibling lists (which hold the
    // new child already).
    BuildEdgeIndex();
    return;
  }
  uint32_t slot = EdgeHash(parent, c) & edgeMask_;
  while (edges_[slot].parent != 0) {
    if (edges_[slot].parent == parent && edges_[slot].lead == c) {
      edges_[slot].child = child;
      return;
    }
    slot = (slot + 1) & edgeMask_;
  }
  edges_[slot] = Edge{parent, child, c};
  ++edgeCount_;
}

void HuffdicCompressor::EraseEdge(uint32_t parent, uint8_t c) {
  if (!edges_) return;
  uint32_t hole = EdgeHash(parent, c) & edgeMask_;
  while (edges_[hole].parent != parent || edges_[hole].lead != c) {
    if (edges_[hole].parent == 0) return;
    hole = (hole + 1) & edgeMask_;
  }
  // Linear probing without tombstones: the entries after the hole that
  // could not sit in their home slot move back into it.
  for (uint32_t next = (hole + 1) & edgeMask_; edges_[next].parent != 0;
       next = (next + 1) & edgeMask_) {
    const uint32_t home = EdgeHash(edges_[next].parent, uint8_t(edges_[next].lead)) & edgeMask_;
    const bool reachable =
        hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (!reachable) {
      edges_[hole] = edges_[next];
      hole = next;
    }
  }
  edges_[hole] = Edge{};
  --edgeCount_;
}

void HuffdicCompressor::WalkToPassParent(uint32_t i, uint32_t k, uint64_t* work) {
  uint32_t id = startNode_[i], level = startLevel_[i];
  if (id == 0) {
    id = top_[text_[i]];
    level = 0;
    if (id == 0) return;
  }
  for (;; ++level) {
    const HuffdicTrieNode& node = nodes_[id];
    // Made in an earlier pass: it stays, and nothing is put above it.
    startNode_[i] = id;
    startLevel_[i] = static_cast<uint16_t>(level);
    if (node.depth + 1 >= k || node.child == 0) return;
    const uint32_t child = FindChild(id, level, text_[i], text_[i + node.depth], work);
    if (child == 0) return;
    id = child;
  }
}

bool HuffdicCompressor::InsertBelowPassParent(uint32_t i, uint32_t k) {
  const uint32_t id = startNode_[i];
  if (id == 0 || nodes_[id].depth != k - 1) return false;
  const uint32_t level = startLevel_[i];
  // Its children are nodes of this pass: an earlier one is k bytes deep.
  const uint32_t child =
      nodes_[id].child == 0 ? 0 : FindChild(id, level, text_[i], text_[i + k - 1], &trieWork_);
  if (child == 0) return CreatePending(id, level + 1, i, k - 1);
  CountOccurrence(child, i);
  return true;
}

void HuffdicCompressor::CountOccurrence(uint32_t id, uint32_t i) {
  HuffdicTrieNode& node = nodes_[id];
  ++node.count;
  const int32_t before = i > 0 ? text_[i - 1] : kNoByte;
  if (node.mark != before) node.mark = -1;
}

bool HuffdicCompressor::StorePosition(uint32_t position, uint32_t* written, uint32_t* last) {
  if (liveCapacity_ - *written <= 4) return false;
  *written += WriteVarIntForward(position - *last, live_.get() + *written, 5);
  *last = position;
  return true;
}

bool HuffdicCompressor::CompileSourceText() {
  liveCapacity_ = length_ / 2;
  live_.reset(new (std::nothrow) uint8_t[liveCapacity_ + 1]);
  // Without room for the start nodes every insert walks from the top.
  startNode_.reset(new (std::nothrow) uint32_t[length_ + 1]());
  startLevel_.reset(startNode_ ? new (std::nothrow) uint16_t[length_ + 1]() : nullptr);
  if (!startLevel_) startNode_.reset();
  top_.reset(new (std::nothrow) uint32_t[256]());
  second_.reset(new (std::nothrow) uint32_t[65536]());
  if (!live_ || !top_ || !second_) {
    if (!live_) std::printf("Warning(ElimTree): could not allocate live positions buffer.\n");
    live_.reset();
    top_.reset();
    second_.reset();
    return true;
  }

  // Children below the second level are found through the edge index (the
  // sibling lists serve where it cannot be had).
  AllocateEdges(length_ < (1u << 16) ? length_ : (1u << 16));
  // Without it every insert is made on this thread, one after the other.
  std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[kTrieBlock]);
  // Per position of a block: kNoParent, the child found before the block's
  // inserts, or 0.
  std::unique_ptr<uint32_t[]> found(block ? new (std::nothrow) uint32_t[kTrieBlock] : nullptr);
  if (!found) block.reset();
  // The positions the previous pass stored, and whether it stored them all.
  uint32_t stored = 0;
  bool overflow = false;
  int64_t lastStored = -1;  // none
  uint32_t k = 1;
  for (; k <= maxDepth_ && k <= length_; ++k) {
    passes_ = k;
    bool changed = false, spent = false;
    uint32_t written = 0, last = 0;
    bool full = false, storedAny = false;
    // A position whose insert changed something is kept for the next pass.
    auto changedAt = [&](uint32_t i) {
      changed = true;
      if (full) return;
      if (StorePosition(i, &written, &last)) {
        storedAny = true;
      } else {
        full = true;
      }
    };
    auto visit = [&](uint32_t i) {
      if (!Spend(&trieWork_, 1)) {
        spent = true;
        return;
      }
      if (Insert(i, k)) changedAt(i);
    };
    // The positions of the pass: those the previous pass stored, then,
    // when it could not store them all, every one after the last stored.
    // The buffer is rewritten in place while it is read: a delta never
    // takes more bytes than the deltas it replaces.
    uint32_t read = 0, position = 0;
    bool more = k > 1;
    int64_t tail = k == 1 ? 0 : overflow ? lastStored + 1 : int64_t{length_};
    auto next = [&](uint32_t* out) {
      if (more) {
        uint32_t delta = 0;
        if (read < stored) {
          read += ReadVarIntForward(stored - read, live_.get() + read, delta);
          position += delta;
          if (position <= length_ - k) {
            *out = position;
            return true;
          }
        }
        more = false;
      }
      if (tail > int64_t{length_} - k) return false;
      *out = static_cast<uint32_t>(tail++);
      return true;
    };
    if (k == 1 || !startNode_ || !block) {
      for (uint32_t i = 0; !spent && next(&i);) visit(i);
    } else {
      // Each block of positions is walked on several threads down to the
      // node whose prefix is k - 1 bytes long: nodes of earlier passes only,
      // which no insert of this pass changes; its child for the position is
      // looked for there too, among the nodes of this pass made before the
      // block. The nodes of the pass are then counted and made in position
      // order on this thread, as one insert after the other would have done
      // it: a child found before is counted at once, the others are looked
      // for again.
      while (!spent) {
        uint32_t n = 0;
        while (n < kTrieBlock && next(&block[n])) ++n;
        if (n == 0) break;
        const uint64_t budget = trieWork_;
        const uint32_t pieces = (n + kTriePiece - 1) / kTriePiece;
        uint64_t spentBy[kTrieBlock / kTriePiece];
        auto walk = [&](uint32_t piece) {
          uint64_t work = budget;
          const uint32_t from = piece * kTriePiece;
          const uint32_t to = n - from < kTriePiece ? n : from + kTriePiece;
          for (uint32_t j = from; j < to; ++j) {
            if (j + 8 < to) __builtin_prefetch(&nodes_[startNode_[block[j + 8]]]);
            Spend(&work, 1);
            const uint32_t i = block[j];
            WalkToPassParent(i, k, &work);
            const uint32_t id = startNode_[i];
            found[j] = kNoParent;
            if (id == 0 || nodes_[id].depth != k - 1) continue;
            found[j] = nodes_[id].child == 0 || !edges_
                           ? 0
                           : FindChild(id, startLevel_[i], text_[i], text_[i + k - 1], nullptr);
          }
          spentBy[piece] = budget - work;
        };
        if (pieces == 1) {
          walk(0);
        } else {
          work_sharing::RunPieces(pieces, walk);
        }
        uint64_t used = 0;
        for (uint32_t piece = 0; piece < pieces; ++piece) used += spentBy[piece];
        if (used >= budget) {
          trieWork_ = 0;
          break;
        }
        trieWork_ -= used;
        for (uint32_t j = 0; j < n; ++j) {
          if (j + 16 < n && found[j + 16] != kNoParent) {
            __builtin_prefetch(&nodes_[found[j + 16] != 0 ? found[j + 16] : startNode_[block[j + 16]]]);
          }
          if (found[j] == kNoParent) continue;
          const uint32_t i = block[j];
          if (found[j] == 0 || !edges_) {
            if (InsertBelowPassParent(i, k)) changedAt(i);
            continue;
          }
          // What looking for it again would have spent.
          if (startLevel_[i] != 0) Spend(&trieWork_, 1);
          CountOccurrence(found[j], i);
          changedAt(i);
        }
        if (trieWork_ == 0) break;
      }
    }
    spent = spent || trieWork_ == 0;
    EndPass(spent);
    const bool powerOfTwo = (k & (k - 1)) == 0;
    if (powerOfTwo) Reporter::ReportInfo(kInfoCompilingPass, reporter_, int32_t(k));
    if (spent || !changed) break;
    if (ReorderAfter(k)) OrderSiblingsByLeadFrequency();
    stored = written;
    overflow = full;
    lastStored = storedAny ? int64_t{last} : -1;
  }
  if (passes_ > 0 && (passes_ & (passes_ - 1)) != 0) {
    Reporter::ReportInfo(kInfoCompilingPass, reporter_, int32_t(passes_));
  }
  live_.reset();
  startNode_.reset();
  startLevel_.reset();
  AddByteNodes();
  BuildEdgeIndex();  // byte nodes split top-level edges
  return top_ == nullptr;
}

void HuffdicCompressor::AddByteNodes() {
  uint32_t frequency[256] = {};
  uint32_t first[256] = {};
  for (uint32_t i = length_; i-- > 0;) {
    ++frequency[text_[i]];
    first[text_[i]] = i;
  }
  uint32_t tail = topRing_;
  while (tail != 0 && nodes_[tail].next != 0) tail = nodes_[tail].next;
  // These nodes are made whatever the node budget says: every byte of the
  // text must have an entry of its own.
  const uint32_t budget = nodeBudget_;
  nodeBudget_ = UINT32_MAX;
  for (uint32_t b = 0; b < 256; ++b) {
    if (frequency[b] == 0) continue;
    uint32_t id = top_[b];
    if (id != 0 && nodes_[id].length > 1) {
      const uint32_t rest = NewNode();
      if (rest == 0) {
        top_.reset();  // reported as a failure of the building
        break;
      }
      HuffdicTrieNode& node = nodes_[id];
      nodes_[rest] = node;
      nodes_[rest].next = 0;
      SetPosition(rest, node.position + 1);
      nodes_[rest].length = node.length - 1;
      node.length = 1;
      node.depth = 1;
      node.child = rest;
    } else if (id == 0) {
      id = NewNode();
      if (id == 0) {
        top_.reset();
        break;
      }
      SetPosition(id, first[b]);
      nodes_[id].length = 1;
      nodes_[id].depth = 1;
      (tail == 0 ? topRing_ : nodes_[tail].next) = id;
      tail = id;
    }
    nodes_[id].count = frequency[b];
  }
  nodeBudget_ = budget;
  if (top_) RebuildLookup();
}

// ---------------------------------------------------------------------------
// Passes over the finished trie.

void HuffdicCompressor::OrderSiblingsByLeadFrequency() {
  uint32_t frequency[256] = {};
  for (uint32_t t = topRing_; t != 0; t = nodes_[t].next) frequency[Lead(t)] = nodes_[t].count;
  // A sibling list holds at most one node per first byte.
  uint32_t items[256], scratch[256];
  auto sort = [&](uint32_t* head) {
    uint32_t n = 0;
    for (uint32_t id = *head; id != 0 && n < 256; id = nodes_[id].next) items[n++] = id;
    if (n < 2) return;
    MergeSortRange(items, 0, n, scratch,
                   [&](uint32_t a, uint32_t b) { return frequency[Lead(a)] < frequency[Lead(b)]; });
    // Linked in reverse: a walk from the head meets the largest first.
    *head = items[n - 1];
    for (uint32_t k = n - 1; k > 0; --k) nodes_[items[k]].next = items[k - 1];
    nodes_[items[0]].next = 0;
  };
  sort(&topRing_);
  for (uint32_t id = 1; id < nodes_.Count(); ++id) {
    if (nodes_[id].length != 0 && nodes_[id].child != 0) sort(&nodes_[id].child);
  }
}

bool HuffdicCompressor::FindDominator(uint32_t id, uint64_t* work, uint32_t* dominator) {
  constexpr int64_t kFactor = 4;
  *dominator = 0;
  const HuffdicTrieNode& node = nodes_[id];
  const int64_t c = node.depth, n = node.count;
  const uint32_t start = PrefixStart(id);
  // An inner substring of length f at offset s counts while f > 1, the
  // node is more than a times as long as the c - f bytes it leaves out,
  // and s <= c - f. The node holding f bytes at s is on the trie path at
  // s, and the larger f, the more the test favours dominance: the path at
  // each offset is walked once, and each node on it tested with the
  // longest inner length it holds.
  for (int64_t s = 1; c / s > kFactor && c - s > 1; ++s) {
    if (!Spend(work, 1)) return false;
    const uint32_t at = start + uint32_t(s);
    const int64_t most = c - s;
    int64_t above = 0;  // the prefix length of the node before
    uint32_t inner = top_[text_[at]];
    for (uint32_t level = 0; inner != 0; ++level) {
      const HuffdicTrieNode& node = nodes_[inner];
      const int64_t depth = node.depth;
      const int64_t f = depth < most ? depth : most;
      if (f <= above) break;
      if (f > 1 && c / (c - f) > kFactor && node.mark != -1) {
        const int64_t h = node.count;
        if (h > 0 && c * (h - n) / ((c - f) * h) > kFactor) {
          *dominator = inner;
          return true;
        }
      }
      if (depth >= most) break;
      above = depth;
      inner = FindChild(inner, level, text_[at], text_[at + depth], work);
    }
  }
  return true;
}

void HuffdicCompressor::PruneInTurn() {
  for (uint32_t id = 1; id < nodes_.Count() && pruneWork_ != 0; ++id) {
    if (!Prunable(id)) continue;
    uint32_t dominator = 0;
    if (!FindDominator(id, &pruneWork_, &dominator)) return;
    if (dominator != 0) nodes_[id].mark = -1;
  }
}

void HuffdicCompressor::PruneDominatedNodes() {
  // A node made unusable only takes dominators away from the nodes after
  // it. So the nodes are tested side by side against the marks as they
  // stand; then, in node order, a node found dominated is marked unusable
  // unless its dominator was marked so before it, in which case it is
  // tested again. When the work would not have sufficed, or anything else
  // fails, the nodes are pruned one after the other instead.
  struct Hit {
    uint32_t node, dominator;
    uint64_t work;
  };
  const uint32_t count = nodes_.Count();
  const uint32_t pieces = (count + kPrunePiece - 1) / kPrunePiece;
  if (work_sharing::ThreadCount() < 2 || pieces < 2) return PruneInTurn();
  std::unique_ptr<Storage<Hit>[]> hits(new (std::nothrow) Storage<Hit>[pieces]);
  std::unique_ptr<uint64_t[]> spentBy(new (std::nothrow) uint64_t[pieces]);
  std::unique_ptr<bool[]> done(new (std::nothrow) bool[pieces]);
  if (!hits || !spentBy || !done) return PruneInTurn();
  const uint64_t budget = pruneWork_;
  work_sharing::SharedBudget shared(budget);
  work_sharing::RunPieces(pieces, [&](uint32_t piece) {
    const uint32_t first = piece * kPrunePiece;
    const uint32_t last = count - first < kPrunePiece ? count : first + kPrunePiece;
    spentBy[piece] = 0;
    done[piece] = true;
    for (uint32_t id = first < 1 ? 1 : first; id < last && done[piece]; ++id) {
      if (!Prunable(id)) continue;
      uint64_t work = budget;
      uint32_t dominator = 0;
      done[piece] = FindDominator(id, &work, &dominator) && shared.Spend(budget - work);
      spentBy[piece] += budget - work;
      if (dominator != 0) done[piece] = hits[piece].Append(Hit{id, dominator, budget - work}) >= 0;
    }
  });
  uint64_t spent = 0;
  for (uint32_t piece = 0; piece < pieces; ++piece) {
    if (!done[piece]) return PruneInTurn();
    spent += spentBy[piece];
  }
  if (spent >= budget) return PruneInTurn();
  // The marks are set in node order; the first of them is kept to be put
  // back should the nodes have to be pruned one after the other after all.
  Storage<Hit> marked(12);
  bool failed = false;
  for (uint32_t piece = 0; piece < pieces && !failed; ++piece) {
    for (uint32_t k = 0; k < hits[piece].Count() && !failed; ++k) {
      const Hit& hit = hits[piece][k];
      uint32_t dominator = hit.dominator;
      if (nodes_[dominator].mark == -1) {
        uint64_t work = budget;
        failed = !FindDominator(hit.node, &work, &dominator);
        spent = spent - hit.work + (budget - work);
        failed = failed || spent >= budget;
      }
      if (failed || dominator == 0) continue;
      failed = marked.Append(Hit{hit.node, uint32_t(nodes_[hit.node].mark), 0}) < 0;
      nodes_[hit.node].mark = -1;
    }
  }
  if (failed) {
    for (uint32_t k = 0; k < marked.Count(); ++k) nodes_[marked[k].node].mark = int32_t(marked[k].dominator);
    return PruneInTurn();
  }
  pruneWork_ -= spent;
}

void HuffdicCompressor::MarkRedundantNodes() {
  ForEachNodeChildrenFirst([this](uint32_t id) {
    HuffdicTrieNode& node = nodes_[id];
    if (node.child == 0 || node.depth <= 4) return;
    uint64_t sum = 0;
    for (uint32_t c = node.child; c != 0; c = nodes_[c].next) {
      if (nodes_[c].mark != -1) sum += nodes_[c].count;
    }
    if (sum == node.count) node.mark = -1;
  });
}

int32_t HuffdicCompressor::SubstringLimit(uint32_t length) {
  const uint64_t k = length / 1024;
  if (k <= 2048) return static_cast<int32_t>((90 * k + 20480) / 1024);
  return static_cast<int32_t>((k + 36864) * 100 / 19456);
}

void HuffdicCompressor::FillCells(uint32_t from, uint32_t to, const FillTarget& target) {
  // Ahead of time, each position pays from a budget of its own.
  const bool ahead = target.work != nullptr;
  constexpr uint64_t kAmple = UINT64_MAX / 2;
  // Several positions are walked side by side, a level at a time, so that
  // the nodes and index slots of their next level are fetched together.
  constexpr uint32_t kLanes = 8;
  struct Lane {
    uint32_t position, id, level;
    Lookahead best;
    uint64_t budget;  // ahead of time
  };
  for (uint32_t first = from; first < to; first += kLanes) {
    Lane lanes[kLanes];
    uint32_t active = 0;
    for (uint32_t position = first; position < to && position < first + kLanes; ++position) {
      if (!ahead && !Spend(&selectWork_, 1)) break;
      lanes[active++] =
          Lane{position, top_[text_[position]], 0, Lookahead{0, 0, kRefused, 0}, kAmple - 1};
    }
    const uint32_t lanesUsed = active;
    for (uint32_t k = 0; k < lanesUsed; ++k) {
      target.paths[target.Index(lanes[k].position)] = KeptPath{lanes[k].position, 0, true};
    }
    while (active != 0) {
      for (uint32_t k = 0; k < lanesUsed; ++k) {
        Lane& lane = lanes[k];
        if (lane.id == 0) continue;
        const HuffdicTrieNode& node = nodes_[lane.id];
        // The path is kept for the selection step at this position.
        KeptPath& kept = target.paths[target.Index(lane.position)];
        if (kept.count < kKeptPathNodes) {
          target.nodes[target.Index(lane.position) * kKeptPathNodes + kept.count] =
              KeptNode{lane.id, node.depth};
        }
        if (kept.count <= kKeptPathNodes) ++kept.count;
        // Ahead of time a cell serves only with its whole path kept: the
        // walk stops past that.
        if (ahead && kept.count > kKeptPathNodes) {
          kept.complete = false;
          lane.id = 0;
          --active;
          continue;
        }
        if (node.depth > length_ - lane.position) {
          lane.id = 0;
          --active;
          continue;
        }
        const HuffdicScoreItem item{node.count, node.mark, node.depth};
        const int32_t score = ScoreCandidates(&item, 1, 0, 0);
        if (score != kRefused && score > lane.best.score) {
          lane.best = {lane.id, node.depth, score, node.count};
        }
        if (lane.position + node.depth >= length_) {
          lane.id = 0;
          --active;
          continue;
        }
        if (!Spend(ahead ? &lane.budget : &selectWork_, 1)) {
          kept.complete = false;
          lane.id = 0;
          --active;
          continue;
        }
        if (lane.level > 0) {
          // What FindChild looks at: the first child, then the index.
          if (node.child != 0) __builtin_prefetch(&nodes_[node.child]);
          if (edges_) {
            const uint8_t c = text_[lane.position + node.depth];
            __builtin_prefetch(&edges_[EdgeHash(lane.id, c) & edgeMask_]);
          }
        }
      }
      for (uint32_t k = 0; k < lanesUsed; ++k) {
        Lane& lane = lanes[k];
        if (lane.id == 0) continue;
        const uint32_t depth = nodes_[lane.id].depth;
        lane.id = FindChild(lane.id, lane.level++, text_[lane.position],
                            text_[lane.position + depth], ahead ? &lane.budget : &selectWork_);
        if (lane.id == 0) {
          --active;
        } else {
          __builtin_prefetch(&nodes_[lane.id]);
        }
      }
    }
    for (uint32_t k = 0; k < lanesUsed; ++k) {
      Lookahead best = lanes[k].best;
      if (best.score == kRefused) best = {0, 0, 0, 0};
      target.cells[target.Index(lanes[k].position)] = best;
      if (ahead) target.work[target.Index(lanes[k].position)] = kAmple - lanes[k].budget;
    }
    if (lanesUsed < kLanes && first + lanesUsed < to) break;  // out of work
  }
}

void HuffdicCompressor::FillLookahead(uint32_t from, uint32_t to) {
  const FillTarget ring{lookahead_.get(), keptPaths_.get(), keptNodes_.get(), nullptr, 0,
                        kLookaheadCells - 1};
  if (!ahead_) return FillCells(from, to, ring);
  // The cells filled ahead of time serve where no node on their path has
  // been split or used for the first time since; the others are filled
  // again now. Out of work, the selection ends after this fill, however
  // far the fill got: only the work counts.
  FillAhead& batch = *ahead_;
  for (uint32_t x = from; x < to; ++x) {
    if (x >= batch.to) FillBatch(x);
    const uint32_t b = x - batch.from;
    const KeptPath& kept = batch.paths[b];
    bool usable = batch.filled && kept.complete && kept.count <= kKeptPathNodes && !batch.overflow;
    for (uint32_t k = 0; usable && k < kept.count; ++k) {
      usable = !batch.WasChanged(batch.nodes[b * kKeptPathNodes + k].node);
    }
    ++batch.asked;
    if (usable) ++batch.served;
    if (!usable) {
      FillCells(x, x + 1, ring);
      if (selectWork_ == 0) return;
      continue;
    }
    if (batch.work[b] >= selectWork_) {
      selectWork_ = 0;
      return;
    }
    selectWork_ -= batch.work[b];
    const uint32_t cell = x % kLookaheadCells;
    lookahead_[cell] = batch.cells[b];
    keptPaths_[cell] = kept;
    std::memcpy(&keptNodes_[cell * kKeptPathNodes], &batch.nodes[b * kKeptPathNodes],
                kept.count * sizeof(KeptNode));
  }
}

bool HuffdicCompressor::FillAhead::Allocate() {
  cells.reset(new (std::nothrow) Lookahead[kAheadCells]);
  paths.reset(new (std::nothrow) KeptPath[kAheadCells]);
  nodes.reset(new (std::nothrow) KeptNode[uint64_t{kAheadCells} * kKeptPathNodes]);
  work.reset(new (std::nothrow) uint64_t[kAheadCells]);
  changed.reset(new (std::nothrow) uint32_t[kChangedSlots]);
  return cells && paths && nodes && work && changed;
}

void HuffdicCompressor::FillAhead::NoteChange(uint32_t node) {
  if (changedCount >= kChangedSlots / 2) {
    overflow = true;
    return;
  }
  for (uint32_t slot = node * 0x9E3779B1u;; ++slot) {
    uint32_t& entry = changed[slot & (kChangedSlots - 1)];
    if (entry == node) return;
    if (entry == 0) {
      entry = node;
      ++changedCount;
      return;
    }
  }
}

bool HuffdicCompressor::FillAhead::WasChanged(uint32_t node) const {
  for (uint32_t slot = node * 0x9E3779B1u;; ++slot) {
    const uint32_t entry = changed[slot & (kChangedSlots - 1)];
    if (entry == node) return true;
    if (entry == 0) return false;
  }
}

void HuffdicCompressor::FillBatch(uint32_t from) {
  FillAhead& batch = *ahead_;
  batch.from = from;
  batch.to = length_ - from < kAheadCells ? length_ : from + kAheadCells;
  batch.overflow = false;
  batch.changedCount = 0;
  std::memset(batch.changed.get(), 0, kChangedSlots * sizeof(uint32_t));
  // Where most cells of the last batch did not serve (paths too long to
  // keep, on a long run of one byte), the next is filled in turn only.
  const bool wasted = batch.filled && 2 * batch.served < batch.asked;
  batch.filled = !wasted;
  batch.served = batch.asked = 0;
  if (!batch.filled) return;
  const FillTarget target{batch.cells.get(), batch.paths.get(), batch.nodes.get(),
                          batch.work.get(), from, kAheadCells - 1};
  const uint32_t pieces = (batch.to - from + kAheadPiece - 1) / kAheadPiece;
  work_sharing::RunPieces(pieces, [&](uint32_t piece) {
    const uint32_t first = from + piece * kAheadPiece;
    FillCells(first, batch.to - first < kAheadPiece ? batch.to : first + kAheadPiece, target);
  });
}

bool HuffdicCompressor::SplitNode(uint32_t id, uint32_t keep) {
  const uint32_t rest = NewNode();
  if (rest == 0) return false;
  HuffdicTrieNode& node = nodes_[id];
  nodes_[rest] = node;
  nodes_[rest].next = 0;
  SetPosition(rest, node.position + keep);
  nodes_[rest].length = node.length - keep;
  node.depth -= node.length - keep;
  node.length = keep;
  node.child = rest;
  node.mark = 1;
  // The children move to the new node (the sibling lists are right already
  // when an insert builds the index again).
  for (uint32_t c = nodes_[rest].child; c != 0; c = nodes_[c].next) EraseEdge(id, Lead(c));
  for (uint32_t c = nodes_[rest].child; c != 0; c = nodes_[c].next) InsertEdge(rest, Lead(c), c);
  InsertEdge(id, Lead(rest), rest);
  return true;
}

void HuffdicCompressor::SelectSubstrings(int32_t limit) {
  Select(limit);
  ahead_.reset();
}

void HuffdicCompressor::Select(int32_t limit) {
  if (!top_) return;
  lookahead_.reset(new (std::nothrow) Lookahead[kLookaheadCells]);
  keptPaths_.reset(new (std::nothrow) KeptPath[kLookaheadCells]());
  keptNodes_.reset(new (std::nothrow) KeptNode[kLookaheadCells * kKeptPathNodes]);
  if (!lookahead_ || !keptPaths_ || !keptNodes_) return;
  // Cells are filled ahead of time on several threads where there are.
  if (work_sharing::ThreadCount() > 1) {
    ahead_.reset(new (std::nothrow) FillAhead);
    if (ahead_ && !ahead_->Allocate()) ahead_.reset();
  }
  filledTo_ = 0;
  struct Candidate {
    uint32_t node = 0, keep = 0, length = 0;
    int32_t score = kRefused;
  };
  uint32_t p = 0;
  while (p < length_) {
    if (filledTo_ < p) filledTo_ = p;
    const uint32_t end = length_ - p > kLookaheadCells ? p + kLookaheadCells : length_;
    FillLookahead(filledTo_, end);
    filledTo_ = end;
    if (selectWork_ == 0) return;
    // The best score after a candidate of length i, and how far it reaches.
    auto after = [&](uint32_t i) {
      return p + i < filledTo_ ? &lookahead_[(p + i) % kLookaheadCells] : nullptr;
    };

    Candidate split, whole;
    // The path the look-ahead walked at p serves when no node on it has been
    // split since (a split node is shorter than it was).
    const KeptPath& kept = keptPaths_[p % kLookaheadCells];
    const KeptNode* keptNodes = &keptNodes_[(p % kLookaheadCells) * kKeptPathNodes];
    bool useKept = kept.position == p && kept.complete && kept.count <= kKeptPathNodes;
    for (uint32_t k = 0; useKept && k < kept.count; ++k) {
      useKept = nodes_[keptNodes[k].node].depth == keptNodes[k].depth;
    }
    uint32_t before = 0;  // prefix length above the node
    uint32_t id = useKept ? (kept.count > 0 ? keptNodes[0].node : 0) : top_[text_[p]];
    for (uint32_t level = 0; id != 0; ++level) {
      const HuffdicTrieNode& node = nodes_[id];
      for (uint32_t j = 1; j <= node.length && before + j <= length_ - p; ++j) {
        if (!Spend(&selectWork_, 1)) return;
        const uint32_t i = before + j;
        const bool inside = j < node.length;
        const HuffdicScoreItem item{node.count, node.mark, i};
        int32_t score = ScoreCandidates(&item, 1, inside ? kScoreSubtract : 0, limit);
        if (score == kRefused) continue;
        if (const Lookahead* next = after(i)) score = huffdic_score::Add(score, next->score);
        Candidate& best = inside ? split : whole;
        if (best.node == 0 || score > best.score) best = {id, j, i, score};
      }
      before = node.depth;
      if (before >= length_ - p) break;
      if (useKept) {
        Spend(&selectWork_, 1);
        id = level + 1 < kept.count ? keptNodes[level + 1].node : 0;
      } else {
        id = FindChild(id, level, text_[p], text_[p + before], &selectWork_);
      }
    }
    auto reach = [&](const Candidate& c) {
      const Lookahead* next = after(c.length);
      return c.length + (next ? next->length : 0);
    };
    if (split.node != 0 &&
        (whole.node == 0 || (split.score > whole.score && reach(split) > reach(whole)))) {
      if (SplitNode(split.node, split.keep)) {
        if (ahead_) ahead_->NoteChange(split.node);
        p += split.length;
        continue;
      }
    }
    if (whole.node == 0) {
      ++p;
      continue;
    }
    int32_t& mark = nodes_[whole.node].mark;
    // Its score changes with its first use.
    if (mark == 0 && ahead_) ahead_->NoteChange(whole.node);
    if (mark != -1 && mark != INT32_MAX) ++mark;
    p += whole.length;
  }
}

void HuffdicCompressor::ClearShortNodeMarks() {
  for (uint32_t id = 1; id < nodes_.Count(); ++id) {
    if (nodes_[id].length != 0 && nodes_[id].depth < 5) nodes_[id].mark = 0;
  }
}

void HuffdicCompressor::ForgetUses() {
  for (uint32_t id = 1; id < nodes_.Count(); ++id) {
    if (nodes_[id].length != 0 && nodes_[id].mark > 0) nodes_[id].mark = 0;
  }
}

bool HuffdicCompressor::SaveDictionary(SavedDictionary* saved) const {
  if (!usable_) return false;
  const uint32_t n = usableCount_;
  saved->nodes.reset(new (std::nothrow) uint32_t[n + 1]);
  saved->counts.reset(new (std::nothrow) uint32_t[n + 1]);
  saved->marks.reset(new (std::nothrow) int32_t[n + 1]);
  if (!saved->nodes || !saved->counts || !saved->marks) return false;
  for (uint32_t k = 0; k < n; ++k) {
    const HuffdicTrieNode& node = nodes_[usable_[k]];
    saved->nodes[k] = usable_[k];
    saved->counts[k] = node.count;
    saved->marks[k] = node.mark;
  }
  saved->count = n;
  return true;
}

void HuffdicCompressor::RestoreDictionary(const SavedDictionary& saved) {
  // The usable nodes only get fewer from pass to pass: those saved hold
  // today's, and a node outside them has not changed since.
  for (uint32_t k = 0; k < saved.count; ++k) {
    HuffdicTrieNode& node = nodes_[saved.nodes[k]];
    node.count = saved.counts[k];
    node.mark = saved.marks[k];
    usable_[k] = saved.nodes[k];
  }
  usableCount_ = saved.count;
}

void HuffdicCompressor::DropWeakestEntries() {
  struct Rated {
    int64_t rating;
    uint32_t node;
  };
  Storage<Rated> rated(12);
  bool complete = true;
  // A node with uses is one a parse may use.
  ForEachUsableNode([&](uint32_t id) {
    const HuffdicTrieNode& node = nodes_[id];
    if (node.depth < 2 || node.mark <= 0) return;
    const int64_t c = node.depth, u = node.mark;
    const int64_t rating = c <= 4 ? (c - 1) * u - 5 : u * (c - 5) - c - 5;
    complete = complete && rated.Append(Rated{rating, id}) >= 0;
  });
  for (uint32_t id = 1; id < nodes_.Count(); ++id) {
    HuffdicTrieNode& node = nodes_[id];
    if (node.length == 0 || node.mark == -1) continue;
    node.count = static_cast<uint32_t>(node.mark);
    node.mark = 0;
  }
  const uint32_t n = rated.Count();
  if (!complete || n < 6) return;
  std::unique_ptr<Rated[]> items(new (std::nothrow) Rated[n]);
  std::unique_ptr<Rated[]> scratch(new (std::nothrow) Rated[n]);
  if (!items || !scratch) return;  // nothing dropped: the next pass is no worse
  for (uint32_t k = 0; k < n; ++k) items[k] = rated[k];
  MergeSortRange(items.get(), 0, n, scratch.get(),
                 [](const Rated& a, const Rated& b) { return a.rating < b.rating; });
  for (uint32_t k = 0; k < (n - 1) / 5; ++k) nodes_[items[k].node].mark = -1;
}
