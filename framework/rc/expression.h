// Integer expressions of resource scripts and of #if lines: C operators and precedence over
// 32-bit values, with the NOT operator of style lists ("A | NOT B" clears B from what came before).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/rc/token.h"

namespace rc {

// A read position in a token list; past the end it yields an end token placed at the last
// token's line.
class TokenCursor {
 public:
  TokenCursor(const std::vector<Token>& tokens, Token end)
      : tokens_(tokens), end_(std::move(end)) {}

  const Token& Peek(size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : end_;
  }
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ < tokens_.size()) ++pos_;
    return t;
  }
  void Unread() {
    if (pos_ > 0) --pos_;
  }
  bool AtEnd() const { return pos_ >= tokens_.size(); }
  // The token consumed last (for locating mistakes found after it).
  const Token& Last() const { return pos_ == 0 ? Peek() : tokens_[pos_ - 1]; }

 private:
  const std::vector<Token>& tokens_;
  Token end_;
  size_t pos_ = 0;
};

// Evaluates one expression (stopping before a comma or anything else that cannot continue it).
// With `undefined_is_zero` an identifier counts as 0, as in #if; otherwise it is an error.
int64_t EvaluateExpression(TokenCursor& in, bool undefined_is_zero = false);

// A style list: terms joined by |, each optionally preceded by NOT; evaluated left to right
// starting from `base` (the statement's default styles).
uint32_t EvaluateStyle(TokenCursor& in, uint32_t base);

}  // namespace rc
