// The server, atoms, properties, hints, the work area, XRandR's monitors, the keyboard and
// errors (see x11_protocol.h).
#include "platform/x11/x11_protocol.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "platform/messages.h"

namespace x11 {

namespace {

// The name and Xlib's description of each core X error, by its code.
constexpr const char* coreErrors[] = {
    nullptr,
    "BadRequest (invalid request code or no such operation)",
    "BadValue (integer parameter out of range for operation)",
    "BadWindow (invalid Window parameter)",
    "BadPixmap (invalid Pixmap parameter)",
    "BadAtom (invalid Atom parameter)",
    "BadCursor (invalid Cursor parameter)",
    "BadFont (invalid Font parameter)",
    "BadMatch (invalid parameter attributes)",
    "BadDrawable (invalid Pixmap or Window parameter)",
    "BadAccess (attempt to access private resource denied)",
    "BadAlloc (insufficient resources for operation)",
    "BadColor (invalid Colormap parameter)",
    "BadGC (invalid GC parameter)",
    "BadIDChoice (invalid resource ID chosen for this connection)",
    "BadName (named color or font does not exist)",
    "BadLength (poly request too large or internal Xlib length error)",
    "BadImplementation (server does not implement operation)",
};

// Asks for `units` 32-bit units of a property of `type`, from its start.
PropertyRequest askProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                            uint32_t units) {
    // The window, property and type are kept beside the cookie because textOf has to repeat the
    // request when the first reply was cut short. The 0 after the connection means the property is
    // not deleted by being read.
    return {xcb_get_property(connection, 0, window, property, type, 0, units), window, property, type};
}

// The reply to a property asked for as `type` in `format`; nullptr when it is missing or of
// another type or format, or the window is gone.
auto propertyOf(xcb_connection_t* connection, xcb_get_property_cookie_t cookie, xcb_atom_t type, uint8_t format) {
    // A missing property comes back as a reply with type None and format 0, so the comparison with
    // what was asked turns it into nullptr like a wrong type. Callers therefore have one test to
    // make before they touch the value.
    auto reply = replyTo(xcb_get_property_reply, connection, cookie);
    if (reply != nullptr && (reply->type != type || reply->format != format)) reply.reset();
    return reply;
}

// The visual type `id` of the screen, with its depth; nullptr when the screen has none.
const xcb_visualtype_t* findVisual(const xcb_screen_t& screen, xcb_visualid_t id, uint8_t& depth) {
    // `depth` is written only on a match, so after nullptr it still holds what the caller put
    // there; chooseVisual looks at the pointer before it looks at the depth.
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == id) {
                depth = d.data->depth;
                return v.data;
            }
    return nullptr;
}

// The first TrueColor visual of the screen of `depth`, as XMatchVisualInfo finds it; nullptr
// when there is none.
const xcb_visualtype_t* trueColorOf(const xcb_screen_t& screen, uint8_t depth) {
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
        // A screen lists its visuals grouped by depth, so a group of another depth is skipped
        // whole. Within the right group the server's own order decides which TrueColor visual
        // wins.
        if (d.data->depth != depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data;
    }
    return nullptr;
}

// Places an 8-bit channel into the visual's mask for it.
uint32_t place(uint32_t channel, uint32_t mask) {
    // An empty mask has no lowest bit: countr_zero would give 32, and shifting a 32-bit value by
    // that is undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // The channel is first cut to its top bits, then moved up to the mask. For mask 0xF800, shift
    // is 11 and bits is 5, so 0xFF becomes 31 and then 0xF800; for mask 0xFF0000, 0x12 becomes
    // 0x120000. The min keeps the right shift from going negative when a mask is wider than 8
    // bits.
    return ((channel >> (8 - std::min(bits, 8))) << shift) & mask;
}

// Asks whether the server has XRandR; hasRandr reads the answer (once per connection).
void askRandr(xcb_connection_t* connection) { xcb_prefetch_extension_data(connection, &xcb_randr_id); }
// The first call waits for the answer if it has not arrived; later ones read the copy XCB caches.
// That copy belongs to XCB and must not be freed, which is why it is a plain pointer and not held
// as the other replies are.
bool hasRandr(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    return randr != nullptr && randr->present != 0;
}

// The version of XRandR the server speaks once asked for 1.5, the one the launcher speaks, as
// 100 * major + minor (1.5 is 105); 0 on an error.
int randrVersionOf(xcb_connection_t* connection, xcb_randr_query_version_cookie_t asked) {
    const auto reply = replyTo(xcb_randr_query_version_reply, connection, asked);
    return reply != nullptr ? static_cast<int>(reply->major_version * 100 + reply->minor_version) : 0;
}

// The monitors XRandR 1.5 names, none of them empty; none when the server answered with an error.
std::vector<Monitor> monitorsOf(xcb_connection_t* connection, xcb_randr_get_monitors_cookie_t asked) {
    std::vector<Monitor> monitors;
    // An entry is followed in the reply by its list of outputs, so entries vary in length and can
    // be reached only through the iterator, not by indexing. Dropping the empty ones also lets
    // desktopOf see an empty list and fall back.
    if (const auto reply = replyTo(xcb_randr_get_monitors_reply, connection, asked))
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t& monitor = *it.data;
            if (monitor.width > 0 && monitor.height > 0)
                monitors.push_back({{monitor.x, monitor.y, monitor.width, monitor.height}, monitor.primary != 0});
        }
    return monitors;
}

// The CRTCs the connected outputs show on, the primary output's marked so: the monitors of a
// server that speaks XRandR 1.2-1.4, which names none. Three round trips.
std::vector<Monitor> outputsOf(xcb_connection_t* connection, xcb_window_t root) {
    // Both requests go out before either reply is awaited, which makes them the first of the three
    // round trips; the outputs' details and then their CRTCs are the other two.
    const auto resourcesAsked = xcb_randr_get_screen_resources_current(connection, root);
    const auto primaryAsked = xcb_randr_get_output_primary(connection, root);
    const auto resources = replyTo(xcb_randr_get_screen_resources_current_reply, connection, resourcesAsked);
    const auto primary = replyTo(xcb_randr_get_output_primary_reply, connection, primaryAsked);
    // Tested only after both replies were taken, so returning here leaves no unread reply waiting
    // in the connection.
    if (resources == nullptr) return {};
    const xcb_timestamp_t config = resources->config_timestamp;
    // This points into the reply held by `resources`, which has to stay alive until the last use
    // of `outputs` in the loops below.
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    std::vector<xcb_randr_get_output_info_cookie_t> infosAsked;
    // All outputs are asked about before the first answer is read, so the number of outputs does
    // not add round trips.
    for (int i = 0; i < count; ++i) infosAsked.push_back(xcb_randr_get_output_info(connection, outputs[i], config));
    std::vector<std::pair<xcb_randr_get_crtc_info_cookie_t, bool>> crtcsAsked;
    for (int i = 0; i < count; ++i) {
        const auto info = replyTo(xcb_randr_get_output_info_reply, connection, infosAsked[static_cast<std::size_t>(i)]);
        // An output can be connected and yet switched off, and then it has no CRTC. Only a
        // definite "disconnected" is skipped: an output whose state the server calls unknown still
        // counts if a CRTC drives it.
        if (info == nullptr || info->connection == XCB_RANDR_CONNECTION_DISCONNECTED || info->crtc == XCB_NONE)
            continue;
        // The CRTC is only asked for here and read in the next loop, again to share one round
        // trip. If the primary output could not be read, no monitor is marked and primaryMonitor
        // takes the first one.
        crtcsAsked.emplace_back(xcb_randr_get_crtc_info(connection, info->crtc, config),
                                primary != nullptr && primary->output == outputs[i]);
    }
    std::vector<Monitor> monitors;
    for (const auto& [asked, isPrimary] : crtcsAsked) {
        const auto crtc = replyTo(xcb_randr_get_crtc_info_reply, connection, asked);
        // A CRTC without a mode shows nothing. Outputs that mirror each other share a CRTC, so the
        // same rectangle can be listed twice, with the primary mark on just one of the two.
        if (crtc != nullptr && crtc->mode != XCB_NONE && crtc->width > 0 && crtc->height > 0)
            monitors.push_back({{crtc->x, crtc->y, crtc->width, crtc->height}, isPrimary});
    }
    return monitors;
}

}  // namespace

// The position in this list is the index into Server::atoms: atomsOf stores the answer for name i
// in slot i, and code such as askDesktop looks it up by a constant like NetWorkarea, which must
// therefore be 24. A name added, removed or moved here needs the same change in those constants
// and in atomCount; a slot left without a name would hand askAtoms a null pointer.
const char* const atomNames[atomCount] = {"WM_PROTOCOLS",
                                          "WM_DELETE_WINDOW",
                                          "WM_TAKE_FOCUS",
                                          "_NET_WM_PING",
                                          "_MOTIF_WM_HINTS",
                                          "_NET_WM_NAME",
                                          "UTF8_STRING",
                                          "_NET_WM_PID",
                                          "_NET_WM_ICON",
                                          "_NET_WM_STATE",
                                          "_NET_WM_STATE_SKIP_TASKBAR",
                                          "_NET_WM_STATE_SKIP_PAGER",
                                          "_NET_WM_STATE_MODAL",
                                          "_NET_WM_WINDOW_TYPE",
                                          "_NET_WM_WINDOW_TYPE_NORMAL",
                                          "_NET_WM_WINDOW_TYPE_DIALOG",
                                          "_NET_WM_USER_TIME",
                                          "_NET_ACTIVE_WINDOW",
                                          "_NET_SUPPORTING_WM_CHECK",
                                          "_NET_STARTUP_ID",
                                          "_NET_STARTUP_INFO_BEGIN",
                                          "_NET_STARTUP_INFO",
                                          "_NET_FRAME_EXTENTS",
                                          "_NET_REQUEST_FRAME_EXTENTS",
                                          "_NET_WORKAREA",
                                          "_NET_CURRENT_DESKTOP"};

xcb_window_t windowOf(const xcb_generic_event_t& event) {
    // The top bit marks an event that another client sent with SendEvent. Without the mask a
    // client message sent that way would arrive as 0xA1 instead of 0x21 and match no case.
    switch (event.response_type & 0x7F) {
        // In the input and focus events the `event` field is the window the event is reported to;
        // the pointer events also carry the root and a child, which are not what the caller looks
        // up.
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            return reinterpret_cast<const xcb_key_press_event_t&>(event).event;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            return reinterpret_cast<const xcb_button_press_event_t&>(event).event;
        case XCB_MOTION_NOTIFY:
            return reinterpret_cast<const xcb_motion_notify_event_t&>(event).event;
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY:
            return reinterpret_cast<const xcb_enter_notify_event_t&>(event).event;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            return reinterpret_cast<const xcb_focus_in_event_t&>(event).event;
        case XCB_EXPOSE:
            return reinterpret_cast<const xcb_expose_event_t&>(event).window;
        // From here down to the configure event the structures hold two windows: `event`, the one
        // the notice was selected on, and `window`, the one it happened to. The second is taken,
        // so that a notice selected on a parent still names the child concerned.
        case XCB_DESTROY_NOTIFY:
            return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
        case XCB_UNMAP_NOTIFY:
            return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window;
        case XCB_MAP_NOTIFY:
            return reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
        case XCB_REPARENT_NOTIFY:
            return reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window;
        case XCB_CONFIGURE_NOTIFY:
            return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window;
        case XCB_PROPERTY_NOTIFY:
            return reinterpret_cast<const xcb_property_notify_event_t&>(event).window;
        case XCB_CLIENT_MESSAGE:
            return reinterpret_cast<const xcb_client_message_event_t&>(event).window;
        default:
            // No window has the id 0. X errors, whose response type is 0, end up here too, as do
            // the events of extensions.
            return 0;
    }
}

void endIfGone(xcb_connection_t* connection) {
    // Once XCB reports an error the connection stays unusable, so there is nothing to retry. A
    // caller gets control back only while the connection still works.
    if (xcb_connection_has_error(connection) == 0) return;
    messages::writeLine("the X server went away");
    // _exit runs neither atexit handlers nor static destructors, so no clean-up code gets to use
    // the dead connection.
    _exit(1);
}

std::string errorText(const xcb_generic_error_t& error) {
    // The range test has to come first, as it protects the lookup. Codes 1 to 17 have a text;
    // extensions number their errors above the core ones, so a code of 150 yields "X error 150".
    if (error.error_code < std::size(coreErrors) && coreErrors[error.error_code] != nullptr)
        return coreErrors[error.error_code];
    return "X error " + std::to_string(error.error_code);
}

// The cookies are kept in the order of `names`, and atomsOf relies on that order. The 0 passed to
// the request has the server create an atom that does not exist yet, so a name nobody has used is
// no failure.
AtomsRequest askAtoms(xcb_connection_t* connection, const char* const* names, std::size_t count) {
    AtomsRequest asked;
    for (std::size_t i = 0; i < count; ++i)
        asked.push_back(xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]));
    return asked;
}

// Waits for the replies in turn; `atoms` must have room for as many entries as were asked. One
// that failed becomes XCB_NONE and does not disturb the others.
void atomsOf(xcb_connection_t* connection, const AtomsRequest& asked, xcb_atom_t* atoms) {
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const auto reply = replyTo(xcb_intern_atom_reply, connection, asked[i]);
        atoms[i] = reply != nullptr ? reply->atom : XCB_NONE;
    }
}

// Nothing is waited for here, so the caller can queue more requests or do other work before
// serverOf collects the answers.
ServerRequest askServer(Server& server) {
    askRandr(server.connection);
    return askAtoms(server.connection, atomNames, atomCount);
}

void serverOf(Server& server, const ServerRequest& asked) {
    atomsOf(server.connection, asked, server.atoms);
    server.randr = 0;
    // XCB shuts the connection down when a request is made for an extension the server lacks, so
    // the version may be asked only after this test.
    if (hasRandr(server.connection)) {
        server.randrAsked = xcb_randr_query_version(server.connection, 1, 5);
        // The value -1 means that the version was asked and not yet read. desktopOf reads it on
        // its first run and replaces the -1, which ensures that the cookie in randrAsked is used
        // just once; 0 means no XRandR.
        server.randr = -1;
    }
}

uint32_t Visual::pixel(uint32_t argb) const {
    // The visual's layout is that of the input, so the value passes through whole, its top byte
    // included.
    if (asIs) return argb;
    // With the masks of red and blue exchanged (red 0xFF, blue 0xFF0000), 0xFF123456 becomes
    // 0x563412. The input's alpha is dropped, and `opaque` fills the bits that no colour uses: at
    // depth 32 the result is 0xFF563412.
    return opaque | place((argb >> 16) & 0xFF, red) | place((argb >> 8) & 0xFF, green) | place(argb & 0xFF, blue);
}

bool chooseVisual(xcb_connection_t* connection, const xcb_screen_t& screen, Visual& visual) {
    uint8_t depth = 0;
    // The root's own visual is tried first, because a window that uses it can share the screen's
    // default colormap and needs nothing created or freed.
    const xcb_visualtype_t* type = findVisual(screen, screen.root_visual, depth);
    visual.colormap = screen.default_colormap;
    visual.ownColormap = false;
    if (type == nullptr || type->_class != XCB_VISUAL_CLASS_TRUE_COLOR || (depth != 24 && depth != 32)) {
        depth = 24;
        type = trueColorOf(screen, depth);
        // Depth 32 is only the second choice. The assignment inside the call keeps `depth` in step
        // with the visual found, since it is stored below.
        if (type == nullptr) type = trueColorOf(screen, depth = 32);
        if (type == nullptr) return false;
        // A colormap is tied to one visual, and the server refuses a window whose colormap belongs
        // to another, so the default one will not do here. It is created after the last failing
        // return: ownColormap is then still false, and terminate frees no colormap that was never
        // made.
        visual.colormap = xcb_generate_id(connection);
        xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, visual.colormap, screen.root, type->visual_id);
        visual.ownColormap = true;
    }
    visual.id = type->visual_id;
    visual.depth = depth;
    visual.red = type->red_mask, visual.green = type->green_mask, visual.blue = type->blue_mask;
    const uint32_t colours = visual.red | visual.green | visual.blue;
    // With the three masks together covering 0xFFFFFF and red and green fixed, blue is left with
    // 0xFF, so the layout is the one `pixel` receives.
    visual.asIs = colours == 0xFFFFFF && visual.red == 0xFF0000 && visual.green == 0xFF00;
    // At depth 32 with the usual masks this is 0xFF000000, which sets the alpha bits; at depth 24
    // there are none to set.
    visual.opaque = depth == 32 ? ~colours : 0;
    // NOTE: the server says in which byte order it takes images; Xlib swapped for a server of
    // the other order, and so does the launcher.
    const bool serverLittle = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Only a difference matters: a little-endian server and machine give false, and a big-endian
    // server seen from a little-endian machine gives true.
    visual.swapped = serverLittle != (std::endian::native == std::endian::little);
    return true;
}

xcb_keysym_t Keyboard::firstKeysym(xcb_connection_t* connection, xcb_keycode_t key) {
    // The whole keyboard map is fetched at the first key, at the cost of one round trip, and
    // reused from then on. If the request fails the list stays empty, so the next key asks again.
    if (keysyms_.empty()) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        // The X protocol starts keycodes at 8 or above and ends them at 255, so the count is at
        // most 248 and fits the byte the request has for it.
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        const auto reply = replyTo(xcb_get_keyboard_mapping_reply, connection,
                                   xcb_get_keyboard_mapping(connection, setup->min_keycode, count));
        // The second test also guards the division by perKey below.
        if (reply == nullptr || reply->keysyms_per_keycode == 0) return 0;
        const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(reply.get());
        const std::size_t perKey = reply->keysyms_per_keycode;
        const auto keys = static_cast<std::size_t>(xcb_get_keyboard_mapping_keysyms_length(reply.get())) / perKey;
        lowest_ = setup->min_keycode;
        // The reply is a table with perKey keysyms in a row, of which only the first, the one
        // without modifiers, is kept. With 7 per key and a lowest keycode of 8, keycode 10 is row
        // 2 and its keysym is all[14].
        for (std::size_t i = 0; i < keys; ++i) keysyms_.push_back(all[i * perKey]);
    }
    const std::size_t at = static_cast<std::size_t>(key - lowest_);
    // A key below the lowest makes `at` meaningless, but the first comparison stops before it is
    // used as an index. The result 0 is X's "no symbol".
    return key >= lowest_ && at < keysyms_.size() ? keysyms_[at] : 0;
}

// Only the Mod1 bit, usually Alt, is tested, so Num Lock or Shift being on as well does not
// prevent the match.
bool isCloseKey(xcb_keysym_t keysym, uint16_t state) { return keysym == XK_F4 && (state & XCB_MOD_MASK_1) != 0; }

PropertyRequest askLongs(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                         uint32_t most) {
    return askProperty(connection, window, property, type, most);
}

// An absent property, one of another type and an empty one all give an empty vector. Values beyond
// the `most` that were asked for are left out without notice, as bytes_after is not looked at.
std::vector<uint32_t> longsOf(xcb_connection_t* connection, const PropertyRequest& asked) {
    std::vector<uint32_t> values;
    if (const auto reply = propertyOf(connection, asked.cookie, asked.type, 32)) {
        // The value's length is in bytes, hence the division by 4. XCB delivers packed 32-bit
        // items, unlike Xlib, which widens them to long.
        const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        values.assign(items, items + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

std::vector<uint32_t> readLongs(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                uint32_t most) {
    return longsOf(connection, askLongs(connection, window, property, type, most));
}

PropertyRequest askText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    return askProperty(connection, window, property, type, 1u << 16);  // 256 KiB: all but a huge resource database
}

std::string textOf(xcb_connection_t* connection, const PropertyRequest& asked) {
    // NOTE: a property's length is counted in 32-bit units, whatever its format. It is read
    // whole in one reply, so that it is one version of it even while its owner rewrites it: a
    // read too short says how much is left, and is made again long enough.
    xcb_get_property_cookie_t cookie = asked.cookie;
    // Only the cookie changes from one turn to the next. The loop runs again if the property grew
    // once more in between, and ends with an empty string if it was deleted.
    for (;;) {
        const auto reply = propertyOf(connection, cookie, asked.type, 8);
        if (reply == nullptr) return {};
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        if (reply->bytes_after == 0) return {static_cast<const char*>(xcb_get_property_value(reply.get())), length};
        // If 262144 bytes came and 1000 are left, 263144 / 4 + 1 asks for 65787 units, or 263148
        // bytes. The extra unit covers a total that is no multiple of 4.
        const auto units = static_cast<uint32_t>((length + reply->bytes_after) / 4 + 1);
        cookie = askProperty(connection, asked.window, asked.property, asked.type, units).cookie;
    }
}

// The request is unchecked: an error arrives later as an event, and the cookie's sequence number
// is what can link it to this call.
xcb_void_cookie_t writeLongs(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                             const std::vector<uint32_t>& values) {
    return xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                               static_cast<uint32_t>(values.size()), values.data());
}

xcb_void_cookie_t writeText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                            std::string_view text) {
    // The count is in items of the given format, here bytes. No terminating NUL is added, so a
    // property that needs one must have it in `text`.
    return xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                               static_cast<uint32_t>(text.size()), text.data());
}

void writeSizeHints(xcb_connection_t* connection, xcb_window_t window, uint32_t flags,
                    const picture::PixelRect& place) {
    // A position left of or above the origin keeps its bit pattern in the cast, and the reader
    // takes it as signed again. The size is written as both the least and the largest, so the
    // window is fixed in size if `flags` declares those two fields valid.
    const auto x = static_cast<uint32_t>(place.x), y = static_cast<uint32_t>(place.y);
    const auto width = static_cast<uint32_t>(place.width), height = static_cast<uint32_t>(place.height);
    // NOTE: flags, x, y, width, height, the least and the largest size, the size's steps, the
    // aspects, the base size, the gravity.
    writeLongs(
        connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
        {flags, x, y, width, height, width, height, width, height, 0, 0, 0, 0, 0, 0, 0, 0, XCB_GRAVITY_NORTH_WEST});
}

void writeIdentity(xcb_connection_t* connection, xcb_window_t window, std::string_view title, xcb_atom_t utf8String,
                   xcb_atom_t netWmName, xcb_atom_t netWmPid) {
    // NOTE: WM_NAME in UTF8_STRING where it isn't ASCII, as toolkits do; the ICCCM's
    // COMPOUND_TEXT would need the conversion of a UTF-8 locale the launcher doesn't run in.
    const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return (c & 0x80) == 0; });
    // An "é" is the bytes 0xC3 0xA9 in UTF-8, both with the top bit set, so a title holding one
    // goes out as UTF8_STRING. An empty title counts as ASCII.
    writeText(connection, window, XCB_ATOM_WM_NAME, ascii ? xcb_atom_t{XCB_ATOM_STRING} : utf8String, title);
    writeText(connection, window, netWmName, utf8String, title);
    // NOTE: the instance and the class, each with its terminating NUL.
    constexpr std::string_view classHint("kestal-launcher\0Kestal-launcher", 32);
    // The length is spelled out because a view made from the pointer alone would end at the first
    // NUL: 15 characters and a NUL, twice, make 32.
    writeText(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, classHint);
    // NOTE: WM_HINTS: flags (input, state), input, the initial state (normal), then the icon's
    // and the group's fields, unused.
    writeLongs(connection, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, {1u | 2u, 1, 1, 0, 0, 0, 0, 0, 0});
    char host[256] = "";
    // The last byte is withheld from gethostname and stays zero from the initialisation, so the
    // name is terminated even if it was truncated. If the call fails, the property is simply not
    // written.
    if (gethostname(host, sizeof host - 1) == 0)
        writeText(connection, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host);
    writeLongs(connection, window, netWmPid, XCB_ATOM_CARDINAL, {static_cast<uint32_t>(getpid())});
}

void writeMotifHints(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t motifHints, uint32_t flags,
                     uint32_t functions, uint32_t decorations) {
    // NOTE: flags, functions, decorations, input mode, status.
    writeLongs(connection, window, motifHints, motifHints, {flags, functions, decorations, 0, 0});
}

void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<uint32_t> items) {
    // Cleared first, so that the items a caller does not give are sent as zeros.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    // The message has room for five 32-bit items and nothing here checks the count, so callers
    // must pass no more than that.
    std::copy(items.begin(), items.end(), event.data.data32);
    // The window manager holds the redirect selection on the root, and this mask is how the
    // message reaches it. The event goes to the root, while event.window names the window it is
    // about.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

DesktopRequest askDesktop(const Server& server) {
    xcb_connection_t* const connection = server.connection;
    const xcb_window_t root = server.screen->root;
    // The work areas come as four values per desktop, so this asks for up to 64 desktops.
    DesktopRequest asked{{},
                         false,
                         askLongs(connection, root, server.atoms[NetWorkarea], XCB_ATOM_CARDINAL, 4 * 64),
                         askLongs(connection, root, server.atoms[NetCurrentDesktop], XCB_ATOM_CARDINAL, 1)};
    // On the first run the version is still unknown (-1), and the monitors are asked for anyway to
    // save a round trip. Later runs know it: at 104 the request is left out, and at 0 it must be,
    // since the extension is absent.
    if (server.randr < 0 || server.randr >= 105) {
        asked.monitors = xcb_randr_get_monitors(connection, root, 1);
        asked.monitorsAsked = true;
    }
    return asked;
}

Desktop desktopOf(Server& server, const DesktopRequest& asked) {
    xcb_connection_t* const connection = server.connection;
    const xcb_screen_t& screen = *server.screen;
    // Read before the fallback below, which compares the version. The answers in `asked` can be
    // collected only once, so a DesktopRequest serves for one call.
    if (server.randr < 0) server.randr = randrVersionOf(connection, server.randrAsked);
    Desktop desktop;
    // NOTE: a server older than XRandR 1.5 answers the monitors with an error: none.
    if (asked.monitorsAsked) desktop.monitors = monitorsOf(connection, asked.monitors);
    if (desktop.monitors.empty() && server.randr >= 102) desktop.monitors = outputsOf(connection, screen.root);
    // The whole screen as one primary monitor is the last resort. It guarantees a list with at
    // least one entry, on which primaryMonitor depends.
    if (desktop.monitors.empty())
        desktop.monitors.push_back({{0, 0, screen.width_in_pixels, screen.height_in_pixels}, true});
    desktop.areas = longsOf(connection, asked.areas);
    desktop.current = longsOf(connection, asked.current);
    return desktop;
}

picture::PixelRect primaryMonitor(const Desktop& desktop) {
    for (const Monitor& monitor : desktop.monitors)
        if (monitor.primary) return monitor.bounds;
    // Reached when no monitor is marked primary. front() needs a list that is not empty, which
    // desktopOf provides.
    return desktop.monitors.front().bounds;
}

picture::PixelRect monitorAt(const Desktop& desktop, int x, int y) {
    for (const Monitor& monitor : desktop.monitors) {
        const picture::PixelRect& r = monitor.bounds;
        // The right and bottom edges are exclusive: with two monitors 1920 wide side by side, x =
        // 1920 belongs to the second. Where monitors overlap, the first in the list wins.
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return r;
    }
    return primaryMonitor(desktop);
}

picture::PixelRect workAreaWithin(const Desktop& desktop, const picture::PixelRect& bounds) {
    const std::vector<uint32_t>& areas = desktop.areas;
    // NOTE: a desktop with one work area for all its desktops may not say which is current.
    const uint64_t at = areas.size() > 4 && !desktop.current.empty() ? 4 * uint64_t{desktop.current[0]} : 0;
    // With desktop 2 current and 16 values, `at` is 8 and values 8 to 11 are used. A current
    // desktop beyond the list gives the whole monitor, and the 64-bit index keeps a huge desktop
    // number from wrapping round to a valid one.
    if (areas.size() < at + 4) return bounds;
    // The work area can span several monitors, so it is cut to this one. For a monitor at 1920,0
    // of 1920x1080 and an area at 0,32 of 3840x1048, the result is 1920,32 of 1920x1048.
    const long left = std::max<long>(bounds.x, areas[at]), top = std::max<long>(bounds.y, areas[at + 1]);
    const long right = std::min<long>(bounds.x + bounds.width, long{areas[at]} + areas[at + 2]);
    const long bottom = std::min<long>(bounds.y + bounds.height, long{areas[at + 1]} + areas[at + 3]);
    // An area that does not touch this monitor leaves nothing after the cut, and the whole monitor
    // is used instead of an empty rectangle.
    if (right <= left || bottom <= top) return bounds;
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

}  // namespace x11
