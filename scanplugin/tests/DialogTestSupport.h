#pragma once
// What the dialog tests share: the open modeless dialogs of a class, message
// boxes answered and noted, the exceptions the framework reports, and
// pictures of dialogs for docs/.
#include <zylib/model/Exception.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/MessageBox.h>

#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

namespace scantest {

template <class Dlg>
std::vector<Dlg *> openDialogs()
{
    std::vector<Dlg *> out;
    for (Zyv4m8p0i23502t0::DlgBase *d : Zyv4m8p0i23502t0::DlgBase::instances())
        if (auto *dlg = dynamic_cast<Dlg *>(d))
            out.push_back(dlg);
    return out;
}

// Answers every message box with `answer` and keeps the texts.
struct Boxes {
    explicit Boxes(int answer = Zyv4m8p0i23502t0::IDYES)
        : previous(Zyv4m8p0i23502t0::setMessageBoxResponder(
              [this](const Zyv4m8p0i23502t0::String &text, const Zyv4m8p0i23502t0::String &, unsigned) {
                  texts.push_back(text.toQString());
                  return this->answer;
              })),
          answer(answer)
    {
    }
    ~Boxes() { Zyv4m8p0i23502t0::setMessageBoxResponder(previous); }
    Zyv4m8p0i23502t0::MessageBoxResponder previous;
    int answer;
    QStringList texts;
};

// Collects the exceptions the framework reports (code, information text).
struct Reported {
    Reported()
    {
        Zyv4m8p0i23502t0::ExceptionManager::the().setReporter([this](const Zyv4m8p0i23502t0::ExceptionList &list) {
            for (const auto &e : list)
                codes.push_back({e->getCode(), e->getInfo().toQString()});
        });
    }
    ~Reported() { Zyv4m8p0i23502t0::ExceptionManager::the().setReporter(nullptr); }
    std::vector<std::pair<int, QString>> codes;
};

// With ZY_DIALOG_SCREENSHOTS=<folder>, a picture of the dialog as it is now.
inline void screenshot(QWidget *dlg, const char *name)
{
    const QString folder = qEnvironmentVariable("ZY_DIALOG_SCREENSHOTS");
    if (!folder.isEmpty())
        dlg->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

} // namespace scantest
