// Integer expressions and style lists.
#include "framework/rc/expression.h"

#include "framework/rc/compiler.h"
#include "framework/rc/lexer.h"

namespace rc {

namespace {

// Computes the integer expressions of scripts and #if lines by precedence climbing, straight from
// a TokenCursor and without building a tree. Binary reads an operand through Unary and Primary,
// then folds in operators as long as they bind tightly enough; a parenthesis in Primary starts
// Binary again at the lowest level. Intermediate results travel as int64_t but are cut back to
// signed 32-bit values. EvaluateStyle runs one evaluator per term and handles the joining |
// itself, so that NOT can clear bits.
struct BinaryOp {
  const char* text;
  int precedence;
};

// Higher numbers bind tighter; 0 stays unused because PrecedenceOf returns it for a token that is
// no binary operator.
constexpr BinaryOp kBinary[] = {
    {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
    {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
    {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
};
constexpr int kAboveOr = 4;  // precedence of the operators a style term may contain

[[noreturn]] void Fail(const Token& at, const std::string& message) {
  throw CompileError(at.file ? *at.file : std::string(), at.line, message);
}

int PrecedenceOf(const Token& t) {
  if (t.kind != TokenKind::kPunct) return 0;
  for (const auto& op : kBinary)
    if (t.text == op.text) return op.precedence;
  return 0;
}

// Wraps to 32 bits and extends the sign: 0xFFFFFFFF becomes -1, so ~0 == 0xFFFFFFFF holds.
int64_t Truncate(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

class Evaluator {
 public:
  Evaluator(TokenCursor& in, bool undefined_is_zero)
      : in_(in), undefined_is_zero_(undefined_is_zero) {}

  int64_t Binary(int min_precedence) {
    int64_t left = Unary();
    for (;;) {
      const Token& op = in_.Peek();
      int p = PrecedenceOf(op);
      if (p == 0 || p < min_precedence) return left;
      Token op_token = in_.Next();
      // Asking for p + 1 on the right makes equal operators group to the left: in 10 - 4 - 3 the
      // right side stops at the second minus, giving 6 and then 3.
      int64_t right = Binary(p + 1);
      left = Apply(op_token, left, right);
    }
  }

 private:
  int64_t Unary() {
    const Token& t = in_.Peek();
    // Deep nesting is no real script; refuse it before the stack runs out.
    if (++depth_ > kMaxDepth) Fail(t, "expression nested too deeply");
    struct Leave {
      int& d;
      ~Leave() { --d; }
    } leave{depth_};
    if (t.IsPunct("-")) return in_.Next(), Truncate(-Unary());
    if (t.IsPunct("+")) return in_.Next(), Unary();
    if (t.IsPunct("~")) return in_.Next(), Truncate(~Unary());
    if (t.IsPunct("!")) return in_.Next(), Unary() == 0 ? 1 : 0;
    return Primary();
  }

  int64_t Primary() {
    Token t = in_.Next();
    switch (t.kind) {
      case TokenKind::kNumber:
        return Truncate(static_cast<int64_t>(ParseNumber(t)));
      case TokenKind::kIdentifier:
        if (undefined_is_zero_) return 0;
        Fail(t, "undefined symbol '" + t.text + "'");
      case TokenKind::kPunct:
        if (t.text == "(") {
          int64_t v = Binary(1);
          const Token& close = in_.Next();
          if (!close.IsPunct(")")) Fail(close, "expected ')' instead of " + close.Describe());
          return v;
        }
        break;
      default:
        break;
    }
    Fail(t, "expected a number instead of " + t.Describe());
  }

  int64_t Apply(const Token& op, int64_t a, int64_t b) {
    const std::string& o = op.text;
    if (o == "||") return (a || b) ? 1 : 0;
    if (o == "&&") return (a && b) ? 1 : 0;
    if (o == "|") return a | b;
    if (o == "^") return a ^ b;
    if (o == "&") return a & b;
    if (o == "==") return a == b;
    if (o == "!=") return a != b;
    if (o == "<") return a < b;
    if (o == ">") return a > b;
    if (o == "<=") return a <= b;
    if (o == ">=") return a >= b;
    // Shifts work on the unsigned value with the count modulo 32, so -1 >> 28 gives 15 and 1 << 33
    // gives 2.
    if (o == "<<") return Truncate(static_cast<int64_t>(static_cast<uint32_t>(a) << (b & 31)));
    if (o == ">>") return Truncate(static_cast<int64_t>(static_cast<uint32_t>(a) >> (b & 31)));
    if (o == "+") return Truncate(a + b);
    if (o == "-") return Truncate(a - b);
    if (o == "*") return Truncate(a * b);
    // The operators before this point have returned, so only / and % get here.
    if (b == 0) Fail(op, "division by zero");
    return Truncate(o == "/" ? a / b : a % b);
  }

  static constexpr int kMaxDepth = 256;
  TokenCursor& in_;
  bool undefined_is_zero_;
  int depth_ = 0;
};

}  // namespace

int64_t EvaluateExpression(TokenCursor& in, bool undefined_is_zero) {
  return Evaluator(in, undefined_is_zero).Binary(1);
}

uint32_t EvaluateStyle(TokenCursor& in, uint32_t base) {
  uint32_t value = base;
  for (;;) {
    bool clear = false;
    if (in.Peek().Is(TokenKind::kIdentifier, "NOT")) {
      in.Next();
      clear = true;
    }
    // Starting at kAboveOr leaves | unread for this loop. With base 0x50, "NOT 0x10 | 0x3" gives
    // 0x40 and then 0x43.
    uint32_t term = static_cast<uint32_t>(Evaluator(in, false).Binary(kAboveOr));
    value = clear ? (value & ~term) : (value | term);
    if (!in.Peek().IsPunct("|")) return value;
    in.Next();
  }
}

}  // namespace rc
