#pragma once
// "Wireless Configuration of <host>": the scanner's two wireless network
// profiles (primary and secondary) on two tabbed pages. Opening the dialog
// fetches them (Get, with the wait cursor until the reply is stored); Set and
// OK store the pages and send the profiles. A reply that no Get of this
// dialog asked for marks the pages as replaced: Set then asks whether to
// take the scanner's profiles (Yes shows them) and sends nothing.
#include "ScanPluginDlg.h"

#include <zylib/channel/ChannelRecords.h>
#include <zylib/ui/DlgPageWLANProfile.h>

#include <memory>

namespace Zyv4m8p0i23502t0 {

class NetworkProfiles;

class DlgNetworkPropSheet : public PropertySheet
{
public:
    explicit DlgNetworkPropSheet(QWidget *parent);
    DlgPageWLANProfile primary;
    DlgPageWLANProfile secondary;
    // Tab texts and controls from the pages' profiles.
    void loadPages();
    // The controls into the profiles; false when a page refused its entries.
    bool storePages();
};

class DlgNetwork : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgNetwork)
public:
    enum : int { IdPlaceholder = 36884, IdGetButton = 16397, IdSetButton = 16398 };
    DlgNetwork(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgNetwork() override;

    // "Wireless Configuration of %s" with the host name in place of the
    // single %s (the caption is no format: other % stay as they are).
    static QString captionFor(const QString &caption, const QString &hostName);

    int changedNotify(Observer *changed, Observer *source) override;
    bool profilesReplaced() const { return m_replaced; }
    DlgNetworkPropSheet &sheet() { return *m_sheet; }
    // The profiles as the pages edit them.
    const NetworkProfilesText &editedProfiles() const { return m_edit; }

protected:
    bool OnInitDialog() override;
    bool onGet() override;
    bool onSet() override;
    void getValues() override;
    void setValues() override;

private:
    void pointPagesAtProfiles();

    std::unique_ptr<DlgNetworkPropSheet> m_sheet;
    SmartPtr<NetworkProfiles> m_record;
    NetworkProfilesText m_edit;
    QString m_caption; // the template's, with "%s" for the host name
    bool m_replaced = true;
    bool m_getPending = false;
};

} // namespace Zyv4m8p0i23502t0
