#pragma once
// Notify infos: parameters attached to an observable before it changes, read
// by the observers while they are told about the change.
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/ClassDecl.h>

#include <map>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Attribute;

class ObserverInfo : public BaseNode {
    ZYLIB_CLASS(ObserverInfo)
public:
    explicit ObserverInfo(bool flag = false) : m_flag(flag) {}
    bool getFlag() const { return m_flag; }

private:
    bool m_flag;
};

// The announcement of a coming value; observers may veto it (InfoFailed).
class NewValueInfoBase : public ObserverInfo {
    ZYLIB_CLASS(NewValueInfoBase)
public:
    NewValueInfoBase() : ObserverInfo(true) {}
};

template <typename T>
class NewValueInfo : public NewValueInfoBase {
public:
    explicit NewValueInfo(const T &value) : m_value(value) {}
    const T &getValue() const { return m_value; }

private:
    T m_value;
};

// Attached by an observer during an announcement to refuse the change.
class InfoFailed : public ObserverInfo {
    ZYLIB_CLASS(InfoFailed)
public:
    explicit InfoFailed(int code = 0, const String &reason = String()) : m_code(code), m_reason(reason) {}
    int getCode() const { return m_code; }
    const String &getReason() const { return m_reason; }

private:
    int m_code;
    String m_reason;
};

// While pending, the value of the attribute it is attached to is read from
// the cached attribute instead (an edit not yet committed).
class CachedAttributeInfo : public ObserverInfo {
    ZYLIB_CLASS(CachedAttributeInfo)
public:
    explicit CachedAttributeInfo(Attribute *cached);
    ~CachedAttributeInfo() override;
    Attribute *getCachedAttribute() const { return m_cached; }

private:
    Attribute *m_cached; // holds one reference
};

// One text passed with a notification.
class InfoString : public ObserverInfo {
    ZYLIB_CLASS(InfoString)
public:
    explicit InfoString(const String &text = String()) : m_text(text) {}
    const String &getString() const { return m_text; }
    void setString(const String &t) { m_text = t; }

private:
    String m_text;
};

// Named text parameters of an action (key -> value). The keys are also kept
// in the order they were first added (keysInOrder), as a raiser built them.
class InfoStringMap : public ObserverInfo {
    ZYLIB_CLASS(InfoStringMap)
public:
    InfoStringMap() = default;
    void setInfo(const String &key, const String &value) { addInfo(key, value); }
    void addInfo(const String &key, const String &value)
    {
        if (m_infos.insert_or_assign(key, value).second)
            m_order.push_back(key);
    }
    void setInfos(const std::map<String, String> &infos)
    {
        m_infos = infos;
        m_order.clear();
        for (const auto &entry : infos)
            m_order.push_back(entry.first);
    }
    const std::vector<String> &keysInOrder() const { return m_order; }
    // The value of a key, `def` when absent.
    String getInfo(const String &key, const String &def = String()) const;
    bool hasInfo(const String &key) const { return m_infos.count(key) != 0; }
    const std::map<String, String> &getInfos() const { return m_infos; }

private:
    std::map<String, String> m_infos;
    std::vector<String> m_order;
};

// How the select action treats the object: 0 replace, 1 toggle, 2 add.
class SelectionModeInfo : public ObserverInfo {
    ZYLIB_CLASS(SelectionModeInfo)
public:
    enum Mode { Replace = 0, Toggle = 1, Add = 2 };
    explicit SelectionModeInfo(int mode = Replace) : m_mode(mode) {}
    int getMode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

private:
    int m_mode;
};

// An identifier passed with a notification.
class IDInfo : public ObserverInfo {
    ZYLIB_CLASS(IDInfo)
public:
    explicit IDInfo(int id = 0) : m_id(id) {}
    int getID() const { return m_id; }

private:
    int m_id;
};

// A position in a 2-D view passed with a notification.
class View2dPosInfo : public ObserverInfo {
    ZYLIB_CLASS(View2dPosInfo)
public:
    View2dPosInfo(short x = 0, short y = 0) : m_x(x), m_y(y) {}
    short getX() const { return m_x; }
    short getY() const { return m_y; }

private:
    short m_x, m_y;
};

using ObserverInfoList = std::vector<SmartPtr<ObserverInfo>>;

} // namespace Zyv4m8p0i23502t0
