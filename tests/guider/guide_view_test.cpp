// guide_view_test.cpp: the guiding page's endpoints while the guider guides the simulated camera, and its refusal
// of a name that is not this machine's.
#include "guider_fixture.h"
#include "phd2_client.h"

#ifdef KORVELUX_GUIDE_VIEW
#include "guide_view.h"

#include "fixtures/http_test_client.h"

namespace korvelux::guider::test {
namespace {

TEST_F(GuiderTest, TheGuidingPageShowsTheStateTheStepsAndTheStar) {
    start();
    GuideView view(*guider_, "127.0.0.1", 0);
    Phd2Client client(server_->port());
    ASSERT_FALSE(client.waitEvent("AppState", 10s).is_null());
    ASSERT_EQ(client.call("guide", {{{"pixels", 1.5}, {"time", 1}, {"timeout", 120}}, false})["result"], 0);
    ASSERT_FALSE(client.waitEvent("SettleDone", 120s).is_null());
    ASSERT_FALSE(client.waitEvent("GuideStep").is_null());

    http::test::HttpTestClient http(int(view.port()));
    const auto page = http.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("korvelux guiding"), std::string::npos);
    const auto status = http.Get("/status");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->status, 200) << status->body;
    const json s = json::parse(status->body, nullptr, false);
    ASSERT_TRUE(s.is_object()) << status->body;
    EXPECT_EQ(s["state"], "Guiding");
    EXPECT_EQ(s["pixelScale"], 1.5);
    EXPECT_FALSE(s["steps"].empty());
    EXPECT_TRUE(s["rms"]["total"].is_number());
    const auto star = http.Get("/star");
    ASSERT_TRUE(star);
    EXPECT_EQ(star->status, 200);
    EXPECT_EQ(json::parse(star->body, nullptr, false)["width"], 48);
    const auto missing = http.Get("/nothing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // A page of another site reaching this port under its own name (DNS rebinding) is refused.
    http::test::RawConnection raw(int(view.port()));
    ASSERT_TRUE(raw.send("GET /status HTTP/1.1\r\nHost: evil.example\r\n\r\n"));
    const auto refused = raw.read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 421);
}

} // namespace
} // namespace korvelux::guider::test
#endif
