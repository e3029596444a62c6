#include "core/call_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace orbel {

struct CallPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::size_t maxWorkers;
    std::size_t maxQueued;
    ThreadStarter starter;

    void work()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            wake.wait(lock, [this] { return !queue.empty(); });
            --idle;
            auto task = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // A call's own failure is answered by the call; nothing to do here.
            }
            task = nullptr;  // release what the call held before waiting again
            lock.lock();
        }
    }
};

namespace {

bool startDetached(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

CallPool::CallPool(std::size_t maxWorkers, std::size_t maxQueued, ThreadStarter starter)
    : m_state(std::make_shared<State>())
{
    m_state->maxWorkers = maxWorkers ? maxWorkers : 1;
    m_state->maxQueued = maxQueued ? maxQueued : 1;
    m_state->starter = starter ? std::move(starter) : ThreadStarter(startDetached);
}

bool CallPool::submit(std::function<void()> task)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (s.queue.size() >= s.maxQueued)
        return false;
    // The tasks already queued wait for the idle workers too.
    if (s.idle <= s.queue.size() && s.workers < s.maxWorkers) {
        ++s.workers;
        lock.unlock();
        const bool started = s.starter([state = m_state] { state->work(); });
        lock.lock();
        if (!started)
            --s.workers;
    }
    // Without any worker nobody would ever run it: the call is refused instead.
    if (s.workers == 0 || s.queue.size() >= s.maxQueued)
        return false;
    s.queue.push_back(std::move(task));
    lock.unlock();
    s.wake.notify_one();
    return true;
}

std::size_t CallPool::workers() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->workers;
}

} // namespace orbel
