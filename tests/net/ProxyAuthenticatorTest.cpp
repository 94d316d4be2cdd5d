// The answers to a 407, over a fake SSPI package and a fake proxy that
// judges each Proxy-Authorization line as a real one would: Basic by the
// user and password it decodes, NTLM and Negotiate by a challenge and the
// response to it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/ProxyAuthenticator.h"
#include "net/SspiApi.h"
#include "rtl/Base64.h"
#include "rtl/Unicode.h"

namespace {

using net::SecStatus;

std::string Narrow(const std::u16string& text) {
  return rtl::Utf16ToUtf8(text);
}

// A package that sends "1:PKG" first and, given the proxy's challenge C,
// "3:C:WHO", WHO being "logon" for the logged-on user or
// "DOMAIN\user:password". Every call is recorded; every handle must go.
class FakeSspi final : public net::SspiApi {
 public:
  std::set<std::u16string> packages{u"NTLM", u"Negotiate"};
  bool logonCredentials = true;  // single sign-on has credentials to use
  std::vector<std::string> calls;
  std::set<std::uintptr_t> open;  // handles not yet freed or deleted

  SecStatus AcquireCredentialsHandle(const char16_t* package, const net::SspiIdentity* identity,
                                     net::SecHandle* credentials) override {
    calls.push_back("Acquire " + Narrow(package) +
                    (identity ? " " + Narrow(identity->domain) + "\\" + Narrow(identity->user)
                              : std::string(" (logon)")));
    if (packages.count(package) == 0) return net::kSecESecpkgNotFound;
    if (!identity && !logonCredentials) return net::kSecENoCredentials;
    const std::uintptr_t id = ++next_;
    who_[id] = identity ? Narrow(identity->domain) + "\\" + Narrow(identity->user) + ":" +
                              Narrow(identity->password)
                        : "logon";
    package_[id] = Narrow(package);
    open.insert(id);
    *credentials = net::SecHandle{id, 0};
    return net::kSecEOk;
  }

  SecStatus InitializeSecurityContext(const net::SecHandle& credentials, net::SecHandle* context,
                                      const char16_t* target, std::string_view input,
                                      std::string* output) override {
    calls.push_back("Init " + Narrow(target) + " [" + std::string(input) + "]");
    if (context->Empty()) {
      const std::uintptr_t id = ++next_;
      open.insert(id);
      *context = net::SecHandle{id, 1};
      *output = "1:" + package_[credentials.lower];
      return net::kSecIContinueNeeded;
    }
    if (input.empty()) return net::kSecEInvalidToken;
    *output = "3:" + std::string(input) + ":" + who_[credentials.lower];
    return net::kSecEOk;
  }

  void DeleteSecurityContext(const net::SecHandle& context) override {
    calls.push_back("Delete");
    open.erase(context.lower);
  }
  void FreeCredentialsHandle(const net::SecHandle& credentials) override {
    calls.push_back("Free");
    open.erase(credentials.lower);
  }

 private:
  std::uintptr_t next_ = 0;
  std::map<std::uintptr_t, std::string> who_;
  std::map<std::uintptr_t, std::string> package_;
};

class FakeCredentials final : public net::ProxyCredentials {
 public:
  std::optional<net::ProxyLogin> stored;
  std::optional<net::ProxyLogin> typed;  // nothing: cancelled, or no one to ask
  int asked = 0;
  std::vector<bool> confirmed;

  std::optional<net::ProxyLogin> Stored() override { return stored; }
  std::optional<net::ProxyLogin> Ask() override {
    ++asked;
    return typed;
  }
  void Confirm(bool accepted) override { confirmed.push_back(accepted); }
};

// What the proxy says to one request.
struct FakeProxy {
  std::vector<std::string_view> offers;  // the first 407's Proxy-Authenticate
  std::set<std::string> admits;          // "user:password" (Basic), "WHO" (NTLM, Negotiate)
  bool closesBetweenLegs = false;        // Connection: close on the 407 with the challenge
  bool challengesForever = false;        // answers every token with another challenge
};

struct Trace {
  std::vector<std::string> requests;  // each Proxy-Authorization line, decoded
  bool accepted = false;
  net::ProxyAuthenticator::End ending = net::ProxyAuthenticator::End::None;
};

// The exchange's loop: answer each 407 until the proxy admits or no answer
// is left; a bound far above any honest number of requests.
Trace Drive(const FakeProxy& proxy, net::SspiApi* sspi, net::ProxyCredentials& credentials) {
  net::ProxyAuthenticator auth(sspi, credentials, u"HTTP/proxy.test");
  Trace run;
  std::vector<std::string> fields(proxy.offers.begin(), proxy.offers.end());
  bool kept = true;
  for (int i = 0; i < 50; ++i) {
    const std::vector<std::string_view> views(fields.begin(), fields.end());
    const std::optional<std::string> line = auth.Answer(views, kept);
    if (!line) break;
    const std::string prefix = "Proxy-Authorization: ";
    EXPECT_EQ(line->rfind(prefix, 0), 0u) << *line;
    const std::string value = line->substr(prefix.size());
    const std::size_t blank = value.find(' ');
    const std::string scheme = value.substr(0, blank);
    const std::string token = rtl::Base64Decode(value.substr(blank + 1)).value_or("?");
    run.requests.push_back(scheme + " " + token);
    const bool basic = scheme == "Basic";
    // A later leg goes on the connection of the 407 it answers.
    EXPECT_EQ(auth.Continues(), token.rfind("3:", 0) == 0) << token;
    if (!basic && token.rfind("1:", 0) == 0) {
      fields = {scheme + " " + rtl::Base64Encode("C" + std::to_string(i))};
      kept = !proxy.closesBetweenLegs;
      continue;
    }
    if (proxy.challengesForever && !basic) {
      fields = {scheme + " " + rtl::Base64Encode("again")};
      continue;
    }
    const std::string answer = basic ? token : token.substr(token.find(':', 2) + 1);
    if (proxy.admits.count(answer)) {
      auth.Accepted();
      run.accepted = true;
      break;
    }
    fields.assign(proxy.offers.begin(), proxy.offers.end());
    kept = true;
  }
  run.ending = auth.Ending();
  return run;
}

using End = net::ProxyAuthenticator::End;
const net::ProxyLogin kAlice{"alice", "s3cret"};
const net::ProxyLogin kWrong{"alice", "guess"};
const net::ProxyLogin kCorpAlice{"CORP\\alice", "s3cret"};

struct Case {
  const char* name;
  FakeProxy proxy;
  std::optional<net::ProxyLogin> stored;
  std::optional<net::ProxyLogin> typed;
  bool logon;  // the user's own logon credentials exist
  std::vector<std::string> requests;
  bool accepted;
  End ending;
  int asked;
  std::vector<bool> confirmed;
};

TEST(ProxyAuthenticator, AnswersEachProxyAsItAsks) {
  const FakeProxy basic{{"Basic realm=\"squid\""}, {"alice:s3cret"}};
  const FakeProxy ntlmSso{{"NTLM"}, {"logon"}};
  const FakeProxy ntlmAlice{{"NTLM"}, {"CORP\\alice:s3cret"}};
  const FakeProxy all{{"Basic realm=x", "NTLM", "Negotiate"}, {"\\alice:s3cret"}};
  const FakeProxy none{{"Negotiate", "NTLM", "Basic realm=x"}, {}};
  const Case cases[] = {
      {"basic, stored",
       basic,
       kAlice,
       std::nullopt,
       true,
       {"Basic alice:s3cret"},
       true,
       End::None,
       0,
       {}},
      {"basic, typed and confirmed",
       basic,
       std::nullopt,
       kAlice,
       true,
       {"Basic alice:s3cret"},
       true,
       End::None,
       1,
       {true}},
      {"basic, stored wrong, then typed",
       basic,
       kWrong,
       kAlice,
       true,
       {"Basic alice:guess", "Basic alice:s3cret"},
       true,
       End::None,
       1,
       {true}},
      {"basic, stored wrong, prompt cancelled",
       basic,
       kWrong,
       std::nullopt,
       true,
       {"Basic alice:guess"},
       false,
       End::Refused,
       1,
       {}},
      {"basic, nothing stored, no one to ask",
       basic,
       std::nullopt,
       std::nullopt,
       true,
       {},
       false,
       End::NoCredential,
       1,
       {}},
      {"ntlm, single sign-on",
       ntlmSso,
       std::nullopt,
       std::nullopt,
       true,
       {"NTLM 1:NTLM", "NTLM 3:C0:logon"},
       true,
       End::None,
       0,
       {}},
      {"ntlm, no logon credentials, stored",
       ntlmAlice,
       kCorpAlice,
       std::nullopt,
       false,
       {"NTLM 1:NTLM", "NTLM 3:C0:CORP\\alice:s3cret"},
       true,
       End::None,
       0,
       {}},
      {"ntlm, single sign-on refused, typed",
       ntlmAlice,
       std::nullopt,
       kCorpAlice,
       true,
       {"NTLM 1:NTLM", "NTLM 3:C0:logon", "NTLM 1:NTLM", "NTLM 3:C2:CORP\\alice:s3cret"},
       true,
       End::None,
       1,
       {true}},
      {"negotiate, single sign-on",
       {{"Negotiate", "NTLM"}, {"logon"}},
       std::nullopt,
       std::nullopt,
       true,
       {"Negotiate 1:Negotiate", "Negotiate 3:C0:logon"},
       true,
       End::None,
       0,
       {}},
      {"several offered: the strongest per credential",
       all,
       kAlice,
       std::nullopt,
       true,
       {"Negotiate 1:Negotiate", "Negotiate 3:C0:logon", "Negotiate 1:Negotiate",
        "Negotiate 3:C2:\\alice:s3cret"},
       true,
       End::None,
       0,
       {}},
      {"refusing everything: each credential once, one prompt",
       none,
       kAlice,
       kWrong,
       true,
       {"Negotiate 1:Negotiate", "Negotiate 3:C0:logon", "Negotiate 1:Negotiate",
        "Negotiate 3:C2:\\alice:s3cret", "Negotiate 1:Negotiate", "Negotiate 3:C4:\\alice:guess"},
       false,
       End::Refused,
       1,
       {false}},
      {"closing between the legs",
       {{"NTLM"}, {"logon"}, true},
       kCorpAlice,
       std::nullopt,
       true,
       {"NTLM 1:NTLM", "NTLM 1:NTLM"},
       false,
       End::Refused,
       1,
       {}},
      {"challenging without end",
       {{"NTLM"}, {}, false, true},
       std::nullopt,
       std::nullopt,
       true,
       {"NTLM 1:NTLM", "NTLM 3:C0:logon", "NTLM 3:again:logon", "NTLM 3:again:logon"},
       false,
       End::Refused,
       1,
       {}},
      {"no scheme it answers",
       {{"Digest realm=x, qop=auth"}, {}},
       kAlice,
       kAlice,
       true,
       {},
       false,
       End::Unanswered,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSspi sspi;
    sspi.logonCredentials = c.logon;
    FakeCredentials credentials;
    credentials.stored = c.stored;
    credentials.typed = c.typed;
    const Trace run = Drive(c.proxy, &sspi, credentials);
    EXPECT_EQ(run.requests, c.requests);
    EXPECT_EQ(run.accepted, c.accepted);
    EXPECT_EQ(run.ending, c.ending);
    EXPECT_EQ(credentials.asked, c.asked);
    EXPECT_EQ(credentials.confirmed, c.confirmed);
    EXPECT_TRUE(sspi.open.empty()) << "handles left open: " << sspi.open.size();
  }
}

// Single sign-on as SSPI must see it: the logged-on user's credentials (no
// identity) for the package the proxy offers, the proxy's name as the
// target, the challenge fed back, every handle released.
TEST(ProxyAuthenticator, SingleSignOnCallSequence) {
  FakeSspi sspi;
  FakeCredentials credentials;
  Drive({{"Negotiate"}, {"logon"}}, &sspi, credentials);
  const std::vector<std::string> expected = {
      "Acquire Negotiate (logon)",
      "Init HTTP/proxy.test []",
      "Init HTTP/proxy.test [C0]",
      "Delete",
      "Free",
  };
  EXPECT_EQ(sspi.calls, expected);
  EXPECT_EQ(credentials.asked, 0);
}

// Where the packages are missing (Wine without Samba's ntlm_auth) or there
// is no SSPI at all, a proxy that offers Basic too is answered with Basic.
TEST(ProxyAuthenticator, FallsBackToBasicWithoutThePackages) {
  const FakeProxy proxy{{"Negotiate", "NTLM", "Basic realm=x"}, {"alice:s3cret"}};
  FakeSspi sspi;
  sspi.packages.clear();
  FakeCredentials credentials;
  credentials.stored = kAlice;
  const Trace run = Drive(proxy, &sspi, credentials);
  EXPECT_EQ(run.requests, std::vector<std::string>{"Basic alice:s3cret"});
  EXPECT_TRUE(run.accepted);

  FakeCredentials again;
  again.stored = kAlice;
  const Trace without = Drive(proxy, nullptr, again);
  EXPECT_EQ(without.requests, std::vector<std::string>{"Basic alice:s3cret"});

  // NTLM alone with no package: nothing to answer with, so no prompt.
  FakeCredentials ntlmOnly;
  ntlmOnly.stored = kAlice;
  ntlmOnly.typed = kAlice;
  const Trace none = Drive({{"NTLM"}, {}}, &sspi, ntlmOnly);
  EXPECT_TRUE(none.requests.empty());
  EXPECT_EQ(none.ending, End::NoCredential);
  EXPECT_EQ(ntlmOnly.asked, 0);
}

// Once the proxy took an answer, further requests go with that credential
// alone: Basic's line on each, an NTLM or Negotiate handshake again for a
// new connection with the same identity; no other source and no prompt,
// even when the proxy refuses the new handshake.
TEST(ProxyAuthenticator, FurtherRequestsGoWithTheCredentialThatWorked) {
  const struct {
    const char* name;
    FakeProxy proxy;
    std::optional<net::ProxyLogin> stored;
    std::optional<net::ProxyLogin> typed;
    bool logon;
    std::optional<std::string> everyRequest;  // decoded
    std::string restartAcquires;              // "": no restart
  } rows[] = {
      {"basic, stored",
       {{"Basic realm=x"}, {"alice:s3cret"}},
       kAlice,
       std::nullopt,
       true,
       "Basic alice:s3cret",
       ""},
      {"ntlm, single sign-on",
       {{"NTLM"}, {"logon"}},
       std::nullopt,
       std::nullopt,
       true,
       std::nullopt,
       "Acquire NTLM (logon)"},
      {"ntlm, stored",
       {{"NTLM"}, {"CORP\\alice:s3cret"}},
       kCorpAlice,
       std::nullopt,
       false,
       std::nullopt,
       "Acquire NTLM CORP\\alice"},
      {"negotiate, typed after single sign-on was refused",
       {{"Negotiate"}, {"CORP\\alice:s3cret"}},
       std::nullopt,
       kCorpAlice,
       true,
       std::nullopt,
       "Acquire Negotiate CORP\\alice"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeSspi sspi;
    sspi.logonCredentials = row.logon;
    FakeCredentials credentials;
    credentials.stored = row.stored;
    credentials.typed = row.typed;
    net::ProxyAuthenticator auth(&sspi, credentials, u"HTTP/proxy.test");
    // Nothing taken yet: nothing to repeat.
    EXPECT_FALSE(auth.EveryRequest());
    EXPECT_FALSE(auth.Restart());

    // The first answers, as the exchange gives them, until the proxy takes one.
    std::vector<std::string> fields(row.proxy.offers.begin(), row.proxy.offers.end());
    for (int i = 0; i < 8; ++i) {
      const std::vector<std::string_view> views(fields.begin(), fields.end());
      const std::optional<std::string> line = auth.Answer(views, true);
      ASSERT_TRUE(line);
      const std::string value = line->substr(std::string("Proxy-Authorization: ").size());
      const std::string scheme = value.substr(0, value.find(' '));
      const std::string token = *rtl::Base64Decode(value.substr(value.find(' ') + 1));
      if (scheme != "Basic" && token.rfind("1:", 0) == 0) {
        fields = {scheme + " " + rtl::Base64Encode("C")};
        continue;
      }
      const std::string who = scheme == "Basic" ? token : token.substr(token.find(':', 2) + 1);
      if (row.proxy.admits.count(who)) break;
      fields.assign(row.proxy.offers.begin(), row.proxy.offers.end());
    }
    auth.Accepted();
    const int askedBefore = credentials.asked;
    const std::size_t confirmedBefore = credentials.confirmed.size();

    const std::optional<std::string> every = auth.EveryRequest();
    if (row.everyRequest) {
      ASSERT_TRUE(every);
      EXPECT_EQ(*rtl::Base64Decode(every->substr(every->rfind(' ') + 1)),
                row.everyRequest->substr(row.everyRequest->find(' ') + 1));
    } else {
      EXPECT_FALSE(every);
    }

    sspi.calls.clear();
    const std::optional<std::string> first = auth.Restart();
    if (row.restartAcquires.empty()) {
      EXPECT_FALSE(first);
    } else {
      ASSERT_TRUE(first);
      ASSERT_FALSE(sspi.calls.empty());
      EXPECT_EQ(sspi.calls.front(), row.restartAcquires);
      const std::string scheme(row.proxy.offers[0].substr(0, row.proxy.offers[0].find(' ')));
      const std::string challenge = scheme + " " + rtl::Base64Encode("D");
      const std::optional<std::string> second = auth.ContinueRestart({challenge}, true);
      ASSERT_TRUE(second);
      EXPECT_EQ(
          rtl::Base64Decode(second->substr(second->rfind(' ') + 1)).value_or("").rfind("3:D:", 0),
          0u);
      auth.Accepted();
      // A proxy that refuses the next connection's handshake: it ends there,
      // and a proxy that closed between the legs ends it too.
      ASSERT_TRUE(auth.Restart());
      EXPECT_FALSE(auth.ContinueRestart({scheme}, true));
      ASSERT_TRUE(auth.Restart());
      EXPECT_FALSE(auth.ContinueRestart({challenge}, false));
    }
    EXPECT_EQ(credentials.asked, askedBefore);
    EXPECT_EQ(credentials.confirmed.size(), confirmedBefore);
    EXPECT_EQ(auth.Ending(), End::None);
    EXPECT_TRUE(sspi.open.empty()) << "handles left open: " << sspi.open.size();
  }
}

}  // namespace
