#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors/error.h"

namespace orven::flag {

// Command-line flags read the way Go's standard flag package reads them:
// "-name", "--name", "-name=value", "-name value", bool flags without a value,
// parsing stopping at the first non-flag argument or after "--".
class FlagSet {
 public:
  enum class Outcome { kOk, kHelp, kError };

  // `program` names the program in the usage listing; messages go to `out`.
  FlagSet(std::string program, std::FILE* out);

  void String(std::string* target, const std::string& name, const std::string& def,
              const std::string& usage);
  void Int(int64_t* target, const std::string& name, int64_t def, const std::string& usage);
  void Bool(bool* target, const std::string& name, bool def, const std::string& usage);

  // Parses the arguments after the program path. On kError the message and the
  // usage listing have been written; on kHelp the usage listing has.
  Outcome Parse(const std::vector<std::string>& args);

  // Arguments left after parsing stopped.
  const std::vector<std::string>& Args() const { return rest_; }

  void PrintUsage() const;
  // The usage listing as text: "Usage of <program>:" and one entry per flag in name order.
  std::string Usage() const;

 private:
  enum class Kind { kString, kInt, kBool };
  struct Flag {
    Kind kind;
    std::string usage;
    std::string defText;  // default value as printed
    bool defIsZero;
    void* target;
  };

  Error set(Flag& f, const std::string& value) const;
  Outcome fail(const std::string& message);

  std::string program_;
  std::FILE* out_;
  std::map<std::string, Flag> flags_;  // ordered by name, as the listing wants
  std::vector<std::string> rest_;
};

enum class IntError { kNone, kSyntax, kRange };

// Integer syntax: optional sign, then 0x/0X hex, 0o/0O or a leading 0 octal,
// 0b/0B binary, decimal otherwise.
IntError ParseInt64(const std::string& s, int64_t* out);

// Boolean words: 1 t T TRUE true True / 0 f F FALSE false False.
bool ParseBool(const std::string& s, bool* out);

// Double-quoted with backslash escapes, like Go's %q.
std::string Quote(const std::string& s);

}  // namespace orven::flag
