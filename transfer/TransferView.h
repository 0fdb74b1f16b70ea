#pragma once
// The transfer program's only window, "SD-Card Data Transfer": a status line,
// a progress bar, the report of files left behind, the folder the files go to
// (with a button that opens it), a line saying it waits when nothing is being
// copied, and the button that ends the program; with an icon and an "Abort"
// menu in the notification area. It shows the state, progress and status
// text of the transfer jobs it watches; its button, the Escape key and the
// menu end the program. Everything sits in layouts sized from the font, so
// no text is clipped at any font size.

#include "CTrayDialog.h"

#include <zylib/model/Observer.h>

class ElidedLabel;
class QLabel;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;

class TransferView : public CTrayDialog, public Zyv4m8p0i23502t0::Observer
{
    Q_OBJECT
public:
    // Control ids of the dialog, kept as object names.
    static constexpr int IDCANCEL = 2;
    static constexpr int IDC_PROGRESS = 1002;
    static constexpr int IDC_STATUS = 1004;

    explicit TransferView(QWidget *parent = nullptr);
    ~TransferView() override;

    // Sets up texts, bar, tray menu and icon; answers whether the icon is shown.
    bool onInitDialog();

    // A watched attribute of a job changed (any thread). Only the state (2),
    // percentage (3) and status text (4) of a TransferJob are shown; off the
    // user-interface thread, or while the model is busy there, the update
    // goes through the user-interface queue. Answers 1 for other containers,
    // 0 when queued.
    int changedNotify(Zyv4m8p0i23502t0::Observer *changed, Zyv4m8p0i23502t0::Observer *source) override;

    // What one notification carries to the window.
    struct JobUpdate
    {
        int token = 0;
        int state = 0;
        bool complete = false; // finished with every file copied
        int percent = 0;
        QString status;
        QString summary; // of a transfer that ended otherwise
        QString details;
        QString target; // the folder the job copies to, once made
    };
    void applyUpdate(const JobUpdate &update);
    // May the window be touched now (user-interface thread, model not busy)?
    static bool mayUpdateNow();

    // Updates on the user-interface thread, as a job reports them.
    void showJobState(bool complete);
    void showProgress(int percent); // values outside 0..100 are ignored
    void showStatusText(const QString &text);
    // A finished job that left files behind: its report stays visible.
    void showProblems(const QString &details);
    // Where transfers go before one has made its own folder there.
    void setDestination(const QString &folder);
    // The folder a transfer copies to; `ended`: the transfer is over.
    void showTarget(const QString &folder, bool ended);
    // Nothing queued or running: the window says that it waits for data.
    void showWaiting(bool waiting);
    // The program stops its transfers before it ends; the window stays
    // usable meanwhile, its button no longer asks again.
    void showStopping();
    // Opens the shown folder in the desktop's file manager; false when it
    // is not there or cannot be opened (logged).
    bool openFolder();
    QString shownFolder() const { return m_folderPath; }

    ElidedLabel *statusLine() const { return m_status; }
    QProgressBar *progressBar() const { return m_progress; }
    QPushButton *button() const { return m_button; }
    QPlainTextEdit *problems() const { return m_problems; }
    QLabel *noTrayNote() const { return m_noTray; }
    ElidedLabel *folderLine() const { return m_folder; }
    QPushButton *openButton() const { return m_open; }
    QLabel *waitingLine() const { return m_waiting; }

signals:
    // The button, the Escape key or the menu's "Abort": the program should end.
    void cancelRequested();

public slots:
    void onCancel();
    void reject() override { onCancel(); }

protected:
    void changeEvent(QEvent *event) override;

private:
    // Sizes that follow the font (the report's height in lines).
    void fitToFont();
    void refreshOpenButton();

    ElidedLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_button = nullptr;
    QPlainTextEdit *m_problems = nullptr;
    QLabel *m_noTray = nullptr;
    ElidedLabel *m_folder = nullptr;
    QPushButton *m_open = nullptr;
    QLabel *m_waiting = nullptr;
    QString m_folderPath;
};
