/*
 * Works out, before a template runs, which escaper chain each print needs by following the context
 * through the node tree. prepare starts analyze on the root, analyze creates one instance per
 * template and starting context, and walk moves the context over the nodes and calls analyze again
 * for includes. New instances stay in pending_ until the whole run succeeds and then move to the
 * cache, so a failed run leaves the cache unchanged. The first error recorded by fail wins, and
 * false or null results carry the failure up.
 */
#include "template/analyzer.h"

#include <cstring>

namespace tmpl {

// The context's raw bytes serve as the map key; bits starts at zero so that the bytes beyond the
// context's size have a fixed value.
InstanceCache::Key InstanceCache::keyOf(const Template* t, Context c) {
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
  // Columns count bytes from 1 after the newline: for "ab\ncd", nl is 2 and the size 5, so the
  // next byte is at column 3.
  pos.col = static_cast<std::uint32_t>(skipped.size() - nl);
  return pos;
}

const Instance* Analyzer::prepare(const Template& t, Error& error) {
  pending_.clear();
  error_ = {};
  Instance* inst = analyze(t, Context{});
  // An instance from the cache is checked too, since it may have been kept as an include that ends
  // elsewhere.
  if (inst && inst->end != Context{})
    fail(t.end, quoted(t.name) + " ends in " + describe(inst->end) + ", not in element text");
  if (error_) {
    pending_.clear();
    error = error_;
    return nullptr;
  }
  // Moving the unique_ptr leaves the instance at its address, so the pointers in callees stay
  // valid.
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
    // The end of a template that includes itself is not known yet, so the include is taken to end
    // where it began; the check after the walk confirms that or fails.
    if (inst->running) inst->assumed = true;
    return inst;
  }
  auto owned = std::make_unique<Instance>();
  Instance* inst = owned.get();
  // Registered before the walk, or a recursive include would start the analysis again without end.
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
    fail(t.end, quoted(t.name) + " includes itself and ends in " + describe(end) + ", not in " + describe(c) +
                    " where it began");
    return nullptr;
  }
  return inst;
}

bool Analyzer::walk(const std::vector<Node>& nodes, Context& c, Instance& inst) {
  for (const Node& node : nodes) {
    switch (node.kind) {
      case NodeKind::text: {
        TextFault fault;
        c = afterText(c, node.text, fault);
        if (c.state == State::error) return fail(advance(node.pos, node.text.substr(0, fault.offset)), fault.what);
        break;
      }
      case NodeKind::print: {
        PrintPlan plan = planPrint(c);
        if (!plan.error.empty()) return fail(node.pos, plan.error);
        inst.chains[node.slot] = plan.chain;
        c = plan.after;
        break;
      }
      case NodeKind::ifElse: {
        Context joined;
        for (std::size_t i = 0; i < node.branches.size(); ++i) {
          Context e = c;
          if (!walk(node.branches[i].body, e, inst)) return false;
          Context j = i == 0 ? e : join(joined, e);
          if (j.state == State::error)
            return fail(node.pos, "{% if %} branches end in different contexts: " + describe(joined) + " and " +
                                      describe(e));
          joined = j;
        }
        if (node.branches.back().condition) {  // no else: an empty branch ends where the if began
          Context j = join(joined, c);
          if (j.state == State::error)
            return fail(node.pos, "{% if %} branches end in different contexts: " + describe(joined) + " and " +
                                      describe(c) + " (no {% else %})");
          joined = j;
        }
        c = joined;
        break;
      }
      case NodeKind::forLoop: {
        Context e = c;
        if (!walk(node.body, e, inst)) return false;
        // The body may run no times or many, so each pass has to start and end in the same
        // context.
        if (e != c)
          return fail(node.pos, "{% for %} body ends in " + describe(e) + ", not in " + describe(c) + " where it began");
        if (node.hasElse) {
          Context x = c;
          if (!walk(node.elseBody, x, inst)) return false;
          // Either the loop left the context at c or the else body led to x; what follows the loop
          // has to suit both.
          Context j = join(c, x);
          if (j.state == State::error)
            return fail(node.elsePos, "{% for %} {% else %} ends in " + describe(x) + ", not in " + describe(c) +
                                          " like the body");
          c = j;
        }
        break;
      }
      case NodeKind::include: {
        const Template* target = lookup_(node.target);
        if (!target) return fail(node.pos, "{% include %} of undefined template " + quoted(node.target));
        Instance* callee = analyze(*target, c);
        if (!callee) return false;
        inst.callees[node.slot] = callee;
        c = callee->running ? callee->start : callee->end;
        break;
      }
    }
  }
  return true;
}

}  // namespace tmpl
