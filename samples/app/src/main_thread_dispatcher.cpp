/*
 * Carries actions from any thread to the thread that calls Drain, in queue order. Producers append
 * under a lock; Drain takes the whole queue at once and runs it unlocked. The dispatcher lives as
 * a behaviour in the stage's persistent scene and is found through an atomic pointer, which the
 * first Instance call sets and the destructor clears.
 */
#include "orvanta/sample/main_thread_dispatcher.h"

#include <stdexcept>

#include "orvanta/platform/console.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

std::atomic<MainThreadDispatcher*> MainThreadDispatcher::_instance{nullptr};

MainThreadDispatcher::~MainThreadDispatcher() {
    MainThreadDispatcher* self = this;
    // Clears the pointer only while it still names this object, so a successor stays registered.
    _instance.compare_exchange_strong(self, nullptr);
}

MainThreadDispatcher& MainThreadDispatcher::Instance() {
    if (auto* live = _instance.load()) return *live;
    Scene::Stage* stage = Scene::Stage::Current();
    if (!stage || !stage->OnUiThread())
        throw std::logic_error("MainThreadDispatcher::Instance: the first call must come from the UI thread");
    auto& object = stage->PersistentScene().Create(kObjectName);
    auto& dispatcher = object.AddBehaviour<MainThreadDispatcher>();
    _instance.store(&dispatcher);
    return dispatcher;
}

void MainThreadDispatcher::Push(Entry entry) {
    std::lock_guard lock(_lock);
    _executionQueue.push_back(std::move(entry));
}

void MainThreadDispatcher::Enqueue(Action action) { Push(Entry{std::move(action), std::nullopt}); }

// The entry is dropped silently if the token has expired by the time its turn comes.
void MainThreadDispatcher::Enqueue(Action action, Scene::LivenessToken token) {
    Push(Entry{std::move(action), std::move(token)});
}

// Exceptions end up in the task, so a failing action here does not interrupt the drain.
SDK::Core::Task<bool> MainThreadDispatcher::EnqueueAsync(Action action) {
    SDK::Core::Promise<bool> promise;
    auto task = promise.GetTask();
    Enqueue([promise, action = std::move(action)] {
        try {
            if (!action) throw std::bad_function_call();
            action();
            promise.SetValue(true);
        } catch (const std::exception& e) {
            promise.SetError(SDK::Core::Error::Failed(e.what()));
        } catch (...) {
            promise.SetError(SDK::Core::Error::Failed("unknown exception"));
        }
    });
    return task;
}

void MainThreadDispatcher::EnqueueLabelText(std::string objectName, std::string text) {
    // The label is looked up when the action runs, so an object removed meanwhile is simply
    // skipped.
    Enqueue([objectName = std::move(objectName), text = std::move(text)] {
        Scene::Stage* stage = Scene::Stage::Current();
        Scene::SceneObject* object = stage ? stage->FindAnywhere(objectName) : nullptr;
        if (Scene::Label* label = object ? object->GetLabel() : nullptr) label->text = text;
    });
}

void MainThreadDispatcher::Drain() {
    // Actions queued by running actions are handled in the next round; the limit keeps
    // self-requeuing actions from holding the thread forever.
    for (int round = 0; round < kMaxRoundsPerDrain; ++round) {
        std::deque<Entry> batch;
        {
            std::lock_guard lock(_lock);
            if (_executionQueue.empty()) return;
            // Running from a private batch lets an action call Enqueue without locking the mutex
            // twice.
            batch.swap(_executionQueue);
        }
        while (!batch.empty()) {
            Entry entry = std::move(batch.front());
            batch.pop_front();
            if (entry.token && entry.token->expired()) continue;
            try {
                if (!entry.action) throw std::bad_function_call();
                entry.action();
            } catch (...) {
                std::string what = "unknown exception";
                try {
                    throw;
                } catch (const std::exception& e) {
                    what = e.what();
                } catch (...) {
                }
                Platform::Console::LogError("MainThreadDispatcher: a queued action failed: " + what);
                // The rest of this batch goes back in front of what was queued meanwhile.
                std::lock_guard lock(_lock);
                // With B and C left and D newly queued, pushing C and then B to the front gives B,
                // C, D. The failed action itself is not retried.
                for (auto it = batch.rbegin(); it != batch.rend(); ++it) _executionQueue.push_front(std::move(*it));
                return;
            }
        }
    }
}

std::size_t MainThreadDispatcher::Pending() const {
    std::lock_guard lock(_lock);
    return _executionQueue.size();
}

}  // namespace Quorvel::OrvantaBot::Sample
