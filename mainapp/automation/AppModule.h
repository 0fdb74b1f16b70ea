#pragma once
// The automation server's registration: the class entry of the Application
// object in the platform's registration file ("-RegServer", "-UnregServer"),
// and, while the program runs, its names on the session bus (the class object
// for "-Embedding", the running instance for "-Automation").

#include <zybase/String.h>

#include <QString>
#include <QStringList>

class CAppModule
{
public:
    static CAppModule &the();

    // Writes the Application class entry for `programPath`; true on success.
    bool registerInRegistry(const QString &programPath);
    bool unregisterFromRegistry();

    // mode bit 0: class object (embedding), bit 1: running instance (automation).
    // True when every requested registration is in force.
    bool registerAutomationServer(int mode, const Zy::String &appName);
    // Drops every registration of this process; true when none is left.
    bool revokeAutomationServer();

    // Session-bus names used for the registrations.
    static QString classObjectService();
    static QString runningInstanceService(const Zy::String &appName, qint64 pid);

private:
    QStringList m_registered;
};
