#pragma once
// The Flash control as the program uses it: load a movie, set its FlashVars,
// call a function of the movie (ExternalInterface XML in, the XML of one
// value out) and hear the movie's calls (flashCall). Text is UTF-16 here;
// the bridge converts to and from UTF-8.
//
// This platform has no Flash player: the product's control is
// UnavailableFlashControl, which loads nothing. Tests and demos use the
// scripted movie (tools/scripted-movie), which speaks FABridge.
//
// A control lives on the user-interface thread and is used only there.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FlashControl : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~FlashControl() override;

    // Loads a movie into `layer`; false when it cannot be loaded.
    virtual bool loadMovie(int layer, const QString &url) = 0;
    // The FlashVars property: parameters the movie reads when it loads.
    virtual void setFlashVars(const QString &vars) = 0;
    virtual QString flashVars() const = 0;
    // Calls into the movie; the answer is the XML of one value (possibly
    // empty). Nothing when the call failed.
    virtual std::optional<QString> callFunction(const QString &request) = 0;
    // Whether the control shows movies; a view shows a placeholder otherwise.
    virtual bool showsContent() const { return true; }

signals:
    // The movie called the program with one ExternalInterface request.
    void flashCall(const QString &request);
};

// The control of a platform without a Flash player.
class UnavailableFlashControl final : public FlashControl
{
    Q_OBJECT
public:
    using FlashControl::FlashControl;
    bool loadMovie(int, const QString &) override { return false; }
    void setFlashVars(const QString &vars) override { m_vars = vars; }
    QString flashVars() const override { return m_vars; }
    std::optional<QString> callFunction(const QString &) override { return std::nullopt; }
    bool showsContent() const override { return false; }

private:
    QString m_vars;
};

// Where Flash controls come from. Without a registered player the program
// makes UnavailableFlashControl and start-up takes its no-player road.
using FlashControlFactory = std::function<std::unique_ptr<FlashControl>(QObject *parent)>;
void setFlashControlFactory(FlashControlFactory factory);
bool flashPlayerAvailable();
std::unique_ptr<FlashControl> createFlashControl(QObject *parent = nullptr);
