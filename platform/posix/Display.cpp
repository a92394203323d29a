/*
 * Works out in advance whether Qt could reach a display, and gives the reasons when it could not.
 * The list of platforms decides which probes run: a real xcb connection for X11, and for Wayland a
 * look for the plugin on disk, then a connection to the compositor's socket. A probe returns a
 * reason or nothing, and the first platform without a reason ends the search with an empty result.
 * The environment is read afresh on each call and no state is kept.
 */
#include "platform/Display.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QStringList>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace caelidor {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty pieces are kept: "a::b" split at ':' gives "a", "" and "b", and an empty text gives one
// empty piece. The result has at least one element, so platformsToTry can call front() unchecked.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The plugins Qt 6 tries, in its order: -platform, else QT_QPA_PLATFORM, else Wayland
// before X11 when the session looks like a Wayland one. Each entry is "name[:arguments]".
std::vector<std::string> platformsToTry(const DisplayChoice& choice) {
    std::string list = choice.platform;
    if (list.empty()) list = environment("QT_QPA_PLATFORM");
    if (list.empty()) {
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr ||
                             environment("XDG_SESSION_TYPE") == "wayland";
        list = wayland ? "wayland;xcb" : "xcb";
    }
    std::vector<std::string> names;
    // Arguments are dropped and empty entries skipped: "wayland:x;;xcb" gives "wayland" and "xcb".
    for (const std::string& entry : split(list, ';'))
        if (!entry.empty()) names.push_back(split(entry, ':').front());
    return names;
}

std::optional<std::string> unreachableX11(const DisplayChoice& choice) {
    const std::string name = choice.display.empty() ? environment("DISPLAY") : choice.display;
    if (name.empty()) return std::string("cannot open display: DISPLAY is not set");
    // A bare connection: opening an Xlib display costs several milliseconds more at start-up.
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error must be asked for and the
    // object released either way.
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return "cannot open display " + name;
    return std::nullopt;
}

// Where Qt looks for platform plugins, short of a -platformpluginpath.
bool waylandPluginInstalled() {
    QStringList folders;
    const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!direct.isEmpty()) folders << direct;
    for (const QString& path :
         qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    for (const QString& folder : folders) {
        if (!QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

bool socketAnswers(const std::string& path) {
    sockaddr_un address{};
    // A path that would fill sun_path exactly is refused too: the zeroed structure must keep one
    // byte for the terminator, which the memcpy leaves out.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::optional<std::string> unreachableWayland() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) return std::nullopt; // handed an open socket
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0"; // libwayland's default
    if (!waylandPluginInstalled())
        return "cannot open display " + name +
               ": Qt's Wayland platform plugin is not installed (package qt6-wayland)";
    std::string path = name;
    // A relative name is joined to the runtime folder: "wayland-1" under /run/user/1000 becomes
    // /run/user/1000/wayland-1. An absolute one needs no XDG_RUNTIME_DIR.
    if (!name.starts_with('/')) {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return "cannot open display " + name + ": XDG_RUNTIME_DIR is not set";
        path = runtime + '/' + name;
    }
    if (!socketAnswers(path)) return "cannot open display " + name;
    return std::nullopt;
}

} // namespace

// An empty list means no obstacle was found, so one usable platform discards the problems of those
// before it: for "wayland;xcb" with only X11 reachable, the Wayland problem is dropped.
std::vector<std::string> unreachableDisplays(const DisplayChoice& fromCommandLine) {
    std::vector<std::string> problems;
    for (const std::string& platform : platformsToTry(fromCommandLine)) {
        std::optional<std::string> problem;
        if (platform == "xcb")
            problem = unreachableX11(fromCommandLine);
        else if (platform.starts_with("wayland"))
            problem = unreachableWayland();
        // Any other platform (offscreen, vnc, eglfs ...) reports its own failures.
        if (!problem) return {};
        problems.push_back(*problem);
    }
    return problems;
}

} // namespace caelidor
