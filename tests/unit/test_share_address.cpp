#include "link/ShareAddress.h"

#include <gtest/gtest.h>

using namespace caelidor;

namespace {

ShareAddress tcp(const char* host, std::uint16_t port) {
    return {ShareAddress::Kind::Tcp, QString::fromLatin1(host), port, {}};
}

ShareAddress pty(const char* path) {
    return {ShareAddress::Kind::Pty, {}, 0, QString::fromLatin1(path)};
}

std::string text(const std::vector<ShareAddress>& list) {
    std::string s;
    for (const ShareAddress& a : list)
        s += "[" + std::to_string(int(a.kind)) + " " + a.host.toStdString() + " " +
             std::to_string(a.port) + " " + a.path.toStdString() + "]";
    return s;
}

struct GoodCase {
    const char* name;
    const char* value;
    std::vector<ShareAddress> expected;
};

struct BadCase {
    const char* name;
    const char* value;
    const char* error;
};

} // namespace

TEST(ShareAddress, GoodValues) {
    const GoodCase cases[] = {
        {"empty is no share", "", {}},
        {"blanks are no share", "  \t ", {}},
        {"port alone is loopback", "tcp://4030", {tcp("127.0.0.1", 4030)}},
        {"empty host is loopback", "tcp://:4030", {tcp("127.0.0.1", 4030)}},
        {"every interface", "tcp://0.0.0.0:4030", {tcp("0.0.0.0", 4030)}},
        {"a name", "tcp://localhost:4030", {tcp("localhost", 4030)}},
        {"a dotted name, top port",
         "tcp://scope-1.example.org:65535",
         {tcp("scope-1.example.org", 65535)}},
        {"bracketed IPv6", "tcp://[::1]:4030", {tcp("::1", 4030)}},
        {"IPv6 any", "tcp://[::]:1", {tcp("::", 1)}},
        {"leading zeros in the port", "tcp://00080", {tcp("127.0.0.1", 80)}},
        {"pty link", "pty:/tmp/caelidor-nexstar", {pty("/tmp/caelidor-nexstar")}},
        {"scheme in capitals", "TCP://4030,PTY:/tmp/x", {tcp("127.0.0.1", 4030), pty("/tmp/x")}},
        {"several, blanks around each",
         "  tcp://4030 ,\tpty:/run/user/1000/nexstar ,tcp://0.0.0.0:4031  ",
         {tcp("127.0.0.1", 4030), pty("/run/user/1000/nexstar"), tcp("0.0.0.0", 4031)}},
        {"same host, two ports",
         "tcp://4030,tcp://4031",
         {tcp("127.0.0.1", 4030), tcp("127.0.0.1", 4031)}},
    };
    for (const GoodCase& c : cases) {
        const ShareAddresses got = parseShareAddresses(QString::fromLatin1(c.value));
        EXPECT_TRUE(got.ok()) << c.name << ": " << got.error.toStdString();
        EXPECT_EQ(text(got.addresses), text(c.expected)) << c.name;
    }
}

TEST(ShareAddress, BadValuesGiveOneLineAndNoShare) {
    const BadCase cases[] = {
        {"port too big", "tcp://x:99999",
         R"(CAELIDOR_SHARE: "tcp://x:99999": port must be 1-65535)"},
        {"port zero", "tcp://x:0", R"(CAELIDOR_SHARE: "tcp://x:0": port must be 1-65535)"},
        {"port not a number", "tcp://x:http",
         R"(CAELIDOR_SHARE: "tcp://x:http": port must be 1-65535)"},
        {"port alone too big", "tcp://70000",
         R"(CAELIDOR_SHARE: "tcp://70000": port must be 1-65535)"},
        {"negative port", "tcp://:-1", R"(CAELIDOR_SHARE: "tcp://:-1": port must be 1-65535)"},
        {"host without port", "tcp://scope", R"(CAELIDOR_SHARE: "tcp://scope": port missing)"},
        {"address without port", "tcp://10.0.0.2",
         R"(CAELIDOR_SHARE: "tcp://10.0.0.2": port missing)"},
        {"nothing after the scheme", "tcp://", R"(CAELIDOR_SHARE: "tcp://": port missing)"},
        {"colon without port", "tcp://scope:", R"(CAELIDOR_SHARE: "tcp://scope:": port missing)"},
        {"IPv6 without brackets", "tcp://::1:4030",
         R"(CAELIDOR_SHARE: "tcp://::1:4030": an IPv6 address goes in brackets: tcp://[ADDRESS]:PORT)"},
        {"bad IPv6", "tcp://[::g]:4030",
         R"(CAELIDOR_SHARE: "tcp://[::g]:4030": not an IPv6 address)"},
        {"IPv4 in brackets", "tcp://[10.0.0.1]:4030",
         R"(CAELIDOR_SHARE: "tcp://[10.0.0.1]:4030": not an IPv6 address)"},
        {"IPv6 without port", "tcp://[::1]",
         R"(CAELIDOR_SHARE: "tcp://[::1]": port missing after "]")"},
        {"IPv6 unclosed", "tcp://[::1:4030",
         R"(CAELIDOR_SHARE: "tcp://[::1:4030": IPv6 address without its closing "]")"},
        {"IPv4 out of range", "tcp://300.1.1.1:4030",
         R"(CAELIDOR_SHARE: "tcp://300.1.1.1:4030": not an IPv4 address)"},
        {"IPv4 short", "tcp://10.1:4030",
         R"(CAELIDOR_SHARE: "tcp://10.1:4030": not an IPv4 address)"},
        {"underscore in a name", "tcp://my_scope:4030",
         R"(CAELIDOR_SHARE: "tcp://my_scope:4030": not a host name)"},
        {"label starting with a hyphen", "tcp://-scope:4030",
         R"(CAELIDOR_SHARE: "tcp://-scope:4030": not a host name)"},
        {"empty label", "tcp://scope..org:4030",
         R"(CAELIDOR_SHARE: "tcp://scope..org:4030": not a host name)"},
        {"a path after the port", "tcp://scope:4030/x",
         R"(CAELIDOR_SHARE: "tcp://scope:4030/x": port must be 1-65535)"},
        {"relative pty path", "pty:tmp/nexstar",
         R"(CAELIDOR_SHARE: "pty:tmp/nexstar": path must be absolute)"},
        {"empty pty path", "pty:", R"(CAELIDOR_SHARE: "pty:": path must be absolute)"},
        {"pty path is a folder", "pty:/tmp/",
         R"(CAELIDOR_SHARE: "pty:/tmp/": path names a folder, not a link)"},
        {"unknown kind", "serial:/dev/ttyS0",
         R"(CAELIDOR_SHARE: "serial:/dev/ttyS0": not an address: use tcp://HOST:PORT or pty:PATH)"},
        {"bare port number", "4030",
         R"(CAELIDOR_SHARE: "4030": not an address: use tcp://HOST:PORT or pty:PATH)"},
        {"two commas", "tcp://4030,,pty:/tmp/x", "CAELIDOR_SHARE: empty address between commas"},
        {"trailing comma", "tcp://4030,", "CAELIDOR_SHARE: empty address between commas"},
        {"same address twice", "tcp://4030,tcp://4031,tcp://4030",
         R"(CAELIDOR_SHARE: "tcp://4030": given twice)"},
        {"loopback written two ways", "tcp://4030, tcp://127.0.0.1:4030",
         R"(CAELIDOR_SHARE: "tcp://127.0.0.1:4030": given twice)"},
        {"IPv6 written two ways", "tcp://[::1]:5,tcp://[0:0::1]:5",
         R"(CAELIDOR_SHARE: "tcp://[0:0::1]:5": given twice)"},
        {"a name in two cases", "tcp://Scope:1,tcp://scope:1",
         R"(CAELIDOR_SHARE: "tcp://scope:1": given twice)"},
        {"one link, two spellings", "pty:/tmp/a, pty:/tmp//a",
         R"(CAELIDOR_SHARE: "pty:/tmp//a": given twice)"},
        {"the first bad one is named", "tcp://x:0, pty:rel",
         R"(CAELIDOR_SHARE: "tcp://x:0": port must be 1-65535)"},
    };
    for (const BadCase& c : cases) {
        const ShareAddresses got = parseShareAddresses(QString::fromLatin1(c.value));
        EXPECT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error.toStdString(), c.error) << c.name;
        EXPECT_TRUE(got.addresses.empty()) << c.name;
    }
}

TEST(ShareAddress, ErrorNamesTheSettingsKey) {
    EXPECT_EQ(parseShareAddresses(u"tcp://scope", u"Share").error.toStdString(),
              R"(Share: "tcp://scope": port missing)");
}

TEST(ShareAddress, TextForTheLog) {
    const struct {
        const char* name;
        ShareAddress address;
        const char* text;
    } cases[] = {
        {"loopback", tcp("127.0.0.1", 4030), "tcp://127.0.0.1:4030"},
        {"name", tcp("scope.example.org", 1), "tcp://scope.example.org:1"},
        {"IPv6 back in brackets", tcp("::1", 4030), "tcp://[::1]:4030"},
        {"pty", pty("/tmp/nexstar"), "pty:/tmp/nexstar"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareAddressText(c.address).toStdString(), c.text) << c.name;
}
