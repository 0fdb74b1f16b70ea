#pragma once
// "Reference Plane": picks the plane that gives a slab's direction. Lists the
// object paths of the current model's planes, sorted; opened on a path, the
// first item that begins with it (ignoring case) is chosen, else the first
// item. After DoModal answered 1 (OK), result() is the chosen path; a
// cancelled run leaves it at the path it was opened on.
#include <zylib/ui/DlgBase.h>

#include <QStringList>

class DlgPlanes : public Zy::DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgPlanes)
public:
    enum : int { IdList = 8360 };

    DlgPlanes(const Zy::String &currentPath, QWidget *parent, const Zy::DlgTemplate &tmpl,
              const Zy::Module *module);

    const Zy::String &result() const { return m_result; }

    // The object paths of the planes of the current model (in model order).
    static QStringList planePaths();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    Zy::String m_result;
};
