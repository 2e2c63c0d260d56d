#include "platform/qt/background_worker.h"

#include <QMetaObject>
#include <QPointer>

namespace platform {

// The context, and a lock that its destruction takes too: a worker posting holds it, so
// the context cannot be half torn down while a call is queued to it, and once it is gone
// every later post sees null.
struct QueuedCalls::Target {
    ~Target() { QObject::disconnect(watch); }  // a long-lived window does not gather one per job
    std::mutex mutex;
    QObject* context = nullptr;
    QMetaObject::Connection watch;
};

QueuedCalls::QueuedCalls(QObject* context) : target_(std::make_shared<Target>()) {
    target_->context = context;
    if (context == nullptr) return;
    target_->watch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Target>(target_)] {
        if (const auto target = weak.lock()) {
            const std::lock_guard lock(target->mutex);
            target->context = nullptr;
        }
    });
}

void QueuedCalls::post(std::function<void()> call) const {
    const std::lock_guard lock(target_->mutex);
    if (target_->context == nullptr) return;
    // Queued calls still waiting when the context goes are discarded by Qt with it.
    QMetaObject::invokeMethod(target_->context, std::move(call), Qt::QueuedConnection);
}

BackgroundWorker::BackgroundWorker() : thread_([this] { loop(); }) {}

BackgroundWorker::~BackgroundWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void BackgroundWorker::run(QObject* context, std::function<void(const Job&)> work) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back([this, calls = QueuedCalls(context), work = std::move(work)] { work(Job{calls, stopping_}); });
    }
    wake_.notify_one();
}

void BackgroundWorker::loop() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace platform
