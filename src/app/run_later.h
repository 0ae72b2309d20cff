#pragma once

#include <functional>
#include <utility>

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

namespace tavrel::app {

// Runs `work` on a worker thread; `done` gets its result on `context`'s thread, and is not called once
// `context` is gone.
template <class T, class Work>
void RunLater(QObject* context, Work work, std::function<void(const T&)> done) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace tavrel::app
