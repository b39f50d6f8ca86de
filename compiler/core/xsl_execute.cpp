// XslParser: running a compiled request over a tree.
//
// A run walks the path step by step: each step builds, for every input node,
// a candidate list by its kind, lets its predicate pick from it, and hands
// what was picked to the next step. Operand requests (groups, unions, and,
// or, comparisons, filters) are runs of their own from the input node.

#include <cstdlib>

#include "platform.h"
#include "reporter.h"
#include "xml_node_walker.h"
#include "xsl_parser.h"

struct XslParser::Run {
  Reportable* owner;
  int32_t argument1;
  int32_t argument2;
  XmlParser& source;
  uint32_t budget;
  bool exhausted;

  // Counts `units` of work; false once the budget is spent (error 52 once).
  bool Spend(uint32_t units = 1) {
    if (budget >= units) {
      budget -= units;
      return true;
    }
    budget = 0;
    if (!exhausted) Reporter::ReportError(52, owner, argument1, argument2);
    exhausted = true;
    return false;
  }

  // The texts of the text nodes at and below the node (those of
  // XmlParser::CollectTextNodes), joined as stored; empty for a node that is
  // not in the tree. Every node walked over is paid for, and every
  // kTextBytesPerUnit bytes of text joined (and then compared): comparisons
  // from every node of a deep tree would otherwise walk and copy its
  // subtrees again and again for free. False when the budget ran out.
  bool JoinText(uint32_t node, String& joined) {
    joined = String();
    if (source.IsNode(node)) {
      const XmlNode& start = source.NodeAt(node);
      if ((start.kind == kXmlText || start.kind == kXmlAttribute) && !Join(start.text, joined))
        return false;
      XmlNodeWalker walker;
      for (uint32_t n = walker.Start(source, node, kXmlAnyKind, true); n != kXmlNoNode;
           n = walker.Next(kXmlAnyKind, true)) {
        if (!Spend()) return false;
        if (source.NodeAt(n).kind == kXmlText && !Join(source.NodeAt(n).text, joined)) return false;
      }
    }
    joined.SelectAll();
    return true;
  }

 private:
  static constexpr uint32_t kTextBytesPerUnit = 2;

  bool Join(const String& text, String& joined) {
    if (!Spend(text.length() / kTextBytesPerUnit)) return false;
    joined.Append(text);
    return true;
  }
};

namespace {

void CopyInto(const Stack<uint32_t>& from, Stack<uint32_t>& to) {
  for (uint32_t i = 0; i + 1 < from.Count(); ++i) to.Append(from.GetOrDefault(i));
}

uint32_t Element(const Stack<uint32_t>& s, uint32_t i) { return s.GetOrDefault(i); }
uint32_t Size(const Stack<uint32_t>& s) { return s.Count() - 1; }

}  // namespace

void XslParser::ExecuteRequest(Reportable* owner, int32_t argument1, int32_t argument2,
                               XmlParser& source, int32_t entry, uint32_t context_node,
                               Stack<uint32_t>& result, int32_t run_number, int32_t axis) {
  const bool top = run_number == -1;
  if (top) run_number = entry;
  if (entry < 0 || uint32_t(entry) >= ProgramSize() || source.last_error != 0 ||
      result.last_error != 0) {
    result.Reset();
    return;
  }
  Run run{owner, argument1, argument2, source, kRunBudget, false};
  RunPath(run, entry, context_node, result, run_number, axis, 0);
  if (top && Size(result) > 0 && Element(result, 0) == 0) result.RemoveAt(0);
}

void XslParser::RunPath(Run& run, int32_t entry, uint32_t context, Stack<uint32_t>& result,
                        int32_t run_number, int32_t axis, int depth) {
  result.Reset();
  if (entry < 0 || uint32_t(entry) >= ProgramSize() || depth > 2 * kMaxRequestDepth + 2) return;
  // Setting up a run costs as much as walking over many nodes; charging it
  // bounds requests whose filters start runs from nodes that have nothing
  // below them to walk.
  if (!run.Spend(kRunSetupCost)) return;
  Stack<uint32_t> input;
  if (context != kXmlNoNode) input.Append(context);
  int32_t index = entry;
  // Steps link forward only, so a path has at most ProgramSize() steps.
  for (uint32_t guard = 0; guard < ProgramSize(); ++guard) {
    const XslRequestStep& step = program_.GetOrDefault(uint32_t(index));
    result.Reset();
    if (step.test == kXslRoot) {
      result.Append(0);
    } else {
      Stack<uint32_t> candidates;
      // Each input node of each step is paid for, and so is each node the
      // step hands on (sorted and copied): long paths of cheap steps over
      // large sets cost time too.
      for (uint32_t i = 0; i < Size(input) && run.Spend(); ++i) {
        candidates.Reset();
        Candidates(run, step, Element(input, i), candidates, run_number, axis, depth);
        Pick(run, step, candidates, result, run_number, depth);
      }
    }
    axis = step.axis;
    if (step.next == -1 || step.next <= index || uint32_t(step.next) >= ProgramSize()) break;
    if (!run.Spend(Size(result))) break;
    // The next input is a set: repeated nodes would only repeat the same
    // candidates.
    result.SortUnique();
    input.Reset();
    CopyInto(result, input);
    index = step.next;
  }
  result.SortUnique();
}

void XslParser::Candidates(Run& run, const XslRequestStep& step, uint32_t x, Stack<uint32_t>& out,
                           int32_t run_number, int32_t axis, int depth) {
  XmlParser& source = run.source;
  switch (step.test) {
    case kXslParent:
      if (source.IsNode(x) && source.NodeAt(x).parent != kXmlNoNode)
        out.Append(source.NodeAt(x).parent);
      break;
    case kXslSelf:
      out.Append(x);
      break;
    case kXslAnyElement:
    case kXslElement:
    case kXslAnyAttribute:
    case kXslAttribute: {
      if (axis == kXslNoNext || !source.IsNode(x)) break;
      const bool attributes = step.test == kXslAnyAttribute || step.test == kXslAttribute;
      const bool named = step.test == kXslElement || step.test == kXslAttribute;
      const int32_t kind = attributes ? kXmlAttribute : kXmlElement;
      const bool descend = axis == kXslDescendants;
      // Every node the walker passes is counted, matching or not, so that
      // nested filters cannot multiply unbounded work.
      XmlNodeWalker walker;
      for (uint32_t n = walker.Start(source, x, kXmlAnyKind, descend);
           n != kXmlNoNode && run.Spend(); n = walker.Next(kXmlAnyKind, descend)) {
        const XmlNode& node = source.NodeAt(n);
        if (node.kind != kind) continue;
        if (!named || (attributes ? node.second_text() : node.text).Equals(step.name))
          out.Append(n);
      }
      break;
    }
    case kXslGroup: {
      Stack<uint32_t> part;
      RunPath(run, step.left, x, part, run_number, axis, depth + 1);
      CopyInto(part, out);
      break;
    }
    case kXslUnion: {
      Stack<uint32_t> part;
      RunPath(run, step.left, x, part, run_number, axis, depth + 1);
      CopyInto(part, out);
      RunPath(run, step.right, x, part, run_number, axis, depth + 1);
      CopyInto(part, out);
      break;
    }
    case kXslAnd:
    case kXslOr: {
      Stack<uint32_t> part;
      RunPath(run, step.left, x, part, run_number, axis, depth + 1);
      bool truth = Size(part) > 0;
      if (truth == (step.test == kXslAnd)) {
        RunPath(run, step.right, x, part, run_number, axis, depth + 1);
        truth = Size(part) > 0;
      }
      if (truth) out.Append(kXmlNoNode);
      break;
    }
    case kXslEquals:
    case kXslNotEquals: {
      Stack<uint32_t> part;
      RunPath(run, step.left, x, part, run_number, axis, depth + 1);
      String text;
      for (uint32_t i = 0; i < Size(part) && run.Spend(); ++i) {
        uint32_t y = Element(part, i);
        if (!run.JoinText(y, text)) break;
        bool equal = text.Compare(step.name, false, true) == 0;
        if (equal == (step.test == kXslEquals)) out.Append(y);
      }
      break;
    }
    default:
      Reporter::ReportError(52, run.owner, run.argument1, run.argument2);
      break;
  }
}

void XslParser::Pick(Run& run, const XslRequestStep& step, const Stack<uint32_t>& candidates,
                     Stack<uint32_t>& out, int32_t run_number, int depth) {
  const uint32_t k = Size(candidates);
  auto take = [&](uint32_t i) { out.Append(Element(candidates, i)); };
  auto counter_pick = [&](uint32_t v) {
    if (step.wrap) {
      if (k > 0) take(v % k);
    } else if (v < k) {
      take(v);
    }
  };
  switch (step.predicate) {
    case kXslNoPredicate:
      CopyInto(candidates, out);
      break;
    case kXslIndex:
      counter_pick(uint32_t(step.n));
      break;
    case kXslRange:
      for (uint32_t i = uint32_t(step.n); i <= uint32_t(step.m) && i < k; ++i) take(i);
      break;
    case kXslFrom:
      if (step.wrap) {
        for (uint32_t i = 0; i < k; ++i) take((uint32_t(step.n) % k + i) % k);
      } else {
        for (uint32_t i = uint32_t(step.n); i < k; ++i) take(i);
      }
      break;
    case kXslLast:
      if (k > 0) take(k - 1);
      break;
    case kXslRandom:
      if (k > 0) take(uint32_t(NextRandom()) % k);
      break;
    case kXslAny:
      counter_pick(run_counters_.GetOrDefault(uint32_t(run_number)));
      break;
    case kXslLoopIndex:
      counter_pick(loop_counters_.GetOrDefault(uint32_t(step.loop_number)));
      break;
    case kXslFilter: {
      Stack<uint32_t> part;
      for (uint32_t i = 0; i < k && !run.exhausted; ++i) {
        RunPath(run, step.predicate_request, Element(candidates, i), part, run_number, kXslChildren,
                depth + 1);
        if (Size(part) > 0) take(i);
      }
      break;
    }
    default:
      Reporter::ReportError(52, run.owner, run.argument1, run.argument2);
      break;
  }
}
