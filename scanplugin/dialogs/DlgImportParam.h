#pragma once
// "Import Parameter" ("Scan:Parameters#Import"), modal: the parameter file
// and the parameter groups to transmit to the scanner. OK hands the choice to
// the scanner controller as the import action (key 87) on the current
// parameter set; the controller reads the file and sends it. Main Block and
// Status Blocks are shown with operator rights only; hidden, they keep their
// values and still count. Each opening starts from the last import (or the
// defaults) with Status Blocks off.
#include <zylib/ui/DlgBase.h>

class DlgImportParam : public Zyv4m8p0i23502t0::DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgImportParam)
public:
    enum : int {
        IdFileName = 36992, IdBrowse = 36940, IdSensor = 36993, IdPc = 36994, IdBasis = 36995, IdMirror = 36996,
        IdStatusBlocks = 36997, IdMainBlock = 36998
    };
    enum : unsigned { IdsTitle = 16465 };

    DlgImportParam(QWidget *parent, const Zyv4m8p0i23502t0::DlgTemplate &tmpl, const Zyv4m8p0i23502t0::Module *module,
                   int sizePercent = 100);

    // The file prompt of "..." (a filter of scan, text and older scan files).
    void browse();
    // The file prompt's filter text.
    static Zyv4m8p0i23502t0::String fileFilter();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zyv4m8p0i23502t0::DataExchange &dx) override;
    void getValues() override;
    void setValues() override;

private:
    int m_basis = 1;
    int m_mirror = 1;
    int m_pc = 1;
    int m_sensor = 1;
    Zyv4m8p0i23502t0::String m_fileName;
    int m_statusBlocks = 0;
    int m_mainBlock = 1;
};
