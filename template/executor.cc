#include "template/executor.h"

#include <charconv>

#include "template/escapers.h"

namespace tmpl {
namespace {

std::string kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::missing: return "missing";
    case Value::Kind::boolean: return "boolean";
    case Value::Kind::integer: return "integer";
    case Value::Kind::text: return "text";
    case Value::Kind::list: return "list";
    case Value::Kind::map: return "map";
    case Value::Kind::record: return "record " + std::string(v.recordType().name);
  }
  return {};
}

}  // namespace

namespace {

/// The largest arrays kept for the next execution: a few dozen open loops, a set of a few
/// thousand field read sites.
constexpr std::size_t kKeptVars = 64;
constexpr std::size_t kKeptSites = 4096;

}  // namespace

std::vector<Value>& Executor::keptVars() {
  thread_local std::vector<Value> kept;
  return kept;
}

std::vector<Executor::Site>& Executor::keptSites() {
  thread_local std::vector<Site> kept;
  return kept;
}

Executor::Executor(std::string& out, std::size_t sites)
    : out_(out), vars_(std::move(keptVars())), sites_(std::move(keptSites())) {
  vars_.clear();
  sites_.assign(sites, Site{});
}

Executor::~Executor() {
  if (vars_.capacity() <= kKeptVars) {
    vars_.clear();
    keptVars() = std::move(vars_);
  }
  if (sites_.capacity() <= kKeptSites) keptSites() = std::move(sites_);
}

Error Executor::run(const Instance& inst, const Value& data) {
  runNodes(inst.tmpl->body, frame(inst, data));
  return error_;
}

// Returns false so that callers can pass the result straight on. For the expression a[9] on a list
// of three, the message ends in "at <a[9]>: index 9 out of range: the list has 3 items".
bool Executor::fail(const Frame& f, const Pos& pos, std::string_view action) {
  if (!error_)
    error_ = Error(positionPrefix(pos) + "executing " + quoted(f.inst->tmpl->name) + " at <" + std::string(action) +
                   ">: " + why_);
  return false;
}

bool Executor::tooDeep() {
  why_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels of blocks, expressions and includes";
  return false;
}

// Runs a block body one level deeper; the block's tag names the place of a failure.
bool Executor::runBody(const std::vector<Node>& nodes, const Frame& f, const Pos& pos, std::string_view action) {
  if (!deeper()) return fail(f, pos, action);
  bool ok = runNodes(nodes, f);
  --depth_;
  return ok;
}

bool Executor::runNodes(const std::vector<Node>& nodes, const Frame& f) {
  for (const Node& node : nodes) {
    // Text is every other node of a page; it is tested for before the switch over the rest.
    if (node.kind == NodeKind::text) {
      out_.append(node.text);
      continue;
    }
    switch (node.kind) {
      case NodeKind::text:
        break;
      case NodeKind::print:
        if (!print(node, f)) return false;
        break;
      case NodeKind::ifElse:
        if (!branch(node, f)) return false;
        break;
      case NodeKind::forLoop:
        if (!loop(node, f)) return false;
        break;
      case NodeKind::include:
        if (!include(node, f)) return false;
        break;
    }
  }
  return true;
}

bool Executor::branch(const Node& node, const Frame& f) {
  for (const Branch& b : node.branches) {
    if (b.condition) {
      Value scratch;
      const Value* v = valueOf(*b.condition, f, scratch);
      if (!v) return fail(f, b.exprPos, b.source);
      if (!v->truth()) continue;
    }
    return runBody(b.body, f, node.branches.front().exprPos, node.branches.front().source);
  }
  return true;
}

bool Executor::failKind(const Frame& f, const Node& node, std::string_view what, const Value& v) {
  why_ = std::string(what) + kindName(v);
  return fail(f, node.exprPos, node.source);
}

void Executor::appendInteger(std::int64_t i) {
  if (lastDigitCount_ == 0 || i != lastInteger_) {
    auto [end, ec] = std::to_chars(lastDigits_, lastDigits_ + sizeof lastDigits_, i);
    lastDigitCount_ = static_cast<std::uint8_t>(end - lastDigits_);
    lastInteger_ = i;
  }
  out_.append(lastDigits_, lastDigitCount_);
}

bool Executor::print(const Node& node, const Frame& f) {
  Value scratch;
  const Value* held = valueOf(*node.expr, f, scratch);
  if (!held) return fail(f, node.exprPos, node.source);
  const Value& v = *held;
  const Chain& chain = f.inst->chains[node.slot];
  const Escaper first = chain.first();
  // Most prints of a page are a text or an integer through the escaping table alone.
  if (chain.size == 1 && first == Escaper::html) {
    if (v.kind() == Value::Kind::text) {
      escapeHtml(v.asText(), out_);
      return true;
    }
    if (v.kind() == Value::Kind::integer) {
      // Digits and a minus sign pass the escaping table unchanged.
      appendInteger(v.asInteger());
      return true;
    }
  }
  if (first == Escaper::drop) return true;
  // The value as the chain's first escaper takes it: a script literal for jsValue (which is
  // then the first step done), else the value's text.
  std::string_view text;
  std::size_t step = 0;
  char digits[24];
  if (first == Escaper::jsValue) {
    json_.clear();
    appendJsValue(v, json_);
    text = json_;
    step = 1;
  } else {
    switch (v.kind()) {
      case Value::Kind::missing: break;
      case Value::Kind::boolean: text = v.asBoolean() ? "true" : "false"; break;
      case Value::Kind::integer: {
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v.asInteger());
        text = std::string_view(digits, end - digits);
        break;
      }
      case Value::Kind::text: text = v.asText(); break;
      default:
        if (first != Escaper::jsString && first != Escaper::jsRegexp) {
          why_ = "can't print " + kindName(v) + " outside a script";
          return fail(f, node.exprPos, node.source);
        }
        json_.clear();
        appendJson(v, json_);
        text = json_;
        break;
    }
  }
  // Every step but the last writes into a scratch buffer; the last one writes straight into
  // the output.
  for (; step + 1 < chain.size; ++step) {
    std::string& into = scratch_[step & 1];
    into.clear();
    escapeText(chain.steps[step], text, into);
    text = into;
  }
  if (step < chain.size) escapeText(chain.steps[step], text, out_);
  else out_.append(text);
  return true;
}

bool Executor::loop(const Node& node, const Frame& f) {
  Value v;
  if (!eval(*node.expr, f, v)) return fail(f, node.exprPos, node.source);
  std::size_t count;
  if (v.kind() == Value::Kind::list) {
    count = v.items().size();
  } else if (v.kind() == Value::Kind::map) {
    count = v.entries().size();
  } else {
    return failKind(f, node, "can't iterate over ", v);
  }
  if (count == 0) return runBody(node.elseBody, f, node.exprPos, node.source);
  // The key slot is there with one variable too, so that the slots stay two a loop.
  vars_.emplace_back();
  vars_.emplace_back();
  std::size_t at = vars_.size();
  bool ok = true;
  for (std::size_t i = 0; i < count && ok; ++i) {
    if (v.kind() == Value::Kind::list) {
      vars_[at - 2] = Value::integer(static_cast<std::int64_t>(i));
      vars_[at - 1] = v.items()[i];
    } else {
      vars_[at - 2] = Value::text(v.entries()[i].key);
      vars_[at - 1] = v.entries()[i].value;
    }
    ok = runBody(node.body, f, node.exprPos, node.source);
  }
  vars_.resize(at - 2);
  return ok;
}

bool Executor::include(const Node& node, const Frame& f) {
  static constexpr Value kMissing{};
  Value scratch;
  const Value* data = &kMissing;
  if (node.expr && !(data = valueOf(*node.expr, f, scratch))) return fail(f, node.exprPos, node.source);
  if (!deeper()) return fail(f, node.pos, "include " + quoted(node.target));
  const Instance* callee = f.inst->callees[node.slot];
  bool ok = runNodes(callee->tmpl->body, frame(*callee, *data));
  --depth_;
  return ok;
}

bool Executor::field(const Value& v, std::string_view name, Value& out) {
  if (v.kind() == Value::Kind::record) {
    if (const Value* found = v.field(name)) {
      out = *found;
      return true;
    }
    why_ = kindName(v) + " has no field " + std::string(name);
    return false;
  }
  // A key that a map lacks gives a default Value and no error, unlike a field that a record lacks.
  if (v.kind() == Value::Kind::map) {
    const Value* found = v.find(name);
    out = found ? *found : Value();
    return true;
  }
  why_ = "can't read field " + std::string(name) + " of " + kindName(v);
  return false;
}

// Reads the field of `e` (a name or a field access) from `v`. A record of the type the site saw
// last is read at the index found then.
bool Executor::fieldAt(const Value& v, const Expr& e, const Frame& f, Value& out) {
  if (const Value* found = recordField(v, e, f)) {
    out = *found;
    return true;
  }
  return field(v, e.name, out);
}

// The field of `e` where `v` is a record that has it, else null.
const Value* Executor::recordField(const Value& v, const Expr& e, const Frame& f) {
  if (v.kind() != Value::Kind::record) return nullptr;
  Site& site = f.sites[e.site];
  if (site.type != &v.recordType()) {
    const Value* found = v.field(e.name);
    if (!found) return nullptr;
    site = Site{&v.recordType(), static_cast<std::size_t>(found - v.fields().data())};
  }
  return &v.fields()[site.index];
}

// The leaves are read in place; they evaluate nothing below them, so the one check of the
// depth that eval makes is all they need.
const Value* Executor::valueOf(const Expr& e, const Frame& f, Value& scratch) {
  switch (e.kind) {
    case ExprKind::literal:
    case ExprKind::self:
    case ExprKind::name: {
      if (depth_ >= kMaxDepth) {
        tooDeep();
        return nullptr;
      }
      if (e.kind == ExprKind::literal) return &e.literal;
      if (e.kind == ExprKind::self) return &f.data;
      if (e.variable != kNotVariable) return &vars_[f.varBase + e.variable];
      if (const Value* found = recordField(f.data, e, f)) return found;
      // Not a record's field: read it as eval would, without looking at the record again.
      return field(f.data, e.name, scratch) ? &scratch : nullptr;
    }
    default: break;
  }
  return eval(e, f, scratch) ? &scratch : nullptr;
}

bool Executor::evalNode(const Expr& e, const Frame& f, Value& out) {
  switch (e.kind) {
    case ExprKind::literal: out = e.literal; return true;
    case ExprKind::self: out = f.data; return true;
    case ExprKind::name:
      if (e.variable != kNotVariable) {
        out = vars_[f.varBase + e.variable];
        return true;
      }
      return fieldAt(f.data, e, f, out);
    case ExprKind::field: {
      Value base;
      return eval(*e.lhs, f, base) && fieldAt(base, e, f, out);
    }
    case ExprKind::index: {
      Value base, key;
      if (!eval(*e.lhs, f, base) || !eval(*e.rhs, f, key)) return false;
      if (base.kind() == Value::Kind::list && key.kind() == Value::Kind::integer) {
        std::int64_t i = key.asInteger();
        auto items = base.items();
        if (i < 0 || static_cast<std::uint64_t>(i) >= items.size()) {
          why_ = "index " + std::to_string(i) + " out of range: the list has " + std::to_string(items.size()) +
                 (items.size() == 1 ? " item" : " items");
          return false;
        }
        out = items[static_cast<std::size_t>(i)];
        return true;
      }
      if ((base.kind() == Value::Kind::map || base.kind() == Value::Kind::record) && key.kind() == Value::Kind::text)
        return field(base, key.asText(), out);
      why_ = "can't index " + kindName(base) + " with " + kindName(key);
      return false;
    }
    case ExprKind::len: {
      Value v;
      if (!eval(*e.lhs, f, v)) return false;
      switch (v.kind()) {
        case Value::Kind::text: out = Value::integer(static_cast<std::int64_t>(v.asText().size())); return true;
        case Value::Kind::list: out = Value::integer(static_cast<std::int64_t>(v.items().size())); return true;
        case Value::Kind::map: out = Value::integer(static_cast<std::int64_t>(v.entries().size())); return true;
        default:
          why_ = "len of " + kindName(v);
          return false;
      }
    }
    case ExprKind::notOp: {
      Value v;
      if (!eval(*e.lhs, f, v)) return false;
      out = Value::boolean(!v.truth());
      return true;
    }
    case ExprKind::andOp:
    case ExprKind::orOp: {
      if (!eval(*e.lhs, f, out)) return false;
      bool decided = e.kind == ExprKind::andOp ? !out.truth() : out.truth();
      return decided || eval(*e.rhs, f, out);
    }
    case ExprKind::eq:
    case ExprKind::ne: {
      Value a, b;
      if (!eval(*e.lhs, f, a) || !eval(*e.rhs, f, b)) return false;
      out = Value::boolean((a == b) == (e.kind == ExprKind::eq));
      return true;
    }
  }
  return false;
}

}  // namespace tmpl
