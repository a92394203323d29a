#include "platform/Display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace caelidor {

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Qt takes the X server when no platform is named, unless the session is a Wayland one.
bool usesX11() {
    const std::string_view platform = environment("QT_QPA_PLATFORM");
    if (platform.empty())
        return environment("WAYLAND_DISPLAY").empty() ||
               environment("XDG_SESSION_TYPE") != "wayland";
    return platform == "xcb" || platform.starts_with("xcb:") || platform.starts_with("xcb;");
}

} // namespace

std::optional<std::string> unreachableDisplay() {
    if (!usesX11()) return std::nullopt;
    const std::string_view name = environment("DISPLAY");
    if (name.empty()) return std::string("cannot open display: DISPLAY is not set");
    // A bare connection: opening an Xlib display costs several milliseconds more at start-up.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return "cannot open display " + std::string(name);
    return std::nullopt;
}

} // namespace caelidor
