/*
 * Registers typed flags and fills the callers' variables from the command line. Registration
 * writes the default to the target at once and keeps the raw pointer, so flags must be registered
 * before Parse and their targets must stay alive until it is done. Parse looks each name up, hands
 * the text to set for conversion by kind, and stores the leftover arguments. Errors go through
 * fail, which prints the message and then the usage listing.
 */
#include "flag/flagset.h"

#include <utility>

namespace orven::flag {

FlagSet::FlagSet(std::string program, std::FILE* out) : program_(std::move(program)), out_(out) {}

void FlagSet::String(std::string* target, const std::string& name, const std::string& def,
                     const std::string& usage) {
  *target = def;
  // Registering a name again replaces its earlier entry, so only the newer target is written by
  // Parse.
  flags_[name] = Flag{Kind::kString, usage, Quote(def), def.empty(), target};
}

void FlagSet::Int(int64_t* target, const std::string& name, int64_t def, const std::string& usage) {
  *target = def;
  flags_[name] = Flag{Kind::kInt, usage, std::to_string(def), def == 0, target};
}

void FlagSet::Bool(bool* target, const std::string& name, bool def, const std::string& usage) {
  *target = def;
  flags_[name] = Flag{Kind::kBool, usage, def ? "true" : "false", !def, target};
}

// Converts into a local first, so a number or boolean that fails to parse leaves the target as it
// was.
Error FlagSet::set(Flag& f, const std::string& value) const {
  switch (f.kind) {
    case Kind::kString:
      *static_cast<std::string*>(f.target) = value;
      return Error();
    case Kind::kInt: {
      int64_t v = 0;
      IntError e = ParseInt64(value, &v);
      if (e == IntError::kSyntax) return Error("parse error");
      if (e == IntError::kRange) return Error("value out of range");
      *static_cast<int64_t*>(f.target) = v;
      return Error();
    }
    case Kind::kBool: {
      bool v = false;
      if (!ParseBool(value, &v)) return Error("parse error");
      *static_cast<bool*>(f.target) = v;
      return Error();
    }
  }
  return Error();
}

FlagSet::Outcome FlagSet::fail(const std::string& message) {
  std::fprintf(out_, "%s\n", message.c_str());
  PrintUsage();
  return Outcome::kError;
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // A lone "-" counts as an ordinary argument and ends the flags, as does an empty string.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the flags and is dropped
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    ++i;

    bool hasValue = false;
    std::string value;
    // Splits at the first '=' only: "name=a=b" gives the value "a=b", and "name=" gives an empty
    // value that still counts as present.
    size_t eq = name.find('=', 1);
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }

    auto it = flags_.find(name);
    // Help is handled only after the lookup fails, so a program can register its own "help" or
    // "h".
    if (it == flags_.end()) {
      if (name == "help" || name == "h") {
        PrintUsage();
        return Outcome::kHelp;
      }
      return fail("flag provided but not defined: -" + name);
    }
    Flag& f = it->second;
    // A bool flag never takes the next argument: in "-v false", the flag becomes true and "false"
    // ends the parsing.
    if (f.kind == Kind::kBool) {
      if (!hasValue) value = "true";
      if (Error err = set(f, value)) {
        return fail("invalid boolean value " + Quote(value) + " for -" + name + ": " + err.Text());
      }
      continue;
    }
    // The next argument is taken whatever it looks like, so "-n -5" passes -5 as the value.
    if (!hasValue && i < args.size()) {
      value = args[i++];
      hasValue = true;
    }
    if (!hasValue) return fail("flag needs an argument: -" + name);
    if (Error err = set(f, value)) {
      return fail("invalid value " + Quote(value) + " for flag -" + name + ": " + err.Text());
    }
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kOk;
}

std::string FlagSet::Usage() const {
  std::string text = "Usage of " + program_ + ":\n";
  for (const auto& [name, f] : flags_) {
    // With the two spaces and the dash, a one-letter name makes 4 characters, the limit tested
    // below; a type word always pushes the entry past it.
    std::string entry = "  -" + name;
    if (f.kind == Kind::kString) entry += " string";
    if (f.kind == Kind::kInt) entry += " int";
    // A one-letter bool flag fits before the tab stop; everything else gets its own line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char c : f.usage) {
      if (c == '\n') {
        entry += "\n    \t";
      } else {
        entry += c;
      }
    }
    if (!f.defIsZero) entry += " (default " + f.defText + ")";
    text += entry + "\n";
  }
  return text;
}

void FlagSet::PrintUsage() const {
  std::string text = Usage();
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace orven::flag
