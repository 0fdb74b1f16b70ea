/*
 * Edits one network profile through member copies of its fields. loadFromProfile() copies the
 * profile into the members and UpdateData(false) shows them; storeToProfile() goes the other way,
 * builds a complete candidate profile, checks it and assigns it in one step. DoDataExchange()
 * links members and controls in both directions, so the members are current only after an
 * UpdateData() call.
 */
#include "DlgPageWLANProfile.h"

#include <zylib/ui/MessageBox.h>

#include <QComboBox>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgPageWLANProfile, PropBase, u"DlgPageWLANProfile")

namespace {
const char *const Modes[] = {"static", "dhcp"};

// Four decimal numbers 0..255 joined by dots, nothing else.
bool isIPv4(const std::string &text)
{
    // The three-digit cap keeps value at 999 or less, and a fourth digit then fails the test for a
    // dot. The loop condition uses <= so that "1.2.3." makes one more round at the end of the text
    // and fails for want of digits, while "1.2.3" leaves with three parts and fails at the return.
    int parts = 0;
    size_t i = 0;
    while (i <= text.size()) {
        size_t digits = 0;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255)
            return false;
        ++parts;
        if (i == text.size())
            break;
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
    return parts == 4;
}
} // namespace

DlgPageWLANProfile::DlgPageWLANProfile(PropertySheet *sheet)
    : PropBase(sheet, DlgTemplate{Class()->getName(), 0}, Class()->getModule())
{
}

String DlgPageWLANProfile::getDisplayName() const
{
    if (!m_profile)
        return getCaption();
    if (m_profile->name == "WLANPrimaryProfile")
        return String(u"Primary Profile");
    if (m_profile->name == "WLANSecondaryProfile")
        return String(u"Secondary Profile");
    return String::fromUtf8(m_profile->name);
}

bool DlgPageWLANProfile::checkProfile(const Profile &p, String *why)
{
    auto fail = [&](const char16_t *text) {
        if (why)
            *why = String(text);
        return false;
    };
    // Only static mode needs addresses; with another mode the texts pass as they are.
    if (p.mode != "static")
        return true;
    if (!isIPv4(p.address))
        return fail(u"Please enter the address as four numbers, e.g. 192.168.0.10.");
    if (!isIPv4(p.netmask))
        return fail(u"Please enter the net mask as four numbers, e.g. 255.255.255.0.");
    if (!p.gateway.empty() && !isIPv4(p.gateway))
        return fail(u"Please enter the gateway as four numbers or leave it empty.");
    return true;
}

bool DlgPageWLANProfile::OnInitDialog()
{
    PropBase::OnInitDialog();
    loadFromProfile();
    return true;
}

void DlgPageWLANProfile::DoDataExchange(DataExchange &dx)
{
    if (!dx.isSave())
        dx.text(IdName, m_name); // the name says which profile it is: not edited
    if (auto *mode = qobject_cast<QComboBox *>(dx.control(IdMode))) {
        // The combo box gives -1 when nothing is selected; max() turns that into 0, static.
        if (dx.isSave())
            m_mode = std::max(0, mode->currentIndex());
        else
            mode->setCurrentIndex(m_mode);
    }
    dx.text(IdAddress, m_address);
    dx.text(IdNetmask, m_netmask);
    dx.text(IdGateway, m_gateway);
}

void DlgPageWLANProfile::loadFromProfile()
{
    if (!m_profile)
        return;
    m_name = String::fromUtf8(m_profile->name);
    // A mode that is neither text is shown as static; storeToProfile() puts the original text
    // back.
    m_mode = m_profile->mode == "dhcp" ? 1 : 0;
    m_address = String::fromUtf8(m_profile->address);
    m_netmask = String::fromUtf8(m_profile->netmask);
    m_gateway = String::fromUtf8(m_profile->gateway);
    UpdateData(false);
}

bool DlgPageWLANProfile::storeToProfile()
{
    // Without a profile or a window there is nothing to take over, which counts as success.
    if (!m_profile || !hasWindow())
        return true;
    if (!UpdateData(true))
        return false;
    // Filled by position, so the order has to match the fields of Profile. The name comes from the
    // profile, not from the control.
    Profile edited {m_profile->name, Modes[m_mode == 1 ? 1 : 0], m_address.toUtf8(), m_netmask.toUtf8(),
                    m_gateway.toUtf8()};
    // A mode the page does not know (a later scanner) stays as it was.
    if (m_profile->mode != "static" && m_profile->mode != "dhcp")
        edited.mode = m_profile->mode;
    String why;
    if (!checkProfile(edited, &why)) {
        SyncMessageBoxUserInform(why, MB_OK | MB_ICONWARNING);
        return false;
    }
    *m_profile = edited;
    return true;
}

} // namespace Zyv4m8p0i23502t0
