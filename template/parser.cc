/*
 * Turns the text of one file into trees of nodes in three passes: lex() yields the tokens, Parser
 * builds the trees by recursive descent, and Resolver walks each tree to give names a loop slot or
 * a read site. The parser's methods share one cursor into the tokens and signal failure by
 * returning false, while the first error waits in a member until parseFile() returns it. Nodes
 * hold views, not copies, of most text, so the source and the decoded strings must outlive the
 * trees, though the tokens need not. The free function at the end runs the passes in order and
 * settles names defined twice.
 */
#include "template/parser.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "template/lexer.h"

namespace tmpl {
namespace {

// Empty text counts as blank too, since the search then finds nothing. Only the four characters
// listed are blank; a non-breaking space is not.
bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The expression grammar claims these words first, so a loop variable with such a name could not
// be read back. Statement words such as `if` or `end` are not listed, because they mean something
// only right after a {% opener.
bool isReserved(std::string_view word) {
  return word == "this" || word == "true" || word == "false" || word == "not" || word == "and" ||
         word == "or" || word == "len" || word == "in";
}

// One open block, for errors that name the innermost one.
struct OpenBlock {
  std::string_view keyword;
  Pos pos;
};

// What ended a list of nodes.
enum class Stop { eof, end, elseTag, elifTag };

// One level of the parser's own recursion, undone when the level returns.
class Level {
 public:
  // The counter is raised before tooDeep() looks at it, so exactly kMaxNesting levels pass and the
  // next is refused. The reference binds to the caller's counter, which the destructor lowers on
  // every way out, failures included.
  explicit Level(int& depth) : depth_(++depth) {}
  ~Level() { --depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  bool tooDeep() const { return depth_ > kMaxNesting; }

 private:
  int& depth_;
};

// Shared by two limits: the parser's own recursion, checked in tooDeep(), and the height of the
// finished tree, checked in grown().
const std::string kTooDeepExpr = "expression nests deeper than " + std::to_string(kMaxNesting) + " levels";

// Keeps a reference to the tokens, which must outlive it. The list must end in an eof token:
// peek() and take() fall back on the last token, and parseList() relies on eof to stop.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

  // The file's own template goes first into `out`, then its definitions in source order. Nothing
  // is added unless the whole file parses.
  Error parseFile(std::string_view file, std::vector<std::unique_ptr<Template>>& out) {
    auto body = std::make_unique<Template>();
    body->name = std::string(file);
    body->pos = Pos{file, 1, 1};
    std::vector<std::unique_ptr<Template>> defines;
    for (;;) {
      Stop stop;
      if (!parseList(body->body, *body, stop, &defines)) return error_;
      if (stop == Stop::eof) break;
      // The top level has no block to close, so an end, else or elif here is an error. parseList()
      // left the tag unread, which is why peekKeyword() can still name it.
      return parseError(peekKeyword().pos, "unexpected {% " + std::string(peekKeyword().text) + " %}" +
                                                " outside any block");
    }
    body->end = tokens_.back().pos;
    out.push_back(std::move(body));
    for (auto& d : defines) out.push_back(std::move(d));
    return {};
  }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    std::size_t i = next_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  // Stays on the last token instead of stepping past it, so next_ remains a valid index and taking
  // at the end of the file yields eof again.
  const Token& take() { return tokens_[next_ < tokens_.size() - 1 ? next_++ : next_]; }
  // The keyword of the statement tag at the cursor (the cursor is at its opener).
  const Token& peekKeyword() const { return peek(1); }

  // Returns false so that a caller can report and give up in one statement. A later error does not
  // replace the first, which lies closest to the cause.
  bool fail(const Pos& pos, std::string description) {
    if (!error_) error_ = parseError(pos, description);
    return false;
  }
  // `where` completes the sentence, as in "unexpected end of file in {{ }}".
  bool unexpected(const Token& t, std::string_view where) {
    std::string what = t.kind == TokenKind::eof ? "end of file" : quoted(t.text);
    return fail(t.pos, "unexpected " + what + " " + std::string(where));
  }
  bool expectClose(std::string_view where) {
    if (peek().kind != TokenKind::close) return unexpected(peek(), where);
    take();
    return true;
  }

  // Parses nodes into `out` until eof or a statement tag end / else / elif, which it leaves
  // unread (cursor at its opener). `defines` is set only at the top level of a file.
  bool parseList(std::vector<Node>& out, Template& t, Stop& stop,
                 std::vector<std::unique_ptr<Template>>* defines) {
    for (;;) {
      const Token& tok = peek();
      switch (tok.kind) {
        case TokenKind::eof:
          stop = Stop::eof;
          return true;
        case TokenKind::text: {
          Node n;
          n.kind = NodeKind::text;
          n.pos = tok.pos;
          n.text = tok.value;
          // Blank text leaves the flag alone, so a template of nothing but white space still
          // counts as empty and gives way to a non-empty one of the same name.
          if (!isBlank(n.text)) t.empty = false;
          take();
          out.push_back(std::move(n));
          break;
        }
        case TokenKind::printOpen: {
          take();
          Node n;
          n.kind = NodeKind::print;
          if (peek().kind == TokenKind::close) return fail(peek().pos, "missing expression in {{ }}");
          n.pos = peek().pos;
          if (!parseExpr(n.expr, n.source, n.exprPos, "in {{ }}") || !expectClose("in {{ }}")) return false;
          // Nested blocks pass the same `t` down, so prints are numbered in source order through
          // the whole template, whatever their depth.
          n.slot = t.prints++;
          t.empty = false;
          out.push_back(std::move(n));
          break;
        }
        case TokenKind::stmtOpen: {
          const Token& kw = peek(1);
          if (kw.kind != TokenKind::ident) {
            if (kw.kind == TokenKind::close) return fail(kw.pos, "missing statement in {% %}");
            return unexpected(kw, "at the start of {% %}");
          }
          std::string_view word = kw.text;
          if (word == "end") { stop = Stop::end; return true; }
          if (word == "else") { stop = Stop::elseTag; return true; }
          if (word == "elif") { stop = Stop::elifTag; return true; }
          // `kw` refers into the token vector, which does not change during parsing, so it stays
          // valid as the cursor moves on past the opener and the keyword.
          take();
          take();
          bool ok;
          if (word == "if") ok = parseIf(out, t, kw);
          else if (word == "for") ok = parseFor(out, t, kw);
          else if (word == "include") ok = parseInclude(out, t, kw);
          else if (word == "define") ok = parseDefine(kw, defines);
          else return fail(kw.pos, "unknown statement " + quoted(word));
          if (!ok) return false;
          // A definition becomes a template of its own and adds nothing to this one: a file of
          // definitions and blank text stays empty.
          if (word != "define") t.empty = false;
          break;
        }
        default:
          return unexpected(tok, "outside a tag");
      }
    }
  }

  // Reads the statement tag at the cursor whose keyword the caller has checked: opener,
  // keyword; returns the keyword token.
  const Token& takeKeyword() {
    take();
    return take();
  }

  // Parses a block body and reads the tag that stops it; an eof names the open block.
  bool parseBody(std::vector<Node>& out, Template& t, const Token& kw, Stop& stop) {
    // Counts bodies inside bodies. The branches of one {% if %} are parsed one after another, each
    // leaving its level before the next begins, so a long elif chain does not add depth.
    Level level(blocks_);
    if (level.tooDeep())
      return fail(kw.pos, "blocks nest deeper than " + std::to_string(kMaxNesting) + " levels");
    open_.push_back(OpenBlock{kw.text, kw.pos});
    // The null argument marks the body as below the top level, so a define in it is refused. On
    // failure the entry stays on open_, but the error ends the whole parse.
    if (!parseList(out, t, stop, nullptr)) return false;
    open_.pop_back();
    if (stop == Stop::eof)
      return fail(kw.pos, "unclosed {% " + std::string(kw.text) + " %}: missing {% end %}");
    return true;
  }

  // Each round parses the body of the newest branch, then reads the tag that stopped it, which
  // either closes the node or starts another branch. For {% if a %}x{% elif b %}y{% else %}z{% end
  // %} that makes three branches, the last without a condition.
  bool parseIf(std::vector<Node>& out, Template& t, const Token& kw) {
    Node n;
    n.kind = NodeKind::ifElse;
    n.pos = kw.pos;
    Branch first;
    first.pos = kw.pos;
    if (!parseCondition(first, "in {% if %}")) return false;
    n.branches.push_back(std::move(first));
    for (;;) {
      Stop stop;
      if (!parseBody(n.branches.back().body, t, kw, stop)) return false;
      const Token& next = takeKeyword();
      if (stop == Stop::end) {
        if (!expectClose("in {% end %}")) return false;
        break;
      }
      // Only an else branch lacks a condition, so finding none means that another else or elif has
      // followed it. The error points at the later tag and names the line of the {% if %}.
      if (!n.branches.back().condition)
        return fail(next.pos, "{% " + std::string(next.text) + " %} after {% else %} in {% if %} at line " +
                                  std::to_string(kw.pos.line));
      Branch b;
      b.pos = next.pos;
      if (stop == Stop::elifTag) {
        if (!parseCondition(b, "in {% elif %}")) return false;
      } else if (!expectClose("in {% else %}")) {
        return false;
      }
      n.branches.push_back(std::move(b));
    }
    out.push_back(std::move(n));
    return true;
  }

  // An empty condition is caught before parseExpr() so that the error says what is missing, not
  // that the closer was unexpected.
  bool parseCondition(Branch& b, std::string_view where) {
    if (peek().kind == TokenKind::close) return fail(peek().pos, "missing condition " + std::string(where));
    return parseExpr(b.condition, b.source, b.exprPos, where) && expectClose(where);
  }

  bool loopVariable(std::string_view& into) {
    const Token& v = peek();
    if (v.kind != TokenKind::ident) return unexpected(v, "in {% for %}: a loop variable was expected");
    if (isReserved(v.text)) return fail(v.pos, "cannot use " + quoted(v.text) + " as a loop variable");
    into = v.text;
    take();
    return true;
  }

  bool parseFor(std::vector<Node>& out, Template& t, const Token& kw) {
    Node n;
    n.kind = NodeKind::forLoop;
    n.pos = kw.pos;
    if (!loopVariable(n.item)) return false;
    if (peek().kind == TokenKind::comma) {
      take();
      // The first name is read as the item and becomes the key only once a comma follows: in {%
      // for k, v in m %}, `k` moves to the key and `v` is then read as the item.
      n.key = n.item;
      if (!loopVariable(n.item)) return false;
    }
    if (peek().kind != TokenKind::ident || peek().text != "in") return unexpected(peek(), "in {% for %}: \"in\" was expected");
    take();
    if (peek().kind == TokenKind::close) return fail(peek().pos, "missing expression in {% for %}");
    if (!parseExpr(n.expr, n.source, n.exprPos, "in {% for %}") || !expectClose("in {% for %}")) return false;
    Stop stop;
    if (!parseBody(n.body, t, kw, stop)) return false;
    // A pointer, since an else part has a stop tag of its own and `next` must then move on to that
    // one.
    const Token* next = &takeKeyword();
    if (stop == Stop::elifTag) return fail(next->pos, "{% elif %} in {% for %} at line " + std::to_string(kw.pos.line));
    if (stop == Stop::elseTag) {
      n.hasElse = true;
      n.elsePos = next->pos;
      if (!expectClose("in {% else %}")) return false;
      // `kw` is still the for token, so an else part left open is reported as an unclosed {% for
      // %}.
      if (!parseBody(n.elseBody, t, kw, stop)) return false;
      next = &takeKeyword();
      if (stop != Stop::end)
        return fail(next->pos, "{% " + std::string(next->text) + " %} after {% else %} in {% for %} at line " +
                                   std::to_string(kw.pos.line));
    }
    // With or without an else part, the keyword `end` has been read by now and only its closer is
    // left.
    if (!expectClose("in {% end %}")) return false;
    out.push_back(std::move(n));
    return true;
  }

  // The target is recorded without being looked up, because it may be defined in a file that is
  // parsed later.
  bool parseInclude(std::vector<Node>& out, Template& t, const Token& kw) {
    Node n;
    n.kind = NodeKind::include;
    n.pos = kw.pos;
    if (peek().kind != TokenKind::string) return unexpected(peek(), "in {% include %}: a quoted template name was expected");
    n.target = take().value;
    // The expression is optional; with the closer next, n.expr stays null and Resolver passes over
    // it.
    if (peek().kind != TokenKind::close && !parseExpr(n.expr, n.source, n.exprPos, "in {% include %}")) return false;
    if (!expectClose("in {% include %}")) return false;
    n.slot = t.includes++;
    out.push_back(std::move(n));
    return true;
  }

  bool parseDefine(const Token& kw, std::vector<std::unique_ptr<Template>>* defines) {
    if (!defines || !open_.empty()) {
      std::string where = open_.empty() ? "a definition" : "{% " + std::string(open_.back().keyword) + " %} at line " +
                                                               std::to_string(open_.back().pos.line);
      return fail(kw.pos, "{% define %} inside " + where + ": definitions stand at the top level of a file");
    }
    if (peek().kind != TokenKind::string) return unexpected(peek(), "in {% define %}: a quoted template name was expected");
    auto d = std::make_unique<Template>();
    d->name = std::string(take().value);
    d->pos = kw.pos;
    if (!expectClose("in {% define %}")) return false;
    // Listed for error messages only. It takes no Level, so a definition does not use up any of
    // the depth allowed to the blocks within it.
    open_.push_back(OpenBlock{kw.text, kw.pos});
    Stop stop;
    // The body is parsed into the new template, so its print and include slots come from that
    // template's counters and leave the file's own numbering untouched.
    if (!parseList(d->body, *d, stop, nullptr)) return false;
    open_.pop_back();
    if (stop == Stop::eof) return fail(kw.pos, "unclosed {% define %}: missing {% end %}");
    const Token& next = takeKeyword();
    if (stop != Stop::end) return fail(next.pos, "{% " + std::string(next.text) + " %} without {% if %} in {% define %}");
    d->end = next.pos;
    if (!expectClose("in {% end %}")) return false;
    defines->push_back(std::move(d));
    return true;
  }

  // Expressions, loosest first: or, and, not, == and !=, access.
  bool parseExpr(std::unique_ptr<Expr>& out, std::string_view& source, Pos& pos, std::string_view where) {
    const Token& first = peek();
    pos = first.pos;
    // Kept in a member so that parsePrimary(), many calls further down, can say in which tag an
    // operand is missing. Parentheses, indexes and len() go back to parseOr(), not here, so it
    // holds for the whole expression.
    where_ = where;
    if (!parseOr(out)) return false;
    // A successful parse has taken at least one token, so next_ - 1 is in range. The source runs
    // from the start of the first token to the end of the last, inner spaces included: {{ a  or b
    // }} gives "a  or b". This needs both token texts to be views into the same buffer.
    const Token& last = tokens_[next_ - 1];
    source = std::string_view(first.text.data(), last.text.data() + last.text.size() - first.text.data());
    return true;
  }

  std::unique_ptr<Expr> make(ExprKind kind, const Pos& pos) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->pos = pos;
    return e;
  }

  // Records the height of `e`, whose operands are complete. Chains of operators and accesses
  // grow the tree without recursing here, so the height is bounded apart from the recursion:
  // executing and destroying the tree recurse once per level.
  bool grown(Expr& e) {
    std::uint32_t below = std::max(e.lhs ? e.lhs->height : 0, e.rhs ? e.rhs->height : 0);
    e.height = below + 1;
    if (e.height > static_cast<std::uint32_t>(kMaxNesting)) return fail(e.pos, kTooDeepExpr);
    return true;
  }

  // Enters one level of nested expression (parentheses, an index, len() or not).
  bool tooDeep(const Level& level, const Token& at) { return level.tooDeep() && !fail(at.pos, kTooDeepExpr); }

  bool isWord(const Token& t, std::string_view w) const { return t.kind == TokenKind::ident && t.text == w; }

  // Parentheses, indexes and len() all recurse through here, so this check and the one in
  // parseNot() between them bound every cycle of the expression grammar.
  bool parseOr(std::unique_ptr<Expr>& out) {
    Level level(exprDepth_);
    if (tooDeep(level, peek())) return false;
    return parseChain(out, "or", ExprKind::orOp, &Parser::parseAnd);
  }
  bool parseAnd(std::unique_ptr<Expr>& out) { return parseChain(out, "and", ExprKind::andOp, &Parser::parseNot); }

  // operand (WORD operand)*, left to right.
  bool parseChain(std::unique_ptr<Expr>& out, std::string_view word, ExprKind kind,
                  bool (Parser::*operand)(std::unique_ptr<Expr>&)) {
    if (!(this->*operand)(out)) return false;
    while (isWord(peek(), word)) {
      take();
      // The position has to be taken before the next line moves `out` away and leaves it null.
      // Each round wraps what was read so far, so `a or b or c` becomes (a or b) or c.
      auto e = make(kind, out->pos);
      e->lhs = std::move(out);
      if (!(this->*operand)(e->rhs) || !grown(*e)) return false;
      out = std::move(e);
    }
    return true;
  }

  // `not` binds looser than a comparison: `not a == b` means not (a == b). It cannot start the
  // right side of one, so `a == not b` is an error.
  bool parseNot(std::unique_ptr<Expr>& out) {
    if (isWord(peek(), "not")) {
      Level level(exprDepth_);
      if (tooDeep(level, peek())) return false;
      out = make(ExprKind::notOp, take().pos);
      // `level` lives until the nested call has returned, so each word in a run such as `not not
      // not a` counts as one more level.
      return parseNot(out->lhs) && grown(*out);
    }
    return parseCompare(out);
  }

  bool parseCompare(std::unique_ptr<Expr>& out) {
    if (!parseAccess(out)) return false;
    TokenKind k = peek().kind;
    if (k != TokenKind::eq && k != TokenKind::ne) return true;
    take();
    auto e = make(k == TokenKind::eq ? ExprKind::eq : ExprKind::ne, out->pos);
    e->lhs = std::move(out);
    if (!parseAccess(e->rhs) || !grown(*e)) return false;
    out = std::move(e);
    // Refuses `a == b == c`, while `(a == b) == c` passes, because the parentheses make the first
    // comparison an operand.
    if (peek().kind == TokenKind::eq || peek().kind == TokenKind::ne)
      return fail(peek().pos, "comparisons do not chain: use parentheses");
    return true;
  }

  // Accesses apply from left to right, each wrapping the one before: `a.b[0].c` is the field c of
  // the element at 0 of the field b of a. Every node takes the position of the one it wraps, so
  // errors point at the start of the chain.
  bool parseAccess(std::unique_ptr<Expr>& out) {
    if (!parsePrimary(out)) return false;
    for (;;) {
      if (peek().kind == TokenKind::dot) {
        take();
        if (peek().kind != TokenKind::ident) return unexpected(peek(), "after \".\": a field name was expected");
        auto e = make(ExprKind::field, out->pos);
        // Any identifier will do after a dot, reserved words included, so `x.len` reads a field
        // called len.
        e->name = take().text;
        e->lhs = std::move(out);
        if (!grown(*e)) return false;
        out = std::move(e);
      } else if (peek().kind == TokenKind::lbracket) {
        take();
        auto e = make(ExprKind::index, out->pos);
        e->lhs = std::move(out);
        if (!parseOr(e->rhs)) return false;
        if (peek().kind != TokenKind::rbracket) return unexpected(peek(), "in an index: \"]\" was expected");
        take();
        if (!grown(*e)) return false;
        out = std::move(e);
      } else {
        return true;
      }
    }
  }

  bool parsePrimary(std::unique_ptr<Expr>& out) {
    const Token& t = peek();
    switch (t.kind) {
      case TokenKind::string:
        out = make(ExprKind::literal, t.pos);
        out->literal = Value::text(t.value);
        take();
        return true;
      case TokenKind::integer:
        out = make(ExprKind::literal, t.pos);
        out->literal = Value::integer(t.number);
        take();
        return true;
      case TokenKind::lparen: {
        take();
        // Parentheses leave no node of their own; they only shape the tree, and the inner
        // expression is returned as it stands.
        if (!parseOr(out)) return false;
        if (peek().kind != TokenKind::rparen) return unexpected(peek(), "in parentheses: \")\" was expected");
        take();
        return true;
      }
      case TokenKind::ident:
        if (t.text == "true" || t.text == "false") {
          out = make(ExprKind::literal, t.pos);
          out->literal = Value::boolean(t.text == "true");
          take();
          return true;
        }
        if (t.text == "this") {
          out = make(ExprKind::self, t.pos);
          take();
          return true;
        }
        if (t.text == "len") {
          out = make(ExprKind::len, t.pos);
          take();
          if (peek().kind != TokenKind::lparen) return unexpected(peek(), "after len: \"(\" was expected");
          take();
          if (!parseOr(out->lhs)) return false;
          if (peek().kind != TokenKind::rparen) return unexpected(peek(), "in len(): \")\" was expected");
          take();
          return grown(*out);
        }
        // An operator word where an operand is due, as in `a or or b`, goes to the error below.
        // Other identifiers, even statement words such as `end`, are plain names.
        if (t.text == "not" || t.text == "and" || t.text == "or" || t.text == "in") break;
        out = make(ExprKind::name, t.pos);
        out->name = t.text;
        take();
        return true;
      default:
        break;
    }
    return unexpected(t, std::string(where_) + ": an operand was expected");
  }

  const std::vector<Token>& tokens_;
  std::size_t next_ = 0;
  Error error_;
  std::vector<OpenBlock> open_;
  std::string_view where_;
  int blocks_ = 0;     // if and for blocks open around the cursor
  int exprDepth_ = 0;  // nested expression levels being parsed
};

// Resolves the names of a parsed template: a name that a loop around it binds reads that
// loop's variable slot, and every other name and every field access gets a field read site.
// Loop variables are lexical, so this is known before any execution.
class Resolver {
 public:
  explicit Resolver(Template& t) : t_(t) {}

  void nodes(std::vector<Node>& list) {
    for (Node& n : list) {
      // Resolved before the loop's variables are in scope, so in {% for x in x %} the second x
      // means an outer loop's variable or a field.
      if (n.expr) expr(*n.expr);
      for (Branch& b : n.branches) {
        if (b.condition) expr(*b.condition);
        nodes(b.body);
      }
      // The else part also comes before the pushes below, so it cannot see the loop's variables.
      nodes(n.elseBody);
      if (n.kind == NodeKind::forLoop) {
        // With one variable the key slot has an empty name, which no name matches.
        scope_.push_back(n.key);
        // Each loop takes two slots, key then item. With `x` bound by an outer loop and `k, v` by
        // an inner one, x is slot 1, k is 2 and v is 3. If both names of a loop are equal, the
        // item wins, being found first.
        scope_.push_back(n.item);
        nodes(n.body);
        scope_.resize(scope_.size() - 2);
      }
    }
  }

 private:
  void expr(Expr& e) {
    if (e.kind == ExprKind::name) {
      for (std::size_t i = scope_.size(); i > 0; --i)
        if (scope_[i - 1] == e.name) {
          // The search runs from the innermost loop outwards, so an inner variable hides an outer
          // one of the same name. A bound name returns here and takes no read site.
          e.variable = static_cast<std::uint32_t>(i - 1);
          return;
        }
    }
    // Numbers start afresh in each template; SetBuilder::add() later gives every template a base
    // that keeps them apart within the set.
    if (e.kind == ExprKind::name || e.kind == ExprKind::field) e.site = t_.sites++;
    if (e.lhs) expr(*e.lhs);
    if (e.rhs) expr(*e.rhs);
  }

  Template& t_;
  std::vector<std::string_view> scope_;
};

}  // namespace

// The collision loop fills `out` as it goes, so after a duplicate error it may hold part of the
// file's templates and should be dropped.
Error parseFile(std::string_view file, std::string_view src, std::deque<std::string>& strings,
                std::vector<std::unique_ptr<Template>>& out) {
  std::vector<Token> tokens;
  if (Error e = lex(file, src, strings, tokens)) return e;
  std::vector<std::unique_ptr<Template>> parsed;
  if (Error e = Parser(tokens).parseFile(file, parsed)) return e;
  // Each template gets a new Resolver with an empty scope, so a definition cannot see the loop
  // variables of a template that includes it.
  for (auto& t : parsed) Resolver(*t).nodes(t->body);
  // One name, one template: a non-empty definition wins over an empty one; two non-empty
  // definitions in one file are an error, reported at the later one.
  std::unordered_map<std::string, std::size_t> kept;
  for (auto& t : parsed) {
    // The map keeps an index into `out`, which stays right when the vector grows and moves its
    // elements.
    auto [it, fresh] = kept.try_emplace(t->name, out.size());
    if (fresh) {
      out.push_back(std::move(t));
      continue;
    }
    auto& old = out[it->second];
    if (!old->empty && !t->empty)
      return parseError(t->pos, "template: multiple definition of template " + quoted(t->name));
    // The replacement takes over the place of the empty one, so the order of `out` holds. If
    // page.html has only definitions and one is named "page.html", that one ends up first, as the
    // file's own template. When both are empty, the earlier stays.
    if (old->empty && !t->empty) old = std::move(t);
  }
  return {};
}

}  // namespace tmpl
