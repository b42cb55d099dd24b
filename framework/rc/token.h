// The tokens a resource script is read as, after preprocessing: each keeps the file and line it
// came from so that every mistake can be reported where it stands.
#pragma once

#include <memory>
#include <string>

namespace rc {

enum class TokenKind { kIdentifier, kNumber, kString, kPunct, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;  // identifier, number as written, punctuator, or a string's decoded bytes
  std::shared_ptr<const std::string> file;
  int line = 0;

  bool Is(TokenKind k, const char* t) const { return kind == k && text == t; }
  bool IsPunct(const char* t) const { return Is(TokenKind::kPunct, t); }

  // How an error message names the token.
  std::string Describe() const {
    switch (kind) {
      case TokenKind::kEnd:
        return "end of file";
      case TokenKind::kString:
        return "a string";
      default:
        return "'" + text + "'";
    }
  }
};

}  // namespace rc
