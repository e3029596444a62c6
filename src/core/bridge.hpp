#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orbel {
class App;
}

// The page-facing side of the bound object: the method table, the decoding of
// calls from page script and the encoding of their outcomes. The shell moves
// the texts; everything about their meaning lives here.
namespace orbel::bridge {

using Json = nlohmann::json;

// What a call gives back to the page: a JSON text to resolve with, or an
// error message to reject with.
struct Outcome {
    bool ok = true;
    std::string payload;
};

struct Method {
    std::string_view name;
    std::size_t arity;
    // Decodes `args` (a JSON array of exactly `arity` elements) and runs the
    // method. Runs on the calling thread.
    Outcome (*invoke)(App&, const Json& args, std::string_view qualifiedName);
    // Answered on the user-interface thread as the message arrives, without a
    // task: the method never blocks, never waits for that thread, and does
    // less work than handing it to a task would (a window-state read, an
    // atomic, a short text).
    bool answeredAtOnce = false;
};

// The bound methods, in the order page script sees them. Hooks called by the
// shell (startup, BeforeClose) are not among them.
std::span<const Method> methods();
const Method* findMethod(std::string_view name);

// One message from page script: a call of a bound method, or a window
// command (today only "close", the script's request to close the window).
struct Call {
    std::int64_t id = 0;
    std::string method;
    Json args;  // array
    std::string command;  // non-empty for a window command
};

// The largest message the native side reads; bigger ones are dropped.
inline constexpr std::size_t MaxMessageBytes = 8 * 1024 * 1024;

// Why a message was dropped without an answer.
struct Dropped {
    std::string reason;
};

// Every message of the bridge script starts with this text: the token is
// compared before anything of a message is parsed.
std::string tokenPrefix(std::string_view token);
// True when `message` starts with the launch's token prefix (compared in a
// time that does not depend on where the texts differ). Never true for an
// empty token.
bool hasTokenPrefix(std::string_view message, std::string_view token);

// Parses a message from the bridge script: {"token", "id", "method", "args"}
// or {"token", "command"}, the token first.
// A message without the launch's token, or that is not such an object, is
// dropped: no answer can be addressed to it.
std::expected<Call, Dropped> parseMessage(std::string_view message, std::string_view token);

// Checks the method and the argument count, decodes and runs the call.
Outcome invoke(App& app, const Call& call);

// "main.App.<method>", the name rejections give.
std::string qualified(std::string_view method);

// The page-side bridge script (bridge_page.js, embedded at build time) with
// the method names of the table. `token` is the launch's secret that every
// message must carry; `entry` the name of the global through which the
// native side answers; `origins` the origins whose top-level documents get
// the bridge; `channel` a script expression for a function that returns the
// function sending a text message to the native side (see ShellEngine).
std::string script(std::string_view token, std::string_view entry, std::span<const std::string> origins,
                   std::string_view channel);

// The messages that settle a call or deliver an event: JSON texts, which
// the page side's entry takes one at a time or as an array of several, in
// order. `jsonItems` are JSON texts.
std::string settleMessage(std::int64_t id, const Outcome& outcome);
std::string eventMessage(std::string_view name, std::span<const std::string> jsonItems);
// A script that hands `messages` to the page side's entry `entry` as one
// array, in the order given, in one evaluation.
std::string deliveryScript(std::string_view entry, std::span<const std::string_view> messages);
// Scripts that hand the page one settle or event message.
std::string settleScript(std::string_view entry, std::int64_t id, const Outcome& outcome);
std::string eventScript(std::string_view entry, std::string_view name, std::span<const std::string> jsonItems);

// A fresh random hex text of `bytes` bytes, for tokens and entry names.
std::string randomHex(std::size_t bytes);

} // namespace orbel::bridge
