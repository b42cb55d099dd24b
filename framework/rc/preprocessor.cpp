// Preprocessing of resource scripts.
#include "framework/rc/preprocessor.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/rc/compiler.h"
#include "framework/rc/expression.h"
#include "framework/rc/lexer.h"

namespace rc {

// Expands a resource script and the headers it includes into one flat token list. Run starts
// ProcessFile on the script; each logical line there is either a directive, handled in place or by
// Include or Directive, or script text, which is tokenised and passed through Expand into out_.
// Include calls ProcessFile again for the file it finds, so nested files share macros_, once_,
// conditionals_ and out_, and a definition made in a header applies to the lines that follow the
// #include.
extern const char kStyleDefinitions[];  // the text of styles.h, built in

namespace {

namespace fs = std::filesystem;

// The script itself has depth 0 and an #include at depth 32 is refused, which ends the recursion
// of a file that keeps including itself.
constexpr int kMaxIncludeDepth = 32;
// Bounds a chain of different macros, each naming the next; a macro that leads back to itself is
// stopped earlier by the hidden list in Expand.
constexpr size_t kMaxExpansionDepth = 200;

// Further symbols that scripts take from the platform's headers.
constexpr char kMoreDefinitions[] = R"(
#define VS_VERSION_INFO 1
#define VS_FILE_INFO 16
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_GERMAN 0x07
#define LANG_FRENCH 0x0c
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define VOS_DOS 0x00010000L
#define VOS_OS216 0x00020000L
#define VOS_OS232 0x00030000L
#define VOS__BASE 0x00000000L
#define VOS__WINDOWS16 0x00000001L
#define VOS__PM16 0x00000002L
#define VOS__PM32 0x00000003L
#define VOS_DOS_WINDOWS16 0x00010001L
#define VOS_DOS_WINDOWS32 0x00010004L
#define VFT_DRV 0x00000003L
#define VFT_FONT 0x00000004L
#define VFT_VXD 0x00000005L
#define VFT_STATIC_LIB 0x00000007L
)";

// Header names that stand for the platform's resource definitions when no such file is found.
bool IsPlatformHeader(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kNames[] = {"windows.h", "winres.h",  "winresrc.h",
                                       "afxres.h",  "winuser.h", "winver.h"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// Headers and C files may hold declarations that are no script statements, so ProcessFile obeys
// their directives and drops their other lines. The extension is compared without regard to case.
bool HasDirectivesOnly(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".h" || ext == ".c";
}

// "define NAME(" with no blank before the parenthesis starts a function-like macro.
bool IsFunctionLikeDefine(std::string_view rest) {
  size_t i = rest.find_first_not_of(" \t");
  if (i == std::string_view::npos || rest.substr(i, 6) != "define") return false;
  i = rest.find_first_not_of(" \t", i + 6);
  if (i == std::string_view::npos) return false;
  while (i < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '_'))
    ++i;
  // "define MAX(a)" gives true and "define SIZE (4)" false. This has to be decided on the raw
  // text, because the tokens no longer show whether a blank stood before the parenthesis.
  return i < rest.size() && rest[i] == '(';
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The name of a directive, from the text after its '#'.
std::string_view DirectiveName(std::string_view rest) {
  rest = Trim(rest);
  size_t e = 0;
  while (e < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[e])) || rest[e] == '_'))
    ++e;
  return rest.substr(0, e);
}

std::string_view RestAfterName(std::string_view rest) {
  rest = Trim(rest);
  // The length of the name counts from the first character that is not blank, hence the trim
  // before it.
  return rest.substr(DirectiveName(rest).size());
}

[[noreturn]] void Fail(const Token& at, const std::string& message) {
  throw CompileError(*at.file, at.line, message);
}

// Binary mode leaves the line ends to SplitLines. An empty file counts as read; false means that
// it did not open or that reading broke off.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

}  // namespace

Preprocessor::Preprocessor(std::vector<std::string> include_dirs,
                           std::vector<std::string>* dependencies)
    : include_dirs_(std::move(include_dirs)), dependencies_(dependencies) {
  // This token has no file of its own. Expand gives the tokens of a macro body the place where the
  // macro is used, so the null pointer does not reach the output.
  macros_["RC_INVOKED"].body = {Token{TokenKind::kNumber, "1", nullptr, 0}};
}

std::vector<Token> Preprocessor::Run(std::string_view text, const std::string& file_name) {
  std::string dir = fs::path(file_name).parent_path().string();
  ProcessFile(text, file_name, dir, false, 0);
  // Places the end token on the last line of text: "a\nb\n" has two newlines, which makes 3, less
  // one for the final newline gives 2. Empty text gives 1.
  int last_line = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() == '\n') --last_line;
  out_.push_back(Token{TokenKind::kEnd, "", std::make_shared<const std::string>(file_name),
                       std::max(last_line, 1)});
  return std::move(out_);
}

std::string Preprocessor::FindFile(const std::string& name, const std::string& from_dir) const {
  std::string native = name;
  // Script paths may use backslashes, which are ordinary name characters on POSIX systems.
  std::replace(native.begin(), native.end(), '\\', '/');
  std::error_code ec;
  if (fs::path(native).is_absolute()) return fs::is_regular_file(native, ec) ? native : "";
  if (!from_dir.empty() || include_dirs_.empty()) {
    fs::path p = from_dir.empty() ? fs::path(native) : fs::path(from_dir) / native;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  for (const auto& d : include_dirs_) {
    fs::path p = fs::path(d) / native;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return "";
}

void Preprocessor::AddDependency(const std::string& path) {
  if (!dependencies_) return;
  std::error_code ec;
  // The absolute, normalised form lets a file reached as "x/../b.h" and as "b.h" appear once in
  // the list.
  std::string full = fs::absolute(path, ec).lexically_normal().string();
  if (ec) full = path;
  if (std::find(dependencies_->begin(), dependencies_->end(), full) == dependencies_->end())
    dependencies_->push_back(full);
}

void Preprocessor::ProcessFile(std::string_view text, const std::string& name,
                               const std::string& dir, bool directives_only, int depth) {
  auto file = std::make_shared<const std::string>(name);
  // Nested files share conditionals_, so its size on entry marks off the blocks opened by this
  // file; those still above the mark at the end were never closed.
  size_t base = conditionals_.size();
  for (const SourceLine& l : SplitLines(text, file)) {
    size_t first = l.text.find_first_not_of(" \t\f\v");
    if (first == std::string::npos) continue;
    bool active = conditionals_.empty() || conditionals_.back().taking;
    if (l.text[first] == '#') {
      Token site{TokenKind::kPunct, "#", file, l.line};
      std::string_view rest = std::string_view(l.text).substr(first + 1);
      // Lines of inactive branches need not tokenise; only their directive names matter.
      if (!active) {
        size_t b = rest.find_first_not_of(" \t");
        if (b == std::string_view::npos) continue;
        size_t e = b;
        while (e < rest.size() && std::isalpha(static_cast<unsigned char>(rest[e]))) ++e;
        std::string_view d = rest.substr(b, e - b);
        if (d != "if" && d != "ifdef" && d != "ifndef" && d != "elif" && d != "else" &&
            d != "endif")
          continue;
        std::vector<Token> tokens;
        // The name alone is enough here: Directive does not look at the arguments of an #if inside
        // inactive text, so whatever stands there cannot cause an error.
        tokens.push_back(Token{TokenKind::kIdentifier, std::string(d), file, l.line});
        if (d == "if" || d == "ifdef" || d == "ifndef") {
          Directive(site, std::move(tokens));  // only nesting matters here
        } else {
          // #elif needs its condition only when its branch can still be taken.
          const Conditional& c = conditionals_.back();
          if (d == "elif" && c.parent_active && !c.any_taken) tokens = Tokenize(rest, file, l.line);
          Directive(site, std::move(tokens));
        }
        continue;
      }
      // #include, #pragma and #error take their text as written: a file name in angle
      // brackets, or free words, need not be tokens of a script.
      std::string_view word = DirectiveName(rest);
      if (word == "include") {
        Include(site, RestAfterName(rest), dir, depth);
      } else if (word == "pragma") {
        // The stored name is the path that Include looks up before reading, so a later #include
        // that resolves to the same path is skipped.
        if (Trim(RestAfterName(rest)) == "once") once_.insert(*file);
      } else if (word == "error") {
        Fail(site, "#error " + std::string(Trim(RestAfterName(rest))));
      } else {
        Directive(site, Tokenize(rest, file, l.line), IsFunctionLikeDefine(rest));
      }
      continue;
    }
    if (!active || directives_only) continue;
    std::vector<Token> tokens = Tokenize(l.text, file, l.line);
    std::vector<std::string> hidden;
    Expand(tokens, out_, hidden, nullptr);
  }
  if (conditionals_.size() > base) {
    throw CompileError(name, conditionals_.back().line, "#if without #endif");
  }
}

void Preprocessor::Directive(const Token& site, std::vector<Token> tokens, bool function_like) {
  if (tokens.empty()) return;  // a lone # is allowed
  const Token& name = tokens[0];
  if (name.kind != TokenKind::kIdentifier) Fail(name, "unknown preprocessor directive");
  const std::string& d = name.text;
  std::vector<Token> args(tokens.begin() + 1, tokens.end());
  bool active = conditionals_.empty() || conditionals_.back().taking;

  if (d == "if" || d == "ifdef" || d == "ifndef") {
    bool taking = false;
    if (active) {
      if (d == "if") {
        taking = Condition(site, args);
      } else {
        if (args.size() != 1 || args[0].kind != TokenKind::kIdentifier)
          Fail(site, "#" + d + " needs one name");
        taking = macros_.count(args[0].text) != 0;
        if (d == "ifndef") taking = !taking;
      }
    }
    // A block inside inactive text is pushed as well, so that its #endif finds its own entry;
    // parent_active is false there, which keeps its #elif and #else branches off.
    conditionals_.push_back(Conditional{active, taking, taking, false, site.line});
    return;
  }
  if (d == "elif" || d == "else" || d == "endif") {
    if (conditionals_.empty()) Fail(site, "#" + d + " without #if");
    Conditional& c = conditionals_.back();
    if (d == "endif") {
      conditionals_.pop_back();
      return;
    }
    if (c.seen_else) Fail(site, "#" + d + " after #else");
    if (d == "else") {
      c.seen_else = true;
      c.taking = c.parent_active && !c.any_taken;
    } else {
      // Condition is called only while the branch can still be taken. For #if 0, #elif 1, #else,
      // the #elif sets any_taken and the #else stays off.
      c.taking = c.parent_active && !c.any_taken && Condition(site, args);
    }
    c.any_taken = c.any_taken || c.taking;
    return;
  }
  // Conditionals are tracked above even in inactive text; from here on a directive changes macros
  // or is an error, so it must be active.
  if (!active) return;

  if (d == "define") {
    Define(site, args, function_like);
  } else if (d == "undef") {
    if (args.size() != 1 || args[0].kind != TokenKind::kIdentifier)
      Fail(site, "#undef needs one name");
    macros_.erase(args[0].text);
  } else {
    Fail(name, "unknown preprocessor directive '#" + d + "'");
  }
}

void Preprocessor::Include(const Token& site, std::string_view rest, const std::string& dir,
                           int depth) {
  rest = Trim(rest);
  std::string name;
  bool quoted = false;
  size_t close = std::string_view::npos;
  if (!rest.empty() && rest[0] == '"') {
    close = rest.find('"', 1);
    quoted = true;
  } else if (!rest.empty() && rest[0] == '<') {
    close = rest.find('>', 1);
  }
  // A position of 1 means an empty name. Other text after the closing mark is refused, while a
  // comment there does no harm, since SplitLines has already blanked it.
  if (close == std::string_view::npos || close == 1 || !Trim(rest.substr(close + 1)).empty())
    Fail(site, "#include needs a file name in quotes or angle brackets");
  name = std::string(rest.substr(1, close - 1));
  if (depth >= kMaxIncludeDepth)
    Fail(site, "#include nested too deeply (is a file including itself?)");
  std::string path = FindFile(name, quoted ? dir : std::string());
  if (path.empty()) {
    if (!IsPlatformHeader(name)) Fail(site, "cannot open include file '" + name + "'");
    // The platform names share one key: a script that includes windows.h and then afxres.h reads
    // the built-in definitions once. They are no files, so no dependency is recorded.
    if (once_.insert("<platform>").second) {
      ProcessFile(kStyleDefinitions, "<" + name + ">", "", true, depth + 1);
      ProcessFile(kMoreDefinitions, "<" + name + ">", "", true, depth + 1);
    }
    return;
  }
  if (once_.count(path)) return;
  std::string text;
  if (!ReadFile(path, text)) Fail(site, "cannot read include file '" + path + "'");
  AddDependency(path);
  ProcessFile(text, path, fs::path(path).parent_path().string(), HasDirectivesOnly(path),
              depth + 1);
}

void Preprocessor::Define(const Token& site, const std::vector<Token>& args, bool function_like) {
  if (args.empty() || args[0].kind != TokenKind::kIdentifier) Fail(site, "#define needs a name");
  Macro m;
  // A function-like macro is stored too, so that #ifdef sees its name; Expand fails when one is
  // used with a parenthesis. A later #define of a name replaces the earlier one without a message.
  m.function_like = function_like;
  m.body.assign(args.begin() + 1, args.end());
  macros_[args[0].text] = std::move(m);
}

bool Preprocessor::Condition(const Token& site, const std::vector<Token>& args) {
  if (args.empty()) Fail(site, "#if needs a condition");
  std::vector<Token> replaced;
  for (size_t i = 0; i < args.size(); ++i) {
    // Resolved before expansion, which would replace a defined name by its body. With FOO defined
    // and BAR as 3, "defined(FOO) && BAR > 2" becomes "1 && 3 > 2", which is 1.
    if (args[i].Is(TokenKind::kIdentifier, "defined")) {
      size_t j = i + 1;
      bool paren = j < args.size() && args[j].IsPunct("(");
      if (paren) ++j;
      if (j >= args.size() || args[j].kind != TokenKind::kIdentifier)
        Fail(site, "defined needs a name");
      bool is = macros_.count(args[j].text) != 0;
      if (paren) {
        if (j + 1 >= args.size() || !args[j + 1].IsPunct(")")) Fail(site, "expected ')'");
        ++j;
      }
      replaced.push_back(Token{TokenKind::kNumber, is ? "1" : "0", args[i].file, args[i].line});
      i = j;
    } else {
      replaced.push_back(args[i]);
    }
  }
  std::vector<Token> expanded;
  std::vector<std::string> hidden;
  Expand(replaced, expanded, hidden, nullptr);
  TokenCursor in(expanded, Token{TokenKind::kEnd, "", site.file, site.line});
  // Names that remain after expansion count as 0, so #if with an undefined name is false.
  int64_t v = EvaluateExpression(in, true);
  // Catches conditions such as "1 2", where the expression ends before the line does.
  if (!in.AtEnd()) Fail(site, "unexpected '" + in.Peek().text + "' in #if");
  return v != 0;
}

// `hidden` lists the macros being expanded, innermost last, and `site` is the outermost use, null
// for tokens taken directly from the source. Tokens from a macro body are copied with the file and
// line of `site`, so later errors point at the use and not at the #define.
void Preprocessor::Expand(const std::vector<Token>& in, std::vector<Token>& out,
                          std::vector<std::string>& hidden, const Token* site) const {
  for (size_t i = 0; i < in.size(); ++i) {
    const Token& t = in[i];
    auto it = t.kind == TokenKind::kIdentifier ? macros_.find(t.text) : macros_.end();
    // With A defined as B and B as A, A leads to B and back to A, which is hidden by then and goes
    // out as a plain identifier instead of recursing without end.
    if (it != macros_.end() && std::find(hidden.begin(), hidden.end(), t.text) == hidden.end()) {
      if (it->second.function_like) {
        // Without a parenthesis after it, the name of a function-like macro passes through as an
        // ordinary identifier.
        if (i + 1 < in.size() && in[i + 1].IsPunct("("))
          Fail(site ? *site : t, "function-like macro '" + t.text + "' is not supported");
      } else {
        if (hidden.size() >= kMaxExpansionDepth)
          Fail(site ? *site : t, "macro '" + t.text + "' expands too deeply");
        hidden.push_back(t.text);
        Expand(it->second.body, out, hidden, site ? site : &t);
        // Removing the name again lets the same macro expand once more later in the line; only
        // nested uses are barred.
        hidden.pop_back();
        continue;
      }
    }
    Token copy = t;
    if (site) {
      copy.file = site->file;
      copy.line = site->line;
    }
    out.push_back(std::move(copy));
  }
}

}  // namespace rc
