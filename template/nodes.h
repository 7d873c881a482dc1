#pragma once
// The parsed form of a template: a tree of nodes, each with its file, line and column.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/value.h"

namespace tmpl {

/// How deep `if` and `for` blocks may nest in one template, and how deep one expression may
/// nest (its parentheses, operators and accesses): far beyond any real template, and shallow
/// enough that parsing, analysing and executing stay well inside the smallest thread stack.
constexpr int kMaxNesting = 100;

/// How deep an analysis or an execution may nest, counting every block body, expression level
/// and include on the way down, before it stops with an error. One template nests at most
/// about twice kMaxNesting deep; the rest is room for includes.
constexpr int kMaxDepth = 1000;

/// Where something begins: the file's base name, the line and the byte column, both from 1.
struct Pos {
  std::string_view file;
  std::uint32_t line = 1;
  std::uint32_t col = 1;
};

/// The kinds of expression.
enum class ExprKind : std::uint8_t {
  literal,  // "text", 12, true, false
  name,     // a loop variable, else a field of the data value
  self,     // this
  field,    // lhs.name
  index,    // lhs[rhs]
  len,      // len(lhs)
  notOp,    // not lhs
  andOp,    // lhs and rhs
  orOp,     // lhs or rhs
  eq,       // lhs == rhs
  ne,       // lhs != rhs
};

/// A name that is no loop variable: it reads a field of the data value.
constexpr std::uint32_t kNotVariable = UINT32_MAX;

/// One expression node.
struct Expr {
  ExprKind kind = ExprKind::literal;
  Pos pos;
  Value literal;          // literal
  std::string_view name;  // name, field
  std::unique_ptr<Expr> lhs, rhs;
  std::uint32_t height = 1;  // the levels of this tree: 1 for a leaf
  // Resolved once the template is parsed. name: the loop variable it reads, as its slot among
  // the variables of the loops open around it (two a loop: key, then item), else kNotVariable.
  std::uint32_t variable = kNotVariable;
  // name that reads a field, and field: its place among the template's field reads, where an
  // execution remembers which field of which record type the last read found.
  std::uint32_t site = 0;
};

/// The kinds of template node.
enum class NodeKind : std::uint8_t { text, print, ifElse, forLoop, include };

struct Node;

/// One branch of an if: its condition (none for else) and its body.
struct Branch {
  Pos pos;                  // the keyword
  Pos exprPos;              // the condition's first byte
  std::string_view source;  // the condition as written
  std::unique_ptr<Expr> condition;
  std::vector<Node> body;
};

/// One template node; which members are used depends on the kind.
struct Node {
  NodeKind kind = NodeKind::text;
  Pos pos;                          // the text's first byte, the print's expression or the keyword
  std::string_view text;            // text: the bytes written
  std::string_view source;          // print, for, include: the expression as written
  Pos exprPos;                      // print, for, include: the expression's first byte
  std::unique_ptr<Expr> expr;       // print, for, include (null: include without data)
  std::vector<Branch> branches;     // if: the branches in order, else last
  std::vector<Node> body;           // for: the body
  std::vector<Node> elseBody;       // for: the else part
  bool hasElse = false;             // for: whether it has an else part
  Pos elsePos;                      // for: the else keyword
  std::string_view key, item;       // for: the variables (key empty with one variable)
  std::string_view target;          // include: the template's name
  std::uint32_t slot = 0;           // print: its escaper chain; include: its analysed callee
};

/// One named template of a file: a definition, or the file's text outside its definitions.
struct Template {
  std::string name;
  Pos pos;                  // the define keyword, or the file's start
  Pos end;                  // where its text ends
  std::vector<Node> body;
  bool empty = true;        // the body holds only white space and comments
  std::uint32_t prints = 0;
  std::uint32_t includes = 0;
  std::uint32_t sites = 0;     // field reads, numbered from 0
  std::uint32_t siteBase = 0;  // where the set numbers this template's first field read
};

}  // namespace tmpl
