/*
 * Works out how each print tag must be escaped from where it stands in the HTML. prepare starts
 * analyze in element text; analyze walks the node tree in document order with one running Context,
 * which text moves through afterText, print tags through planPrint and branches through join. Each
 * pair of template and starting context gets one Instance, held in pending_ until the whole run
 * has succeeded and only then moved to the cache. A false or null return means that fail has
 * recorded an error, and the callers pass it straight up.
 */
#include "template/analyzer.h"

#include <cstring>

namespace tmpl {

InstanceCache::Key InstanceCache::keyOf(const Template* t, Context c) {
  // The copy goes into a zeroed 64-bit value, so a smaller Context leaves the spare bytes 0; the
  // assertion stops a Context that has grown too large from overrunning it.
  static_assert(sizeof(Context) <= sizeof(std::uint64_t));
  std::uint64_t bits = 0;
  std::memcpy(&bits, &c, sizeof c);
  return {t, bits};
}

Instance* InstanceCache::find(const Template* t, Context c) const {
  auto it = instances_.find(keyOf(t, c));
  return it == instances_.end() ? nullptr : it->second.get();
}

void InstanceCache::keep(std::unique_ptr<Instance> inst) {
  // The key is read from inst before the move empties it.
  Key key = keyOf(inst->tmpl, inst->start);
  instances_.emplace(key, std::move(inst));
}

std::string positionPrefix(const Pos& pos) {
  std::string out = "template: ";
  out.append(pos.file);
  out += ':';
  out += std::to_string(pos.line);
  out += ':';
  out += std::to_string(pos.col);
  out += ": ";
  return out;
}

Pos advance(Pos pos, std::string_view skipped) {
  std::size_t nl = skipped.rfind('\n');
  if (nl == std::string_view::npos) {
    pos.col += static_cast<std::uint32_t>(skipped.size());
    return pos;
  }
  for (char c : skipped)
    if (c == '\n') ++pos.line;
  // Columns count from the last newline: after skipping "ab\ncd" nl is 2 and the size 5, so col
  // becomes 3, the 1-based column of the next byte.
  pos.col = static_cast<std::uint32_t>(skipped.size() - nl);
  return pos;
}

const Instance* Analyzer::prepare(const Template& t, Error& error) {
  pending_.clear();
  error_ = {};
  Instance* inst = analyze(t, Context{});
  if (inst && inst->end != Context{})
    fail(t.end, quoted(t.name) + " ends in " + describe(inst->end) + ", not in element text");
  if (error_) {
    pending_.clear();
    error = error_;
    return nullptr;
  }
  // Only ownership moves here; the Instance objects stay at their addresses, so inst and the
  // callees pointers among them remain valid.
  for (auto& [key, kept] : pending_) cache_.keep(std::move(kept));
  pending_.clear();
  return inst;
}

bool Analyzer::fail(const Pos& pos, std::string_view description) {
  if (!error_) error_ = Error(positionPrefix(pos) + std::string(description));
  return false;
}

Instance* Analyzer::analyze(const Template& t, Context c) {
  if (Instance* kept = cache_.find(&t, c)) return kept;
  auto key = InstanceCache::keyOf(&t, c);
  if (auto it = pending_.find(key); it != pending_.end()) {
    Instance* inst = it->second.get();
    // The template includes itself, directly or through others, from the same context. Its end is
    // not known yet, so the include takes it to equal the start, and the flag makes the outer call
    // check that once its walk is done.
    if (inst->running) inst->assumed = true;
    return inst;
  }
  auto owned = std::make_unique<Instance>();
  Instance* inst = owned.get();
  // Entered before the walk, so that an include of the same template and context finds this entry
  // instead of recursing again.
  pending_.emplace(key, std::move(owned));
  inst->tmpl = &t;
  inst->start = c;
  inst->chains.resize(t.prints);
  inst->callees.resize(t.includes);
  inst->running = true;
  Context end = c;
  if (!walk(t.body, end, *inst)) return nullptr;
  inst->running = false;
  inst->end = end;
  if (inst->assumed && end != c) {
    failEnds(t.end, quoted(t.name) + " includes itself and ends in ", end, ", not in ", c, " where it began");
    return nullptr;
  }
  return inst;
}

namespace {
const std::string kTooDeep = "nesting deeper than " + std::to_string(kMaxDepth) + " levels of blocks and includes";
}  // namespace

// Walks a block body or an included template one level deeper; `pos` is the tag's.
bool Analyzer::walkDeeper(const std::vector<Node>& nodes, Context& c, Instance& inst, const Pos& pos) {
  if (depth_ >= kMaxDepth) return fail(pos, kTooDeep);
  ++depth_;
  bool ok = walk(nodes, c, inst);
  --depth_;
  return ok;
}

// The recursion runs walk -> walkIf, walkFor or analyze -> walkDeeper -> walk; each of these
// keeps its frame small (error texts are built in failEnds), since a deep analysis stacks them.
bool Analyzer::walk(const std::vector<Node>& nodes, Context& c, Instance& inst) {
  for (const Node& node : nodes) {
    bool ok = true;
    switch (node.kind) {
      case NodeKind::text:
      case NodeKind::print: ok = walkLeaf(node, c, inst); break;
      case NodeKind::ifElse: ok = walkIf(node, c, inst); break;
      case NodeKind::forLoop: ok = walkFor(node, c, inst); break;
      case NodeKind::include: ok = walkInclude(node, c, inst); break;
    }
    if (!ok) return false;
  }
  return true;
}

bool Analyzer::failEnds(const Pos& pos, std::string_view what, const Context& a, std::string_view middle,
                        const Context& b, std::string_view tail) {
  return fail(pos, std::string(what) + describe(a) + std::string(middle) + describe(b) + std::string(tail));
}

bool Analyzer::walkLeaf(const Node& node, Context& c, Instance& inst) {
  if (node.kind == NodeKind::text) {
    TextFault fault;
    c = afterText(c, node.text, fault);
    // fault.offset counts from the start of this text node, so the error points at the faulty byte
    // rather than at the node.
    if (c.state == State::error) return fail(advance(node.pos, node.text.substr(0, fault.offset)), fault.what);
    return true;
  }
  PrintPlan plan = planPrint(c);
  if (!plan.error.empty()) return fail(node.pos, plan.error);
  inst.chains[node.slot] = plan.chain;
  c = plan.after;
  return true;
}

bool Analyzer::walkIf(const Node& node, Context& c, Instance& inst) {
  static constexpr std::string_view kDiffer = "{% if %} branches end in different contexts: ";
  Context joined;
  for (std::size_t i = 0; i < node.branches.size(); ++i) {
    Context e = c;
    if (!walkDeeper(node.branches[i].body, e, inst, node.pos)) return false;
    Context j = i == 0 ? e : join(joined, e);
    // joined still holds the result of the earlier branches here, so the message can name both
    // sides.
    if (j.state == State::error) return failEnds(node.pos, kDiffer, joined, " and ", e, "");
    joined = j;
  }
  if (node.branches.back().condition) {  // no else: an empty branch ends where the if began
    Context j = join(joined, c);
    if (j.state == State::error) return failEnds(node.pos, kDiffer, joined, " and ", c, " (no {% else %})");
    joined = j;
  }
  c = joined;
  return true;
}

bool Analyzer::walkFor(const Node& node, Context& c, Instance& inst) {
  Context e = c;
  if (!walkDeeper(node.body, e, inst, node.pos)) return false;
  // The body may run any number of times, so each pass must hand the next the context it began in;
  // equality is required, where branches need only join.
  if (e != c) return failEnds(node.pos, "{% for %} body ends in ", e, ", not in ", c, " where it began");
  if (node.hasElse) {
    Context x = c;
    if (!walkDeeper(node.elseBody, x, inst, node.elsePos)) return false;
    Context j = join(c, x);
    if (j.state == State::error)
      return failEnds(node.elsePos, "{% for %} {% else %} ends in ", x, ", not in ", c, " like the body");
    c = j;
  }
  return true;
}

bool Analyzer::walkInclude(const Node& node, Context& c, Instance& inst) {
  const Template* target = lookup_(node.target);
  if (!target) return fail(node.pos, "{% include %} of undefined template " + quoted(node.target));
  // This is the counter that walkDeeper uses, since includes and blocks stack their frames on the
  // same call stack.
  if (depth_ >= kMaxDepth) return fail(node.pos, kTooDeep);
  ++depth_;
  Instance* callee = analyze(*target, c);
  --depth_;
  if (!callee) return false;
  inst.callees[node.slot] = callee;
  c = callee->running ? callee->start : callee->end;
  return true;
}

}  // namespace tmpl
