// The preprocessor of resource scripts: #include, #define (object-like macros), #undef,
// #if/#ifdef/#ifndef/#elif/#else/#endif, #pragma and #error. As with the Windows resource
// compiler, included .h and .c files contribute only their directives.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/rc/token.h"

namespace rc {

class Preprocessor {
 public:
  Preprocessor(std::vector<std::string> include_dirs, std::vector<std::string>* dependencies);

  // The tokens of the script's active lines with macros expanded. The last element is an end
  // token on the script's last line.
  std::vector<Token> Run(std::string_view text, const std::string& file_name);

  // Finds a file named in the script: beside `from_dir` first (unless empty), then in the include
  // directories. Returns an empty string when there is none.
  std::string FindFile(const std::string& name, const std::string& from_dir) const;

  // Records a file read besides the script.
  void AddDependency(const std::string& path);

 private:
  struct Macro {
    std::vector<Token> body;
    bool function_like = false;
  };

  void ProcessFile(std::string_view text, const std::string& name, const std::string& dir,
                   bool directives_only, int depth);
  void Directive(const Token& hash_site, std::vector<Token> tokens, bool function_like = false);
  void Include(const Token& site, std::string_view rest, const std::string& dir, int depth);
  void Define(const Token& site, const std::vector<Token>& tokens, bool function_like);
  bool Condition(const Token& site, const std::vector<Token>& tokens);
  void Expand(const std::vector<Token>& in, std::vector<Token>& out,
              std::vector<std::string>& hidden, const Token* site) const;

  struct Conditional {
    bool parent_active;
    bool taking;     // this branch's lines are read
    bool any_taken;  // some branch of this #if was taken
    bool seen_else;
    int line;
  };

  std::vector<std::string> include_dirs_;
  std::vector<std::string>* dependencies_;
  std::map<std::string, Macro> macros_;
  std::set<std::string> once_;  // files with #pragma once, and the built-in header
  std::vector<Conditional> conditionals_;
  std::vector<Token> out_;
};

}  // namespace rc
