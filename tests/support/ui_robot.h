#pragma once
// Plays the user in widget tests: answers message boxes (noting what they said), folder
// choosers as it is told, polling the top-level windows.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace testing_support {

struct SeenMessage {
    QString title;
    QString text;
};

class UiRobot : public QObject {
public:
    UiRobot() {
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start(20);
    }

    std::vector<SeenMessage> messages;
    bool close_messages = true;
    std::optional<QString> folder_choice;        // nothing: cancel the chooser

private:
    void look() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "tarrow_message") {
                if (!close_messages || handled_.contains(box)) continue;
                handled_.push_back(box);
                messages.push_back({box->windowTitle(), box->text()});
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
            } else if (auto* chooser = qobject_cast<QFileDialog*>(w)) {
                if (handled_.contains(chooser)) continue;
                if (folder_choice) {
                    // The chooser reads a folder's entries in the background: until it has,
                    // the choice cannot be selected and accepting would take the start folder.
                    chooser->selectFile(*folder_choice);
                    if (QDir::cleanPath(chooser->selectedFiles().value(0)) != QDir::cleanPath(*folder_choice)) continue;
                    handled_.push_back(chooser);
                    QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
                } else {
                    handled_.push_back(chooser);
                    QMetaObject::invokeMethod(chooser, "reject", Qt::QueuedConnection);
                }
            }
        }
    }

    QTimer timer_;
    QList<QPointer<QWidget>> handled_;
};

// Lets events run until `done` holds or `timeout` passes; returns `done`'s last answer.
inline bool qt_wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testing_support
