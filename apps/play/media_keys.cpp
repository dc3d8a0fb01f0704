// snowstar-play: the live player on the session bus, through libdbus opened at run time
// (a render never maps it; a machine without it plays as before).
#include "apps/play/media_keys.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#ifdef SNOWSTAR_MEDIA_KEYS
#include <dbus/dbus.h>

#include "host/common/shared_library.h"
#endif

namespace play {

std::string FileUrl(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  std::string url = "file://";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : p.lexically_normal().string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

#ifndef SNOWSTAR_MEDIA_KEYS

struct MediaKeys::Impl {};
MediaKeys::MediaKeys() = default;
MediaKeys::~MediaKeys() = default;
bool MediaKeys::Open(std::string& error, bool& quiet) {
  quiet = true;  // a build without it has nothing to say about a bus
  error = "this build has no media keys";
  return false;
}
bool MediaKeys::is_open() const { return false; }
std::vector<MediaRequest> MediaKeys::Poll() { return {}; }
void MediaKeys::SetTrack(const MediaTrack&) {}
void MediaKeys::SetState(MediaState) {}
void MediaKeys::SetPosition(int64_t, bool) {}

#else

namespace {

constexpr const char* kLibrary = "libdbus-1.so.3";
constexpr const char* kName = "org.mpris.MediaPlayer2.snowstar";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";

#define SNOWSTAR_DBUS_FUNCTIONS(X)            \
  X(dbus_error_init)                          \
  X(dbus_error_free)                          \
  X(dbus_error_is_set)                        \
  X(dbus_connection_open_private)             \
  X(dbus_connection_close)                    \
  X(dbus_connection_unref)                    \
  X(dbus_connection_set_exit_on_disconnect)   \
  X(dbus_connection_try_register_object_path) \
  X(dbus_connection_read_write)               \
  X(dbus_connection_dispatch)                 \
  X(dbus_connection_send)                     \
  X(dbus_connection_flush)                    \
  X(dbus_connection_get_is_connected)         \
  X(dbus_bus_register)                        \
  X(dbus_bus_request_name)                    \
  X(dbus_message_get_type)                    \
  X(dbus_message_get_interface)               \
  X(dbus_message_get_member)                  \
  X(dbus_message_new_method_return)           \
  X(dbus_message_new_error)                   \
  X(dbus_message_new_signal)                  \
  X(dbus_message_unref)                       \
  X(dbus_message_iter_init)                   \
  X(dbus_message_iter_init_append)            \
  X(dbus_message_iter_append_basic)           \
  X(dbus_message_iter_open_container)         \
  X(dbus_message_iter_close_container)        \
  X(dbus_message_iter_get_arg_type)           \
  X(dbus_message_iter_get_basic)              \
  X(dbus_message_iter_next)

struct Api {
#define SNOWSTAR_DBUS_POINTER(name) decltype(&::name) name = nullptr;
  SNOWSTAR_DBUS_FUNCTIONS(SNOWSTAR_DBUS_POINTER)
#undef SNOWSTAR_DBUS_POINTER
};

bool Bind(Api& api, std::string& error) {
  void* const lib = host::OpenSharedLibrary(kLibrary, RTLD_LOCAL, error);
  if (lib == nullptr) return false;
#define SNOWSTAR_DBUS_BIND(name) \
  if (!host::BindFunction(lib, kLibrary, #name, api.name, error)) return false;
  SNOWSTAR_DBUS_FUNCTIONS(SNOWSTAR_DBUS_BIND)
#undef SNOWSTAR_DBUS_BIND
  return true;
}

const char kIntrospection[] =
    R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  <method name="Set"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/></method>
  <signal name="PropertiesChanged"><arg type="s"/><arg type="a{sv}"/><arg type="as"/></signal>
 </interface>
 <interface name="org.mpris.MediaPlayer2">
  <method name="Raise"/><method name="Quit"/>
  <property name="CanQuit" type="b" access="read"/>
  <property name="CanRaise" type="b" access="read"/>
  <property name="HasTrackList" type="b" access="read"/>
  <property name="Identity" type="s" access="read"/>
  <property name="SupportedUriSchemes" type="as" access="read"/>
  <property name="SupportedMimeTypes" type="as" access="read"/>
 </interface>
 <interface name="org.mpris.MediaPlayer2.Player">
  <method name="Next"/><method name="Previous"/><method name="Pause"/><method name="PlayPause"/>
  <method name="Stop"/><method name="Play"/>
  <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
  <method name="SetPosition"><arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/></method>
  <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
  <signal name="Seeked"><arg name="Position" type="x"/></signal>
  <property name="PlaybackStatus" type="s" access="read"/>
  <property name="Rate" type="d" access="read"/>
  <property name="Metadata" type="a{sv}" access="read"/>
  <property name="Volume" type="d" access="read"/>
  <property name="Position" type="x" access="read"/>
  <property name="MinimumRate" type="d" access="read"/>
  <property name="MaximumRate" type="d" access="read"/>
  <property name="CanGoNext" type="b" access="read"/>
  <property name="CanGoPrevious" type="b" access="read"/>
  <property name="CanPlay" type="b" access="read"/>
  <property name="CanPause" type="b" access="read"/>
  <property name="CanSeek" type="b" access="read"/>
  <property name="CanControl" type="b" access="read"/>
 </interface>
</node>
)";

}  // namespace

struct MediaKeys::Impl {
  Api api;
  DBusConnection* bus = nullptr;
  std::vector<MediaRequest> requests;
  MediaTrack track;
  MediaState state = MediaState::kStopped;
  int64_t position_us = 0;

  ~Impl() {
    if (bus != nullptr) {
      api.dbus_connection_close(bus);
      api.dbus_connection_unref(bus);
    }
  }

  // Writers of the values the properties hold.
  void Basic(DBusMessageIter* it, int type, const void* value) {
    api.dbus_message_iter_append_basic(it, type, value);
  }
  void String(DBusMessageIter* it, const std::string& s, int type = DBUS_TYPE_STRING) {
    const char* p = s.c_str();
    Basic(it, type, &p);
  }
  void Variant(DBusMessageIter* it, const char* signature,
               const std::function<void(DBusMessageIter*)>& write) {
    DBusMessageIter v;
    api.dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
    write(&v);
    api.dbus_message_iter_close_container(it, &v);
  }
  void Entry(DBusMessageIter* dict, const std::string& key, const char* signature,
             const std::function<void(DBusMessageIter*)>& write) {
    DBusMessageIter e;
    api.dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    String(&e, key);
    Variant(&e, signature, write);
    api.dbus_message_iter_close_container(dict, &e);
  }
  void Bool(DBusMessageIter* it, bool b) {
    const dbus_bool_t v = b;
    Basic(it, DBUS_TYPE_BOOLEAN, &v);
  }
  void Double(DBusMessageIter* it, double d) { Basic(it, DBUS_TYPE_DOUBLE, &d); }
  void Int64(DBusMessageIter* it, int64_t x) {
    const dbus_int64_t v = x;
    Basic(it, DBUS_TYPE_INT64, &v);
  }
  void Strings(DBusMessageIter* it, const std::vector<std::string>& list) {
    DBusMessageIter a;
    api.dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &a);
    for (const std::string& s : list) String(&a, s);
    api.dbus_message_iter_close_container(it, &a);
  }
  void Metadata(DBusMessageIter* it) {
    DBusMessageIter dict;
    api.dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    if (!track.id.empty()) {
      Entry(&dict, "mpris:trackid", "o",
            [&](DBusMessageIter* v) { String(v, track.id, DBUS_TYPE_OBJECT_PATH); });
      Entry(&dict, "xesam:title", "s", [&](DBusMessageIter* v) { String(v, track.title); });
      if (!track.url.empty()) {
        Entry(&dict, "xesam:url", "s", [&](DBusMessageIter* v) { String(v, track.url); });
      }
      if (track.length_us > 0) {
        Entry(&dict, "mpris:length", "x", [&](DBusMessageIter* v) { Int64(v, track.length_us); });
      }
      Entry(&dict, "xesam:trackNumber", "i", [&](DBusMessageIter* v) {
        const dbus_int32_t n = track.number;
        Basic(v, DBUS_TYPE_INT32, &n);
      });
    }
    api.dbus_message_iter_close_container(it, &dict);
  }
  const char* Status() const {
    return state == MediaState::kPlaying  ? "Playing"
           : state == MediaState::kPaused ? "Paused"
                                          : "Stopped";
  }

  // Writes property `name` of interface `iface` as a variant; false when there is none.
  bool Property(DBusMessageIter* it, const std::string& iface, const std::string& name) {
    if (iface == kRoot) {
      if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList") {
        Variant(it, "b", [&](DBusMessageIter* v) { Bool(v, name == "CanQuit"); });
      } else if (name == "Identity") {
        Variant(it, "s", [&](DBusMessageIter* v) { String(v, "snowstar-play"); });
      } else if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") {
        Variant(it, "as", [&](DBusMessageIter* v) { Strings(v, {}); });
      } else {
        return false;
      }
      return true;
    }
    if (iface != kPlayer) return false;
    if (name == "PlaybackStatus") {
      Variant(it, "s", [&](DBusMessageIter* v) { String(v, Status()); });
    } else if (name == "Rate" || name == "Volume" || name == "MinimumRate" ||
               name == "MaximumRate") {
      Variant(it, "d", [&](DBusMessageIter* v) { Double(v, 1.0); });
    } else if (name == "Metadata") {
      Variant(it, "a{sv}", [&](DBusMessageIter* v) { Metadata(v); });
    } else if (name == "Position") {
      Variant(it, "x", [&](DBusMessageIter* v) { Int64(v, position_us); });
    } else if (name == "CanGoNext" || name == "CanGoPrevious" || name == "CanPlay" ||
               name == "CanPause" || name == "CanSeek" || name == "CanControl") {
      const bool b = name == "CanGoNext"       ? track.has_next
                     : name == "CanGoPrevious" ? track.has_previous
                                               : true;
      Variant(it, "b", [&](DBusMessageIter* v) { Bool(v, b); });
    } else {
      return false;
    }
    return true;
  }

  static constexpr const char* kRootNames[] = {
      "CanQuit",           "CanRaise", "HasTrackList", "Identity", "SupportedUriSchemes",
      "SupportedMimeTypes"};
  static constexpr const char* kPlayerNames[] = {
      "PlaybackStatus", "Rate",        "Metadata",  "Volume",        "Position",
      "MinimumRate",    "MaximumRate", "CanGoNext", "CanGoPrevious", "CanPlay",
      "CanPause",       "CanSeek",     "CanControl"};

  void AllProperties(DBusMessageIter* it, const std::string& iface) {
    DBusMessageIter dict;
    api.dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    auto each = [&](const char* name) {
      DBusMessageIter e;
      api.dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
      String(&e, name);
      Property(&e, iface, name);
      api.dbus_message_iter_close_container(&dict, &e);
    };
    if (iface == kRoot) {
      for (const char* n : kRootNames) each(n);
    } else if (iface == kPlayer) {
      for (const char* n : kPlayerNames) each(n);
    }
    api.dbus_message_iter_close_container(it, &dict);
  }

  void Send(DBusMessage* m) {
    if (m == nullptr) return;
    api.dbus_connection_send(bus, m, nullptr);
    api.dbus_message_unref(m);
  }
  void Error(DBusMessage* call, const char* name, const std::string& text) {
    Send(api.dbus_message_new_error(call, name, text.c_str()));
  }

  // The string and 64-bit arguments of a call, in order.
  void Arguments(DBusMessage* m, std::vector<std::string>& strings, std::vector<int64_t>& numbers) {
    DBusMessageIter it;
    if (!api.dbus_message_iter_init(m, &it)) return;
    do {
      const int type = api.dbus_message_iter_get_arg_type(&it);
      if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) {
        const char* s = nullptr;
        api.dbus_message_iter_get_basic(&it, &s);
        strings.push_back(s != nullptr ? s : "");
      } else if (type == DBUS_TYPE_INT64) {
        dbus_int64_t x = 0;
        api.dbus_message_iter_get_basic(&it, &x);
        numbers.push_back(x);
      }
    } while (api.dbus_message_iter_next(&it));
  }

  void Request(MediaCommand c, int64_t us = 0, const std::string& track_id = "") {
    requests.push_back({c, us, track_id});
  }

  DBusHandlerResult Handle(DBusMessage* m) {
    if (api.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    const char* i = api.dbus_message_get_interface(m);
    const char* mb = api.dbus_message_get_member(m);
    const std::string iface = i != nullptr ? i : "", member = mb != nullptr ? mb : "";
    std::vector<std::string> strings;
    std::vector<int64_t> numbers;
    Arguments(m, strings, numbers);
    if (iface == kIntrospectable && member == "Introspect") {
      DBusMessage* r = api.dbus_message_new_method_return(m);
      DBusMessageIter it;
      api.dbus_message_iter_init_append(r, &it);
      String(&it, kIntrospection);
      Send(r);
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (iface == kProperties) {
      if (member == "Get" && strings.size() >= 2) {
        DBusMessage* r = api.dbus_message_new_method_return(m);
        DBusMessageIter it;
        api.dbus_message_iter_init_append(r, &it);
        if (!Property(&it, strings[0], strings[1])) {
          api.dbus_message_unref(r);
          Error(m, DBUS_ERROR_UNKNOWN_PROPERTY, "no property " + strings[1]);
        } else {
          Send(r);
        }
      } else if (member == "GetAll" && !strings.empty()) {
        DBusMessage* r = api.dbus_message_new_method_return(m);
        DBusMessageIter it;
        api.dbus_message_iter_init_append(r, &it);
        AllProperties(&it, strings[0]);
        Send(r);
      } else if (member == "Set") {
        Error(m, DBUS_ERROR_PROPERTY_READ_ONLY, "the player's properties are read only");
      } else {
        Error(m, DBUS_ERROR_UNKNOWN_METHOD, "no method " + member);
      }
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    bool known = true;
    if (iface == kRoot && member == "Quit") {
      Request(MediaCommand::Quit);
    } else if (iface == kRoot && member == "Raise") {
      // A terminal program has no window to raise.
    } else if (iface == kPlayer && member == "PlayPause") {
      Request(MediaCommand::PlayPause);
    } else if (iface == kPlayer && member == "Play") {
      Request(MediaCommand::Play);
    } else if (iface == kPlayer && member == "Pause") {
      Request(MediaCommand::Pause);
    } else if (iface == kPlayer && member == "Stop") {
      Request(MediaCommand::Stop);
    } else if (iface == kPlayer && member == "Next") {
      Request(MediaCommand::Next);
    } else if (iface == kPlayer && member == "Previous") {
      Request(MediaCommand::Previous);
    } else if (iface == kPlayer && member == "Seek" && !numbers.empty()) {
      Request(MediaCommand::Seek, numbers[0]);
    } else if (iface == kPlayer && member == "SetPosition" && !numbers.empty() &&
               !strings.empty()) {
      Request(MediaCommand::SetPosition, numbers[0], strings[0]);
    } else if (iface == kPlayer && member == "OpenUri") {
      Error(m, DBUS_ERROR_NOT_SUPPORTED, "snowstar-play plays the files it was given");
      return DBUS_HANDLER_RESULT_HANDLED;
    } else {
      known = false;
    }
    if (!known) {
      Error(m, DBUS_ERROR_UNKNOWN_METHOD, "no method " + member + " in " + iface);
    } else {
      Send(api.dbus_message_new_method_return(m));
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // PropertiesChanged for these properties of the player.
  void Changed(const std::vector<const char*>& names) {
    if (bus == nullptr) return;
    DBusMessage* s = api.dbus_message_new_signal(kPath, kProperties, "PropertiesChanged");
    if (s == nullptr) return;
    DBusMessageIter it, dict, none;
    api.dbus_message_iter_init_append(s, &it);
    String(&it, kPlayer);
    api.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const char* n : names) {
      DBusMessageIter e;
      api.dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
      String(&e, n);
      Property(&e, kPlayer, n);
      api.dbus_message_iter_close_container(&dict, &e);
    }
    api.dbus_message_iter_close_container(&it, &dict);
    api.dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &none);
    api.dbus_message_iter_close_container(&it, &none);
    Send(s);
    api.dbus_connection_flush(bus);
  }
};

namespace {

DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* m, void* self) {
  return static_cast<MediaKeys::Impl*>(self)->Handle(m);
}

// The session bus's address: the environment's, else the user's bus socket.
std::string BusAddress() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a != nullptr && *a != '\0') return a;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') {
    const std::string socket = std::string(run) + "/bus";
    if (access(socket.c_str(), R_OK | W_OK) == 0) return "unix:path=" + socket;
  }
  return "";
}

}  // namespace

MediaKeys::MediaKeys() = default;
MediaKeys::~MediaKeys() = default;

bool MediaKeys::Open(std::string& error, bool& quiet) {
  quiet = false;
  const std::string address = BusAddress();
  if (address == "disabled:") {
    quiet = true;
    error = "the session bus is disabled";
    return false;
  }
  if (address.empty()) {
    error = "no session bus; media keys do not reach this player";
    return false;
  }
  auto impl = std::make_unique<Impl>();
  if (!Bind(impl->api, error)) {
    error = "no session bus library (" + error + "); media keys do not reach this player";
    return false;
  }
  Api& api = impl->api;
  DBusError e;
  api.dbus_error_init(&e);
  impl->bus = api.dbus_connection_open_private(address.c_str(), &e);
  auto failed = [&](const std::string& what) {
    error = what +
            (api.dbus_error_is_set(&e) && e.message != nullptr ? std::string(": ") + e.message
                                                               : std::string()) +
            "; media keys do not reach this player";
    api.dbus_error_free(&e);
    return false;
  };
  if (impl->bus == nullptr) return failed("cannot reach the session bus");
  api.dbus_connection_set_exit_on_disconnect(impl->bus, false);
  if (!api.dbus_bus_register(impl->bus, &e)) return failed("cannot join the session bus");
  // A second player takes a name of its own, as media players do.
  int got = api.dbus_bus_request_name(impl->bus, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
  if (got != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    api.dbus_error_free(&e);
    const std::string own = std::string(kName) + ".instance" + std::to_string(getpid());
    got = api.dbus_bus_request_name(impl->bus, own.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
    if (got != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
      return failed("cannot take a name on the bus");
  }
  static const DBusObjectPathVTable vtable = {nullptr, OnMessage, nullptr,
                                              nullptr, nullptr,   nullptr};
  if (!api.dbus_connection_try_register_object_path(impl->bus, kPath, &vtable, impl.get(), &e)) {
    return failed("cannot offer the player on the bus");
  }
  impl_ = std::move(impl);
  return true;
}

bool MediaKeys::is_open() const { return impl_ != nullptr; }

std::vector<MediaRequest> MediaKeys::Poll() {
  if (!impl_) return {};
  Impl& m = *impl_;
  if (!m.api.dbus_connection_get_is_connected(m.bus)) return {};
  m.api.dbus_connection_read_write(m.bus, 0);
  while (m.api.dbus_connection_dispatch(m.bus) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  m.api.dbus_connection_flush(m.bus);
  std::vector<MediaRequest> out;
  out.swap(m.requests);
  return out;
}

void MediaKeys::SetTrack(const MediaTrack& track) {
  if (!impl_) return;
  impl_->track = track;
  impl_->position_us = 0;
  impl_->Changed({"Metadata", "CanGoNext", "CanGoPrevious"});
}

void MediaKeys::SetState(MediaState state) {
  if (!impl_ || impl_->state == state) return;
  impl_->state = state;
  impl_->Changed({"PlaybackStatus"});
}

void MediaKeys::SetPosition(int64_t microseconds, bool jumped) {
  if (!impl_) return;
  impl_->position_us = microseconds;
  if (!jumped) return;
  Impl& m = *impl_;
  DBusMessage* s = m.api.dbus_message_new_signal(kPath, kPlayer, "Seeked");
  if (s == nullptr) return;
  DBusMessageIter it;
  m.api.dbus_message_iter_init_append(s, &it);
  m.Int64(&it, microseconds);
  m.Send(s);
  m.api.dbus_connection_flush(m.bus);
}

#endif

}  // namespace play
