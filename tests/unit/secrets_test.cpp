#include "secrets/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "secrets/rules.h"

using vorlix::secrets::redact;
using vorlix::secrets::scan;

namespace {

// Credentials are made here, from a fixed seed, so that no real one is ever used and this file
// holds none a scanner could flag.
class Fakes {
 public:
  std::string of(std::string_view alphabet, std::size_t n) {
    std::string s;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(rng_)];
    return s;
  }
  std::string alnum(std::size_t n) { return of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", n); }
  std::string hex(std::size_t n) { return of("0123456789abcdef", n); }
  std::string base64(std::size_t n) {
    return of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", n);
  }
  std::string base64url(std::size_t n) {
    return of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-", n);
  }
  std::string upper32(std::size_t n) { return of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", n); }
  std::string digits(std::size_t n) { return of("0123456789", n); }
  std::string password(std::size_t n) {
    return of("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789#%&*+=?!", n);
  }
  std::string pem_body(std::size_t lines) {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i) s += base64(64) + "\n";
    return s;
  }

 private:
  std::mt19937_64 rng_{20270104};
};

std::string b64(std::string_view in, bool url = false) {
  static constexpr char STD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr char URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const char* t = url ? URL : STD;
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {t[v >> 18], t[(v >> 12) & 63]};
    if (!url) out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63]};
    if (!url) out += "=";
  }
  return out;
}

struct Case {
  std::string rule;  // empty: a decoy, which must yield nothing
  std::string text;
  std::string value;  // what the finding must cover
  std::string path;
};

Case hit(std::string rule, const std::string& before, const std::string& value, const std::string& after,
         std::string path = {}) {
  return {std::move(rule), before + value + after, value, std::move(path)};
}
Case decoy(std::string text, std::string path = {}) { return {{}, std::move(text), {}, std::move(path)}; }

std::vector<Case> cases() {
  Fakes f;
  std::vector<Case> v;
  const std::string pem = f.pem_body(12);
  const auto block = [](std::string_view kind, const std::string& body) {
    return "-----BEGIN " + std::string(kind) + "-----\n" + body + "-----END " + std::string(kind) + "-----";
  };
  // private-key: the block is the value, whatever its kind; public material and format examples are not.
  v.push_back(hit("private-key", "key = '''\n", block("RSA PRIVATE KEY", pem), "\n'''\n"));
  v.push_back(hit("private-key", "", block("OPENSSH PRIVATE KEY", pem), "\n"));
  v.push_back(hit("private-key", "", block("ENCRYPTED PRIVATE KEY", "Proc-Type: 4,ENCRYPTED\n\n" + pem), ""));
  v.push_back(hit("private-key", "", block("PGP PRIVATE KEY BLOCK", "\n" + pem), "\n"));
  {
    std::string escaped = block("EC PRIVATE KEY", pem);
    for (std::size_t at = escaped.find('\n'); at != std::string::npos; at = escaped.find('\n', at + 2)) {
      escaped.replace(at, 1, "\\n");
    }
    v.push_back(hit("private-key", "{\"key\": \"", escaped, "\\n\"}"));
  }
  v.push_back(decoy(block("PUBLIC KEY", pem)));
  v.push_back(decoy(block("CERTIFICATE", pem)));
  v.push_back(decoy("-----BEGIN PRIVATE KEY-----\n...\n-----END PRIVATE KEY-----\n"));
  v.push_back(decoy("if line.startswith(\"-----BEGIN RSA PRIVATE KEY-----\"):\n"));

  // AWS: the id alone; the secret by its name or beside the id; the documentation's pair never.
  const std::string key_id = "AKIA" + f.upper32(16);
  v.push_back(hit("aws-access-key-id", "aws_access_key_id = ", key_id, "\n"));
  v.push_back(hit("aws-access-key-id", "\"AccessKeyId\": \"", "ASIA" + f.upper32(16), "\","));
  v.push_back(hit("aws-secret-key", "aws_secret_access_key = ", f.base64(40), "\n"));
  v.push_back(hit("aws-secret-key", "export AWS_SECRET_ACCESS_KEY=\"", f.base64(40), "\"\n"));
  v.push_back(hit("aws-secret-key", "\"SecretAccessKey\": \"", f.base64(40), "\""));
  v.push_back(
      decoy("aws_access_key_id = AKIA"
            "IOSFODNN7"
            "EXAMPLE\n"));
  v.push_back(
      decoy("aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCY"
            "EXAMPLEKEY\n"));
  v.push_back(decoy("id = \"XAKIA" + f.upper32(16) + "\"\n"));  // inside a longer word
  v.push_back(decoy("checksum = " + f.base64(40) + "\n"));      // 40 characters, no secret's name

  // Google Cloud.
  const std::string key_id_hex = f.hex(40);
  v.push_back(hit("gcp-service-account",
                  "{\n  \"type\": \"service_account\",\n  \"project_id\": \"p\",\n  \"private_key_id\": \"", key_id_hex,
                  "\",\n"));
  v.push_back(decoy("{\"private_key_id\": \"" + f.hex(40) + "\"}\n"));  // no service-account file
  v.push_back(hit("gcp-service-account", "{\"private_key_id\": \"", f.hex(40), "\", \"type\": \"service_account\"}\n"));
  v.push_back(hit("gcp-api-key", "const key = \"", "AIza" + f.base64url(35), "\";"));
  v.push_back(decoy("const key = \"AIzaXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\";"));

  // Azure.
  const std::string account_key = f.base64(86) + "==";
  v.push_back(hit("azure-connection-string", "DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=", account_key,
                  ";EndpointSuffix=core.windows.net"));
  v.push_back(hit(
      "azure-connection-string",
      "Endpoint=sb://ns.servicebus.windows.net/;SharedAccessKeyName=root;SharedAccessKey=", f.base64(43) + "=", "\n"));
  v.push_back(hit("azure-storage-key", "AZURE_STORAGE_KEY = \"", f.base64(86) + "==", "\""));
  v.push_back(decoy("DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=<your-account-key>;"));
  v.push_back(hit("azure-connection-string",
                  "https://acct.blob.core.windows.net/c?sv=2022-11-02&sp=r&sig=", f.base64url(43) + "%3D", "\n"));

  // Source hosts.
  v.push_back(hit("github-token", "GITHUB_TOKEN=", "ghp_" + f.alnum(36), "\n"));
  v.push_back(hit("github-token", "token: ", "github_pat_" + f.alnum(22) + "_" + f.alnum(59), "\n"));
  v.push_back(decoy("GITHUB_TOKEN=ghp_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"));
  v.push_back(hit("gitlab-token", "PRIVATE-TOKEN: ", "glpat-" + f.base64url(20), "\n"));

  // Chat and payment.
  v.push_back(
      hit("slack-token", "SLACK_BOT_TOKEN=", "xoxb-" + f.digits(12) + "-" + f.digits(13) + "-" + f.alnum(24), "\n"));
  v.push_back(decoy("SLACK_BOT_TOKEN=xoxb-YOUR-SLACK-BOT-TOKEN-GOES-HERE\n"));
  v.push_back(hit("slack-webhook", "url = \"",
                  "https://hooks.slack.com/services/T" + f.upper32(8) + "/B" + f.upper32(10) + "/" + f.alnum(24),
                  "\""));
  v.push_back(decoy("url = \"https://hooks.slack.com/services/T00000000/B00000000/XXXXXXXXXXXXXXXXXXXXXXXX\""));
  v.push_back(hit("stripe-key", "stripe.api_key = \"", "sk_live_" + f.alnum(24), "\""));
  v.push_back(hit("stripe-key", "STRIPE_WEBHOOK_SECRET=", "whsec_" + f.alnum(32), "\n"));
  v.push_back(decoy("publishable = \"pk_live_" + f.alnum(24) + "\""));  // publishable keys are public
  v.push_back(decoy("STRIPE_PUBLISHABLE_API_KEY=pk_test_" + f.alnum(24) + "\n"));
  v.push_back(hit("twilio-key", "api_key_sid = \"", "SK" + f.hex(32), "\""));
  v.push_back(hit("twilio-key", "TWILIO_AUTH_TOKEN = \"", f.hex(32), "\""));
  v.push_back(hit("sendgrid-key", "SENDGRID_API_KEY=", "SG." + f.base64url(22) + "." + f.base64url(43), "\n"));
  v.push_back(hit("mailgun-key", "MAILGUN_API_KEY=", "key-" + f.hex(32), "\n"));
  v.push_back(hit("mailgun-key", "mailgun_api_key: ", f.hex(32) + "-" + f.hex(8) + "-" + f.hex(8), "\n"));

  // Package registries.
  v.push_back(hit("npm-token", "NPM_TOKEN=", "npm_" + f.alnum(36), "\n"));
  v.push_back(hit("npm-token", "//registry.example.org/:_authToken=", f.alnum(40), "\n", ".npmrc"));
  v.push_back(decoy("//registry.example.org/:_authToken=${NPM_TOKEN}\n", ".npmrc"));
  v.push_back(hit("pypi-token", "password = ", "pypi-AgEIcHlwaS5vcmc" + f.base64url(70), "\n"));

  // AI providers.
  v.push_back(hit("anthropic-key", "ANTHROPIC_API_KEY=", "sk-ant-api03-" + f.base64url(93) + "AA", "\n"));
  v.push_back(hit("openai-key", "OPENAI_API_KEY=", "sk-proj-" + f.base64url(120), "\n"));
  v.push_back(hit("openai-key", "openai.api_key = '", "sk-" + f.alnum(20) + "T3BlbkFJ" + f.alnum(20), "'"));
  v.push_back(hit("huggingface-token", "HF_TOKEN=", "hf_" + f.alnum(34), "\n"));
  v.push_back(hit("groq-key", "GROQ_API_KEY=", "gsk_" + f.alnum(52), "\n"));
  v.push_back(decoy("OPENAI_API_KEY=sk-proj-your-key-here\n"));

  // Other services' prefixed tokens: one row each, the format is the whole rule.
  v.push_back(hit("google-oauth", "client_secret: ", "GOCSPX-" + f.base64url(28), "\n"));
  v.push_back(hit("shopify-token", "X-Shopify-Access-Token: ", "shpat_" + f.hex(32), "\n"));
  v.push_back(hit("digitalocean-token", "DO_TOKEN=", "dop_v1_" + f.hex(64), "\n"));
  v.push_back(hit("vault-token", "VAULT_TOKEN=", "hvs." + f.base64url(90), "\n"));
  v.push_back(hit("telegram-bot-token", "bot = Bot('", f.digits(10) + ":AA" + f.base64url(33), "')\n"));
  v.push_back(hit("databricks-token", "DATABRICKS_TOKEN=", "dapi" + f.hex(32), "\n"));
  v.push_back(hit("square-token", "SQUARE_ACCESS_TOKEN=", "sq0atp-" + f.base64url(22), "\n"));
  v.push_back(hit("postman-key", "POSTMAN_API_KEY=", "PMAK-" + f.hex(24) + "-" + f.hex(34), "\n"));
  v.push_back(
      hit("age-secret-key", "# created\n", "AGE-SECRET-KEY-1" + f.of("QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L", 58), "\n"));
  v.push_back(hit("sentry-token", "SENTRY_AUTH_TOKEN=", "sntrys_" + f.base64url(60), "\n"));
  v.push_back(hit("linear-key", "LINEAR_API_KEY=", "lin_api_" + f.alnum(40), "\n"));
  v.push_back(hit("atlassian-token", "JIRA_API_TOKEN=", "ATATT3" + f.base64url(180), "\n"));
  v.push_back(hit("newrelic-key", "NEW_RELIC_API_KEY=", "NRAK-" + f.upper32(27), "\n"));
  v.push_back(hit("doppler-token", "DOPPLER_TOKEN=", "dp.pt." + f.alnum(43), "\n"));
  v.push_back(hit("pulumi-token", "PULUMI_ACCESS_TOKEN=", "pul-" + f.hex(40), "\n"));
  v.push_back(hit("grafana-token", "GRAFANA_TOKEN=", "glsa_" + f.alnum(32) + "_" + f.hex(8), "\n"));
  v.push_back(hit("alibaba-access-key-id", "access_key_id: ", "LTAI" + f.alnum(20), "\n"));
  v.push_back(hit("mapbox-token", "MAPBOX_TOKEN=", "sk.eyJ" + f.base64url(60) + "." + f.base64url(22), "\n"));
  v.push_back(hit("fcm-server-key", "serverKey = \"", "AAAA" + f.base64url(7) + ":APA91b" + f.base64url(134), "\""));
  v.push_back(hit("discord-webhook", "url = 'https://",
                  "discord.com/api/webhooks/" + f.digits(18) + "/" + f.base64url(68), "'\n"));
  v.push_back(hit("heroku-api-key", "HEROKU_API_KEY=",
                  f.hex(8) + "-" + f.hex(4) + "-" + f.hex(4) + "-" + f.hex(4) + "-" + f.hex(12), "\n"));
  v.push_back(hit("rubygems-key", "GEM_HOST_API_KEY=", "rubygems_" + f.hex(48), "\n"));
  v.push_back(hit("braintree-token", "BT_TOKEN=",
                  "access_token$production$" + f.of("abcdefghijklmnopqrstuvwxyz0123456789", 16) + "$" + f.hex(32),
                  "\n"));
  v.push_back(hit("dropbox-token", "DROPBOX_TOKEN=", "sl.B" + f.base64url(135), "\n"));
  v.push_back(hit("facebook-token", "FB_TOKEN=", "EAAG" + f.alnum(120), "\n"));
  v.push_back(hit("dynatrace-token", "DT_API_TOKEN=", "dt0c01." + f.upper32(24) + "." + f.upper32(64), "\n"));
  v.push_back(hit("easypost-key", "EASYPOST_API_KEY=", "EZAK" + f.alnum(54), "\n"));
  v.push_back(hit("figma-token", "FIGMA_TOKEN=", "figd_" + f.base64url(40), "\n"));
  v.push_back(hit("planetscale-token", "PLANETSCALE_TOKEN=", "pscale_tkn_" + f.base64url(43), "\n"));
  v.push_back(hit("shippo-token", "SHIPPO_TOKEN=", "shippo_live_" + f.hex(40), "\n"));
  v.push_back(hit("terraform-token", "token = \"", f.alnum(14) + ".atlasv1." + f.alnum(67), "\"\n"));
  v.push_back(hit("typeform-token", "TYPEFORM_TOKEN=", "tfp_" + f.base64url(59), "\n"));
  v.push_back(hit("flutterwave-key", "FLW_SECRET_KEY=", "FLWSECK-" + f.hex(32) + "-X", "\n"));
  v.push_back(hit("duffel-token", "DUFFEL_TOKEN=", "duffel_live_" + f.base64url(43), "\n"));
  v.push_back(hit("mailchimp-key", "MAILCHIMP_KEY: ", f.hex(32) + "-us14", "\n"));
  v.push_back(
      hit("clojars-token", "CLOJARS_TOKEN=", "CLOJARS_" + f.of("abcdefghijklmnopqrstuvwxyz0123456789", 60), "\n"));
  v.push_back(hit("artifactory-key", "ARTIFACTORY_API_KEY=", "AKCp" + f.alnum(69), "\n"));
  v.push_back(hit("sourcegraph-token", "SRC_ACCESS_TOKEN=", "sgp_" + f.hex(40), "\n"));
  v.push_back(hit("bitbucket-token", "BITBUCKET_APP_PASSWORD=", "ATBB" + f.alnum(32), "\n"));
  v.push_back(hit("adafruit-key", "ADAFRUIT_IO_KEY=", "aio_" + f.alnum(28), "\n"));
  v.push_back(hit("openshift-token", "oc login --token=", "sha256~" + f.base64url(43), "\n"));
  v.push_back(hit("cloudflare-origin-ca-key", "CF_ORIGIN_CA_KEY=", "v1.0-" + f.hex(24) + "-" + f.hex(146), "\n"));
  v.push_back(hit("bearer-token", "curl -H \"Authorization: Bearer ", f.alnum(40), "\" https://api.internal/v1\n"));
  v.push_back(decoy("curl -H \"Authorization: Bearer YOUR_ACCESS_TOKEN\" https://api.example.com\n"));
  v.push_back(decoy("curl -H \"Authorization: Bearer <token>\" https://api.example.com\n"));

  // JWTs: real claims are findings; the token every introduction shows is not.
  const auto jwt = [&](const std::string& payload) {
    return b64("{\"alg\":\"HS256\",\"typ\":\"JWT\"}", true) + "." + b64(payload, true) + "." + f.base64url(43);
  };
  v.push_back(hit("jwt", "Authorization: Bearer ", jwt("{\"sub\":\"" + f.digits(9) + "\",\"iat\":1700000000}"), "\n"));
  v.push_back(decoy("token = '" + jwt("{\"sub\":\"1234567890\",\"name\":\"John Doe\",\"iat\":1516239022}") + "'\n"));

  // Passwords in URLs and Basic authorization.
  v.push_back(hit("url-password", "DATABASE_URL=postgres://app:", f.password(18), "@db.internal:5432/app\n"));
  v.push_back(hit("url-password", "broker = 'amqp://svc:", f.alnum(16), "@mq:5672//'\n"));
  v.push_back(decoy("engine = create_engine(\"postgresql://scott:tiger@localhost/test\")\n"));
  v.push_back(decoy("url = 'mysql://user:password@localhost/db'\n"));
  v.push_back(decoy("url = 'redis://:${REDIS_PASSWORD}@cache:6379/0'\n"));
  v.push_back(decoy("see https://example.com:8080/path@v2\n"));
  v.push_back(hit("basic-auth", "headers = {'Authorization': 'Basic ", b64("deploy:" + f.password(16)), "'}\n"));
  v.push_back(decoy("headers = {'Authorization': 'Basic " + b64("user:password") + "'}\n"));
  v.push_back(decoy("authorization: Basic " + b64("deploy:changeme") + "\n"));  // lower case: still base64
  v.push_back(hit("basic-auth", "curl -u deploy:", f.password(20), " https://artifacts.internal/x.tgz\n"));
  v.push_back(decoy("curl -u user:password https://api.example.com/\n"));
  v.push_back(hit("basic-auth", "r = requests.get(url, auth=(\"deploy\", \"", f.password(20), "\"))\n"));
  v.push_back(decoy("r = requests.get(url, auth=('user', 'pass'))\n"));
  v.push_back(
      hit("basic-auth", "{\"auths\": {\"registry.internal\": {\"auth\": \"", b64("ci:" + f.password(20)), "\"}}}\n"));

  // Generic assignments: high-entropy values only.
  v.push_back(hit("generic-secret", "DB_PASSWORD=", f.password(20), "\n", ".env"));
  v.push_back(hit("generic-secret", "    \"client_secret\": \"", f.alnum(32), "\",\n"));
  v.push_back(hit("generic-secret", "app.config['SECRET_KEY'] = '", f.hex(48), "'\n"));
  v.push_back(hit("generic-secret", "api_token: ", f.base64(28), "\n", "config.yml"));
  v.push_back(hit("generic-secret", "define( 'DB_PASSWORD', '", f.password(24), "' );\n", "wp-config.php"));
  v.push_back(hit("generic-secret", "<password>", f.password(20), "</password>\n"));
  v.push_back(hit("generic-secret", "<add key=\"DbPassword\" value=\"", f.password(20), "\" />\n"));
  v.push_back(hit("generic-secret", "DB_PASS_TOKEN: \"", "Qm7%sz" + f.alnum(14), "\"\n"));    // "%s" inside a value
  v.push_back(decoy("auth_token = \"Bearer-%s-9f8a7b6c\"\n"));                                // a format string
  v.push_back(hit("generic-secret", "DB_PASSWORD=", "%" + f.alnum(18) + "9", "\n", ".env"));  // starts with a sign
  v.push_back(decoy("set DB_PASSWORD=%DB_PASSWORD_FROM_VAULT%\n"));                           // a Windows variable
  v.push_back(hit("generic-secret", "ENCRYPTION_KEY=", f.base64(44), "\n", ".env"));
  v.push_back(
      decoy("{\"password\": \"pbkdf2_sha256$260000$" + f.alnum(22) + "$" + f.base64(44) + "\"}\n"));  // a stored hash
  v.push_back(decoy("EXAMPLE_API_KEY = \"" + f.alnum(32) + "\"\n"));  // the name says it is not real
  v.push_back(hit("generic-secret", "GET /revoke?token=", f.alnum(24),
                  "&callback=cb HTTP/1.1\n"));                                     // ends at the next parameter
  v.push_back(decoy("password: '" + b64("not my real password") + "'\n"));         // words in base64
  v.push_back(decoy("if token == Comment.Special:\n"));                            // a comparison with an expression
  v.push_back(decoy("bool end = Tok.getKind() == AsmToken::EndOfStatement1;\n"));  // C++ scope, not a key
  v.push_back(decoy("  perldoc -u Some::Modulename\n"));
  v.push_back(decoy("x = ('my passphrase', 'username_12')\n"));  // two items of a list
  v.push_back(decoy("generate_password_hash(\"secret\", salt_length=0)\n"));
  v.push_back(decoy("api_key = \"abc123def456ghi789\"\n"));  // typed, not drawn
  v.push_back(decoy("password = \"P@ssw0rd2024!\"\n"));      // a word in disguise
  v.push_back(
      decoy("stripe.api_key = \"sk_test_"
            "4eC39HqLyjWDarjtT1zdp7dc\"\n"));  // the vendor's documented key
  v.push_back(decoy("password = \"changeme\"\n"));
  v.push_back(decoy("password: hunter2\n"));
  v.push_back(decoy("API_KEY=YOUR_API_KEY\n"));
  v.push_back(decoy("token = \"${GITHUB_TOKEN}\"\n"));
  v.push_back(decoy("secret = \"$(cat /run/secret)\"\n"));
  v.push_back(decoy("api_key = get_api_key(config)\n"));
  v.push_back(decoy("token = self.next_token\n"));
  v.push_back(decoy("password = \"Password123!\"\n"));
  v.push_back(decoy("session_token = \"123e4567-e89b-12d3-a456-426614174000\"\n"));
  v.push_back(decoy("private_key_path = \"certs/server-key.pem\"\n"));
  v.push_back(decoy("password = \"********\"\n"));
  v.push_back(decoy("password=\n"));
  v.push_back(decoy("\"integrity\": \"sha512-" + f.base64(86) + "==\"\n"));
  v.push_back(decoy("  auth_token: " + f.base64(28) + "\n", "yarn.lock"));
  return v;
}

}  // namespace

TEST(SecretRules, EachRuleFindsItsCredentialsAndNoDecoy) {
  for (const Case& c : cases()) {
    const auto found = scan(c.text, c.path);
    if (c.rule.empty()) {
      EXPECT_TRUE(found.empty()) << "decoy flagged as " << found.front().rule << ":\n" << c.text;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.rule << ":\n" << c.text;
    EXPECT_EQ(found[0].rule, c.rule) << c.text;
    EXPECT_EQ(c.text.substr(found[0].offset, found[0].length), c.value) << c.text;
  }
}

TEST(SecretRules, EveryRuleHasAStableKebabCaseNameAndACase) {
  std::set<std::string> names;
  for (const auto& r : vorlix::secrets::rules()) {
    EXPECT_FALSE(r.description.empty()) << r.name;
    EXPECT_TRUE(std::all_of(r.name.begin(), r.name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    })) << r.name;
    EXPECT_TRUE(names.insert(std::string(r.name)).second) << "twice: " << r.name;
  }
  std::set<std::string> covered;
  for (const Case& c : cases()) covered.insert(c.rule);
  for (const auto& name : names) {
    if (name != "kubernetes-secret") {
      EXPECT_TRUE(covered.count(name)) << "no case for " << name;
    }
  }
}

TEST(SecretScan, FindingsAreOrderedWithTheirLinesAndTheMarkerLetsALineThrough) {
  Fakes f;
  const std::string gh = "ghp_" + f.alnum(36);
  const std::string aws = "AKIA" + f.upper32(16);
  const std::string stripe = "sk_live_" + f.alnum(24);
  const std::string allowed = "npm_" + f.alnum(36);
  const std::string text =
      "first line\r\n"
      "token = \"" +
      gh + "\"\n\n" + "fixture = \"" + allowed + "\"  # vorlix:allow-secret\n" + "pair = " + aws + " " + stripe + "\n";
  const auto found = scan(text);
  ASSERT_EQ(found.size(), 3u);
  const std::pair<std::string, std::size_t> expected[] = {
      {"github-token", 2}, {"aws-access-key-id", 5}, {"stripe-key", 5}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].rule, expected[i].first);
    EXPECT_EQ(found[i].line, expected[i].second) << found[i].rule;
    if (i) {
      EXPECT_GE(found[i].offset, found[i - 1].offset + found[i - 1].length);
    }
  }
  EXPECT_EQ(text.substr(found[1].offset, found[1].length), aws);
}

TEST(SecretScan, TheSpecificRuleWinsOverTheGenericOne) {
  Fakes f;
  const std::string key = "sk-proj-" + f.base64url(100);
  const auto found = scan("api_key = \"" + key + "\"\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rule, "openai-key");
  EXPECT_EQ(found[0].length, key.size());
}

TEST(SecretScan, KubernetesSecretDataAndStringDataValues) {
  Fakes f;
  const std::string encoded = b64(f.password(20));
  const std::string plain = f.alnum(24);
  const std::string manifest =
      "apiVersion: v1\nkind: Secret\nmetadata:\n  name: db\ntype: Opaque\ndata:\n  password: " + encoded +
      "\n  username: " + b64(f.alnum(12)) + "\n  empty: \"\"\nstringData:\n  token: \"" + plain +
      "\"\n  ref: '{{ .Values.token }}'\n" + "---\nkind: ConfigMap\ndata:\n  colour: " + f.alnum(24) + "\n";
  const auto found = scan(manifest, "deploy/secret.yaml");
  // Only a line of its own names the kind: the same words inside a line are not a manifest.
  EXPECT_TRUE(scan("x = 'kind: Secret'\nstringData:\n  colour: " + plain + "\n").empty());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(manifest.substr(found[0].offset, found[0].length), encoded);
  EXPECT_EQ(found[0].line, 7u);
  EXPECT_EQ(manifest.substr(found[1].offset, found[1].length), plain);
  EXPECT_EQ(found[1].rule, "kubernetes-secret");
}

TEST(SecretScan, LongLinesAreSearchedThroughout) {
  // Minified code: one line of hundreds of kilobytes, credentials deep inside it and at its very end.
  Fakes f;
  const std::string a = "ghp_" + f.alnum(36), b = "AKIA" + f.upper32(16);
  std::string line;
  while (line.size() < 300000) line += "var x" + std::to_string(line.size()) + "=function(){return 1};";
  const std::size_t at_a = line.size() / 2;
  line.insert(at_a, "'" + a + "'");
  line += b;
  const auto found = scan(line);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].offset, at_a + 1);
  EXPECT_EQ(found[1].offset, line.size() - b.size());
  EXPECT_EQ(found[1].line, 1u);
}

TEST(SecretRedact, ReplacesEachValueAndKeepsEverythingElse) {
  Fakes f;
  const std::string secret = f.password(20), token = "ghp_" + f.alnum(36);
  const std::string text = "DB_PASSWORD=" + secret + "\nnext\ttoken=" + token + " tail\n";
  const auto found = scan(text, ".env");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(redact(text, found), "DB_PASSWORD=[redacted: generic-secret]\nnext\ttoken=[redacted: github-token] tail\n");
  EXPECT_EQ(redact(text, {}), text);
  // A finding that does not fit the text is left out, not applied in part.
  EXPECT_EQ(redact("short", {{"x", 1, 3, 99}}), "short");
}

TEST(SecretValues, EntropyAndPlaceholderChecks) {
  using namespace vorlix::secrets::detail;
  EXPECT_DOUBLE_EQ(shannon_entropy("aaaa"), 0.0);
  EXPECT_DOUBLE_EQ(shannon_entropy("abcd"), 2.0);
  EXPECT_EQ(decode_base64(b64("user:pass")), "user:pass");
  EXPECT_EQ(decode_base64("not base64!"), "");
  Fakes f;
  EXPECT_TRUE(high_entropy(f.password(11) + "7"));
  EXPECT_TRUE(high_entropy(f.alnum(40)));
  EXPECT_TRUE(high_entropy(f.hex(32)));
  for (const char* weak : {"abcdefgh1", "ConfigurationValue", "settings.DATABASE_PASSWORD", "aaaaaaaaaaaa1",
                           "abababab12", "xxxxxxxx", "/etc/app/key.pem"}) {
    EXPECT_FALSE(high_entropy(weak)) << weak;
  }
}

// A random token may hold a short filler word by chance ("…zfAke7…", "…QXXXX4…"): about one in ten
// thousand of them did, and went unreported, where the word alone between signs is a placeholder.
TEST(SecretValues, AShortFillerCountsAsAWordNotAsLettersInsideAToken) {
  using namespace vorlix::secrets::detail;
  Fakes f;
  for (const std::string inside : {"fAke", "yOUR", "xxXx", "FAKE"}) {
    const std::string token = "ghp_" + f.alnum(10) + "7" + inside + "Q" + f.alnum(21);
    const auto found = scan("TOKEN = '" + token + "'\n");
    ASSERT_EQ(found.size(), 1u) << inside;
    EXPECT_EQ(found[0].rule, "github-token") << inside;
  }
  for (const char* placeholder : {"ghp_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "ghp_YOUR_TOKEN_HERE_0123456789abcdefghi",
                                  "ghp_fake_token_for_the_tests_0123456789", "sk_live_xxxxxxxxxxxxxxxxxxxxxxxx"}) {
    EXPECT_TRUE(scan(std::string("TOKEN = '") + placeholder + "'\n").empty()) << placeholder;
  }
  EXPECT_TRUE(is_placeholder("AIzaXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"));
  EXPECT_TRUE(is_placeholder("your-api-key"));
}
