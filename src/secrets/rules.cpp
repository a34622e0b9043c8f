#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "secrets/rules.h"

namespace vorlix::secrets::detail {

namespace {

// The separator between a key and its value in code and configuration: `=`, `:` (not C++'s `::`),
// `=>`, `:=`, after the closing quote or bracket of the key if any; a comma after a quoted key
// (`define('KEY', '...')`) and a comparison (`token == "..."`), then a quoted value only, as code
// compares with expressions far more often; an element's `>` (`<password>...</password>`) and
// `" value=` (`<add key="..." value="...">`). A call's argument is not taken: most calls with a key's
// name (`password.collate("...")`) pass something else.
constexpr std::string_view ASSIGN =
    R"((?:["']\]?+[ \t]{0,8}+(?:,|==)[ \t]{0,8}+(?=["'`])|["'\]]{0,2}+[ \t]{0,8}+(?:=>|:=|=|:(?!:)|>|value=)[ \t]{0,8}+))";

std::vector<Anchor> exact(std::initializer_list<std::string_view> literals) {
  std::vector<Anchor> v;
  for (const auto l : literals) v.push_back({std::string(l), false});
  return v;
}
std::vector<Anchor> folded(std::initializer_list<std::string_view> literals) {
  std::vector<Anchor> v;
  for (const auto l : literals) v.push_back({std::string(l), true});
  return v;
}
// A prefix shorter than the pre-filter's four bytes, extended by each byte that may follow it.
void extend(std::vector<Anchor>& into, std::string_view prefix, std::string_view next, bool fold) {
  for (const char c : next) into.push_back({std::string(prefix) + c, fold});
}
std::vector<Anchor> operator+(std::vector<Anchor> a, const std::vector<Anchor>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr std::string_view ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view BASE64URL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr std::string_view HEX = "0123456789abcdefABCDEF";

// Tokens of other services whose format is their own prefix: the name, what it is, its prefixes, its form.
struct PrefixedToken {
  std::string_view name;
  std::string_view description;
  std::array<std::string_view, 4> anchors;  // unused ones empty
  std::string_view body;
};
constexpr PrefixedToken PREFIXED_TOKENS[] = {
    {"google-oauth",
     "a Google OAuth client secret (GOCSPX-…) or access token (ya29.…)",
     {"GOCSPX-", "ya29."},
     R"(GOCSPX-[A-Za-z0-9_-]{28}|ya29\.[0-9A-Za-z_-]{30,2048}+)"},
    {"shopify-token",
     "a Shopify access or shared secret (shpat_, shpss_, shpca_, shppa_)",
     {"shpat_", "shpss_", "shpca_", "shppa_"},
     R"(shp(?:at|ss|ca|pa)_[a-fA-F0-9]{32})"},
    {"digitalocean-token",
     "a DigitalOcean token (dop_v1_, doo_v1_, dor_v1_)",
     {"dop_v1_", "doo_v1_", "dor_v1_"},
     R"(do[opr]_v1_[a-f0-9]{64})"},
    {"vault-token",
     "a HashiCorp Vault token (hvs., hvb., hvr.)",
     {"hvs.", "hvb.", "hvr."},
     R"(hv[sbr]\.[A-Za-z0-9_-]{24,512}+)"},
    {"databricks-token", "a Databricks personal access token (dapi…)", {"dapi"}, R"(dapi[a-f0-9]{32}(?:-[0-9])?)"},
    {"square-token",
     "a Square access token or application secret (sq0atp-, sq0csp-)",
     {"sq0atp-", "sq0csp-"},
     R"(sq0(?:atp|csp)-[0-9A-Za-z_-]{22,60}+)"},
    {"postman-key", "a Postman API key (PMAK-…)", {"PMAK-"}, R"(PMAK-[a-f0-9]{24}-[a-f0-9]{34})"},
    {"age-secret-key",
     "an age encryption secret key (AGE-SECRET-KEY-1…)",
     {"AGE-SECRET-KEY-1"},
     R"(AGE-SECRET-KEY-1[0-9A-Z]{58})"},
    {"sentry-token",
     "a Sentry auth token (sntrys_, sntryu_)",
     {"sntrys_", "sntryu_"},
     R"(sntry[su]_[A-Za-z0-9_=+/-]{40,400}+)"},
    {"linear-key", "a Linear API key (lin_api_…)", {"lin_api_"}, R"(lin_api_[A-Za-z0-9]{40})"},
    {"atlassian-token", "an Atlassian API token (ATATT3…)", {"ATATT3"}, R"(ATATT3[A-Za-z0-9_=-]{150,250}+)"},
    {"newrelic-key", "a New Relic user API key (NRAK-…)", {"NRAK-"}, R"(NRAK-[A-Z0-9]{27})"},
    {"doppler-token",
     "a Doppler token (dp.pt., dp.st., dp.sa., dp.ct.)",
     {"dp.pt.", "dp.st.", "dp.sa.", "dp.ct."},
     R"(dp\.(?:pt|st|sa|ct)\.[A-Za-z0-9]{40,44})"},
    {"pulumi-token", "a Pulumi access token (pul-…)", {"pul-"}, R"(pul-[a-f0-9]{40})"},
    {"grafana-token",
     "a Grafana cloud or service-account token (glc_, glsa_)",
     {"glc_", "glsa_"},
     R"(glc_[A-Za-z0-9+/]{32,400}+={0,2}|glsa_[A-Za-z0-9]{32}_[A-Fa-f0-9]{8})"},
    {"alibaba-access-key-id", "an Alibaba Cloud access key id (LTAI…)", {"LTAI"}, R"(LTAI[A-Za-z0-9]{12,20}+)"},
    {"mapbox-token",
     "a Mapbox secret token (sk.eyJ…)",
     {"sk.eyJ"},
     R"(sk\.eyJ[A-Za-z0-9_-]{50,400}+\.[A-Za-z0-9_-]{20,100}+)"},
    {"rubygems-key", "a RubyGems API key (rubygems_…)", {"rubygems_"}, R"(rubygems_[a-f0-9]{48})"},
    {"braintree-token",
     "a Braintree access token (access_token$production$…)",
     {"access_token$production$", "access_token$sandbox$"},
     R"(access_token\$(?:production|sandbox)\$[0-9a-z]{16}\$[0-9a-f]{32})"},
    {"dropbox-token",
     "a Dropbox short-lived access token (sl.…)",
     {"sl.A", "sl.B", "sl.u"},
     R"(sl\.[A-Za-z0-9_-]{130,1400}+)"},
    {"dynatrace-token", "a Dynatrace API token (dt0c01.…)", {"dt0c01."}, R"(dt0c01\.[A-Z0-9]{24}\.[A-Z0-9]{64})"},
    {"easypost-key", "an EasyPost API key (EZAK…, EZTK…)", {"EZAK", "EZTK"}, R"(EZ[AT]K[A-Za-z0-9]{54})"},
    {"figma-token", "a Figma personal access token (figd_…)", {"figd_"}, R"(figd_[A-Za-z0-9_-]{40})"},
    {"planetscale-token",
     "a PlanetScale token or password (pscale_tkn_, pscale_pw_, pscale_oauth_)",
     {"pscale_tkn_", "pscale_pw_", "pscale_oauth_"},
     R"(pscale_(?:tkn|pw|oauth)_[A-Za-z0-9_.=-]{32,64}+)"},
    {"shippo-token",
     "a Shippo API token (shippo_live_, shippo_test_)",
     {"shippo_live_", "shippo_test_"},
     R"(shippo_(?:live|test)_[a-f0-9]{40})"},
    {"typeform-token", "a Typeform personal token (tfp_…)", {"tfp_"}, R"(tfp_[A-Za-z0-9_.=-]{59})"},
    {"flutterwave-key",
     "a Flutterwave secret or encryption key (FLWSECK…)",
     {"FLWSECK-", "FLWSECK_TEST-"},
     R"(FLWSECK(?:_TEST)?-[a-h0-9]{32}-X|FLWSECK_TEST[a-h0-9]{12})"},
    {"duffel-token",
     "a Duffel API token (duffel_live_, duffel_test_)",
     {"duffel_live_", "duffel_test_"},
     R"(duffel_(?:live|test)_[A-Za-z0-9_=-]{43})"},
    {"clojars-token", "a Clojars deploy token (CLOJARS_…)", {"CLOJARS_"}, R"(CLOJARS_[a-z0-9]{60})"},
    {"artifactory-key", "a JFrog Artifactory API key (AKCp…)", {"AKCp"}, R"(AKCp[A-Za-z0-9]{69})"},
    {"sourcegraph-token", "a Sourcegraph access token (sgp_…)", {"sgp_"}, R"(sgp_(?:[a-f0-9]{16}_)?[a-f0-9]{40})"},
    {"bitbucket-token",
     "a Bitbucket app password or access token (ATBB…, ATCTT3…)",
     {"ATBB", "ATCTT3"},
     R"(ATBB[A-Za-z0-9_=.-]{32,64}+|ATCTT3[A-Za-z0-9_=-]{150,250}+)"},
    {"adafruit-key", "an Adafruit IO key (aio_…)", {"aio_"}, R"(aio_[A-Za-z0-9]{28})"},
    {"openshift-token", "an OpenShift user token (sha256~…)", {"sha256~"}, R"(sha256~[A-Za-z0-9_-]{43})"},
    {"cloudflare-origin-ca-key",
     "a Cloudflare Origin CA key (v1.0-…)",
     {"v1.0-"},
     R"(v1\.0-[a-f0-9]{24}-[a-f0-9]{146})"},
};

std::vector<Anchor> exact_all(const std::array<std::string_view, 4>& literals) {
  std::vector<Anchor> v;
  for (const auto l : literals) {
    if (!l.empty()) v.push_back({std::string(l), false});
  }
  return v;
}

bool not_placeholder(const Candidate& c) { return !is_placeholder(c.value()); }

// The value of a token whose format is its own prefix: the part after the prefix must not be filler.
bool token_body_ok(const Candidate& c) {
  const std::string_view v = c.value();
  const auto cut = v.find_first_of("_-.");
  return !is_placeholder(cut == std::string_view::npos ? v : v.substr(cut + 1)) && !is_placeholder(v);
}

bool private_key_ok(const Candidate& c) {
  // The body must hold key material: a header and "..." or "<key>" is an example of the format.
  const std::string_view v = c.value();
  const auto header_end = v.find("-----", 11);
  if (header_end == std::string_view::npos) return false;
  std::size_t base64 = 0;
  for (std::size_t i = header_end + 5; i < v.size(); ++i) {
    const char ch = v[i];
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' || ch == '/') {
      ++base64;
    }
  }
  return base64 >= 64 && !is_placeholder(v.substr(header_end + 5, 80));
}

bool aws_secret_ok(const Candidate& c) { return !is_placeholder(c.value()) && shannon_entropy(c.value()) >= 3.5; }

bool jwt_ok(const Candidate& c) {
  const std::string_view v = c.value();
  const auto dot1 = v.find('.');
  const auto dot2 = v.find('.', dot1 + 1);
  const std::string header = decode_base64(v.substr(0, dot1));
  const std::string payload = decode_base64(v.substr(dot1 + 1, dot2 - dot1 - 1));
  if (header.find("\"alg\"") == std::string::npos && header.find("\"typ\"") == std::string::npos) return false;
  // The token every introduction to the format shows, the specifications' own examples, and the
  // libraries' (`{"some": "payload"}`).
  for (const std::string_view demo : {"John Doe", "\"1234567890\"", "example", "\"payload\""}) {
    if (payload.find(demo) != std::string::npos) return false;
  }
  return !is_placeholder(v.substr(dot2 + 1));
}

// Passwords that documentation and tutorials put in URLs, and the words such values are made of.
bool weak_password(std::string_view v) {
  // Four letters at least: a random value holds a given shorter word too often.
  static constexpr std::string_view WORDS[] = {"pass", "secret", "tiger", "guest", "root",    "admin",
                                               "user", "test",   "demo",  "mock",  "default", "sesame"};
  std::string lowered(v);
  for (char& ch : lowered) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  const std::string letters = as_letters(v);
  for (const std::string_view w : WORDS) {
    if (lowered.find(w) != std::string::npos || letters.find(w) != std::string::npos) return true;
  }
  return false;
}

// A password in a URL or a Basic header counts when it looks chosen at random: documentation shows
// words ("tiger", "apples/oranges", "open sesame"), a leaked one is rarely a word.
bool password_ok(std::string_view v) {
  if (v.size() < 8 || is_placeholder(v) || weak_password(v)) return false;
  bool digit_seen = false, lower_seen = false, upper_seen = false;
  for (const char ch : v) {
    if (ch >= 'a' && ch <= 'z') lower_seen = true;
    else if (ch >= 'A' && ch <= 'Z') upper_seen = true;
    else if (ch >= '0' && ch <= '9') digit_seen = true;
  }
  const bool mixed_case = lower_seen && upper_seen;
  if (!(digit_seen && (lower_seen || upper_seen)) && !mixed_case) return false;
  return shannon_entropy(v) >= 3.0;
}

std::string percent_decoded(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto hex = [](char ch) {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

bool url_password_ok(const Candidate& c) { return password_ok(percent_decoded(c.value())); }

bool basic_auth_ok(const Candidate& c) {
  // `curl -u user:password` and `auth=("user", "password")` give the password itself, a header or a
  // registry entry its base64.
  const std::string_view m = c.match();
  if (m.starts_with(" -u") || m.starts_with("--user") || m.starts_with("auth=") || m.starts_with("auth =")) {
    return password_ok(c.value());
  }
  const std::string decoded = decode_base64(c.value());
  const auto colon = decoded.find(':');
  return colon != std::string::npos && password_ok(std::string_view(decoded).substr(colon + 1));
}

bool openai_ok(const Candidate& c) {
  const std::string_view v = c.value();
  if (v.starts_with("sk-ant-") || is_placeholder(v.substr(3))) return false;
  if (v.find("T3BlbkFJ") != std::string_view::npos) return true;
  return (v.starts_with("sk-proj-") || v.starts_with("sk-svcacct-") || v.starts_with("sk-admin-")) && v.size() >= 50;
}

bool lock_file(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string_view lock :
       {"package-lock.json", "npm-shrinkwrap.json", "yarn.lock", "pnpm-lock.yaml", "poetry.lock", "Pipfile.lock",
        "Cargo.lock", "composer.lock", "go.sum", "Gemfile.lock", "uv.lock", "bun.lock"}) {
    if (name == lock) return true;
  }
  return false;
}

// `private_key_id`, `token_type`, `password_file`: names of what describes or locates a secret.
bool names_no_secret(std::string_view match) {
  std::string key;
  for (const char ch : match) {
    const bool name_char = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '.';
    if (!name_char) break;
    key += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  // A name that says its value is not real (`EXAMPLE_API_KEY`, `dummy_password`, `mock_token`).
  for (const std::string_view filler : {"example", "dummy", "fake", "sample", "placeholder", "mock"}) {
    if (key.find(filler) != std::string::npos) return true;
  }
  for (const std::string_view suffix : {"id", "type", "url", "uri", "endpoint", "path", "file", "name", "length", "len",
                                        "count", "format", "field", "prefix"}) {
    if (key.ends_with(suffix) && key.size() > suffix.size()) {
      const char before = key[key.size() - suffix.size() - 1];
      // `keyid` and `key_id` alike, but not a word that merely ends so (`paid`).
      if (before == '_' || before == '-' || before == '.' || key.ends_with("key" + std::string(suffix)) ||
          key.ends_with("token" + std::string(suffix)) || key.ends_with("password" + std::string(suffix)) ||
          key.ends_with("secret" + std::string(suffix))) {
        return true;
      }
    }
  }
  return false;
}

bool after_comma(const Candidate& c) {
  const std::string_view between = c.text.substr(c.match_begin, c.value_begin - c.match_begin);
  return between.find(',') != std::string_view::npos;
}

// `define('DB_PASSWORD', '...')`, `{"password", "..."}`: a key and its value as the first two items of a
// call or a list. Two items of a longer list (`'my passphrase', 'username'`) are not a pair.
bool quoted_argument(const Candidate& c) {
  std::size_t at = c.match_begin;
  if (at == 0 || (c.text[at - 1] != '"' && c.text[at - 1] != '\'')) return false;
  --at;
  while (at > 0 && (c.text[at - 1] == ' ' || c.text[at - 1] == '\t')) --at;
  return at > 0 && (c.text[at - 1] == '(' || c.text[at - 1] == '[' || c.text[at - 1] == '{');
}

// A value in a format of its own (a JWT) was judged by its own rule, which may have known it for an example.
// A publishable key (a payment form's `pk_live_…`) is public by design, whatever its name.
bool generic_ok(const Candidate& c) {
  const std::string_view v = c.value();
  return !lock_file(c.path) && !names_no_secret(c.match()) && !v.starts_with("eyJ") && !v.starts_with("pk_live_") &&
         !v.starts_with("pk_test_") && (!after_comma(c) || quoted_argument(c)) && high_entropy(v);
}

// An unquoted value in a query string (`?token=…&callback=…`) ends before the next parameter.
std::size_t query_value_end(const Candidate& c) {
  const std::string_view v = c.value();
  for (std::size_t amp = v.find('&'); amp != std::string_view::npos; amp = v.find('&', amp + 1)) {
    std::size_t name = amp + 1;
    while (name < v.size() && (std::isalnum(static_cast<unsigned char>(v[name])) || v[name] == '_')) ++name;
    if (name > amp + 1 && name < v.size() && v[name] == '=') return c.value_begin + amp;
  }
  return c.value_end;
}

// A service-account key file: around its `"type": "service_account"`, the values of
// `"private_key_id"` (40 hex digits) and `"private_key"` (a PEM block with escaped line breaks).
std::size_t service_account(const Candidate& w, const std::function<void(std::size_t, std::size_t)>& emit) {
  constexpr std::size_t BEFORE = 8192, AFTER = 16384;
  const std::string_view text = w.text;
  const std::size_t from = w.value_begin > BEFORE ? w.value_begin - BEFORE : 0;
  const std::size_t to = std::min(text.size(), w.value_begin + AFTER);
  const std::string_view region = text.substr(from, to - from);
  constexpr std::string_view KEY = "\"private_key";
  for (std::size_t at = region.find(KEY); at != std::string_view::npos; at = region.find(KEY, at + 1)) {
    std::size_t p = at + KEY.size();
    const bool id = region.compare(p, 4, "_id\"") == 0;
    if (!id && region.compare(p, 1, "\"") != 0) continue;
    p += id ? 4 : 1;
    while (p < region.size() && (region[p] == ' ' || region[p] == '\t')) ++p;
    if (p >= region.size() || region[p] != ':') continue;
    ++p;
    while (p < region.size() && (region[p] == ' ' || region[p] == '\t')) ++p;
    if (p >= region.size() || region[p] != '"') continue;
    const std::size_t vb = ++p;
    const std::size_t ve = region.find('"', vb);
    if (ve == std::string_view::npos) continue;
    const std::string_view value = region.substr(vb, ve - vb);
    const bool ok = id ? value.size() == 40 && value.find_first_not_of("0123456789abcdef") == std::string_view::npos
                       : value.starts_with("-----BEGIN ") && value.size() >= 64 && !is_placeholder(value.substr(40));
    if (ok && !is_placeholder(value.substr(0, 40))) emit(from + vb, from + ve);
  }
  // Another type field in the next 8 KiB has its keys within what was just searched (a key file is a
  // few KiB); one further on is searched again, so each byte is searched three times at most.
  return std::min(to, w.value_begin + BEFORE);
}

// The entries of a Secret that say where and as whom, beside the credential itself.
bool names_no_credential(std::string_view key) {
  std::string k(key);
  for (char& ch : k) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  for (const std::string_view plain : {"username", "user", "login", "email", "host", "hostname", "port", "database",
                                       "dbname", "db", "namespace", "name", "url", "endpoint", "region"}) {
    if (k == plain) return true;
  }
  return false;
}

// `kind: Secret` manifests: every value under `data:` and `stringData:` of that document.
std::size_t kubernetes_secret(const Candidate& w, const std::function<void(std::size_t, std::size_t)>& emit) {
  const std::string_view text = w.text;
  const std::size_t anchor = w.value_begin;
  // The anchor must be the whole `kind` line of a document (or of a list item).
  std::size_t lead = anchor;
  while (lead > 0 && (text[lead - 1] == ' ' || text[lead - 1] == '-')) --lead;
  if (lead > 0 && text[lead - 1] != '\n') return anchor + 1;
  std::size_t p = anchor + 5;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
  if (text.compare(p, 6, "Secret") != 0) return anchor + 1;
  p += 6;
  if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
  if (p < text.size() && text[p] != '\n') return anchor + 1;
  constexpr std::size_t DOCUMENT_REACH = 65536;
  const std::size_t limit = std::min(text.size(), anchor + DOCUMENT_REACH);
  std::size_t section_indent = std::string_view::npos;  // indentation of the `data:` key we are under
  bool base64 = false;
  while (p < limit) {
    const std::size_t line_begin = p + 1;
    std::size_t line_end = text.find('\n', line_begin);
    if (line_end == std::string_view::npos || line_end > limit) line_end = limit;
    p = line_end;
    std::string_view line = text.substr(line_begin, line_end - line_begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("---") || line.starts_with("kind:")) break;  // the next document
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || line[indent] == '#') continue;
    const std::string_view body = line.substr(indent);
    if (section_indent != std::string_view::npos && indent > section_indent) {
      const auto colon = body.find(": ");
      if (colon == std::string_view::npos) continue;
      std::size_t vb = colon + 2;
      while (vb < body.size() && body[vb] == ' ') ++vb;
      std::size_t ve = body.size();
      while (ve > vb && body[ve - 1] == ' ') --ve;
      if (ve - vb >= 2 && (body[vb] == '"' || body[vb] == '\'') && body[ve - 1] == body[vb]) {
        ++vb;
        --ve;
      }
      const std::string_view value = body.substr(vb, ve - vb);
      if (names_no_credential(body.substr(0, colon))) continue;
      if (value.empty() || value == "|" || value == ">" || (value.starts_with('{') && !value.starts_with("{{")))
        continue;
      const std::string decoded = base64 ? decode_base64(value) : std::string(value);
      if (decoded.empty() || is_placeholder(value) || is_placeholder(decoded)) continue;
      const std::size_t at = line_begin + indent + vb;
      emit(at, at + value.size());
      continue;
    }
    section_indent = std::string_view::npos;
    if (body == "data:" || body == "stringData:") {
      section_indent = indent;
      base64 = body == "data:";
    }
  }
  return p;
}

std::vector<Rule> build() {
  std::vector<Rule> rules;
  auto add = [&](Rule r) { rules.push_back(std::move(r)); };

  add({"gcp-service-account", "the private key and key id of a Google Cloud service-account JSON key file",
       exact({"\"service_account\""}), "", Scope::Block, 0, nullptr, service_account});
  add({"private-key", "a PEM or PGP private key block (RSA, EC, DSA, OpenSSH, PKCS#8, encrypted ones too)",
       exact({"-----BEGIN "}),
       R"((?<v>-----BEGIN (?<kind>(?:[A-Z0-9]{1,20} ){0,3})PRIVATE KEY(?<block>(?: BLOCK)?)-----(?:[^-]++|-(?!----))*+(?:-----END \k<kind>PRIVATE KEY\k<block>-----)?))",
       Scope::Block, 70000, private_key_ok});
  const auto aws_ids = exact({"AKIA", "ASIA", "ABIA", "ACCA"});
  add({"aws-access-key-id", "an AWS access key id (AKIA…, ASIA…)", aws_ids,
       R"((?<![A-Za-z0-9])(?<v>(?:AKIA|ASIA|ABIA|ACCA)[A-Z0-9]{16})(?![A-Za-z0-9]))", Scope::Line, 0, not_placeholder});
  add({"aws-secret-key", "an AWS secret access key: 40 characters assigned to a secret-key name, or beside a key id",
       aws_ids + folded({"secret"}),
       std::string(
           R"((?|(?i)(?<![a-z0-9])(?:[a-z0-9_.-]{0,20}?secret[_.-]?(?:access[_.-]?)?key|aws[_.-]?secret)[a-z0-9_.-]{0,10}+)") +
           std::string(ASSIGN) +
           R"(["']?(?<v>(?-i:[A-Za-z0-9/+]{40}))(?![A-Za-z0-9/+=])|(?<![A-Za-z0-9])(?:AKIA|ASIA)[A-Z0-9]{16}["']?[,;:|\s]{1,4}+["']?(?<v>[A-Za-z0-9/+]{40})(?![A-Za-z0-9/+=])))",
       Scope::Name, 0, aws_secret_ok});
  add({"gcp-api-key", "a Google Cloud API key (AIza…)", exact({"AIza"}),
       R"((?<![A-Za-z0-9_-])(?<v>AIza[0-9A-Za-z_-]{35})(?![A-Za-z0-9_-]))", Scope::Line, 0, token_body_ok});
  add({"azure-connection-string",
       "the key or signature in an Azure connection string (AccountKey=, SharedAccessKey=) or a SAS URL (sig=)",
       folded({"AccountKey=", "SharedAccessKey=", "SharedAccessSignature="}) + exact({"&sig=", "?sig="}),
       R"((?|(?i)(?:AccountKey|SharedAccessKey|SharedAccessSignature)=(?<v>[A-Za-z0-9+/=%&:_.-]{20,600}+)|[&?]sig=(?<v>[A-Za-z0-9%+/=_-]{40,200}+)))",
       Scope::Line, 0, not_placeholder});
  add({"azure-storage-key", "an Azure storage account key (88 characters of base64) assigned to a key name",
       folded({"azure", "storage", "account"}),
       std::string(R"((?i)(?:azure|storage|account)[a-z0-9_.-]{0,30}?key[a-z0-9_.-]{0,10}+)") + std::string(ASSIGN) +
           R"(["']?(?<v>(?-i:[A-Za-z0-9+/]{86}==))(?![A-Za-z0-9+/=]))",
       Scope::Name, 0, not_placeholder});
  add({"github-token", "a GitHub token: classic (ghp_, gho_, ghu_, ghs_, ghr_) or fine-grained (github_pat_)",
       exact({"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"}),
       R"((?<![A-Za-z0-9_])(?<v>gh[pousr]_[A-Za-z0-9]{36,251}+|github_pat_[A-Za-z0-9_]{60,255}+)(?![A-Za-z0-9_]))",
       Scope::Line, 0, token_body_ok});
  add({"gitlab-token", "a GitLab token (glpat-, glptt-, gldt-, glrt-, runner registration GR1348941…)",
       exact({"glpat-", "glptt-", "gldt-", "glrt-", "gloas-", "glcbt-", "GR1348941"}),
       R"((?<![A-Za-z0-9_-])(?<v>(?:glpat|glptt|gldt|glrt|gloas|glcbt)-[A-Za-z0-9_-]{20,64}+|GR1348941[A-Za-z0-9_-]{20,64}+)(?![A-Za-z0-9_-]))",
       Scope::Line, 0, token_body_ok});
  add({"slack-webhook", "a Slack incoming-webhook or workflow URL", folded({"https://hooks.slack.com/"}),
       R"((?i)(?<v>https://hooks\.slack\.com/(?:services|workflows|triggers)/(?-i:[A-Za-z0-9+/_-]{20,200}+)))",
       Scope::Line, 0, not_placeholder});
  add({"slack-token", "a Slack token (xoxb-, xoxp-, xoxa-, xoxe-, xoxs-, xapp-)",
       exact({"xoxb-", "xoxp-", "xoxa-", "xoxo-", "xoxr-", "xoxs-", "xoxe-", "xoxe.", "xapp-"}),
       R"((?<![A-Za-z0-9_-])(?<v>xox[abposer][.-](?:[0-9]{1,2}-)?[0-9A-Za-z-]{20,250}+|xapp-[0-9]-[A-Z0-9]{6,20}-[0-9]{6,20}-[a-z0-9]{32,80}+)(?![A-Za-z0-9_-]))",
       Scope::Line, 0, token_body_ok});
  add({"stripe-key", "a Stripe secret or restricted key (sk_live_, sk_test_, rk_…) or webhook secret (whsec_)",
       exact({"sk_live_", "sk_test_", "rk_live_", "rk_test_", "whsec_"}),
       R"((?<![A-Za-z0-9_])(?<v>(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,247}+|whsec_[A-Za-z0-9+/=]{24,64}+)(?![A-Za-z0-9_]))",
       Scope::Line, 0, token_body_ok});
  {
    std::vector<Anchor> anchors = folded({"twilio"});
    for (const char a : HEX) extend(anchors, std::string("SK") + a, HEX, false);
    add({"twilio-key", "a Twilio API key (SK + 32 hex digits) or a 32-hex-digit value assigned to a Twilio name",
         anchors,
         std::string(R"((?|(?<![A-Za-z0-9])(?<v>SK[0-9a-fA-F]{32})(?![A-Za-z0-9])|(?i)twilio[a-z0-9_.-]{0,30}+)") +
             std::string(ASSIGN) + R"(["']?(?<v>(?-i:[0-9a-f]{32}))(?![0-9A-Za-z])))",
         Scope::Name, 0, not_placeholder});
  }
  {
    std::vector<Anchor> anchors;
    extend(anchors, "SG.", BASE64URL, false);
    add({"sendgrid-key", "a SendGrid API key (SG.…)", anchors,
         R"((?<![A-Za-z0-9_-])(?<v>SG\.[A-Za-z0-9_-]{22}\.[A-Za-z0-9_-]{43})(?![A-Za-z0-9_-]))", Scope::Line, 0,
         token_body_ok});
  }
  add({"mailgun-key", "a Mailgun API key (key-… or the newer private key format assigned to a Mailgun name)",
       exact({"key-"}) + folded({"mailgun"}),
       std::string(R"((?|(?<![A-Za-z0-9_-])(?<v>key-[0-9a-f]{32})(?![A-Za-z0-9_-])|(?i)mailgun[a-z0-9_.-]{0,30}+)") +
           std::string(ASSIGN) + R"(["']?(?<v>(?-i:[0-9a-f]{32}-[0-9a-f]{8}-[0-9a-f]{8}))(?![0-9A-Za-z])))",
       Scope::Name, 0, token_body_ok});
  add({"npm-token", "an npm access token (npm_…) or an _authToken of an .npmrc", exact({"npm_", "_authToken"}),
       R"((?|(?<![A-Za-z0-9_])(?<v>npm_[A-Za-z0-9]{36})(?![A-Za-z0-9_])|_authToken[ \t]{0,4}+=[ \t]{0,4}+["']?(?<v>[^\s"'$]{16,200}+)))",
       Scope::Line, 0, token_body_ok});
  add({"pypi-token", "a PyPI or TestPyPI upload token (pypi-AgEI…)",
       exact({"pypi-AgEIcHlwaS5vcmc", "pypi-AgENdGVzdC5weXBpLm9yZw"}),
       R"((?<v>pypi-(?:AgEIcHlwaS5vcmc|AgENdGVzdC5weXBpLm9yZw)[A-Za-z0-9_-]{50,1000}+))", Scope::Line, 0,
       token_body_ok});
  add({"anthropic-key", "an Anthropic API key (sk-ant-…)", exact({"sk-ant-"}),
       R"((?<![A-Za-z0-9_-])(?<v>sk-ant-(?:api|admin|oat|ort)[0-9]{2}-[A-Za-z0-9_-]{80,120}+)(?![A-Za-z0-9_-]))",
       Scope::Line, 0, token_body_ok});
  add({"openai-key", "an OpenAI API key (sk-…T3BlbkFJ…, sk-proj-, sk-svcacct-, sk-admin-)",
       exact({"sk-proj-", "sk-svcacct-", "sk-admin-", "T3BlbkFJ"}),
       R"((?<![A-Za-z0-9_-])(?<v>sk-(?:proj-|svcacct-|admin-)?[A-Za-z0-9_-]{20,300}+)(?![A-Za-z0-9_-]))", Scope::Name,
       0, openai_ok});
  {
    std::vector<Anchor> anchors;
    extend(anchors, "hf_", ALNUM, false);
    add({"huggingface-token", "a Hugging Face access token (hf_…)", anchors,
         R"((?<![A-Za-z0-9_])(?<v>hf_[A-Za-z0-9]{34,40}+)(?![A-Za-z0-9_]))", Scope::Line, 0, token_body_ok});
  }
  add({"groq-key", "a Groq API key (gsk_…)", exact({"gsk_"}),
       R"((?<![A-Za-z0-9_])(?<v>gsk_[A-Za-z0-9]{52})(?![A-Za-z0-9_]))", Scope::Line, 0, token_body_ok});
  // Tokens of other services whose format is their own prefix.
  const auto prefixed = [&](std::string_view name, std::string_view description, std::vector<Anchor> anchors,
                            std::string_view body, Scope scope = Scope::Line) {
    add({name, description, std::move(anchors),
         R"((?<![A-Za-z0-9_-])(?<v>)" + std::string(body) + R"()(?![A-Za-z0-9_-]))", scope, 0, token_body_ok});
  };
  for (const PrefixedToken& t : PREFIXED_TOKENS) prefixed(t.name, t.description, exact_all(t.anchors), t.body);
  {
    std::vector<Anchor> anchors;
    extend(anchors, ":AA", BASE64URL, false);
    prefixed("telegram-bot-token", "a Telegram bot token (bot id, \":AA\" and 33 characters)", anchors,
             R"([0-9]{8,10}:AA[A-Za-z0-9_-]{33})", Scope::Name);
  }
  {
    std::vector<Anchor> anchors = exact({":APA91b"});
    prefixed("fcm-server-key", "a Firebase Cloud Messaging server key (…:APA91b…)", anchors,
             R"([A-Za-z0-9_-]{7,40}+:APA91b[A-Za-z0-9_-]{100,200}+)", Scope::Name);
  }
  {
    std::vector<Anchor> anchors;
    extend(anchors, "EAA", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", false);
    prefixed("facebook-token", "a Facebook (Meta) access token (EAA…)", anchors, R"(EAA[A-Z][A-Za-z0-9]{80,400}+)");
  }
  add({"terraform-token", "a Terraform Cloud or Enterprise API token (….atlasv1.…)", exact({".atlasv1."}),
       R"((?<![A-Za-z0-9])(?<v>[A-Za-z0-9]{14}\.atlasv1\.[A-Za-z0-9_=-]{60,90}+)(?![A-Za-z0-9_=-]))", Scope::Name, 0,
       token_body_ok});
  {
    std::vector<Anchor> anchors;
    extend(anchors, "-us", "123456789", false);
    prefixed("mailchimp-key", "a Mailchimp API key (32 hex digits and the data centre, -us…)", anchors,
             R"([0-9a-f]{32}-us[0-9]{1,2})", Scope::Name);
  }
  add({"discord-webhook", "a Discord webhook URL",
       folded({"discord.com/api/webhooks/", "discordapp.com/api/webhooks/"}),
       R"((?<v>(?i:discord(?:app)?\.com)/api/webhooks/[0-9]{17,20}/[A-Za-z0-9_-]{60,68}+))", Scope::Line, 0,
       token_body_ok});
  add({"heroku-api-key", "a Heroku API key (a UUID assigned to a Heroku name)", folded({"heroku"}),
       std::string(R"((?i)heroku[a-z0-9_.-]{0,30}+)") + std::string(ASSIGN) +
           R"(["']?(?<v>[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})(?![0-9A-Za-z-]))",
       Scope::Name, 0, not_placeholder});
  {
    std::vector<Anchor> anchors;
    extend(anchors, "eyJ", BASE64URL, false);
    add({"jwt", "a JSON Web Token (three base64url parts, the first two JSON)", anchors,
         R"((?<![A-Za-z0-9_-])(?<v>eyJ[A-Za-z0-9_-]{8,4096}+\.eyJ[A-Za-z0-9_-]{8,8192}+\.[A-Za-z0-9_-]{16,1024}+)(?![A-Za-z0-9_-]))",
         Scope::Line, 0, jwt_ok});
  }
  {
    std::vector<Anchor> anchors;
    extend(anchors, "", ALNUM, true);
    for (Anchor& a : anchors) a.literal += "://";
    // A password holding a raw "@" ends at the last one before the host, as most drivers read it.
    add({"url-password",
         "the password of a URL or connection string (postgres://user:PASSWORD@host, amqp, redis, https…)", anchors,
         R"((?i)(?<![a-z0-9+.-])[a-z][a-z0-9+.-]{0,30}+://(?<u>[^\s:@/'"`<>]{0,128}+):(?<v>[^\s/'"`<>]{1,256})@(?=[a-z0-9\[]))",
         Scope::Name, 0, url_password_ok});
  }
  add({"basic-auth",
       "the credentials of an HTTP Basic Authorization header, of `curl -u user:password` and `auth=(user, password)`, or of a registry in a Docker configuration (\"auth\")",
       folded({"authorization"}) + exact({"\"auth\"", " -u ", "--user ", "auth=(", "auth = ("}),
       R"re((?|(?: -u|--user)[ \t=]{1,4}+["']?[^\s:'"]{1,64}+:(?!:)(?<v>[^\s'"]{1,256}+)|auth[ \t]?=[ \t]?\([ \t]{0,4}+(?:"[^"\n]{1,64}+"|'[^'\n]{1,64}+')[ \t]{0,4}+,[ \t]{0,4}+(?|"(?<v>[^"\n]{1,256}+)"|'(?<v>[^'\n]{1,256}+)')|(?i)authorization["']?[ \t]{0,4}+[:=,][ \t]{0,4}+["']?basic[ \t]{1,4}+(?<v>(?-i:[A-Za-z0-9+/]{8,400}+={0,2}))|"auth"[ \t]{0,4}+:[ \t]{0,4}+"(?<v>[A-Za-z0-9+/]{8,400}+={0,2})"))re",
       Scope::Name, 0, basic_auth_ok});
  add({"bearer-token", "a high-entropy bearer token in an Authorization header or a curl command", folded({"bearer "}),
       R"((?i)bearer[ \t]{1,4}+(?<v>(?-i:[A-Za-z0-9._~+/-]{20,2048}+=*+))(?![A-Za-z0-9._~+/=-]))", Scope::Line, 0,
       [](const Candidate& c) { return !c.value().starts_with("eyJ") && high_entropy(c.value()); }});
  add({"kubernetes-secret", "a value under data: or stringData: of a Kubernetes Secret manifest", exact({"kind:"}), "",
       Scope::Block, 65536, nullptr, kubernetes_secret});
  {
    std::vector<Anchor> anchors = folded(
        {"password",   "passwd",     "passphrase", "secret",   "api_key",    "api-key",     "api.key",    "apikey",
         "access_key", "access-key", "accesskey",  "auth_key", "authkey",    "private_key", "privatekey", "private-key",
         "token",      "credential", "encryption", "signing",  "master_key", "masterkey",   "master-key", "app_key",
         "appkey",     "app-key",    "license",    "licence",  "client_key", "clientkey",   "client-key", "consumer",
         "shared_key", "sharedkey",  "shared-key", "hmac"});
    extend(anchors, "pwd", "=:\"'_-. ", true);
    add({"generic-secret",
         "a high-entropy value assigned to a password, secret, api_key, token, credential or encryption/signing/app key name",
         anchors,
         std::string(
             R"((?i)(?<![a-z0-9])[a-z0-9_.-]{0,40}?(?:password|passwd|passphrase|pwd|secret|api[_.-]?key|access[_.-]?key|auth[_.-]?key|private[_.-]?key|token|credentials?|(?:encryption|signing|master|app|licen[cs]e|client|consumer|shared|hmac)[_.-]?key)[a-z0-9_.-]{0,24}+)") +
             std::string(ASSIGN) +
             R"re((?|"(?<v>[^"\s\\]{8,1024}+)"|'(?<v>[^'\s\\]{8,1024}+)'|`(?<v>[^`\s\\]{8,1024}+)`|(?<v>[^\s"'`;,<>(){}\[\]\\]{8,512}+)(?![^\s;,)}\]<])))re",
         Scope::Name, 0, generic_ok, nullptr, query_value_end});
  }
  return rules;
}

}  // namespace

const std::vector<Rule>& rule_table() {
  static const std::vector<Rule> table = build();
  return table;
}

}  // namespace vorlix::secrets::detail
