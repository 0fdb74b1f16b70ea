#pragma once
// Answers the next modal dialog once it is up: the dialog road of a test
// runs for real (the dialog is shown by its own exec) and `answer` closes it.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace zytest {

// `answer` runs once on the next modal widget (from the event loop the
// dialog's exec runs); the poll stops then. A test that expects no dialog
// deletes the returned poll before what `answer` uses goes.
inline QPointer<QTimer> whenModal(const std::function<void(QWidget *)> &answer)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start(20);
    return timer;
}

} // namespace zytest
