// Web addresses read off the screen: which are opened, how a shown one is completed, and
// the one address a copied text may be.
#include "common/WebAddress.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

struct Judged {
    const char* address;
    bool web;
};

class WebAddressJudged : public ::testing::TestWithParam<Judged> {};

class AddressCompletion : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

} // namespace

TEST_P(WebAddressJudged, NamedSchemesByTheirNameOthersAsABrowserCompletesThem) {
    EXPECT_EQ(isWebAddress(QString::fromUtf8(GetParam().address)), GetParam().web)
        << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Addresses, WebAddressJudged,
                         ::testing::Values(Judged{"HTTPS://example.org/", true},
                                           Judged{" example.org/a ", true},
                                           Judged{"localhost:8000/x", true},
                                           Judged{"C:\\pages\\a.html", false},
                                           Judged{"/etc/passwd", false},
                                           // Read as typed, this would become an http address.
                                           Judged{"javascript://%0aalert(1)", false}));

TEST_P(AddressCompletion, CompletesAsABrowserAndAcceptsOnlyWebAddresses) {
    EXPECT_EQ(completeWebAddress(QString::fromUtf8(GetParam().first)),
              QString::fromUtf8(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(
    Shown, AddressCompletion,
    ::testing::Values(std::pair{"example.org/path", "http://example.org/path"},
                      std::pair{" 127.0.0.1:8000/x ", "http://127.0.0.1:8000/x"},
                      std::pair{"https://a.example/q?b=1", "https://a.example/q?b=1"},
                      std::pair{"localhost:28777/", "http://localhost:28777/"},
                      std::pair{"weather", ""}, std::pair{"two words.org", ""},
                      std::pair{"ftp://example.org/f", ""}, std::pair{"file:///etc/passwd", ""},
                      std::pair{"javascript:alert(1)", ""}, std::pair{"", ""},
                      // A text naming a scheme of its own is not a host to complete.
                      std::pair{"javascript://%0aalert(1)", ""},
                      std::pair{"localhost://%0aalert(1)", ""},
                      std::pair{"mailto:someone@example.org", ""},
                      std::pair{"view-source:example.org/", ""},
                      std::pair{"localhost:8000/x", "http://localhost:8000/x"},
                      std::pair{"[::1]:8000/x", "http://[::1]:8000/x"},
                      std::pair{"example.org:8080/", "http://example.org:8080/"},
                      std::pair{"HTTPS://example.org:8080", "https://example.org:8080"},
                      // A user name and password are never sent on.
                      std::pair{"http://user:pass@example.org/a", "http://example.org/a"},
                      std::pair{"user@example.org/a", "http://example.org/a"}));

TEST(ExactAddress, OnlyOneWholeWebAddressWithoutUserInfo) {
    EXPECT_EQ(exactWebAddress(QStringLiteral(" https://user:pass@example.org/a?b=1 ")),
              QStringLiteral("https://example.org/a?b=1"));
    EXPECT_EQ(exactWebAddress(QStringLiteral("example.org/a")), QString());
}
