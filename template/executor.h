#pragma once
// Runs an analysed template: walks its nodes, evaluates expressions and writes text and
// escaped values. It computes no contexts: every print applies its stored chain.

#include <cstdint>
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
  Executor(std::string& out, std::size_t sites);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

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
  /// The value of `e` where the execution already holds it (a literal, `this`, a loop
  /// variable, a field of a record), else `e` evaluated into `scratch`; null on an error.
  /// Printing and testing a value need no copy of it.
  const Value* valueOf(const Expr& e, const Frame& f, Value& scratch);
  bool field(const Value& v, std::string_view name, Value& out);
  const Value* recordField(const Value& v, const Expr& e, const Frame& f);
  bool fieldAt(const Value& v, const Expr& e, const Frame& f, Value& out);
  /// Appends the decimal digits of `i`.
  void appendInteger(std::int64_t i);
  Frame frame(const Instance& inst, const Value& data) {
    return Frame{&inst, data, vars_.size(), sites_.data() + inst.tmpl->siteBase};
  }
  bool fail(const Frame& f, const Pos& pos, std::string_view action);
  /// The arrays of the thread's last execution, kept for its next: executions do not nest, so
  /// a page's execution allocates neither once the thread has run one.
  static std::vector<Value>& keptVars();
  static std::vector<Site>& keptSites();

  std::string& out_;
  std::vector<Value> vars_;  // the variables of the open loops, two a loop
  std::vector<Site> sites_;
  std::string json_;        // a value written as JSON or as a script literal
  std::string scratch_[2];  // the steps of a chain but its last, taking turns
  std::string why_;
  // The integer written last and its digits: a page prints the same identifier a few times
  // in a row.
  std::int64_t lastInteger_ = 0;
  std::uint8_t lastDigitCount_ = 0;  // 0: none written yet
  char lastDigits_[23];
  Error error_;
  int depth_ = 0;
};

}  // namespace tmpl
