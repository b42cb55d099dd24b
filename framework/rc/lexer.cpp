// Logical lines and tokens of a resource script.
#include "framework/rc/lexer.h"

#include <cctype>
#include <cstdint>

#include "framework/rc/compiler.h"

namespace rc {

namespace {

// Turns script text into tokens in two steps. SplitLines first joins backslash-newline splices and
// then blanks out comments, keeping for each logical line the number of its first physical line;
// Tokenize then cuts one such line into strings, identifiers, numbers and punctuation. Both use
// SkipString to find where a literal ends, so they agree on which characters belong to a string.
// Number tokens stay text until ParseNumber converts them.
bool IsIdentStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Skips a string literal starting at the quote text[i]; returns the index after it, or npos when
// the line ends first. Quotes inside are "" or \".
size_t SkipString(std::string_view text, size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return std::string_view::npos;
}

// Gives -1 for a character that is no hexadecimal digit. ParseNumber uses it for decimal numbers
// too and stops at a digit that is not below its base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<SourceLine> SplitLines(std::string_view text,
                                   const std::shared_ptr<const std::string>& file) {
  // A UTF-8 byte order mark would otherwise stay in the first line as stray characters.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  // Physical lines joined at backslash-newline.
  std::vector<SourceLine> lines;
  int physical = 1;
  SourceLine current{"", 1};
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\\') {
      size_t j = i + 1;
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') {
        i = j;
        ++physical;
        continue;
      }
    }
    if (c == '\n') {
      lines.push_back(std::move(current));
      ++physical;
      current = SourceLine{"", physical};
      continue;
    }
    current.text += c;
  }
  // Keeps a last line that has no newline; after a final newline there is nothing left to add.
  if (!current.text.empty()) lines.push_back(std::move(current));

  // Comments become blanks; a block comment may run over several lines.
  bool in_comment = false;
  int comment_line = 0;
  for (auto& l : lines) {
    std::string out;
    std::string_view s = l.text;
    size_t i = 0;
    while (i < s.size()) {
      if (in_comment) {
        size_t end = s.find("*/", i);
        if (end == std::string_view::npos) {
          i = s.size();
        } else {
          i = end + 2;
          in_comment = false;
          out += ' ';
        }
      } else if (s[i] == '"') {
        // Literals are copied whole, so "a//b" keeps its slashes. An unclosed one is copied to the
        // end of the line and left for Tokenize to reject.
        size_t end = SkipString(s, i);
        if (end == std::string_view::npos) end = s.size();
        out.append(s.substr(i, end - i));
        i = end;
      } else if (s.substr(i, 2) == "//") {
        i = s.size();
      } else if (s.substr(i, 2) == "/*") {
        in_comment = true;
        comment_line = l.line;
        i += 2;
      } else {
        out += s[i++];
      }
    }
    l.text = std::move(out);
  }
  if (in_comment) throw CompileError(*file, comment_line, "comment is not closed");
  return lines;
}

std::vector<Token> Tokenize(std::string_view s, const std::shared_ptr<const std::string>& file,
                            int line) {
  static const char* const kTwoChar[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
  std::vector<Token> tokens;
  size_t i = 0;
  auto add = [&](TokenKind kind, std::string text) {
    tokens.push_back(Token{kind, std::move(text), file, line});
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '"' || (c == 'L' && i + 1 < s.size() && s[i + 1] == '"')) {
      // The L prefix leaves no trace in the token. It has to be recognised before the identifier
      // branch, which would otherwise take it as a name.
      if (c == 'L') ++i;
      size_t end = SkipString(s, i);
      if (end == std::string_view::npos) throw CompileError(*file, line, "string is not closed");
      std::string value;
      // The content runs from i + 1 up to end - 1, the index of the closing quote; the escapes
      // below keep their look-ahead inside that bound.
      for (size_t k = i + 1; k < end - 1; ++k) {
        char ch = s[k];
        if (ch == '"') {  // the second quote of a doubled pair
          value += '"';
          ++k;
        } else if (ch == '\\' && k + 1 < end - 1) {
          char e = s[++k];
          switch (e) {
            case 'n':
              value += '\n';
              break;
            case 'r':
              value += '\r';
              break;
            case 't':
              value += '\t';
              break;
            case 'a':
              value += '\a';
              break;
            case 'b':
              value += '\b';
              break;
            case 'f':
              value += '\f';
              break;
            case 'v':
              value += '\v';
              break;
            case '\\':
              value += '\\';
              break;
            case '"':
              value += '"';
              break;
            case '\'':
              value += '\'';
              break;
            case 'x':
            case 'X': {
              // Takes at most two digits: \x41B is 4 * 16 + 1 = 65, an A, followed by a plain B.
              int v = 0, n = 0;
              while (n < 2 && k + 1 < end - 1 && HexDigit(s[k + 1]) >= 0) {
                v = v * 16 + HexDigit(s[++k]);
                ++n;
              }
              if (n == 0) throw CompileError(*file, line, "\\x needs hexadecimal digits");
              value += static_cast<char>(v);
              break;
            }
            default:
              if (e >= '0' && e <= '7') {
                int v = e - '0', n = 1;
                while (n < 3 && k + 1 < end - 1 && s[k + 1] >= '0' && s[k + 1] <= '7') {
                  v = v * 8 + (s[++k] - '0');
                  ++n;
                }
                // Three octal digits can exceed one byte: \101 is 65, but \400 would be 256.
                if (v > 255) throw CompileError(*file, line, "octal escape out of range");
                value += static_cast<char>(v);
              } else {
                // An unknown escape stands for itself, backslash included.
                value += '\\';
                value += e;
              }
          }
        } else {
          value += ch;
        }
      }
      add(TokenKind::kString, std::move(value));
      i = end;
    } else if (IsIdentStart(c)) {
      size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      add(TokenKind::kIdentifier, std::string(s.substr(i, j - i)));
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Letters are taken along with the digits so that 0x1F and 10L stay one token. 12abc becomes
      // a number token as well, which ParseNumber refuses.
      size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      add(TokenKind::kNumber, std::string(s.substr(i, j - i)));
      i = j;
    } else {
      // Longer operators go first, or << would come out as two < tokens. On the last character of
      // the line this holds a single character and matches no pair.
      std::string two(s.substr(i, 2));
      bool matched = false;
      for (const char* p : kTwoChar) {
        if (two == p) {
          add(TokenKind::kPunct, two);
          i += 2;
          matched = true;
          break;
        }
      }
      if (matched) continue;
      static const std::string_view kSingle = ",|&^~!+-*/%(){}<>=?:;";
      if (kSingle.find(c) == std::string_view::npos) {
        std::string shown = std::isprint(static_cast<unsigned char>(c))
                                ? std::string("'") + c + "'"
                                : "code " + std::to_string(static_cast<unsigned char>(c));
        throw CompileError(*file, line, "unexpected character " + shown);
      }
      add(TokenKind::kPunct, std::string(1, c));
      ++i;
    }
  }
  return tokens;
}

unsigned long ParseNumber(const Token& token) {
  const std::string& t = token.text;
  size_t i = 0;
  // A leading zero does not select octal: 010 is ten.
  int base = 10;
  if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < t.size(); ++i) {
    int d = HexDigit(t[i]);
    if (d < 0 || d >= base) break;
    value = value * base + d;
    // Testing after each digit keeps the 64-bit value from wrapping, however long the number is.
    if (value > 0xFFFFFFFFull)
      throw CompileError(*token.file, token.line, "number " + t + " is too large");
    ++digits;
  }
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c != 'L' && c != 'l' && c != 'U' && c != 'u') break;
  }
  // Refuses a bare 0x, which has no digits, and leftovers such as the abc of 12abc.
  if (digits == 0 || i != t.size())
    throw CompileError(*token.file, token.line, "'" + t + "' is not a number");
  return static_cast<unsigned long>(value);
}

}  // namespace rc
