// A service on HTTPS whose certificate comes from an authority the system does not know: the
// failure is told as what it is, at once, and SSL_CERT_FILE / SSL_CERT_DIR make the authority
// trusted. The authority is made for the test with the openssl command and thrown away after.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "devserver.h"
#include "support/json.h"
#include "support/text.h"
#include "sys/process.h"
#include "test_support.h"

namespace vt = vorlix::testing;
using vorlix::support::starts_with;

namespace {

// A throw-away authority (ca.pem) and a certificate it signed for 127.0.0.1 (server.pem, server.key).
void make_authority(const vt::TempDir& dir) {
  const auto run = [&](const std::vector<std::string>& args) {
    vorlix::sys::ProcessOptions o;
    o.cwd = dir.path();
    const auto r = vorlix::sys::run_process(args, o);
    ASSERT_EQ(r.exit_code, 0) << vorlix::support::join(args, " ") << "\n" << r.err;
  };
  vt::write_file(dir / "ext", "subjectAltName=IP:127.0.0.1\n");
  // Elliptic-curve keys, made at once: making RSA keys took most of each test's time.
  run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=vorlix test authority"});
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key",
       "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
  run({"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
       "server.pem", "-days", "2", "-extfile", "ext"});
  std::filesystem::create_directory(dir / "certs");
  std::filesystem::copy_file(dir / "ca.pem", dir / "certs/ca.pem");
  run({"openssl", "rehash", "certs"});
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_authority(pki);
    if (HasFatalFailure()) return;
    vt::DevServerOptions o;
    o.tls_cert = pki / "server.pem";
    o.tls_key = pki / "server.key";
    server = std::make_unique<vt::DevServer>(o);
  }
  // The runs start from a clean environment: only what a test names is trusted beyond the system.
  vt::RunResult projects(const std::map<std::string, std::optional<std::string>>& env) {
    return vt::run_against(*server, {"projects"}, env);
  }

  vt::TempDir pki;
  std::unique_ptr<vt::DevServer> server;
};

}  // namespace

TEST_F(TlsTest, AnUnknownAuthorityIsReportedAsSuchWithoutRetrying) {
  ASSERT_TRUE(server);
  const auto r = projects({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(starts_with(r.err, "✗ The service's certificate could not be verified: ")) << r.err;
  EXPECT_NE(r.err.find("SSL_CERT_FILE"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Cannot connect"), std::string::npos) << r.err;
  // No retries for a certificate: -v would log each one ("Retrying GET …").
  const auto verbose = vt::run_against(*server, {"-v", "projects"}, {});
  EXPECT_EQ(verbose.exit_code, 1);
  EXPECT_EQ(verbose.err.find("Retrying"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("certificate could not be verified"), std::string::npos) << verbose.err;

  // doctor names the cause on the reachability line, and does not blame the key it never tried.
  const auto doctor = vt::run_against(*server, {"doctor"});
  EXPECT_NE(doctor.err.find("✗ API reachable  (" + server->url() + " (certificate not verified: "), std::string::npos)
      << doctor.err;
  EXPECT_NE(doctor.err.find("✗ API key valid  (not tested (service unreachable))"), std::string::npos) << doctor.err;
}

TEST_F(TlsTest, TheAuthorityNamedByTheEnvironmentIsTrusted) {
  ASSERT_TRUE(server);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"SSL_CERT_FILE", pki / "ca.pem"}, {"SSL_CERT_DIR", pki / "certs"}, {"CURL_CA_BUNDLE", pki / "ca.pem"}}) {
    SCOPED_TRACE(name);
    const auto r = projects({{name, value}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // A file that is not there is a certificate problem too, not a network one.
  const auto missing = projects({{"SSL_CERT_FILE", pki / "missing.pem"}});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(starts_with(missing.err, "✗ The service's certificate could not be verified: ")) << missing.err;
}

TEST_F(TlsTest, AnAuthorityThatIsNoFileOrDirectoryIsRefusedBeforeAnythingWaitsOnIt) {
  ASSERT_TRUE(server);
  // Opening a FIFO waits for a writer that never comes, and no signal ends that wait.
  const std::string fifo = pki / "authorities.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string variable;
    std::string path;
    std::string what;
  };
  for (const auto& c : std::vector<Case>{{"SSL_CERT_FILE", fifo, "a regular file"},
                                         {"CURL_CA_BUNDLE", fifo, "a regular file"},
                                         {"SSL_CERT_FILE", pki / "certs", "a regular file"},
                                         {"SSL_CERT_DIR", fifo, "a directory"},
                                         {"SSL_CERT_DIR", pki / "ca.pem", "a directory"}}) {
    SCOPED_TRACE(c.variable + "=" + c.path);
    vt::RunOptions o;
    o.env = vt::client_env(*server);
    o.env[c.variable] = c.path;
    o.timeout_seconds = 20;
    const auto r = vt::run_vorlix({"-o", "json", "projects"}, o);
    EXPECT_EQ(r.exit_code, 1);
    const std::string first = c.variable + " names " + c.path + ", which is not " + c.what + "; no request was sent.";
    EXPECT_TRUE(starts_with(vorlix::support::parse_json(r.out).value("error", ""), first)) << r.out;
    const auto doctor = vt::run_vorlix({"doctor"}, o);
    EXPECT_NE(doctor.err.find("✗ API reachable  (" + server->url() + " (" + first + "))\n      → point " + c.variable),
              std::string::npos)
        << doctor.err;
  }
}
