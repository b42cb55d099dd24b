// Splits a resource script's source into logical lines (line splices joined, comments removed)
// and lines into tokens, with the Windows resource compiler's string rules ("" for a quote and the
// C escapes).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rc/token.h"

namespace rc {

struct SourceLine {
  std::string text;  // comments replaced by blanks, splices joined
  int line = 0;      // number of the line's first physical line
};

// Throws CompileError for a comment that is never closed.
std::vector<SourceLine> SplitLines(std::string_view text,
                                   const std::shared_ptr<const std::string>& file);

// Tokenises `text`, one logical line. Throws CompileError for a string
// that does not end on its line or a character that no token starts with.
std::vector<Token> Tokenize(std::string_view text, const std::shared_ptr<const std::string>& file,
                            int line);

// The value of a number token (decimal, or hexadecimal with 0x; L and U suffixes allowed).
// Throws CompileError when the text is no number or does not fit 32 bits.
unsigned long ParseNumber(const Token& token);

}  // namespace rc
