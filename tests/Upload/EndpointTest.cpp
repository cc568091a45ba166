#include <corvane/Platform/Error.h>
#include <corvane/Upload/Endpoint.h>

#include "tests/support/Testing.h"

namespace corvane::test {
namespace {

TEST(Endpoint, RefusesWhatBreaksOutOfARequestOrOfItsDirectory) {
    const std::string good = "https://collector.example.com/events";
    for (const std::string url : {"", "https://a b", "https://a\r\nX: y", "https://a\x7f", "collector.example.com",
                                  "file:///etc/passwd", "ftp://u:secret@host/", "https:///events", "http://"}) {
        try {
            Endpoint(url, "main");
            ADD_FAILURE() << url;
        } catch (const InvalidArgument& error) {
            EXPECT_EQ(std::string_view(error.what()).find("secret"), std::string_view::npos);
        }
    }
    EXPECT_EQ(Endpoint("HTTPS://u:p@[::1]:8080/x", "main").url(), "HTTPS://u:p@[::1]:8080/x");
    EXPECT_THROW(Endpoint(good, "main", {.trustedCertificates = "ca.pem"}), InvalidArgument);
    const std::string names[] = {"", " \n", ".", "..", "a/b", "../a", std::string("a\0b", 3), std::string(191, 'a')};
    for (const auto& name : names) EXPECT_THROW(Endpoint(good, name), InvalidArgument) << name;
    EXPECT_NO_THROW(Endpoint(good, "..."));
    EXPECT_EQ(Endpoint(good, "main").sharedContainerIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace corvane::test
