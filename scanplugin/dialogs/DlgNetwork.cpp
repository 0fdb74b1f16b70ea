/*
 * Edits a local copy of the scanner's two wireless profiles and sends it back as a whole.
 * getValues copies the held profiles into m_edit and points both pages into that copy, so the
 * pages must be pointed anew whenever m_edit is assigned. setValues goes the other way, from the
 * pages into m_edit and then as an ordered copy to the scanner. A notice from the profiles record
 * reaches changedNotify, which finishes a pending Get or leaves m_replaced set for onSet to find.
 */
#include "DlgNetwork.h"

#include <Common/NetworkProfiles.h>
#include <Common/ZyScanAppInterf_common.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QTabWidget>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgNetwork, DlgBase, u"DlgNetwork")

namespace {
enum : unsigned { IDS_NETWORK_REPLACED = 16486 };
} // namespace

// ---------------------------------------------------------------- sheet

DlgNetworkPropSheet::DlgNetworkPropSheet(QWidget *parent)
    : PropertySheet(String(u"DlgNetworkPropSheet"), parent), primary(this), secondary(this)
{
    // The order of the pages fixes their index, primary 0 and secondary 1. Both are
    // DlgPageWLANProfile, which the casts in loadPages and storePages rely on.
    AddPage(&primary);
    AddPage(&secondary);
}

void DlgNetworkPropSheet::loadPages()
{
    for (int i = 0; i < GetPageCount(); ++i) {
        auto *page = static_cast<DlgPageWLANProfile *>(GetPage(i));
        if (tabWidget() && page->getProfile())
            tabWidget()->setTabText(i, page->getDisplayName().toQString());
        page->loadFromProfile();
    }
}

bool DlgNetworkPropSheet::storePages()
{
    // The store call stands left of &&, so the second page is stored even when the first one
    // refused its entries.
    bool good = true;
    for (int i = 0; i < GetPageCount(); ++i)
        good = static_cast<DlgPageWLANProfile *>(GetPage(i))->storeToProfile() && good;
    return good;
}

// ---------------------------------------------------------------- dialog

DlgNetwork::DlgNetwork(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent), m_sheet(std::make_unique<DlgNetworkPropSheet>(this))
{
    if (ScanAppInterf *app = ScanAppInterf::the()) {
        m_record = app->getNetworkProfilesRecord();
        m_record->noticeAttr()->addObserver(this, 50);
    }
    if (auto *get = item<QAbstractButton>(IdGetButton))
        connect(get, &QAbstractButton::clicked, this, [this] { OnGet(); });
    if (auto *set = item<QAbstractButton>(IdSetButton))
        connect(set, &QAbstractButton::clicked, this, [this] { OnSet(); });
}

DlgNetwork::~DlgNetwork()
{
    // The record comes from the application and may live on after the dialog, which must not be
    // notified once it is gone.
    if (m_record)
        m_record->noticeAttr()->rmObserver(this);
    // A Get may still be unanswered when the dialog closes; its wait cursor ends here.
    setWaitCursor(false);
}

QString DlgNetwork::captionFor(const QString &caption, const QString &hostName)
{
    QString out = caption;
    const qsizetype at = out.indexOf(QLatin1String("%s"));
    if (at >= 0)
        out.replace(at, 2, hostName);
    return out;
}

namespace {
const char *const ProfileNames[] = {"WLANPrimaryProfile", "WLANSecondaryProfile"};

int findProfile(const NetworkProfilesText &profiles, const char *name)
{
    for (size_t i = 0; i < profiles.profiles.size(); ++i)
        if (profiles.profiles[i].name == name)
            return int(i);
    return -1;
}
} // namespace

void DlgNetwork::pointPagesAtProfiles()
{
    // A missing profile leaves its page's controls as they are; the page lets
    // go of the profile it had, which went with the profiles it belonged to.
    DlgPageWLANProfile *pages[] = {&m_sheet->primary, &m_sheet->secondary};
    // p selects page and name alike, so pages and ProfileNames must keep the same order.
    for (int p = 0; p < 2; ++p) {
        const int i = findProfile(m_edit, ProfileNames[p]);
        pages[p]->setProfile(i >= 0 ? &m_edit.profiles[size_t(i)] : nullptr);
    }
}

bool DlgNetwork::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    QWidget *placeholder = control(IdPlaceholder);
    m_sheet->Create(this);
    if (QTabWidget *tabs = m_sheet->tabWidget()) {
        const QRect r = placeholder ? placeholder->geometry() : QRect(0, 0, width(), height() - 40);
        tabs->setGeometry(r.x() + 5, r.y() + 5, r.width() - 10, r.height() - 8);
        tabs->show();
        m_sheet->SetActivePage(0);
    }
    // Kept before getValues fills in the %s of the window title, so that a later host name can be
    // put into the template again.
    m_caption = windowTitle();
    getValues();
    // The held profiles are on the pages already; the request brings fresh ones, which
    // changedNotify loads.
    onGet();
    return true;
}

void DlgNetwork::getValues()
{
    // With nothing held, m_edit stays as it was and the pages show it again.
    ScanAppInterf *app = ScanAppInterf::the();
    const auto held = app ? app->getNetworkProfiles() : std::nullopt;
    if (held)
        m_edit = *held;
    // the caption names the scanner whose profiles are shown
    if (!m_caption.isEmpty())
        setWindowTitle(captionFor(m_caption, QString::fromStdString(m_edit.hostName)));
    pointPagesAtProfiles();
    m_sheet->loadPages();
    m_replaced = false;
}

bool DlgNetwork::onGet()
{
    ScanAppInterf *app = ScanAppInterf::the();
    if (app && app->requestNetworkProfiles()) {
        // Set only for an accepted request, since the wait cursor ends with the reply to it.
        m_getPending = true;
        setWaitCursor(true);
    }
    return true;
}

bool DlgNetwork::onSet()
{
    // Another scanner's profiles replace the held ones without a notice (a
    // new connection): the profiles shown are never sent to it unasked.
    if (!m_replaced) {
        ScanAppInterf *app = ScanAppInterf::the();
        const auto held = app ? app->getNetworkProfiles() : std::nullopt;
        m_replaced = held && held->hostName != m_edit.hostName;
    }
    if (!m_replaced)
        return false;
    if (SyncMessageBoxUserDecide(text(IDS_NETWORK_REPLACED), MB_YESNO | MB_ICONQUESTION) == IDYES)
        getValues();
    return true;
}

void DlgNetwork::setValues()
{
    pointPagesAtProfiles();
    if (!m_sheet->storePages()) {
        markExchangeFailed();
        return;
    }
    // The primary, then the secondary profile; the active marks follow them.
    NetworkProfilesText copy;
    copy.hostName = m_edit.hostName;
    for (const char *name : ProfileNames) {
        const int i = findProfile(m_edit, name);
        if (i < 0)
            continue;
        // The active marks are indexes into the profile list, so they are rewritten for the new
        // order. With the list secondary, primary and active {0}, primary goes to 0 unmarked, then
        // secondary goes to 1 and active becomes {1}.
        if (std::find(m_edit.active.begin(), m_edit.active.end(), i) != m_edit.active.end())
            copy.active.push_back(int(copy.profiles.size()));
        copy.profiles.push_back(m_edit.profiles[size_t(i)]);
    }
    if (copy.profiles.empty())
        return;
    if (ScanAppInterf *app = ScanAppInterf::the())
        app->sendNetworkProfiles(copy);
}

int DlgNetwork::changedNotify(Observer *changed, Observer *source)
{
    if (!MainThreadIdContainer::isMainThread())
        return ScanPluginDlg::changedNotify(changed, source);
    if (m_record && changed == m_record->noticeAttr() &&
        m_record->noticeAttr()->getValue() == AttrStrings::key(ReasonChanged)) {
        // The scanner's answer to what this dialog sent changes nothing.
        ScanAppInterf *app = ScanAppInterf::the();
        // m_replaced is set before the pending Get is handled because getValues clears it again.
        // Without a pending Get it stays set until the next getValues.
        const auto held = app ? app->getNetworkProfiles() : std::nullopt;
        if (!held || !(*held == m_edit))
            m_replaced = true;
        if (m_getPending) {
            m_getPending = false;
            getValues();
            setWaitCursor(false);
        }
        return 0;
    }
    return ScanPluginDlg::changedNotify(changed, source);
}

} // namespace Zyv4m8p0i23502t0
