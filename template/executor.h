#pragma once
// Runs an analysed template: walks its nodes, evaluates expressions and writes text and
// escaped values. It computes no contexts: every print applies its stored chain.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "template/analyzer.h"
#include "template/error.h"
#include "template/template.h"
#include "template/value.h"

namespace tmpl {

/// One execution into one output buffer; use once.
class Executor {
 public:
  /// `sites` is the number of field read sites of the set the instances come from.
  Executor(std::string& out, std::size_t sites) : out_(out), sites_(sites) {}

  /// Executes `inst` with `data` as `this`.
  Error run(const Instance& inst, const Value& data);

 private:
  // What one field read site saw last: the record type and where in it the field is, so
  // that the next record of the same type is read without looking the name up.
  struct Site {
    const RecordType* type = nullptr;
    std::size_t index = 0;
  };

  struct Frame {
    const Instance* inst;
    Value data;
    std::size_t varBase;  // loop variables of this template start here
    Site* sites;          // this template's field read sites
  };

  bool runNodes(const std::vector<Node>& nodes, const Frame& f);
  bool runBody(const std::vector<Node>& nodes, const Frame& f, const Pos& pos, std::string_view action);
  /// Takes one more level of nesting, or explains why not.
  bool deeper() {
    if (depth_ >= kMaxDepth) return tooDeep();
    ++depth_;
    return true;
  }
  bool tooDeep();
  bool branch(const Node& node, const Frame& f);
  bool print(const Node& node, const Frame& f);
  bool failKind(const Frame& f, const Node& node, std::string_view what, const Value& v);
  bool loop(const Node& node, const Frame& f);
  bool include(const Node& node, const Frame& f);
  bool eval(const Expr& e, const Frame& f, Value& out) {
    if (!deeper()) return false;
    bool ok = evalNode(e, f, out);
    --depth_;
    return ok;
  }
  bool evalNode(const Expr& e, const Frame& f, Value& out);
  bool field(const Value& v, std::string_view name, Value& out);
  bool fieldAt(const Value& v, const Expr& e, const Frame& f, Value& out);
  Frame frame(const Instance& inst, const Value& data) {
    return Frame{&inst, data, vars_.size(), sites_.data() + inst.tmpl->siteBase};
  }
  bool fail(const Frame& f, const Pos& pos, std::string_view action);

  std::string& out_;
  std::vector<Value> vars_;  // the variables of the open loops, two a loop
  std::vector<Site> sites_;
  std::string json_;        // a value written as JSON or as a script literal
  std::string scratch_[2];  // the steps of a chain but its last, taking turns
  std::string why_;
  Error error_;
  int depth_ = 0;
};

}  // namespace tmpl
