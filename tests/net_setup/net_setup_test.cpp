// A program of its own, without the shared test support (whose static initialiser sets libcurl up
// for the other tests): before net::init_library() nothing can make a request, so a thread that
// came first could never race the set-up, and the library is not even loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "net/http.h"

using namespace vorlix;

namespace {

bool libcurl_loaded() {
  void* handle = ::dlopen(net::LIBCURL_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

}  // namespace

TEST(NetSetup, NoRequestBeforeTheSetUpAndTheLibraryIsLoadedByIt) {
  EXPECT_FALSE(libcurl_loaded());
  // Port 9 on the loopback: nothing is meant to answer; these must fail before trying.
  EXPECT_THROW(net::fetch_once("http://127.0.0.1:9/health", 1, support::Environment()), std::logic_error);
  EXPECT_THROW(net::fetch_once("http://127.0.0.1:9/health", 1, support::Environment(), /*interruptible=*/false),
               std::logic_error);
  EXPECT_THROW(net::Session(1, support::Environment()), std::logic_error);
  EXPECT_THROW(net::Stream(net::Request{"GET", "http://127.0.0.1:9/", {}, std::nullopt}, 1, support::Environment()),
               std::logic_error);
  EXPECT_THROW(net::percent_encode("a b"), std::logic_error);
  EXPECT_FALSE(libcurl_loaded());

  net::init_library();
  net::init_library();  // once is enough; again does nothing
  EXPECT_TRUE(libcurl_loaded());
  EXPECT_GE(net::libcurl_version(), net::LIBCURL_MINIMUM);
  EXPECT_EQ(net::percent_encode("a b"), "a%20b");
  EXPECT_NO_THROW(net::Session(1, support::Environment()));
  EXPECT_THROW(net::fetch_once("http://127.0.0.1:9/health", 1, support::Environment()), net::TransportError);
}
