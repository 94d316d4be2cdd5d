#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/ProxyAuth.h"

namespace {

using net::AuthScheme;

// A challenge written back as "scheme token [name=value...]", to compare a
// whole parse in one line.
std::string Show(const std::vector<net::AuthChallenge>& challenges) {
  std::string out;
  for (const net::AuthChallenge& c : challenges) {
    if (!out.empty()) out += " | ";
    out += c.scheme;
    if (!c.token.empty()) out += " <" + c.token + ">";
    for (const auto& [name, value] : c.params) out += " " + name + "=[" + value + "]";
  }
  return out;
}

struct ParseCase {
  std::vector<std::string_view> fields;
  const char* parsed;
};

TEST(ProxyAuth, ParsesTheChallengesProxiesWrite) {
  const ParseCase cases[] = {
      // squid with basic_ncsa_auth, and with NTLM and Negotiate helpers.
      {{"Basic realm=\"Squid proxy-caching web server\""},
       "Basic realm=[Squid proxy-caching web server]"},
      {{"Negotiate", "NTLM", "Basic realm=\"corp\""}, "Negotiate | NTLM | Basic realm=[corp]"},
      // The second leg of NTLM: the challenge message as a token68.
      {{"NTLM TlRMTVNTUAACAAAADAAMADAAAAA1goni"}, "NTLM <TlRMTVNTUAACAAAADAAMADAAAAA1goni>"},
      {{"Negotiate oYG3MIG0oAMKAQGhCwYJKoZIgvcSAQICooGf=="},
       "Negotiate <oYG3MIG0oAMKAQGhCwYJKoZIgvcSAQICooGf==>"},
      // Several in one field, parameters with commas, escapes and blanks.
      {{"Basic realm=\"a, b\", charset=\"UTF-8\", NTLM"},
       "Basic realm=[a, b] charset=[UTF-8] | NTLM"},
      {{"Digest realm=\"x\", nonce=\"n\\\"1\", qop=auth, Basic realm=y"},
       "Digest realm=[x] nonce=[n\"1] qop=[auth] | Basic realm=[y]"},
      {{"  NTLM  ,  , Negotiate  "}, "NTLM | Negotiate"},
      {{"BASIC Realm = \"x\""}, "BASIC realm=[x]"},
      // A parameter is no token68, though it ends in "=" once.
      {{"Basic realm=x"}, "Basic realm=[x]"},
      {{"Foo abc="}, "Foo <abc=>"},
      // Rubbish around them is skipped.
      {{"@@@, NTLM"}, "NTLM"},
      {{"Basic realm=\"unended"}, "Basic"},
      {{""}, ""},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(Show(net::ParseChallenges(c.fields)), c.parsed) << c.fields[0];
  }
}

TEST(ProxyAuth, PrefersNegotiateThenNtlmThenBasic) {
  struct Case {
    std::vector<std::string_view> fields;
    std::vector<AuthScheme> excluded;
    AuthScheme chosen;
  };
  const Case cases[] = {
      {{"Basic realm=x", "NTLM", "Negotiate"}, {}, AuthScheme::Negotiate},
      {{"Basic realm=x, NTLM"}, {}, AuthScheme::Ntlm},
      {{"basic realm=x"}, {}, AuthScheme::Basic},
      {{"Negotiate", "Basic realm=x"}, {AuthScheme::Negotiate}, AuthScheme::Basic},
      {{"Negotiate", "NTLM"}, {AuthScheme::Negotiate, AuthScheme::Ntlm}, AuthScheme::None},
      {{"Digest realm=x", "Kerberos"}, {}, AuthScheme::None},
      {{}, {}, AuthScheme::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net::ChooseScheme(net::ParseChallenges(c.fields), c.excluded), c.chosen)
        << (c.fields.empty() ? "" : c.fields[0]);
  }
}

TEST(ProxyAuth, BasicCredentialsAsRfc7617SaysAndInUtf8) {
  // RFC 7617's own examples, section 2 and 2.1.
  EXPECT_EQ(net::BasicAuthorization("Aladdin", "open sesame"),
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(net::BasicAuthorization("test", "123\xC2\xA3"),
            "Proxy-Authorization: Basic dGVzdDoxMjPCow==");
  // A colon in the password stays in it: only the first splits.
  EXPECT_EQ(net::BasicAuthorization("u", "a:b"), "Proxy-Authorization: Basic dTphOmI=");
}

}  // namespace
