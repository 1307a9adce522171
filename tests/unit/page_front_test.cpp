// What a page engine is served from the program's own origin, the same on every system.
#include "platform/page_front.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin {
namespace {

namespace front = platform::front;

// Both systems' origins: the rule is one, whichever scheme carries it.
constexpr std::string_view kOrigins[] = {"velorin://app", "https://velorin.example"};

// Two answers are checked for each address: which asset it names, and whether it belongs to the
// origin at all. They differ on purpose: "/.." is within the origin, so own_origin says yes, yet
// it has no asset path.
TEST(PageFront, AnAddressIsServedItsAssetOrRefused) {
  struct Case {
    std::string_view rest;  // after the origin
    // No value means the address is refused, which is not the same as a path the table lacks.
    std::optional<std::string> path;
  };
  // A query or fragment is cut off before the path is judged, and an empty path or "/" becomes
  // "/index.html". A percent escape is refused, not decoded: "/index%2ehtml" gets nothing although
  // it spells an existing page. The case with a NUL gives its length, 6, because a view built from
  // the bare literal would stop after "/a".
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/?x=1", "/index.html"},
      {"/#top", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html?x", "/index.html"},
      {"/index.html#frag", "/index.html"},
      {"/assets/a-1.js?v=1#top", "/assets/a-1.js"},
      {"/..", std::nullopt},
      {"/../index.html", std::nullopt},
      {"/assets/../index.html", std::nullopt},
      {"/assets/./a.js", std::nullopt},
      {"/%2e%2e/index.html", std::nullopt},
      {"/%2E%2E/secret", std::nullopt},
      {"/assets/%2fa.js", std::nullopt},
      {"/index%2ehtml", std::nullopt},
      {"//evil.test/index.html", std::nullopt},
      {"/assets//a.js", std::nullopt},
      {"/assets/", std::nullopt},
      {"/..\\index.html", std::nullopt},
      {"/a\\b.js", std::nullopt},
      {std::string_view("/a\0.js", 6), std::nullopt},
      {"/a\n.js", std::nullopt},
      // Not the origin at all: a longer host, a user part, a port.
      {".evil.test/index.html", std::nullopt},
      {"@evil.test/index.html", std::nullopt},
      {":8080/index.html", std::nullopt},
  };
  for (const auto origin : kOrigins) {
    for (const auto& c : cases) {
      // Built from the view's length, so the NUL inside one case survives into the address.
      const std::string uri = std::string(origin) + std::string(c.rest);
      EXPECT_EQ(front::asset_path(uri, origin), c.path) << uri;
      EXPECT_EQ(front::own_origin(uri, origin), c.rest.empty() || c.rest.front() == '/') << uri;
    }
  }
  // None of these starts with either origin: "http" is not "https", "velorin:/app" lacks a slash,
  // and a bare path carries no origin.
  for (const std::string_view other :
       {"http://velorin.example/index.html", "file:///index.html", "velorin:/app/index.html", "javascript:alert(1)",
        "about:blank", "data:text/html,x", "", "/index.html"}) {
    for (const auto origin : kOrigins) {
      EXPECT_FALSE(front::own_origin(other, origin)) << other;
      EXPECT_FALSE(front::asset_path(other, origin).has_value()) << other;
    }
  }
  // An empty origin is a prefix of any text, so it has to be turned down by itself or each address
  // would count as the program's own.
  EXPECT_FALSE(front::own_origin("velorin://app/index.html", ""));
}

TEST(PageFront, TheContentTypeFollowsTheExtension) {
  struct Case {
    std::string_view path;
    std::string_view mime;
  };
  // The extension is compared without regard to case and is taken from the last component only: in
  // "/dir.html/file" the dot belongs to a folder, so the type falls back to the one for unknown
  // data.
  for (const Case& c : {Case{"/index.html", "text/html"}, Case{"/assets/a.js", "text/javascript"},
                        Case{"/assets/A.CSS", "text/css"}, Case{"/ghost.png", "image/png"},
                        Case{"/icon.svg", "image/svg+xml"}, Case{"/model.glb", "model/gltf-binary"},
                        Case{"/data.json", "application/json"}, Case{"/noextension", "application/octet-stream"},
                        Case{"/dir.html/file", "application/octet-stream"}, Case{"/a.exe", "application/octet-stream"}})
    EXPECT_EQ(front::mime_type(c.path), c.mime) << c.path;
}

TEST(PageFront, TheAssetIsLookedUpOnceByItsPlainPathWithItsType) {
  std::vector<std::string> asked;
  const auto lookup = [&asked](std::string_view path) -> std::optional<platform::app::Asset> {
    asked.emplace_back(path);
    // The empty type here makes find_asset derive "text/html" from the path.
    if (path == "/index.html") return platform::app::Asset{"", {'<', '!'}};
    if (path == "/assets/app.js") return platform::app::Asset{"text/javascript; charset=utf-8", {'x'}};
    return std::nullopt;
  };
  for (const auto origin : kOrigins) {
    // The list is compared whole at the end of each round, so it must start empty for each origin.
    asked.clear();
    const auto page = front::find_asset(std::string(origin) + "/", origin, lookup);
    ASSERT_TRUE(page.has_value()) << origin;
    EXPECT_EQ(page->mime, "text/html");
    const auto script = front::find_asset(std::string(origin) + "/assets/app.js?v=2", origin, lookup);
    ASSERT_TRUE(script.has_value()) << origin;
    EXPECT_EQ(script->mime, "text/javascript; charset=utf-8");  // the table's own type holds
    EXPECT_FALSE(front::find_asset(std::string(origin) + "/missing.js", origin, lookup).has_value());
    // A refused address never reaches the table.
    EXPECT_FALSE(front::find_asset(std::string(origin) + "/%2e%2e/index.html", origin, lookup).has_value());
    EXPECT_FALSE(front::find_asset("https://elsewhere.example/index.html", origin, lookup).has_value());
    // Exactly three questions, in order: the missing script is asked for, while the escaped and
    // the foreign address leave no entry.
    EXPECT_EQ(asked, (std::vector<std::string>{"/index.html", "/assets/app.js", "/missing.js"})) << origin;
  }
  // With no lookup to call, a good address gives no asset instead of a call on an empty function.
  EXPECT_FALSE(front::find_asset("velorin://app/index.html", "velorin://app", nullptr).has_value());
}

}  // namespace
}  // namespace velorin
