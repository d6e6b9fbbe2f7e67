// The artwork service's base replaced as a whole by ZELVO_ARTWORK_BASE, set here to a local HTTPS
// address as tests of the artwork client do. The variable is read on first use, so this program
// holds this one test and sets it before anything asks for the base.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zelvo/core-api/metadata.hpp"

namespace zelvo::metadata {
namespace {

TEST(ArtworkBase, EnvironmentReplacesBaseAndHost) {
    ::setenv("ZELVO_ARTWORK_BASE", "https://127.0.0.1/", 1);
    EXPECT_EQ(artwork_base_url(), "https://127.0.0.1");  // the trailing slash is dropped
    EXPECT_EQ(artwork_service_host(), "127.0.0.1");
    const GameKey key{"0123456789abcdef0123456789abcdef01234567", System::Snes};
    EXPECT_EQ(artwork_url(key), "https://127.0.0.1/snes/0123456789abcdef0123456789abcdef01234567");
    EXPECT_TRUE(is_artwork_service_url(art_url(key, "box-front/us")));
    EXPECT_TRUE(is_artwork_service_url("https://127.0.0.1:443/x"));
    EXPECT_FALSE(is_artwork_service_url("https://127.0.0.1:8443/x"));
    EXPECT_FALSE(is_artwork_service_url(std::string("https://") + std::string(ARTWORK_SERVICE_HOST) + "/x"));
}

}  // namespace
}  // namespace zelvo::metadata
