#pragma once
// The options dialog's test fixture: a private settings folder and an
// application object reading it, as the program does at start; dialogs
// opened as the command opens them and driven through their controls.
#include <app/App.h>
#include <dialogs/DlgSettings.h>

#include <zybase/Module.h>
#include <zybase/RegKeys.h>
#include <zylib/model/Models.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Zy;

// A private settings folder and an application object reading it, as the
// program does at start; restart() ends it and starts a new one on the same
// files.
class Options : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        start();
    }
    void TearDown() override
    {
        DlgBase::removeDialogs();
        QCoreApplication::processEvents();
        app.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    void start()
    {
        app = std::make_unique<CAppApp>();
        Models::instance()->setAppInterface(app.get());
        app->init();
        app->targetSettingsKeys();
        app->readSettings();
    }
    void restart()
    {
        DlgBase::removeDialogs();
        QCoreApplication::processEvents();
        app->writeSettings();
        app.reset();
        start();
    }
    RegKeys userKey() const { return RegKeys(String(u"Software\\Dorv\\PLOVA\\Settings"), HKEY_CURRENT_USER); }
    QString stored(const char16_t *name) const { return userKey().queryKey(String(name)).toQString(); }

    // A dialog as the command makes it, shown (the first page made).
    DlgSettings *open(bool hidden = false, bool admin = false)
    {
        auto *dlg = new DlgSettings(hidden, admin, nullptr, DlgTemplate{DlgSettings::Class()->getName(), 0},
                                    getResourceModule());
        SmartPtr<DlgSettings> keep(dlg);
        EXPECT_TRUE(dlg->showWindow(DlgBase::SW_SHOW)) << dlg->formError().toStdString();
        return dlg;
    }
    template <typename Page>
    Page &show(DlgSettings &dlg, Page &page)
    {
        auto &pages = dlg.sheet().pages();
        const auto at = std::find(pages.begin(), pages.end(), &page);
        EXPECT_NE(at, pages.end());
        dlg.sheet().SetActivePage(int(at - pages.begin()));
        EXPECT_TRUE(page.hasWindow()) << page.formError().toStdString();
        return page;
    }
    static void type(PropBase &page, int id, const QString &text)
    {
        auto *edit = page.item<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        emit edit->editingFinished(); // leaving the field
    }
    static void click(PropBase &page, int id)
    {
        auto *button = page.item<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    static QString text(PropBase &page, int id)
    {
        auto *edit = page.item<QLineEdit>(id);
        return edit ? edit->text() : QStringLiteral("<none>");
    }
    static void apply(DlgSettings &dlg)
    {
        auto *button = dlg.item<QPushButton>(DlgSettings::IdApply);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::unique_ptr<CAppApp> app;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
};

inline QStringList tabTexts(DlgSettings &dlg)
{
    QStringList texts;
    QTabWidget *tabs = dlg.sheet().tabWidget();
    for (int i = 0; tabs && i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

inline const QStringList kAlwaysShown = {"Export Area", "Units",     "Tomograph", "VRML",     "Import",         "Scan Data",
                                  "View",        "Navigation", "Matching", "Language", "Default Filter", "Folder"};

