/*
 * Builds a modal-style box once, in its constructor, from static text helpers; nothing is
 * refreshed afterwards. The program name comes from the application services and goes into both
 * the title and the version text, while the release numbers are read under the version lock. The
 * helpers need no dialog, so the same texts can be had without opening one.
 */
#include "DlgAboutApp.h"

#include <document/AppServices.h>

#include <zybase/Module.h>
#include <zybase/Version.h>
#include <zybase/ZyClass.h>
#include <zylib/ui/DlgBase.h>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QtGlobal>

#include <mutex>

using namespace Zy;

namespace {

// The dialog's class record, known by name from start-up on; the dialog is
// not made from it.
[[maybe_unused]] const ZyClass *const s_record = [] {
    // Being static, the record outlives the lambda, so the returned pointer stays valid.
    static ZyClass record(u"DlgAboutApp", DlgBase::Class(), getResourceModule());
    return &record;
}();

QString appName()
{
    // A null name becomes an empty string, which leaves the title as "About ...".
    const char16_t *name = appServices().getAppName();
    return name ? QString::fromUtf16(name) : QString();
}

} // namespace

DlgAboutApp::DlgAboutApp(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DLGABOUTAPP"));
    QString title = QStringLiteral("About $(APPNAME)...");
    title.replace(QStringLiteral("$(APPNAME)"), appName());
    setWindowTitle(title);

    auto *grid = new QGridLayout(this);
    m_version = new QLabel(versionText(), this);
    m_version->setObjectName(QString::fromLatin1(VersionLabel));
    m_build = new QLabel(QStringLiteral("64bit"), this);
    m_build->setObjectName(QString::fromLatin1(BuildLabel));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    grid->addWidget(m_version, 0, 0);
    grid->addWidget(m_build, 0, 1, Qt::AlignRight);
    int row = 1;
    // Legal lines start at row 1, under the two labels; four lines fill rows 1 to 4 and the
    // buttons land in row 5.
    for (const QString &line : legalLines()) {
        auto *legal = new QLabel(line, this);
        legal->setObjectName(QStringLiteral("legal"));
        legal->setWordWrap(true);
        grid->addWidget(legal, row++, 0, 1, 2);
    }
    grid->addWidget(buttons, row, 0, 1, 2);
}

QString DlgAboutApp::versionText()
{
    QString numbers;
    {
        // The lock covers only the copy into a string of our own; the text is put together after
        // its release.
        std::lock_guard lock(Version::versionProtect());
        numbers = Version::current().getReleaseNumbers().toQString();
    }
    return appName() + QStringLiteral(" Version ") + numbers;
}

QStringList DlgAboutApp::legalLines()
{
    // qVersion() reports the Qt library running now, which can differ from the one compiled
    // against.
    return {
        QStringLiteral("Copyright (C) ZyPlova developers. All rights reserved."),
        QStringLiteral("Uses Qt %1, (C) The Qt Company Ltd., under the GNU LGPL version 3.").arg(QString::fromLatin1(qVersion())),
        QStringLiteral("Uses libzip, (C) Dieter Baron and Thomas Klausner, under the 3-clause BSD licence."),
        QStringLiteral("Uses Eigen, under the Mozilla Public License 2.0."),
    };
}
