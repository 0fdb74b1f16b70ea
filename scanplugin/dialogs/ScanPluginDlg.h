#pragma once
// What the plug-in's dialogs share: a title setter that ignores a null title
// (a caller that has no title keeps the form's), and the plug-in's strings.
#include <zylib/ui/DlgBase.h>

namespace Zyv4m8p0i23502t0 {

class ChannelContainer;

class ScanPluginDlg : public DlgBase
{
public:
    // The dialog's object name is its template's (the class name).
    ScanPluginDlg(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100)
        : DlgBase(parent, tmpl, module, sizePercent)
    {
        setObjectName(tmpl.name.toQString());
    }
    void setTitle(const String &title) override
    {
        if (!title.isNull())
            DlgBase::setTitle(title);
    }
    // A string of the plug-in's string table.
    static String text(unsigned id);
    // The scanner channels the plug-in's operations reach (null without the
    // plug-in's interface).
    static ChannelContainer *channels();
};

} // namespace Zyv4m8p0i23502t0
