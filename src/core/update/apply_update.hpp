#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/update/download.hpp"
#include "core/update/update_plan.hpp"

// ApplyUpdate's work: download, verify, write and start the replacement
// script. Ending the process is the caller's `handOff` (App: quit and exit
// after one second).
namespace orbel::update {

struct ApplySettings {
    std::string origin;                         // put in front of an address beginning with "/"
    std::chrono::milliseconds stallLimit = StallLimit;
    http::HttpTransport* transport = nullptr;   // null: the process-wide default
    const Flavor* flavor = nullptr;             // null: hostFlavor()
    ProgressSink progress;                      // download progress, throttled; may be empty
    // Verifies the downloaded file; the default is verifyUpdateFile.
    std::function<std::expected<void, Error>(const std::filesystem::path&)> verify;
    // Run once the script has started, before the call returns.
    std::function<void()> handOff;
    // One update at a time: set while a call is under way, and for good after
    // a successful one (the process is about to end).
    std::atomic<bool>* busy = nullptr;
};

// The whole hand-off. On success the message "업데이트가 시작됩니다. 잠시 후
// 재실행됩니다."; on failure the error, with the files the failure's step
// leaves (nothing up to verification, the downloaded file after a failed
// script write, both after a failed start).
std::expected<std::string, Error> applyUpdate(std::string_view address, const ApplySettings& settings);

} // namespace orbel::update
