#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace orbel {

// A fixed number of worker threads for the bridge's calls, started as calls
// arrive and then kept (an idle worker waits without spending CPU), with a
// bounded queue in front. Workers are detached and never joined; they end
// with the process.
class CallPool {
public:
    // Starts one detached thread running `body`; false when the system could
    // not start it. Replaceable for tests.
    using ThreadStarter = std::function<bool(std::function<void()> body)>;

    CallPool(std::size_t maxWorkers, std::size_t maxQueued, ThreadStarter starter = {});

    // Any thread. Queues `task` and starts a worker when none is idle and the
    // limit allows. False, and `task` is dropped, when the queue is full or
    // no worker exists and none could be started: the caller answers the call
    // itself. A task that throws ends neither its worker nor the process.
    bool submit(std::function<void()> task);

    // Workers started so far.
    std::size_t workers() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace orbel
