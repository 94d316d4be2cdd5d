#include "net/ProxyAuth.h"

#include <algorithm>

#include "rtl/Base64.h"

namespace net {

namespace {

// ASCII alone, whatever the C library's locale says.
bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsTchar(char c) {
  return IsAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken68Char(char c) {
  return IsAlnum(c) || std::string_view("-._~+/").find(c) != std::string_view::npos;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A cursor over one field's value.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  std::size_t Pos() const { return pos_; }
  void Seek(std::size_t pos) { pos_ = pos; }
  void SkipBlanks() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Blanks and commas: the empty list elements HTTP allows.
  void SkipSeparators() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == ',')) ++pos_;
  }
  std::string_view Take(bool (*accept)(char)) {
    const std::size_t start = pos_;
    while (!AtEnd() && accept(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // A quoted string after its opening quote, unescaped; nothing when unended.
  std::optional<std::string> QuotedRest() {
    std::string value;
    while (!AtEnd()) {
      char c = text_[pos_++];
      if (c == '"') return value;
      if (c == '\\' && !AtEnd()) c = text_[pos_++];
      value += c;
    }
    return std::nullopt;
  }
  // Whether what follows, after blanks, is the end or a comma.
  bool AtElementEnd() {
    SkipBlanks();
    return AtEnd() || Peek() == ',';
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A token68 right after the scheme ("NTLM TlRMTVNTUAAC..."), when what
// follows is one and not a parameter.
bool ReadToken68(Reader& in, AuthChallenge& challenge) {
  const std::size_t start = in.Pos();
  std::string token(in.Take(IsToken68Char));
  if (!token.empty()) {
    while (in.Peek() == '=') {
      token += '=';
      in.Seek(in.Pos() + 1);
    }
    if (in.AtElementEnd()) {
      challenge.token = token;
      return true;
    }
  }
  in.Seek(start);
  return false;
}

// One name=value parameter; false (and the cursor back) when what follows
// is no parameter, which starts the next challenge.
bool ReadParam(Reader& in, AuthChallenge& challenge) {
  const std::size_t start = in.Pos();
  const std::string_view name = in.Take(IsTchar);
  in.SkipBlanks();
  if (name.empty() || in.Peek() != '=') {
    in.Seek(start);
    return false;
  }
  in.Seek(in.Pos() + 1);
  in.SkipBlanks();
  std::optional<std::string> value;
  if (in.Peek() == '"') {
    in.Seek(in.Pos() + 1);
    value = in.QuotedRest();
  } else {
    value = std::string(in.Take(IsTchar));
  }
  if (!value) return false;
  challenge.params.emplace_back(Lower(name), *value);
  return true;
}

void ParseField(std::string_view field, std::vector<AuthChallenge>& challenges) {
  Reader in(field);
  for (;;) {
    in.SkipSeparators();
    if (in.AtEnd()) return;
    AuthChallenge challenge;
    challenge.scheme = std::string(in.Take(IsTchar));
    if (challenge.scheme.empty() ||
        !(in.AtEnd() || in.Peek() == ' ' || in.Peek() == '\t' || in.Peek() == ',')) {
      // No scheme here: skip to the next element.
      while (!in.AtEnd() && in.Peek() != ',') in.Seek(in.Pos() + 1);
      continue;
    }
    in.SkipBlanks();
    if (!in.AtElementEnd() && !ReadToken68(in, challenge)) {
      // Parameters, separated by commas, up to an element that is none: the
      // next challenge's scheme.
      while (ReadParam(in, challenge) && in.AtElementEnd()) {
        const std::size_t comma = in.Pos();
        in.SkipSeparators();
        Reader probe = in;
        AuthChallenge scratch;
        if (!ReadParam(probe, scratch)) {
          in.Seek(comma);
          break;
        }
      }
    }
    challenges.push_back(std::move(challenge));
  }
}

}  // namespace

std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string_view>& fieldValues) {
  std::vector<AuthChallenge> challenges;
  for (const std::string_view field : fieldValues) ParseField(field, challenges);
  return challenges;
}

AuthScheme SchemeOf(const AuthChallenge& challenge) {
  const std::string name = Lower(challenge.scheme);
  if (name == "negotiate") return AuthScheme::Negotiate;
  if (name == "ntlm") return AuthScheme::Ntlm;
  if (name == "basic") return AuthScheme::Basic;
  return AuthScheme::None;
}

AuthScheme ChooseScheme(const std::vector<AuthChallenge>& challenges,
                        const std::vector<AuthScheme>& excluded) {
  AuthScheme best = AuthScheme::None;
  for (const AuthChallenge& challenge : challenges) {
    const AuthScheme scheme = SchemeOf(challenge);
    if (std::find(excluded.begin(), excluded.end(), scheme) != excluded.end()) continue;
    best = std::max(best, scheme);
  }
  return best;
}

const AuthChallenge* FindChallenge(const std::vector<AuthChallenge>& challenges,
                                   AuthScheme scheme) {
  for (const AuthChallenge& challenge : challenges)
    if (SchemeOf(challenge) == scheme) return &challenge;
  return nullptr;
}

std::string_view SchemeName(AuthScheme scheme) {
  switch (scheme) {
    case AuthScheme::Negotiate:
      return "Negotiate";
    case AuthScheme::Ntlm:
      return "NTLM";
    case AuthScheme::Basic:
      return "Basic";
    case AuthScheme::None:
      break;
  }
  return {};
}

std::string BasicAuthorization(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return "Proxy-Authorization: Basic " + rtl::Base64Encode(pair);
}

std::string TokenAuthorization(AuthScheme scheme, std::string_view token) {
  return "Proxy-Authorization: " + std::string(SchemeName(scheme)) + " " + rtl::Base64Encode(token);
}

}  // namespace net
