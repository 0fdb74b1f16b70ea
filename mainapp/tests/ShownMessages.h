#pragma once
// The texts of the message boxes shown while it lives, each answered OK in
// place of the user (the boxes' road runs; only the answer is given).
#include <zylib/ui/MessageBox.h>

#include <QStringList>

namespace suiteapp {

class ShownMessages
{
public:
    ShownMessages()
        : m_old(Zyv4m8p0i23502t0::setMessageBoxResponder(
              [this](const Zyv4m8p0i23502t0::String &text, const Zyv4m8p0i23502t0::String &, unsigned) {
                  texts << text.toQString();
                  return int(Zyv4m8p0i23502t0::IDOK);
              }))
    {
    }
    ~ShownMessages() { Zyv4m8p0i23502t0::setMessageBoxResponder(m_old); }
    ShownMessages(const ShownMessages &) = delete;
    ShownMessages &operator=(const ShownMessages &) = delete;

    QStringList texts;

private:
    Zyv4m8p0i23502t0::MessageBoxResponder m_old;
};

} // namespace suiteapp
