/*
 * Checks how the text of a share setting becomes a list of addresses or one line of error, and how
 * an address's allow-list judges a peer. parseShareAddresses gets each value as a user would write
 * it; the expected addresses are put together field by field and both sides are compared as text.
 * Peers are read by peerAddress and then judged by admits against networks built here, so the
 * allow-list checks do not depend on parsing a setting. The tables hold one case per row, share no
 * state between rows and say which row failed.
 */
#include "link/ShareAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace caelidor;

namespace {

// An address as the test writes it, read by the C library rather than by the parser.
PeerAddress ip(const char* text) {
    // IPv4 is tried first, and only text that inet_pton refuses as IPv4 is read as IPv6 into the
    // same array; IPv4 fills the first 4 bytes, IPv6 fills 16. An IPv4-mapped text stays IPv6
    // here, while the parser and peerAddress turn it into IPv4, so the expected side of such cases
    // must be written as plain IPv4.
    PeerAddress a;
    if (::inet_pton(AF_INET, text, a.bytes.data()) != 1) {
        // EXPECT, not ASSERT: an ASSERT returns without a value, which a function that returns an
        // address cannot do. A mistyped address fails the test here, with its text.
        EXPECT_EQ(::inet_pton(AF_INET6, text, a.bytes.data()), 1) << text;
        a.ipv6 = true;
    }
    return a;
}

// Takes the prefix as given, without checking it or the bits past it. An entry with no prefix in
// the setting stands for one address, so its expected form needs the full length: 32 for IPv4, 128
// for IPv6. shutOut stands for the ! before an entry.
AllowedNetwork net(const char* address, int prefix, bool shutOut = false) {
    return {ip(address), prefix, shutOut};
}

ShareAddress withOptions(ShareAddress a, std::vector<AllowedNetwork> allow, bool readOnly) {
    a.allow = std::move(allow);
    a.readOnly = readOnly;
    return a;
}

ShareAddress tcp(const char* host, std::uint16_t port) {
    return ShareAddress::tcp(QString::fromLatin1(host), port);
}

ShareAddress pty(const char* path) {
    return ShareAddress::pty(QString::fromLatin1(path));
}

// Writes the list as one string, so a failed comparison shows both sides in full. An entry
// shutting out 127/8 becomes !7f000000/8, with 7f for 127. A field that is not written here is not
// compared by GoodValues, so a new field of ShareAddress has to be added.
std::string text(const std::vector<ShareAddress>& list) {
    std::string s;
    for (const ShareAddress& a : list) {
        s += "[" + std::to_string(int(a.kind)) + " " + a.host.toStdString() + " " +
             std::to_string(a.port) + " " + a.path.toStdString();
        for (const AllowedNetwork& n : a.allow)
            s += std::string(" ") + (n.shutOut ? "!" : "") +
                 QByteArray(reinterpret_cast<const char*>(n.address.bytes.data()),
                            n.address.ipv6 ? 16 : 4)
                     .toHex()
                     .toStdString() +
                 "/" + std::to_string(n.prefix);
        s += a.readOnly ? " read-only]" : "]";
    }
    return s;
}

struct GoodCase {
    const char* name;
    const char* value;
    std::vector<ShareAddress> expected;
};

// error is the whole line, compared character for character, so a change of wording in the parser
// needs the same change here.
struct BadCase {
    const char* name;
    const char* value;
    const char* error;
};

} // namespace

// Several spellings must end in the same stored form. A port alone or an empty host gives the IPv4
// loopback address, 00080 is read as decimal 80, and the schemes, the option names and the word
// local may stand in capitals. Blanks around an address are dropped, also after a comma. An entry
// without a prefix becomes /32 or /128.
TEST(ShareAddress, GoodValues) {
    // The word local stands for 127/8. An IPv4-mapped entry is stored as IPv4 with 96 taken off
    // its prefix, since the mapping fills the first 96 of the 128 bits: /104 becomes /8, and an
    // entry without a prefix counts as /128 and becomes /32. The options follow the question mark,
    // joined by & in either order, and belong to their own address only: in the row with two
    // addresses each has its own list.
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
        {"allow an IPv4 network and an IPv6 one",
         "tcp://0.0.0.0:4030?allow=192.168.1.0/24+fd00::/8",
         {withOptions(tcp("0.0.0.0", 4030), {net("192.168.1.0", 24), net("fd00::", 8)}, false)}},
        {"single addresses are whole networks",
         "tcp://0.0.0.0:4030?allow=10.0.0.7+fd00::1",
         {withOptions(tcp("0.0.0.0", 4030), {net("10.0.0.7", 32), net("fd00::1", 128)}, false)}},
        {"bracketed IPv6 host, bracketed IPv6 entry",
         "tcp://[::]:4030?allow=[fd12:3456::]/32+2001:db8::/48",
         {withOptions(tcp("::", 4030), {net("fd12:3456::", 32), net("2001:db8::", 48)}, false)}},
        {"everyone and nobody: /0",
         "tcp://0.0.0.0:1?allow=0.0.0.0/0+!::/0",
         {withOptions(tcp("0.0.0.0", 1), {net("0.0.0.0", 0), net("::", 0, true)}, false)}},
        {"one shut out of an allowed network",
         "tcp://0.0.0.0:4030?allow=10.1.0.0/16+!10.1.2.3",
         {withOptions(tcp("0.0.0.0", 4030), {net("10.1.0.0", 16), net("10.1.2.3", 32, true)},
                      false)}},
        {"loopback shut out",
         "tcp://4030?allow=!127.0.0.0/8",
         {withOptions(tcp("127.0.0.1", 4030), {net("127.0.0.0", 8, true)}, false)}},
        {"this computer by its word",
         "tcp://[::]:4030?allow=!local+fd00::/8",
         {withOptions(tcp("::", 4030), {net("127.0.0.0", 8, true), net("fd00::", 8)}, false)}},
        {"the word in capitals",
         "tcp://4030?allow=LOCAL+10.0.0.0/8",
         {withOptions(tcp("127.0.0.1", 4030), {net("127.0.0.0", 8), net("10.0.0.0", 8)},
                      false)}},
        {"an IPv4-mapped network is its IPv4 one",
         "tcp://[::]:4030?allow=!::ffff:127.0.0.0/104+::ffff:10.0.0.7",
         {withOptions(tcp("::", 4030), {net("127.0.0.0", 8, true), net("10.0.0.7", 32)},
                      false)}},
        {"read-only", "tcp://4031?read-only", {withOptions(tcp("127.0.0.1", 4031), {}, true)}},
        {"read-only and a list, either order",
         "tcp://0.0.0.0:4031?read-only&allow=192.168.1.0/24, "
         "tcp://0.0.0.0:4030?allow=10.0.0.0/8&read-only",
         {withOptions(tcp("0.0.0.0", 4031), {net("192.168.1.0", 24)}, true),
          withOptions(tcp("0.0.0.0", 4030), {net("10.0.0.0", 8)}, true)}},
        {"read-only pty", "pty:/tmp/watch?read-only", {withOptions(pty("/tmp/watch"), {}, true)}},
        {"option names in capitals",
         "tcp://4030?ALLOW=10.0.0.0/8&Read-Only",
         {withOptions(tcp("127.0.0.1", 4030), {net("10.0.0.0", 8)}, true)}},
    };
    for (const GoodCase& c : cases) {
        const ShareAddresses got = parseShareAddresses(QString::fromLatin1(c.value));
        EXPECT_TRUE(got.ok()) << c.name << ": " << got.error.toStdString();
        EXPECT_EQ(text(got.addresses), text(c.expected)) << c.name;
    }
}

// The first fault decides the one line that comes back: the setting's name and, unless the piece
// between commas is empty, the faulty address as written but without the blanks around it. Good
// addresses before it are not kept: a valid port with a trailing comma gives no share at all,
// though a wholly empty value is fine. Commas split the value before the options are read, so an
// allow-list joined by commas fails at its second entry; + joins it.
TEST(ShareAddress, BadValuesGiveOneLineAndNoShare) {
    // An address counts as given twice by its stored form, so loopback by port alone equals
    // loopback written out, ::1 equals 0:0::1, and host names are compared without case and paths
    // without doubled slashes. Options do not count, but the port does. A network must have no
    // bits past its prefix: with /24 the last byte has to be 0, so .5 is refused and the message
    // names the .0 network. A mapped entry needs at least /96, because a shorter prefix would cut
    // into the mapping itself.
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
        {"IPv4 prefix too long", "tcp://0.0.0.0:4030?allow=10.0.0.0/33",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=10.0.0.0/33": allow-list entry "10.0.0.0/33": prefix must be 0-32)"},
        {"IPv6 prefix too long", "tcp://[::]:4030?allow=fd00::/129",
         R"(CAELIDOR_SHARE: "tcp://[::]:4030?allow=fd00::/129": allow-list entry "fd00::/129": prefix must be 0-128)"},
        {"prefix not a number", "tcp://0.0.0.0:4030?allow=10.0.0.0/x",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=10.0.0.0/x": allow-list entry "10.0.0.0/x": prefix must be 0-32)"},
        {"empty prefix", "tcp://0.0.0.0:4030?allow=10.0.0.0/",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=10.0.0.0/": allow-list entry "10.0.0.0/": prefix must be 0-32)"},
        {"host bits past the prefix", "tcp://0.0.0.0:4030?allow=192.168.1.5/24",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=192.168.1.5/24": allow-list entry "192.168.1.5/24": bits set past the /24: the network is 192.168.1.0/24)"},
        {"IPv6 host bits past the prefix", "tcp://[::]:4030?allow=fd00::1/8",
         R"(CAELIDOR_SHARE: "tcp://[::]:4030?allow=fd00::1/8": allow-list entry "fd00::1/8": bits set past the /8: the network is fd00::/8)"},
        {"a name in the list", "tcp://0.0.0.0:4030?allow=scope.local",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=scope.local": allow-list entry "scope.local": not an IPv4 or IPv6 address (names are not taken))"},
        {"a bad IPv6 entry", "tcp://0.0.0.0:4030?allow=fd00:::1",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=fd00:::1": allow-list entry "fd00:::1": not an IPv4 or IPv6 address (names are not taken))"},
        {"commas cut the list: the rest is no address",
         "tcp://0.0.0.0:4030?allow=10.0.0.1,10.0.0.2",
         R"(CAELIDOR_SHARE: "10.0.0.2": not an address: use tcp://HOST:PORT or pty:PATH)"},
        {"empty list", "tcp://0.0.0.0:4030?allow=",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=": allow= names no address)"},
        {"empty entry", "tcp://0.0.0.0:4030?allow=10.0.0.1++10.0.0.2",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=10.0.0.1++10.0.0.2": empty entry in allow=)"},
        {"list given twice", "tcp://0.0.0.0:4030?allow=10.0.0.1&allow=10.0.0.2",
         R"(CAELIDOR_SHARE: "tcp://0.0.0.0:4030?allow=10.0.0.1&allow=10.0.0.2": "allow=" given twice)"},
        {"read-only twice", "tcp://4030?read-only&read-only",
         R"(CAELIDOR_SHARE: "tcp://4030?read-only&read-only": "read-only" given twice)"},
        {"nothing after the question mark", "tcp://4030?",
         R"(CAELIDOR_SHARE: "tcp://4030?": nothing after "?")"},
        {"empty option", "tcp://4030?read-only&",
         R"(CAELIDOR_SHARE: "tcp://4030?read-only&": empty option between "&")"},
        {"unknown option", "tcp://4030?password=x",
         R"(CAELIDOR_SHARE: "tcp://4030?password=x": unknown option "password=x": use allow=NET+NET... or read-only)"},
        {"the word takes no prefix", "tcp://4030?allow=!local/8",
         R"(CAELIDOR_SHARE: "tcp://4030?allow=!local/8": allow-list entry "!local/8": "local" takes no prefix)"},
        {"an IPv4-mapped prefix shorter than the mapping", "tcp://[::]:4030?allow=::ffff:0.0.0.0/95",
         R"(CAELIDOR_SHARE: "tcp://[::]:4030?allow=::ffff:0.0.0.0/95": allow-list entry "::ffff:0.0.0.0/95": prefix must be 96-128)"},
        {"an IPv4-mapped prefix too long", "tcp://[::]:4030?allow=::ffff:10.0.0.0/129",
         R"(CAELIDOR_SHARE: "tcp://[::]:4030?allow=::ffff:10.0.0.0/129": allow-list entry "::ffff:10.0.0.0/129": prefix must be 96-128)"},
        {"a list on a pty", "pty:/tmp/x?allow=10.0.0.1",
         R"(CAELIDOR_SHARE: "pty:/tmp/x?allow=10.0.0.1": allow= is for tcp:// addresses)"},
        {"options do not make another place", "tcp://4030,tcp://4030?read-only",
         R"(CAELIDOR_SHARE: "tcp://4030?read-only": given twice)"},
    };
    for (const BadCase& c : cases) {
        const ShareAddresses got = parseShareAddresses(QString::fromLatin1(c.value));
        EXPECT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error.toStdString(), c.error) << c.name;
        // A refused value must not leave a partial list behind: with one address of several
        // faulty, none is returned.
        EXPECT_TRUE(got.addresses.empty()) << c.name;
    }
}

// Who an allow-list lets in: the longest network holding the peer decides, "!" shuts out,
// and a peer no network holds comes in only from this computer.
TEST(ShareAddress, AllowListAdmits) {
    // A list with an IPv4 network, an IPv6 network and one address shut out inside the first. The
    // peer ending in .66 is held by both the /24 and the /32; 32 is longer, so it stays out, while
    // .67 is held by the /24 alone and comes in.
    const std::vector<AllowedNetwork> club = {net("192.168.1.0", 24), net("fd00::", 8),
                                              net("192.168.1.66", 32, true)};
    // An entry for 127/8 speaks for this computer as a whole, so it decides for ::1 too, even
    // against ::/0; ::1 named itself goes before it. A /32 inside 127/8 or the IPv4 /0 does not
    // have this reach, and ::1 then falls under no entry and comes in as loopback. Otherwise the
    // families stay apart: the /0 of one holds no address of the other. With equal prefixes the
    // shut-out wins. A /23 leaves the lowest bit of the third byte free, so it holds .0.x and .1.x
    // but not .2.x.
    const struct {
        const char* name;
        std::vector<AllowedNetwork> allow;
        const char* peer;
        bool admitted;
    } cases[] = {
        {"in the IPv4 network", club, "192.168.1.20", true},
        {"network's first address", club, "192.168.1.0", true},
        {"next network", club, "192.168.2.1", false},
        {"in the IPv6 network", club, "fd12:3456::9", true},
        {"outside the IPv6 network", club, "fe80::1", false},
        {"IPv4 through a dual-stack listener", club, "::ffff:192.168.1.20", true},
        {"IPv4 outside, through a dual-stack listener", club, "::ffff:10.0.0.1", false},
        {"shut out inside an allowed network", club, "192.168.1.66", false},
        {"its neighbour still in", club, "192.168.1.67", true},
        {"loopback not named: allowed", club, "127.0.0.1", true},
        {"IPv6 loopback not named: allowed", club, "::1", true},
        {"all of 127/8 is loopback", club, "127.3.2.1", true},
        {"loopback shut out", {net("127.0.0.0", 8, true)}, "127.0.0.1", false},
        // Shutting out this computer shuts out both of its loopbacks.
        {"this computer shut out: ::1 too", {net("127.0.0.0", 8, true)}, "::1", false},
        {"this computer shut out: mapped 127.0.0.1 too",
         {net("127.0.0.0", 8, true)},
         "::ffff:127.0.0.1",
         false},
        {"this computer shut out, IPv6 let in: ::1 still out",
         {net("::", 0), net("127.0.0.0", 8, true)},
         "::1",
         false},
        {"this computer shut out, ::1 let in by name",
         {net("127.0.0.0", 8, true), net("::1", 128)},
         "::1",
         true},
        {"this computer let in, everyone else out",
         {net("127.0.0.0", 8), net("::", 0, true)},
         "::1",
         true},
        {"one loopback address is not this computer", {net("127.0.0.1", 32, true)}, "::1", true},
        {"a wider IPv4 network is not this computer", {net("0.0.0.0", 0, true)}, "::1", true},
        {"this computer shut out: other IPv6 peers untouched",
         {net("127.0.0.0", 8, true), net("::", 0)},
         "2001:db8::1",
         true},
        {"IPv6 loopback shut out by ::/0", {net("::", 0, true)}, "::1", false},
        {"a list of IPv6 says nothing of IPv4 loopback", {net("::", 0, true)}, "127.0.0.1", true},
        {"no list: loopback", {}, "127.0.0.1", true},
        {"no list: anyone else is the listener's business, not the list's", {}, "10.0.0.1", false},
        {"same length: shut out wins",
         {net("10.0.0.0", 8), net("10.0.0.0", 8, true)},
         "10.1.1.1",
         false},
        {"/0 holds every IPv4 address", {net("0.0.0.0", 0)}, "203.0.113.9", true},
        {"/0 of IPv4 holds no IPv6 address", {net("0.0.0.0", 0)}, "2001:db8::1", false},
        {"an odd prefix: /23 holds .1.x", {net("192.168.0.0", 23)}, "192.168.1.255", true},
        {"an odd prefix: /23 not .2.x", {net("192.168.0.0", 23)}, "192.168.2.0", false},
        // getnameinfo gives a link-local peer with its interface: that is no part of it.
        {"link-local peer with its scope number", {net("fe80::", 10)}, "fe80::1%2", true},
        {"link-local peer with its interface", {net("fe80::", 10)}, "fe80::a:b%veth0", true},
        {"link-local peer shut out by its address, whatever its scope",
         {net("fe80::", 10), net("fe80::66", 128, true)},
         "fe80::66%eth0",
         false},
        {"link-local peer outside the club's networks", club, "fe80::1%eth0", false},
    };
    for (const auto& c : cases) {
        // The peer as the listener takes it, an IPv4-mapped address turned into IPv4.
        const auto peer = peerAddress(QString::fromLatin1(c.peer));
        // admits needs the address itself, and an empty result must not be dereferenced, so the
        // test stops here; the rows after it then do not run.
        ASSERT_TRUE(peer) << c.name;
        EXPECT_EQ(admits(c.allow, *peer), c.admitted) << c.name;
    }
}

// A peer's scope ("%eth0", "%2") names the interface it came through, not the peer: the
// address is the same without it. Only an IPv6 address has one.
TEST(ShareAddress, PeerScopeIsNoPartOfTheAddress) {
    // The part after % is cut off, but it has to be there once % is: an empty scope, a scope
    // without an address and a second % all give no address, and so does a scope on IPv4.
    const struct {
        const char* text;
        const char* address; // nullptr: no address
    } cases[] = {
        {"fe80::1%eth0", "fe80::1"},
        {"fe80::1%2", "fe80::1"},
        {"fe80::1", "fe80::1"},
        {"fe80::1%", nullptr},
        {"%eth0", nullptr},
        {"10.0.0.1%eth0", nullptr},
        {"fe80::1%eth0%eth1", nullptr},
    };
    for (const auto& c : cases) {
        const auto peer = peerAddress(QString::fromLatin1(c.text));
        // A null address expects a refusal; continue keeps such a row away from ip(), which would
        // pass the null pointer to inet_pton, and from dereferencing an empty peer.
        if (!c.address) {
            EXPECT_FALSE(peer) << c.text;
            continue;
        }
        ASSERT_TRUE(peer) << c.text;
        EXPECT_EQ(*peer, ip(c.address)) << c.text;
    }
}

// The second argument takes the place of CAELIDOR_SHARE, which the messages above carry when none
// is passed, so the error points to the place where the value was written.
TEST(ShareAddress, ErrorNamesTheSettingsKey) {
    EXPECT_EQ(parseShareAddresses(u"tcp://scope", u"Share").error.toStdString(),
              R"(Share: "tcp://scope": port missing)");
}

// ShareAddress keeps an IPv6 host without brackets, so the text has to put them back; otherwise
// the colon before the port would run into those of the address, and the parser would refuse the
// text if it were copied into the setting.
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
