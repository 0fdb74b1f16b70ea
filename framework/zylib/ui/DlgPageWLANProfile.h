#pragma once
// A property page that edits one wireless network profile of a scanner (its
// name shows which one it is): address mode ("static" or "dhcp"), address, net mask and gateway
// (the profile fields of the scanner's "NetworkProfiles" record). The page
// edits the profile it is given in place: load copies the profile into the
// controls, store the controls into the profile. A static profile needs an
// IPv4 address and net mask (and a gateway that is empty or one); anything
// else is refused when stored, and the profile keeps its values.
#include <zylib/channel/ChannelRecords.h>
#include <zylib/ui/PropBase.h>

namespace Zyv4m8p0i23502t0 {

class DlgPageWLANProfile : public PropBase
{
    ZYLIB_CLASS(DlgPageWLANProfile)
public:
    using Profile = NetworkProfilesText::Profile;
    enum : int { IdName = 1201, IdMode = 1202, IdAddress = 1203, IdNetmask = 1204, IdGateway = 1205 };

    explicit DlgPageWLANProfile(PropertySheet *sheet);

    // The profile the page edits (not owned; null: none, the page keeps its state).
    void setProfile(Profile *profile) { m_profile = profile; }
    Profile *getProfile() const { return m_profile; }
    // The tab text: "Primary Profile", "Secondary Profile" or the profile's name.
    String getDisplayName() const;

    // Profile -> controls, and controls -> profile (false: a bad entry, the
    // user was told, the profile is unchanged).
    void loadFromProfile();
    bool storeToProfile();

    // The check a static profile's texts pass; the reason when they do not.
    static bool checkProfile(const Profile &p, String *why = nullptr);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    Profile *m_profile = nullptr;
    String m_name, m_address, m_netmask, m_gateway;
    int m_mode = 0; // 0 static, 1 dhcp
};

} // namespace Zyv4m8p0i23502t0
