/*
 * Turns messages from page script into calls of App methods, and turns their results back into
 * script text. A message is checked for size, then against the token prefix in constant time, and
 * only then parsed into a Call. invoke looks the name up in boundMethods, checks the argument
 * count and lets a Binder decode each argument. settleMessage, eventMessage and deliveryScript
 * wrap the Outcome and events in script that calls the page's entry global. The same table feeds
 * script(), which hands the method names to the embedded page function in table order.
 */
#include "core/bridge.hpp"

#include <array>
#include <exception>
#include <random>
#include <tuple>
#include <utility>

#include "core/app.hpp"
#include "core/bridge_codec.hpp"
#include "core/embedded_tree.hpp"

namespace orbel {
// bridge_page.js, embedded at build time.
std::span<const EmbeddedFile> bridgePageFiles();
} // namespace orbel

namespace orbel::bridge {

// Names a JSON value's kind for argument errors. Signed, unsigned and floating-point values all
// read as "a number", and any other kind, such as a discarded or binary value, falls to the
// default.
const char* typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}

namespace {

// Only declared here. The partial specialisation below matches only pointers to non-const App
// member functions, so binding anything else does not compile.
template <auto Fn>
struct Binder;

// Decodes each argument into its parameter's type, in order, and calls the
// method only when all of them decoded.
template <typename R, typename... A, R (App::*Fn)(A...)>
struct Binder<Fn> {
    // invoke compares this parameter count with the length of the args array before any decoding
    // starts.
    static constexpr std::size_t arity = sizeof...(A);

    static Outcome invoke(App& app, const Json& args, std::string_view name)
    {
        return call(app, args, name, std::index_sequence_for<A...>{});
    }

    template <std::size_t... I>
    static Outcome call(App& app, const Json& args, [[maybe_unused]] std::string_view name,
                        std::index_sequence<I...>)
    {
        // Every argument is decoded before any of them is checked, each into an expected that
        // holds either its value or a message. For a method taking (std::string, bool), the args
        // ["x", 3] give the string "x" and the error "expected a boolean, got a number".
        std::tuple<std::expected<std::decay_t<A>, std::string>...> decoded{
            decodeArg<std::decay_t<A>>(args[I])...};
        // The fold records only the first failure in parameter order, numbered from 1. For the
        // example above it gives "main.App.X: argument 2: expected a boolean, got a number", and
        // the method is not called.
        std::string failure;
        ((failure.empty() && !std::get<I>(decoded)
              ? (failure = std::string(name) + ": argument " + std::to_string(I + 1) + ": " +
                           std::get<I>(decoded).error(),
                 0)
              : 0),
         ...);
        if (!failure.empty())
            return Outcome{false, std::move(failure)};
        // A void method resolves the page's call with JSON null. Any other result goes through
        // encodeResult, which turns an expected holding an error into a rejection carrying the
        // error's message.
        if constexpr (std::is_void_v<R>) {
            (app.*Fn)(std::move(*std::get<I>(decoded))...);
            return Outcome{true, "null"};
        } else {
            return encodeResult((app.*Fn)(std::move(*std::get<I>(decoded))...));
        }
    }
};

template <auto Fn>
constexpr Method bind(std::string_view name)
{
    // Each entry holds only a name, a count and a plain function pointer to the specialised
    // invoke, so no entry carries state.
    return Method{name, Binder<Fn>::arity, &Binder<Fn>::invoke};
}

// A method answered on the user-interface thread (see Method::answeredAtOnce).
template <auto Fn>
constexpr Method bindAtOnce(std::string_view name)
{
    return Method{name, Binder<Fn>::arity, &Binder<Fn>::invoke, true};
}

// The one list of bound methods; the page-side functions are generated from it.
const std::array boundMethods{
    bindAtOnce<&App::Greet>("Greet"),
    bind<&App::ToggleAppFullscreen>("ToggleAppFullscreen"),
    bindAtOnce<&App::IsAppFullscreen>("IsAppFullscreen"),
    bindAtOnce<&App::IsWindowMinimised>("IsWindowMinimised"),
    bind<&App::CloseApp>("CloseApp"),
    bind<&App::SetWindowSize>("SetWindowSize"),
    bind<&App::GetAppVersion>("GetAppVersion"),
    bind<&App::GetCurrentAppVersionCode>("GetCurrentAppVersionCode"),
    bindAtOnce<&App::IsMiniMode>("IsMiniMode"),
    bind<&App::BringToForeground>("BringToForeground"),
    bind<&App::SetMaximizeEnabled>("SetMaximizeEnabled"),
    bind<&App::EnterMiniMode>("EnterMiniMode"),
    bind<&App::ExitMiniMode>("ExitMiniMode"),
    bind<&App::CheckServerHealth>("CheckServerHealth"),
    bind<&App::CheckCandidateServers>("CheckCandidateServers"),
    bind<&App::CheckForUpdate>("CheckForUpdate"),
    bind<&App::ApplyUpdate>("ApplyUpdate"),
    bind<&App::UpdateAndRestart>("UpdateAndRestart"),
};

// A document that has no bridge (it navigated away) ignores the delivery.
std::string deliverTo(std::string_view entry, const std::string& message)
{
    // The entry global is looked up when the script is evaluated, and the message is spliced in as
    // a literal, so it must already be JSON text.
    return "(f => { if (typeof f === \"function\") f(" + message + "); })(window[" + dumpJson(Json(entry)) + "]);";
}

// Gives "takes 1 argument" but "takes 0 arguments" and "takes 2 arguments".
std::string plural(std::size_t n) { return n == 1 ? "argument" : "arguments"; }

} // namespace

std::string qualified(std::string_view method) { return "main.App." + std::string(method); }

std::span<const Method> methods() { return boundMethods; }

// Linear search over the table; the names listed there are distinct. An unknown name gives null,
// which invoke answers with a rejection.
const Method* findMethod(std::string_view name)
{
    for (const auto& m : boundMethods) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// The prefix ends with the comma, so the token's closing quote must be followed by another member
// for a message to count as prefixed.
std::string tokenPrefix(std::string_view token) { return "{\"token\":" + dumpJson(Json(token)) + ","; }

bool hasTokenPrefix(std::string_view message, std::string_view token)
{
    if (token.empty())
        return false;
    const std::string prefix = tokenPrefix(token);
    if (message.size() < prefix.size())
        return false;
    // Each byte pair is XORed and the result ORed into differ, with no early exit. The loop
    // therefore always runs the full prefix length.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        differ |= static_cast<unsigned char>(message[i] ^ prefix[i]);
    return differ == 0;
}

std::expected<Call, Dropped> parseMessage(std::string_view message, std::string_view token)
{
    // The size limit is checked before the token, so an oversized message is dropped even when its
    // token is valid.
    if (message.size() > MaxMessageBytes)
        return std::unexpected(Dropped{"message of " + std::to_string(message.size()) + " bytes is over the limit"});
    // Nothing of a message without the token is read: that costs no more
    // than the comparison, however large the message.
    if (!hasTokenPrefix(message, token))
        return std::unexpected(Dropped{"missing or wrong token"});
    // Parsing without exceptions turns malformed text into a discarded value instead of a throw.
    Json j = Json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object())
        return std::unexpected(Dropped{"not a JSON object"});
    const auto t = j.find("token");
    // The parsed token is checked again because the prefix check covered only bytes. If the text
    // repeats the key, the parser may keep a later value than the one the prefix saw.
    if (t == j.end() || !t->is_string() || token.empty() || t->get_ref<const std::string&>() != token)
        return std::unexpected(Dropped{"missing or wrong token"});
    // Any message with a command member is handled as a window command or dropped, whatever id,
    // method or args it also carries. Only "close" is accepted.
    if (const auto command = j.find("command"); command != j.end()) {
        if (!command->is_string() || command->get_ref<const std::string&>() != "close")
            return std::unexpected(Dropped{"unknown window command"});
        Call close;
        close.command = "close";
        return close;
    }
    const auto id = j.find("id");
    const auto method = j.find("method");
    const auto args = j.find("args");
    // id must be a JSON integer, so a fraction or a string is not a call. args must be an array,
    // which may be empty.
    if (id == j.end() || !id->is_number_integer() || method == j.end() || !method->is_string() ||
        args == j.end() || !args->is_array())
        return std::unexpected(Dropped{"not a call"});
    // args is moved out of the parsed document, which is discarded on return. command stays empty,
    // which marks this as an ordinary call.
    return Call{id->get<std::int64_t>(), method->get<std::string>(), std::move(*args), {}};
}

Outcome invoke(App& app, const Call& call)
{
    const Method* m = findMethod(call.method);
    if (!m)
        return Outcome{false, qualified(call.method) + ": no such bound method"};
    // SetMaximizeEnabled called with [] gets "main.App.SetMaximizeEnabled: takes 1 argument, got
    // 0".
    if (call.args.size() != m->arity)
        return Outcome{false, qualified(m->name) + ": takes " + std::to_string(m->arity) + " " + plural(m->arity) +
                                  ", got " + std::to_string(call.args.size())};
    // An exception from decoding or from the method becomes a rejection carrying its what() text
    // instead of leaving this function.
    try {
        return m->invoke(app, call.args, qualified(m->name));
    } catch (const std::exception& e) {
        return Outcome{false, qualified(m->name) + ": " + e.what()};
    }
}

std::string script(std::string_view token, std::string_view entry, std::span<const std::string> origins,
                   std::string_view channel)
{
    // The names are added in table order, which is the order page script sees them.
    Json names = Json::array();
    for (const auto& m : boundMethods)
        names.push_back(m.name);
    const Json config{{"token", token}, {"entry", entry}, {"origins", origins}, {"methods", names}};
    const auto files = bridgePageFiles();
    const std::string_view page = files.empty() ? std::string_view() : files.front().data;
    // The embedded text is used as a function expression: it is wrapped in parentheses and called
    // once with the config object and the channel expression.
    return "(" + std::string(page) + ")(" + dumpJson(config) + ", " + std::string(channel) + ");\n";
}

std::string settleMessage(std::int64_t id, const Outcome& outcome)
{
    // The payload is already JSON text; an error is a text to quote.
    const std::string idText = std::to_string(id);
    // A success payload is spliced in unchanged because encodeResult already produced JSON; an
    // error message is JSON-quoted here. For id 7 and the error "bad", the body is
    // {"id":7,"ok":false,"error":"bad"}.
    const std::string error = outcome.ok ? std::string() : dumpJson(Json(outcome.payload));
    const std::string_view value = outcome.ok ? std::string_view(outcome.payload) : std::string_view(error);
    std::string body;
    // The fixed text takes at most 27 characters (the error form), so 32 covers it.
    body.reserve(idText.size() + value.size() + 32);
    body += "{\"id\":";
    body += idText;
    body += outcome.ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":";
    body += value;
    body += '}';
    return body;
}

std::string settleScript(std::string_view entry, std::int64_t id, const Outcome& outcome)
{
    return deliverTo(entry, settleMessage(id, outcome));
}

// Unlike settleScript and eventScript, this hands the entry an array even when there is only one
// message.
std::string deliveryScript(std::string_view entry, std::span<const std::string_view> messages)
{
    const std::string name = dumpJson(Json(entry));
    // 64 covers the 57 fixed characters around the name. Each message adds one more character for
    // its comma.
    std::size_t size = name.size() + 64;
    for (const auto m : messages)
        size += m.size() + 1;
    std::string script;
    script.reserve(size);
    script += "(f => { if (typeof f === \"function\") f([";
    // Messages are joined with commas into one array literal, so a batch costs one evaluation. An
    // empty span delivers [].
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i)
            script += ',';
        script += messages[i];
    }
    script += "]); })(window[";
    script += name;
    script += "]);";
    return script;
}

std::string eventScript(std::string_view entry, std::string_view name, std::span<const std::string> jsonItems)
{
    return deliverTo(entry, eventMessage(name, jsonItems));
}

std::string eventMessage(std::string_view name, std::span<const std::string> jsonItems)
{
    std::string data = "[";
    for (std::size_t i = 0; i < jsonItems.size(); ++i) {
        if (i)
            data += ',';
        // Only well-formed JSON reaches the page's evaluator.
        const Json item = Json::parse(jsonItems[i], nullptr, false);
        // Each valid item is re-serialised; text that fails to parse becomes null instead of
        // failing the event. The items ["1", "{bad"] give the data [1,null].
        data += item.is_discarded() ? "null" : dumpJson(item);
    }
    data += "]";
    // The event name is JSON-quoted, so the name "x" with no items gives {"event":"x","data":[]}.
    return "{\"event\":" + dumpJson(Json(name)) + ",\"data\":" + data + "}";
}

std::string randomHex(std::size_t bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Each byte takes the low eight bits of one random_device draw and becomes two lowercase hex
    // digits, so randomHex(16) returns 32 characters.
    std::random_device device;
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned>(device()) & 0xffu;
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

} // namespace orbel::bridge
